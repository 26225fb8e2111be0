// Effects measured on their output: the trancegate's step grid, EQ band
// gains at their frequencies, bitcrusher levels and hold rate, the flanger's
// delay sweep, pattern-delay taps and delay-line repeats; slot selection,
// bypass, reset, tempo bounds and finite output at every extreme.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/ParameterTable.h"
#include "engine/ShapeData.h"
#include "engine/effects/Effects.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr uint32_t kBlock = 32;

// Parameters with every effect instance enabled and at neutral settings.
struct TestPatch {
    float values[kParameterCount] = {};
    TestPatch() {
        for (int i = 0; i < 3; i++) {
            values[189 + i] = 1.0f; // trancegate enable
            values[192 + i] = 1.0f; // mix
            values[198 + i] = 1.0f; // EQ enable
            for (int b = 0; b < 5; b++) values[201 + 3 * b + i] = 0.5f;
            values[216 + i] = 1.0f;
            values[219 + i] = 1.0f;
            values[222 + i] = 0.33f;
            values[228 + i] = 1.0f;
            values[231 + i] = 1.0f;
            values[234 + i] = 1.0f;
            values[249 + i] = 1.0f;
            values[252 + i] = 1.0f;
            values[258 + i] = 1.0f;
            values[261 + i] = 1.0f; // dry
            values[267 + i] = 1.0f; // wet
            values[270 + i] = 0.5f; // pan
        }
    }
    // Only slot 1 busy, with effect-slot value `slot`.
    void Only(float slot) {
        values[kParameterEffectSlot1] = slot;
        values[kParameterEffectSlot2] = 0.0f;
        values[kParameterEffectSlot3] = 0.0f;
    }
};

struct Rig {
    TestPatch patch;
    ShapeData shapes;
    std::unique_ptr<EffectsState> state{new EffectsState()};
    EffectsContext context{};
    double transport = 0.0;

    Rig() {
        std::memset(&shapes, 0, sizeof shapes);
        for (int i = 0; i < 6; i++) shapes.stepPatterns[i] = 0x7575;
        for (int i = 0; i < 3; i++) {
            shapes.tapGains[i][8] = shapes.tapGains[i][9] = 0.8f;
            shapes.tapGains[i][16] = shapes.tapGains[i][17] = 0.4f;
            shapes.tapGains[i][24] = shapes.tapGains[i][25] = 0.2f;
        }
        EXPECT_TRUE(EngineEffectsInitialise(state.get(), kRate));
        context.parameters = patch.values;
        context.shapes = &shapes;
        context.sampleRate = kRate;
        context.samplesPerBeat = 24000.0;
    }
    ~Rig() { EngineEffectsShutdown(state.get()); }

    // Runs the chain over whole signals in control blocks; returns whether a
    // delay effect ran.
    // `blocks` lists the block lengths to cycle through.
    bool Run(std::vector<float>& left, std::vector<float>& right, const std::vector<uint32_t>& blocks = {kBlock}) {
        bool ran = false;
        size_t next = 0;
        for (size_t at = 0, n = 0; at < left.size(); at += n) {
            n = (uint32_t)std::min<size_t>(blocks[next++ % blocks.size()], left.size() - at);
            context.transportPosition = transport;
            ran |= EngineEffectsProcess(state.get(), &context, &left[at], &right[at], (uint32_t)n);
            transport += n;
        }
        return ran;
    }
};

std::vector<float> Sine(float hz, size_t count, float amplitude = 0.5f) {
    std::vector<float> s(count);
    for (size_t i = 0; i < count; i++) s[i] = amplitude * std::sin(2.0 * M_PI * hz * i / kRate);
    return s;
}

double Rms(const std::vector<float>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; i++) sum += (double)s[i] * s[i];
    return std::sqrt(sum / (to - from));
}

// ---------------------------------------------------------------------------
// Slots

TEST(Slots, ValueSelectsKindAndInstance) {
    struct Row {
        float value;
        int kind, instance;
    } rows[] = {
        {0, -1, 0},
        {1, EffectKindTrancegate, 0},
        {5, EffectKindPatternDelay, 0},
        {6, EffectKindDelayLine, 0},
        {7, -1, 0},
        {33, EffectKindTrancegate, 1},
        {34, EffectKindEq, 1},
        {37, EffectKindPatternDelay, 1},
        {70, EffectKindDelayLine, 2},
        {96, -1, 0},
        {97, -1, 0},
        {4095, -1, 0},
        {-3, -1, 0},
        {NAN, -1, 0},
    };
    for (const Row& row : rows) {
        EffectSlotSelection s = EffectSlotSelect(row.value);
        EXPECT_EQ(s.kind, row.kind) << row.value;
        if (row.kind >= 0) {
            EXPECT_EQ(s.instance, row.instance) << row.value;
        }
    }
}

TEST(Slots, BypassLeavesTheSignalAndEmptySlotsPassIt) {
    Rig rig;
    rig.patch.values[kParameterEffectSlot1] = 3; // bitcrusher
    rig.patch.values[kParameterBypassFX] = 1.0f;
    std::vector<float> left = Sine(440, 2048), right = Sine(440, 2048);
    std::vector<float> original = left;
    rig.Run(left, right);
    EXPECT_EQ(left, original);
    rig.patch.values[kParameterBypassFX] = 0.0f;
    rig.patch.Only(0);
    rig.Run(left, right);
    EXPECT_EQ(left, original);
}

