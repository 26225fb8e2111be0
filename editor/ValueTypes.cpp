// Parameter value types: display text, typed entry, list items, sync-rate
// menu items and drag helpers over the engine's table of 29 types.
//
// Map:
//   numbers        safe conversions and the unit mappings shared by display
//                  and entry
//   display        one format per type, ParameterValueToText
//   items          list items and destinations
//   typed entry    one row per typed type: initial text, unit, range, inverse
//   menu items     the sync-rate items of the parameter menu
//   installation   the table's function slots
//
// The display works in float on purpose: the stored value is a float, and
// 0.65f * 100 is 65 in float arithmetic but 64.99999... in double, so double
// would show 64% for a value typed as 65.
#include "editor/ValueTypes.h"

#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/SynthState.h"
#include "library/PatchRandomise.h"
#include "platform/Platform.h"
#include "script/ScriptFormula.h"
#include "ui/toolkit/UIParameterControl.h"

// Indexed by value type number, like kNumberDisplays and kEntryRows, so the order must stay in
// step with the kValueType constants: entry 12 is the frequency type in all three.
const char* const ValueTypeNames[kValueTypeCount] = {
    "Percent",      "Bipolar percent",  "Volume",        "Master mono",   "Polyphony",
    "Switch",       "Generator switch", "Bypass switch", "Legato switch", "Bend range",
    "Coarse pitch", "Amount",           "Frequency",     "Filter mode",   "Portamento time",
    "Fine pitch",   "Pitch quantize",   "Gain",          "Envelope time", "Destination",
    "Source",       "LFO rate",         "Flanger speed", "Flanger delay", "Bits",
    "EQ gain",      "Flipper bit",      "Effect slot",   "Sync rate"};

// Guards the direct indexing of ParameterTable and of the values array, which have no bounds check
// of their own.
static bool ParameterValid(int parameter) { return parameter >= 0 && parameter < kParameterCount; }

// --- Numbers -------------------------------------------------------------------

// Whole numbers shown with "%d" stay far inside int's range.
constexpr int32_t kWholeLimit = 1000000000;

// The limit matters because converting a float beyond int's range is undefined in C++.
static int32_t Whole(float value) { return UIDisplayWhole(value, -kWholeLimit, kWholeLimit); }

// snprintf cut to the buffer: the length actually written.
static int Print(char* buffer, int size, const char* format, ...) {
    if (!buffer || size < 1) return 0;
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(buffer, (size_t)size, format, arguments);
    va_end(arguments);
    // A negative result is a formatting error; the buffer is emptied so the caller never shows
    // half a text.
    if (length < 0) {
        buffer[0] = 0;
        return 0;
    }
    // vsnprintf returns the length the full text would have needed: 12 characters into a buffer of
    // 8 return 12, while 7 were written.
    return length < size ? length : size - 1;
}

// The unit mappings. Display and typed entry share them, so a typed value
// shows as typed.
static float UnitPercent(float v) { return v * 100.0f; }
// 0 is -100, 0.5 is 0 and 1 is +100.
static float UnitBipolarPercent(float v) { return v * 200.0f - 100.0f; }
// Exponential from 40 Hz at 0 to 40 * 537.5 = 21,500 Hz at 1; the middle, 0.5, is about 927 Hz.
static float UnitFrequency(float v) { return 40.0f * powf(537.5f, v); }
static float UnitCents(float v) { return v * 100.0f - 50.0f; }
// The fourth power gives the slow rates more of the travel: 0.5 is 6.25 Hz, 1 is 100 Hz.
static float UnitLFORate(float v) { return 100.0f * v * v * v * v; }
// Seconds: 0.5 is 32 / 32 = 1 s and 1 is 32 s.
static float UnitEnvelopeTime(float v) { return 32.0f * v * v * v * v * v; }
// 0.5 gives about -12 dB. At 0 the logarithm is minus infinity, which callers have to handle
// before printing.
static float UnitGain(float v) { return 20.0f * log10f(v * v); }

// Portamento: linear up to 0.6, where both pieces meet at 0.23328 s.
constexpr float kPortamentoKnee = 0.6f;
// Equals 5 * 0.6^6. It is the point where ValuePortamentoTime changes pieces, so it must change
// together with the knee and both formulas below.
constexpr double kPortamentoKneeTime = 0.23328;
static float UnitPortamentoTime(float v) {
    return v < kPortamentoKnee ? 0.3887999845504767f * v : 5.0f * v * v * v * v * v * v;
}

