// Parameter value types: the display text of every type at its edges and
// derived values, typed entry (formulas, units, ranges, refusals), the round
// trip from the entry's own text, the list items and destinations, the
// sync-rate menu items, the drag helpers and the entry flow through the
// headless prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/ValueTypes.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "platform/Platform.h"
#include "platform/headless/PlatformHeadless.h"

namespace {

// The init patch's values, with some set otherwise.
struct Values {
    float v[kParameterCount];
    // Starts from the table's defaults, so a test names only the values it changes. In these
    // defaults the LFO rates are tempo-synced, which decides the type they show.
    Values() {
        for (int p = 0; p < kParameterCount; p++) v[p] = ParameterTable[p].initDefault;
    }
};

// Also checks that the returned length is that of the text without its terminator. Pass
// kValueTypeCurrentValue as the value to show what the array holds for the parameter.
std::string Text(const float* values, int parameter, float value, int invert = 0) {
    char buffer[200];
    int length = ParameterValueToText(values, parameter, buffer, sizeof buffer, invert, value);
    EXPECT_EQ(length, (int)strlen(buffer));
    return buffer;
}

// ValueTypeEntryText has no value argument and reads the array, so the value is put into a copy
// and the caller's values stay as they are.
std::string EntryText(const float* values, int parameter, float value) {
    Values copy;
    std::copy(values, values + kParameterCount, copy.v);
    copy.v[parameter] = value;
    char buffer[kValueTypeEntryTextSize];
    int length = ValueTypeEntryText(copy.v, parameter, buffer, sizeof buffer);
    EXPECT_EQ(length, (int)strlen(buffer));
    return buffer;
}

// The start value of -123 lies outside the 0 to 1 that the entries give, so a parse that reports
// success without storing a result shows up in the comparison.
float Parse(const float* values, int parameter, const char* text) {
    float value = -123.0f;
    EXPECT_TRUE(ValueTypeEntryParse(values, parameter, text, &value)) << text;
    return value;
}

// The types are installed once per suite, without a menu adder; the sync-rate menu test installs
// its own. A suite derived from this one runs the installation again. The values are fresh for
// each test, as a fixture object is built for every one.
class ValueTypesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ValueTypesInstall(nullptr); }
    Values values;
};

constexpr float kNaN = NAN;
constexpr float kInfinity = INFINITY;