TEST(Slots, DisabledInstanceIsSkipped) {
    Rig rig;
    rig.patch.Only(34);                                // EQ instance 2
    rig.patch.values[kParameterFiveBandEQBass2] = 1;   // its bass +20 dB
    rig.patch.values[kParameterFiveBandEQEnable2] = 0; // but disabled
    std::vector<float> left = Sine(100, 4096), right = left, original = left;
    rig.Run(left, right);
    EXPECT_EQ(left, original);
}

// ---------------------------------------------------------------------------
// Trancegate

TEST(Trancegate, GatesOnTheSixteenthGridOfItsPattern) {
    Rig rig;
    rig.patch.Only(1);
    rig.context.samplesPerBeat = 4800.0; // a step is 600 samples
    const uint32_t step = 600;
    std::vector<float> left(16 * step * 2, 1.0f), right = left;
    rig.Run(left, right);
    const uint16_t pattern = 0x7575; // steps 0, 2, 4, 5, 6, 8, 10, 12, 13, 14 on
    for (uint32_t s = 0; s < 32; s++) {
        bool on = (pattern >> (s % 16)) & 1;
        bool previousOn = (pattern >> ((s + 15) % 16)) & 1;
        uint32_t start = s * step;
        // Past the first 3% the level is the step's own.
        EXPECT_EQ(left[start + 30], on ? 1.0f : 0.0f) << "step " << s;
        EXPECT_EQ(left[start + step - 1], on ? 1.0f : 0.0f) << "step " << s;
        // At the step start the previous level, then a ramp over 18 samples.
        if (s > 0) {
            EXPECT_NEAR(left[start], previousOn ? 1.0f : 0.0f, 1e-6f) << "step " << s;
            float mid = left[start + 9];
            EXPECT_NEAR(mid, 0.5f, 0.01f + (on == previousOn ? 1.0f : 0.0f)) << "step " << s;
        }
    }
}

TEST(Trancegate, MixStereoAndTransport) {
    Rig rig;
    rig.patch.Only(33);                                   // instance 2: patterns 2 and 3
    rig.patch.values[kParameterTrancegateMix2] = 0.25f;   // mix: off steps keep 0.75
    rig.patch.values[kParameterTrancegateStereo2] = 1.0f; // stereo
    rig.shapes.stepPatterns[2] = 0x0001;
    rig.shapes.stepPatterns[3] = 0x0002;
    rig.context.samplesPerBeat = 4800.0;
    rig.transport = 600.0 * 16; // a whole pattern later: same grid
    std::vector<float> left(1200, 1.0f), right = left;
    rig.Run(left, right);
    EXPECT_EQ(left[300], 1.0f);
    EXPECT_EQ(right[300], 0.75f);
    EXPECT_EQ(left[900], 0.75f);
    EXPECT_EQ(right[900], 1.0f);

    // Transport half a step in: the grid follows the host position.
    rig.transport = 300.0;
    std::vector<float> l2(600, 1.0f), r2 = l2;
    rig.Run(l2, r2);
    EXPECT_EQ(l2[100], 1.0f);  // step 0
    EXPECT_EQ(l2[400], 0.75f); // step 1
}

// ---------------------------------------------------------------------------
// Five-band EQ

TEST(Eq, NeutralGainsPassTheSignal) {
    Rig rig;
    rig.patch.Only(2);
    std::vector<float> left = Sine(1000, 4096), right = Sine(3000, 4096);
    std::vector<float> l0 = left, r0 = right;
    rig.Run(left, right);
    for (size_t i = 0; i < left.size(); i++) {
        ASSERT_NEAR(left[i], l0[i], 1e-4f); // -80 dB: float coefficients
        ASSERT_NEAR(right[i], r0[i], 1e-4f);
    }
}

struct EqCase {
    const char* name;
    int band;   // 0 bass ... 4 high
    float gain; // parameter value
    float testHz;
    float expectedDb;
    float toleranceDb;
};

class EqBands : public ::testing::TestWithParam<EqCase> {};

TEST_P(EqBands, BoostAndCutAroundTheirFrequencies) {
    const EqCase& c = GetParam();
    Rig rig;
    rig.patch.Only(2);
    rig.patch.values[201 + 3 * c.band] = c.gain;
    const size_t count = 48000;
    std::vector<float> left = Sine(c.testHz, count, 0.1f), right = left, input = left;
    rig.Run(left, right);
    double db = 20.0 * std::log10(Rms(left, count / 2, count) / Rms(input, count / 2, count));
    EXPECT_NEAR(db, c.expectedDb, c.toleranceDb);
}