// Both pieces give 2.5 Hz at 0.5; the steeper upper one ends at 50 Hz.
static float UnitFlangerSpeed(float v) { return v < 0.5f ? 5.0f * v : (v - 0.5f) * 95.0f + 2.5f; }
static float UnitFlangerDelay(float v) { return 19.9f * v * v * v * v + 0.1f; }
// Runs from log2(3), about 1.58 bits, to about 12 bits. A preview of -0.5 would take the logarithm
// of -32 + 3 = -29, which is not a number; FormatNumber filters that.
static float UnitBits(float v) { return log2f(4096.0f * powf(v, 7.0f) + 3.0f); }
static float UnitEQGain(float v) { return 40.0f * v - 20.0f; }
// The factor is slightly under 16 so that 1 gives bit 15 and not 16; 0.5 gives 7.9992, thus bit 7.
static float UnitFlipperBit(float v) { return floorf(v * 15.9984f); }

// The step index of v over s steps: floor(v × s × 0.9999) kept in 0..s-1.
static int StepIndex(float v, int steps) {
    // A parameter without steps has count 0 and is given index 0, which also avoids the empty
    // range 0 to -1 below.
    if (steps <= 0) return 0;
    return UIDisplayWhole(ParameterStep(v, (uint32_t)steps), 0, steps - 1);
}

// --- Display -------------------------------------------------------------------

// A parameter's value in values (0 without values).
static float ValueOf(const float* values, int parameter) { return values ? values[parameter] : 0.0f; }

// Types shown as one number: the text format and the unit mapping. "%d"
// formats take the integer part of the unit value.
struct NumberDisplay {
    const char* format;
    // Has to agree with the format: true passes an int for "%d", false a double for "%f". A
    // mismatch is undefined behaviour in vsnprintf.
    bool whole;
    float (*unit)(float v);
};

// An empty row has a null unit function, so FormatNumber must not be called for it; those types
// have a formatter of their own or item names. Row 0 doubles as the fallback of
// ParameterValueToText.
static const NumberDisplay kNumberDisplays[kValueTypeCount] = {
    /*  0 */ {"%d%%", true, UnitPercent},
    /*  1 */ {"%d%%", true, UnitBipolarPercent},  {}, {}, {}, {}, {}, {}, {}, {}, {},
    /* 11 */ {"%d%%", true, UnitBipolarPercent},
    /* 12 */ {"%dHz", true, UnitFrequency},       {}, {},
    /* 15 */ {"%d cents", true, UnitCents},       {}, {}, {}, {}, {},
    /* 21 */ {"%.2fHz", false, UnitLFORate},
    /* 22 */ {"%.1fHz", false, UnitFlangerSpeed},
    /* 23 */ {"%.2fms", false, UnitFlangerDelay},
    /* 24 */ {"%.2f bits", false, UnitBits},
    /* 25 */ {"%.1fdB", false, UnitEQGain},
    /* 26 */ {"Bit %d", true, UnitFlipperBit},
};

static int FormatNumber(const NumberDisplay& row, char* buffer, int size, float v) {
    // A value outside 0-1 (a caller's preview) can map to no number at all.
    float unit = UIDisplayFinite(row.unit(v));
    return row.whole ? Print(buffer, size, row.format, Whole(unit)) : Print(buffer, size, row.format, (double)unit);
}

// The table's format slot does not receive the type number, so the template fixes it at compile
// time and yields one plain function for each type.
template <int Type>
static int FormatNumberOf(const float*, char* buffer, int size, int, int, int, float v, float) {
    return FormatNumber(kNumberDisplays[Type], buffer, size, v);
}

static int FormatOnOff(const float*, char* buffer, int size, int, int, int, float v, float) {
    return Print(buffer, size, "%s", v >= 0.5f ? "on" : "off");
}

