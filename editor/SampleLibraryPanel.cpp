// The sample library panel, the sample slot and its stepping buttons.
//
// Sections
//   Slot data and status
//   The list and its refresh
//   Opening and building the popup
//   Menus and rename
//   Element handlers
#include "editor/SampleLibraryPanel.h"

#include <pthread.h>

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/Editor.h"
#include "editor/EditorMenus.h"
#include "editor/Popups.h"
#include "editor/SampleImportPanel.h"
#include "engine/PluginInstance.h"
#include "library/SampleDatabase.h"
#include "library/SampleIndex.h"
#include "library/WideString.h"
#include "ui/graphics/Box.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIPopup.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

// Shows the sample slot on the page and lets the user fill it from the library popup, with the
// stepping buttons or by pasting. The editor's SamplePanelState joins the parts: SampleLibraryOpen
// stores the slot and its descriptor there, opens and shifts the page, and SampleLibraryRefresh
// then loads the name, category and rows from the sample index. Clicks in the list, steps and
// pastes end in SampleSlotWrite, which sets the id under the engine mutex and then publishes the
// load state that the slot's status text reads. The import panel uses the same state and several
// of the element helpers here.
const char* const kSampleCategoryNames[kSampleCategoryCount] = {"Bass", "Drum",    "Effect", "Misc",  "Noise",
                                                                "Pad",  "Plucked", "Real",   "Synth", "Voice"};

// The sample id taken by Copy. 0 means nothing has been copied, and Paste is then disabled.
uint64_t sampleClipboard;

constexpr uint32_t kHighContrastOutline = 0xFF00FF00;
constexpr uint32_t kHighContrastText = 0xFFFFFF;

// The page's slot, in the free column of the Voices unit (the header has
// no room left): the slot with its two stepping buttons under it. The
// popups open to its left, so the slot stays in sight.
static const SampleSlotDescriptor kPageSlot = {978, 150, 978, 330, kSampleKindSample};
// The buttons share the slot's outer edges: the slot spans 1280 to 1364, the left button 1280 to
// 1320 and the right one 1324 to 1364, which leaves a gap of 4. SampleSlotCreate also uses these
// numbers to find the enclosing group.
constexpr int32_t kPageSlotX = 1280, kPageSlotY = 500, kPageSlotW = 84, kPageSlotH = 28;
constexpr int32_t kPageStepY = 532, kPageStepW = 40, kPageStepH = 20;

// Null when there is no interface or no editor. A result that is not null therefore also tells the
// caller that ui and ui->editor may be used.
SamplePanelState* SamplePanel(UIState* ui) { return ui && ui->editor ? &ui->editor->samples : nullptr; }

// Cuts the text to capacity - 1 characters and always terminates it, so capacity must be at least
// 1. A null text gives an empty string.
static void WideCopy(char32_t* out, size_t capacity, const char* text) {
    size_t n = 0;
    for (; text && text[n] && n + 1 < capacity; n++) out[n] = WCharFromByte(text[n]);
    out[n] = 0;
}

// Keeps the low byte of each character, the counterpart of WCharFromByte, so that names from the
// index can be drawn and looked up as bytes. Null gives an empty string.
static std::string Narrow(const char32_t* text) {
    std::string out;
    for (; text && *text; text++) out += (char)(uint8_t)*text;
    return out;
}

// ---------------------------------------------------------------------------
// Slot data and status

uint64_t SampleSlotId(MyPlugin* instance, int32_t slot) {
    // Only slot 0 lies inside the curve data; the main thread is the one writer.
    if (!instance || slot != 0 || !instance->synth.shapes) return 0;
    return instance->synth.shapes->sampleId;
}

static bool SampleFilePresent(uint64_t id) {
    char* folder = SampleDatabaseFolder(false);
    if (!folder) return false;
    char name[32];
    // The file is named by the id as 16 upper-case hex digits: id 0x1A2B gives
    // "/0000000000001A2B.dat". That is 21 characters, which fits the buffer.
    snprintf(name, sizeof name, "/%016llX.dat", (unsigned long long)id);
    bool present = access((std::string(folder) + name).c_str(), R_OK) == 0;
    free(folder);
    return present;
}

