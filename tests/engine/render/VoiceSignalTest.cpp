// The voice signal path measured on its output: filter modes, drive, pan,
// and the kernel's instruction-set builds agreeing with each other.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/Voice.h"
#include "tests/engine/render/EngineFixture.h"

namespace {

constexpr double kRate = 48000.0;
constexpr double kMiddleC = 261.6255653;

// A plain sine-like generator (no distortion, no phase offset) without key
// tracking, so its frequency is exact: 261.63 Hz x 2^octaves.
void SetPlainTone(EngineFixture* fixture, int octaves) {
    fixture->Parameter(27) = 0.0f; // Distortion 1
    fixture->Parameter(23) = 0.0f; // Phase
    fixture->Parameter(37) = 0.0f; // Key Track
    // Generator coarse pitch 0.5 + octaves / 6 (snapped to semitones), master coarse for the rest.
    int generator = octaves > 3 ? 3 : (octaves < -3 ? -3 : octaves);
    fixture->Parameter(19) = 0.5f + (float)generator / 6.0f;
    fixture->Parameter(48) = 0.5f + (float)(octaves - generator) / 6.0f;
}

// Level of the tone's fundamental after half a second.
double ToneLevel(float filterMode, float cutoff, int octaves, float drive = 0.0f, int harmonic = 1,
                 float resonance = 0.0f) {
    EngineFixture fixture;
    SetPlainTone(&fixture, octaves);
    fixture.Parameter(5) = filterMode;
    fixture.Parameter(1) = cutoff;
    fixture.Parameter(2) = resonance;
    fixture.Parameter(3) = drive;
    fixture.NoteOn(60);
    fixture.RenderSeconds(0.5);
    double hz = kMiddleC * std::exp2(octaves) * harmonic;
    return SignalComponent(fixture.left, 12000, 24000, hz, kRate);
}

double Decibels(double ratio) { return 20.0 * std::log10(ratio); }

// Cutoff parameter for a frequency: 40 x 537.5^v Hz.
float CutoffFor(double hz) { return (float)(std::log2(hz / 40.0) / std::log2(537.5)); }

TEST(VoiceSignal, EachFilterModeAttenuatesWhatItShould) {
    const float cutoff = CutoffFor(kMiddleC * 4.0); // 1046.5 Hz, two octaves above the low tone
    double reference[3];
    const int octaves[3] = {0, 2, 4};                                             // below, at and above the cutoff
    for (int t = 0; t < 3; t++) reference[t] = ToneLevel(1.0f, 1.0f, octaves[t]); // low pass wide open
    for (double level : reference) ASSERT_GT(level, 0.01);

    struct Row {
        float mode;
        const char* name;
        double minimumDb[3]; // required attenuation of each tone; negative: must stay within that many dB
    } rows[] = {
        // Four one-pole stages: -12 dB at the cutoff, -1 dB two octaves away.
        {1.0f, "low pass", {-1.5, 9.0, 40.0}},
        {2.0f, "high pass", {40.0, 9.0, -1.5}},
        {3.0f, "band pass", {18.0, -6.0, 18.0}},
        // Without resonance the band pass peaks at -4 dB, so the notch is shallow.
        {4.0f, "band stop", {-1.0, 6.0, -1.0}},
    };
    for (const Row& row : rows) {
        for (int t = 0; t < 3; t++) {
            double attenuation = -Decibels(ToneLevel(row.mode, cutoff, octaves[t]) / reference[t]);
            if (row.minimumDb[t] >= 0)
                EXPECT_GT(attenuation, row.minimumDb[t]) << row.name << ", tone " << t;
            else
                EXPECT_LT(std::fabs(attenuation), -row.minimumDb[t]) << row.name << ", tone " << t;
        }
    }
    // A mode outside 1-4 silences the voice.
    EXPECT_LT(ToneLevel(0.0f, 1.0f, 0), 1e-6);
    EXPECT_LT(ToneLevel(5.0f, 1.0f, 0), 1e-6);
}

TEST(VoiceSignal, ResonanceRaisesTheCutoffRegion) {
    const float cutoff = CutoffFor(kMiddleC * 4.0);
    double flat = ToneLevel(1.0f, cutoff, 2, 0.0f, 1, 0.0f);
    double resonant = ToneLevel(1.0f, cutoff, 2, 0.0f, 1, 0.8f);
    EXPECT_GT(Decibels(resonant / flat), 6.0);
}

TEST(VoiceSignal, DriveRaisesOddHarmonics) {
    double clean = ToneLevel(1.0f, 1.0f, 0, 0.0f, 3) / ToneLevel(1.0f, 1.0f, 0, 0.0f, 1);
    double driven = ToneLevel(1.0f, 1.0f, 0, 1.0f, 3) / ToneLevel(1.0f, 1.0f, 0, 1.0f, 1);
    EXPECT_GT(driven, 0.1);
    EXPECT_GT(driven, 5.0 * clean);
}

TEST(VoiceSignal, PanLawAtLeftCentreAndRight) {
    struct Row {
        float pan;
        double rightOverLeftMinimum, rightOverLeftMaximum;
    } rows[] = {{0.0f, 0.0, 1e-4}, {0.5f, 0.98, 1.02}, {1.0f, 1e3, 1e30}}; // the pan polynomial is 0.13 dB off centre
    for (const Row& row : rows) {
        EngineFixture fixture;
        SetPlainTone(&fixture, 0);
        fixture.Parameter(17) = row.pan;
        fixture.NoteOn(60);
        fixture.RenderSeconds(0.3);
        double left = SignalRms(fixture.left, 4800, fixture.left.size());
        double right = SignalRms(fixture.right, 4800, fixture.right.size());
        double ratio = right / std::max(left, 1e-30);
        EXPECT_GE(ratio, row.rightOverLeftMinimum) << "pan " << row.pan;
        EXPECT_LE(ratio, row.rightOverLeftMaximum) << "pan " << row.pan;
    }
}

TEST(VoiceSignal, InvertedGeneratorsCancel) {
    EngineFixture fixture;
    fixture.Parameter(14) = 1.0f;                         // generator 2 on: the same tone as generator 1 ...
    fixture.Parameter(36) = 1.0f;                         // ... inverted
    fixture.Parameter(33) = fixture.Parameter(34) = 1.0f; // both start at phase 0
    fixture.NoteOn(60);
    fixture.RenderSeconds(0.2);
    EXPECT_LT(SignalRms(fixture.left, 0, fixture.left.size()), 1e-6);
}

uint32_t Bits(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Kernel inputs for the lane tests: random voices on three differing curves.
struct KernelCase {
    int mode; // VoiceFilterMode
    bool generator1, generator2;
    bool light; // distortions 2 and 3 at 0 in every lane
};

struct KernelRig {
    ShapeData* shapes = ShapeDataCreateDefault();
    ShapeTable tables[kShapeGeneratorCurveCount] = {}; // fingerprints 0: every table is built
    VoiceBlockShared shared = {};
    KernelRig() {
        shapes->shapes[1].points[1].y = 0.9f; // make the three curves differ
        shapes->shapes[2].points[1].curvature = 3.0f;
        ShapeTablesRefresh(tables, shapes);
        for (int n = 0; n < 2; n++)
            for (int stage = 0; stage < 3; stage++) shared.curves[n][stage] = &tables[3 * n + 2 - stage];
    }
    ~KernelRig() { ShapeDataFree(shapes); }

    // Fills lane l with the inputs of voice firstVoice + l, for voiceCount
    // lanes (a voice's inputs depend on its number only), and silences the
    // lanes up to the padded count. Lanes from silentFrom on get an amplitude
    // envelope of 0, the others one ramping from 0.3 to 0.9.
    void Prepare(const KernelCase& c, VoiceLanes* lanes, uint32_t voiceCount, uint32_t firstVoice = 0,
                 uint32_t silentFrom = kVoiceMaximum) {
        shared.filterMode = c.mode;
        shared.generatorEnabled[0] = c.generator1;
        shared.generatorEnabled[1] = c.generator2;
        std::memset(lanes, 0, sizeof *lanes);
        for (uint32_t v = 0; v < voiceCount; v++) {
            std::mt19937 random(1000 * c.mode + firstVoice + v);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            float parameters[kParameterCount];
            for (float& p : parameters) p = unit(random);
            parameters[kParameterMasterCoarsePitchQuantize] = 1.0f;
            if (c.light)
                for (int n = 0; n < 2; n++)
                    parameters[kParameterGenerator1Distortion2 + n] = parameters[kParameterGenerator1Distortion3 + n] =
                        0.0f;
            EngineVoice voice = {};
            voice.velocity = unit(random);
            voice.phase[0] = unit(random);
            voice.phase[1] = unit(random);
            float pitch = (unit(random) - 0.5f) * 6000.0f;
            float envelope = v >= silentFrom ? 0.0f : 1.0f;
            VoiceAmplitudeSettings amplitude = VoiceAmplitudeSettingsOf(parameters);
            VoiceAmplitudeRamp ramp = VoiceAmplitudeRampOf(VoiceAmplitudeGainOf(&amplitude, voice.velocity), &amplitude,
                                                           0.3f * envelope, 0.9f * envelope, 32);
            VoicePrepareInput input = {48000.0f, VoiceBaseOctaves(48000.0f), pitch, ramp, nullptr};
            VoicePrepareLane(lanes, v, &voice, parameters, &input);
        }
        VoiceLanesSilence(lanes, voiceCount, VoiceLanesPadded(voiceCount));
    }
};

std::vector<KernelCase> KernelCases() {
    std::vector<KernelCase> cases;
    for (int mode = VoiceFilterLowPass; mode <= VoiceFilterSilent; mode++)
        for (int generators = 0; generators < 4; generators++)
            for (bool light : {false, true})
                cases.push_back({mode, (generators & 1) != 0, (generators & 2) != 0, light});
    return cases;
}

// Voice counts that reach every way the kernel covers its lanes: lanes
// alone, a padded group, groups of eight, pairs of groups, and each with
// lanes left alone or padded.
const uint32_t kKernelVoiceCounts[] = {1, 3, 4, 5, 8, 11, 12, 13, 16, 19, 20, 24, 28, 32};

std::string KernelCaseName(const KernelCase& c, uint32_t voices) {
    return "mode " + std::to_string(c.mode) + ", generators " + std::to_string(c.generator1) +
           std::to_string(c.generator2) + (c.light ? ", light" : "") + ", " + std::to_string(voices) + " voices";
}

const VoiceKernelLevel kKernelLevels[] = {VoiceKernelBaseline, VoiceKernelAVX2, VoiceKernelAVX512};

std::string KernelLevelName(VoiceKernelLevel level) {
    switch (level) {
        case VoiceKernelBaseline: return "baseline";
        case VoiceKernelAVX2: return "AVX2";
        case VoiceKernelAVX512: return "AVX512";
    }
    return "level " + std::to_string(level);
}

// Every instruction-set build computes the same samples and states bit for
// bit as the baseline, whatever the voice count.
class VoiceKernelBuild : public testing::TestWithParam<VoiceKernelLevel> {};

TEST_P(VoiceKernelBuild, AgreesWithTheBaseline) {
    VoiceKernelFunction baseline = VoiceKernelForLevel(VoiceKernelBaseline);
    VoiceKernelFunction build = VoiceKernelForLevel(GetParam());
    ASSERT_NE(baseline, nullptr);
    if (!build) GTEST_SKIP() << "no " << KernelLevelName(GetParam()) << " on this processor";

    KernelRig rig;
    static VoiceLanes lanesA, lanesB;
    for (const KernelCase& c : KernelCases()) {
        for (uint32_t voices : kKernelVoiceCounts) {
            rig.Prepare(c, &lanesA, voices);
            lanesB = lanesA;
            float leftA[32] = {}, rightA[32] = {}, leftB[32] = {}, rightB[32] = {};
            for (int block = 0; block < 4; block++) {
                baseline(&lanesA, &rig.shared, voices, voices, 32, leftA, rightA);
                build(&lanesB, &rig.shared, voices, voices, 32, leftB, rightB);
            }
            std::string name = KernelCaseName(c, voices);
            EXPECT_EQ(std::memcmp(leftA, leftB, sizeof leftA), 0) << name;
            EXPECT_EQ(std::memcmp(rightA, rightB, sizeof rightA), 0) << name;
            EXPECT_EQ(std::memcmp(lanesA.stateLeft, lanesB.stateLeft, sizeof lanesA.stateLeft), 0) << name;
            EXPECT_EQ(std::memcmp(lanesA.stateRight, lanesB.stateRight, sizeof lanesA.stateRight), 0) << name;
            EXPECT_EQ(std::memcmp(lanesA.phase, lanesB.phase, sizeof lanesA.phase), 0) << name;
            for (float x : leftA) EXPECT_TRUE(std::isfinite(x)) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, VoiceKernelBuild, testing::Values(VoiceKernelAVX2, VoiceKernelAVX512),
                         [](const testing::TestParamInfo<VoiceKernelLevel>& info) {
                             return KernelLevelName(info.param);
                         });

// A voice renders the same wherever it sits among the lanes and however many
// voices share the kernel: its state after a block is the one it has when
// rendered alone, and each sample's sum is the voices' single outputs added
// in voice order. Run on every instruction-set level, for a whole control
// block and for the shorter pieces a render splits at events.
TEST(VoiceKernel, LanesAreIndependentOfTheVoiceCount) {
    KernelRig rig;
    static VoiceLanes alone, together;
    for (VoiceKernelLevel level : kKernelLevels) {
        VoiceKernelFunction kernel = VoiceKernelForLevel(level);
        if (!kernel) continue;
        for (const KernelCase& c : KernelCases()) {
            for (auto [voices, frames] : {std::pair{5u, 32u}, {13u, 32u}, {32u, 32u}, {13u, 13u}, {32u, 3u}}) {
                // Each voice alone, its outputs summed in voice order.
                float expectedLeft[32] = {}, expectedRight[32] = {};
                std::vector<VoiceLanes> single(voices);
                for (uint32_t v = 0; v < voices; v++) {
                    rig.Prepare(c, &alone, 1, v);
                    float left[32] = {}, right[32] = {};
                    kernel(&alone, &rig.shared, 1, 1, frames, left, right);
                    for (int i = 0; i < 32; i++) {
                        expectedLeft[i] += left[i];
                        expectedRight[i] += right[i];
                    }
                    single[v] = alone;
                }
                rig.Prepare(c, &together, voices);
                float left[32] = {}, right[32] = {};
                kernel(&together, &rig.shared, voices, voices, frames, left, right);
                std::string name =
                    KernelCaseName(c, voices) + ", " + std::to_string(frames) + " frames, " + KernelLevelName(level);
                EXPECT_EQ(std::memcmp(left, expectedLeft, sizeof left), 0) << name;
                EXPECT_EQ(std::memcmp(right, expectedRight, sizeof right), 0) << name;
                for (uint32_t v = 0; v < voices; v++) {
                    for (uint32_t s = 0; s < kVoiceFilterStages; s++) {
                        EXPECT_EQ(Bits(together.stateLeft[s][v]), Bits(single[v].stateLeft[s][0]))
                            << name << ", voice " << v;
                        EXPECT_EQ(Bits(together.stateRight[s][v]), Bits(single[v].stateRight[s][0]))
                            << name << ", voice " << v;
                    }
                    for (int n = 0; n < 2; n++)
                        EXPECT_EQ(Bits(together.phase[n][v]), Bits(single[v].phase[n][0])) << name << ", voice " << v;
                }
            }
        }
    }
}

// Lanes past the audible count (silent amplitude ramps) are skipped exactly:
// the sums equal those of a run that drives and adds their zero outputs,
// and their generators and filters advance just the same. Every level, and
// audible counts that end inside and at the edge of the lane groups.
TEST(VoiceKernel, SilentLanesAreSkippedExactly) {
    KernelRig rig;
    static VoiceLanes skipped, added;
    for (VoiceKernelLevel level : kKernelLevels) {
        VoiceKernelFunction kernel = VoiceKernelForLevel(level);
        if (!kernel) continue;
        for (const KernelCase& c : KernelCases()) {
            struct Split {
                uint32_t voices, audible;
            } splits[] = {{3, 1}, {4, 0}, {13, 5}, {13, 8}, {13, 12}, {20, 16}, {32, 9}, {32, 24}, {32, 31}};
            for (const Split& split : splits) {
                rig.Prepare(c, &skipped, split.voices, 0, split.audible);
                added = skipped;
                float leftSkipped[32] = {}, rightSkipped[32] = {}, leftAdded[32] = {}, rightAdded[32] = {};
                for (int block = 0; block < 3; block++) {
                    kernel(&skipped, &rig.shared, split.voices, split.audible, 32, leftSkipped, rightSkipped);
                    kernel(&added, &rig.shared, split.voices, split.voices, 32, leftAdded, rightAdded);
                }
                std::string name = KernelCaseName(c, split.voices) + ", " + std::to_string(split.audible) + " audible" +
                                   ", " + KernelLevelName(level);
                EXPECT_EQ(std::memcmp(leftSkipped, leftAdded, sizeof leftSkipped), 0) << name;
                EXPECT_EQ(std::memcmp(rightSkipped, rightAdded, sizeof rightSkipped), 0) << name;
                EXPECT_EQ(std::memcmp(skipped.stateLeft, added.stateLeft, sizeof added.stateLeft), 0) << name;
                EXPECT_EQ(std::memcmp(skipped.stateRight, added.stateRight, sizeof added.stateRight), 0) << name;
                EXPECT_EQ(std::memcmp(skipped.phase, added.phase, sizeof added.phase), 0) << name;
            }
        }
    }
}

} // namespace

// The lane inputs worked out once per block and written across the lanes
// give each voice the same lane inputs as its own parameters would: every
// input that reads a modulated or moving parameter stays the voice's own,
// whatever the block's value of that parameter was.
TEST(VoicePrepare, BlockSettingsAreTheVoicesOwn) {
    constexpr uint32_t kOctavesBoth = kVoicePrepareOctaves | kVoicePrepareOctaves << 8;
    const int16_t none[1] = {-1};
    const int16_t volume1[] = {kParameterGenerator1Volume};
    const int16_t pan2[] = {kParameterFilterCutoff, kParameterGenerator1Pan + 1};
    const int16_t masterFine[] = {kParameterMasterFinePitch};
    const int16_t others[] = {-1, 4095, kParameterCount, kParameterFilterCutoff, kParameterGenerator1Enable};
    const int16_t generators[] = {kParameterGenerator1SyncAmount,     kParameterGenerator1Distortion1,
                                  kParameterGenerator1Phase + 1,      kParameterGenerator1Invert + 1,
                                  kParameterGenerator1KeyTrack + 1,   kParameterGenerator1CoarsePitch,
                                  kParameterGenerator1Distortion2 + 1};
    const int16_t filter[] = {kParameterFilterResonance, kParameterFilterDrive, kParameterFilterKeyTrack};
    const int16_t fines[] = {kParameterMasterFinePitch, kParameterGenerator1FinePitch + 1};
    const int16_t masterCoarse[] = {kParameterMasterCoarsePitch};
    const int16_t fine1[] = {kParameterGenerator1FinePitch};
    const int16_t amplitude[] = {kParameterAmpGain, kParameterPortamentoRate};
    const struct Row {
        const int16_t* modulated;
        uint32_t count;
        int64_t moving;
        uint32_t perVoice;
    } rows[] = {
        {none, 0, -1, 0},
        {volume1, 1, -1, kVoicePrepareGain},
        {pan2, 2, -1, kVoicePreparePan << 8},
        {masterFine, 1, -1, kOctavesBoth},
        {others, 5, -1, 0},
        {none, 0, kParameterGenerator1Distortion3 + 1, kVoicePrepareDistortion3 << 8},
        {none, 0, kParameterCount, 0},
        {none, 0, kParameterMasterCoarsePitchQuantize, kOctavesBoth},
        {generators, 7, kParameterGenerator1Pan,
         kVoicePrepareSync | kVoicePrepareDistortion1 | kVoicePrepareOctaves | kVoicePreparePan |
             (kVoicePreparePhase | kVoicePrepareGain | kVoicePrepareOctaves | kVoicePrepareDistortion2) << 8},
        {filter, 3, -1, kVoicePrepareResonance | kVoicePrepareDrive},
        {fines, 2, -1, kOctavesBoth},
        {masterCoarse, 1, kParameterGenerator1KeyTrack, kOctavesBoth},
        {fine1, 1, -1, kVoicePrepareOctaves},
        {amplitude, 2, kParameterVelocityToAmp, kVoicePrepareAmplitude | kVoicePrepareGlide},
        {none, 0, kParameterPortamentoTime, kVoicePrepareGlide},
    };
    static VoiceLanes own, fromBlock;
    for (const Row& row : rows)
        for (uint32_t seed = 0; seed < 12; seed++) {
            std::mt19937 random(seed);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            float parameters[kParameterCount];
            for (float& p : parameters) p = unit(random);
            parameters[kParameterMasterCoarsePitchQuantize] = (float)(seed % 4); // every snap, and one outside
            // The voice's parameters: the block's with the modulated and moving ones changed.
            float voiceParameters[kParameterCount];
            std::memcpy(voiceParameters, parameters, sizeof parameters);
            for (uint32_t i = 0; i <= row.count; i++) {
                int64_t p = i < row.count ? row.modulated[i] : row.moving;
                if (p >= 0 && p < kParameterCount) voiceParameters[p] = unit(random);
            }
            if (row.moving == kParameterMasterCoarsePitchQuantize)
                voiceParameters[row.moving] = (float)((seed + 2) % 4);
            EngineVoice voice = {};
            voice.detune = unit(random) * 4.0f - 2.0f;
            voice.phase[0] = unit(random);
            float baseOctaves = VoiceBaseOctaves(44100.0f);
            VoicePrepareBlock block;
            VoicePrepareBlockOf(&block, parameters, baseOctaves, 44100.0f, row.modulated, row.count, row.moving);
            EXPECT_EQ(block.perVoice, row.perVoice) << "row " << (&row - rows);
            VoicePrepareInput input = {44100.0f, baseOctaves, (unit(random) - 0.5f) * 6000.0f, {0.5f, 0.01f}, nullptr};
            std::memset(&own, 0, sizeof own);
            std::memset(&fromBlock, 0, sizeof fromBlock);
            VoicePrepareBlockFill(&own, &block, 4);
            VoicePrepareBlockFill(&fromBlock, &block, 4);
            VoicePrepareLane(&own, 3, &voice, voiceParameters, &input);
            input.block = &block;
            VoicePrepareLane(&fromBlock, 3, &voice, voiceParameters, &input);
            EXPECT_EQ(std::memcmp(&own, &fromBlock, sizeof own), 0) << "row " << (&row - rows) << ", seed " << seed;
        }
}

// A voice's signal state stays in its lane between blocks and moves only
// with the voice: lanes trading places, voices shifting down after a
// removal, a new voice bringing its own state, a voice keeping its lane.
TEST(VoicePrepare, SignalStateFollowsItsVoiceAcrossLanes) {
    // Field f of the ten: the two phases, then the left and the right filter states.
    auto voiceField = [](EngineVoice* voice, uint32_t f) -> float& {
        return f < 2 ? voice->phase[f] : f < 6 ? voice->filterLeft[f - 2] : voice->filterRight[f - 6];
    };
    auto laneField = [](VoiceLanes* lanes, uint32_t lane, uint32_t f) -> float& {
        return f < 2 ? lanes->phase[f][lane] : f < 6 ? lanes->stateLeft[f - 2][lane] : lanes->stateRight[f - 6][lane];
    };
    auto state = [](uint32_t voice, uint32_t f) { return (float)(100 * voice + f + 1); };
    const struct Row {
        const char* name;
        std::vector<uint8_t> held, laneOf; // per voice: its lane before, and in this block
    } rows[] = {
        {"unchanged", {0, 1, 2}, {0, 1, 2}},
        {"a silent voice moves to the back", {0, 1, 2, 3}, {0, 3, 1, 2}},
        {"it sounds again", {0, 3, 1, 2}, {0, 1, 2, 3}},
        {"after a removal", {1, 2, 3}, {0, 1, 2}},
        {"a new voice", {0, 1, kVoiceLaneNone}, {0, 2, 1}},
        {"all of them trade", {4, 3, 2, 1, 0}, {0, 1, 2, 3, 4}},
    };
    static VoiceLanes lanes;
    for (const Row& row : rows) {
        uint32_t count = (uint32_t)row.held.size();
        std::memset(&lanes, 0xFF, sizeof lanes);
        EngineVoice voices[kVoiceMaximum] = {};
        // Voice v's state: in its lane when it has one, in the voice otherwise.
        for (uint32_t v = 0; v < count; v++)
            for (uint32_t f = 0; f < 10; f++)
                (row.held[v] == kVoiceLaneNone ? voiceField(&voices[v], f) : laneField(&lanes, row.held[v], f)) =
                    state(v, f);
        std::vector<uint8_t> held = row.held;
        VoiceLanesTake(&lanes, held.data(), row.laneOf.data(), voices, count);
        EXPECT_EQ(held, row.laneOf) << row.name;
        for (uint32_t v = 0; v < count; v++)
            for (uint32_t f = 0; f < 10; f++)
                EXPECT_EQ(laneField(&lanes, row.laneOf[v], f), state(v, f)) << row.name << ", voice " << v;
        // The state dump's view: every voice's own fields brought up from its lane.
        EngineVoice stored[kVoiceMaximum] = {};
        VoiceLanesStoreVoices(&lanes, held.data(), stored, count);
        for (uint32_t v = 0; v < count; v++)
            for (uint32_t f = 0; f < 10; f++)
                EXPECT_EQ(voiceField(&stored[v], f), state(v, f)) << row.name << ", voice " << v;
    }
}
