// The patch browser: popup -8, a full-window table of every factory and
// user patch of the patch database with the columns Patch Name, Author,
// Bank Folder, Date Modified and Rating. The user sorts it by a column,
// hides duplicates or the two-letter category prefixes of names, rates
// patches with five stars, loads a patch with a click, opens its folder and
// rescans the disk.
//
// Each instance whose browser was opened owns a PatchBrowserState with its
// own sorted view, from editor command 14 until the instance goes or the
// command runs again; closing the popup leaves it allocated. Views copy the
// process-wide patch list's entries shallowly, so every allocated state,
// open or not, is rebuilt after each change of that list and re-sorted
// after each rating (a closed browser never keeps pointers into an old
// list). The sort and filter settings are process-wide.
//
// Main thread only: the settings, the rating table and the patch list are
// shared by all instances without locks.
#pragma once

#include <cstdint>

#include "library/PatchDatabase.h"
#include "platform/Platform.h"
#include "ui/toolkit/UIPopup.h"

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;

constexpr int32_t kPatchBrowserRowHeight = 19;
constexpr int32_t kPatchBrowserListTop = 73;
constexpr int32_t kPatchBrowserHeaderTop = 50;
constexpr int32_t kPatchBrowserHeaderHeight = 23;
constexpr int32_t kPatchBrowserScrollbarWidth = 17;
constexpr int32_t kPatchBrowserPathLineHeight = 20;
constexpr int32_t kPatchBrowserStarStep = 12;
constexpr int32_t kPatchBrowserStarWidth = 11;
constexpr int32_t kPatchBrowserStarHeight = 10;
constexpr uint32_t kPatchBrowserRatingLimit = 5;

enum PatchBrowserColumn : int32_t {
    kPatchBrowserColumnName = 0,
    kPatchBrowserColumnFolder = 1,
    kPatchBrowserColumnAuthor = 2,
    kPatchBrowserColumnDate = 3,
    kPatchBrowserColumnRating = 4,
};

struct PatchBrowserState {
    PatchListEntry* entries; // the view: shallow copies of the patch list's entries
    uint64_t count;
    uint64_t capacity;
    int32_t scroll;         // design units
    uint8_t revealCurrent;  // set by every rebuild: the next scroll query shows the current patch
    int32_t hoverRating;    // 1-5 while the pointer is over the stars of the highlighted row, else 0
    int32_t highlightedRow; // row under the pointer, -1 none (0 in a fresh state until the first paint)
};

// Process-wide, all 0 at start.
struct PatchBrowserSettings {
    int32_t sortColumn; // PatchBrowserColumn
    uint8_t sortDescending;
    uint8_t hidePrefixes;
    uint8_t hideDuplicates;
    PatchListEntry contextEntry; // the entry the entry menu acts on (a shallow copy)
};
extern PatchBrowserSettings PatchBrowserGlobals;

// Rebuilds the instance's view from the patch list (duplicates hidden or
// not), sorts it and asks the next scroll query to reveal the current patch.
void PatchBrowserRebuildView(MyPlugin* instance);
// PatchBrowserRebuildView for every instance with a browser state.
void PatchBrowserRebuildAll(void);
// Frees the instance's browser state and clears instance->browser.
void PatchBrowserStateFree(MyPlugin* instance);
// Editor command 14: a fresh state (the old one freed), its view, popup -8.
void PatchBrowserOpen(MyPlugin* instance);

// The view's order: -1, 0 or 1.
int32_t PatchBrowserCompare(const PatchListEntry* a, const PatchListEntry* b);
// Rates entry (0-5) and every entry with its hash, in the patch list, the
// rating table and every view; writes the database; re-sorts every view
// while the sort column is the rating.
void PatchBrowserSetRating(MyPlugin* instance, PatchListEntry* entry, uint32_t rating);

// True when entry is the instance's current patch.
bool PatchBrowserEntryIsCurrent(const MyPlugin* instance, const PatchListEntry* entry);
// The length of a name's two-letter category prefix with its space (3), or 0.
int32_t PatchNamePrefixLength(const char32_t* name);

// Popup -8's build and paint functions.
void PatchBrowserPanelBuild(UIState* ui);
void PatchBrowserPanelPaint(MyPlugin* instance, SynthState* synth, UIState* ui);

// Fills the popup kit's scroll record for request 1: the list's height, the
// rows' height, the scroll offset; reveals the current patch after a
// rebuild and clamps the offset.
void PatchBrowserScrollQuery(UIElement* element, MyPlugin* instance, uint32_t request, PopupScrollInfo* info);

// The element handlers of the page.
uint64_t PatchBrowserListMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                 uint32_t message, void* data);
uint64_t PatchBrowserHeaderMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                   uint32_t message, void* data);
uint64_t PatchBrowserPathLineMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                     uint32_t message, void* data);
// The entry menu of a right-clicked row (on PatchBrowserGlobals.contextEntry).
void PatchBrowserEntryMenu(MenuContext* menu);
// The page's buttons.
void PatchBrowserRescan(MenuContext* context);
void PatchBrowserToggleDuplicates(MenuContext* context);
void PatchBrowserTogglePrefixes(MenuContext* context);
