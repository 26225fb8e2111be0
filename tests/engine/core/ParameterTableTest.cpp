// The parameter and value-type tables against the facts they must hold, and
// the value cleaning used by the host path, state restore and patch loads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "engine/ParameterTable.h"
#include "engine/ValueTypeTable.h"

namespace {

TEST(ParameterTable, EveryRowIsWellFormed) {
    std::set<std::string> longNames, shortNames;
    for (int i = 0; i < kParameterCount; i++) {
        const ParameterDescriptor& row = ParameterTable[i];
        SCOPED_TRACE(i);
        ASSERT_NE(row.longName, nullptr);
        ASSERT_NE(row.shortName, nullptr);
        EXPECT_TRUE(longNames.insert(row.longName).second) << "duplicate long name " << row.longName;
        EXPECT_TRUE(shortNames.insert(row.shortName).second) << "duplicate short name " << row.shortName;
        EXPECT_GT(std::strlen(row.shortName), 0u);
        EXPECT_LE(std::strlen(row.shortName), size_t(kParameterShortNameLimit));
        EXPECT_GE(row.valueType, 0);
        EXPECT_LT(row.valueType, kValueTypeCount);
        EXPECT_EQ(row.hostDefault, row.initDefault);
        EXPECT_TRUE(row.modulatable == 0 || row.modulatable == 1);
        // A default must survive cleaning unchanged: a continuous default in
        // [0, 1], a discrete one a whole number inside its type's range.
        EXPECT_EQ(ParameterValueSanitise(i, row.initDefault), row.initDefault);
        EXPECT_EQ(ParameterFindByLongName(row.longName), i);
    }
}

TEST(ParameterTable, EnableParametersAreSwitchesOfTheSameUnitFamily) {
    for (int i = 0; i < kParameterCount; i++) {
        const ParameterDescriptor& row = ParameterTable[i];
        if (row.enableParameter == 0) {
            continue;
        }
        SCOPED_TRACE(i);
        ASSERT_GT(row.enableParameter, 0);
        ASSERT_LT(row.enableParameter, kParameterCount);
        const ParameterDescriptor& enable = ParameterTable[row.enableParameter];
        EXPECT_TRUE(ValueTypeTable[enable.valueType].discrete);
        EXPECT_NE(std::strstr(enable.longName, "Enable"), nullptr) << enable.longName;
        EXPECT_EQ(enable.enableParameter, 0);
        // The switch of generator n / effect instance (n) carries the same
        // instance mark as the parameter it enables.
        std::string name = row.longName, switchName = enable.longName;
        for (const char* mark : {" (2)", " (3)", "Generator 1", "Generator 2"}) {
            EXPECT_EQ(name.find(mark) != std::string::npos, switchName.find(mark) != std::string::npos) << mark;
        }
    }
}

TEST(ParameterTable, EffectUnitsFollowInstanceAndKind) {
    // Effect instance i (1-3) of kind k (1-6) has unit 101 + 32 (i - 1) + k;
    // its rows run from the kind's Enable switches onwards.
    struct Kind {
        int firstEnable, lastRow, kind;
    } kinds[] = {{189, 197, 1}, {198, 215, 2}, {216, 230, 3}, {231, 248, 4}, {249, 257, 5}, {258, 275, 6}};
    for (const Kind& k : kinds) {
        for (int row = k.firstEnable + 3; row <= k.lastRow; row++) {
            int instance = (row - k.firstEnable) % 3 + 1;
            SCOPED_TRACE(row);
            EXPECT_EQ(ParameterTable[row].unit, 101 + 32 * (instance - 1) + k.kind);
            EXPECT_EQ(ParameterTable[row].enableParameter, k.firstEnable + instance - 1);
        }
        for (int row = k.firstEnable; row < k.firstEnable + 3; row++) {
            EXPECT_EQ(ParameterTable[row].unit, -1);
            EXPECT_EQ(ParameterTable[row].valueType, kValueTypeSwitch);
        }
    }
}

TEST(ParameterTable, RowsGivenInFull) {
    struct Row {
        int index;
        const char* longName;
        const char* shortName;
        float initDefault;
        int modulatable, valueType, enableParameter, unit;
    } rows[] = {
        {0, "Master Volume", "MstVol", 0.65f, 0, 2, 0, -1},
        {5, "Filter Mode", "FltMode", 1, 0, 13, 0, -1},
        {7, "Amp Attack Time", "AmpAtt", 0.145f, 1, 18, 0, -1},
        {8, "Amp Hold Time", "AmpHold", 0.145f, 1, 18, 0, -1},
        {14, "Generator 2 Enable", "Gen2Enbl", 0, 0, 6, 0, -1},
        {28, "Generator 2 Distortion 1", "Gen2Dist1", 1, 1, 0, 14, 1},
        {43, "Pitch Bend Up Range", "PBUp", 1.0f / 24, 0, 9, 0, -1},
        {58, "Envelope 2 Hold Time", "Env2Hold", 0, 1, 18, 0, 9},
        {100, "LFO 2 Poly", "LFO2Free", 0, 0, 5, 0, 19},
        {104, "LFO 3 Rate", "LFO3Rate", 16.0f / 27, 1, 21, 0, 20},
        {131, "Math 2 Source", "Math2Src", 0, 0, 20, 0, 14},
        {166, "Matrix Destination 17", "MtxDest17", 0, 0, 19, 0, -1},
        {186, "Effect Slot 1", "FXSlot1", 5, 0, 27, 0, 200},
        {193, "Trancegate Mix (2)", "TGMix-2", 1, 1, 0, 190, 134},
        {215, "Five-band EQ High (3)", "EQ5High-3", 0.5f, 1, 25, 200, 167},
        {218, "Bitcrusher Enable (3)", "BCEnbl-3", 1, 0, 5, 0, -1},
        {244, "Flanger Speed (2)", "FlgSpd-2", 0.338f, 1, 22, 232, 137},
        {275, "Delay Line Feedback (3)", "DLFeed-3", 0, 1, 0, 260, 171},
    };
    for (const Row& r : rows) {
        const ParameterDescriptor& row = ParameterTable[r.index];
        SCOPED_TRACE(r.index);
        EXPECT_STREQ(row.longName, r.longName);
        EXPECT_STREQ(row.shortName, r.shortName);
        EXPECT_EQ(row.initDefault, r.initDefault);
        EXPECT_EQ(row.modulatable, r.modulatable);
        EXPECT_EQ(row.valueType, r.valueType);
        EXPECT_EQ(row.enableParameter, r.enableParameter);
        EXPECT_EQ(row.unit, r.unit);
    }
    // Amp Hold and Amp Attack are distinct parameters sharing type and default.
    EXPECT_STRNE(ParameterTable[kParameterAmpAttackTime].shortName, ParameterTable[kParameterAmpHoldTime].shortName);
}

TEST(ParameterTable, HelpTextsAndAlternates) {
    EXPECT_EQ(std::u32string(ParameterTable[kParameterMasterVolume].help),
              U"Master volume, applied after all effects.");
    EXPECT_EQ(ParameterTable[kParameterFilterCutoff].help, nullptr);
    EXPECT_EQ(std::u32string(ParameterTable[kParameterPatternDelayMix3].help), U"The dry/wet percent of the effect.");
    EXPECT_EQ(std::u32string(ParameterTable[kParameterFlangerSpeed3].help),
              U"The rate at which the delay into the buffer moves between the minimum and maximum positions");
    int withHelp = 0;
    for (const ParameterDescriptor& row : ParameterTable) {
        withHelp += row.help != nullptr;
    }
    EXPECT_EQ(withHelp, 70);

    // Only the three LFO rates have an alternate: the tempo-sync rate while
    // their Rate Tempo Sync switch is above 0.5.
    float values[kParameterCount] = {};
    for (int i = 0; i < kParameterCount; i++) {
        bool lfoRate = i >= 102 && i <= 104;
        EXPECT_EQ(ParameterTable[i].alternate != -1, lfoRate) << i;
    }
    values[kParameterLFO1RateTempoSync] = 1.0f;
    EXPECT_EQ(ParameterValueTypeShown(kParameterLFO1Rate, values), kValueTypeSyncRate);
    EXPECT_EQ(ParameterValueTypeShown(kParameterLFO2Rate, values), kValueTypeLFORate);
    values[kParameterLFO1RateTempoSync] = 0.5f;
    EXPECT_EQ(ParameterValueTypeShown(kParameterLFO1Rate, values), kValueTypeLFORate);
}

TEST(ParameterTable, StepCounts) {
    for (int i = 0; i < kParameterCount; i++) {
        uint32_t expected = (i == 19 || i == 20 || i == 48) ? 73
                            : (i == 43 || i == 44)          ? 36
                            : (i >= 225 && i <= 227)        ? 16 // the bitcrusher flippers
                                                            : 0;
        EXPECT_EQ(ParameterStepCounts[i], expected) << i;
    }
}

// The engine's stepped readings were written with these scales; the rule
// must give the same floats, or stored patches would change their sound.
static_assert(ParameterStepScale(kParameterCoarsePitchSteps) == 72.9927f);
static_assert(ParameterStepScale(kParameterBendRangeSteps) == 35.9964f);
static_assert(ParameterStepScale(kParameterCoarseOctaveSteps) == 6.9993f);
static_assert(ParameterStepScale(kValueTypeSyncRateCount) == 26.9973f);

// Every nominal step value k / (steps - 1), and values a little either side
// of it, fall in step k; 0 and 1 are the first and last steps.
TEST(ParameterTable, StepRuleAtEveryStepBoundary) {
    const float epsilon = 1e-5f;
    for (uint32_t steps : {kParameterCoarseOctaveSteps, (uint32_t)kValueTypeSyncRateCount, kParameterBendRangeSteps,
                           kParameterCoarsePitchSteps}) {
        for (uint32_t k = 0; k < steps; k++) {
            float v = (float)k / (float)(steps - 1);
            EXPECT_EQ(ParameterStep(v, steps), (float)k) << steps << " steps, v = " << k << "/" << steps - 1;
            if (k > 0) EXPECT_EQ(ParameterStep(v - epsilon, steps), (float)k) << steps << " steps, below " << k;
            if (k + 1 < steps) EXPECT_EQ(ParameterStep(v + epsilon, steps), (float)k) << steps << " steps, above " << k;
        }
        EXPECT_EQ(ParameterStep(0.0f, steps), 0.0f);
        EXPECT_EQ(ParameterStep(1.0f, steps), (float)(steps - 1));
    }
}

TEST(ValueTypeTable, HostFlagsAndRanges) {
    struct Flags {
        int type;
        bool readOnly;
        uint32_t minimum, maximum;
    } discrete[] = {
        {3, true, 0, 1},     {4, true, 0, 32},   {5, false, 0, 1},    {6, false, 0, 1},
        {7, false, 0, 1},    {8, true, 0, 1},    {13, false, 1, 4},   {16, false, 1, 3},
        {19, false, 0, 276}, {20, false, 0, 24}, {27, true, 0, 4095},
    };
    std::set<int> discreteTypes;
    for (const Flags& f : discrete) {
        const ValueType& t = ValueTypeTable[f.type];
        SCOPED_TRACE(f.type);
        discreteTypes.insert(f.type);
        EXPECT_TRUE(t.discrete);
        EXPECT_EQ(t.hostReadOnly != 0, f.readOnly);
        EXPECT_EQ(t.minimum, f.minimum);
        EXPECT_EQ(t.maximum, f.maximum);
    }
    for (int i = 0; i < kValueTypeCount; i++) {
        if (!discreteTypes.count(i)) {
            EXPECT_FALSE(ValueTypeTable[i].discrete) << i;
            EXPECT_FALSE(ValueTypeTable[i].hostReadOnly) << i;
        }
    }
    EXPECT_EQ(ValueTypeTable[kValueTypeSyncRate].stepCount, 27);
    EXPECT_STREQ(ValueTypeSyncRateNames[26], "1/32T");
    EXPECT_STREQ(ValueTypeTable[kValueTypeFilterMode].itemNames[3], "Band Stop");
    EXPECT_STREQ(ValueTypeTable[kValueTypeSource].itemNames[23], "Note Held Count");
    EXPECT_STREQ(ValueTypeTable[kValueTypeSource].outsideText, "(source)");
    EXPECT_EQ(ValueTypeTable[kValueTypeAmount].snapCount, 15);
    EXPECT_FLOAT_EQ(ValueTypeTable[kValueTypeCoarsePitch].dragFactor, -0.3f);
    EXPECT_STREQ(ValueTypeTable[kValueTypeEnvelopeTime].entryPrompt, "Enter time in seconds:");
    EXPECT_EQ(ValueTypeTable[kValueTypePercent].format, nullptr); // installed by the editor
}

TEST(ParameterValueSanitise, CleansEveryKindOfValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int parameter;
        float value, expected;
    } cases[] = {
        {1, 1.7f, 1.0f}, // Filter Cutoff, continuous
        {1, -0.2f, 0.0f},
        {1, 0.25f, 0.25f},
        {1, nan, 0.0f},
        {1, inf, 0.0f},
        {1, -inf, 0.0f},
        {5, 3.6f, 3.0f}, // Filter Mode, discrete 1-4: floored
        {5, 9.0f, 9.0f}, // but not clamped: outside the items the filter is silent
        {5, 0.0f, 0.0f},
        {5, nan, 0.0f}, // NaN becomes 0 before any range applies
        {5, -inf, 0.0f},
        {186, 37.9f, 37.0f},     // Effect Slot, discrete 0-4095
        {186, 1e9f, 1e9f},       // an empty slot stays empty
        {186, -3.5f, -4.0f},     // toward minus infinity
        {150, 4095.0f, 4095.0f}, // Matrix Destination 1: no destination, not the last parameter
        {13, 0.99f, 0.0f},       // Generator 1 Enable, a switch
        {-1, 0.5f, 0.0f},        // outside the table
        {kParameterCount, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParameterValueSanitise(c.parameter, c.value), c.expected)
            << "parameter " << c.parameter << " value " << c.value;
        // A cleaned value is clean: stored files round-trip what they hold.
        EXPECT_EQ(ParameterValueSanitise(c.parameter, c.expected), c.expected) << "parameter " << c.parameter;
    }
}

} // namespace
