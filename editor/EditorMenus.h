// The editor's pop-up menus and the parameter context menu.
//
// Menus are immediate-mode: one menu function lists its items with
// EditorMenuAddItem, always in the same order, and runs twice: once to build
// the item array the platform shows (the build pass: context->chosen is
// kMenuContextBuildPass and context->data the growing item array), and once
// after the user chose, where the call that adds the chosen item returns
// true (the dispatch pass: data is null and chosen counts down from the
// chosen position). A
// menu function therefore both describes and acts:
//
//     static void FlavourMenu(MenuContext* menu)
//     {
//         if (EditorMenuAddItem(menu, U"Sweet", sweet ? kMenuChecked : 0)) ChooseSweet();
//         EditorMenuAddItem(menu, nullptr, kMenuSeparator);
//         if (EditorMenuAddItem(menu, U"Sour", 0)) ChooseSour();
//     }
//     MenuShowFromBuilder(instance, element, FlavourMenu);
//
// Separators collapse (two in a row show as one, a trailing one is
// dropped) in both passes alike, so dispatch positions match the shown
// array. A disabled item is shown but never returns true.
//
// Main thread; the dispatch pass runs inside the platform's menu show.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

struct MyPlugin;
struct UIElement;

// Item flags; plain constants, so `on ? kMenuChecked : 0` is a uint32_t.
constexpr uint32_t kMenuChecked = 1;
constexpr uint32_t kMenuSeparator = 2; // the text is ignored
constexpr uint32_t kMenuDisabled = 4;
constexpr uint32_t kMenuColumnBreak = 8;

// The growing item array of a build pass (context->data).
struct EditorMenuItems {
    MenuItem* items;
    uint64_t count;
    uint64_t capacity;
};

typedef void (*EditorMenuFunction)(MenuContext* menu);

// Build pass: appends an item (its title a copy of text without '&') and
// returns false. Dispatch pass: true exactly for the chosen item.
bool EditorMenuAddItem(MenuContext* menu, const char32_t* text, uint32_t flags);
// The same with a byte text (widened one unit per byte).
bool EditorMenuAddItemBytes(MenuContext* menu, const char* text, uint32_t flags);
// True during the build pass.
bool EditorMenuIsBuildPass(const MenuContext* menu);

// The show sequence: build pass, trailing separator dropped, the platform's
// menu at the element (at the pointer for null), the dispatch pass on a
// choice, the items freed.
void MenuShowFromBuilder(MyPlugin* instance, UIElement* element, EditorMenuFunction menu);
// A menu of texts: a text starting with '-' gets a separator before it and
// loses the '-'; the item of each index in checked[0..3] is checked; the
// callback receives the chosen text's index as chosen (tags are used).
void MenuShowStringList(MyPlugin* instance, UIElement* element, const char32_t* const* texts, uint64_t count,
                        const uint64_t checked[4], PlatformMenuCallback callback, void* data);
// 1-based position of the first entry with exactly these length units, or
// 0xFFFFFFFF when the list is empty or none matches.
uint32_t MenuFindString(const char32_t* const* texts, uint64_t count, const char32_t* text, uint64_t length);

// The right-click menu of an element bound to parameter (the toolkit's
// parameterContextMenu hook): typed entry, the value type's own items,
// "Reset", "Copy", "Paste".
void ParameterContextMenuShow(MyPlugin* instance, int32_t parameter);
// Its items; withStandardItems 0 stops after the value type's items.
void ParameterContextMenuBuild(MenuContext* menu, int32_t parameter, uint32_t withStandardItems);

// The unit menu items (randomise, unit presets) embedded by the copy menus:
// presetKind is the two-digit prefix of the unit's preset files, unit the
// synth-panel unit id.
void UnitMenuBuild(MenuContext* menu, uint32_t presetKind, uint32_t unit);
// The completion of "Save as unit preset..." (user word: kind | unit << 16).
void UnitPresetSaveChosen(MenuContext* context, const char* name);

// Menus of the small elements (the element is the menu's element).
void VoiceModeMenu(MenuContext* menu);
void BendRangeMenu(MenuContext* menu);
void GridMenu(MenuContext* menu);
void MIDILearnMenu(MenuContext* menu);

// The process-wide value "Copy" keeps for "Paste" (0 at start).
extern float parameterClipboard;
