// Modulators measured block by block: envelope stage times against the
// envelope-time mapping, LFO periods (free and tempo-synced), sample and
// hold, the 30 assignments, and finite output at every extreme.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/DisplayFeed.h"
#include "engine/ParameterTable.h"
#include "engine/ShapeData.h"
#include "engine/ShapeEvaluate.h"
#include "engine/modulation/Modulation.h"
#include "engine/modulation/ModulationCurve.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr uint32_t kBlock = 32;

// Curve storage for tests: every curve a straight line (0,0)-(1,1) unless a
// test sets its own points.
struct TestShapes {
    ShapeData data;
    ShapePoint points[kShapeCount][8];

    TestShapes() {
        std::memset(&data, 0, sizeof data);
        for (int c = 0; c < kShapeCount; c++) Set(c, {{0, 0, 0}, {1, 1, 0}});
    }
    void Set(int curve, std::initializer_list<ShapePoint> list, uint16_t loop = 0) {
        int n = 0;
        for (const ShapePoint& p : list) points[curve][n++] = p;
        data.shapes[curve].points = points[curve];
        data.shapes[curve].pointCount = (uint16_t)n;
        data.shapes[curve].loopPoint = loop;
    }
};

// Parameter defaults the modulators read (other parameters stay 0).
struct TestPatch {
    float values[kParameterCount] = {};
    TestPatch() {
        // Amount parameters default to 0.5 (no modulation).
        for (int p = 87; p <= 95; p++) values[p] = 0.5f;
        for (int p = 117; p <= 125; p++) values[p] = 0.5f;
        for (int p = 138; p <= 143; p++) values[p] = 0.5f;
        for (int p = 168; p <= 185; p++) values[p] = 0.5f;
        for (int n = 0; n < 3; n++) {
            values[69 + n] = 0.5f; // linear attack
            values[72 + n] = 0.5f; // linear decay
            values[75 + n] = 0.5f; // linear release
            values[96 + n] = 1.0f; // loop
        }
        values[kParameterAmpSustainLevel] = 1.0f; // amp sustain
    }
};

// Envelope-time value for `seconds` (inverse of 32 v^5).
float TimeValue(float seconds) { return std::pow(seconds / 32.0f, 0.2f); }

struct Rig {
    TestShapes shapes;
    TestPatch patch;
    ModulationAssignments assignments{};
    ModulationContext context{};
    ModulationVoiceInput voice{};
    ModulatorState state{};

    Rig() {
        context.assignments = &assignments;
        context.shapes = &shapes.data;
        context.sampleRate = kRate;
        context.samplesPerBeat = kRate / 2; // 120 BPM
        context.modWheel = 0.25f;
        context.channelPressure = 0.0f;
        context.heldNotes = 1;
        voice.velocity = 0.8f;
    }
    void Start() {
        ModulationAssignmentsPrepare(&assignments, patch.values);
        EngineModulatorsStart(&state, patch.values, true, nullptr);
    }
    // One block on a scratch copy of the patch (the caller's values stay).
    float Step(bool released = false, uint32_t frames = kBlock) {
        float scratch[kParameterCount];
        std::memcpy(scratch, patch.values, sizeof scratch);
        return EngineModulatorsUpdate(&state, &context, &voice, released, frames, scratch, true);
    }
};

// ---------------------------------------------------------------------------
// Envelopes

struct EnvelopeTimeCase {
    const char* name;
    float seconds;
};

class EnvelopeTimes : public ::testing::TestWithParam<EnvelopeTimeCase> {};

// Envelope 1: attack reaches 1 after the attack time, decay reaches the
// sustain level after the decay time, and release reaches 0 after the
// release time, each within one control block.
TEST_P(EnvelopeTimes, StagesLastTheirMappedTimes) {
    const float seconds = GetParam().seconds;
    const float expected = seconds * kRate;
    Rig rig;
    rig.patch.values[kParameterEnvelope1AttackTime] = TimeValue(seconds);  // attack
    rig.patch.values[kParameterEnvelope1DecayTime] = TimeValue(seconds);   // decay
    rig.patch.values[kParameterEnvelope1ReleaseTime] = TimeValue(seconds); // release
    rig.patch.values[kParameterEnvelope1SustainLevel] = 0.25f;             // sustain
    rig.Start();

    uint32_t samples = 0;
    float halfway = -1.0f;
    while (rig.state.envelopes[1].stage <= EnvelopeStageAttack && samples < 10 * kRate) {
        rig.Step();
        samples += kBlock;
        if (halfway < 0.0f && samples >= expected / 2) halfway = rig.state.envelopes[1].value;
    }
    EXPECT_NEAR(samples, expected, kBlock) << "attack";
    EXPECT_NEAR(halfway, 0.5f, kBlock / expected + 0.01f) << "a linear attack is half way at half time";

    while (rig.state.envelopes[1].stage != EnvelopeStageSustain && samples < 10 * kRate) {
        rig.Step();
        samples += kBlock;
    }
    EXPECT_NEAR(samples, 2 * expected, kBlock) << "attack and decay (no hold)";

    for (int i = 0; i < 200; i++) rig.Step();
    EXPECT_FLOAT_EQ(rig.state.envelopes[1].value, 0.25f) << "sustain holds";
    EXPECT_EQ(rig.state.envelopes[1].stage, (uint32_t)EnvelopeStageSustain);

    samples = 0;
    while (rig.state.envelopes[1].value > 0.0f && samples < 10 * kRate) {
        rig.Step(true);
        samples += kBlock;
    }
    EXPECT_NEAR(samples, expected, kBlock) << "release";
}