// Volume (v^3) and gain (v^2): the percentage and its level in dB.
static int FormatLevel(char* buffer, int size, float v, int power) {
    // Answered before the logarithm, which would be minus infinity here.
    if (v == 0.0f) return Print(buffer, size, "0%% (-infdB)");
    if (!(v > 0.0f && v < 1.0f)) return Print(buffer, size, "100%% (0.0dB)");
    // The percentage is the raw position while the level follows the power: 0.5 reads "50%
    // (-18.1dB)" as a volume and "50% (-12.0dB)" as a gain.
    float decibels = 20.0f * log10f(power == 3 ? v * v * v : v * v);
    return Print(buffer, size, "%d%% (%.1fdB)", Whole(UnitPercent(v)), (double)decibels);
}

static int FormatVolume(const float*, char* buffer, int size, int, int, int, float v, float) {
    return FormatLevel(buffer, size, v, 3);
}

static int FormatGain(const float*, char* buffer, int size, int, int, int, float v, float) {
    return FormatLevel(buffer, size, v, 2);
}

// Maximum Polyphonic Voices holds the voice count + 1; mono shows 1.
static int FormatPolyphony(const float* values, char* buffer, int size, int, int, int, float v, float) {
    int voices = 32;
    if (ValueOf(values, kParameterMasterMono) > 0.5f) {
        voices = 1;
    } else {
        // The value is a plain number, not 0 to 1: 9 shows 8 voices. A count outside 2 to 32
        // leaves the default of 32, and mono overrides both.
        float count = truncf(v - 1.0f);
        if (count >= 2.0f && count <= 32.0f) voices = (int)count;
    }
    return Print(buffer, size, "%d voice%s", voices, voices == 1 ? "" : "s");
}

static int FormatBendRange(const float*, char* buffer, int size, int index, int, int, float, float) {
    // Steps count from zero: index 0 is "1 semitone", index 11 is "12 semitones".
    return Print(buffer, size, "%d semitone%s", index + 1, index == 0 ? "" : "s");
}

static int FormatCoarsePitch(const float*, char* buffer, int size, int index, int steps, int, float, float) {
    // Centres the range on zero: of 73 steps, index 36 shows 0, index 0 shows -36 and index 72
    // shows 36.
    return Print(buffer, size, "%d semitones", index - steps / 2);
}

static int FormatPortamentoTime(const float* values, char* buffer, int size, int, int, int, float v, float) {
    // The suffix comes from a second parameter, so the same stored time can read "0.20s" or
    // "0.20s/oct".
    const char* rate = ValueOf(values, kParameterPortamentoRate) > 0.5f ? "/oct" : "";
    return Print(buffer, size, "%.2fs%s", (double)UIDisplayFinite(UnitPortamentoTime(v)), rate);
}

static int FormatEnvelopeTime(const float*, char* buffer, int size, int, int, int, float v, float) {
    float t = UIDisplayFinite(UnitEnvelopeTime(v));
    // Precision follows size: 0.1 is 0.00032 s and shows "0.32ms", 0.2 shows "10ms" and 0.5 shows
    // "1.00s".
    if (t < 0.01f) return Print(buffer, size, "%.2fms", (double)(t * 1000.0f));
    if (t < 1.0f) return Print(buffer, size, "%dms", Whole(t * 1000.0f));
    return Print(buffer, size, "%.2fs", (double)t);
}

static int FormatDestination(const float*, char* buffer, int size, int, int, int, float v, float) {
    int target = ValueTypeDestinationTarget(v);
    const char* none = ValueTypeGet(kValueTypeDestination)->outsideText; // "unassigned"
    return Print(buffer, size, "%s", target >= 0 ? ParameterTable[target].shortName : none);
}

// Effect slot: 0 empty, else code v - 1 of kind code mod 32, instance code / 32 + 1.
static int FormatEffectSlot(const float*, char* buffer, int size, int, int, int, float v, float) {
    static const char* const kKinds[] = {"Trancegate", "Five-Band EQ",  "Bitcrusher",
                                         "Flanger",    "Pattern Delay", "Delay Line"};
    // Slot 34 is code 33, which is kind 1 of instance 2 and reads "Five-Band EQ (2)".
    int slot = Whole(floorf(UIDisplayFinite(v)));
    if (slot <= 0) return Print(buffer, size, "(empty)");
    int code = slot - 1;
    int kind = code % 32;
    // Codes leave room for 32 kinds but six have names; the others must not index past the array.
    const char* name = kind < (int)(sizeof kKinds / sizeof kKinds[0]) ? kKinds[kind] : "invalid";
    return Print(buffer, size, "%s (%d)", name, code / 32 + 1);
}