// Gain value v is 40 v - 20 dB: 1 is +20 dB, 0 is -20 dB at a peak's centre
// and on a shelf's far side; far from a band the level stays.
INSTANTIATE_TEST_SUITE_P(Bands, EqBands,
                         ::testing::Values(EqCase{"bass_boost_low", 0, 1.0f, 30, 20, 1.0f},
                                           EqCase{"bass_cut_low", 0, 0.0f, 30, -20, 1.0f},
                                           EqCase{"bass_boost_leaves_highs", 0, 1.0f, 8000, 0, 0.3f},
                                           EqCase{"lowmid_boost_centre", 1, 1.0f, 263.73853f, 20, 0.3f},
                                           EqCase{"mid_cut_centre", 2, 0.0f, 927.3618f, -20, 0.3f},
                                           EqCase{"mid_half_boost", 2, 0.75f, 927.3618f, 10, 0.3f},
                                           EqCase{"mid_leaves_far", 2, 1.0f, 12000, 0, 0.5f},
                                           EqCase{"highmid_boost_centre", 3, 1.0f, 3260.8054f, 20, 0.3f},
                                           EqCase{"high_boost_top", 4, 1.0f, 18000, 20, 1.0f},
                                           EqCase{"high_cut_top", 4, 0.0f, 18000, -20, 1.0f},
                                           EqCase{"high_leaves_lows", 4, 0.0f, 100, 0, 0.3f}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Bitcrusher

TEST(Bitcrusher, QuantisesToItsLevels) {
    // Bits 0.33: L = 1.5 + 2048 x 0.33^7 = 2.373, so the output takes the
    // values (k - 2) / L for whole k: five levels.
    Rig rig;
    rig.patch.Only(3);
    rig.patch.values[kParameterBitcrusherRateReducer] = 1.0f;
    const float L = 1.5f + 2048.0f * std::pow(0.33f, 7.0f);
    std::vector<float> left(4096), right(4096);
    for (size_t i = 0; i < left.size(); i++) left[i] = right[i] = -1.0f + 2.0f * i / left.size();
    rig.Run(left, right);
    std::vector<float> seen;
    for (float v : left) {
        float k = v * L + 2.0f;
        ASSERT_NEAR(k, std::round(k), 1e-4f) << v;
        if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
    }
    EXPECT_EQ(seen.size(), 5u);
}

TEST(Bitcrusher, RateReducerHoldsAtItsRateAndMixBlends) {
    struct Row {
        float rate;
        double holdHz;
    } rows[] = {{0.0f, 80.0}, {0.5f, 80.0 * std::sqrt(537.5)}};
    for (const Row& row : rows) {
        Rig rig;
        rig.patch.Only(3);
        rig.patch.values[kParameterBitcrusherBits] = 1.0f; // 2049.5 levels: a fine ramp stays distinct
        rig.patch.values[kParameterBitcrusherRateReducer] = row.rate;
        std::vector<float> left(48000), right(48000);
        for (size_t i = 0; i < left.size(); i++) left[i] = right[i] = -0.9f + 1.8f * i / left.size();
        rig.Run(left, right);
        int changes = 0;
        for (size_t i = 1; i < left.size(); i++) changes += left[i] != left[i - 1];
        EXPECT_NEAR(changes, row.holdHz, 2.0 + row.holdHz * 0.01) << row.rate;
    }
    Rig rig;
    rig.patch.Only(3);
    rig.patch.values[kParameterBitcrusherMix] = 0.0f; // mix 0: dry
    std::vector<float> left = Sine(300, 1024), right = left, input = left;
    rig.Run(left, right);
    for (size_t i = 0; i < left.size(); i++) ASSERT_FLOAT_EQ(left[i], input[i]);
}

TEST(Bitcrusher, FlipperFlipsItsBit) {
    // Flipper 1 flips bit 15 (the sign of the 16-bit sample): a small positive
    // input comes out near -1.
    Rig rig;
    rig.patch.Only(3);
    rig.patch.values[kParameterBitcrusherBits] = 1.0f;
    rig.patch.values[kParameterBitcrusherFlipper] = 1.0f;
    std::vector<float> left(256, 0.01f), right = left;
    rig.Run(left, right);
    EXPECT_LT(left[200], -0.95f);
}

// ---------------------------------------------------------------------------
// Flanger

TEST(Flanger, DelaySweepsBetweenItsMinimumAndMaximum) {
    // Linear interpolation of a ramp is exact, so a ramp in gives the read
    // position out: delay = input - output (mix 1, feedback 0).
    Rig rig;
    rig.patch.Only(4);
    rig.patch.values[kParameterFlangerDelay] = 0.6f;    // delay
    rig.patch.values[kParameterFlangerDepth] = 0.8f;    // depth
    rig.patch.values[kParameterFlangerSpeed] = 0.5f;    // 2.5 Hz
    rig.patch.values[kParameterFlangerFeedback] = 0.5f; // feedback 0
    const size_t count = 48000;
    std::vector<float> left(count), right(count);
    for (size_t i = 0; i < count; i++) left[i] = right[i] = (float)i * 0.25f;
    std::vector<float> input = left;
    rig.Run(left, right);
    double minimum = 1e9, maximum = 0;
    size_t atMaximum = 0;
    for (size_t i = 4000; i < count; i++) {
        double d = (input[i] - left[i]) / 0.25;
        double dr = (input[i] - right[i]) / 0.25;
        ASSERT_NEAR(dr, 0.75 * d, 0.05) << "right reads three quarters of the left delay";
        if (d < minimum) minimum = d;
        if (d > maximum) {
            maximum = d;
            atMaximum = i;
        }
    }
    const double d0 = (0.0001 + 0.0199 * std::pow(0.6, 4)) * kRate;
    const double d1 = (0.00005 + 0.00995 * std::pow(0.8, 4)) * kRate;
    EXPECT_NEAR(minimum, d0, 0.15);
    EXPECT_NEAR(maximum, d0 + 2 * d1, 0.1);
    // The triangle advances by 2 x 2.5 / sample rate: a sweep every 9,600 samples.
    size_t next = 0;
    for (size_t i = atMaximum + 4800; i < count; i++) {
        if ((input[i] - left[i]) / 0.25 > maximum - 0.05) {
            next = i;
            break;
        }
    }
    EXPECT_NEAR((double)(next - atMaximum), 9600.0, 20.0);
}

// ---------------------------------------------------------------------------
// Pattern delay

TEST(PatternDelay, RepeatsAtTapPositionsWithTheirGains) {
    // With a beat of 4,800 samples tap k falls at 1,200 k samples (plus the
    // sweep's < 2 ms). The default taps 4, 8, 12 at 0.8, 0.4, 0.2, and all
    // fifteen at once with gains of their own.
    struct Tap {
        int k;
        float gain;
    };
    std::vector<Tap> defaults = {{4, 0.8f}, {8, 0.4f}, {12, 0.2f}};
    std::vector<Tap> every;
    for (int k = 1; k <= 15; k++) every.push_back({k, 0.9f - 0.05f * (float)k});
    for (const std::vector<Tap>* taps : {&defaults, &every}) {
        Rig rig;
        rig.patch.Only(5);
        rig.context.samplesPerBeat = 4800.0;
        if (taps == &every) {
            std::memset(rig.shapes.tapGains[0], 0, sizeof rig.shapes.tapGains[0]);
            for (const Tap& tap : every)
                rig.shapes.tapGains[0][2 * tap.k] = rig.shapes.tapGains[0][2 * tap.k + 1] = tap.gain;
        }
        const size_t count = 19000;
        std::vector<float> burst = Sine(2000, 480);
        std::vector<float> left(count, 0.0f), right(count, 0.0f);
        std::copy(burst.begin(), burst.end(), left.begin());
        std::copy(burst.begin(), burst.end(), right.begin());
        EXPECT_TRUE(rig.Run(left, right)) << "a pattern delay ran";
        double reference = Rms(burst, 0, burst.size());
        for (const Tap& tap : *taps) {
            size_t at = 1200 * (size_t)tap.k;
            double level = Rms(left, at + 100, at + 380) / reference;
            EXPECT_NEAR(level, tap.gain, 0.02) << "tap " << tap.k << " of " << taps->size();
            EXPECT_LT(Rms(left, at - 400, at - 200), 0.01 * reference) << "nothing before tap " << tap.k;
        }
        if (taps == &defaults) {
            EXPECT_LT(Rms(left, 2000, 4000), 0.001) << "silent between taps";
        }
    }
}

// Taps edited while the delay runs (the step editor, a stereo switch) sound
// from the next block on: an echo not yet heard moves with its tap.
TEST(PatternDelay, EditedTapsSoundFromTheNextBlock) {
    struct Case {
        const char* edit;
        float stereo;
        int from, to;                // tap k sounding before the edit and after it
        float rightBefore;           // tap `from` on the right before the edit
        float leftAfter, rightAfter; // the levels expected at tap `to`
    };
    const Case cases[] = {
        {"tap 4 moves to tap 8", 0.0f, 4, 8, 0.8f, 0.8f, 0.8f},
        {"stereo on: the right's own gain", 0.0f, 4, 4, 0.0f, 0.8f, 0.0f},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.patch.Only(5);
        rig.patch.values[kParameterPatternDelayStereo] = c.stereo;
        rig.context.samplesPerBeat = 4800.0;
        float* gains = rig.shapes.tapGains[0];
        std::memset(gains, 0, sizeof rig.shapes.tapGains[0]);
        gains[2 * c.from] = 0.8f;
        gains[2 * c.from + 1] = c.rightBefore;
        const size_t count = 12000, edit = 2400;
        std::vector<float> burst = Sine(2000, 480);
        std::vector<float> left(count, 0.0f), right(count, 0.0f);
        std::copy(burst.begin(), burst.end(), left.begin());
        std::copy(burst.begin(), burst.end(), right.begin());
        std::vector<float> headLeft(left.begin(), left.begin() + edit), headRight(right.begin(), right.begin() + edit);
        std::vector<float> tailLeft(left.begin() + edit, left.end()), tailRight(right.begin() + edit, right.end());
        rig.Run(headLeft, headRight);
        if (c.from != c.to) {
            gains[2 * c.from] = gains[2 * c.from + 1] = 0.0f;
            gains[2 * c.to] = gains[2 * c.to + 1] = 0.8f;
        } else {
            rig.patch.values[kParameterPatternDelayStereo] = 1.0f;
        }
        rig.Run(tailLeft, tailRight);
        double reference = Rms(burst, 0, burst.size());
        size_t at = 1200 * (size_t)c.to - edit;
        EXPECT_NEAR(Rms(tailLeft, at + 100, at + 380) / reference, c.leftAfter, 0.02) << c.edit;
        EXPECT_NEAR(Rms(tailRight, at + 100, at + 380) / reference, c.rightAfter, 0.02) << c.edit;
        if (c.from != c.to) {
            size_t gone = 1200 * (size_t)c.from - edit;
            EXPECT_LT(Rms(tailLeft, gone + 100, gone + 380), 0.001) << c.edit << ": nothing at the old tap";
        }
    }
}

// Effects work a block out in vectors where its samples allow (the buffered
// ones where the reads lie behind the block's writes): every block length
// gives the same samples, bit for bit, through the buffer's wrap. The pattern
// delay with every tap sounding at a fractional beat and at the shortest beat
// (taps inside a block); the delay line at a long and at its shortest delay
// (echoes inside a block); the bitcrusher holding across blocks.
TEST(EffectBlocks, SamplesDoNotDependOnTheBlockLength) {
    struct Case {
        float slot;
        double beat;
        float time; // delay line
    };
    const Case cases[] = {{5, 4801.7, 0}, {5, 48.0, 0}, {6, 4801.7, 0.37f}, {6, 4801.7, 0.0f}, {3, 4801.7, 0}};
    const std::vector<std::vector<uint32_t>> partitions = {{32}, {7, 32, 3, 29, 1}, {37}};
    for (const Case& c : cases) {
        auto render = [&](const std::vector<uint32_t>& blocks) {
            Rig rig;
            rig.patch.Only(c.slot);
            rig.patch.values[kParameterPatternDelayStereo] = 1.0f;
            rig.patch.values[kParameterDelayLineTime] = c.time;
            rig.patch.values[kParameterDelayLineFeedback] = 0.7f;
            rig.patch.values[kParameterDelayLinePan] = 0.3f;
            rig.patch.values[kParameterBitcrusherRateReducer] = 0.5f;
            rig.patch.values[kParameterBitcrusherFlipper] = 0.4f;
            rig.context.samplesPerBeat = c.beat;
            for (int k = 0; k < 32; k++) rig.shapes.tapGains[0][k] = 0.05f * (float)((k * 7) % 13);
            std::vector<float> left(45000), right(45000);
            uint32_t x = 5;
            for (size_t i = 0; i < left.size(); i++) {
                x = x * 1103515245u + 12345u;
                left[i] = (float)(x >> 16) / 65536.0f - 0.5f;
                right[i] = 0.4f * std::sin(0.003f * (float)i);
            }
            rig.Run(left, right, blocks);
            left.insert(left.end(), right.begin(), right.end());
            return left;
        };
        std::vector<float> single = render({1});
        for (const std::vector<uint32_t>& blocks : partitions) {
            std::vector<float> other = render(blocks);
            ASSERT_EQ(other.size(), single.size());
            EXPECT_EQ(std::memcmp(other.data(), single.data(), sizeof(float) * single.size()), 0)
                << "slot " << c.slot << ", beat " << c.beat << ", time " << c.time << ", blocks of " << blocks[0]
                << "...";
        }
    }
}

// Silence in, with a buffer holding nothing but silence, is passed over by
// the pattern delay, the delay line and the flanger without working out a
// sample, and the bitcrusher gives what its last silent run gave under the
// same settings: the same output, bit for bit, and the same
// state as when every sample is worked out (the rig that may not pass over
// is told after every block that its buffer is not known to be silent, and
// has its crushed silence forgotten), so a burst after the silence sounds
// the same in both. The crushing settings change within the silence.
TEST(BufferedEffects, SilenceIsPassedOverExactly) {
    for (float slot : {5.0f, 6.0f, 4.0f, 3.0f}) {
        Rig skipping, working;
        for (Rig* rig : {&skipping, &working}) {
            rig->patch.Only(slot);
            rig->patch.values[kParameterDelayLineTime] = 0.3f;
            rig->patch.values[kParameterFlangerFeedback] = 0.5f; // none: the tail ends within the silence
            rig->patch.values[kParameterFlangerSpeed] = 0.3f;
            rig->context.samplesPerBeat = 4801.7;
        }
        std::vector<float> signal(100000, 0.0f);
        for (size_t i : {size_t(0), size_t(90000)})
            for (size_t k = 0; k < 500; k++) signal[i + k] = 0.5f * std::sin(0.05f * (float)k);
        std::vector<float> out[2];
        for (int r = 0; r < 2; r++) {
            Rig& rig = r == 0 ? skipping : working;
            std::vector<float> left = signal, right = signal;
            for (size_t at = 0; at < left.size(); at += kBlock) {
                if (at == 40000) rig.patch.values[kParameterBitcrusherMix] = 0.6f;
                if (at == 50016) rig.patch.values[kParameterBitcrusherBits] = 0.3f;
                if (at == 60000) rig.patch.values[kParameterBitcrusherFlipper] = 0.8f;
                rig.context.transportPosition = rig.transport;
                EngineEffectsProcess(rig.state.get(), &rig.context, &left[at], &right[at], kBlock);
                rig.transport += kBlock;
                if (&rig == &working) {
                    rig.state->patternDelay[0].buffer.quiet = 0;
                    rig.state->delayLine[0].buffer.quiet = 0;
                    rig.state->flanger[0].buffer.quiet = 0;
                    rig.state->bitcrusher[0].silentCount = 0;
                }
            }
            out[r] = left;
            out[r].insert(out[r].end(), right.begin(), right.end());
        }
        EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), sizeof(float) * out[0].size()), 0) << "slot " << slot;
        EXPECT_GT(Rms(out[0], 90000, 100000), 0.01) << "the second burst sounds";
        const EffectPatternDelay& a = skipping.state->patternDelay[0];
        const EffectPatternDelay& b = working.state->patternDelay[0];
        EXPECT_EQ(a.phase, b.phase);
        EXPECT_EQ(a.buffer.writeIndex, b.buffer.writeIndex);
        EXPECT_EQ(skipping.state->delayLine[0].buffer.writeIndex, working.state->delayLine[0].buffer.writeIndex);
        EXPECT_EQ(skipping.state->flanger[0].phase, working.state->flanger[0].phase);
        EXPECT_EQ(skipping.state->flanger[0].buffer.writeIndex, working.state->flanger[0].buffer.writeIndex);
        EXPECT_EQ(skipping.state->bitcrusher[0].phase, working.state->bitcrusher[0].phase);
    }
}

