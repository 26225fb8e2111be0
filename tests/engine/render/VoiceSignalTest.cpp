// The voice signal path measured on its output: filter modes, drive, pan,
// and the kernel's instruction-set builds agreeing with each other.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/Voice.h"
#include "tests/engine/render/EngineFixture.h"

namespace {

constexpr double kRate = 48000.0;
constexpr double kMiddleC = 261.6255653;

// A plain sine-like generator (no distortion, no phase offset) without key
// tracking, so its frequency is exact: 261.63 Hz x 2^octaves.
void SetPlainTone(EngineFixture* fixture, int octaves) {
  fixture->Parameter(27) = 0.0f;  // Distortion 1
  fixture->Parameter(23) = 0.0f;  // Phase
  fixture->Parameter(37) = 0.0f;  // Key Track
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
  const float cutoff = CutoffFor(kMiddleC * 4.0);  // 1046.5 Hz, two octaves above the low tone
  double reference[3];
  const int octaves[3] = {0, 2, 4};  // below, at and above the cutoff
  for (int t = 0; t < 3; t++) reference[t] = ToneLevel(1.0f, 1.0f, octaves[t]);  // low pass wide open
  for (double level : reference) ASSERT_GT(level, 0.01);

  struct Row {
    float mode;
    const char* name;
    double minimumDb[3];  // required attenuation of each tone; negative: must stay within that many dB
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
  } rows[] = {{0.0f, 0.0, 1e-4}, {0.5f, 0.98, 1.02}, {1.0f, 1e3, 1e30}};  // the pan polynomial is 0.13 dB off centre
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
  fixture.Parameter(14) = 1.0f;  // generator 2 on: the same tone as generator 1 ...
  fixture.Parameter(36) = 1.0f;  // ... inverted
  fixture.Parameter(33) = fixture.Parameter(34) = 1.0f;  // both start at phase 0
  fixture.NoteOn(60);
  fixture.RenderSeconds(0.2);
  EXPECT_LT(SignalRms(fixture.left, 0, fixture.left.size()), 1e-6);
}

// The baseline and AVX2 kernels compute the same samples bit for bit.
TEST(VoiceKernel, InstructionSetBuildsAgree) {
  VoiceKernelFunction baseline = VoiceKernelForLevel(VoiceKernelBaseline);
  VoiceKernelFunction avx2 = VoiceKernelForLevel(VoiceKernelAVX2);
  ASSERT_NE(baseline, nullptr);
  if (!avx2) GTEST_SKIP() << "no AVX2 on this processor";

  ShapeData* shapes = ShapeDataCreateDefault();
  shapes->shapes[1].points[1].y = 0.9f;  // make the three curves differ
  shapes->shapes[2].points[1].curvature = 3.0f;
  static ShapeTable tables[kShapeGeneratorCurveCount];
  ShapeTablesRefresh(tables, shapes);
  for (int mode = VoiceFilterLowPass; mode <= VoiceFilterSilent; mode++) {
    VoiceBlockShared shared = {};
    shared.filterMode = mode;
    shared.generatorEnabled[0] = shared.generatorEnabled[1] = true;
    for (int n = 0; n < 2; n++)
      for (int stage = 0; stage < 3; stage++) shared.curves[n][stage] = &tables[3 * n + 2 - stage];

    static VoiceLanes lanesA, lanesB;
    std::memset(&lanesA, 0, sizeof lanesA);
    std::mt19937 random(7 + mode);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const uint32_t voiceCount = 13;
    for (uint32_t v = 0; v < voiceCount; v++) {
      float parameters[kParameterCount];
      for (float& p : parameters) p = unit(random);
      parameters[kParameterMasterCoarsePitchQuantize] = 1.0f;
      EngineVoice voice = {};
      voice.velocity = unit(random);
      voice.phase[0] = unit(random);
      voice.phase[1] = unit(random);
      VoicePrepareInput input = {48000.0f, VoiceBaseOctaves(48000.0f), (unit(random) - 0.5f) * 6000.0f, 0.3f, 0.9f,
                                 32, mode};
      VoicePrepareLane(&lanesA, v, &voice, parameters, &input);
    }
    VoiceLanesSilence(&lanesA, voiceCount, 16);
    lanesB = lanesA;
    float leftA[32] = {}, rightA[32] = {}, leftB[32] = {}, rightB[32] = {};
    for (int block = 0; block < 20; block++) {
      baseline(&lanesA, &shared, voiceCount, 32, leftA, rightA);
      avx2(&lanesB, &shared, voiceCount, 32, leftB, rightB);
    }
    EXPECT_EQ(std::memcmp(leftA, leftB, sizeof leftA), 0) << "mode " << mode;
    EXPECT_EQ(std::memcmp(rightA, rightB, sizeof rightA), 0) << "mode " << mode;
    EXPECT_EQ(std::memcmp(lanesA.stateLeft, lanesB.stateLeft, sizeof lanesA.stateLeft), 0) << "mode " << mode;
    for (float x : leftA) EXPECT_TRUE(std::isfinite(x));
  }
  ShapeDataFree(shapes);
}

}  // namespace