static int FormatSyncRate(const float*, char* buffer, int size, int index, int, int, float, float) {
    // An index beyond the names falls back to the first one instead of reading past the table.
    return Print(buffer, size, "%s", ValueTypeSyncRateNames[index < kValueTypeSyncRateCount ? index : 0]);
}

int ValueTypeOfParameter(const float* values, int parameter) {
    // The values take part in the choice, so a parameter's type can change with other settings.
    // Ask again for each use rather than keeping the result.
    return ParameterValid(parameter) ? ParameterValueTypeShown(parameter, values) : -1;
}

const ValueType* ValueTypeRowOfParameter(const float* values, int parameter) {
    int type = ValueTypeOfParameter(values, parameter);
    return type >= 0 ? ValueTypeGet(type) : nullptr;
}

int ValueTypeStepCount(const float* values, int parameter) {
    int type = ValueTypeOfParameter(values, parameter);
    if (type < 0) return 0;
    // Sync rates take the count from the type's own row, so the index fits the rate names
    // whichever parameter is shown that way.
    if (type == kValueTypeSyncRate) return ValueTypeGet(type)->stepCount;
    return (int)ParameterStepCounts[parameter];
}

int ParameterValueToText(const float* values, int parameter, char* buffer, int size, int invert, float value) {
    if (!buffer || size < 1) return 0;
    buffer[0] = 0;
    if (!ParameterValid(parameter)) return 0;
    // The constant is a marker for "use the stored value" and is compared exactly; another number
    // is taken as a preview.
    float v = value == kValueTypeCurrentValue ? ValueOf(values, parameter) : value;
    v = UIDisplayFinite(v);
    // Mirrors the value before steps and text are worked out, so 0.3 is formatted just as 0.7
    // would be.
    if (invert) v = 1.0f - v;
    int typeNumber = ValueTypeOfParameter(values, parameter);
    const ValueType* type = ValueTypeGet(typeNumber);
    int steps = ValueTypeStepCount(values, parameter);
    float stepped = steps > 0 ? ParameterStep(v, (uint32_t)steps) : v;
    int index = StepIndex(v, steps);
    // Item names take precedence over a format function.
    if (type->itemNames) return Print(buffer, size, "%s", ValueTypeItemText(type, v));
    // Types whose format slot was left empty, the percent type among them, are shown by the
    // percent row.
    if (!type->format) return FormatNumber(kNumberDisplays[kValueTypePercent], buffer, size, v);
    return type->format(values, buffer, size, index, steps, parameter, v, stepped);
}

// --- Items ---------------------------------------------------------------------

int ValueTypeItemIndex(const ValueType* type, float value) {
    // Items are numbered from 1: with three items, 1 up to just below 4 gives index 0 to 2, while
    // 0 and 4 give -1. The negated test also rejects NaN before the cast.
    if (!type || !type->itemNames || !(value >= 1.0f && value < (float)type->itemCount + 1.0f)) return -1;
    return (int)value - 1;
}

const char* ValueTypeItemText(const ValueType* type, float value) {
    if (!type || !type->itemNames) return "";
    int index = ValueTypeItemIndex(type, value);
    if (index >= 0) return type->itemNames[index];
    // A value outside the list shows the type's own text for that case, or the first item when
    // there is none.
    return type->outsideText && type->outsideText[0] ? type->outsideText : type->itemNames[0];
}

const char32_t* ValueTypeItemTextWide(const ValueType* type, float value) {
    if (!type || !type->itemNamesWide) return U"";
    int index = ValueTypeItemIndex(type, value);
    if (index >= 0) return type->itemNamesWide[index];
    return type->outsideTextWide && type->outsideTextWide[0] ? type->outsideTextWide : type->itemNamesWide[0];
}

int ValueTypeDestinationTarget(float value) {
    // Value 1 means parameter 0, and values below 1 mean no target. The range is tested first
    // because casting NaN or a huge float to int is undefined.
    if (!(value >= 1.0f && value < (float)kParameterCount + 1.0f)) return -1;
    return (int)value - 1;
}