// The one place here that changes a slot's id. Go through it instead of setting the field, or the
// load state will no longer match the id.
void SampleSlotWrite(MyPlugin* instance, int32_t slot, uint64_t id) {
    if (!instance || slot != 0) return;
    SynthState* synth = &instance->synth;
    // The lock covers the id alone. The file check that follows touches the disk and runs after
    // the unlock, so the engine is not held up by it.
    pthread_mutex_lock(&synth->engineMutex);
    if (synth->shapes) synth->shapes->sampleId = id;
    pthread_mutex_unlock(&synth->engineMutex);
    // The library holds the sample or it does not: that is all the loading
    // there is, since the engine does not play samples.
    uint32_t state = id && !SampleFilePresent(id) ? kSampleSlotMissing : kSampleSlotLoaded;
    // An id of 0 is stored as loaded too. That does not show, because the status text answers
    // "empty" before it looks at the load state.
    std::atomic_ref<uint32_t>(instance->display.sampleLoadState[slot]).store(state, std::memory_order_relaxed);
}

// The tests run from the strongest to the weakest: no id, an import under way, an id the index
// does not know, then the load state. The instance must not be null unless the id is 0.
const char* SampleSlotStatusText(MyPlugin* instance, uint64_t id, int32_t slot) {
    if (id == 0) return "empty";
    uint64_t importing = std::atomic_ref<uint64_t>(instance->display.importingSlot).load(std::memory_order_relaxed);
    if (importing == (uint64_t)slot + 1) return "Importing...";
    int32_t category = 0;
    const char* name = SampleIndexFindName(id, &category);
    if (!name) return "Missing sample!";
    uint32_t state =
        slot >= 0 && slot < kDisplaySampleSlotCount
            ? std::atomic_ref<uint32_t>(instance->display.sampleLoadState[slot]).load(std::memory_order_relaxed)
            : 0;
    if (state >= kSampleSlotLoaded) return name;
    // Indexed by the load state, so it needs one text for each value below kSampleSlotLoaded. A
    // slot outside the display's range counts as state 0 and reads "Waiting...".
    static const char* const states[] = {"Waiting...", "Loading...", "Missing sample!"};
    return states[state];
}

// Steps through the samples of the current one's category in natural name order and wraps at both
// ends. A slot whose id is not in the index has no place to step from and is left alone.
void SampleSlotStep(MyPlugin* instance, int32_t slot, bool previous) {
    uint64_t id = SampleSlotId(instance, slot);
    const SampleIndexEntry* current = SampleIndexFind(&sampleIndex, id);
    if (!current) return;
    int32_t category = current->subcategory;
    std::string name = current->name;
    // Holds pointers to the index's own strings, so only the array is freed. The extra entry keeps
    // the size above zero.
    const char** names = (const char**)malloc((sampleIndex.count + 1) * sizeof(char*));
    if (!names) return;
    uint64_t count = 0;
    for (uint64_t i = 0; i < sampleIndex.count; i++) {
        const SampleIndexEntry& entry = sampleIndex.entries[i];
        // In an index entry, category holds the kind of sample and subcategory the category shown
        // on the buttons.
        if (entry.category == kSampleKindSample && entry.subcategory == category) names[count++] = entry.name;
    }
    qsort(names, count, sizeof(char*),
          [](const void* a, const void* b) { return StringCompareNatural8(*(char* const*)a, *(char* const*)b); });
    uint64_t at = 0;
    while (at < count && name != names[at]) at++;
    // The current name can be absent from the list, for example when the slot's entry is of
    // another kind. Nothing is written then.
    if (at < count) {
        // With 5 names, previous from position 0 gives (0 + 5 - 1) % 5 = 4, and next from position
        // 4 gives 5 % 5 = 0. Adding count first keeps the unsigned subtraction from wrapping below
        // zero.
        uint64_t chosen = previous ? (at + count - 1) % count : (at + 1) % count;
        uint64_t next = SampleIndexFindByName(names[chosen], category);
        if (next) SampleSlotWrite(instance, slot, next);
    }
    free(names);
}

// ---------------------------------------------------------------------------
// The list and its refresh

void SampleRowsFree(char32_t** rows, uint64_t count) {
    for (uint64_t i = 0; rows && i < count; i++) free(rows[i]);
    free(rows);
}

