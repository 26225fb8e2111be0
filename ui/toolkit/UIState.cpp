// The UI state record's lifecycle and the three layers of the element tree.
#include "ui/toolkit/UIState.h"

#include <cstdlib>

#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"

// A second call keeps the existing state.
void UIStateCreate(MyPlugin* instance) {
    if (instance->ui) return;
    // Zeroed memory gives null pointers, empty lists and a closed editor; only fields that start
    // at another value are set below.
    UIState* ui = (UIState*)calloc(1, sizeof(UIState));
    if (!ui) return; // the instance then runs without an editor
    ui->lastResetParameter = -1;
    ui->assignParameter = -1;
    ui->tabMask = kUITabMaskStart;
    ui->backingScaleFactor = 1.0f;
    instance->ui = ui;
}

void UIStateDestroy(MyPlugin* instance) {
    UIState* ui = instance->ui;
    if (!ui) return;
    // The layers go first, because destroying the elements is passed ui, which must still exist.
    UILayersDestroy(ui);
    for (char32_t*& slot : ui->folderSlots) {
        free(slot);
        slot = nullptr;
    }
    free(ui->tutorialStep);
    free(ui);
    instance->ui = nullptr;
}

bool UILayersCreate(UIState* ui) {
    // Drops an earlier tree, so that a repeated call does not add three more roots to the same
    // list.
    UILayersDestroy(ui);
    UIElementList* lists[3] = {};
    for (UIElementList*& list : lists) {
        UIElement* root = UIElementCreate(&ui->layers, UILayerRootMessage);
        list = root ? UIElementGetChildList(root) : nullptr;
        if (!list) {
            // Also removes the roots made in earlier rounds; the layer pointers are set only once
            // all three exist.
            UILayersDestroy(ui);
            return false;
        }
    }
    ui->overlayList = lists[0];
    ui->pageList = lists[1];
    ui->mainList = lists[2];
    return true;
}

// The five pointers lead into the tree just destroyed, so they are cleared with it.
void UILayersDestroy(UIState* ui) {
    UIElementDestroyList(&ui->layers, ui);
    ui->overlayList = nullptr;
    ui->pageList = nullptr;
    ui->mainList = nullptr;
    ui->buildList = nullptr;
    ui->buildRoot = nullptr;
}

// Reads the setting itself, not UISkinCurrent, which keeps the id of the last reload.
bool UIIsHighContrast() { return PluginProcess.settings.skinId == kUISkinHighContrast; }

bool UIIsCustomSkin() { return PluginProcess.settings.skinId == kUISkinCustom; }
