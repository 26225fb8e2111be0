// Editor menus: the immediate-mode item pattern, the show sequence, the
// parameter context menu, the unit menu and the small elements' menus.
//
// Sections
//   Items and the show sequence
//   Parameter context menu
//   Unit menu
//   Voice, bend range, grid and MIDI learn menus
#include "editor/EditorMenus.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/Stream.h"
#include "editor/Editor.h"
#include "editor/Popups.h"
#include "editor/ValueTypes.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "library/PatchRandomise.h"
#include "library/Settings.h"
#include "library/UnitPreset.h"
#include "library/WideString.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"

// One value for the whole process, with no note of the parameter it came from. Copy on one
// parameter and Paste on another carries the plain number across, and Paste before any Copy gives
// 0.
float parameterClipboard = 0.0f;
// The parameter of the open parameter context menu.
static int32_t contextMenuParameter = -1;

// ---------------------------------------------------------------------------
// Items and the show sequence

// The dispatch pass counts chosen down past 0, so only the item array tells
// the passes apart: a dispatch context carries no data.
bool EditorMenuIsBuildPass(const MenuContext* menu) { return menu->data != nullptr; }

// Where the dispatch pass remembers that it just counted a separator. An
// editor block is always there while menus show; the fallback serves menus
// shown on a UI state without one (tools).
static uint8_t* SeparatorPending(const UIState* ui) {
    static uint8_t fallback;
    return ui && ui->editor ? &ui->editor->menuSeparatorPending : &fallback;
}

static char32_t* CopyWithoutAmpersands(const char32_t* text) {
    // Each ampersand is dropped, so "&Reset" becomes "Reset" and a doubled one vanishes too. The
    // block is sized for the full length, which is always enough. A null text gives an empty
    // string, and the caller owns the copy.
    size_t length = text ? WCharStringLength(text) : 0;
    char32_t* copy = (char32_t*)malloc((length + 1) * sizeof(char32_t));
    if (!copy) return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < length; i++)
        if (text[i] != U'&') copy[n++] = text[i];
    copy[n] = 0;
    return copy;
}

static MenuItem* AppendItem(EditorMenuItems* array) {
    // Room grows from 16 by doubling. realloc leaves the old block alone when it fails, so array
    // keeps what it had and the caller sees null.
    if (array->count == array->capacity) {
        uint64_t grown = array->capacity ? array->capacity * 2 : 16;
        MenuItem* moved = (MenuItem*)realloc(array->items, grown * sizeof(MenuItem));
        if (!moved) return nullptr;
        array->items = moved;
        array->capacity = grown;
    }
    // The pointer holds only until the next append, which may move the whole array. The cleared
    // item has no title and no marks set.
    MenuItem* item = &array->items[array->count++];
    memset(item, 0, sizeof *item);
    return item;
}

// A menu function runs twice for each choice. The build pass collects items and gets false for all
// of them; the dispatch pass gets true for the one picked, found by counting. Both runs must
// therefore add the same items in the same order, disabled ones included.
bool EditorMenuAddItem(MenuContext* menu, const char32_t* text, uint32_t flags) {
    if (EditorMenuIsBuildPass(menu)) {
        EditorMenuItems* array = (EditorMenuItems*)menu->data;
        if (!array) return false;
        if (flags == kMenuSeparator) {
            // A second separator in a row is dropped. The dispatch pass must skip it as well, or
            // each later position would be off by one; the pending flag does that there.
            if (array->count > 0 && array->items[array->count - 1].separator) return false;
            MenuItem* item = AppendItem(array);
            if (item) item->separator = 1;
            return false;
        }
        char32_t* title = CopyWithoutAmpersands(text);
        if (!title) return false;
        MenuItem* item = AppendItem(array);
        if (!item) {
            // The item never came to be, so nothing else holds the title yet.
            free(title);
            return false;
        }
        item->ownedTitle = title;
        item->columnBreak = (flags & kMenuColumnBreak) != 0;
        item->disabled = (flags & kMenuDisabled) != 0;
        item->checked = (flags & kMenuChecked) != 0;
        return false;
    }
    uint8_t* pending = SeparatorPending(menu->ui);
    if (flags == kMenuSeparator) {
        // With A, two separators and B, the build pass puts B at position 2. Choosing it here
        // counts A from 2 to 1 and the first separator from 1 to 0, skips the second, and finds B
        // at 0.
        if (*pending) return false;
        *pending = 1;
        menu->chosen--;
        return false;
    }
    *pending = 0;
    // Once past 0 the count no longer matches any later item, so at most one call returns true. A
    // disabled item uses up its position but is never reported as chosen.
    uint32_t position = menu->chosen--;
    return position == 0 && !(flags & kMenuDisabled);
}