// Returns a sorted array of wide copies that the caller owns and releases with SampleRowsFree.
// Null means that no memory was available; a category without samples gives an array with a count
// of 0.
char32_t** SampleListForCategory(uint64_t* count, uint32_t kind, int32_t category) {
    *count = 0;
    char32_t** rows = (char32_t**)calloc(sampleIndex.count + 1, sizeof(char32_t*));
    if (!rows) return nullptr;
    for (uint64_t i = 0; i < sampleIndex.count; i++) {
        const SampleIndexEntry& entry = sampleIndex.entries[i];
        if (entry.category != kind || entry.subcategory != category) continue;
        // If a copy fails, the list ends there. The count covers only the rows that were made, so
        // sorting and freeing stay within them.
        if (!(rows[*count] = WCharStringFromCString(entry.name, -1))) break;
        (*count)++;
    }
    qsort(rows, *count, sizeof(char32_t*), CompareWideStringPointers);
    return rows;
}

static uint32_t SlotKind(const SamplePanelState* state) {
    return state->slotInfo ? state->slotInfo->kind : kSampleKindSample;
}

static uint32_t ScrollLimit(const SamplePanelState* state) {
    // Computed in signed 64 bits, since a list shorter than its window gives a negative result,
    // which becomes 0.
    int64_t limit = (int64_t)state->rowCount * kSampleRowHeight - kSampleListH;
    return limit > 0 ? (uint32_t)limit : 0;
}

// The one clamp for the scroll position. The sum is signed, so scrolling up past the start gives a
// negative number that is cut to 0 and does not wrap to a huge offset.
static void ScrollBy(SamplePanelState* state, int64_t delta) {
    int64_t scroll = (int64_t)state->scroll + delta;
    int64_t limit = ScrollLimit(state);
    state->scroll = (uint32_t)(scroll < 0 ? 0 : scroll > limit ? limit : scroll);
}

// Takes the kind from the slot and the category from the caller. The scroll position is not
// touched, so callers must reset or clamp it afterwards.
static void RowsReplace(SamplePanelState* state, int32_t category) {
    SampleRowsFree(state->rows, state->rowCount);
    state->rows = SampleListForCategory(&state->rowCount, SlotKind(state), category);
    if (!state->rows) state->rowCount = 0;
}

// Brings the panel in line with the slot: it switches to the category of the slot's sample, shows
// its name and reloads the rows. Needed after a change to the index as well, because the rows are
// copies.
void SampleLibraryRefresh(MyPlugin* instance, UIState* ui) {
    SamplePanelState* state = SamplePanel(ui);
    if (!state) return;
    int32_t category = state->category;
    const char* name = SampleIndexFindName(SampleSlotId(instance, state->slot), &category);
    state->category = category; // kept when the id is unknown
    WideCopy(state->name, 256, name ? name : "(none)");
    state->nameCategory = state->category;
    RowsReplace(state, state->category);
    // A move by 0 only clamps: the new list may be shorter than the old one.
    ScrollBy(state, 0);
}

// Clears each pointer after freeing it, so a second call does no harm.
void SamplePanelFree(SamplePanelState* state) {
    SampleRowsFree(state->rows, state->rowCount);
    state->rows = nullptr;
    state->rowCount = 0;
    free(state->importPath);
    state->importPath = nullptr;
}

// ---------------------------------------------------------------------------
// Opening and building the popup

void SampleLibraryOpen(MyPlugin* instance, UIState* ui, UIElement* slotElement) {
    SamplePanelState* state = SamplePanel(ui);
    if (!state) return;
    if (slotElement) {
        state->slot = (int32_t)UIElementValueFloat(slotElement);
        state->slotInfo = (const SampleSlotDescriptor*)slotElement->context0;
    }
    // Builds the page around the origin; the loop below then moves each element to the slot's
    // position. A build function can therefore use coordinates relative to the popup's corner.
    PopupOpen(ui, kPopupSampleLibrary);
    if (ui->popupId != kPopupSampleLibrary || !ui->pageList) return; // a tutorial moved on
    if (const SampleSlotDescriptor* info = state->slotInfo)
        for (uint64_t i = 0; i < ui->pageList->count; i++) UIElementMove(ui->pageList->elements[i], info->x, info->y);
    SampleLibraryRefresh(instance, ui);
}

UIElement* SamplePageElement(UIState* ui, UIElementHandler handler, int32_t x, int32_t y, int32_t w, int32_t h) {
    return PopupElementCreate(ui->pageList, handler, x, y, w, h);
}