// --- Typed entry ---------------------------------------------------------------

// One typed type: the initial text's format and unit, the entry's range (a
// typed value below it, or NaN, counts as its low end), the inverse of the
// unit, and the unit text a typed number may carry.
struct EntryRow {
    const char* format;
    bool whole;
    // This and value below must stay inverses of each other between low and high; otherwise a
    // typed number is displayed as a different one.
    float (*unit)(float v);
    double low, high;
    double (*value)(double unit);
    const char* suffix;
};

// Steps 0 to 72 become -36 to 36.
static float EntryUnitCoarsePitch(float v) { return ParameterStep(v, kParameterCoarsePitchSteps) - 36.0f; }
// -inf dB (silence) would be typed back as a failed formula, that is 0 dB:
// the initial text stays inside the range the entry takes.
static float EntryUnitGain(float v) {
    float decibels = UIDisplayFinite(UnitGain(v));
    // Silence and anything quieter than -60 dB are offered as -60, the low end of the gain row.
    return v > 0.0f ? fmaxf(decibels, -60.0f) : -60.0f;
}

static double ValuePercent(double r) { return r / 100.0; }
static double ValueBipolarPercent(double r) { return (r + 100.0) / 200.0; }
// Aims at the middle of a step, away from its edges: 0 gives 36.5 / 73 = 0.5 and 12 gives 48.5 /
// 73. Fractions are cut towards zero, so 1.9 counts as 1.
static double ValueCoarsePitch(double r) { return (trunc(r) + 36.0 + 0.5) / 73.0; }
// The divisor is the natural logarithm of 537.5, the base used in UnitFrequency, so 21,500 Hz
// comes back as 1.
static double ValueFrequency(double r) { return log(r / 40.0) / 6.2869287; }
static double ValuePortamentoTime(double r) {
    // Undoes each piece on its own side of the knee: 0.23328 s gives 0.6 and 5 s gives 1.
    return r < kPortamentoKneeTime ? r / kPortamentoKneeTime * kPortamentoKnee : pow(r / 5.0, 1.0 / 6.0);
}
static double ValueCents(double r) { return (r + 50.0) / 100.0; }
// The root undoes the square in UnitGain: -12 dB gives about 0.501.
static double ValueGain(double r) { return sqrt(pow(10.0, r / 20.0)); }
// 1 s gives the fifth root of 1/32, which is 0.5.
static double ValueEnvelopeTime(double r) { return pow(r / 32.0, 0.2); }
static double ValueLFORate(double r) { return pow(r / 100.0, 0.25); }

// Rows are filled for the ten types that ValueTypesInstall registers with VALUE_TYPE_ENTRY.
// Another typed type needs both, because an empty row holds null functions and a null suffix.
static const EntryRow kEntryRows[kValueTypeCount] = {
    /*  0 */ {"%.1f", false, UnitPercent, 0, 100, ValuePercent, "%"},
    /*  1 */ {"%.1f", false, UnitBipolarPercent, -100, 100, ValueBipolarPercent, "%"},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    /* 10 */ {"%d", true, EntryUnitCoarsePitch, -36, 36, ValueCoarsePitch, "semitones"},
    /* 11 */ {"%.1f", false, UnitBipolarPercent, -100, 100, ValueBipolarPercent, "%"},
    /* 12 */ {"%dHz", true, UnitFrequency, 40, 21500, ValueFrequency, "Hz"},
    {},
    /* 14 */ {"%.3f", false, UnitPortamentoTime, 0, 5, ValuePortamentoTime, "s"},
    /* 15 */ {"%.1f", false, UnitCents, -50, 50, ValueCents, "cents"},
    {},
    /* 17 */ {"%.1f", false, EntryUnitGain, -60, 0, ValueGain, "dB"},
    /* 18 */ {"%.3f", false, UnitEnvelopeTime, 0, 32, ValueEnvelopeTime, "s"},
    {},
    {},
    /* 21 */ {"%.2f", false, UnitLFORate, 0, 100, ValueLFORate, "Hz"},
};

static bool EndsWithNoCase(const std::string& text, const char* suffix) {
    size_t length = strlen(suffix);
    // The size test must come before the pointer arithmetic, which would otherwise start ahead of
    // a short text.
    return length > 0 && text.size() >= length && strncasecmp(text.data() + text.size() - length, suffix, length) == 0;
}