bool EditorMenuAddItemBytes(MenuContext* menu, const char* text, uint32_t flags) {
    char32_t* wide = WCharStringFromCString(text, -1);
    // If the text cannot be converted, an item with an empty title is added instead of none, so
    // that the positions after it stay the same in both passes.
    bool chosen = EditorMenuAddItem(menu, wide ? wide : U"", flags);
    free(wide);
    return chosen;
}

static void MenuFromBuilderChosen(MenuContext* context) {
    // The callback data brings back the menu function that MenuShowFromBuilder handed over. It has
    // to be cleared before the function runs, because data that is not null marks a build pass.
    EditorMenuFunction menu = reinterpret_cast<EditorMenuFunction>(context->data);
    context->data = nullptr;
    if (menu) menu(context);
}

// Runs the menu function once to collect the items, shows them, and leaves the second run to
// MenuFromBuilderChosen. The pending flag is cleared first: left over from a menu that ended in a
// separator, it would make the dispatch pass skip a leading one.
void MenuShowFromBuilder(MyPlugin* instance, UIElement* element, EditorMenuFunction menu) {
    *SeparatorPending(instance->ui) = 0;
    EditorMenuItems array = {};
    MenuContext build = {instance, element, kMenuContextBuildPass, instance->ui, &instance->synth, &array};
    menu(&build);
    // A separator at the end is taken off. Doubles were already dropped, so there is at most one,
    // and being last it shifts no position.
    if (array.count > 0 && array.items[array.count - 1].separator) array.count--;
    PlatformMenuShow2(instance, element, array.items, array.count, MenuFromBuilderChosen, reinterpret_cast<void*>(menu),
                      false, false);
    free(array.items);
}

void MenuShowStringList(MyPlugin* instance, UIElement* element, const char32_t* const* texts, uint64_t count,
                        const uint64_t checked[4], PlatformMenuCallback callback, void* data) {
    EditorMenuItems array = {};
    for (uint64_t i = 0; i < count; i++) {
        const char32_t* text = texts[i] ? texts[i] : U"";
        // A leading dash asks for a separator and is not part of the title: "-Pads" shows a line
        // and then "Pads".
        if (text[0] == U'-') {
            MenuItem* separator = AppendItem(&array);
            if (separator) separator->separator = 1;
            text++;
        }
        char32_t* title = CopyWithoutAmpersands(text);
        MenuItem* item = title ? AppendItem(&array) : nullptr;
        // When memory runs out the list ends here, and the items gathered so far are still shown.
        if (!item) {
            free(title);
            break;
        }
        item->ownedTitle = title;
        // The tag is the index into texts, which separators do not disturb: for "A" and "-B", B is
        // the third item but has tag 1.
        item->tag = i;
        // Up to four entries can be ticked. A slot holding a number beyond the list matches
        // nothing, and a null checked ticks none.
        for (int k = 0; k < 4; k++)
            if (checked && checked[k] == i) item->checked = 1;
    }
    PlatformMenuShow2(instance, element, array.items, array.count, callback, data, true, false);
    free(array.items);
}

