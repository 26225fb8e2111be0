// Editor open and close, and the editor's installation into the toolkit.
#include "editor/Editor.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "editor/AboutStorage.h"
#include "editor/Dial.h"
#include "editor/EditorCommands.h"
#include "editor/EditorHook.h"
#include "editor/EditorMenus.h"
#include "editor/Popups.h"
#include "editor/SettingsMenu.h"
#include "editor/ValueTypes.h"
#include "editor/Widgets.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "library/Bank.h"
#include "library/LibraryDialog.h"
#include "library/Patch.h"
#include "library/PatchDatabase.h"
#include "library/WideString.h"
#include "platform/Platform.h"
#include "platform/ResPack.h"
#include "resources/ResPackLayout.h"
#include "ui/toolkit/UIBuilder.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"

// ---------------------------------------------------------------------------
// The definition text

static const char* definitionOverride;
static uint64_t definitionOverrideLength;

// Keeps the pointer and does not copy the text, so the caller's buffer must outlive its use. Null
// clears the override and also forces the length to 0, whatever length was passed.
void EditorDefinitionSet(const char* text, uint64_t length) {
    definitionOverride = text;
    definitionOverrideLength = text ? length : 0;
}

// The length is zeroed first, so a path that finds no text reports 0 together with a null pointer.
// An override wins over the pack, and the test is on its pointer: a non-null override of length 0
// is still returned.
const char* EditorDefinitionText(uint64_t* length) {
    *length = 0;
    if (definitionOverride) {
        *length = definitionOverrideLength;
        return definitionOverride;
    }
#ifdef TESSARY_RESPACK_HAS_UIDefinition
    const uint8_t* text = ResPackRange(kResPackBlockUIDefinitionOffset, kResPackBlockUIDefinitionSize);
    // The length is set once the range was found. A null range leaves it at 0, so pointer and
    // length agree for the caller.
    if (text) *length = kResPackBlockUIDefinitionSize;
    return (const char*)text;
#else
    return nullptr;
#endif
}

// ---------------------------------------------------------------------------
// Open

void CurveEditorStateInitialise(CurveEditorState* state) {
    // The old tables and the old formula text are released before new ones are made, so the state
    // can be initialised again without leaking. It must therefore be zero-filled or already
    // initialised on entry; stray pointers here would be freed.
    FFTShutdown(&state->fft);
    FFTInitialise(&state->fft, kEditorPreviewFFTPoints);
    for (CurveGridRecord& grid : state->grids) grid = {kEditorGridHorizontalDefault, kEditorGridVerticalDefault};
    free(state->formulaText);
    // sizeof counts the closing zero of the array: "sin(x)" is 6 characters, so 7 bytes are
    // allocated and copied. If malloc fails, formulaText stays null, and a reader has to allow for
    // that.
    state->formulaText = (char*)malloc(sizeof kEditorFormulaDefault);
    if (state->formulaText) memcpy(state->formulaText, kEditorFormulaDefault, sizeof kEditorFormulaDefault);
}

void EditorBuildUI(UIState* ui, MyPlugin* instance) {
    // calloc supplies zero or null for the fields not set below, which the first FFTShutdown and
    // free in CurveEditorStateInitialise count on.
    EditorUIState* editor = (EditorUIState*)calloc(1, sizeof(EditorUIState));
    if (!editor) return; // without its own block the editor does not open
    ui->editor = editor;
    editor->sampleImportRootNote = kEditorSampleImportRootNote;
    // Slots run from 0 to 2, so the zero from calloc would name the first slot; -1 stands for no
    // slot.
    editor->moveSourceSlot = -1;
    CurveEditorStateInitialise(&editor->curves);

    // The toolkit's half: layers, the "default" section, the page layer
    // (a popup of a definition section open at the last close is built
    // again), the platform view and its user folders, the cluster table.
    uint64_t length = 0;
    const char* text = EditorDefinitionText(&length);
    // The editor block is attached and filled before this call, so code that runs while the
    // elements are built can already reach ui->editor. On failure the steps below, which work on
    // the opened UI, are skipped.
    if (!UIOpen(instance, text, length)) return;
    ui->assignParameter = -1;
    ui->tabMask = kUITabMaskStart;
    FolderCreatePath(ui->folderSlots[1]);
    FolderCreatePath(ui->folderSlots[2]);
    SampleSlotCreate(ui, ui->mainList);
}

void EditorOpen(MyPlugin* instance) {
    UIState* ui = instance->ui;
    // An instance without a UI state, or one whose editor is already open, is left as it is. This
    // keeps a second open from replacing ui->editor while the first block is in use.
    if (!ui || ui->open) return;
    EditorBuildUI(ui, instance);
}

// ---------------------------------------------------------------------------
// Close

void EditorDestroyUI(UIState* ui, MyPlugin* instance) {
    // A page made by code refers to the editor's own records: back to the
    // main page before anything is freed.
    if (ui->popup && ui->popup->builtByCode) PopupOpen(ui, kPopupMain);
    // The UI state outlives this close, so the pointer is cleared after the free; otherwise the
    // next close would free the same memory again.
    free(ui->tutorialStep);
    ui->tutorialStep = nullptr;
    // The toolkit closes while ui->editor is still set and its contents are intact. Freeing the
    // block first would leave anything that reads it during the close with a dangling pointer.
    UIClose(instance);
    // The buffers hanging off the block go first and the block last, because their pointers are
    // stored inside it. Clearing ui->editor then marks it as gone. A null block is skipped.
    if (EditorUIState* editor = ui->editor) {
        SamplePanelFree(&editor->samples);
        FFTShutdown(&editor->curves.fft);
        free(editor->curves.formulaText);
        free(editor->ground.pixels);
        UIDamageFree(&editor->ground.drawn);
        ElementPicturesFree(&editor->pictures);
        free(editor);
        ui->editor = nullptr;
    }
}