TEST(PatternDelay, MixZeroAndDisableSkipAndFreeTheBuffer) {
    Rig rig;
    rig.patch.Only(5);
    std::vector<float> left = Sine(1000, 4096), right = left, input = left;
    rig.patch.values[kParameterPatternDelayMix] = 0.0f;
    EXPECT_TRUE(rig.Run(left, right)) << "still clears the idle flag";
    EXPECT_EQ(left, input);
    rig.patch.values[kParameterPatternDelayMix] = 0.5f;
    rig.Run(left, right);
    EXPECT_GT(rig.state->patternDelay[0].buffer.length, 0u);
    rig.patch.values[kParameterPatternDelayEnable] = 0.0f;
    EXPECT_FALSE(rig.Run(left, right));
    EXPECT_EQ(rig.state->patternDelay[0].buffer.length, 0u);
}

// ---------------------------------------------------------------------------
// Delay line

TEST(DelayLine, RepeatsAtItsFractionOfABarWithDecayingFeedback) {
    Rig rig;
    rig.patch.Only(6);
    rig.context.samplesPerBeat = 4800.0;
    rig.patch.values[kParameterDelayLineTime] = 0.25f;    // a quarter bar: 4 + 4,800 samples
    rig.patch.values[kParameterDelayLineWet] = 0.5f;      // wet
    rig.patch.values[kParameterDelayLineFeedback] = 0.5f; // feedback
    rig.patch.values[kParameterDelayLineDry] = 1.0f;
    const size_t count = 20000;
    std::vector<float> left(count, 0.0f), right(count, 0.0f);
    left[0] = right[0] = 1.0f;
    rig.Run(left, right);
    // Repeat k has gain Wet x (Feedback x Wet)^(k - 1).
    const size_t delay = 4804;
    for (int k = 1; k <= 4; k++) {
        EXPECT_NEAR(left[k * delay], 0.5 * std::pow(0.25, k - 1), 1e-6) << "repeat " << k;
        EXPECT_EQ(left[k * delay - 1], 0.0f);
        EXPECT_EQ(left[k * delay + 1], 0.0f);
    }
    EXPECT_EQ(left[0], 1.0f) << "dry";
}