INSTANTIATE_TEST_SUITE_P(Times, EnvelopeTimes,
                         ::testing::Values(EnvelopeTimeCase{"ms10", 0.010f}, EnvelopeTimeCase{"ms100", 0.100f},
                                           EnvelopeTimeCase{"ms500", 0.5f}, EnvelopeTimeCase{"s2", 2.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Envelope, DelayHoldsZeroThenAttackZeroJumpsToOne) {
    Rig rig;
    rig.patch.values[kParameterEnvelope1DelayTime] = TimeValue(0.1f); // delay 100 ms, attack 0
    rig.patch.values[kParameterEnvelope1HoldTime] = TimeValue(0.05f); // hold 50 ms
    rig.patch.values[kParameterEnvelope1DecayTime] = TimeValue(0.1f);
    rig.Start();
    EXPECT_EQ(rig.state.envelopes[1].value, 0.0f);
    uint32_t samples = 0;
    while (rig.state.envelopes[1].value == 0.0f && samples < kRate) {
        rig.Step();
        samples += kBlock;
    }
    EXPECT_NEAR(samples, 0.1f * kRate, kBlock);
    EXPECT_EQ(rig.state.envelopes[1].value, 1.0f);
    uint32_t held = 0;
    while (rig.state.envelopes[1].value == 1.0f && held < kRate) {
        rig.Step();
        held += kBlock;
    }
    EXPECT_NEAR(held, 0.05f * kRate, 2 * kBlock);
}

TEST(Envelope, NoDelayNoAttackStartsAtOneInHold) {
    Rig rig;
    rig.patch.values[kParameterAmpAttackTime] = 0.0f; // amp attack 0
    rig.Start();
    EXPECT_EQ(rig.state.envelopes[0].stage, (uint32_t)EnvelopeStageHold);
    EXPECT_EQ(rig.state.envelopes[0].value, 1.0f);
    EXPECT_EQ(rig.state.envelopes[1].stage, (uint32_t)EnvelopeStageHold);
    // Update returns the value from before the block.
    EXPECT_EQ(rig.Step(), 1.0f);
}

TEST(Envelope, CurvesShapeTheDecay) {
    // Decay curve 0.4 gives 1 - (1 - t)^2 of the way to sustain 0: at half
    // time the envelope is at (1 - 0.5)^2 = 0.25.
    struct Row {
        float curve;
        float expectedAtHalf;
    } rows[] = {{0.5f, 0.5f}, {0.4f, 0.25f}, {0.6f, 1.0f - 0.25f}, {0.0f, std::pow(0.5f, 6.0f)}};
    for (const Row& row : rows) {
        Rig rig;
        rig.patch.values[kParameterEnvelope1DecayTime] = TimeValue(0.2f);
        rig.patch.values[kParameterEnvelope1DecayCurve] = row.curve;
        rig.Start(); // attack 0: hold stage of length 0, decay starts
        uint32_t samples = 0;
        while (samples + kBlock <= 0.1f * kRate) {
            rig.Step();
            samples += kBlock;
        }
        // 150 blocks: exactly half of the decay (hold has no length).
        EXPECT_NEAR(rig.state.envelopes[1].value, row.expectedAtHalf, 0.02f) << "curve " << row.curve;
    }
}

TEST(Envelope, AmplitudeSustainIsSquared) {
    Rig rig;
    rig.patch.values[kParameterAmpAttackTime] = 0.0f;
    rig.patch.values[kParameterAmpDecayTime] = TimeValue(0.01f);
    rig.patch.values[kParameterAmpSustainLevel] = 0.5f;
    rig.Start();
    for (int i = 0; i < 100; i++) rig.Step();
    EXPECT_FLOAT_EQ(rig.state.envelopes[0].value, 0.25f);
}

// ---------------------------------------------------------------------------
// LFOs

// Samples until the LFO's phase first wraps.
uint32_t SamplesToWrap(Rig& rig, int lfo, uint32_t limit) {
    uint32_t samples = 0;
    while (!rig.state.lfos[lfo].wrapped && samples < limit) {
        rig.Step();
        samples += kBlock;
    }
    return samples;
}

struct LfoCase {
    const char* name;
    float rate;
    bool sync;
    double samplesPerBeat;
    double expectedSamples;
};

class LfoPeriod : public ::testing::TestWithParam<LfoCase> {};

TEST_P(LfoPeriod, CompletesItsCycleOnTime) {
    const LfoCase& c = GetParam();
    Rig rig;
    rig.patch.values[kParameterLFO2Rate] = c.rate; // LFO 2
    rig.patch.values[kParameterLFO2RateTempoSync] = c.sync ? 1.0f : 0.0f;
    rig.context.samplesPerBeat = c.samplesPerBeat;
    rig.Start();
    uint32_t samples = SamplesToWrap(rig, 1, (uint32_t)(c.expectedSamples * 2 + 10 * kBlock));
    EXPECT_NEAR(samples, c.expectedSamples, kBlock + c.expectedSamples * 1e-4);
}

// Free rates are 100 v^4 Hz; synced rates are beats of the host tempo.
INSTANTIATE_TEST_SUITE_P(Rates, LfoPeriod,
                         ::testing::Values(LfoCase{"free_1Hz", std::pow(0.01f, 0.25f), false, 24000, kRate / 1.0},
                                           LfoCase{"free_10Hz", std::pow(0.1f, 0.25f), false, 24000, kRate / 10.0},
                                           LfoCase{"free_50Hz", std::pow(0.5f, 0.25f), false, 24000, kRate / 50.0},
                                           // rate 16/27 picks index 15: one beat
                                           LfoCase{"sync_beat_120bpm", 16.0f / 27.0f, true, 24000, 24000},
                                           LfoCase{"sync_beat_90bpm", 16.0f / 27.0f, true, 32000, 32000},
                                           // index 9 ("1/1"): four beats; index 17 ("1/4T"): 2/3 beat
                                           LfoCase{"sync_bar", 9.5f / 27.0f, true, 24000, 96000},
                                           LfoCase{"sync_quarter_triplet", 17.5f / 27.0f, true, 24000, 16000},
                                           LfoCase{"sync_slowest", 0.0f, true, 12000, 12000.0 * 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lfo, ShapeComesFromItsCurveAndLoopOffStopsAtTheEnd) {
    Rig rig;
    rig.shapes.Set(18, {{0, 0.2f, 0}, {0.5f, 1, 0}, {1, 0.6f, 0}});
    rig.patch.values[kParameterLFO1Rate] = std::pow(0.1f, 0.25f); // 10 Hz: 4800 samples
    rig.patch.values[kParameterLFO1RateTempoSync] = 0.0f;
    rig.patch.values[kParameterLFO1Loop] = 0.0f; // loop off
    rig.Start();
    rig.Step();
    EXPECT_FLOAT_EQ(rig.state.sources[ModulationSourceLfo1], 0.2f) << "read before the phase advances";
    EXPECT_FLOAT_EQ(rig.state.sources[ModulationSourceLfo1Bipolar], -0.6f);
    for (int i = 0; i < 75; i++) rig.Step(); // 2432 samples: past the peak at 2400
    EXPECT_GT(rig.state.sources[ModulationSourceLfo1], 0.95f);
    for (int i = 0; i < 200; i++) rig.Step();
    EXPECT_EQ(rig.state.lfos[0].phase, 1.0f);
    EXPECT_FLOAT_EQ(rig.state.sources[ModulationSourceLfo1], 0.6f);
}

TEST(Lfo, TempoChangeChangesTheSyncedPeriod) {
    Rig rig;
    rig.patch.values[kParameterLFO1Rate] = 16.0f / 27.0f; // one beat
    rig.patch.values[kParameterLFO1RateTempoSync] = 1.0f;
    rig.Start();
    rig.context.samplesPerBeat = 12000; // 240 BPM
    EXPECT_NEAR(SamplesToWrap(rig, 0, 100000), 12000, kBlock);
}

TEST(Lfo, PhaseCarriesToANewVoiceUnlessPoly) {
    Rig rig;
    rig.Start();
    ModulatorState carry = rig.state;
    carry.lfos[0].phase = 0.3f;
    carry.lfos[1].phase = 0.4f;
    carry.lfos[2].phase = 0.5f;
    rig.patch.values[kParameterLFO2Poly] = 1.0f; // LFO 2 poly
    ModulatorState fresh{};
    EngineModulatorsStart(&fresh, rig.patch.values, false, &carry);
    EXPECT_FLOAT_EQ(fresh.lfos[0].phase, 0.3f);
    EXPECT_FLOAT_EQ(fresh.lfos[1].phase, 0.0f);
    EXPECT_FLOAT_EQ(fresh.lfos[2].phase, 0.5f);
    EngineModulatorsStart(&fresh, rig.patch.values, true, &carry);
    EXPECT_FLOAT_EQ(fresh.lfos[0].phase, 0.0f) << "no note held: every LFO starts at 0";
}

// ---------------------------------------------------------------------------
// Math modulators

struct HoldCase {
    const char* name;
    float rateValue;
    double expectedInterval; // samples between held values
};

class SampleAndHold : public ::testing::TestWithParam<HoldCase> {};

// Math 1 samples Noise 1 (new every block): the held value changes exactly
// at the sample-and-hold rate.
TEST_P(SampleAndHold, StepsAtItsRate) {
    const HoldCase& c = GetParam();
    Rig rig;
    rig.patch.values[kParameterMath1Source] = 20.0f; // source item 20: Noise 1
    rig.patch.values[kParameterMath1SHRate] = c.rateValue;
    rig.Start();
    rig.Step();
    float held = rig.state.maths[0].held;
    int changes = 0;
    const uint32_t total = 48000;
    for (uint32_t samples = 0; samples < total; samples += kBlock) {
        rig.Step();
        if (rig.state.maths[0].held != held) changes++;
        held = rig.state.maths[0].held;
    }
    double expected = total / c.expectedInterval;
    EXPECT_NEAR(changes, expected, 1.0 + expected * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleAndHold,
                         ::testing::Values(HoldCase{"every_block", 1.0f, kBlock},
                                           HoldCase{"hz10", std::pow(0.1f, 0.25f), kRate / 10.0},
                                           HoldCase{"hz50", std::pow(0.5f, 0.25f), kRate / 50.0},
                                           HoldCase{"hz2", std::pow(0.02f, 0.25f), kRate / 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Math, SmoothingFollowsAndCurveRemapsWithSign) {
    Rig rig;
    rig.patch.values[kParameterMath1Source] = 17.0f; // LFO 1 (bi)
    rig.patch.values[kParameterMath1SHRate] = 1.0f;
    rig.patch.values[kParameterMath1Smoothing] = 0.0f; // 200 Hz smoothing
    rig.shapes.Set(18, {{0, 0.1f, 0}, {1, 0.1f, 0}});  // LFO 1 constant 0.1: bipolar -0.8
    rig.shapes.Set(13, {{0, 0, 0}, {1, 0.5f, 0}});     // remap halves the magnitude
    rig.Start();
    for (int i = 0; i < 50; i++) rig.Step();
    // Block 1 reads the LFO's value after it ran; held settles to -0.8.
    EXPECT_NEAR(rig.state.maths[0].smoothed, -0.8f, 1e-3f);
    EXPECT_NEAR(rig.state.sources[ModulationSourceMath1], -0.4f, 1e-3f);

    Rig slow;
    slow.patch.values[kParameterMath1Source] = 9.0f; // velocity 0.8
    slow.patch.values[kParameterMath1SHRate] = 1.0f;
    slow.patch.values[kParameterMath1Smoothing] = 1.0f; // heavy smoothing: 200 / (1 + 399 x 5.06) Hz
    slow.Start();
    slow.Step();
    EXPECT_NEAR(slow.state.sources[ModulationSourceMath1], 0.8f, 1e-6f) << "starts at the first held value";
    slow.voice.velocity = 0.0f;
    slow.Step();
    float after = slow.state.sources[ModulationSourceMath1];
    EXPECT_LT(after, 0.8f);
    EXPECT_GT(after, 0.75f) << "0.1 Hz smoothing moves little in one block";
}

TEST(Math, NoSourceHoldsZero) {
    Rig rig;
    rig.patch.values[kParameterMath1Source] = 0.0f;
    rig.Start();
    for (int i = 0; i < 5; i++) rig.Step();
    EXPECT_EQ(rig.state.sources[ModulationSourceMath1], 0.0f);
}

// ---------------------------------------------------------------------------
// Note sources and noise

TEST(Sources, NoteDerivedValues) {
    Rig rig;
    rig.context.heldNotes = 2;
    rig.context.channelPressure = 0.25f;
    rig.voice.notePressure = 0.5f;
    rig.voice.pitchCents = 1200.0f;
    rig.voice.glideOffset = -240.0f;
    rig.state.perNoteRandom[1] = 0.375f;
    rig.Start();
    rig.Step();
    const float* s = rig.state.sources;
    EXPECT_FLOAT_EQ(s[ModulationSourceKeyTrack], 0.5f + 960.0f / 9600.0f);
    EXPECT_FLOAT_EQ(s[ModulationSourceVelocity], 0.8f);
    EXPECT_FLOAT_EQ(s[ModulationSourceModWheel], 0.25f);
    EXPECT_FLOAT_EQ(s[ModulationSourcePressure], 0.75f);
    EXPECT_FLOAT_EQ(s[ModulationSourcePerNoteRandom2], 0.375f);
    EXPECT_FLOAT_EQ(s[ModulationSourceNoteHeldCount], 0.75f);
    EXPECT_FLOAT_EQ(s[ModulationSourceNoteIsHeld], 1.0f);
    rig.Step(true);
    EXPECT_FLOAT_EQ(rig.state.sources[ModulationSourceNoteIsHeld], 0.0f);
}

TEST(Sources, NoiseDrawsFromTheVoiceGenerator) {
    Rig rig;
    rig.state.noiseState = 1;
    rig.Start();
    rig.Step();
    uint32_t x = 1;
    float expected[3];
    for (float& e : expected) {
        x = x * 1103515245u + 12345u;
        e = (float)(x % 65536u) / 65536.0f;
    }
    EXPECT_FLOAT_EQ(rig.state.sources[ModulationSourceNoise1], expected[0]);
    EXPECT_FLOAT_EQ(rig.state.sources[ModulationSourceNoise2], expected[1]);
    EXPECT_FLOAT_EQ(rig.state.sources[ModulationSourceNoise3], expected[2]);
    EXPECT_EQ(rig.state.noiseState, x);
}

// ---------------------------------------------------------------------------
// Assignments: with every modulator at a known value, each of the 30
// assignments moves its destination by (2a - 1) x source from the base.
//
// Known values: LFOs 1-3 read constant curves 0.6, 0.7, 0.9; envelopes 1-3
// start in hold at 1 (no delay, no attack); math 1 and 2 pass velocity 0.8
// and the mod wheel 0.25 unsmoothed; matrix sources 1-3 are Velocity (0.8),
// Mod Wheel (0.25) and LFO 3 (bi) (0.8).

struct AssignmentCase {
    const char* name;
    int destinationParameter; // the assignment's destination parameter
    int amountParameter;
    int target; // parameter it modulates
    float amount;
    float base;
    float expected;
};

class Assignments : public ::testing::TestWithParam<AssignmentCase> {};

TEST_P(Assignments, MoveTheirDestination) {
    const AssignmentCase& c = GetParam();
    Rig rig;
    rig.shapes.Set(18, {{0, 0.6f, 0}, {1, 0.6f, 0}});
    rig.shapes.Set(19, {{0, 0.7f, 0}, {1, 0.7f, 0}});
    rig.shapes.Set(20, {{0, 0.9f, 0}, {1, 0.9f, 0}});
    rig.patch.values[kParameterMath1SHRate] = rig.patch.values[kParameterMath2SHRate] = 1.0f;
    rig.patch.values[kParameterMath1Source] = 9.0f;  // velocity
    rig.patch.values[kParameterMath2Source] = 10.0f; // mod wheel
    rig.patch.values[kParameterMatrixSource1] = 9.0f;
    rig.patch.values[kParameterMatrixSource2] = 10.0f;
    rig.patch.values[kParameterMatrixSource3] = 19.0f; // LFO 3 (bi)
    rig.patch.values[c.destinationParameter] = (float)(c.target + 1);
    rig.patch.values[c.amountParameter] = c.amount;
    rig.patch.values[c.target] = c.base;
    rig.Start();

    float snapshot[kParameterCount];
    std::memcpy(snapshot, rig.patch.values, sizeof snapshot);
    EngineModulatorsUpdate(&rig.state, &rig.context, &rig.voice, false, kBlock, snapshot, false);
    EXPECT_NEAR(snapshot[c.target], c.expected, 1e-5f);
    for (int p = 0; p < 276; p++) {
        if (p != c.target) {
            EXPECT_EQ(snapshot[p], rig.patch.values[p]) << "parameter " << p << " untouched";
        }
    }
    EngineModulationRestore(&rig.assignments, rig.patch.values, snapshot);
    EXPECT_EQ(snapshot[c.target], c.base);
}

INSTANTIATE_TEST_SUITE_P(Thirty, Assignments,
                         ::testing::Values(
                             // matrix 1-6: destinations 1, 2, 4, 5, 7, 8 (parameters 150, 151, 153, 154, 156, 157)
                             AssignmentCase{"matrix1_velocity_up_cutoff", 150, 168, 1, 1.0f, 0.1f, 0.9f},
                             AssignmentCase{"matrix2_velocity_down_resonance", 151, 169, 2, 0.0f, 0.9f, 0.1f},
                             AssignmentCase{"matrix4_wheel_half_drive", 153, 171, 3, 0.75f, 0.5f, 0.625f},
                             AssignmentCase{"matrix5_wheel_down_keytrack", 154, 172, 4, 0.25f, 0.5f, 0.375f},
                             AssignmentCase{"matrix7_lfo3bi_up_gen1vol", 156, 174, 15, 1.0f, 0.1f, 0.9f},
                             AssignmentCase{"matrix8_lfo3bi_saturates", 157, 175, 17, 1.0f, 0.5f, 1.0f},
                             // LFO n assignment j: destination 108 + 3 (j - 1) + (n - 1), amount + 9
                             AssignmentCase{"lfo1_a1_cutoff_up", 108, 117, 1, 1.0f, 0.2f, 0.8f},
                             AssignmentCase{"lfo1_a2_pan_down", 111, 120, 17, 0.0f, 0.8f, 0.2f},
                             AssignmentCase{"lfo1_a3_floor_at_zero", 114, 123, 23, 0.0f, 0.3f, 0.0f},
                             AssignmentCase{"lfo2_a1_cutoff_half", 109, 118, 1, 0.75f, 0.2f, 0.55f},
                             AssignmentCase{"lfo2_a2_fine_pitch", 112, 121, 21, 1.0f, 0.0f, 0.7f},
                             AssignmentCase{"lfo2_a3_effect_mix", 115, 124, 234, 0.0f, 1.0f, 0.3f},
                             AssignmentCase{"lfo3_a1_distortion", 110, 119, 27, 0.5f, 0.4f, 0.4f},
                             AssignmentCase{"lfo3_a2_sync", 113, 122, 25, 1.0f, 0.05f, 0.95f},
                             AssignmentCase{"lfo3_a3_lfo1_rate", 116, 125, 102, 0.0f, 1.0f, 0.1f},
                             // Envelope n assignment j: destination 78 + 3 (j - 1) + (n - 1), amount + 9
                             AssignmentCase{"env1_a1_cutoff", 78, 87, 1, 1.0f, 0.0f, 1.0f},
                             AssignmentCase{"env1_a2_resonance_down", 81, 90, 2, 0.25f, 0.75f, 0.25f},
                             AssignmentCase{"env1_a3_volume", 84, 93, 16, 0.625f, 0.5f, 0.75f},
                             AssignmentCase{"env2_a1_pitch", 79, 88, 48, 0.75f, 0.5f, 1.0f},
                             AssignmentCase{"env2_a2_amp_gain", 82, 91, 12, 0.0f, 0.65f, 0.0f},
                             AssignmentCase{"env2_a3_delay_wet", 85, 94, 267, 0.625f, 0.0f, 0.25f},
                             AssignmentCase{"env3_a1_eq_bass", 80, 89, 201, 0.375f, 0.5f, 0.25f},
                             AssignmentCase{"env3_a2_portamento", 83, 92, 45, 1.0f, 0.2f, 1.0f},
                             AssignmentCase{"env3_a3_master_fine", 86, 95, 49, 0.5625f, 0.5f, 0.625f},
                             // Math n assignment j: destination 132 + 2 (j - 1) + (n - 1), amount + 6
                             AssignmentCase{"math1_a1_cutoff", 132, 138, 1, 1.0f, 0.1f, 0.9f},
                             AssignmentCase{"math1_a2_drive_down", 134, 140, 3, 0.0f, 1.0f, 0.2f},
                             AssignmentCase{"math1_a3_flanger_speed", 136, 142, 243, 0.75f, 0.0f, 0.4f},
                             AssignmentCase{"math2_a1_gen2_volume", 133, 139, 16, 1.0f, 0.5f, 0.75f},
                             AssignmentCase{"math2_a2_phase_down", 135, 141, 23, 0.0f, 0.25f, 0.0f},
                             AssignmentCase{"math2_a3_bitcrusher_bits", 137, 143, 222, 0.25f, 0.33f, 0.205f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AssignmentRules, SilentMatrixSlotsAndAddingUp) {
    Rig rig;
    rig.patch.values[kParameterMatrixSource1] = 9.0f;      // matrix source 1: velocity 0.8
    rig.patch.values[kParameterMatrixSource4] = 9.0f;      // matrix source 4: no effect on the sound
    rig.patch.values[kParameterMatrixDestination3] = 2.0f; // matrix destination 3 -> cutoff: no effect
    rig.patch.values[kParameterMatrixAmount3] = 1.0f;
    rig.patch.values[kParameterMatrixDestination10] = 2.0f; // destination 10 -> cutoff: no effect
    rig.patch.values[kParameterMatrixAmount10] = 1.0f;
    rig.patch.values[kParameterMatrixDestination1] = 3.0f; // destination 1 -> resonance, +100%
    rig.patch.values[kParameterMatrixDestination2] = 3.0f; // destination 2 -> resonance, +100%
    rig.patch.values[kParameterMatrixAmount1] = rig.patch.values[kParameterMatrixAmount2] = 1.0f;
    rig.patch.values[kParameterFilterCutoff] = 0.3f;
    rig.patch.values[kParameterFilterResonance] = 0.1f;
    rig.Start();
    float snapshot[kParameterCount];
    std::memcpy(snapshot, rig.patch.values, sizeof snapshot);
    EngineModulatorsUpdate(&rig.state, &rig.context, &rig.voice, false, kBlock, snapshot, false);
    EXPECT_EQ(snapshot[kParameterFilterCutoff], 0.3f);
    EXPECT_EQ(snapshot[kParameterFilterResonance], 1.0f) << "two +100% assignments saturate at 1";
    EXPECT_EQ(rig.assignments.activeCount, 2u);
}

// A destination's contributions add up in assignment order, each clamped:
// the grouping must keep every destination's entries together and in that
// order, and list each destination once, where it first appears.
TEST(AssignmentRules, GroupsKeepEachDestinationsEntriesInAssignmentOrder) {
    const uint16_t destinationFields[] = {kParameterEnvelope1Assignment1Destination,
                                          kParameterLFO1Assignment1Destination,
                                          kParameterMath1Assignment1Destination, kParameterMatrixDestination1};
    const uint16_t fieldCounts[] = {9, 9, 6, 10};
    uint32_t x = 7;
    for (int trial = 0; trial < 200; trial++) {
        TestPatch patch;
        for (int m = 0; m < 3; m++) patch.values[kParameterMatrixSource1 + m] = 9.0f; // velocity
        // Few distinct destinations (and some empty), so groups of every size occur.
        uint32_t spread = 1 + trial % 12;
        for (int f = 0; f < 4; f++) {
            for (int i = 0; i < fieldCounts[f]; i++) {
                x = x * 1664525u + 1013904223u;
                uint32_t pick = (x >> 8) % (spread + 1);
                patch.values[destinationFields[f] + i] = pick == spread ? 0.0f : (float)(2 + 3 * pick);
            }
        }
        ModulationAssignments assignments{};
        ModulationAssignmentsPrepare(&assignments, patch.values);
        // Reference: destinations in order of first appearance, each with its
        // entries in assignment order.
        std::vector<int16_t> order;
        for (uint32_t i = 0; i < assignments.activeCount; i++) {
            int16_t d = assignments.destination[assignments.active[i]];
            if (std::find(order.begin(), order.end(), d) == order.end()) order.push_back(d);
        }
        ASSERT_EQ(assignments.groupCount, order.size());
        uint32_t at = 0;
        for (uint32_t g = 0; g < order.size(); g++) {
            ASSERT_EQ(assignments.groupDestination[g], order[g]) << "trial " << trial << ", group " << g;
            for (uint32_t i = 0; i < assignments.activeCount; i++) {
                uint8_t k = assignments.active[i];
                if (assignments.destination[k] != order[g]) continue;
                ASSERT_LT(at, assignments.activeCount);
                EXPECT_EQ(assignments.grouped[at], k) << "trial " << trial << ", entry " << at;
                EXPECT_EQ(assignments.groupedDestination[at], order[g]);
                EXPECT_EQ(assignments.groupedSource[at], assignments.source[k]);
                at++;
            }
        }
        EXPECT_EQ(at, assignments.activeCount);
    }
}

TEST(AssignmentRules, ModulatedModulatorSettingsReachTheNextBlock) {
    // LFO 2 (constant 1) pushes LFO 1's rate from 0 to 1 (100 Hz): the fetch
    // after the update picks the modulated rate up.
    Rig rig;
    rig.shapes.Set(19, {{0, 1, 0}, {1, 1, 0}});
    rig.patch.values[kParameterLFO1Rate] = 0.0f;
    rig.patch.values[kParameterLFO1RateTempoSync] = 0.0f;
    rig.patch.values[kParameterLFO2Assignment1Destination] = 103.0f; // LFO 2 assignment 1 -> LFO 1 Rate (102)
    rig.patch.values[kParameterLFO2Assignment1Amount] = 1.0f;
    rig.Start();
    rig.Step();
    EXPECT_FLOAT_EQ(rig.state.lfoRates[0], 1.0f);
    EXPECT_EQ(rig.state.lfos[0].phase, 0.0f);
    rig.Step();
    EXPECT_NEAR(rig.state.lfos[0].phase, 100.0f * kBlock / kRate, 1e-6f);
}

// ---------------------------------------------------------------------------
// Curves and the display feed

TEST(ModulationCurve, MatchesTheBreakpointRules) {
    TestShapes shapes;
    shapes.Set(18, {{0.2f, 0.3f, 0}, {0.6f, 0.9f, 2.0f}, {0.8f, 0.1f, -1.0f}}, 1);
    struct Row {
        float x;
        bool loop;
        float expected;
    } rows[] = {
        {0.1f, false, 0.3f},                                  // before the first point
        {0.4f, false, 0.3f + 0.6f * 0.125f},                  // t = 0.5, curvature 2: t^3
        {0.7f, false, 0.9f + (1.0f - 0.25f) * (0.1f - 0.9f)}, // t = 0.5, curvature -1: 1 - (1 - t)^2
        {0.9f, false, 0.1f},                                  // after the last point
        {0.0f, true, 0.9f},                                   // loop point 1 maps x = 0 to 0.6
        {0.5f, true, 0.1f},                                   // maps to 0.6 + 0.5 x 0.4 = 0.8, the last point
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(ModulationCurveRead(&shapes.data, 18, row.loop, row.x), row.expected, 1e-5f) << row.x;
    }
    shapes.Set(19, {{0, 0, 0}});
    EXPECT_EQ(ModulationCurveRead(&shapes.data, 19, false, 0.5f), 0.0f) << "one point is not a curve";
    EXPECT_EQ(ModulationCurveRead(nullptr, 18, false, 0.5f), 0.0f);
}

TEST(DisplayFeedWrites, HistoryIntervalInUseAndIndicators) {
    Rig rig;
    rig.patch.values[kParameterLFO1Assignment1Destination] = 2.0f; // LFO 1 -> cutoff
    rig.patch.values[kParameterMath2Source] = 6.0f;                // math 2 samples envelope 2 (item 6)
    rig.Start();
    rig.Step();
    DisplayFeed* feed = new DisplayFeed;
    DisplayFeedInitialise(feed);
    // 750 samples per entry at 48 kHz: 1,024 frames write two entries from a
    // zero countdown (one at once, one after 750), then one per 750.
    EngineModulationDisplayHistory(feed, &rig.state, &rig.assignments, kRate, 1024);
    EXPECT_EQ(feed->historyIndex, 2u);
    EngineModulationDisplayHistory(feed, &rig.state, &rig.assignments, kRate, 1024);
    EXPECT_EQ(feed->historyIndex, 3u);
    EXPECT_EQ(feed->modulatorInUse[10], 1) << "LFO 1 has a destination";
    EXPECT_EQ(feed->modulatorInUse[1], 1) << "envelope 2 feeds math 2";
    EXPECT_EQ(feed->modulatorInUse[11], 0);
    EXPECT_EQ(feed->modulatorHistory[0][0], rig.state.sources[ModulationSourceEnvelope1]);
    EXPECT_EQ(feed->modulatorHistory[3][0], 0.0f) << "slots without a modulator stay 0";

    EngineModulationDisplayIndicators(feed, &rig.state);
    EXPECT_EQ(feed->indicatorValues[10], rig.state.lfos[0].phase);
    EXPECT_EQ(feed->indicatorValid[5], 1);
    EXPECT_EQ(feed->indicatorValid[0], 0);

    float base[kParameterCount] = {}, modulated[kParameterCount] = {};
    modulated[1] = 0.25f;
    EngineModulationDisplayAmounts(feed, modulated, base);
    EXPECT_EQ(feed->modulationAmounts[1], 0.25f);

    // A zero sample rate or a giant render still ends, with a bounded count.
    EngineModulationDisplayHistory(feed, &rig.state, &rig.assignments, 0.0f, 4000000000u);
    EngineModulationDisplayHistory(feed, &rig.state, &rig.assignments, kRate, 4000000000u);
    EXPECT_LT(feed->historyIndex, 128u);
    EXPECT_GE(feed->historyCountdown, 0);
    delete feed;
}

// ---------------------------------------------------------------------------
// Extremes: every parameter the modulators read at 0, 1 and its discrete
// limits, with zero and absurd tempi and sample rates, keeps every source
// and every modulated value finite and inside its range.

TEST(Extremes, EveryReadParameterAtItsLimitsStaysFinite) {
    const std::vector<float> levels = {0.0f, 1.0f, 24.0f, 25.0f, 276.0f, 277.0f, -1.0f, NAN, INFINITY};
    const double tempi[] = {0.0, -1.0, NAN, INFINITY, 1e-9, 1.0, 1e12};
    const float rates[] = {kRate, 1.0f, 0.0f, NAN, 1e9f};
    for (float level : levels) {
        for (double tempo : tempi) {
            for (float rate : rates) {
                Rig rig;
                for (int p = 7; p <= 185; p++) rig.patch.values[p] = level;
                // Assignments that point at real parameters with full amounts.
                if (!(level >= 0.0f && level <= 276.0f)) {
                    for (int p = 78; p <= 86; p++) rig.patch.values[p] = 2.0f;
                    for (int p = 108; p <= 116; p++) rig.patch.values[p] = 103.0f;
                }
                rig.context.samplesPerBeat = tempo;
                rig.context.sampleRate = rate;
                rig.shapes.Set(13, {{0, 0, 20}, {1, 1, -20}});
                rig.Start();
                for (int block = 0; block < 40; block++) {
                    float snapshot[kParameterCount];
                    std::memcpy(snapshot, rig.patch.values, sizeof snapshot);
                    float before = EngineModulatorsUpdate(&rig.state, &rig.context, &rig.voice, block >= 20,
                                                          block % 3 == 0 ? 0 : kBlock, snapshot, true);
                    ASSERT_TRUE(std::isfinite(before));
                    for (float s : rig.state.sources)
                        ASSERT_TRUE(std::isfinite(s)) << level << " " << tempo << " " << rate;
                    for (uint32_t k = 0; k < rig.assignments.activeCount; k++) {
                        float v = snapshot[rig.assignments.destination[rig.assignments.active[k]]];
                        ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v << " level " << level << " dest "
                                                            << rig.assignments.destination[rig.assignments.active[k]];
                    }
                    for (const ModulatorEnvelope& e : rig.state.envelopes)
                        ASSERT_TRUE(e.value >= 0.0f && e.value <= 1.0f);
                    for (const ModulatorLfo& l : rig.state.lfos) ASSERT_TRUE(l.phase >= 0.0f && l.phase <= 1.0f);
                }
            }
        }
    }
}


// The modulators' curve reader and the voice path's ShapeEvaluate read the
// same curves alike (the modulators' power is the fast one: within 1e-3).
TEST(ModulationCurve, AgreesWithShapeEvaluate) {
    TestShapes shapes;
    uint32_t x = 12345;
    auto random = [&x] {
        x = x * 1103515245u + 12345u;
        return (float)(x >> 8) / 16777216.0f;
    };
    for (int trial = 0; trial < 200; trial++) {
        const int count = 2 + trial % 7;
        std::vector<ShapePoint> points(count);
        float at = 0.0f;
        for (int i = 0; i < count; i++) {
            at = i == 0 ? (trial % 3 == 0 ? 0.0f : 0.2f * random()) : std::fmin(1.0f, at + 0.3f * random());
            points[i] = {at, random(), (random() - 0.5f) * 12.0f};
        }
        ShapePoint* stored = shapes.points[18];
        for (int i = 0; i < count && i < 8; i++) stored[i] = points[i];
        shapes.data.shapes[18].pointCount = (uint16_t)count;
        shapes.data.shapes[18].loopPoint = (uint16_t)(trial % 4);
        for (int step = 0; step <= 64; step++) {
            float position = step / 64.0f;
            for (bool loop : {false, true}) {
                float expected = ShapeEvaluate(&shapes.data, 18, loop, position);
                float value = ModulationCurveRead(&shapes.data, 18, loop, position);
                ASSERT_NEAR(value, expected, 1e-3f) << "trial " << trial << " x " << position << " loop " << loop;
            }
        }
    }
}

// Settings are fetched whole once per render and then as they are modulated
// or moved: a base change between renders and a moving (dragged) setting
// inside a render both reach the modulators by the next block.
TEST(Fetch, BaseChangesBetweenRendersAndMovingSettingsArrive) {
    Rig rig;
    rig.patch.values[kParameterLFO1Rate] = 0.0f;
    rig.patch.values[kParameterLFO1RateTempoSync] = 0.0f;
    rig.Start();
    rig.Step();
    rig.Step();
    rig.patch.values[kParameterLFO1Rate] = 0.5f; // the host moves LFO 1's rate
    rig.Step();
    EXPECT_EQ(rig.state.lfoRates[0], 0.0f) << "within the render the base stands";
    ModulationAssignmentsPrepare(&rig.assignments, rig.patch.values); // next render
    rig.Step();
    EXPECT_EQ(rig.state.lfoRates[0], 0.5f);

    rig.context.movingParameter = 103; // LFO 2's rate is being dragged
    rig.patch.values[kParameterLFO2Rate] = 0.25f;
    rig.Step();
    EXPECT_EQ(rig.state.lfoRates[1], 0.25f);
    rig.patch.values[kParameterLFO2Rate] = 0.3f;
    rig.Step();
    EXPECT_EQ(rig.state.lfoRates[1], 0.3f);
}

// Between renders a voice fetches all its settings again only when one may
// differ from its base value: after a setting's base changed, and also when
// a setting stops being modulated or moved while every base value stays.
// Either way the next block sees the base value.
TEST(Fetch, SettingsNoLongerModulatedOrMovedReturnToTheirBase) {
    struct Case {
        const char* name;
        bool assigned; // LFO 1 modulates LFO 2's rate in the first render
        bool moved;    // LFO 2's rate is dragged to 0.3 in the first render
    } cases[] = {{"assignment removed", true, false}, {"drag ended", false, true}};
    for (const Case& c : cases) {
        Rig rig;
        rig.patch.values[kParameterLFO2Rate] = 0.25f;
        rig.patch.values[kParameterLFO1Rate] = 0.3f;
        if (c.assigned) {
            rig.patch.values[kParameterLFO1Assignment1Destination] = (float)(kParameterLFO2Rate + 1);
            rig.patch.values[kParameterLFO1Assignment1Amount] = 1.0f;
        }
        rig.Start();
        ModulationAssignmentsPrepare(&rig.assignments, rig.patch.values, c.moved ? kParameterLFO2Rate : -1);
        rig.context.movingParameter = c.moved ? kParameterLFO2Rate : -1;
        for (int block = 0; block < 8; block++) {
            if (c.moved) rig.patch.values[kParameterLFO2Rate] = 0.3f; // the dragged value in the snapshot
            rig.Step();
            rig.patch.values[kParameterLFO2Rate] = 0.25f;
        }
        ASSERT_NE(rig.state.lfoRates[1], 0.25f) << c.name;
        // The next render: every base value as before, nothing modulated or moved.
        rig.patch.values[kParameterLFO1Assignment1Destination] = 0.0f;
        rig.context.movingParameter = -1;
        ModulationAssignmentsPrepare(&rig.assignments, rig.patch.values, -1);
        rig.Step();
        EXPECT_EQ(rig.state.lfoRates[1], 0.25f) << c.name;
    }
}

// A voice skips the values of envelopes and LFOs nobody reads. Whatever reads
// them later (a release start, the display copy) must see exactly what a full
// update would have left: released during the attack, the decay and the
// sustain, with shaped curves, the skipping voice copied into a full update
// after every block agrees bit for bit with a voice that never skipped.
TEST(SkipUnread, ValuesWorkedOutLaterAreExact) {
    for (int releaseBlock : {3, 40, 400}) {
        Rig full;
        for (int n = 0; n < 3; n++) {
            full.patch.values[54 + n] = TimeValue(0.005f + 0.002f * n); // attack
            full.patch.values[60 + n] = TimeValue(0.05f);               // decay
            full.patch.values[66 + n] = 0.4f;                           // sustain
            full.patch.values[63 + n] = TimeValue(0.03f);               // release
            full.patch.values[69 + n] = 0.2f + 0.3f * n;                // curves
            full.patch.values[72 + n] = 0.9f - 0.3f * n;
            full.patch.values[75 + n] = 0.15f + 0.35f * n;
        }
        full.patch.values[kParameterEnvelope2Assignment2Destination] =
            2.0f; // envelope 2, assignment 2 reads it: only 1 and 3 skip
        full.patch.values[kParameterEnvelope2Assignment2Amount] = 0.7f;
        Rig skipping;
        std::memcpy(skipping.patch.values, full.patch.values, sizeof full.patch.values);
        skipping.context.skipUnread = true;
        full.Start();
        skipping.Start();
        bool leftPending = false;
        for (int block = 0; block < 1000; block++) {
            bool released = block >= releaseBlock;
            full.Step(released);
            skipping.Step(released);
            leftPending |= skipping.state.envelopes[1].pending != 0;
            Rig display; // a full update of a copy, as the display copy runs
            std::memcpy(display.patch.values, full.patch.values, sizeof full.patch.values);
            ModulationAssignmentsPrepare(&display.assignments, display.patch.values);
            ModulatorState fromFull = full.state;
            display.state = skipping.state;
            display.Step(released);
            ModulatorState fromSkipping = display.state;
            display.state = fromFull;
            display.Step(released);
            for (uint32_t e = 0; e < kModulationEnvelopeCount; e++) {
                ASSERT_EQ(fromSkipping.envelopes[e].value, display.state.envelopes[e].value)
                    << "release at " << releaseBlock << ", block " << block << ", envelope " << e;
                ASSERT_EQ(fromSkipping.envelopes[e].releaseStart, display.state.envelopes[e].releaseStart);
            }
            for (uint32_t k = 0; k < kModulationSourceCount; k++)
                ASSERT_EQ(fromSkipping.sources[k], display.state.sources[k]);
        }
        EXPECT_TRUE(leftPending) << "envelope 1 is read by nobody: its values wait";
        EXPECT_EQ(skipping.state.envelopes[2].pending, 0u) << "envelope 2 is read";
    }
}

} // namespace

namespace {

// A voice skipping what nobody reads still gives each note source to the
// assignments and math modulators that read it: the modulated destinations
// agree bit for bit with a voice that works out every source, block by
// block (the note released in the third).
TEST(SkipUnread, NoteSourcesReachTheirReaders) {
    const ModulationSource kSources[] = {
        ModulationSourceKeyTrack,       ModulationSourceVelocity,       ModulationSourceModWheel,
        ModulationSourcePressure,       ModulationSourcePerNoteRandom1, ModulationSourcePerNoteRandom2,
        ModulationSourcePerNoteRandom3, ModulationSourceNoteIsHeld,     ModulationSourceNoteHeldCount,
        ModulationSourceNoise2,
    };
    for (ModulationSource source : kSources) {
        for (bool throughMath : {false, true}) {
            Rig rigs[2]; // [0] works out every source, [1] skips the unread ones
            for (Rig& rig : rigs) {
                rig.context.heldNotes = 2;
                rig.context.channelPressure = 0.25f;
                rig.voice.notePressure = 0.125f;
                rig.voice.pitchCents = 700.0f;
                for (int k = 0; k < 3; k++) rig.state.perNoteRandom[k] = 0.2f + 0.25f * k;
                rig.state.noiseState = 7;
                float value = (float)(source + 1);
                if (throughMath) { // math 1 reads the source; its first assignment moves the cutoff
                    rig.patch.values[kParameterMath1Source] = value;
                    rig.patch.values[kParameterMath1SHRate] = 1.0f;
                    rig.patch.values[kParameterMath1Assignment1Destination] = (float)(kParameterFilterCutoff + 1);
                    rig.patch.values[kParameterMath1Assignment1Amount] = 0.9f;
                } else {
                    rig.patch.values[kParameterMatrixSource1] = value;
                    rig.patch.values[kParameterMatrixDestination1] = (float)(kParameterFilterCutoff + 1);
                    rig.patch.values[kParameterMatrixAmount1] = 0.9f;
                }
                rig.patch.values[kParameterFilterCutoff] = 0.1f;
            }
            rigs[1].context.skipUnread = true;
            for (Rig& rig : rigs) rig.Start();
            bool moved = false;
            for (int block = 0; block < 4; block++) {
                float cutoff[2];
                for (int r = 0; r < 2; r++) {
                    float snapshot[kParameterCount];
                    std::memcpy(snapshot, rigs[r].patch.values, sizeof snapshot);
                    EngineModulatorsUpdate(&rigs[r].state, &rigs[r].context, &rigs[r].voice, block >= 2, kBlock,
                                           snapshot, true);
                    cutoff[r] = snapshot[kParameterFilterCutoff];
                }
                ASSERT_EQ(cutoff[1], cutoff[0]) << "source " << source << (throughMath ? " through math 1" : "")
                                                << ", block " << block;
                moved |= cutoff[0] != 0.1f;
            }
            EXPECT_TRUE(moved) << "source " << source << " moves the cutoff";
        }
    }
}

} // namespace
