// Engine render speed: 1, 4, 8, 12 or 32 voices holding a chord at 48 kHz, for the
// default patch, a heavy one (both generators, all three distortions, sync,
// filter drive and resonance), the heavy one fully modulated with three
// effects, and every factory patch (32 notes held; the pack built beside
// this program). The "voice_sample" counter is the time per sounding voice
// per sample; the kernel benchmarks time the per-sample voice path alone, per
// instruction-set build and for 1, 8 or 32 lanes; the no-voice benchmark
// times what every render costs before its voices (its "sample" counter is
// per sample).
//
//   taskset -c 3 tessary_engine_bench --benchmark_filter=EngineRender
//     --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/Stream.h"
#include "engine/DisplayFeed.h"
#include "engine/EngineMessage.h"
#include "engine/EngineRender.h"
#include "engine/ParameterTable.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"
#include "library/FactoryFiles.h"
#include "platform/ResPack.h"

namespace {

constexpr uint32_t kVoices = 32;
constexpr uint32_t kBlock = 512;

void HeavyPatch(float* p) {
    p[14] = 1.0f; // generator 2 on
    for (int n = 0; n < 2; n++) {
        p[25 + n] = 0.5f; // sync
        p[27 + n] = 0.8f; // distortion 1
        p[29 + n] = 0.6f; // distortion 2
        p[31 + n] = 0.7f; // distortion 3
    }
    p[1] = 0.6f; // cutoff
    p[2] = 0.5f; // resonance
    p[3] = 0.5f; // drive
}

// The heavy patch with every envelope, LFO and math modulator assigned to a
// voice parameter, and all three effect slots busy with different kinds.
void FullPatch(float* p) {
    HeavyPatch(p);
    static const float kDestinations[] = {2, 3, 4, 16, 17, 18, 19, 24, 25, 28, 29, 30, 31, 32, 33}; // parameter + 1
    uint32_t next = 0;
    for (int i = 0; i < 9; i++) {
        p[78 + i] = kDestinations[next++ % 15]; // envelopes
        p[87 + i] = 0.6f;
        p[108 + i] = kDestinations[next++ % 15]; // LFOs
        p[117 + i] = 0.4f;
    }
    p[130] = 1.0f; // math sources
    p[131] = 2.0f;
    for (int i = 0; i < 6; i++) {
        p[132 + i] = kDestinations[next++ % 15];
        p[138 + i] = 0.55f;
    }
    p[186] = 5.0f; // effect slots
    p[187] = 3.0f;
    p[188] = 6.0f;
}

struct BenchEngine {
    SynthState synth{};
    DisplayFeed feed{};
    std::vector<NoteRecord*> notes;
    std::vector<EngineEvent> events;
    std::vector<float> output = std::vector<float>(2 * kBlock);