TEST(DelayLine, PanSplitsTheWetSignal) {
    struct Row {
        float pan, left, right;
    } rows[] = {{0.5f, 1, 1}, {0.0f, 1, 0}, {1.0f, 0, 1}, {0.25f, 1, 0.5f}, {0.75f, 0.5f, 1}};
    for (const Row& row : rows) {
        Rig rig;
        rig.patch.Only(6);
        rig.context.samplesPerBeat = 4800.0;
        rig.patch.values[kParameterDelayLineTime] = 0.0f; // 4 samples
        rig.patch.values[kParameterDelayLinePan] = row.pan;
        rig.patch.values[kParameterDelayLineDry] = 0.0f;
        std::vector<float> left(64, 0.0f), right(64, 0.0f);
        left[0] = right[0] = 1.0f;
        rig.Run(left, right);
        EXPECT_NEAR(left[4], row.left, 1e-6) << row.pan;
        EXPECT_NEAR(right[4], row.right, 1e-6) << row.pan;
    }
}

// ---------------------------------------------------------------------------
// State, memory and tempo bounds

TEST(EffectsState, ResetForgetsTailsAndTwoSlotsShareOneInstance) {
    Rig rig;
    rig.patch.values[kParameterEffectSlot1] = 6; // delay line 1 in two slots: one state, run once
    rig.patch.values[kParameterEffectSlot2] = 6;
    rig.patch.values[kParameterEffectSlot3] = 0;
    rig.context.samplesPerBeat = 4800.0;
    rig.patch.values[kParameterDelayLineTime] = 0.0f;
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    left[0] = right[0] = 1.0f;
    rig.Run(left, right);
    int owned = 0;
    for (const EffectsPoolBlock& block : rig.state->pool) owned += block.ownerKind >= 0;
    EXPECT_EQ(owned, 1);
    // The second slot passes: one echo, 4 samples on, as from one slot.
    EXPECT_EQ(left[4], 1.0f);
    EXPECT_EQ(left[8], 0.0f);

    std::vector<float> tail(9600, 0.0f), tailRight = tail;
    tail[0] = tailRight[0] = 1.0f;
    rig.patch.values[kParameterDelayLineTime] = 0.5f;
    rig.Run(tail, tailRight);
    EngineEffectsReset(rig.state.get());
    std::vector<float> silence(20000, 0.0f), silenceRight = silence;
    rig.Run(silence, silenceRight);
    for (float v : silence) ASSERT_EQ(v, 0.0f);
}

