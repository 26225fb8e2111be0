// The LV2 plugin's run() against the instrument's own render: 32 voices
// holding a chord at 48 kHz in blocks of 256 frames, the same patch on both
// sides (the state chunk of a factory patch, or the init patch). The plugin
// is loaded from the build tree's bundle through lilv as a host loads it;
// the instrument is the same code linked into this program and driven
// through its host table, as tessary-render drives it. The adapter's cost
// is the difference: the port scan, the events walk and the host-time
// callbacks.
//
//   taskset -c 3 tessary_lv2_bench --benchmark_repetitions=10
//     --benchmark_report_aggregates_only=true
//
// Measured on an 8-core machine shared with other builds (CPU time, median
// of 10, coefficients of variation 1-3 %), host table against run():
// init patch 34.7 and 35.4 us a block, PD Evolving 39.0 and 38.0, LD Super
// Saw 38.3 and 37.6: within 2.6 % either way, the noise of the machine.
// Counted by callgrind instead, run() adds 3,600 instructions a block (the
// port scan and the events walk) to a render of about 628,000: 0.6 %.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/PluginInstance.h"
#include "library/FactoryFiles.h"
#include "library/Patch.h"
#include "platform/ResPack.h"
#include "platform/au/AUHost.h"
#include "plugin/Instrument.h"
#include "tests/plugin/lv2/LV2TestHost.h"

extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

constexpr uint32_t kFrames = 256;
constexpr double kRate = 48000;
constexpr int kVoices = 32;
// Patches by benchmark argument: the init patch, then factory patches.
const char* const kPatches[] = {"(init)", "PD Evolving", "LD Super Saw"};

void UseTemporaryHome() {
    static bool done = false;
    if (done) return;
    char pattern[] = "/tmp/tessary-lv2-bench-XXXXXX";
    if (mkdtemp(pattern)) setenv("HOME", pattern, 1);
    done = true;
}

// An instance of the linked instrument, initialised for blocks of kFrames,
// with the patch loaded as the editor loads it.
struct LinkedInstrument {
    const AUPluginInterface* unit = MyInstrumentFactory(nullptr);
    AUInstance* instance = nullptr;

    explicit LinkedInstrument(const char* patch) {
        const char* message = nullptr;
        ResPackLoadFromPath(TESSARY_LV2_PATH "/tessary.lv2/respack.dat", &message);
        instance = unit->create();
        unit->setOutputFormat(instance, kRate, 2);
        unit->setMaximumFrames(instance, kFrames);
        unit->initialise(instance);
        for (uint64_t row = 0; row < FactoryFileCount(); row++) {
            std::u32string name = FactoryFileRowGet(row)->displayName;
            if (name == std::u32string(patch, patch + std::strlen(patch)))
                PatchLoadFactory(InstrumentPluginOf(instance), row);
        }
    }
    ~LinkedInstrument() {
        unit->uninitialise(instance);
        unit->destroy(instance);
    }
    std::vector<uint8_t> State() {
        CFValue* data = nullptr;
        unit->saveStateBytes(instance, &data);
        std::vector<uint8_t> bytes(unit->dataBytes(data), unit->dataBytes(data) + unit->dataLength(data));
        unit->valueRelease(data);
        return bytes;
    }
};

std::vector<LV2TestEvent> Chord() {
    std::vector<LV2TestEvent> events;
    for (int v = 0; v < kVoices; v++) events.push_back(LV2TestMidi(0, 0x90, (uint8_t)(36 + 2 * v), 100));
    return events;
}

void BM_InstrumentRender(benchmark::State& state) {
    UseTemporaryHome();
    LinkedInstrument instrument(kPatches[state.range(0)]);
    for (const LV2TestEvent& e : Chord())
        instrument.unit->midiEvent(instrument.instance, e.bytes[0], e.bytes[1], e.bytes[2], 0);
    std::vector<float> left(kFrames), right(kFrames);
    double sampleTime = 0;
    auto render = [&] {
        AUBufferList list = {};
        list.bufferCount = 2;
        list.buffers[0] = AUBuffer{1, kFrames * sizeof(float), left.data()};
        list.buffers[1] = AUBuffer{1, kFrames * sizeof(float), right.data()};
        uint32_t flags = 0;
        AUTimeStamp stamp = {sampleTime, 0};
        instrument.unit->render(instrument.instance, &flags, &stamp, kFrames, &list);
        sampleTime += kFrames;
    };
    render(); // the chord starts
    for (auto _ : state) {
        render();
        benchmark::DoNotOptimize(left.data());
    }
    state.SetLabel(kPatches[state.range(0)]);
}

void BM_LV2Run(benchmark::State& state) {
    UseTemporaryHome();
    std::vector<uint8_t> chunk;
    {
        LinkedInstrument instrument(kPatches[state.range(0)]);
        chunk = instrument.State();
    }
    LV2TestHost host(TESSARY_LV2_PATH);
    if (!host.plugin) {
        state.SkipWithError("the bundle is not under " TESSARY_LV2_PATH);
        return;
    }
    LV2TestInstance plugin(&host, kRate, kFrames);
    plugin.RestoreChunk(chunk);
    std::vector<LV2TestEvent> chord = Chord(), none;
    size_t next = 0;
    plugin.RunBlock(chord, &next, 0, kFrames, nullptr);
    uint64_t frame = kFrames;
    for (auto _ : state) {
        // An empty sequence every block, as a host writes one.
        next = 0;
        plugin.RunBlock(none, &next, frame, kFrames, nullptr);
        frame += kFrames;
        benchmark::DoNotOptimize(plugin.left.data());
    }
    state.SetLabel(kPatches[state.range(0)]);
}

BENCHMARK(BM_InstrumentRender)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LV2Run)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