static void TrimEnd(std::string* text) {
    while (!text->empty() && (text->back() == ' ' || text->back() == '\t')) text->pop_back();
}

// The typed text without the unit that may follow the number, and the
// factor that unit stands for ("2k" on a frequency is 2,000).
static std::string EntryTextWithoutUnit(const char* text, int type, double* factor) {
    std::string formula = text ? text : "";
    *factor = 1.0;
    // Blanks go first so that the unit is really at the end, and again after each cut, since "2
    // kHz " becomes "2 k" and then "2".
    TrimEnd(&formula);
    const char* suffix = kEntryRows[type].suffix;
    if (EndsWithNoCase(formula, suffix)) {
        formula.resize(formula.size() - strlen(suffix));
        TrimEnd(&formula);
    }
    // Tested after the unit is gone, so "2k" and "2kHz" both arrive here as "2k".
    if (type == kValueTypeFrequency && EndsWithNoCase(formula, "k")) {
        formula.pop_back();
        TrimEnd(&formula);
        *factor = 1000.0;
    }
    return formula;
}

static int EntryFormat(int type, char* buffer, int size, float v) {
    const EntryRow& row = kEntryRows[type];
    // Cleaned twice: the stored value before the mapping, and the mapped number after it.
    float unit = UIDisplayFinite(row.unit(UIDisplayFinite(v)));
    return row.whole ? Print(buffer, size, row.format, Whole(unit)) : Print(buffer, size, row.format, (double)unit);
}

static float EntryParse(int type, const char* text) {
    const EntryRow& row = kEntryRows[type];
    double factor = 1.0;
    std::string formula = EntryTextWithoutUnit(text, type, &factor);
    // The factor multiplies the finished result, not the last number: "1+1k" on a frequency is 2 *
    // 1000. The 0.0 is what a formula that fails counts as.
    double r = FormulaEvaluate(formula.c_str(), 0.0) * factor;
    if (!(r >= row.low)) r = row.low; // also NaN
    if (r > row.high) r = row.high;
    double v = row.value(r);
    // The range was limited in units; this catches rounding in the inverse that lands just outside
    // 0 to 1.
    float stored = v <= 0.0 ? 0.0f : v >= 1.0 ? 1.0f : (float)v;
    // A whole-number display truncates: a typed 101 Hz that rounds to a float
    // a hair below 101 Hz would show as 100Hz. One float step up is enough.
    if (row.whole) {
        // Bounded to four steps and stopped at 1, so it ends even if the display never reaches the
        // typed number. Coarse pitch aims at step centres and has no need of it.
        for (int step = 0; step < 4 && stored < 1.0f && Whole(row.unit(stored)) < Whole((float)r); step++)
            stored = nextafterf(stored, 1.0f);
    }
    return stored;
}

// Binds the type number for the table's entry slots, as FormatNumberOf does for the format slot.
template <int Type>
static int EntryFormatOf(const float*, char* buffer, int size, float v) {
    return EntryFormat(Type, buffer, size, v);
}

template <int Type>
static float EntryParseOf(const float*, const char* text, int) {
    return EntryParse(Type, text);
}

// The row of the type in force when it has typed entry, else null.
static const ValueType* EntryType(const float* values, int parameter) {
    const ValueType* type = ValueTypeRowOfParameter(values, parameter);
    // Needs a label and both functions. The label, prompt, initial text and parse functions go
    // through this one test, so they agree on which parameters can be typed.
    if (!type || !type->entryMenuLabel || !type->entryMenuLabel[0] || !type->entryFormat || !type->entryParse)
        return nullptr;
    return type;
}

const char32_t* ValueTypeEntryMenuLabel(const float* values, int parameter) {
    const ValueType* type = EntryType(values, parameter);
    return type ? type->entryMenuLabel : U"";
}

const char* ValueTypeEntryPrompt(const float* values, int parameter) {
    const ValueType* type = EntryType(values, parameter);
    return type && type->entryPrompt ? type->entryPrompt : "";
}