// Some rows worked out. Volume 0.65 is 60 log10(0.65) = -11.2 dB, and gain 0.5 is 40 log10(0.5) =
// -12.0 dB. A bend of 1/24 is 1.5 of 36 steps, cut to 1, plus 1 = 2 semitones. Cutoff is 40
// exp(6.2869287 v), so 0.5 gives 927 Hz. Envelope time 0.3 is 32 * 0.00243 = 0.0778 s, cut to 77
// ms. An LFO rate is 100 v^4, so 0.5 gives 6.25 Hz. Slot value 37 leaves 36, which is kind 4 of
// instance 2.
TEST_F(ValueTypesTest, DisplayTextOfEveryTypeAtItsEdgesAndDerivedValues) {
    const struct {
        int parameter;
        float value;
        const char* text;
        // Types that depend on a second parameter need it set: mono for the voice count, the rate
        // switch for portamento and the sync switch for an LFO rate. With -1 it stays at its
        // default.
        int partner = -1; // another parameter set first
        float partnerValue = 0;
    } cases[] = {
        // 0 percent: the integer part of 100 v, in float (0.29 is 29, not 28)
        {kParameterFilterResonance, 0.0f, "0%"},
        {kParameterFilterResonance, 0.29f, "29%"},
        {kParameterFilterResonance, 0.999f, "99%"},
        {kParameterFilterResonance, 1.0f, "100%"},
        // 1 bipolar percent and 11 amount
        {kParameterGenerator1Pan, 0.0f, "-100%"},
        {kParameterGenerator1Pan, 0.5f, "0%"},
        {kParameterGenerator1Pan, 0.499f, "0%"},
        {kParameterEnvelope1Assignment1Amount, 0.75f, "50%"},
        {kParameterEnvelope1Assignment1Amount, 1.0f, "100%"},
        // 2 volume (v^3) and 17 gain (v^2)
        {kParameterMasterVolume, 0.0f, "0% (-infdB)"},
        {kParameterMasterVolume, 0.65f, "65% (-11.2dB)"},
        {kParameterMasterVolume, 1.0f, "100% (0.0dB)"},
        {kParameterMasterVolume, 1.5f, "100% (0.0dB)"},
        {kParameterMasterVolume, -0.25f, "100% (0.0dB)"},
        {kParameterAmpGain, 0.5f, "50% (-12.0dB)"},
        {kParameterAmpGain, 0.0f, "0% (-infdB)"},
        // 3-8 switches
        {kParameterMasterMono, 0.5f, "on"},
        {kParameterMasterMono, 0.49f, "off"},
        {kParameterVelocityToAmp, 1.0f, "on"},
        {kParameterGenerator2Enable, 0.0f, "off"},
        {kParameterBypassFX, 1.0f, "on"},
        {kParameterLegato, 0.0f, "off"},
        // 4 polyphony: the stored value is the count + 1; mono shows 1
        {kParameterMaximumPolyphonicVoices, 0.0f, "32 voices"},
        {kParameterMaximumPolyphonicVoices, 5.0f, "4 voices"},
        {kParameterMaximumPolyphonicVoices, 3.0f, "2 voices"},
        {kParameterMaximumPolyphonicVoices, 2.0f, "32 voices"},
        {kParameterMaximumPolyphonicVoices, 33.0f, "32 voices"},
        {kParameterMaximumPolyphonicVoices, 34.0f, "32 voices"},
        {kParameterMaximumPolyphonicVoices, 1e30f, "32 voices"},
        {kParameterMaximumPolyphonicVoices, 9.0f, "1 voice", kParameterMasterMono, 1.0f},
        // 9 bend range over 36 steps
        {kParameterPitchBendUpRange, 0.0f, "1 semitone"},
        {kParameterPitchBendUpRange, 1.0f / 24, "2 semitones"},
        {kParameterPitchBendDownRange, 1.0f, "36 semitones"},
        // 10 coarse pitch over 73 steps
        {kParameterMasterCoarsePitch, 0.5f, "0 semitones"},
        {kParameterGenerator1CoarsePitch, 0.0f, "-36 semitones"},
        {kParameterGenerator2CoarsePitch, 1.0f, "36 semitones"},
        {kParameterGenerator2CoarsePitch, 37.5f / 73, "1 semitones"},
        // 12 frequency
        {kParameterFilterCutoff, 1.0f, "21500Hz"},
        {kParameterFilterCutoff, 0.0f, "40Hz"},
        {kParameterBitcrusherRateReducer2, 0.5f, "927Hz"},
        // 13 filter mode: items 1-4, anything else item 1
        {kParameterFilterMode, 1.0f, "Low Pass"},
        {kParameterFilterMode, 2.5f, "High Pass"},
        {kParameterFilterMode, 4.0f, "Band Stop"},
        {kParameterFilterMode, 5.0f, "Low Pass"},
        {kParameterFilterMode, 0.0f, "Low Pass"},
        {kParameterFilterMode, -7.0f, "Low Pass"},
        {kParameterFilterMode, 1e30f, "Low Pass"},
        // 14 portamento time: linear below 0.6, "/oct" with the rate switch
        {kParameterPortamentoTime, 0.0f, "0.00s"},
        {kParameterPortamentoTime, 0.6f, "0.23s"},
        {kParameterPortamentoTime, 1.0f, "5.00s"},
        {kParameterPortamentoTime, 1.0f, "5.00s/oct", kParameterPortamentoRate, 1.0f},
        // 15 fine pitch
        {kParameterMasterFinePitch, 0.0f, "-50 cents"},
        {kParameterGenerator1FinePitch, 0.75f, "25 cents"},
        // 16 pitch quantize
        {kParameterMasterCoarsePitchQuantize, 3.0f, "Octaves"},
        {kParameterMasterCoarsePitchQuantize, 4.0f, "No Snap"},
        // 18 envelope time: 32 v^5 s in three ranges
        {kParameterAmpAttackTime, 0.0f, "0.00ms"},
        {kParameterAmpAttackTime, 0.1f, "0.32ms"},
        {kParameterEnvelope1DecayTime, 0.3f, "77ms"},
        {kParameterEnvelope3ReleaseTime, 0.5f, "1.00s"},
        {kParameterAmpHoldTime, 1.0f, "32.00s"},
        // 19 destination: parameter v - 1 for v in 1-276
        {kParameterLFO1Assignment1Destination, 0.0f, "unassigned"},
        {kParameterLFO1Assignment1Destination, 2.0f, "FltCut"},
        {kParameterMatrixDestination18, 276.0f, "DLFeed-3"},
        {kParameterMatrixDestination18, 277.0f, "unassigned"},
        {kParameterMatrixDestination18, -1.0f, "unassigned"},
        {kParameterMatrixDestination18, 1e9f, "unassigned"},
        // 20 source: "(source)" outside 1-24
        {kParameterMath1Source, 0.0f, "(source)"},
        {kParameterMath1Source, 1.0f, "LFO 1"},
        {kParameterMatrixSource6, 24.0f, "Note Held Count"},
        {kParameterMatrixSource6, 25.0f, "(source)"},
        // 21 LFO rate, and its alternate type 28 while the sync switch is above 0.5
        {kParameterLFO1Rate, 0.5f, "6.25Hz", kParameterLFO1RateTempoSync, 0.5f},
        {kParameterLFO3Rate, 1.0f, "100.00Hz", kParameterLFO3RateTempoSync, 0.0f},
        {kParameterMath2SHRate, 0.5f, "6.25Hz"},
        {kParameterLFO1Rate, 16.0f / 27, "1/4"},
        {kParameterLFO2Rate, 0.0f, "8/1"},
        {kParameterLFO2Rate, 1.0f, "1/32T"},
        // 22-26 effect parameters
        {kParameterFlangerSpeed, 0.4f, "2.0Hz"},
        {kParameterFlangerSpeed, 0.5f, "2.5Hz"},
        {kParameterFlangerSpeed3, 1.0f, "50.0Hz"},
        {kParameterFlangerDelay, 0.0f, "0.10ms"},
        {kParameterFlangerDepth, 1.0f, "20.00ms"},
        {kParameterBitcrusherBits, 0.0f, "1.58 bits"},
        {kParameterBitcrusherBits, 1.0f, "12.00 bits"},
        {kParameterFiveBandEQBass, 0.5f, "0.0dB"},
        {kParameterFiveBandEQHigh3, 0.0f, "-20.0dB"},
        {kParameterBitcrusherFlipper, 0.5f, "Bit 7"},
        {kParameterBitcrusherFlipper, 1.0f, "Bit 15"},
        // 27 effect slot: kind (v - 1) mod 32, instance (v - 1) div 32 + 1
        {kParameterEffectSlot1, 0.0f, "(empty)"},
        {kParameterEffectSlot1, 5.0f, "Pattern Delay (1)"},
        {kParameterEffectSlot2, 33.0f, "Trancegate (2)"},
        {kParameterEffectSlot2, 37.0f, "Pattern Delay (2)"},
        {kParameterEffectSlot3, 7.0f, "invalid (1)"},
        {kParameterEffectSlot3, 4095.0f, "invalid (128)"},
        {kParameterEffectSlot3, -4.0f, "(empty)"},
        // non-finite values show as 0 in every type
        {kParameterFilterResonance, kNaN, "0%"},
        {kParameterGenerator1Pan, kInfinity, "-100%"},
        {kParameterMasterVolume, kNaN, "0% (-infdB)"},
        {kParameterMaximumPolyphonicVoices, kNaN, "32 voices"},
        {kParameterPitchBendUpRange, -kInfinity, "1 semitone"},
        {kParameterFilterCutoff, kNaN, "40Hz"},
        {kParameterFilterMode, kNaN, "Low Pass"},
        {kParameterAmpAttackTime, kInfinity, "0.00ms"},
        {kParameterLFO1Assignment1Destination, kNaN, "unassigned"},
        {kParameterMath1Source, kNaN, "(source)"},
        {kParameterLFO1Rate, kNaN, "8/1"},
        {kParameterBitcrusherBits, kNaN, "1.58 bits"},
        {kParameterEffectSlot1, kNaN, "(empty)"},
    };
    for (const auto& c : cases) {
        // New values for each row, so that a partner set for one row can't change the type or text
        // of the next.
        Values v;
        if (c.partner >= 0) v.v[c.partner] = c.partnerValue;
        EXPECT_EQ(Text(v.v, c.parameter, c.value), c.text) << ParameterTable[c.parameter].longName << " at " << c.value;
        v.v[c.parameter] = c.value; // the current value gives the same text
        EXPECT_EQ(Text(v.v, c.parameter, kValueTypeCurrentValue), c.text) << ParameterTable[c.parameter].longName;
    }
}