// Takes its size from the image, and the image id travels in userWord to the paint handler. It
// accepts no hits, so the buttons it covers still get their clicks.
void SamplePopupDecorationCreate(UIState* ui, int32_t image, int32_t x, int32_t y) {
    UIStyleImage* style = UIStyleImageGet((UIStyleImageId)image);
    UIElement* e =
        SamplePageElement(ui, SamplePopupDecorationMessage, x, y, (int32_t)style->width, (int32_t)style->height);
    if (!e) return;
    e->userWord = (uint64_t)image;
    e->flags |= kUIFlagNoHit;
}

void SampleAccentBoxDraw(UIState* ui, const UIElement* e) {
    static const uint8_t style[kBoxStyleBytes] = {0, 0, 0, 0, 1, 1, 1, 1, 3, 3, 3, 3, 0, kBoxPaintSolid, kBoxPaintNone};
    uint32_t accent = UIPaletteColour(PAL_ACCENT_COLOR);
    BoxDrawOnFramebuffer(&ui->framebuffer, e->x, e->x + e->w, e->y, e->y + e->h, style, &accent, nullptr, nullptr,
                         nullptr);
}

void SamplePopupClosers(UIState* ui, int32_t w, int32_t h) {
    // The frame takes the clicks that land on the panel between its
    // controls; everything outside closes the popup.
    SamplePageElement(ui, UINullElementMessage, 0, 0, w, h);
    // Reaches far in every direction because it is moved along with the page. For the page slot's
    // x of 978 it spans -1522 to 3478.
    SamplePageElement(ui, SamplePopupOutsideMessage, -2500, -2500, 5000, 5000);
}

static uint64_t LibraryMainMessage(SynthState*, UIState* ui, MyPlugin*, UIElement* e, uint32_t message, void* data);
static uint64_t SampleListMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                  void* data);

// Hands the scrollbar the address of state->scroll, so the bar and the wheel share a single
// position. The state must outlive the page for that reason.
static void SampleListScrollSource(UIElement* scrollbar, MyPlugin*, uint32_t, PopupScrollInfo* info) {
    SamplePanelState* state = (SamplePanelState*)scrollbar->context0;
    if (!state) return;
    info->visible = kSampleListH;
    info->total = (uint32_t)(state->rowCount * kSampleRowHeight);
    info->position = &state->scroll;
}

// Lays the ten categories out in two rows of five. With top 59, category 7 lands at x 15 + 53 * 2
// = 121 and y 59 + 21 = 80.
void SampleCategoryButtonsCreate(UIState* ui, int32_t top) {
    for (int32_t i = 0; i < kSampleCategoryCount; i++) {
        UIElement* e =
            SamplePageElement(ui, SampleCategoryButtonMessage, 15 + 53 * (i % 5), top + 21 * (i / 5), 53, 21);
        if (e) e->value = (uint32_t)i;
    }
}

// The order matters for clicks: controls come first and the closers last. The painter has no size,
// so it takes no clicks although it lies in front of them in the list.
void SampleLibraryBuild(UIState* ui) {
    SamplePanelState* state = SamplePanel(ui);
    SamplePageElement(ui, LibraryMainMessage, 0, 0, 0, 0);
    SamplePageElement(ui, SampleListMessage, kSampleListX, kSampleListY, kSampleListW, kSampleListH);
    SamplePageElement(ui, SampleImportButtonMessage, 107, 505, 83, 21);
    SampleCategoryButtonsCreate(ui, 59);
    if (state) PopupScrollbarCreate(ui, 262, 113, 17, 376, SampleListScrollSource, state);
    SamplePageElement(ui, PopupCloseButtonMessage, 274, 5, 17, 17);
    SamplePopupDecorationCreate(ui, kStyleSampleCategories, 15, 59);
    SamplePopupClosers(ui, kSampleLibraryWidth, kSampleLibraryHeight);
}

// ---------------------------------------------------------------------------
// Menus and rename

