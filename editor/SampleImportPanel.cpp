// The sample import panel and the library popup's "Import sample" button.
#include "editor/SampleImportPanel.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/Editor.h"
#include "editor/Popups.h"
#include "editor/SampleLibraryPanel.h"
#include "engine/PluginInstance.h"
#include "library/File.h"
#include "library/SampleDatabase.h"
#include "library/SampleIndex.h"
#include "library/WideString.h"
#include "ui/graphics/Text.h"
#include "ui/toolkit/UIFrame.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIPopup.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

// Takes one audio file into the sample library in two passes. SampleImportStart keeps the path,
// converts the file as a preview, opens the panel and derives a name from the path. The panel's
// buttons then change the name, category and root note, which live in the editor's state and not
// in the page elements, so they survive a page rebuild. FinishChosen reads the same path again
// with those answers and writes the resulting id to the slot. The slot, its descriptor and the
// category are shared with the library popup, which has to set the slot before an import starts.
static const char* const kNoteNames[12] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};

// ---------------------------------------------------------------------------
// Importing

void SampleImportFile(MyPlugin* instance, const char32_t* path, const char32_t* name, int32_t rootNote,
                      int32_t category, uint32_t kind, uint64_t* outId, bool preview) {
    // The database call takes a byte path, so the wide path is converted into a heap copy that
    // this function owns and frees on the way out.
    char* bytes = UINarrow(path);
    if (!bytes) {
        DialogShowError(instance, "Insufficient memory is available. Try again later.");
        return;
    }
    // A returned text is the failure message and null means no error. Callers learn the outcome
    // from *outId alone, which is why they set it to 0 first.
    const char* error = SampleDatabaseImportFile(bytes, name, (uint32_t)rootNote, category, kind, outId, preview);
    if (error) DialogShowError(instance, error);
    free(bytes);
}

// A descriptor's second position is for this panel. A coordinate of 0 there means "not given" and
// falls back to the library popup's coordinate.
static int32_t Offset(int32_t own, int32_t library) { return own ? own : library; }

// The path must not be state->importPath itself, because that buffer is freed before the new path
// is duplicated. The copy is kept after the preview since FinishChosen imports from it again.
void SampleImportStart(MyPlugin* instance, UIState* ui, const char32_t* path) {
    SamplePanelState* state = SamplePanel(ui);
    if (!state) return;
    free(state->importPath);
    state->importPath = path ? WCharStringDuplicate(path) : nullptr;
    if (!state->importPath) return;
    uint32_t kind = state->slotInfo ? state->slotInfo->kind : kSampleKindSample;
    uint64_t id = 0;
    SampleImportFile(instance, state->importPath, state->importName, 0, state->category, kind, &id, true);
    // Without an id there is no preview to ask about. The error has been shown by then, and the
    // popup that was open stays open.
    if (!id) return;
    std::atomic_ref<uint64_t>(instance->display.importingSlot)
        .store((uint64_t)state->slot + 1, std::memory_order_relaxed);
    PopupOpen(ui, kPopupSampleImport);
    // The page is built around the origin on each opening, so it must be shifted each time. The id
    // is checked first, because moving the elements of some other page would misplace them.
    if (ui->popupId == kPopupSampleImport && ui->pageList && state->slotInfo) {
        const SampleSlotDescriptor* info = state->slotInfo;
        // For the page slot (x2 978, y2 330) the panel lands at 978, 330. It ends at x 978 + 296 =
        // 1274, just left of the slot at 1280.
        int32_t dx = Offset(info->x2, info->x), dy = Offset(info->y2, info->y);
        for (uint64_t i = 0; i < ui->pageList->count; i++) UIElementMove(ui->pageList->elements[i], dx, dy);
    }
    char name[kSampleNameBytes];
    std::string narrow;
    // The name helpers work on bytes, so the low byte of each character is taken here, and
    // WCharFromByte widens the cleaned name again below.
    for (const char32_t* c = state->importPath; *c; c++) narrow += (char)(uint8_t)*c;
    SampleNameFromPath(narrow.c_str(), name);
    SampleNameClean(name);
    size_t n = 0;
    for (; name[n] && n + 1 < sizeof state->importName / sizeof(char32_t); n++)
        state->importName[n] = WCharFromByte(name[n]);
    state->importName[n] = 0;
}

void SampleImportChooserDone(MyPlugin* instance, void*, int descriptor, const char32_t* path) {
    if (descriptor < 0) {
        DialogShowError(instance, "The selected file could not be accessed.");
        return;
    }
    // The descriptor only shows that the file could be opened. The import goes by path, so it is
    // closed at once.
    FileClose(descriptor);
    if (instance && instance->ui && path) SampleImportStart(instance, instance->ui, path);
}

// ---------------------------------------------------------------------------
// Root note