// Inversion shows 1 - v, so 0.25 reads as 75%. A NaN becomes 0 first and therefore reads as 100%;
// inverted before the check it would stay a NaN and show as 0%.
TEST_F(ValueTypesTest, DisplayInvertsShowsNaNAsZeroBeforeInvertingAndCutsToTheBuffer) {
    EXPECT_EQ(Text(values.v, kParameterFilterResonance, 0.25f, 1), "75%");
    EXPECT_EQ(Text(values.v, kParameterFilterResonance, kNaN, 1), "100%");
    // The stored value is inverted too, not only one passed in: 0 becomes 1, the top of the range.
    values.v[kParameterFilterCutoff] = 0.0f;
    EXPECT_EQ(Text(values.v, kParameterFilterCutoff, kValueTypeCurrentValue, 1), "21500Hz");

    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    // A size of 6 leaves room for five characters and the terminator, in bytes 0 to 5. The
    // returned length is that of the cut text, not of the full one.
    EXPECT_EQ(ParameterValueToText(values.v, kParameterMasterVolume, buffer, 6, 0, 0.65f), 5);
    EXPECT_STREQ(buffer, "65% (");
    // The first byte past the given size must keep its fill.
    EXPECT_EQ(buffer[6], 'x');
    // One byte holds only the terminator.
    EXPECT_EQ(ParameterValueToText(values.v, kParameterMasterVolume, buffer, 1, 0, 0.65f), 0);
    EXPECT_STREQ(buffer, "");
    // With a size of 0 not even the terminator has room, and a null buffer counts as having none,
    // whatever size comes with it.
    EXPECT_EQ(ParameterValueToText(values.v, kParameterMasterVolume, buffer, 0, 0, 0.65f), 0);
    EXPECT_EQ(ParameterValueToText(values.v, kParameterMasterVolume, nullptr, 8, 0, 0.65f), 0);
    for (int parameter : {-1, kParameterCount, 100000}) {
        // Refilled in each round, so the empty text must come from this call and not from the one
        // before.
        buffer[0] = 'x';
        EXPECT_EQ(ParameterValueToText(values.v, parameter, buffer, sizeof buffer, 0, 0.5f), 0);
        EXPECT_STREQ(buffer, "");
    }
    // Without values the current value and every partner count as 0.
    EXPECT_EQ(Text(nullptr, kParameterLFO1Rate, kValueTypeCurrentValue), "0.00Hz");
    // Master Mono reads as off here, so the voice count comes from the value: 5 - 1 = 4.
    EXPECT_EQ(Text(nullptr, kParameterMaximumPolyphonicVoices, 5.0f), "4 voices");
}

// Any float, in any parameter, with the partners (Master Mono, Portamento
// Rate, the tempo-sync switches) off, on or odd: a text, cut to the buffer,
// never a NaN or an infinity (the level types' silence "-infdB" aside).
TEST_F(ValueTypesTest, EveryParameterShowsAnyFloatAsATextThatFits) {
    // Among them are both zeros, denormals (1e-40), the first value past the destinations (277),
    // the largest finite floats, and the last float below 1, where a step computed as v times a
    // count may round up to the count itself.
    const float odd[] = {0.0f,  -0.0f,  0.5f,    1.0f,     -1.0f, 1e-40f,    -1e-40f,    277.0f,     4095.0f,
                         1e30f, -1e30f, FLT_MAX, -FLT_MAX, kNaN,  kInfinity, -kInfinity, 0.99999994f};
    // NaN and 1e30 stand for a damaged switch, which must still lead to one of the types.
    for (float partner : {0.0f, 1.0f, kNaN, 1e30f}) {
        for (int p : {kParameterMasterMono, kParameterPortamentoRate, kParameterLFO1RateTempoSync,
                      kParameterLFO2RateTempoSync, kParameterLFO3RateTempoSync})
            values.v[p] = partner;
        for (int parameter = 0; parameter < kParameterCount; parameter++) {
            for (float value : odd) {
                for (int invert : {0, 1}) {
                    // Small on purpose, so that a long text is cut and its length must still
                    // match.
                    char buffer[24];
                    int length = ParameterValueToText(values.v, parameter, buffer, sizeof buffer, invert, value);
                    // ASSERT stops at the first bad value; each parameter goes through 136
                    // combinations, and a fault in one type would otherwise flood the log.
                    ASSERT_GT(length, 0) << parameter << " at " << value;
                    ASSERT_EQ(length, (int)strlen(buffer));
                    std::string text = buffer;
                    // This is a plain search for lower-case letters, so a list item or name that
                    // contains "nan" or "inf" would fail here as well if one of these values
                    // showed it.
                    ASSERT_EQ(text.find("nan"), std::string::npos) << parameter << ": " << text;
                    ASSERT_TRUE(text.find("inf") == std::string::npos || text == "0% (-infdB)")
                        << parameter << ": " << text;
                }
            }
        }
    }
}