void SampleListContextMenu(MenuContext* menu) {
    MyPlugin* instance = menu->instance;
    UIState* ui = instance ? instance->ui : nullptr;
    SamplePanelState* state = SamplePanel(ui);
    if (!state) return;
    uint64_t id = SampleSlotId(instance, state->slot);
    bool chosen = false;
    if (EditorMenuAddItem(menu, U"Delete from library", 0)) {
        chosen = true;
        SampleDatabaseDeleteSample(instance, id);
    }
    if (EditorMenuAddItem(menu, U"Rename in library", 0)) {
        chosen = true;
        const char* name = nullptr;
        if (SampleDatabaseCheckEditable(instance, id, "This sample is in the factory ROM and cannot be renamed.",
                                        "This sample has been deleted.", &name)) {
            // The prompt is answered later, when the slot may hold another sample, so the id is
            // kept for the callback.
            state->renameId = id;
            DialogShowTextPrompt(instance, "Enter the name for the sample in the database:", name, SampleRenameCallback,
                                 nullptr, 0);
        }
    }
    EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    for (int32_t i = 0; i < kSampleCategoryCount; i++) {
        char title[32];
        snprintf(title, sizeof title, "Move to %s", kSampleCategoryNames[i]);
        // The category the sample is already in stays in the list but is disabled.
        if (EditorMenuAddItemBytes(menu, title, i == state->nameCategory ? (uint32_t)kMenuDisabled : 0u)) {
            chosen = true;
            SampleDatabaseMoveSample(instance, id, i);
        }
    }
    // Delete and move change the index, so the copied rows must be reloaded. A rename takes effect
    // only in SampleRenameCallback, which refreshes again.
    if (chosen) SampleLibraryRefresh(instance, ui);
}

void SampleRenameCallback(MenuContext* context, const char* text) {
    MyPlugin* instance = context->instance;
    SamplePanelState* state = SamplePanel(instance ? instance->ui : nullptr);
    if (!state || !text) return;
    // Line breaks and other control bytes become spaces on the way into the index.
    SampleDatabaseRenameTo(instance, state->renameId, text);
    // The popup may have been closed while the prompt was open. Nothing needs a refresh then, as
    // the next opening does one.
    if (instance->ui->popupId == kPopupSampleLibrary) SampleLibraryRefresh(instance, instance->ui);
}

// Copy and paste pass only the id along, so both slots refer to the same library sample. A menu
// without an element means slot 0.
void SampleSlotMenu(MenuContext* menu) {
    MyPlugin* instance = menu->instance;
    int32_t slot = menu->element ? (int32_t)UIElementValueFloat(menu->element) : 0;
    if (EditorMenuAddItem(menu, U"Copy", 0)) sampleClipboard = SampleSlotId(instance, slot);
    if (EditorMenuAddItem(menu, U"Paste", sampleClipboard ? 0u : (uint32_t)kMenuDisabled))
        SampleSlotWrite(instance, slot, sampleClipboard);
}

// ---------------------------------------------------------------------------
// Element handlers

static uint64_t KindAnswer(void* data, uint32_t kind) {
    if (data) *(uint32_t*)data = kind;
    return kind;
}

// The format must contain exactly one %s, which text fills. The result is cut to the request's
// buffer.
static void Describe(void* data, const char* format, const char* text) {
    UIDescriptionRequest* request = (UIDescriptionRequest*)data;
    if (request && request->buffer && request->size) snprintf(request->buffer, request->size, format, text);
}

static uint64_t LibraryMainMessage(SynthState*, UIState* ui, MyPlugin*, UIElement* e, uint32_t message, void* data) {
    if (message == kUIMessageKindQuery) return KindAnswer(data, 1);
    if (message != kUIMessagePaint) return 0;
    SamplePanelState* state = SamplePanel(ui);
    UIFramebuffer* fb = &ui->framebuffer;
    UIDrawDropShadow(fb, e->x, e->y, kSampleLibraryWidth, kSampleLibraryHeight, UIPaletteColour(PAL_POPUP_SHADOW));
    UIDrawStyleImage(fb, UIStyleImageGet(kStyleSelectSamplePopup), e->x, e->y, true);
    if (state) {
        std::string name = Narrow(state->name);
        TextDraw(fb, name.c_str(), e->x + 16, e->y + 26, 185, 18, UIPaletteColour(PAL_TXT_DEFAULT), kTextAlignLeft,
                 kTextSmall, nullptr);
    }
    return 0;
}

// The row must be below rowCount. The name is stored together with its category, since the same
// name can occur in two categories, and the list marks a row only when both match.
static void SelectRow(MyPlugin* instance, SamplePanelState* state, uint64_t row) {
    WCharStringCopy(state->name, state->rows[row]);
    state->nameCategory = state->category;
    std::string name = Narrow(state->rows[row]);
    SampleSlotWrite(instance, state->slot, SampleIndexFindByName(name.c_str(), state->category));
}