// Returns the position counted from 1, so a match at index 2 gives 3, and 0xFFFFFFFF when there is
// none. Null entries are passed over but still counted.
uint32_t MenuFindString(const char32_t* const* texts, uint64_t count, const char32_t* text, uint64_t length) {
    for (uint64_t i = 0; i < count; i++) {
        const char32_t* entry = texts[i];
        if (!entry || WCharStringLength(entry) != length) continue;
        // Lengths are equal at this point. For length 0 the comparison is skipped, so text is not
        // read at all.
        if (length == 0 || memcmp(entry, text, length * sizeof(char32_t)) == 0) return (uint32_t)(i + 1);
    }
    return 0xFFFFFFFFu;
}

// ---------------------------------------------------------------------------
// Parameter context menu

static bool ParameterValid(int32_t parameter) { return parameter >= 0 && parameter < kParameterCount; }

// Serves both passes, not just the choice. A menu function receives only the context, so the
// parameter comes from contextMenuParameter.
static void ParameterContextMenuChosen(MenuContext* context) {
    ParameterContextMenuBuild(context, contextMenuParameter, 1);
}

void ParameterContextMenuShow(MyPlugin* instance, int32_t parameter) {
    if (!ParameterValid(parameter)) return;
    // Must keep its value until the dispatch pass has run, which reads it again to know what the
    // chosen item acts on.
    contextMenuParameter = parameter;
    MenuShowFromBuilder(instance, nullptr, ParameterContextMenuChosen);
}

// The bodies of the if statements run only in the dispatch pass, for the chosen item. Everything
// that decides which items appear, such as the entry label and the value type, is worked out again
// there and has to come out the same.
void ParameterContextMenuBuild(MenuContext* menu, int32_t parameter, uint32_t withStandardItems) {
    if (!ParameterValid(parameter)) return;
    MyPlugin* instance = menu->instance;
    const float* values = instance->synth.values;
    const ValueType* type = ValueTypeRowOfParameter(values, parameter);

    const char32_t* label = ValueTypeEntryMenuLabel(values, parameter);
    // A value type without a typed entry has an empty label, and then the separator is left out
    // too.
    if (label[0]) {
        if (EditorMenuAddItem(menu, label, 0)) ValueTypeEntryShow(instance, parameter);
        EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    }
    if (type->addMenuItems) type->addMenuItems(menu, parameter);
    // Callers that pass 0 get just the typed entry and the items of the value type, without Reset,
    // Copy and Paste.
    if (!withStandardItems) return;

    if (EditorMenuAddItem(menu, U"&Reset", 0))
        ParameterSetFromUI(nullptr, instance, parameter, ParameterTable[parameter].hostDefault);
    if (EditorMenuAddItem(menu, U"&Copy", 0)) parameterClipboard = values[parameter];
    if (EditorMenuAddItem(menu, U"&Paste", 0)) ParameterSetFromUI(nullptr, instance, parameter, parameterClipboard);
    // Parts these items from anything a caller adds afterwards. When nothing follows,
    // MenuShowFromBuilder takes the line off again.
    EditorMenuAddItem(menu, nullptr, kMenuSeparator);
}

// ---------------------------------------------------------------------------
// Unit menu

static void RandomiseUnit(MyPlugin* instance, uint32_t unit) {
    // The parameter values are randomised here. The curves are not parameters, so they go through
    // the hook message, which changes them under the engine mutex and drops their selections.
    for (int32_t parameter = 0; parameter < kParameterCount; parameter++)
        if (ParameterTable[parameter].unit == (int32_t)unit) ParameterRandomise(instance, parameter, false);
    UIEditorMessage(&instance->synth, instance->ui, instance, kUIAppRandomiseUnit, unit, nullptr);
}

