// Cost of the modulation update (per voice and control block) and of each
// effect (per stereo sample), in 32-sample control blocks at 48 kHz.
//
//   engine_modfx_bench --benchmark_counter_tabular=true
//
// "ns/sample" is the time per sample of one voice (modulation) or of the
// summed stereo block (effects); divide the effects' figure by the voice
// count for their share of the per-voice-sample budget.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <vector>

#include "engine/DisplayFeed.h"
#include "engine/EngineRender.h"
#include "engine/ParameterTable.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"
#include "engine/effects/Effects.h"
#include "engine/modulation/Modulation.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr uint32_t kBlock = 32;

// Curves as a patch has them: three to six points, some curvature.
struct BenchShapes {
    ShapeData data;
    ShapePoint points[kShapeCount][6];
    BenchShapes() {
        std::memset(&data, 0, sizeof data);
        for (int c = 0; c < kShapeCount; c++) {
            const ShapePoint p[6] = {{0, 0, 0},       {0.2f, 0.7f, 2}, {0.4f, 1, -1},
                                     {0.6f, 0.3f, 0}, {0.8f, 0.5f, 3}, {1, 0, -2}};
            std::memcpy(points[c], p, sizeof p);
            data.shapes[c].points = points[c];
            data.shapes[c].pointCount = 6;
            data.shapes[c].loopPoint = 2;
        }
        for (int i = 0; i < 6; i++) data.stepPatterns[i] = 0x7575;
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 32; k++) data.tapGains[i][k] = 0.05f * (k % 7);
    }
};

// Every modulator busy and every assignment (six matrix slots included)
// aimed at a sounding parameter.
void HeavyModulationPatch(float* v) {
    for (int p = 0; p < 276; p++) v[p] = 0.5f;
    for (int n = 0; n < 3; n++) {
        v[51 + n] = 0.1f; // delay
        v[54 + n] = 0.6f; // attack 2.5 s: the shaped stages run all the time
        v[60 + n] = 0.6f;
        v[69 + n] = 0.7f; // curved
        v[72 + n] = 0.3f;
        v[96 + n] = 1.0f; // loop
        v[105 + n] = n == 0 ? 1.0f : 0.0f;
    }
    v[7] = 0.6f;
    const int destinations[] = {2, 3, 16, 18, 22, 24, 26, 28, 30, 32, 45, 49, 193, 202, 220};
    int d = 0;
    for (int p = 78; p <= 86; p++) v[p] = destinations[d++ % 15] + 1.0f;
    for (int p = 108; p <= 116; p++) v[p] = destinations[d++ % 15] + 1.0f;
    for (int p = 132; p <= 137; p++) v[p] = destinations[d++ % 15] + 1.0f;
    for (int p : {150, 151, 153, 154, 156, 157}) v[p] = destinations[d++ % 15] + 1.0f;
    v[144] = 1.0f;  // LFO 1
    v[145] = 15.0f; // Math 1
    v[146] = 20.0f; // Noise 1
    v[126] = 0.7f;
    v[127] = 1.0f;
    v[128] = 0.4f;
    v[129] = 0.8f;
    v[130] = 17.0f; // LFO 1 (bi)
    v[131] = 8.0f;  // key track
}