// The row under the pointer, or -1 beyond the rows.
static int64_t RowAt(const SamplePanelState* state, const UIElement* e, const UIPointerData* pointer) {
    if (!pointer) return -1;
    // Adding the scroll turns the pointer's distance from the top of the window into a distance
    // from the top of the whole list.
    int64_t row = ((int64_t)pointer->y - e->y + state->scroll) / kSampleRowHeight;
    return row >= 0 && (uint64_t)row < state->rowCount ? row : -1;
}

static void PaintRows(UIState* ui, const SamplePanelState* state, const UIElement* e) {
    UIFramebuffer* fb = &ui->framebuffer;
    UIRectangle clip = {e->x, e->x + e->w, e->y, e->y + e->h};
    for (uint64_t r = 0; r < state->rowCount; r++) {
        int32_t y = e->y + (int32_t)(r * kSampleRowHeight) - (int32_t)state->scroll;
        // Rows wholly above the window are skipped, and the first one wholly below ends the loop,
        // so only visible rows are drawn.
        if (y + kSampleRowHeight <= e->y) continue;
        if (y >= e->y + e->h) break;
        bool selected = WCharStringLength(state->rows[r]) == WCharStringLength(state->name) &&
                        memcmp(state->rows[r], state->name, WCharStringLength(state->name) * sizeof(char32_t)) == 0 &&
                        state->category == state->nameCategory;
        uint32_t colour = UIPaletteColour(PAL_TXT_LIST_ITEM);
        if (selected) {
            // The fill takes no clip rectangle, so a selected row that is partly scrolled out is
            // cut to the window by hand. The text below is cut by clip instead.
            int32_t top = y < e->y ? e->y : y;
            int32_t bottom = y + kSampleRowHeight > e->y + e->h ? e->y + e->h : y + kSampleRowHeight;
            UIFillRectangleLogical(fb, e->x, top, e->w, bottom - top, UIPaletteColour(PAL_LIST_ITEM_SELECTED));
            colour = UIPaletteColour(PAL_TXT_LIST_ITEM_SELECTED);
        }
        std::string text = Narrow(state->rows[r]);
        TextDraw(fb, text.c_str(), e->x + 6, y, e->w - 12, kSampleRowHeight, colour, kTextAlignLeft, kTextSmall, &clip);
    }
}

static uint64_t SampleListMessage(SynthState*, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                  void* data) {
    SamplePanelState* state = SamplePanel(ui);
    if (!state) return 0;
    const UIPointerData* pointer = (const UIPointerData*)data;
    switch (message) {
        case kUIMessageKindQuery: return KindAnswer(data, 1);
        case kUIMessagePaint: PaintRows(ui, state, e); return 0;
        case kUIMessageLeftPress:
        case kUIMessageContextClick: {
            int64_t row = RowAt(state, e, pointer);
            if (row < 0 || !instance) return 0;
            // The row is selected before the menu opens, because the menu's commands act on the
            // slot's sample and not on a row.
            SelectRow(instance, state, (uint64_t)row);
            if (message == kUIMessageContextClick)
                MenuShowFromBuilder(instance, e, SampleListContextMenu);
            else if (pointer->modifier0)
                PopupOpen(ui, kPopupMain);
            return 0;
        }
        case kUIMessageDoubleClick:
            // The first click already chose the sample.
            PopupOpen(ui, kPopupMain);
            return 1;
        case kUIMessageWheel:
            // The sign is turned round: a wheel value of 120 moves the scroll position by -20,
            // towards the start of the list.
            if (pointer) ScrollBy(state, -(int64_t)pointer->wheel / 6);
            return 0;
        default: return 0;
    }
}

// Serves both popups. In the library a click reloads the rows and starts at the top; in the import
// panel it only stores the category for the import. The slot's sample does not change in either
// case.
uint64_t SampleCategoryButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                     void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    SamplePanelState* state = SamplePanel(ui);
    int32_t category = (int32_t)e->value;
    // Guards the name table as well: the element's value is used as an index into
    // kSampleCategoryNames below.
    if (!state || category < 0 || category >= kSampleCategoryCount) return 0;
    switch (message) {
        case kUIMessageKindQuery: return KindAnswer(data, 5);
        case kUIMessageDescription: Describe(data, "Category %s", kSampleCategoryNames[category]); return 0;
        case kUIMessagePaintContent:
            if (category == state->category) SampleAccentBoxDraw(ui, e);
            return 0;
        case kUIMessageActivate:
            state->category = category;
            if (ui->popupId == kPopupSampleLibrary) {
                RowsReplace(state, category);
                state->scroll = 0;
            }
            return 0;
        default: return 0;
    }
}

