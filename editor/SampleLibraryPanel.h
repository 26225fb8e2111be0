// The sample library panel (popup -3) and the sample slot. A sample slot
// shows which library sample is assigned to a slot of the patch's curve data
// (ShapeData::sampleId; only slot 0 exists) and opens the panel, which lists
// the samples of one category, picks one, imports new ones (the import
// panel, SampleImportPanel.h), and renames, recategorises and deletes
// library samples. The library stores, imports and organises samples and
// banks carry them; the engine does not play them.
//
// The editor makes one slot itself, in the Voices unit, with its previous
// and next buttons under it (SampleSlotCreate).
//
// Main thread; every write of a slot's id holds the instance's engine mutex.
#pragma once

#include <cstdint>

#include "platform/Platform.h"
#include "ui/toolkit/UIElement.h"

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;

constexpr int32_t kSampleCategoryCount = 10;
constexpr int32_t kSampleRowHeight = 19;
constexpr int32_t kSampleListX = 16, kSampleListY = 113, kSampleListW = 246, kSampleListH = 376;
constexpr int32_t kSampleLibraryWidth = 296, kSampleLibraryHeight = 543;
constexpr uint32_t kSampleSlotLoaded = 3; // sampleLoadState: 0 waiting, 1 loading, 2 missing, 3+ loaded
constexpr uint32_t kSampleSlotMissing = 2;

// "Bass" ... "Voice": the library categories 0-9.
extern const char* const kSampleCategoryNames[kSampleCategoryCount];

// Where a slot's popups go and which kind of sample it takes.
struct SampleSlotDescriptor {
    int32_t x, y;   // the library popup's offset
    int32_t x2, y2; // the import popup's offset; 0 takes the library's
    uint32_t kind;  // kSampleKindSample or kSampleKindWavetable
};

// The panels' state, kept in the editor's block (EditorUIState::samples).
struct SamplePanelState {
    int32_t category; // the category listed
    char32_t** rows;  // malloc'd names
    uint64_t rowCount;
    char32_t name[256];   // the selected sample's name, "(none)" when empty or unknown
    int32_t nameCategory; // where name was selected
    uint32_t scroll;      // design units
    int32_t slot;
    const SampleSlotDescriptor* slotInfo;
    char32_t* importPath; // the import panel's file (malloc'd)
    char32_t importName[255];
    uint64_t renameId; // the sample a rename prompt is for
};

// The process-wide clipboard of "Copy" and "Paste" (0 empty).
extern uint64_t sampleClipboard;

// The slot's id (0 for an empty slot or one that does not exist).
uint64_t SampleSlotId(MyPlugin* instance, int32_t slot);
// Writes id to the slot under the engine mutex and notes whether its file
// is in the library (the slot's load state).
void SampleSlotWrite(MyPlugin* instance, int32_t slot, uint64_t id);
// The slot's status: "empty", "Importing...", the name, "Waiting...",
// "Loading..." or "Missing sample!". Points into the index or is static.
const char* SampleSlotStatusText(MyPlugin* instance, uint64_t id, int32_t slot);
// Assigns the previous or next sample of the current one's category (natural order, wrapping).
void SampleSlotStep(MyPlugin* instance, int32_t slot, bool previous);

// Opens the library popup for the slot of element (null: the slot already
// being edited), moved by the slot's offset, with its list fresh.
void SampleLibraryOpen(MyPlugin* instance, UIState* ui, UIElement* slotElement);
void SampleLibraryBuild(UIState* ui);
// The list again: the slot's sample, its category's rows, the scroll kept in range.
void SampleLibraryRefresh(MyPlugin* instance, UIState* ui);
// Wide copies of the names of every index entry of kind and category,
// natural order; the caller frees them with SampleRowsFree.
char32_t** SampleListForCategory(uint64_t* count, uint32_t kind, int32_t category);
void SampleRowsFree(char32_t** rows, uint64_t count);
// Frees what the panels hold (the editor's close).
void SamplePanelFree(SamplePanelState* state);

void SampleListContextMenu(MenuContext* menu);
void SampleSlotMenu(MenuContext* menu);
void SampleRenameCallback(MenuContext* context, const char* text);

// Adds the page's sample slot with its previous and next buttons to list
// (inside the element of list that holds their place).
void SampleSlotCreate(UIState* ui, UIElementList* list);

uint64_t SampleSlotMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                           void* data);
uint64_t SampleStepButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                 uint32_t message, void* data);
uint64_t SampleCategoryButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                     uint32_t message, void* data);
// A plain element of a popup that paints one style image (its userWord)
// and, for the outside catcher, closes the popup on a press.
uint64_t SamplePopupDecorationMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                      uint32_t message, void* data);
uint64_t SamplePopupOutsideMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                   uint32_t message, void* data);
// Page elements shared with the import panel: the element on the page list.
UIElement* SamplePageElement(UIState* ui, UIElementHandler handler, int32_t x, int32_t y, int32_t w, int32_t h);
// A style image (UIStyleImageId) painted on the page, taking no clicks.
void SamplePopupDecorationCreate(UIState* ui, int32_t image, int32_t x, int32_t y);
// The accent box behind a chosen category or root note.
void SampleAccentBoxDraw(UIState* ui, const UIElement* element);
// The ten category buttons of both popups, their first row at top.
void SampleCategoryButtonsCreate(UIState* ui, int32_t top);
// The popup frame and the outside catcher, last on the page.
void SamplePopupClosers(UIState* ui, int32_t w, int32_t h);
// The editor's panel state of ui (null before the editor opened).
SamplePanelState* SamplePanel(UIState* ui);