// The index and the text treat a value outside the list differently. The index is -1, while the
// text falls back to one that the type chooses: the first item for the filter mode, "No Snap" for
// the quantizer and "(source)" for a source. So a caller can't tell from the text alone whether an
// item is selected.
TEST_F(ValueTypesTest, ItemsAndDestinationsAreReadOnlyInsideTheirRanges) {
    const ValueType* mode = ValueTypeGet(kValueTypeFilterMode);
    const ValueType* quantize = ValueTypeGet(kValueTypePitchQuantize);
    const ValueType* source = ValueTypeGet(kValueTypeSource);
    const struct {
        const ValueType* type;
        float value;
        // Zero-based, while the stored value counts from 1: 4.999 is cut to 4 and gives index 3.
        int index;
        const char32_t* wide;
    } cases[] = {
        {mode, 0.999f, -1, U"Low Pass"},       {mode, 1.0f, 0, U"Low Pass"},
        {mode, 4.999f, 3, U"Band Stop"},       {mode, 5.0f, -1, U"Low Pass"},
        {quantize, 3.0f, 2, U"Octaves"},       {quantize, 4.0f, -1, U"No Snap"},
        {source, 0.0f, -1, U"(source)"},       {source, 24.0f, 23, U"Note Held Count"},
        {source, 25.0f, -1, U"(source)"},      {source, kNaN, -1, U"(source)"},
        {source, -kInfinity, -1, U"(source)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValueTypeItemIndex(c.type, c.value), c.index) << c.value;
        EXPECT_EQ(std::u32string(ValueTypeItemTextWide(c.type, c.value)), c.wide) << c.value;
    }
    // A type without a list answers with no index and an empty text, not a null pointer.
    EXPECT_EQ(ValueTypeItemIndex(ValueTypeGet(kValueTypePercent), 1.0f), -1);
    EXPECT_STREQ(ValueTypeItemText(ValueTypeGet(kValueTypePercent), 1.0f), "");

    // The integer part less 1: 276.9 is cut to 276 and gives 275, the last target. 0.999 is cut to
    // 0, which means unassigned, and so does anything from 277 up.
    const struct {
        float value;
        int target;
    } destinations[] = {{0.0f, -1},   {0.999f, -1}, {1.0f, 0},  {2.5f, 1},       {276.0f, 275},    {276.9f, 275},
                        {277.0f, -1}, {-1.0f, -1},  {kNaN, -1}, {kInfinity, -1}, {-kInfinity, -1}, {1e30f, -1}};
    for (const auto& d : destinations) EXPECT_EQ(ValueTypeDestinationTarget(d.value), d.target) << d.value;
}

// Typed text becomes a stored value from 0 to 1. In "1+1k" the suffix applies to the whole
// formula: 2 * 1000 = 2000 Hz, and ln(2000 / 40) / 6.2869287 is the stored value. Coarse "12 * 2"
// is 24, plus 36 gives step 60, stored as 60.5/73; "-3.9" is cut toward zero to -3, step 33. A
// gain of -6 dB is v^2 = 10^(-6/20), and -100 is first raised to -60. One second of release is
// (1/32)^(1/5) = 0.5.
TEST_F(ValueTypesTest, TypedEntryMapsFormulasAndUnitsIntoTheEntrysRange) {
    const struct {
        int parameter;
        const char* text;
        // Worked out in double from the inverse of each display curve and narrowed only for the
        // comparison.
        double expected;
    } cases[] = {
        // 0 percent: formulas; below the range or a failed formula is 0
        {kParameterFilterResonance, "50 + 25", 0.75},
        {kParameterFilterResonance, "50%", 0.5},
        {kParameterFilterResonance, "150", 1.0},
        {kParameterFilterResonance, "-5", 0.0},
        {kParameterFilterResonance, "sqrt(-1)", 0.0},
        {kParameterFilterResonance, "50 +", 0.0},
        {kParameterFilterResonance, "", 0.0},
        // statement tokens are refused by the formula evaluator: the failure value
        {kParameterFilterResonance, "50; }", 0.0},
        {kParameterFilterResonance, "{ 50 }", 0.0},
        // 1 and 11: a failed formula counts as 0%, the middle
        {kParameterGenerator1Pan, "-100", 0.0},
        {kParameterGenerator1Pan, "-250", 0.0},
        {kParameterGenerator1Pan, "no such name", 0.5},
        {kParameterMatrixAmount1, "50", 0.75},
        // 10 coarse pitch: the integer part, clamped to -36..36, in the middle of its step
        {kParameterMasterCoarsePitch, "40", 72.5 / 73},
        {kParameterMasterCoarsePitch, "-40", 0.5 / 73},
        {kParameterMasterCoarsePitch, "0", 36.5 / 73},
        {kParameterMasterCoarsePitch, "12 * 2", 60.5 / 73},
        {kParameterMasterCoarsePitch, "3.9", 39.5 / 73},
        {kParameterMasterCoarsePitch, "-3.9 semitones", 33.5 / 73},
        // 12 frequency: "k" multiplies, "Hz" may follow, 40-21500
        {kParameterFilterCutoff, "2k", std::log(50.0) / 6.2869287},
        {kParameterFilterCutoff, "2000Hz", std::log(50.0) / 6.2869287},
        {kParameterFilterCutoff, " 2 kHz ", std::log(50.0) / 6.2869287},
        {kParameterFilterCutoff, "2K", std::log(50.0) / 6.2869287},
        {kParameterFilterCutoff, "1+1k", std::log(50.0) / 6.2869287},
        {kParameterFilterCutoff, "21500Hz", 1.0},
        {kParameterFilterCutoff, "50k", 1.0},
        {kParameterFilterCutoff, "0.02k", 0.0},
        {kParameterFilterCutoff, "10", 0.0},
        {kParameterFilterCutoff, "Hz", 0.0},
        {kParameterFilterCutoff, "k", 0.0},
        {kParameterFilterCutoff, "2kk", 0.0},
        // 14 portamento time: linear below the knee
        {kParameterPortamentoTime, "0.23328", 0.6},
        {kParameterPortamentoTime, "0.1", 0.1 / 0.23328 * 0.6},
        {kParameterPortamentoTime, "5", 1.0},
        {kParameterPortamentoTime, "10s", 1.0},
        // 15 fine pitch
        {kParameterMasterFinePitch, "25", 0.75},
        {kParameterMasterFinePitch, "-51", 0.0},
        // 17 gain in dB, -60 to 0
        {kParameterAmpGain, "-6", std::sqrt(std::pow(10.0, -0.3))},
        {kParameterAmpGain, "-100", std::sqrt(0.001)},
        {kParameterAmpGain, "3dB", 1.0},
        // 18 envelope time in seconds, 0-32
        {kParameterAmpReleaseTime, "1", 0.5},
        {kParameterAmpReleaseTime, "-1", 0.0},
        {kParameterAmpReleaseTime, "64", 1.0},
        // 21 LFO rate in Hz, 0-100
        {kParameterMath1SHRate, "6.25", 0.5},
        {kParameterMath1SHRate, "pi", std::pow(M_PI / 100, 0.25)},
        {kParameterMath1SHRate, "1/0", 0.0},
    };
    // Parse expects success in every row, failed formulas included: a parameter with typed entry
    // accepts whatever was typed and stores its failure value. The comparison allows a few units
    // in the last place, because the engine's rounding may differ from that of the doubles here.
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(Parse(values.v, c.parameter, c.text), (float)c.expected)
            << ParameterTable[c.parameter].longName << " \"" << c.text << "\"";
    }
}