int ValueTypeEntryText(const float* values, int parameter, char* buffer, int size) {
    if (!buffer || size < 1) return 0;
    buffer[0] = 0;
    const ValueType* type = EntryType(values, parameter);
    // Parameters without typed entry leave the buffer as the empty string set above.
    return type ? type->entryFormat(values, buffer, size, ValueOf(values, parameter)) : 0;
}

bool ValueTypeEntryParse(const float* values, int parameter, const char* text, float* value) {
    const ValueType* type = EntryType(values, parameter);
    // False leaves value untouched and means that the type has no typed entry. Bad text does not
    // fail: EntryParse turns it into some value within the range.
    if (!type) return false;
    *value = type->entryParse(values, text, parameter);
    return true;
}

void ValueTypeEntryShow(MyPlugin* instance, int parameter) {
    if (!instance) return;
    const float* values = instance->synth.values;
    if (!EntryType(values, parameter)) return;
    char text[kValueTypeEntryTextSize];
    ValueTypeEntryText(values, parameter, text, sizeof text);
    // The parameter number travels inside the data pointer itself and ValueTypeEntryAnswered casts
    // it back, so there is nothing to allocate or free.
    DialogShowTextPrompt(instance, ValueTypeEntryPrompt(values, parameter), text, ValueTypeEntryAnswered,
                         (void*)(intptr_t)parameter, 0);
}

void ValueTypeEntryAnswered(MenuContext* context, const char* text) {
    if (!context || !context->instance) return;
    int parameter = (int)(intptr_t)context->data;
    float value;
    // The type is looked up again here, so the text is read by the type in force when the answer
    // arrives, which may differ from the one that opened the prompt.
    if (ParameterValid(parameter) && ValueTypeEntryParse(context->instance->synth.values, parameter, text, &value))
        ParameterSetFromUI(nullptr, context->instance, parameter, value);
}

// --- Menu items ----------------------------------------------------------------

static ValueTypeMenuAddItemFunction menuAddItem;

// Sync rates in three groups (straight, dotted, triplet), each from the
// longest; choosing one sets the middle of its step.
static void SyncRateMenuItems(void* menu, int parameter) {
    MenuContext* context = (MenuContext*)menu;
    if (!menuAddItem || !context || !context->instance || !ParameterValid(parameter)) return;
    // Uses the same step rule as the display, so the checked item is the rate shown as text.
    int current = StepIndex(UIDisplayFinite(context->instance->synth.values[parameter]), kValueTypeSyncRateCount);
    for (int group = 0; group < 3; group++) {
        if (group > 0) menuAddItem(context, U"", 2);
        // Relies on the rate names being interleaved in threes: group 1 visits 1, 4, 7 and so on.
        // Reordering the names would mix the groups.
        for (int index = group; index < kValueTypeSyncRateCount; index += 3) {
            char32_t title[32] = U"Set to ";
            // Seven characters are taken by "Set to ", so at most 24 of the name fit before the
            // terminator in a title of 32.
            size_t at = 7;
            for (const char* name = ValueTypeSyncRateNames[index]; *name && at < 31; name++) title[at++] = *name;
            title[at] = 0;
            if (menuAddItem(context, title, index == current ? 1u : 0u)) {
                // The middle lies clear of rounding at the step edges: with 10 steps index 3 would
                // be stored as 0.35.
                float value = ((float)index + 0.5f) / (float)kValueTypeSyncRateCount;
                ParameterSetFromUI(context->element, context->instance, parameter, value);
            }
        }
    }
}

// --- Dragging ------------------------------------------------------------------

const char32_t* ValueTypeHint(const float* values, int parameter) {
    const ValueType* type = ValueTypeRowOfParameter(values, parameter);
    return type && type->hint ? type->hint : U"";
}

float ValueTypeDragFactor(const float* values, int parameter) {
    const ValueType* type = ValueTypeRowOfParameter(values, parameter);
    // An invalid parameter has no row and gets the fixed factor.
    return type ? type->dragFactor : -0.5f;
}

float ValueTypeSnap(const float* values, int parameter, float value) {
    const ValueType* type = ValueTypeRowOfParameter(values, parameter);
    // Types without snap points return the value unchanged.
    if (!type || !type->snapValues || type->snapCount < 1) return value;
    float nearest = type->snapValues[0];
    for (int i = 1; i < type->snapCount; i++) {
        // The strict comparison keeps the earlier point on a tie: between 0 and 1, the value 0.5
        // goes to 0 if that is listed first.
        if (fabsf(type->snapValues[i] - value) < fabsf(nearest - value)) nearest = type->snapValues[i];
    }
    return nearest;
}