void EditorClose(MyPlugin* instance) {
    UIState* ui = instance->ui;
    // Pairs with the check in EditorOpen: closing an editor that is not open does nothing, so a
    // repeated close does not free twice.
    if (!ui || !ui->open) return;
    EditorDestroyUI(ui, instance);
}

// ---------------------------------------------------------------------------
// Installation

void EditorHooksInstall() {
    UIBuilderSetKindHandler("dial", DialMessage);
    UIBuilderSetKindHandler("slider", DialMessage);
    UIBuilderSetKindHandler("toggle", ToggleMessage);
    UIBuilderSetKindHandler("radio", ToggleMessage);
    UIBuilderSetKindHandler("xy_pad", XYPadMessage);
    UIBuilderSetKindHandler("hc_group", HCGroupMessage);
    UIBuilderSetKindHandler("hc_label", HCLabelMessage);
    UIBuilderSetKindHandler("hc_title", HCTitleMessage);
    UIBuilderSetKindHandler("polyphony", PolyphonyMessage);
    UIBuilderSetKindHandler("resize_pad", ResizePadMessage);
    UIBuilderSetKindHandler("button_pitch_bend", PitchBendButtonMessage);
    UIBuilderSetKindHandler("pick_modulation_destination", DestinationPickerMessage);
    UIBuilderSetKindHandler("button_close_popup", PopupCloseButtonMessage);
    UIBuilderSetKindHandler("button_close_popup_2", PopupCloseButton2Message);

    ValueTypesInstall(EditorMenuAddItem);
    EditorCommandsInstall();
    SettingsMenuInstall();

    // The hooks below are plain forwarding lambdas. They capture nothing and ignore their leading
    // void pointer, so one table serves all instances and the instance arrives as an argument with
    // each call.
    UIHooks* hooks = &UIHooksTable;
    hooks->editorMessage = [](void*, SynthState* synth, UIState* ui, MyPlugin* instance, uint32_t message,
                              uint64_t argument,
                              void* data) { return EditorHookMessage(synth, ui, instance, message, argument, data); };
    hooks->popupOpen = [](void*, UIState* ui, int32_t popupId) { PopupOpen(ui, popupId); };
    hooks->parameterContextMenu = [](void*, MyPlugin* instance, UIElement*, int32_t parameter) {
        ParameterContextMenuShow(instance, parameter);
    };
    hooks->panic = [](void*, MyPlugin* instance) {
        // Every writer of the flag holds the global parameter mutex.
        GlobalParameterMutexLock();
        instance->synth.patchChanged = 1;
        GlobalParameterMutexUnlock();
    };
    hooks->bankJobFinish = [](void*, MyPlugin* instance) { return BankJobFinish(instance); };
    // A patch database the first instance could not write is reported once,
    // in the first editor on screen: at start-up there was no window for it.
    hooks->timerTick = [](void*, MyPlugin* instance) {
        if (const char* error = PatchDatabaseTakeLoadError()) LibraryShowError(instance, error);
    };
    hooks->editorOpen = [](void*, MyPlugin* instance) { EditorOpen(instance); };
    hooks->editorClose = [](void*, MyPlugin* instance) { EditorClose(instance); };

    PatchHostHooksTable.setFromUI = [](void*, MyPlugin* instance, int parameter, float value) {
        ParameterSetFromUI(nullptr, instance, parameter, value);
    };

    // The library's texts and questions reach the user through the platform.
    LibraryDialogHooks* dialogs = &LibraryDialogHooksTable;
    dialogs->showError = [](void*, MyPlugin* instance, const char* message) { DialogShowError(instance, message); };
    dialogs->showQuestion = [](void*, MyPlugin* instance, const char* message) {
        // One wide character per byte plus one for the terminator, which calloc has already
        // zeroed. "Save?" has 5 bytes, so 6 elements are allocated, 5 are filled and the sixth
        // ends the text.
        char32_t* wide = (char32_t*)calloc(strlen(message) + 1, sizeof(char32_t));
        // Without memory the question cannot be shown, and the answer counts as no, so the caller
        // does not go ahead without the user's consent.
        if (!wide) return false;
        for (size_t i = 0; message[i]; i++) wide[i] = WCharFromByte(message[i]);
        // The answer is the call's return value, so the text has to live until it returns and is
        // freed right after.
        bool yes = DialogShowQuestion(instance, wide);
        free(wide);
        return yes;
    };
    dialogs->openJobPage = [](void*, MyPlugin* instance, const char* progressText) {
        // With no UI state there is nowhere to put the page, so the request is dropped and the
        // text is not kept.
        if (!instance->ui) return;
        instance->ui->jobProgressText = progressText; // the bank's texts are static
        PopupOpen(instance->ui, kPopupEmpty);
    };
}
