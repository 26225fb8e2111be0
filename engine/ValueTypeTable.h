// The built-in table of the 29 parameter value types: how the stored float
// is reported to the host (range, writable) and, through function fields the
// editor fills in, shown as text, typed in and randomised. The data is
// constant; the function fields start null and are set once, on the main
// thread, by the editor and library (ValueTypeSetFunctions) before any
// editor opens. Readers on other threads read only the data fields.
#pragma once

#include <cstdint>

constexpr int kValueTypeCount = 29;

enum ValueTypeNumber : int {
    kValueTypePercent = 0,
    kValueTypeBipolarPercent = 1,
    kValueTypeVolume = 2,
    kValueTypeMasterMono = 3,
    kValueTypePolyphony = 4,
    kValueTypeSwitch = 5,
    kValueTypeGeneratorSwitch = 6,
    kValueTypeBypassSwitch = 7,
    kValueTypeLegatoSwitch = 8,
    kValueTypeBendRange = 9,
    kValueTypeCoarsePitch = 10,
    kValueTypeAmount = 11,
    kValueTypeFrequency = 12,
    kValueTypeFilterMode = 13,
    kValueTypePortamentoTime = 14,
    kValueTypeFinePitch = 15,
    kValueTypePitchQuantize = 16,
    kValueTypeGain = 17,
    kValueTypeEnvelopeTime = 18,
    kValueTypeDestination = 19,
    kValueTypeSource = 20,
    kValueTypeLFORate = 21,
    kValueTypeFlangerSpeed = 22,
    kValueTypeFlangerDelay = 23,
    kValueTypeBits = 24,
    kValueTypeEQGain = 25,
    kValueTypeFlipperBit = 26,
    kValueTypeEffectSlot = 27,
    kValueTypeSyncRate = 28,
};

constexpr int kValueTypeSyncRateCount = 27;
constexpr int kValueTypeSourceCount = 24; // sources 1-24; 0 is "(source)"

// (parameter values, buffer, buffer size, step index, step count, parameter,
//  value, stepped value) -> length of the display text.
using ValueTypeFormatFunction = int (*)(const float* values, char* buffer, int size, int stepIndex, int stepCount,
                                        int parameter, float value, float steppedValue);
// Value for the randomiser.
using ValueTypeRandomiseFunction = float (*)();
// (parameter values, buffer, buffer size, value) -> length of the entry dialog's initial text.
using ValueTypeEntryFormatFunction = int (*)(const float* values, char* buffer, int size, float value);
// (parameter values, typed text, parameter) -> value.
using ValueTypeEntryParseFunction = float (*)(const float* values, const char* text, int parameter);
// (menu being built, parameter): adds items to the parameter's context menu.
using ValueTypeAddMenuItemsFunction = void (*)(void* menu, int parameter);

struct ValueType {
    uint8_t hostReadOnly;         // the host may not write the parameter
    uint8_t discrete;             // whole number, reported to the host as 0-4095
    uint32_t minimum, maximum;    // range of a discrete value
    const char* const* itemNames; // names of items 1..n (value v shows item v), or null
    const char32_t* const* itemNamesWide;
    uint32_t itemCount;      // entries in itemNames
    const char* outsideText; // text for a value outside the items ("" = item 1), or null
    const char32_t* outsideTextWide;
    const char* suffix;                   // unit text after a shown number ("" = none)
    ValueTypeFormatFunction format;       // null: "%d%%" of 100 v or the item name
    ValueTypeRandomiseFunction randomise; // null: the randomiser's own rule
    const char32_t* entryMenuLabel;       // "" = no typed entry
    const char* entryPrompt;
    ValueTypeEntryFormatFunction entryFormat;
    ValueTypeEntryParseFunction entryParse;
    ValueTypeAddMenuItemsFunction addMenuItems;
    int32_t stepCount;       // steps of the display index (type 28: 27)
    const char32_t* hint;    // shown while dragging ("" = none)
    float dragFactor;        // value change per 100 design units of vertical drag
    const float* snapValues; // values a drag snaps to while shift is held
    int32_t snapCount;
    const char32_t* itemsText; // picker items "name*description|..." (type 16), or null
};

// The table. Data fields are constant; only ValueTypeSetFunctions writes the
// function fields.
extern ValueType ValueTypeTable[kValueTypeCount];

// The row of a value type; asserts 0 <= index < 29.
const ValueType* ValueTypeGet(int index);

struct ValueTypeFunctions {
    ValueTypeFormatFunction format;
    ValueTypeRandomiseFunction randomise;
    ValueTypeEntryFormatFunction entryFormat;
    ValueTypeEntryParseFunction entryParse;
    ValueTypeAddMenuItemsFunction addMenuItems;
};
// Installs the functions of one value type (null entries leave the field as
// it is). Main thread, at start, before any editor opens.
void ValueTypeSetFunctions(int index, const ValueTypeFunctions* functions);

// The 27 tempo-sync names by step index ("8/1", "4/1D", ...).
extern const char* const ValueTypeSyncRateNames[kValueTypeSyncRateCount];