void UnitPresetSaveChosen(MenuContext* context, const char* name) {
    MyPlugin* instance = context->instance;
    // Unpacks the word UnitMenuBuild packed: kind in the low 16 bits and unit above them. Kind 3
    // of unit 14 travels as 0x000E0003.
    uint32_t word = (uint32_t)(uintptr_t)context->data;
    uint32_t kind = word & 0xFFFF, unit = word >> 16;
    if (!instance || !name || !UnitPresetNameAcceptable(name, strlen(name))) return;
    char32_t* folder = SettingsReadString(U"UserUnitPresets", 0);
    if (!folder) return;
    ByteBuffer buffer = {};
    uint8_t header[kUnitPresetHeaderBytes];
    UnitPresetHeader(header);
    StreamRecord record = StreamRecordForWriting(&buffer);
    // The header goes first, and the hook then appends the unit state to the same buffer through
    // record. If the header does not fit into memory, no preset is written.
    if (ByteBufferAppend(&buffer, header, sizeof header)) {
        UIEditorMessage(&instance->synth, instance->ui, instance, kUIAppUnitWrite, unit, &record);
        UnitPresetWrite(folder, kind, name, buffer.data, buffer.length);
    }
    ByteBufferFree(&buffer);
    free(folder);
}

static void UnitPresetLoad(MyPlugin* instance, const char32_t* folder, const char32_t* name, uint32_t unit) {
    uint64_t length, offset;
    uint8_t* bytes = UnitPresetRead(instance, folder, name, &length, &offset);
    if (!bytes) return;
    // The stream starts at the offset UnitPresetRead gave, so the first thing the hook's reader
    // meets is the parameter count. It reads out of bytes in place, which is why these are freed
    // only after the message returns.
    MemoryStream stream = MemoryStreamOverBytes(bytes + offset, length - offset);
    StreamRecord record = StreamRecordForReading(&stream);
    UIEditorMessage(&instance->synth, instance->ui, instance, kUIAppUnitRead, unit, &record);
    free(bytes);
}

void UnitMenuBuild(MenuContext* menu, uint32_t presetKind, uint32_t unit) {
    MyPlugin* instance = menu->instance;
    if (EditorMenuAddItem(menu, U"Randomize unit", 0)) RandomiseUnit(instance, unit);
    // The prompt answers later, when this menu context is gone, so kind and unit travel as numbers
    // inside the data pointer. Each has 16 bits.
    if (EditorMenuAddItem(menu, U"Save as unit preset...", 0))
        DialogShowTextPrompt(instance, "Enter the name for the unit preset:", "", UnitPresetSaveChosen,
                             (void*)(uintptr_t)(presetKind | unit << 16), 0);
    EditorMenuAddItem(menu, nullptr, kMenuSeparator);

    // Folder and presets are read in both passes, so the chosen position is counted along the
    // listing made in the dispatch pass.
    char32_t* folder = SettingsReadString(U"UserUnitPresets", 0);
    char32_t** names = nullptr;
    uint64_t count = 0;
    if (folder) UnitPresetList(folder, presetKind, &names, &count);
    for (uint64_t i = 0; i < count; i++) {
        char32_t shown[kUnitPresetFileNameMaximum + 1];
        UnitPresetDisplayName(names[i], shown, kUnitPresetFileNameMaximum + 1);
        // Breaks fall at presets 0, 32 and 64, so the presets start in a column of their own
        // beside the two commands. The title is the display name; loading uses the file name.
        if (EditorMenuAddItem(menu, shown, i % 32 == 0 ? kMenuColumnBreak : 0))
            UnitPresetLoad(instance, folder, names[i], unit);
    }
    // Shown for an empty folder and also when no folder is set. It is disabled, so it can never be
    // chosen.
    if (count == 0) EditorMenuAddItem(menu, U"(no unit presets)", kMenuDisabled);
    UnitPresetListFree(names, count);
    free(folder);
}

// ---------------------------------------------------------------------------
// Voice, bend range, grid and MIDI learn menus

static float Value(const MenuContext* menu, int32_t parameter) { return menu->instance->synth.values[parameter]; }