// --- Installation --------------------------------------------------------------

void ValueTypesInstall(ValueTypeMenuAddItemFunction addItem) {
    // Handled before the installed test, so a later call can still supply or replace the callback;
    // null keeps the present one.
    if (addItem) menuAddItem = addItem;
    static bool installed;
    if (installed) return;
    installed = true;
    ValueTypeRandomisersInstall();

    // Slots start as null and the code reading them treats that as a case of its own: no format
    // means item names or percent, and no entry functions means no typed entry.
    ValueTypeFunctions functions[kValueTypeCount] = {};
    functions[kValueTypeBipolarPercent].format = FormatNumberOf<kValueTypeBipolarPercent>;
    functions[kValueTypeVolume].format = FormatVolume;
    for (int type : {kValueTypeMasterMono, kValueTypeSwitch, kValueTypeGeneratorSwitch, kValueTypeBypassSwitch,
                     kValueTypeLegatoSwitch})
        functions[type].format = FormatOnOff;
    functions[kValueTypePolyphony].format = FormatPolyphony;
    functions[kValueTypeBendRange].format = FormatBendRange;
    functions[kValueTypeCoarsePitch].format = FormatCoarsePitch;
    functions[kValueTypeAmount].format = FormatNumberOf<kValueTypeAmount>;
    functions[kValueTypeFrequency].format = FormatNumberOf<kValueTypeFrequency>;
    functions[kValueTypePortamentoTime].format = FormatPortamentoTime;
    functions[kValueTypeFinePitch].format = FormatNumberOf<kValueTypeFinePitch>;
    functions[kValueTypeGain].format = FormatGain;
    functions[kValueTypeEnvelopeTime].format = FormatEnvelopeTime;
    functions[kValueTypeDestination].format = FormatDestination;
    functions[kValueTypeLFORate].format = FormatNumberOf<kValueTypeLFORate>;
    functions[kValueTypeFlangerSpeed].format = FormatNumberOf<kValueTypeFlangerSpeed>;
    functions[kValueTypeFlangerDelay].format = FormatNumberOf<kValueTypeFlangerDelay>;
    functions[kValueTypeBits].format = FormatNumberOf<kValueTypeBits>;
    functions[kValueTypeEQGain].format = FormatNumberOf<kValueTypeEQGain>;
    functions[kValueTypeFlipperBit].format = FormatNumberOf<kValueTypeFlipperBit>;
    functions[kValueTypeEffectSlot].format = FormatEffectSlot;
    functions[kValueTypeSyncRate].format = FormatSyncRate;
    // Of the types set here, sync rate is the one that adds its own menu items.
    functions[kValueTypeSyncRate].addMenuItems = SyncRateMenuItems;

// A macro because the type is needed as a template argument, which must be a compile-time constant
// and so cannot come from a loop variable.
#define VALUE_TYPE_ENTRY(type)                         \
    functions[type].entryFormat = EntryFormatOf<type>; \
    functions[type].entryParse = EntryParseOf<type>;
    // Both slots are set together, since EntryType demands the pair. The type still needs a menu
    // label in its table row before typed entry is offered.
    VALUE_TYPE_ENTRY(kValueTypePercent)
    VALUE_TYPE_ENTRY(kValueTypeBipolarPercent)
    VALUE_TYPE_ENTRY(kValueTypeCoarsePitch)
    VALUE_TYPE_ENTRY(kValueTypeAmount)
    VALUE_TYPE_ENTRY(kValueTypeFrequency)
    VALUE_TYPE_ENTRY(kValueTypePortamentoTime)
    VALUE_TYPE_ENTRY(kValueTypeFinePitch)
    VALUE_TYPE_ENTRY(kValueTypeGain)
    VALUE_TYPE_ENTRY(kValueTypeEnvelopeTime)
    VALUE_TYPE_ENTRY(kValueTypeLFORate)
#undef VALUE_TYPE_ENTRY

    for (int type = 0; type < kValueTypeCount; type++) ValueTypeSetFunctions(type, &functions[type]);
}