// An instance with state selected by two or three slots runs once a block:
// run on its own output it fed its state back into itself and a boosting EQ
// or an echoing delay grew until the output was infinite.
TEST(EffectsState, AnInstanceInSeveralSlotsStaysBounded) {
    for (float slot : {2.0f, 6.0f, 4.0f, 5.0f, 3.0f}) { // EQ, delay line, flanger, pattern delay, bitcrusher
        Rig one, three;
        for (Rig* rig : {&one, &three}) {
            for (int b = 0; b < 5; b++) rig->patch.values[kParameterFiveBandEQBass + 3 * b] = 1.0f; // every band +20 dB
            rig->patch.values[kParameterFlangerFeedback] = 1.0f;
            rig->patch.values[kParameterDelayLineFeedback] = 1.0f;
            rig->context.samplesPerBeat = 4800.0;
        }
        one.patch.Only(slot);
        three.patch.values[kParameterEffectSlot1] = three.patch.values[kParameterEffectSlot2] =
            three.patch.values[kParameterEffectSlot3] = slot;
        std::vector<float> left = Sine(100.0f, 48000, 0.1f), right = left;
        std::vector<float> threeLeft = left, threeRight = right;
        one.Run(left, right);
        three.Run(threeLeft, threeRight);
        for (size_t i = 0; i < left.size(); i++)
            ASSERT_EQ(threeLeft[i], left[i]) << "slot value " << slot << " at " << i;
    }
}