    // A built-in patch (0 default, 1 heavy, 2 full), or a factory patch's
    // values and curves when `factory` is given.
    explicit BenchEngine(int64_t patch, uint32_t voices = kVoices, const SynthState* factory = nullptr) {
        DisplayFeedInitialise(&feed);
        synth.display = &feed;
        synth.sampleRate = 48000.0f;
        synth.samplesPerBeat = kSamplesPerBeatDefault;
        synth.shapes = ShapeDataCreateDefault();
        for (int p = 0; p < kParameterCount; p++) synth.snapshot[p] = ParameterTable[p].initDefault;
        if (patch == 1) HeavyPatch(synth.snapshot);
        if (patch == 2) FullPatch(synth.snapshot);
        if (factory) {
            std::memcpy(synth.snapshot, factory->snapshot, sizeof synth.snapshot);
            std::swap(synth.shapes, const_cast<SynthState*>(factory)->shapes);
        }
        for (uint32_t i = 0; i < voices; i++) {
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
        for (int i = 0; i < 20; i++) Render(); // past the attack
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
    state.counters["voice_sample"] = benchmark::Counter(
        (double)voices * frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EngineRender(benchmark::State& state) {
    uint32_t voices = (uint32_t)state.range(1);
    BenchEngine engine(state.range(0), voices);
    if (engine.synth.engine->voiceCount != voices) state.SkipWithError("not all voices sound");
    for (auto _ : state) {
        engine.Render();
        benchmark::DoNotOptimize(engine.output.data());
    }
    SetVoiceSampleCounter(state, voices, kBlock);
}
// patch 0 default, 1 heavy, 2 the heavy patch with every modulator assigned
// and three effects.
BENCHMARK(BM_EngineRender)->ArgNames({"patch", "voices"})->ArgsProduct({{0, 1, 2}, {1, 4, 8, 12, 32}});

// What a render costs before any voice: the effects, the DC filter, the
// display modulators and the output, per sample. A voice alone adds its own
// cost to this.
void BM_EngineRenderNoVoice(benchmark::State& state) {
    BenchEngine engine(state.range(0), 0);
    for (auto _ : state) {
        engine.Render();
        benchmark::DoNotOptimize(engine.output.data());
    }
    state.counters["sample"] =
        benchmark::Counter((double)kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineRenderNoVoice)->ArgName("patch")->DenseRange(0, 2);

// A factory patch with 32 notes held; the counter divides by the voices
// that sound (fewer for mono patches and voice limits).
void BM_FactoryPatch(benchmark::State& state, uint64_t row) {
    uint64_t size = 0;
    const uint8_t* bytes = FactoryFileBytes(row, &size);
    MemoryStream stream = MemoryStreamOverBytes(bytes, bytes ? size : 0);
    StreamRecord record = StreamRecordForReading(&stream);
    EngineMessage(nullptr, kEngineMessageInstanceCreate, 0, &record);
    SynthState* loaded = EngineMessageInstanceFromRecord(&record);
    if (record.error || !loaded) {
        state.SkipWithError("the patch does not load");
        return;
    }
    {
        BenchEngine engine(0, kVoices, loaded);
        uint32_t voices = (uint32_t)engine.synth.engine->voiceCount;
        for (auto _ : state) {
            engine.Render();
            benchmark::DoNotOptimize(engine.output.data());
        }
        state.counters["voices"] = voices;
        SetVoiceSampleCounter(state, voices ? voices : 1, kBlock);
    }
    EngineMessage(loaded, kEngineMessageInstanceDestroy, 0, nullptr);
}

void RegisterFactoryPatches() {
    static const char kPack[] = TESSARY_BINARY_DIR "/bin/Tessary.component/Contents/Resources/respack.dat";
    if (!ResPackLoadFromPath(kPack)) return;
    for (uint64_t row = 0; row < FactoryFileCount(); row++) {
        std::string name = "BM_FactoryPatch/";
        for (const char32_t* c = FactoryFileRowGet(row)->displayName; c && *c; c++) name += (char)*c;
        benchmark::RegisterBenchmark(name.c_str(), [row](benchmark::State& state) { BM_FactoryPatch(state, row); });
    }
}

// The per-sample kernel alone, on the first lanes a 32-voice render prepared.
void BM_VoiceKernel(benchmark::State& state) {
    VoiceKernelFunction kernel = VoiceKernelForLevel((VoiceKernelLevel)state.range(1));
    if (!kernel) {
        state.SkipWithError("instruction set not available");
        return;
    }
    BenchEngine engine(state.range(0));
    EngineState* e = engine.synth.engine;
    VoiceBlockShared shared = {};
    shared.filterMode = VoiceFilterLowPass;
    shared.generatorEnabled[0] = true;
    shared.generatorEnabled[1] = state.range(0) != 0;
    for (int n = 0; n < 2; n++)
        for (int stage = 0; stage < 3; stage++) shared.curves[n][stage] = &e->curveTables[3 * n + 2 - stage];
    float left[kVoiceControlBlockLength], right[kVoiceControlBlockLength];
    uint32_t voices = (uint32_t)state.range(2);
    VoiceLanesSilence(&e->lanes, voices, VoiceLanesPadded(voices));
    for (auto _ : state) {
        kernel(&e->lanes, &shared, voices, voices, kVoiceControlBlockLength, left, right);
        benchmark::DoNotOptimize(left);
    }
    SetVoiceSampleCounter(state, voices, kVoiceControlBlockLength);
}
// A voice alone waits on its own chain of operations every sample; many
// voices overlap theirs.
// Level: the instruction-set build (0 baseline, 1 AVX2, 2 AVX-512).
BENCHMARK(BM_VoiceKernel)->ArgNames({"heavy", "level", "voices"})->ArgsProduct({{0, 1}, {0, 1, 2}, {1, 8, 16, 24, 32}});

} // namespace

int main(int argc, char** argv) {
    RegisterFactoryPatches();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