// Mono, Legato and the voice limit together make one choice. Ticks come from reading all three,
// and choosing an item writes all three.
void VoiceModeMenu(MenuContext* menu) {
    float mono = Value(menu, kParameterMasterMono);
    float limit = Value(menu, kParameterMaximumPolyphonicVoices);
    bool legato = Value(menu, kParameterLegato) > 0.5f;
    int32_t shown = 32;
    if (mono > 0.5f) {
        shown = 1;
    } else {
        // The parameter holds the number of voices plus 1, so 9 means 8 voices. A limit that is
        // not finite becomes 0, and the range is tested as a float before the cast; anything
        // outside 2 to 32 shows as 32.
        float voices = std::isfinite(limit) ? std::trunc(limit - 1.0f) : 0.0f;
        if (voices >= 2.0f && voices <= 32.0f) shown = (int32_t)voices;
    }
    struct Item {
        const char32_t* title;
        int32_t count;
        bool legato;
    };
    static const Item items[] = {{U"Monophonic", 1, false}, {U"Mono Legato", 1, true}, {U"4 voices", 4, false},
                                 {U"8 voices", 8, false},   {U"12 voices", 12, false}, {U"16 voices", 16, false},
                                 {U"24 voices", 24, false}, {U"32 voices", 32, false}};
    for (const Item& item : items) {
        // Both parts must agree, so there can be no tick at all: 7 voices is not in the list, and
        // 8 voices with Legato on matches no entry.
        bool checked = item.count == shown && item.legato == legato;
        if (!EditorMenuAddItem(menu, item.title, checked ? kMenuChecked : 0)) continue;
        MyPlugin* instance = menu->instance;
        ParameterSetFromUI(nullptr, instance, kParameterLegato, item.legato ? 1.0f : 0.0f);
        ParameterSetFromUI(nullptr, instance, kParameterMasterMono, item.count == 1 ? 1.0f : 0.0f);
        ParameterSetFromUI(nullptr, instance, kParameterMaximumPolyphonicVoices, (float)(item.count + 1));
    }
}

// step is the number of semitones less one: an octave is 11 and three octaves are 35. Ranges
// between the listed ones are possible in a patch and show no tick.
void BendRangeMenu(MenuContext* menu) {
    static const struct {
        const char32_t* up;
        const char32_t* down;
        int32_t step;
    } ranges[] = {
        {U"1 semitone up", U"1 semitone down", 0},      {U"2 semitones up", U"2 semitones down", 1},
        {U"3 semitones up", U"3 semitones down", 2},    {U"4 semitones up", U"4 semitones down", 3},
        {U"5 semitones up", U"5 semitones down", 4},    {U"6 semitones up", U"6 semitones down", 5},
        {U"7 semitones up", U"7 semitones down", 6},    {U"8 semitones up", U"8 semitones down", 7},
        {U"9 semitones up", U"9 semitones down", 8},    {U"10 semitones up", U"10 semitones down", 9},
        {U"11 semitones up", U"11 semitones down", 10}, {U"1 octave up", U"1 octave down", 11},
        {U"2 octaves up", U"2 octaves down", 23},       {U"3 octaves up", U"3 octaves down", 35},
    };
    const int32_t parameters[2] = {kParameterPitchBendUpRange, kParameterPitchBendDownRange};
    for (int32_t direction = 0; direction < 2; direction++) {
        int32_t parameter = parameters[direction];
        int32_t current = UIDisplayWhole(ParameterStep(Value(menu, parameter), kParameterBendRangeSteps), -1, 99);
        if (direction == 1) EditorMenuAddItem(menu, nullptr, kMenuSeparator);
        for (const auto& range : ranges) {
            // The value written is the middle of the step, (step + 0.5) / steps. That way a small
            // rounding error cannot tip it into the neighbouring step when it is read back.
            if (EditorMenuAddItem(menu, direction == 0 ? range.up : range.down,
                                  range.step == current ? kMenuChecked : 0))
                ParameterSetFromUI(nullptr, menu->instance, parameter,
                                   ((float)range.step + 0.5f) / (float)kParameterBendRangeSteps);
        }
    }
}