bool RootNoteButtonChecked(int32_t value, int32_t n) {
    // Root note 0 means nothing has been picked, so no button is lit. Other values are expected to
    // be kRootNoteLowest or higher, or the division and remainder would go negative.
    if (n == 0) return false;
    // Note 60 gives 60 - 21 = 39, so octave 3 and index 3: button 4 (C) and button 16 (octave 3)
    // both show checked.
    int32_t octave = (n - kRootNoteLowest) / 12, index = (n - kRootNoteLowest) % 12;
    return value <= 12 ? value - 1 == index : value - 13 == octave;
}

int32_t RootNoteButtonPick(int32_t value, int32_t n) {
    // Nothing picked yet: a note starts in octave 0, an octave on its A.
    int32_t octave = n ? (n - kRootNoteLowest) / 12 : 0;
    // The half that was not clicked is kept. With nothing picked, button 4 (C) gives 21 + 0 + 3 =
    // 24; button 17 (octave 4) then gives 21 + 48 + 3 = 72, still a C.
    int32_t index = n ? (n - kRootNoteLowest) % 12 : 0;
    if (value <= 12) return kRootNoteLowest + 12 * octave + (value - 1);
    return kRootNoteLowest + 12 * (value - 13) + index;
}

// ---------------------------------------------------------------------------
// The panel

static void NameCallback(MenuContext* context, const char* text) {
    SamplePanelState* state = SamplePanel(context->instance ? context->instance->ui : nullptr);
    // The prompt answers later, so the editor is looked up again here. A null text leaves the name
    // as it was.
    if (!state || !text) return;
    char name[kSampleImportNameLimit + 1];
    size_t n = 0;
    for (; text[n] && n < (size_t)kSampleImportNameLimit; n++) name[n] = text[n];
    name[n] = 0;
    SampleNameClean(name);
    // Copies up to and including index n, so the terminator is carried over with the text.
    for (size_t i = 0; i <= n; i++) state->importName[i] = WCharFromByte(name[i]);
}

static void RenameChosen(MenuContext* context) {
    SamplePanelState* state = SamplePanel(context->instance ? context->instance->ui : nullptr);
    if (!state) return;
    char initial[kSampleImportNameLimit + 1];
    size_t n = 0;
    // The prompt takes bytes, so the stored name is narrowed and cut at the same limit that
    // NameCallback applies to the answer.
    for (; state->importName[n] && n < (size_t)kSampleImportNameLimit; n++)
        initial[n] = (char)(uint8_t)state->importName[n];
    initial[n] = 0;
    DialogShowTextPrompt(context->instance, "Imported name of sample:", initial, NameCallback, nullptr, 0);
}

static void CancelChosen(MenuContext* context) {
    // The preview stays in the library folder under id 1 until the next one.
    if (context->instance) SampleLibraryOpen(context->instance, context->instance->ui, nullptr);
}

static void FinishChosen(MenuContext* context) {
    MyPlugin* instance = context->instance;
    UIState* ui = instance ? instance->ui : nullptr;
    SamplePanelState* state = SamplePanel(ui);
    if (!state) return;
    // The panel closes before the import runs. Path, name, category and slot are still valid
    // afterwards because they belong to the editor and not to the page.
    PopupOpen(ui, kPopupMain);
    uint64_t id = 0;
    uint32_t kind = state->slotInfo ? state->slotInfo->kind : kSampleKindSample;
    SampleImportFile(instance, state->importPath, state->importName, ui->editor->sampleImportRootNote, state->category,
                     kind, &id, false);
    // An id of 0 means the import failed, and the slot then keeps its previous sample.
    if (id) SampleSlotWrite(instance, state->slot, id);
}

// Paints from the back to the front: the dimmed page, the shadow, the artwork, then the name. The
// name is read from the state at each paint, so a rename needs no message to this element.
static uint64_t ImportMainMessage(SynthState*, UIState* ui, MyPlugin*, UIElement* e, uint32_t message, void* data) {
    if (message == kUIMessageKindQuery) {
        if (data) *(uint32_t*)data = 1;
        return 1;
    }
    if (message != kUIMessagePaint) return 0;
    SamplePanelState* state = SamplePanel(ui);
    UIFramebuffer* fb = &ui->framebuffer;
    UIDim(ui, UIPaletteColour(PAL_POPUP_MEDIUM_BACKGROUND));
    UIDrawDropShadow(fb, e->x, e->y, kSampleImportWidth, kSampleImportHeight, UIPaletteColour(PAL_POPUP_SHADOW));
    UIDrawStyleImage(fb, UIStyleImageGet(kStyleSampleImportPopup), e->x, e->y, true);
    if (state) {
        std::string name;
        for (const char32_t* c = state->importName; *c; c++) name += (char)(uint8_t)*c;
        TextDraw(fb, name.c_str(), e->x + 16, e->y + 26, 185, 18, UIPaletteColour(PAL_TXT_DEFAULT), kTextAlignLeft,
                 kTextSmall, nullptr);
    }
    return 0;
}