TEST(EffectsState, SlowTempoClampsTheBufferToTheBoundedPool) {
    Rig rig;
    rig.patch.Only(6);
    rig.patch.values[kParameterDelayLineTime] = 1.0f;
    // 20 BPM: a bar of 12 s, longer than the pool's 8 s.
    rig.context.samplesPerBeat = 3.0 * kRate;
    std::vector<float> left = Sine(500, 4096), right = left;
    rig.Run(left, right);
    const EffectBuffer& buffer = rig.state->delayLine[0].buffer;
    EXPECT_GT(buffer.length, 0u);
    EXPECT_LE(buffer.length, rig.state->poolCapacity);
    EXPECT_LE(rig.state->poolCapacity, (uint32_t)(kRate * (kEffectsMaxBarSeconds + 0.01)));
    for (float v : left) ASSERT_TRUE(std::isfinite(v));
}

TEST(EffectsState, WithoutMemoryTheDelaysPassTheSignal) {
    TestPatch patch;
    EffectsState* state = new EffectsState();
    EngineEffectsReset(state); // never initialised: no pool
    EffectsContext context{patch.values, nullptr, kRate, 24000.0, 0.0};
    for (float slot : {4.0f, 5.0f, 6.0f}) {
        patch.Only(slot);
        std::vector<float> left = Sine(700, 256), right = left, input = left;
        EngineEffectsProcess(state, &context, left.data(), right.data(), 256);
        EXPECT_EQ(left, input) << slot;
    }
    EngineEffectsShutdown(state);
    delete state;
}

TEST(EffectsState, PoolServesThreeBufferedInstancesAndHandsBlocksOn) {
    Rig rig;
    rig.patch.values[kParameterEffectSlot1] = 4;  // flanger 1
    rig.patch.values[kParameterEffectSlot2] = 5;  // pattern delay 1
    rig.patch.values[kParameterEffectSlot3] = 38; // delay line 2
    std::vector<float> left = Sine(300, 512), right = left;
    rig.Run(left, right);
    EXPECT_GE(rig.state->flanger[0].buffer.poolBlock, 0);
    EXPECT_GE(rig.state->patternDelay[0].buffer.poolBlock, 0);
    EXPECT_GE(rig.state->delayLine[1].buffer.poolBlock, 0);
    // Another instance replaces the flanger: it takes the flanger's block.
    rig.patch.values[kParameterEffectSlot1] = 6; // delay line 1
    rig.Run(left, right);
    EXPECT_EQ(rig.state->flanger[0].buffer.poolBlock, -1);
    EXPECT_GE(rig.state->delayLine[0].buffer.poolBlock, 0);
    for (float v : left) ASSERT_TRUE(std::isfinite(v));
}

