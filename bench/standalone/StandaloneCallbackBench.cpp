// The audio callback's work (StandaloneRenderBlock) for 256-frame blocks at
// 48 kHz with eight notes held, while another thread plays the editor: a
// drag over the page every few milliseconds that sets a parameter the way a
// dial does, the timer's tick and a full paint. Counters: the longest call
// and the share of the block's budget (256 / 48000 s = 5.33 ms) it took, in
// wall time (longest_us) and in the render thread's own CPU time
// (longest_cpu_us: the work, without the time another thread held the
// core). The render thread asks for real-time scheduling as an audio
// driver's thread has it; realtime_priority says whether it got it.
//
//   BM_CallbackAlone                 back to back, no editor (the baseline)
//   BM_CallbackWithEditorDragged     back to back, as fast as it goes
//   BM_CallbackRealTime/60           paced like a sound card for 60 s: the
//                                    longest call over a minute (run it on
//                                    one core: taskset -c 0)
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "apps/snapshot/EditorSession.h"
#include "apps/standalone/StandaloneRender.h"
#include "editor/Editor.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "platform/ResPack.h"
#include "plugin/Instrument.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"

extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

constexpr uint32_t kFrames = 256;
constexpr double kRate = 48000;
constexpr double kBudgetNanoseconds = kFrames / kRate * 1e9;

struct Playing {
    std::string home;
    const AUPluginInterface* unit = nullptr;
    AUInstance* instance = nullptr;
    MyPlugin* plugin = nullptr;
    StandaloneEngine engine;
    StandaloneMidiQueue queue;
    std::atomic<bool> stop{false};
    std::thread editor;
    EditorSession session; // the editor's view of the instance, on the headless backend

    explicit Playing(bool withEditor) {
        char pattern[] = "/tmp/tessary-bench-XXXXXX";
        home = mkdtemp(pattern) ? pattern : "/tmp";
        setenv("HOME", home.c_str(), 1);
        const char* message = nullptr;
        ResPackLoadFromPath(TESSARY_BENCH_PACK, &message); // the editor's definition and artwork
        EditorHooksInstall();
        unit = MyInstrumentFactory(nullptr);
        instance = unit->create();
        plugin = InstrumentPluginOf(instance);
        const char* why = nullptr;
        StandaloneEngineStart(&engine, unit, instance, kRate, kFrames, &why);
        StandaloneEngineAddInput(&engine, &queue);
        for (uint8_t key : {48, 52, 55, 59, 60, 64, 67, 71}) {
            const uint8_t on[] = {0x90, key, 100};
            StandaloneMidiQueuePush(&queue, on, 3, StandaloneNanoseconds());
        }
        if (!withEditor) return;
        // The editor: open on this thread's instance, played from its own.
        session.au = unit;
        session.unit = instance;
        session.plugin = plugin;
        EditorSessionOpen(&session, 100);
        int cutoff = ParameterFindByLongName("Filter Cutoff");
        int32_t x = 0, y = 0;
        if (const UIElement* dial = EditorSessionFind(&session, "dial", "Filter Cutoff", NAN, 0))
            EditorSessionElementPoint(&session, dial, &x, &y);
        editor = std::thread([this, cutoff, x, y] {
            int step = 0;
            while (!stop.load()) {
                // A drag: the pointer moves with the button held, and the
                // dial under it sets its parameter.
                if (step % 64 == 0) UIMouseButton(plugin, x, y, kUIButtonLeft, true, false, false);
                UIMouseMoved(plugin, x, y - step % 64, 0, -1, false, false);
                ParameterSetFromUI(nullptr, plugin, cutoff, (float)(step % 100) / 100.0f);
                if (step % 64 == 63) UIMouseButton(plugin, x, y - 64, kUIButtonLeft, false, false, false);
                UITimerTick(plugin);
                UIInvalidate(plugin);
                UIPaintIfDirty(plugin);
                step++;
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
        });
    }
    ~Playing() {
        stop.store(true);
        if (editor.joinable()) {
            editor.join();
            EditorSessionClose(&session);
        }
        unit->destroy(instance);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
};

uint64_t ThreadNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

// The calling thread at an audio driver's priority; false where the system
// does not allow it (the figures then include time slices given to the
// editor on a shared core).
bool RealTimePriority() {
    sched_param parameter = {};
    parameter.sched_priority = 70;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
}

void NormalPriority() {
    sched_param parameter = {};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameter);
}

// One block, its CPU time kept when it is the longest so far.
void RenderTimed(Playing* playing, float* left, float* right, uint64_t* longestCpu) {
    uint64_t start = ThreadNanoseconds();
    StandaloneRenderBlock(&playing->engine, left, right, kFrames, false, StandaloneNanoseconds());
    *longestCpu = std::max(*longestCpu, ThreadNanoseconds() - start);
}

void Report(benchmark::State& state, const StandaloneEngine& engine, uint64_t longestCpu, bool realTime) {
    double longest = (double)engine.longestRenderNanoseconds.load();
    state.counters["longest_us"] = longest / 1000.0;
    state.counters["longest_of_budget_%"] = 100.0 * longest / kBudgetNanoseconds;
    state.counters["longest_cpu_us"] = (double)longestCpu / 1000.0;
    state.counters["longest_cpu_of_budget_%"] = 100.0 * (double)longestCpu / kBudgetNanoseconds;
    state.counters["budget_us"] = kBudgetNanoseconds / 1000.0;
    state.counters["realtime_priority"] = realTime ? 1 : 0;
}

void BM_CallbackAlone(benchmark::State& state) {
    Playing playing(false);
    float left[kFrames], right[kFrames];
    uint64_t longestCpu = 0;
    playing.engine.longestRenderNanoseconds.store(0);
    for (auto _ : state) {
        RenderTimed(&playing, left, right, &longestCpu);
        benchmark::DoNotOptimize(left[0]);
    }
    Report(state, playing.engine, longestCpu, false);
}
BENCHMARK(BM_CallbackAlone)->Unit(benchmark::kMicrosecond);

void BM_CallbackWithEditorDragged(benchmark::State& state) {
    Playing playing(true);
    float left[kFrames], right[kFrames];
    uint64_t longestCpu = 0;
    bool realTime = RealTimePriority();
    playing.engine.longestRenderNanoseconds.store(0);
    for (auto _ : state) {
        RenderTimed(&playing, left, right, &longestCpu);
        benchmark::DoNotOptimize(left[0]);
    }
    if (realTime) NormalPriority();
    Report(state, playing.engine, longestCpu, realTime);
}
BENCHMARK(BM_CallbackWithEditorDragged)->Unit(benchmark::kMicrosecond);

void BM_CallbackRealTime(benchmark::State& state) {
    Playing playing(true);
    float left[kFrames], right[kFrames];
    auto period = std::chrono::nanoseconds((int64_t)kBudgetNanoseconds);
    int64_t blocks = (int64_t)(state.range(0) * kRate / kFrames);
    uint64_t longestCpu = 0;
    bool realTime = RealTimePriority();
    playing.engine.longestRenderNanoseconds.store(0);
    for (auto _ : state) {
        auto next = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < blocks; i++) {
            RenderTimed(&playing, left, right, &longestCpu);
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
    if (realTime) NormalPriority();
    Report(state, playing.engine, longestCpu, realTime);
}
BENCHMARK(BM_CallbackRealTime)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