// The curve whose grid the menu shows: the grid button's "which", or while a
// popup is open the curve of the popup's curve editor.
static int32_t GridMenuCurve(const MenuContext* menu) {
    const UIState* ui = menu->ui;
    if (ui && ui->popup && ui->editor) return ui->editor->popupCurve;
    // Without an element the result is -1. Both ends of the limit, -1 and kShapeCount, lie outside
    // the valid curves, so GridMenu turns a stray value away.
    return menu->element ? UIDisplayWhole(UIElementValueFloat(menu->element), -1, kShapeCount) : -1;
}

void GridMenu(MenuContext* menu) {
    int32_t curve = GridMenuCurve(menu);
    EditorUIState* editor = menu->ui ? menu->ui->editor : nullptr;
    if (curve < 0 || curve >= kShapeCount || !editor) return;
    CurveGridRecord* grid = &editor->curves.grids[curve];
    for (int32_t direction = 0; direction < 2; direction++) {
        // mode points into the editor's own grid record, so a choice takes effect by writing
        // there, with no parameter being set.
        uint32_t* mode = direction == 0 ? &grid->horizontal : &grid->vertical;
        if (direction == 1) EditorMenuAddItem(menu, nullptr, kMenuSeparator);
        // The loop number is itself the stored mode: 0 is no grid, 1 is binary, and from 2 on it
        // is the divisor.
        for (uint32_t m = 0; m < kEditorGridModeCount; m++) {
            char32_t title[24];
            const char32_t* text = title;
            if (m == 0)
                text = direction == 0 ? U"No horizontal grid" : U"No vertical grid";
            else if (m == 1)
                text = U"Binary";
            else {
                char bytes[24];
                // The trailing s is plain text, so mode 4 reads "1/4s". Both buffers hold 24,
                // enough for any 32-bit number here.
                snprintf(bytes, sizeof bytes, "1/%us", m);
                size_t i = 0;
                for (; bytes[i]; i++) title[i] = WCharFromByte(bytes[i]);
                title[i] = 0;
            }
            if (EditorMenuAddItem(menu, text, *mode == m ? kMenuChecked : 0)) *mode = m;
        }
    }
}

// The two assignments belong to the process settings, not to this instance, so a change here
// applies to every open editor.
void MIDILearnMenu(MenuContext* menu) {
    MyPlugin* instance = menu->instance;
    PluginSettings& settings = PluginProcess.settings;
    struct Learnable {
        const char32_t* learn;
        uint8_t* controller;
        const char32_t* key;
        uint8_t which;
    };
    const Learnable learnables[2] = {
        {U"MIDI learn prior patch...", &settings.midiLearnPriorPatchController, U"MIDILearnCCForPriorPatch", 1},
        {U"MIDI learn next patch...", &settings.midiLearnNextPatchController, U"MIDILearnCCForNextPatch", 2},
    };
    for (const Learnable& learnable : learnables) {
        // Controller number 0 stands for no assignment, so a learned one is always above it.
        bool learned = std::atomic_ref<uint8_t>(*learnable.controller).load(std::memory_order_relaxed) != 0;
        if (learnable.which == 2) EditorMenuAddItem(menu, nullptr, kMenuSeparator);
        if (EditorMenuAddItem(menu, learnable.learn, learned ? kMenuChecked : 0))
            MIDILearnStart(instance, learnable.which);
        // Disabled rather than left out when there is nothing to remove, so the item keeps its
        // place and the positions do not depend on the state.
        if (EditorMenuAddItem(menu, U"Remove assignment", learned ? 0 : kMenuDisabled)) {
            // The MIDI input reads the controller numbers on the audio thread.
            std::atomic_ref<uint8_t>(*learnable.controller).store(0, std::memory_order_relaxed);
            // The store above ends the assignment for the running process; this write puts the
            // same 0 into the saved settings.
            SettingsWrite(learnable.key, U"0");
        }
    }
}