uint64_t SamplePopupDecorationMessage(SynthState*, UIState* ui, MyPlugin*, UIElement* e, uint32_t message, void* data) {
    if (message == kUIMessageKindQuery) return KindAnswer(data, 1);
    if (message == kUIMessagePaint)
        UIDrawStyleImage(&ui->framebuffer, UIStyleImageGet((UIStyleImageId)e->userWord), e->x, e->y, true);
    return 0;
}

uint64_t SamplePopupOutsideMessage(SynthState*, UIState* ui, MyPlugin*, UIElement*, uint32_t message, void* data) {
    if (message == kUIMessageKindQuery) return KindAnswer(data, 1);
    // Clicks on the panel do not get here, because the frame created just before this element
    // takes them.
    if (message == kUIMessageLeftPress) PopupOpen(ui, kPopupMain);
    return 0;
}

// The slot: a dark display with "SAMPLE" over its status.
static void PaintSlot(UIState* ui, MyPlugin* instance, const UIElement* e, uint64_t id) {
    UIFramebuffer* fb = &ui->framebuffer;
    bool contrast = UIIsHighContrast();
    if (contrast) {
        UIDrawRectangleOutline(fb, e->x, e->y, e->w, e->h, kHighContrastOutline, 1);
    } else {
        UIFillRoundedRectangleLogical(fb, e->x, e->y, e->w, e->h, 0xFF000000, 3);
        UIFillRoundedRectangleLogical(fb, e->x + 1, e->y + 1, e->w - 2, e->h - 2, 0xFF110F0E, 3);
    }
    TextDraw(fb, "SAMPLE", e->x, e->y + 2, e->w, 10, UIPaletteColour(PAL_TXT_MAIN_LABEL_DIM), kTextAlignCentre,
             kTextSmall, nullptr);
    // The caller passes the id so that the text and the colour follow from the same value. An
    // empty slot shows "Select..." here, and the description says "empty".
    const char* text = id ? SampleSlotStatusText(instance, id, (int32_t)UIElementValueFloat(e)) : "Select...";
    // The first match wins: empty, missing, high contrast, normal. A missing sample keeps its
    // error colour in high contrast too. It is recognised by its text, so this string must stay
    // the same as the ones in SampleSlotStatusText.
    uint32_t colour = !id                                    ? UIPaletteColour(PAL_TXT_MAIN_LABEL_DIM)
                      : strcmp(text, "Missing sample!") == 0 ? UIPaletteColour(PAL_TXT_MAIN_LABEL_ERROR)
                      : contrast                             ? kHighContrastText
                                                             : UIPaletteColour(PAL_TXT_MAIN_LABEL);
    UIRectangle clip = {e->x + 3, e->x + e->w - 3, e->y, e->y + e->h};
    TextDraw(fb, text, e->x + 3, e->y + 12, e->w - 6, 14, colour, kTextAlignCentre, kTextSmall, &clip);
}

// Null unless the drop carries a path with at least one character, so the caller needs just one
// test.
static const char32_t* FirstPath(const void* data) {
    const UIPointerData* pointer = (const UIPointerData*)data;
    return pointer && pointer->paths && pointer->paths[0] ? pointer->paths : nullptr;
}

uint64_t SampleSlotMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                           void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    // Slot elements keep the slot number as a float value, unlike the category buttons, which
    // store a plain integer in value.
    int32_t slot = (int32_t)UIElementValueFloat(e);
    switch (message) {
        case kUIMessageKindQuery: return KindAnswer(data, 8);
        case kUIMessageDropQuery:
            if (data) ((UIPointerData*)data)->answer = 1;
            return 1;
        case kUIMessageDescription:
            if (instance)
                Describe(data, "Sample slot: %s", SampleSlotStatusText(instance, SampleSlotId(instance, slot), slot));
            return 0;
        case kUIMessagePaintContent:
            if (instance) PaintSlot(ui, instance, e, SampleSlotId(instance, slot));
            return 0;
        case kUIMessageHighlightQuery:
            if (data) ((UIHighlightRequest*)data)->radius = 3;
            return 0;
        case kUIMessageActivate:
            if (instance) SampleLibraryOpen(instance, ui, e);
            return 0;
        case kUIMessageDrop:
            if (const char32_t* path = FirstPath(data); path && instance) {
                // Opening the library first stores this slot and its descriptor, which the import
                // reads. If the preview fails, the library popup stays open for the slot.
                SampleLibraryOpen(instance, ui, e);
                SampleImportStart(instance, ui, path);
            }
            return 0;
        case kUIMessageContextClick:
            if (instance) MenuShowFromBuilder(instance, e, SampleSlotMenu);
            return 0;
        default: return 0;
    }
}

