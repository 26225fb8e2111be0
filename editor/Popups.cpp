// Popups: the descriptor table, the switch, the close buttons and the start
// of MIDI learn.
#include "editor/Popups.h"

#include "editor/AboutStorage.h"
#include "editor/SampleImportPanel.h"
#include "editor/SampleLibraryPanel.h"
#include "editor/Tutorial.h"

#include <atomic>

#include "editor/EffectMenus.h"
#include "editor/PatchBrowser.h"
#include "engine/PluginInstance.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIParameterControl.h"

// The pages. Build and paint functions are filled in by the modules that
// own each page; a missing one is skipped.
static const PopupDescriptor kPatchBrowser = {nullptr, 1, PatchBrowserPanelBuild, PatchBrowserPanelPaint};
// Has neither a build nor a paint function, so the page adds no content of its own; MIDILearnStart
// switches to it while a learn is pending.
static const PopupDescriptor kEmptyPage = {nullptr, 0, nullptr, nullptr};
static const PopupDescriptor kStorageLocations = {nullptr, 1, StorageLocationsPanelBuild, StorageLocationsPanelPaint};
static const PopupDescriptor kSampleImport = {nullptr, 1, SampleImportPanelBuild, nullptr};
static const PopupDescriptor kSampleLibrary = {nullptr, 1, SampleLibraryBuild, nullptr};
static const PopupDescriptor kAbout = {"about", 0, nullptr, AboutPanelPaint};
static const PopupDescriptor kMoveEffect = {"move_fx", 0, nullptr, MoveEffectPopupPaint};

// Returns the address of one of the static descriptors above, so the result stays valid for the
// whole run and must not be freed. Null means the id has no descriptor, which includes kPopupMain;
// PopupOpen therefore handles that id before it asks here.
const PopupDescriptor* PopupDescriptorOf(int32_t popupId) {
    switch (popupId) {
        case kPopupPatchBrowser: return &kPatchBrowser;
        case kPopupEmpty: return &kEmptyPage;
        case kPopupStorageLocations: return &kStorageLocations;
        case kPopupSampleImport: return &kSampleImport;
        case kPopupSampleLibrary: return &kSampleLibrary;
        case kPopupAbout: return &kAbout;
        case kPopupMoveEffect: return &kMoveEffect;
        default: return nullptr;
    }
}

// Opening and closing share this path: kPopupMain drops the descriptor and puts the focus back to
// ui->savedFocus, which must have been set elsewhere. A null ui is ignored, so callers need no
// check of their own.
void PopupOpen(UIState* ui, int32_t popupId) {
    if (!ui) return;
    if (popupId == kPopupMain) {
        ui->popup = nullptr;
        ui->focused = ui->savedFocus;
    } else if (const PopupDescriptor* descriptor = PopupDescriptorOf(popupId)) {
        ui->popup = descriptor;
    }
    ui->popupId = popupId;
    // UIPageBuild receives only ui, so popup and popupId have to be in place before this call.
    UIPageBuild(ui);
    // Cleared after the rebuild so that no element hovered on the former page stays recorded for
    // the new one.
    ui->hovered = nullptr;
    TutorialAutoAdvance(ui, popupId);
}

// Returns null when list is null or the element could not be created, so a caller must test the
// result before it sets more fields.
UIElement* PopupElementCreate(UIElementList* list, UIElementHandler handler, int32_t x, int32_t y, int32_t w,
                              int32_t h) {
    UIElement* element = list ? UIElementCreate(list, handler) : nullptr;
    if (element) {
        element->x = x;
        element->y = y;
        element->w = w;
        element->h = h;
    }
    return element;
}

static uint64_t CloseButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                   uint32_t message, void* data, int32_t radius) {
    // Runs first for every message and its result is dropped; what the cases below write to data
    // or return therefore takes precedence.
    ParameterControlMessage(synth, ui, instance, element, message, data);
    switch (message) {
        case kUIMessageKindQuery:
            if (data) *(uint32_t*)data = 8;
            return 8;
        case kUIMessageDescription: {
            UIDescriptionRequest* request = (UIDescriptionRequest*)data;
            // snprintf cuts the text to the buffer and terminates it: the full text needs a size
            // of 12, while a size of 6 yields "Close".
            if (request && request->buffer && request->size) snprintf(request->buffer, request->size, "Close popup");
            return 0;
        }
        case kUIMessageActivate: PopupOpen(ui, kPopupMain); return 0;
        case kUIMessageHighlightQuery:
            // With radius 0 the request keeps the radius it already holds, which is how
            // PopupCloseButtonMessage differs from PopupCloseButton2Message with its 2.
            if (data && radius) ((UIHighlightRequest*)data)->radius = radius;
            return 0;
        default: return 0;
    }
}

uint64_t PopupCloseButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                 uint32_t message, void* data) {
    return CloseButtonMessage(synth, ui, instance, element, message, data, 0);
}

uint64_t PopupCloseButton2Message(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                  uint32_t message, void* data) {
    return CloseButtonMessage(synth, ui, instance, element, message, data, 2);
}

void MIDILearnStart(MyPlugin* instance, uint8_t which) {
    // The MIDI input stores a controller only while the mode is set; clearing
    // the catch first, with a full barrier, keeps a stale number from being
    // taken as this learn's result.
    std::atomic_ref<uint8_t>(instance->learnedController).store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // The store is relaxed, so its order after the clearing rests on the fence; a thread that
    // reads the mode needs an acquire on its side to be sure of seeing the cleared controller.
    std::atomic_ref<uint8_t>(instance->learnMode).store(which, std::memory_order_relaxed);
    // Comes last and does nothing when instance->ui is null, in which case the learn mode is set
    // all the same.
    PopupOpen(instance->ui, kPopupEmpty);
}
