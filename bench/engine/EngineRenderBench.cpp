// Engine render speed: 32 voices holding a chord at 48 kHz, for the default
// patch and a heavy one (both generators, all three distortions, sync, filter
// drive and resonance). The "voice_sample" counter is the time per voice per
// sample; the kernel benchmarks time the per-sample voice path alone, per
// instruction-set build.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/DisplayFeed.h"
#include "engine/EngineRender.h"
#include "engine/ParameterTable.h"
#include "engine/Plugin.h"
#include "engine/ShapeData.h"

namespace {

constexpr uint32_t kVoices = 32;
constexpr uint32_t kBlock = 512;

void HeavyPatch(float* p) {
  p[14] = 1.0f;                              // generator 2 on
  for (int n = 0; n < 2; n++) {
    p[25 + n] = 0.5f;                        // sync
    p[27 + n] = 0.8f;                        // distortion 1
    p[29 + n] = 0.6f;                        // distortion 2
    p[31 + n] = 0.7f;                        // distortion 3
  }
  p[1] = 0.6f;  // cutoff
  p[2] = 0.5f;  // resonance
  p[3] = 0.5f;  // drive
}

struct BenchEngine {
  SynthState synth{};
  DisplayFeed feed{};
  std::vector<NoteRecord*> notes;
  std::vector<EngineEvent> events;
  std::vector<float> output = std::vector<float>(2 * kBlock);

  explicit BenchEngine(bool heavy) {
    DisplayFeedInitialise(&feed);
    synth.display = &feed;
    synth.sampleRate = 48000.0f;
    synth.samplesPerBeat = kSamplesPerBeatDefault;
    synth.shapes = ShapeDataCreateDefault();
    for (int p = 0; p < kParameterCount; p++) synth.snapshot[p] = ParameterTable[p].initDefault;
    if (heavy) HeavyPatch(synth.snapshot);
    for (uint32_t i = 0; i < kVoices; i++) {
      NoteRecord* record = (NoteRecord*)std::calloc(1, sizeof(NoteRecord));
      record->key = 36 + i * 2;
      record->velocity = 0.8f;
      record->cents = ((float)record->key - 60.0f) * 100.0f;
      notes.push_back(record);
      events.push_back(EngineEvent{kEngineEventNoteOn, record});
    }
    synth.notes = notes.data();
    synth.noteCount = notes.size();
    synth.events = events.data();
    synth.eventCount = events.size();
    Render();
    synth.eventCount = 0;
    for (int i = 0; i < 20; i++) Render();  // past the attack
  }
  ~BenchEngine() {
    EngineEffectsReset(synth.engine);
    EngineStateFree(synth.engine);
    ShapeDataFree(synth.shapes);
    for (NoteRecord* record : notes) std::free(record);
  }
  void Render() { EngineRenderFlushToZero(&synth, output.data(), kBlock); }
};

void SetVoiceSampleCounter(benchmark::State& state, uint32_t voices, uint32_t frames) {
  state.counters["voice_sample"] = benchmark::Counter((double)voices * frames, benchmark::Counter::kIsIterationInvariantRate |
                                                                                   benchmark::Counter::kInvert);
}

void BM_EngineRender(benchmark::State& state) {
  BenchEngine engine(state.range(0) != 0);
  if (engine.synth.engine->voiceCount != kVoices) state.SkipWithError("not all voices sound");
  for (auto _ : state) {
    engine.Render();
    benchmark::DoNotOptimize(engine.output.data());
  }
  SetVoiceSampleCounter(state, kVoices, kBlock);
}
BENCHMARK(BM_EngineRender)->ArgName("heavy")->Arg(0)->Arg(1);

// The per-sample kernel alone, on lanes prepared by a render.
void BM_VoiceKernel(benchmark::State& state) {
  VoiceKernelFunction kernel = VoiceKernelForLevel((VoiceKernelLevel)state.range(1));
  if (!kernel) {
    state.SkipWithError("instruction set not available");
    return;
  }
  BenchEngine engine(state.range(0) != 0);
  EngineState* e = engine.synth.engine;
  VoiceBlockShared shared = {};
  shared.filterMode = VoiceFilterLowPass;
  shared.generatorEnabled[0] = true;
  shared.generatorEnabled[1] = state.range(0) != 0;
  for (int n = 0; n < 2; n++)
    for (int stage = 0; stage < 3; stage++) shared.curves[n][stage] = &e->curveTables[3 * n + 2 - stage];
  float left[kVoiceControlBlockLength], right[kVoiceControlBlockLength];
  for (auto _ : state) {
    kernel(&e->lanes, &shared, kVoices, kVoiceControlBlockLength, left, right);
    benchmark::DoNotOptimize(left);
  }
  SetVoiceSampleCounter(state, kVoices, kVoiceControlBlockLength);
}
BENCHMARK(BM_VoiceKernel)->ArgNames({"heavy", "avx2"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

}  // namespace

BENCHMARK_MAIN();