uint64_t SampleStepButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                 void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    // The two buttons share this handler, and userWord, set in SampleSlotCreate, gives the
    // direction: nonzero steps back.
    bool previous = e->userWord != 0;
    switch (message) {
        case kUIMessageKindQuery: return KindAnswer(data, 8);
        case kUIMessageDescription:
            Describe(data, "%s", previous ? "Load previous sample" : "Load next sample");
            return 0;
        case kUIMessagePaintContent: {
            UIFramebuffer* fb = &ui->framebuffer;
            if (UIIsHighContrast()) {
                UIDrawRectangleOutline(fb, e->x, e->y, e->w, e->h, kHighContrastOutline, 1);
            } else {
                UIFillRoundedRectangleLogical(fb, e->x, e->y, e->w, e->h, 0xFF000000, 3);
                UIFillRoundedRectangleLogical(fb, e->x + 1, e->y + 1, e->w - 2, e->h - 2, 0xFF3A3531, 3);
            }
            float s = (float)UIScaleGet() / 100.0f;
            float cx = (float)e->x + (float)e->w / 2.0f, cy = (float)e->y + (float)e->h / 2.0f;
            float d = previous ? -1.0f : 1.0f;
            // The tip lies 3 units from the centre in the direction of d and the base 2 units
            // behind it. The left button's centre is x 1300, so its tip is at 1297 and its base at
            // 1302.
            float triangle[] = {cx + 3 * d, cy, cx - 2 * d, cy - 4, cx - 2 * d, cy + 4};
            // The polygon is given in scaled coordinates, unlike the calls above that take element
            // units. At a scale of 150, x 1297 becomes 1945.5.
            for (float& v : triangle) v *= s;
            UIFillPolygon(fb, triangle, 3, UIPaletteColour(PAL_WIDGET_BUTTON_ICON) | 0xFF000000u);
            return 0;
        }
        case kUIMessageHighlightQuery:
            if (data) ((UIHighlightRequest*)data)->radius = 3;
            return 0;
        case kUIMessageActivate:
            if (instance) SampleSlotStep(instance, (int32_t)UIElementValueFloat(e), previous);
            return 0;
        default: return 0;
    }
}

void SampleSlotCreate(UIState*, UIElementList* list) {
    // Inside the unit's group, whose controls take the pointer before it.
    for (uint64_t i = 0; list && i < list->count; i++) {
        const UIElement* e = list->elements[i];
        // Looks for the first element that encloses the slot and both buttons, from x 1280 to 1364
        // and y 500 to 552. Its child list replaces the page's list; without a match the parts go
        // into the list that was passed in.
        if (e && e->x <= kPageSlotX && kPageSlotX + kPageSlotW <= e->x + e->w && e->y <= kPageSlotY &&
            kPageStepY + kPageStepH <= e->y + e->h) {
            list = UIElementGetChildList(list->elements[i]);
            break;
        }
    }
    if (!list) return;
    struct {
        UIElementHandler handler;
        int32_t x, y, w, h;
        uint64_t previous;
    } parts[] = {
        {SampleSlotMessage, kPageSlotX, kPageSlotY, kPageSlotW, kPageSlotH, 0},
        {SampleStepButtonMessage, kPageSlotX, kPageStepY, kPageStepW, kPageStepH, 1},
        {SampleStepButtonMessage, kPageSlotX + kPageSlotW - kPageStepW, kPageStepY, kPageStepW, kPageStepH, 0}};
    for (const auto& part : parts) {
        UIElement* e = PopupElementCreate(list, part.handler, part.x, part.y, part.w, part.h);
        if (!e) return;
        e->flags |= kUIFlagOwnContextMenu;
        e->userWord = part.previous;
        // The descriptor is static, so the pointer stays valid as long as the element.
        // SampleLibraryOpen reads it from here to place the popup.
        e->context0 = (void*)&kPageSlot;
        // All three parts carry slot number 0, the one slot that SampleSlotId and SampleSlotWrite
        // accept.
        UIElementSetValueFloat(e, 0.0f);
    }
}
