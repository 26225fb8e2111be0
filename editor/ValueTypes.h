// Parameter value types: what the editor does with each of the 29 value
// types of the engine's table (engine/ValueTypeTable.h). The display text of
// a parameter, the typed entry (menu label, prompt, initial text, parser and
// the prompt's answer), the list items of the pickers and destinations, the
// sync-rate items of the parameter menu, and the hint, drag factor and snap
// values of a drag.
//
// ValueTypesInstall fills the table's function slots once; every function
// here works through those slots or the table's data, so the table stays the
// one place a type is described.
//
// Values passed in are never trusted: NaN and infinities are shown as 0 (the
// stored value is left alone), list items and destinations are read only
// inside their ranges, and every number is kept in range before it becomes
// an integer.
//
// Threads: the display and item functions are pure and may run on any
// thread once installed. Typed entry evaluates a formula (process-wide
// state) and belongs to the main thread, like everything that touches an
// instance.
#pragma once

#include <cstdint>

#include "engine/ValueTypeTable.h"

struct MyPlugin;
struct MenuContext;

// --- Installation -----------------------------------------------------------

// The editor's menu item adder (EditorMenuAddItem): build pass appends an
// item and returns false; dispatch pass returns true for the chosen item.
// Flags: 1 checked, 2 separator, 4 disabled, 8 column break.
typedef bool (*ValueTypeMenuAddItemFunction)(MenuContext* context, const char32_t* text, uint32_t flags);

// Fills the function slots of the value-type table (display, typed entry,
// menu items) and attaches the randomisers. addItem is what the sync-rate
// items are added with; null leaves a previously given adder in place (tools
// and tests without menus pass null). Idempotent. Main thread, before the
// first editor opens.
void ValueTypesInstall(ValueTypeMenuAddItemFunction addItem);

// The type names, for tools and messages ("Percent" ... "Sync rate").
extern const char* const ValueTypeNames[kValueTypeCount];

// --- The value type in force -----------------------------------------------

// The value type a parameter is shown and edited with: its own, or the
// alternate type while the partner parameter's value in values is above 0.5
// (the LFO rates follow their tempo-sync switches). -1 for a parameter
// outside 0-275. values may be null (no partner is then on).
int ValueTypeOfParameter(const float* values, int parameter);
// The same as the table row; null for a parameter outside 0-275.
const ValueType* ValueTypeRowOfParameter(const float* values, int parameter);
// The steps the display counts in: 27 while the sync-rate type is in force,
// else the parameter's step count (0 = continuous).
int ValueTypeStepCount(const float* values, int parameter);

// --- Display ----------------------------------------------------------------

// Pass as value to show the parameter's current value.
constexpr float kValueTypeCurrentValue = -1.0f;

// The display text of a parameter at value (kValueTypeCurrentValue: its
// current value in values), or at 1 - value with invert non-zero, written
// zero-terminated into buffer and cut to size - 1 bytes. Returns the length
// written; 0 (and an empty text when size > 0) for a parameter outside
// 0-275 or size < 1.
int ParameterValueToText(const float* values, int parameter, char* buffer, int size, int invert, float value);

// List items (types 13, 16, 20): the 0-based item index that value shows,
// read only for 1 <= floor(value) <= the item count; -1 outside (and for a
// type without items).
int ValueTypeItemIndex(const ValueType* type, float value);
// The item's name, or outside the items the type's out-of-range text (item 1
// when that is empty). Never null for a type with items; "" otherwise.
const char* ValueTypeItemText(const ValueType* type, float value);
const char32_t* ValueTypeItemTextWide(const ValueType* type, float value);

// A destination value (type 19) names parameter floor(value) - 1 for value
// in 1-276; -1 for every other value (no target: a picker draws "(assign)").
int ValueTypeDestinationTarget(float value);

// --- Typed entry ----------------------------------------------------------------

// Size of the text the entry dialog starts with.
constexpr int kValueTypeEntryTextSize = 500;

// The context-menu item that opens the typed entry, U"" when the type in
// force has none (then the functions below do nothing).
const char32_t* ValueTypeEntryMenuLabel(const float* values, int parameter);
// The prompt of the entry dialog ("" when none).
const char* ValueTypeEntryPrompt(const float* values, int parameter);
// The dialog's initial text: the current value in the entry's unit. Returns
// the length (0 and an empty text without typed entry).
int ValueTypeEntryText(const float* values, int parameter, char* buffer, int size);
// The value typed entry stores for text: the text is a formula (input x = 0;
// a failed evaluation counts as 0, its diagnostics go to standard error), the
// result is mapped into the entry's range and the value is in [0, 1]. The
// type's unit may follow the number ("2000Hz", "50%"); for frequencies "k"
// multiplies by 1,000 ("2k", "2kHz"). False (value untouched) when the type
// in force has no typed entry. Main thread.
bool ValueTypeEntryParse(const float* values, int parameter, const char* text, float* value);

// The whole flow, as the parameter menu runs it: the dialog with the prompt
// and initial text (DialogShowTextPrompt); on OK ValueTypeEntryAnswered.
// Nothing for a parameter without typed entry. Main thread.
void ValueTypeEntryShow(MyPlugin* instance, int parameter);
// The prompt's callback: context->data holds the parameter. Parses text with
// the type in force now and the current values, and sets the result through
// ParameterSetFromUI. Main thread.
void ValueTypeEntryAnswered(MenuContext* context, const char* text);

// --- Dragging ----------------------------------------------------------------

// The hint shown while dragging, U"" for none.
const char32_t* ValueTypeHint(const float* values, int parameter);
// Value change per 100 design units of vertical drag (-0.5; coarse pitch -0.3).
float ValueTypeDragFactor(const float* values, int parameter);
// The snap value nearest to value (the earlier one on a tie); value itself
// when the type has no snap values.
float ValueTypeSnap(const float* values, int parameter, float value);