// False from the parser means that the parameter has no typed entry, not that the text was bad.
// The label, prompt and entry text then all come back empty, also for an index outside the table.
TEST_F(ValueTypesTest, TypedEntryIsOfferedOnlyByTheTypeInForce) {
    float value = 0.25f;
    for (int parameter : {(int)kParameterMasterVolume, (int)kParameterFilterMode, (int)kParameterEffectSlot1,
                          (int)kParameterBitcrusherBits, -1, kParameterCount}) {
        EXPECT_FALSE(ValueTypeEntryParse(values.v, parameter, "1", &value)) << parameter;
        EXPECT_EQ(std::u32string(ValueTypeEntryMenuLabel(values.v, parameter)), U"");
        EXPECT_STREQ(ValueTypeEntryPrompt(values.v, parameter), "");
        // Starts non-empty, so the call has to clear it.
        char buffer[16] = "x";
        EXPECT_EQ(ValueTypeEntryText(values.v, parameter, buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, "");
    }
    // None of the refusals above may touch the output, so a caller can keep its old value there.
    EXPECT_EQ(value, 0.25f);

    // An LFO rate offers "Enter in Hz..." only while its tempo sync is off.
    values.v[kParameterLFO2RateTempoSync] = 1.0f;
    // With sync on, the rate is shown as a note length, and that type takes no typed value. The
    // row is looked up from the current values at each call, so the same parameter gains and loses
    // its entry with the switch.
    EXPECT_EQ(std::u32string(ValueTypeEntryMenuLabel(values.v, kParameterLFO2Rate)), U"");
    EXPECT_FALSE(ValueTypeEntryParse(values.v, kParameterLFO2Rate, "1", &value));
    values.v[kParameterLFO2RateTempoSync] = 0.0f;
    EXPECT_EQ(std::u32string(ValueTypeEntryMenuLabel(values.v, kParameterLFO2Rate)), U"Enter in Hz...");
    EXPECT_STREQ(ValueTypeEntryPrompt(values.v, kParameterLFO2Rate), "Enter value in Hz (0 to 100):");

    // Only the frequency carries its unit here. A gain of 0.01 would be -80 dB and shows as -60.0,
    // the lowest level the entry takes, as does 0 with its infinite level. Coarse pitch 1.0 would
    // fall on step 73, one past the last, and is held at 36.
    const struct {
        int parameter;
        float value;
        const char* text;
    } texts[] = {
        {kParameterFilterCutoff, 1.0f, "21500Hz"},   {kParameterFilterCutoff, kNaN, "40Hz"},
        {kParameterMasterCoarsePitch, 0.5f, "0"},    {kParameterMasterCoarsePitch, 1.0f, "36"},
        {kParameterFilterResonance, 0.655f, "65.5"}, {kParameterGenerator1Pan, 0.5f, "0.0"},
        {kParameterAmpGain, 0.5f, "-12.0"},          {kParameterAmpGain, 0.0f, "-60.0"},
        {kParameterAmpGain, 0.01f, "-60.0"},         {kParameterAmpReleaseTime, 0.5f, "1.000"},
        {kParameterPortamentoTime, 1.0f, "5.000"},   {kParameterMasterFinePitch, 0.5f, "0.0"},
        {kParameterMath1SHRate, 0.5f, "6.25"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(EntryText(values.v, t.parameter, t.value), t.text) << ParameterTable[t.parameter].longName;
}

// Every typed type: the entry's own text, typed back, gives a value whose
// entry text is the same (the same value within the format's precision).
TEST_F(ValueTypesTest, EntryTextTypedBackGivesTheSameValue) {
    // One parameter for each type with typed entry. The LFO rate type is covered by a
    // sample-and-hold rate, which has no sync switch, as the LFOs' own rates start out synced and
    // would offer no entry.
    const int parameters[] = {kParameterFilterResonance, kParameterGenerator1Pan, kParameterMasterCoarsePitch,
                              kParameterMatrixAmount1,   kParameterFilterCutoff,  kParameterPortamentoTime,
                              kParameterMasterFinePitch, kParameterAmpGain,       kParameterAmpReleaseTime,
                              kParameterMath1SHRate};
    int typed = 0;
    for (int type = 0; type < kValueTypeCount; type++) {
        // Counts the types that have an entry label. A new typed type makes the count differ until
        // a parameter of that type joins the list above.
        if (ValueTypeGet(type)->entryMenuLabel[0]) typed++;
    }
    EXPECT_EQ(typed, (int)(sizeof parameters / sizeof parameters[0]));
    for (int parameter : parameters) {
        ASSERT_NE(std::u32string(ValueTypeEntryMenuLabel(values.v, parameter)), U"");
        // Steps of a thousandth that include both ends, where clamping acts.
        for (int i = 0; i <= 1000; i++) {
            float v = (float)i / 1000.0f;
            std::string text = EntryText(values.v, parameter, v);
            // The value typed back may differ from v, as the text holds only a few digits: a
            // release of 0.1 is 0.00032 s and reads "0.000", which types back as 0. So the texts
            // are compared, not the values.
            float typedBack = Parse(values.v, parameter, text.c_str());
            // "-0.0" (a level a hair below 0 dB) types back as 0: compared as numbers
            ASSERT_EQ(strtod(EntryText(values.v, parameter, typedBack).c_str(), nullptr), strtod(text.c_str(), nullptr))
                << ParameterTable[parameter].longName << " at " << v << ": " << text;
        }
    }
    // The frequency display truncates to whole hertz: every typed frequency
    // shows as typed (one in five of them rounds a hair low without care).
    for (int hertz = 40; hertz <= 21500; hertz += 7) {
        // Typed with the unit, so the string that goes in can be compared directly with the
        // display.
        std::string text = std::to_string(hertz) + "Hz";
        ASSERT_EQ(Text(values.v, kParameterFilterCutoff, Parse(values.v, kParameterFilterCutoff, text.c_str())), text);
    }
}

TEST_F(ValueTypesTest, RandomisersHintsDragFactorsAndSnaps) {
    // This one is a constant, not a random draw.
    EXPECT_EQ(ValueTypeGet(kValueTypeVolume)->randomise(), 0.5f);
    // A fixed seed, so that the rounds below can be repeated as far as the randomisers draw from
    // rand().
    srand(7);
    for (int i = 0; i < 200; i++) {
        // The randomiser returns the stored form, parameter index plus 1, which is turned back
        // into an index before the table is read.
        int target = ValueTypeDestinationTarget(ValueTypeGet(kValueTypeDestination)->randomise());
        // Must stop the test here: -1, for unassigned, would index before the table in the next
        // check.
        ASSERT_GE(target, 0);
        EXPECT_TRUE(ParameterTable[target].modulatable) << target;
        float on = ValueTypeGet(kValueTypeGeneratorSwitch)->randomise();
        EXPECT_TRUE(on == 0.0f || on == 1.0f);
        float bypass = ValueTypeGet(kValueTypeBypassSwitch)->randomise();
        EXPECT_TRUE(bypass == 0.0f || bypass == 1.0f);
    }
    // A type may have no randomiser, so the pointer has to be checked before it is called.
    EXPECT_EQ(ValueTypeGet(kValueTypePercent)->randomise, nullptr);

    EXPECT_EQ(std::u32string(ValueTypeHint(values.v, kParameterGenerator1CoarsePitch)), U"(hold shift for octaves)");
    EXPECT_EQ(std::u32string(ValueTypeHint(values.v, kParameterMatrixAmount3)), U"(hold shift to snap)");
    EXPECT_EQ(std::u32string(ValueTypeHint(values.v, kParameterFilterCutoff)), U"");
    // The factor belongs to the value type: stepped coarse pitch moves less for the same drag than
    // the continuous cutoff.
    EXPECT_EQ(ValueTypeDragFactor(values.v, kParameterGenerator1CoarsePitch), -0.3f);
    EXPECT_EQ(ValueTypeDragFactor(values.v, kParameterFilterCutoff), -0.5f);

    // The nearest entry wins. Coarse pitch snaps to sixths, whose first midpoint is 1/12 = 0.0833,
    // so 0.09 goes up and 0.08 goes down; 1.3 is past the end and takes the last entry. For the
    // amount, 0.0625 is halfway between 0 and 0.125, and both are exact in a float, so the tie is
    // a real one.
    const struct {
        int parameter;
        float value;
        float snapped;
    } snaps[] = {
        {kParameterMasterCoarsePitch, 0.09f, 1.0f / 6},
        {kParameterMasterCoarsePitch, 0.08f, 0.0f},
        {kParameterMasterCoarsePitch, 1.3f, 1.0f},
        {kParameterMatrixAmount1, 0.0625f, 0.0f},    // a tie: the earlier entry
        {kParameterMatrixAmount1, 0.55f, 7.0f / 12}, // a later entry that is nearer
        {kParameterMatrixAmount1, 0.3f, 1.0f / 3},
        {kParameterFilterCutoff, 0.3f, 0.3f}, // no snap values
    };
    for (const auto& s : snaps) EXPECT_EQ(ValueTypeSnap(values.v, s.parameter, s.value), s.snapped) << s.value;
}

// The menu adder as the editor's: a build pass records the items, a dispatch
// pass counts down to the chosen one.
struct MenuRecord {
    // Separators are recorded too, as "-", so an index in this list is the position that a
    // dispatch pass counts to.
    std::vector<std::u32string> titles;
    // Parallel to the titles: 0 for a plain item, 1 for a checked one, 2 for a separator.
    std::vector<uint32_t> flags;
};
// The adder receives only the menu context, so the record reaches it through this pointer. It must
// be set before a build pass, which writes through it unchecked.
MenuRecord* recordedMenu;

// True tells the caller that its item was chosen, so a build pass returns false for every item. In
// a dispatch pass each call lowers the counter, separators included, and the call that finds it at
// 0 is the chosen one.
bool RecordMenuItem(MenuContext* context, const char32_t* text, uint32_t flags) {
    if (context->chosen == kMenuContextBuildPass) {
        // The text isn't read for a separator.
        recordedMenu->titles.push_back(flags == 2 ? U"-" : text);
        recordedMenu->flags.push_back(flags);
        return false;
    }
    return context->chosen-- == 0;
}

// The instance comes from calloc, so it has to go back through free; the default deleter would
// call delete on it.
struct InstanceFree {
    void operator()(MyPlugin* plugin) const { free(plugin); }
};
using Instance = std::unique_ptr<MyPlugin, InstanceFree>;

// No constructor runs: everything starts as zero bytes and only the synth's values get their
// defaults. The patch's values stay 0, so a test that finds a new value there knows that the
// setter wrote it.
Instance NewInstance() {
    Instance plugin((MyPlugin*)calloc(1, sizeof(MyPlugin)));
    for (int p = 0; p < kParameterCount; p++) plugin->synth.values[p] = ParameterTable[p].initDefault;
    return plugin;
}

TEST_F(ValueTypesTest, SyncRateMenuListsThreeGroupsChecksTheCurrentRateAndSetsTheChosenOne) {
    // Replaces the null adder of the suite's setup. The type's addMenuItems goes through the adder
    // given here.
    ValueTypesInstall(RecordMenuItem);
    Instance plugin = NewInstance();
    // 16/27 is the lower edge of step 16, while the menu stores the middle of a step. The check
    // mark must therefore go by the step, not by an equal value.
    plugin->synth.values[kParameterLFO2Rate] = 16.0f / 27; // "1/4"
    // The LFO is synced by default, so the lookup gives the sync-rate type and not the one in Hz.
    const ValueType* type = ValueTypeRowOfParameter(plugin->synth.values, kParameterLFO2Rate);
    ASSERT_EQ(type, ValueTypeGet(kValueTypeSyncRate));
    ASSERT_NE(type->addMenuItems, nullptr);
    // While sync is off the type in force is the one in Hz, which adds no items.
    EXPECT_EQ(ValueTypeGet(kValueTypeLFORate)->addMenuItems, nullptr);

    MenuRecord menu;
    recordedMenu = &menu;
    MenuContext build = PlatformMenuContext(plugin.get(), nullptr, kMenuContextBuildPass, nullptr);
    type->addMenuItems(&build, kParameterLFO2Rate);
    // Plain, dotted and triplet lengths, each from the longest to the shortest. The stored steps
    // run in another order, so a menu position is not a step number: "1/4" is position 5 here but
    // step 16.
    const std::vector<std::u32string> expected = {
        U"Set to 8/1",  U"Set to 4/1",   U"Set to 2/1",   U"Set to 1/1",   U"Set to 1/2",
        U"Set to 1/4",  U"Set to 1/8",   U"Set to 1/16",  U"Set to 1/32",  U"-",
        U"Set to 4/1D", U"Set to 2/1D",  U"Set to 1/1D",  U"Set to 1/2D",  U"Set to 1/4D",
        U"Set to 1/8D", U"Set to 1/16D", U"Set to 1/32D", U"Set to 1/64D", U"-",
        U"Set to 8/1T", U"Set to 4/1T",  U"Set to 2/1T",  U"Set to 1/1T",  U"Set to 1/2T",
        U"Set to 1/4T", U"Set to 1/8T",  U"Set to 1/16T", U"Set to 1/32T"};
    EXPECT_EQ(menu.titles, expected);
    // Exactly one item is checked, the current rate; separators keep their own flag.
    for (size_t i = 0; i < menu.flags.size(); i++)
        EXPECT_EQ(menu.flags[i], menu.titles[i] == U"-" ? 2u : menu.titles[i] == U"Set to 1/4" ? 1u : 0u) << i;

    // Choosing "Set to 1/16T" (position 27) sets the middle of step 23.
    MenuContext dispatch = PlatformMenuContext(plugin.get(), nullptr, 27, nullptr);
    // The same function serves both passes and must add the same items in the same order. The
    // first two groups and their separators take positions 0 to 19, so "Set to 8/1T" is 20 and 27
    // falls on "Set to 1/16T".
    type->addMenuItems(&dispatch, kParameterLFO2Rate);
    EXPECT_EQ(plugin->synth.values[kParameterLFO2Rate], 23.5f / 27);
    // The choice reaches the synth and the patch alike. The patch began at 0 and was not set by
    // the test.
    EXPECT_EQ(plugin->patch.values[kParameterLFO2Rate], 23.5f / 27);
    EXPECT_EQ(Text(plugin->synth.values, kParameterLFO2Rate, kValueTypeCurrentValue), "1/16T");
    // The record is a local of this test, so the pointer must not outlive it.
    recordedMenu = nullptr;
}

// Runs the entry from prompt to stored value against the headless platform, whose script,
// transcript and failure handler are global. Each test therefore starts and ends with a reset.
class ValueTypeEntryFlowTest : public ValueTypesTest {
protected:
    void SetUp() override {
        HeadlessReset();
        // Turns a failure that the headless platform reports, which has no return path to the
        // test, into a failure of the running test.
        HeadlessSetFailureHandler([](void*, const char* text) { ADD_FAILURE() << text; }, nullptr);
    }
    void TearDown() override {
        // Every scripted answer must have been used: one left over means that a prompt never
        // appeared. This is checked before the reset.
        EXPECT_EQ(HeadlessScriptPending(), 0u);
        HeadlessSetFailureHandler(nullptr, nullptr);
        HeadlessReset();
    }
};

TEST_F(ValueTypeEntryFlowTest, PromptShowsTheEntryTextAndItsAnswerIsStoredThroughTheParameterSetter) {
    Instance plugin = NewInstance();
    const char* message = nullptr;
    // The answer has to be queued before the prompt is shown.
    ASSERT_TRUE(HeadlessExpect("prompt \"2k\"", &message)) << message;
    ValueTypeEntryShow(plugin.get(), kParameterFilterCutoff);
    // The prompt names the range and is filled with the entry text of the current value, here the
    // default cutoff of 1.0.
    EXPECT_STREQ(HeadlessTranscriptLine(0), "DialogShowTextPrompt \"Enter value in Hz (40 to 21500):\" \"21500Hz\"");
    EXPECT_EQ(plugin->synth.values[kParameterFilterCutoff], 1.0f); // a sheet: answered later
    // One answer was waiting and is delivered now; the parameter changes in this call.
    EXPECT_EQ(HeadlessPump(), 1u);
    // The inverse of the cutoff curve for 2000 Hz: ln(2000 / 40) / 6.2869287.
    const float expected = (float)(std::log(50.0) / 6.2869287);
    EXPECT_FLOAT_EQ(plugin->synth.values[kParameterFilterCutoff], expected);
    EXPECT_FLOAT_EQ(plugin->patch.values[kParameterFilterCutoff], expected);
    EXPECT_EQ(Text(plugin->synth.values, kParameterFilterCutoff, kValueTypeCurrentValue), "2000Hz");

    // Cancel stores nothing; a parameter without typed entry asks nothing.
    ASSERT_TRUE(HeadlessExpect("prompt-cancel", &message)) << message;
    ValueTypeEntryShow(plugin.get(), kParameterMasterCoarsePitch);
    HeadlessPump();
    // Still the default, the middle of the range.
    EXPECT_EQ(plugin->synth.values[kParameterMasterCoarsePitch], 0.5f);
    // Emptied so that the count below covers only the three calls that must not open a prompt.
    HeadlessTranscriptClear();
    ValueTypeEntryShow(plugin.get(), kParameterMasterVolume);
    ValueTypeEntryShow(plugin.get(), -1);
    ValueTypeEntryShow(nullptr, kParameterFilterCutoff);
    EXPECT_EQ(HeadlessTranscriptLineCount(), 0u);
}

TEST_F(ValueTypeEntryFlowTest, AnswerParsesWithTheTypeInForceWhenItArrives) {
    Instance plugin = NewInstance();
    // Sync is on by default and would offer no prompt, leaving the scripted answer unused.
    plugin->synth.values[kParameterLFO1RateTempoSync] = 0.0f;
    const char* message = nullptr;
    ASSERT_TRUE(HeadlessExpect("prompt \"6.25\"", &message)) << message;
    ValueTypeEntryShow(plugin.get(), kParameterLFO1Rate);
    // Tempo sync switched on while the prompt was open: the type in force has
    // no typed entry any more, and the answer changes nothing.
    plugin->synth.values[kParameterLFO1RateTempoSync] = 1.0f;
    HeadlessPump();
    // The default rate. Had the answer been parsed as Hz, 6.25 would have stored 0.5.
    EXPECT_EQ(plugin->synth.values[kParameterLFO1Rate], 16.0f / 27);

    // The context's data pointer carries the parameter index itself, not an address. The first
    // index past the table tests the bound.
    MenuContext context = PlatformMenuContext(plugin.get(), nullptr, 0, (void*)(intptr_t)kParameterCount);
    ValueTypeEntryAnswered(&context, "1"); // a parameter outside the table is ignored
    context.data = (void*)(intptr_t)kParameterFilterResonance;
    ValueTypeEntryAnswered(&context, "50 + 25");
    EXPECT_EQ(plugin->synth.values[kParameterFilterResonance], 0.75f);
    // A null answer counts as a failed formula and stores 0 over the 0.75. A cancelled prompt
    // differs from that: it stores nothing.
    ValueTypeEntryAnswered(&context, nullptr);
    EXPECT_EQ(plugin->synth.values[kParameterFilterResonance], 0.0f);
}

} // namespace