// One control block for every voice of a render, as the render runs it:
// update (settings fetched again), then restore. Arguments: voices, and 1
// when the LFOs are poly (each voice on its own phase) instead of in step.
void BM_ModulationUpdate(benchmark::State& bench) {
    const uint32_t voices = (uint32_t)bench.range(0);
    const bool poly = bench.range(1) != 0;
    BenchShapes shapes;
    float patch[276];
    HeavyModulationPatch(patch);
    for (int n = 0; n < 3; n++) patch[99 + n] = poly ? 1.0f : 0.0f;
    ModulationAssignments assignments;
    ModulationAssignmentsPrepare(&assignments, patch);
    ModulationContext context = {&assignments, &shapes.data, kRate, 24000.0, 0.3f, 0.1f, 2, -1, false};
    std::unique_ptr<ModulatorState[]> states(new ModulatorState[voices]());
    std::unique_ptr<ModulationVoiceInput[]> inputs(new ModulationVoiceInput[voices]);
    for (uint32_t v = 0; v < voices; v++) {
        states[v].noiseState = 99 + v;
        for (int k = 0; k < 3; k++) states[v].perNoteRandom[k] = 0.1f * ((v + k) % 9);
        EngineModulatorsStart(&states[v], patch, v == 0, &states[0]);
        if (poly)
            for (int n = 0; n < 3; n++) states[v].lfos[n].phase = (float)v / voices;
        inputs[v] = {100.0f * v, 0.0f, 0.5f + 0.01f * v, 0.0f};
    }
    float snapshot[276];
    std::memcpy(snapshot, patch, sizeof snapshot);
    uint64_t blocks = 0;
    for (auto _ : bench) {
        ModulationBlock block;
        ModulationBlockPrepare(&block, &context, kBlock, voices > 1 ? snapshot : nullptr);
        for (uint32_t v = 0; v < voices; v++) {
            EngineModulatorsUpdateBlock(&states[v], &block, &inputs[v], false, snapshot, true);
            EngineModulationRestore(&assignments, patch, snapshot);
        }
        benchmark::DoNotOptimize(snapshot);
        // A render holds about 16 blocks; the cache lives for one render.
        if (++blocks % 16 == 0) ModulationAssignmentsPrepare(&assignments, patch);
    }
    bench.counters["ns/voice-sample"] = benchmark::Counter((double)bench.iterations() * kBlock * voices,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModulationUpdate)->Args({1, 0})->Args({32, 0})->Args({32, 1});

// The envelope lanes' pass of one control block for every voice, per
// instruction-set build (0 baseline, 1 AVX2, 2 AVX-512). The voices sit at
// different points of their envelopes, a quarter of them releasing, and start
// over every 1024 blocks so the long stages keep their share. Arguments:
// voices, build.
void BM_EnvelopeLanes(benchmark::State& bench) {
    const uint32_t voices = (uint32_t)bench.range(0);
    ModulationEnvelopeLanesFunction run = ModulationEnvelopeLanesForLevel((int32_t)bench.range(1));
    if (run == nullptr) {
        bench.SkipWithError("instruction set not available");
        return;
    }
    float patch[276];
    HeavyModulationPatch(patch);
    std::unique_ptr<ModulatorState[]> states(new ModulatorState[voices]());
    std::vector<const ModulatorState*> pointers(voices);
    auto start = std::make_unique<ModulationEnvelopeLanes>();
    auto lanes = std::make_unique<ModulationEnvelopeLanes>();
    uint32_t releasedBits = 0;
    for (uint32_t v = 0; v < voices; v++) {
        EngineModulatorsStart(&states[v], patch, v == 0, &states[0]);
        for (uint32_t e = 0; e < kModulationEnvelopeCount; e++) {
            uint32_t stage = EnvelopeStageAttack + (v + e) % 4; // attack, hold, decay, sustain
            states[v].envelopes[e].stage = stage;
            states[v].envelopes[e].position = (float)((v * 7 + e) % voices) / (float)voices;
            states[v].envelopes[e].value = 0.5f;
        }
        if (v % 4 == 3) releasedBits |= 1u << v;
        ModulationEnvelopeLanesStore(start.get(), v, &states[v]);
        pointers[v] = &states[v];
    }
    float before[kModulationEnvelopeCount][kModulationVoiceSlots];
    uint64_t blocks = 0;
    for (auto _ : bench) {
        if (blocks++ % 1024 == 0) std::memcpy(lanes.get(), start.get(), sizeof *lanes);
        run(lanes.get(), voices, kBlock / kRate, 0, releasedBits, pointers.data(), before);
        benchmark::DoNotOptimize(before);
    }
    bench.counters["ns/voice-block"] = benchmark::Counter((double)bench.iterations() * voices,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EnvelopeLanes)->ArgsProduct({{8, 32}, {0, 1, 2}});

void BM_ModulationFetch(benchmark::State& bench) {
    float patch[276];
    HeavyModulationPatch(patch);
    ModulatorState state{};
    for (auto _ : bench) {
        EngineModulatorsFetch(&state, patch);
        benchmark::DoNotOptimize(state);
    }
}
BENCHMARK(BM_ModulationFetch);

// One effect kind (slot value 1-6) or the busy three-slot chain (0).
void BM_Effects(benchmark::State& bench) {
    BenchShapes shapes;
    float patch[276];
    for (float& v : patch) v = 0.5f;
    for (int i = 0; i < 3; i++)
        for (int p : {189, 198, 216, 231, 249, 258}) patch[p + i] = 1.0f;
    for (int i = 0; i < 3; i++) {
        patch[222 + i] = 0.6f;
        patch[228 + i] = 0.7f;
        patch[252 + i] = 0.5f;
        patch[255 + i] = 1.0f;
    }
    patch[41] = 0.0f;
    int kind = (int)bench.range(0);
    EffectsKernelLevel level = (EffectsKernelLevel)bench.range(1);
    if (kind > 0) {
        patch[186] = (float)kind;
        patch[187] = patch[188] = 0.0f;
    } else {
        patch[186] = 4; // flanger
        patch[187] = 5; // pattern delay, all taps sounding
        patch[188] = 6; // delay line
    }
    std::unique_ptr<EffectsState> state(new EffectsState());
    EngineEffectsInitialise(state.get(), kRate);
    if (!EngineEffectsUseLevel(state.get(), level)) {
        bench.SkipWithError("this processor lacks the level");
        return;
    }
    EffectsContext context = {patch, &shapes.data, kRate, 24000.0, 0.0};
    // Noise made up front so that the loop times the effects alone.
    constexpr uint32_t kNoiseBlocks = 64;
    static float noise[kNoiseBlocks][2][kBlock];
    uint32_t x = 1;
    for (auto& block : noise)
        for (uint32_t i = 0; i < kBlock; i++) {
            x = x * 1103515245u + 12345u;
            block[0][i] = (float)(x >> 16) / 65536.0f - 0.5f;
            block[1][i] = -block[0][i];
        }
    float left[kBlock], right[kBlock];
    uint32_t blocks = 0;
    for (auto _ : bench) {
        std::memcpy(left, noise[blocks % kNoiseBlocks][0], sizeof left);
        std::memcpy(right, noise[blocks++ % kNoiseBlocks][1], sizeof right);
        EngineEffectsProcess(state.get(), &context, left, right, kBlock);
        context.transportPosition += kBlock;
        benchmark::DoNotOptimize(left);
    }
    EngineEffectsShutdown(state.get());
    static const char* names[] = {"chain of three", "trancegate",    "eq",        "bitcrusher",
                                  "flanger",        "pattern delay", "delay line"};
    bench.SetLabel(std::string(names[kind]) + (level == EffectsKernelAVX512 ? ", avx512"
                                               : level == EffectsKernelAVX2 ? ", avx2"
                                                                            : ", baseline"));
    bench.counters["ns/sample"] = benchmark::Counter((double)bench.iterations() * kBlock,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Arguments: slot value (0 for the chain of three), instruction-set level.
BENCHMARK(BM_Effects)->ArgsProduct(
    {benchmark::CreateDenseRange(0, 6, 1), {EffectsKernelBaseline, EffectsKernelAVX2, EffectsKernelAVX512}});

// The whole render with the heavy voice patch, every modulator assigned and
// three busy effect slots: 32 voices holding a chord, 512-frame host blocks.
// "voice_sample" is the time per voice per sample (the goal is ~33 ns).
void BM_HeavyRender(benchmark::State& bench) {
    constexpr uint32_t kVoices = 32, kFrames = 512;
    SynthState* synth = new SynthState();
    DisplayFeed* feed = new DisplayFeed();
    DisplayFeedInitialise(feed);
    feed->editorOpen = (uint8_t)bench.range(0);
    synth->display = feed;
    synth->sampleRate = kRate;
    synth->samplesPerBeat = 24000.0f;
    synth->shapes = ShapeDataCreateDefault();
    float* p = synth->snapshot;
    for (int i = 0; i < kParameterCount; i++) p[i] = ParameterTable[i].initDefault;
    float modulation[276];
    HeavyModulationPatch(modulation);
    for (int i = 51; i <= 185; i++) p[i] = modulation[i];
    p[14] = 1.0f; // both generators, distortions, sync, drive, resonance
    for (int n = 0; n < 2; n++) {
        p[25 + n] = 0.5f;
        p[27 + n] = 0.8f;
        p[29 + n] = 0.6f;
        p[31 + n] = 0.7f;
    }
    p[1] = 0.6f;
    p[2] = 0.5f;
    p[3] = 0.5f;
    p[186] = 4;                                                                   // flanger
    p[187] = 5;                                                                   // pattern delay
    p[188] = 6;                                                                   // delay line
    for (int i = 0; i < 32; i++) synth->shapes->tapGains[0][i] = 0.05f * (i % 7); // every tap sounds

    std::vector<NoteRecord> records(kVoices);
    std::vector<NoteRecord*> notes;
    std::vector<EngineEvent> events;
    for (uint32_t i = 0; i < kVoices; i++) {
        records[i] = NoteRecord{};
        records[i].key = 36 + 2 * i;
        records[i].velocity = 0.8f;
        records[i].cents = ((float)records[i].key - 60.0f) * 100.0f;
        notes.push_back(&records[i]);
        events.push_back(EngineEvent{kEngineEventNoteOn, &records[i]});
    }
    synth->notes = notes.data();
    synth->noteCount = notes.size();
    synth->events = events.data();
    synth->eventCount = events.size();
    std::vector<float> output(2 * kFrames);
    EngineRenderFlushToZero(synth, output.data(), kFrames);
    synth->eventCount = 0;
    for (int i = 0; i < 20; i++) EngineRenderFlushToZero(synth, output.data(), kFrames);
    if (synth->engine->voiceCount != kVoices) bench.SkipWithError("not all voices sound");
    for (auto _ : bench) {
        EngineRenderFlushToZero(synth, output.data(), kFrames);
        benchmark::DoNotOptimize(output.data());
    }
    bench.counters["voice_sample"] = benchmark::Counter(
        (double)kVoices * kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench.SetLabel(feed->editorOpen ? "editor open" : "editor closed");
    EngineStateFree(synth->engine);
    ShapeDataFree(synth->shapes);
    delete feed;
    delete synth;
}
BENCHMARK(BM_HeavyRender)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
