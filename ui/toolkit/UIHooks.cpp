// The hook table and its two call helpers.
#include "ui/toolkit/UIHooks.h"

#include "ui/toolkit/UIState.h"

UIHooks UIHooksTable;
UIHostHooks UIHostHooksTable;

uint64_t UIEditorMessage(SynthState* synth, UIState* ui, MyPlugin* instance, uint32_t message, uint64_t argument,
                         void* data) {
    if (!UIHooksTable.editorMessage) return 0;
    return UIHooksTable.editorMessage(UIHooksTable.user, synth, ui, instance, message, argument, data);
}

void UIPopupOpen(UIState* ui, int32_t popupId) {
    if (UIHooksTable.popupOpen) {
        UIHooksTable.popupOpen(UIHooksTable.user, ui, popupId);
        return;
    }
    // Without an editor there are no descriptors to choose from: only the
    // main page can be selected, the others keep the page that is shown.
    if (popupId == kPopupMain) {
        ui->popup = nullptr;
        ui->focused = ui->savedFocus;
    }
    ui->popupId = popupId;
    UIPageBuild(ui);
    ui->hovered = nullptr;
}