// Every effect parameter at 0, 1 and beyond, every slot value, hostile tap
// gains, absurd tempi and sample rates: the output stays finite.
TEST(Extremes, EveryParameterAndSlotStaysFinite) {
    const float levels[] = {0.0f, 1.0f, 0.5f, -1.0f, 2.0f, NAN, INFINITY};
    const double tempi[] = {24000.0, 0.0, -5.0, NAN, INFINITY, 1.0, 1e12};
    const float rates[] = {kRate, 8000.0f, 192000.0f};
    Rig rig;
    for (int i = 0; i < 3; i++) {
        rig.shapes.tapGains[i][0] = INFINITY;
        rig.shapes.tapGains[i][3] = NAN;
        rig.shapes.tapGains[i][10] = 1e30f;
        rig.shapes.tapGains[i][30] = -1e30f;
    }
    std::vector<float> noise(512);
    uint32_t x = 1;
    for (float& v : noise) {
        x = x * 1103515245u + 12345u;
        v = (float)(x % 65536u) / 32768.0f - 1.0f;
    }
    for (float rate : rates) {
        EngineEffectsInitialise(rig.state.get(), rate);
        rig.context.sampleRate = rate;
        for (float level : levels) {
            for (int p = 192; p < 276; p++) rig.patch.values[p] = level;
            for (int p : {198, 199, 200, 216, 217, 218, 231, 232, 233, 249, 250, 251, 258, 259, 260})
                rig.patch.values[p] = 1.0f;
            for (double tempo : tempi) {
                rig.context.samplesPerBeat = tempo;
                rig.transport = tempo; // also a hostile transport position
                // Every kind and instance, empty and invalid values, in varying company.
                const float slots[] = {0, 1, 2, 3, 4, 5, 6, 7, 33, 34, 35, 36, 37, 38, 65, 66, 67, 68, 69, 70, 96, 97};
                const int slotCount = (int)(sizeof slots / sizeof slots[0]);
                for (int i = 0; i < slotCount; i++) {
                    float slot = slots[i];
                    rig.patch.values[kParameterEffectSlot1] = slot;
                    rig.patch.values[kParameterEffectSlot2] = slots[(i + 5) % slotCount];
                    rig.patch.values[kParameterEffectSlot3] = slots[(i * 7 + 3) % slotCount];
                    std::vector<float> left = noise, right = noise;
                    rig.Run(left, right);
                    for (size_t i = 0; i < left.size(); i++) {
                        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]))
                            << "slot " << slot << " level " << level << " tempo " << tempo << " rate " << rate;
                    }
                }
            }
        }
    }
}

} // namespace

namespace {

// Random slot changes, enables, tempi, block lengths and rate changes: every
// sample stays finite, and the pool never hands one block to two buffers.
TEST(EffectsState, RandomSlotChurnKeepsThePoolConsistent) {
    TestPatch patch;
    ShapeData shapes;
    std::memset(&shapes, 0, sizeof shapes);
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 32; k++) shapes.tapGains[i][k] = 0.1f * (k % 5);
    std::unique_ptr<EffectsState> state(new EffectsState());
    ASSERT_TRUE(EngineEffectsInitialise(state.get(), kRate));
    EffectsContext context = {patch.values, &shapes, kRate, 24000.0, 0.0};
    uint32_t x = 2024;
    auto next = [&x](uint32_t range) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % range;
    };
    const double tempi[] = {24000.0, 6000.0, 144000.0, 1.0e9, 0.0};
    float left[64], right[64];
    for (int block = 0; block < 10000; block++) {
        if (next(8) == 0) patch.values[186 + next(3)] = (float)next(98);
        if (next(80) == 0) patch.values[249 + next(3)] = (float)next(2);
        if (next(80) == 0) patch.values[258 + next(3)] = (float)next(2);
        if (next(200) == 0) context.samplesPerBeat = tempi[next(5)];
        if (next(500) == 0) {
            context.sampleRate = next(2) ? 44100.0f : 96000.0f;
            EngineEffectsInitialise(state.get(), context.sampleRate);
        }
        uint32_t frames = 1 + next(64);
        for (uint32_t i = 0; i < frames; i++) left[i] = right[i] = (float)next(1000) / 500.0f - 1.0f;
        EngineEffectsProcess(state.get(), &context, left, right, frames);
        context.transportPosition += frames;
        for (uint32_t i = 0; i < frames; i++) ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));

        int owners[kEffectsPoolBlockCount] = {};
        for (int kind : {EffectKindFlanger, EffectKindPatternDelay, EffectKindDelayLine}) {
            for (int i = 0; i < 3; i++) {
                const EffectBuffer* buffer = kind == EffectKindFlanger        ? &state->flanger[i].buffer
                                             : kind == EffectKindPatternDelay ? &state->patternDelay[i].buffer
                                                                              : &state->delayLine[i].buffer;
                if (buffer->poolBlock < 0) continue;
                ASSERT_LT(buffer->poolBlock, (int)kEffectsPoolBlockCount);
                owners[buffer->poolBlock]++;
                EXPECT_EQ(state->pool[buffer->poolBlock].ownerKind, kind);
                EXPECT_EQ(state->pool[buffer->poolBlock].ownerInstance, i);
                EXPECT_LE(buffer->length, state->poolCapacity);
                EXPECT_LT(buffer->writeIndex, buffer->length);
            }
        }
        for (int owner : owners) ASSERT_LE(owner, 1) << "block " << block;
    }
    EngineEffectsShutdown(state.get());
}

} // namespace