// One handler serves both button rows. The element's value tells them apart: 1 to 12 is a note, 13
// and up an octave, and kNoteNames relies on the values starting at 1.
static uint64_t RootNoteButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e,
                                      uint32_t message, void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    if (!ui->editor) return 0;
    int32_t value = (int32_t)e->value;
    int32_t& note = ui->editor->sampleImportRootNote;
    switch (message) {
        case kUIMessageKindQuery:
            if (data) *(uint32_t*)data = 5;
            return 5;
        case kUIMessageDescription: {
            UIDescriptionRequest* request = (UIDescriptionRequest*)data;
            if (!request || !request->buffer || !request->size) return 0;
            if (value <= 12)
                snprintf(request->buffer, request->size, "Note %s", kNoteNames[value - 1]);
            else
                snprintf(request->buffer, request->size, "Octave %d", value - 13);
            return 0;
        }
        case kUIMessagePaintContent:
            if (RootNoteButtonChecked(value, note)) SampleAccentBoxDraw(ui, e);
            return 0;
        case kUIMessageActivate: note = RootNoteButtonPick(value, note); return 0;
        default: return 0;
    }
}

void SampleImportPanelBuild(UIState* ui) {
    // The page's painter lies first and would take every click from the
    // controls over it: the frame at the end takes the panel's clicks instead.
    if (UIElement* main = SamplePageElement(ui, ImportMainMessage, 0, 0, kSampleImportWidth, kSampleImportHeight))
        main->flags |= kUIFlagNoHit;
    PopupButtonCreate(ui, 152, 208, 83, 21, U"Cancel import", CancelChosen, 0, kPopupButtonCentred);
    PopupButtonCreate(ui, 61, 208, 83, 21, U"Finish import", FinishChosen, 0, kPopupButtonCentred);
    // Values 1 to 12 from left to right match the order of kNoteNames; k = 3 is the C button at x
    // 15 + 66 = 81.
    for (int32_t k = 0; k < 12; k++)
        if (UIElement* e = SamplePageElement(ui, RootNoteButtonMessage, 15 + 22 * k, 143, 22, 21))
            e->value = (uint32_t)(k + 1);
    for (int32_t k = 0; k < 9; k++)
        if (UIElement* e = SamplePageElement(ui, RootNoteButtonMessage, 15 + 22 * k, 169, 22, 21))
            e->value = (uint32_t)(13 + k);
    SampleCategoryButtonsCreate(ui, 70);
    // "Rename sample" does not fit the button's 59 units at the small size.
    PopupButtonCreate(ui, 226, 18, 59, 21, U"Rename", RenameChosen, 0, kPopupButtonCentred);
    SamplePopupDecorationCreate(ui, kStyleSampleCategories, 15, 70);
    SamplePopupDecorationCreate(ui, kStyleRootNotes, 15, 143);
    // The page's artwork carries the close cross of the library popup.
    SamplePageElement(ui, PopupCloseButtonMessage, 274, 5, 17, 17);
    // Comes last, so that the controls created before it get their clicks ahead of the frame and
    // the area outside.
    SamplePopupClosers(ui, kSampleImportWidth, kSampleImportHeight);
}

// The chooser and a drop both end in SampleImportStart. Neither passes a slot: the import goes to
// the one stored when the library popup was opened.
uint64_t SampleImportButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                   void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    switch (message) {
        case kUIMessageKindQuery:
            if (data) *(uint32_t*)data = 8;
            return 8;
        case kUIMessageDropQuery:
            // The answer is given both in the pointer data and as the return value.
            if (data) ((UIPointerData*)data)->answer = 1;
            return 1;
        case kUIMessageDescription: {
            UIDescriptionRequest* request = (UIDescriptionRequest*)data;
            if (request && request->buffer && request->size) snprintf(request->buffer, request->size, "Import sample");
            return 0;
        }
        case kUIMessagePaintContent:
            UIDrawStyleImage(&ui->framebuffer, UIStyleImageGet(kStyleSampleImportButton), e->x - 2, e->y - 1, true);
            return 0;
        case kUIMessageActivate:
            if (instance)
                DialogBrowseFile2(instance, ".wav", ".sfz", "Audio samples", kPlatformBrowseOpen,
                                  SampleImportChooserDone, nullptr);
            return 0;
        case kUIMessageDrop: {
            const UIPointerData* pointer = (const UIPointerData*)data;
            if (instance && pointer && pointer->paths && pointer->paths[0])
                SampleImportStart(instance, ui, pointer->paths);
            return 0;
        }
        default: return 0;
    }
}
