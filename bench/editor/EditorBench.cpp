// The editor's first open and its full frames: what a user waits for when
// the window appears, and what every frame of a busy editor costs.
//
//   EditorOpen/100, /200: open (element tree from the definition, the
//     platform view) and the first full frame, then close; images made on
//     earlier opens stay cached, as they do for a second editor window.
//   EditorOpenCold/100, /200: the same with no image made yet (the first
//     window of a process, or the first after a skin change): the images
//     the main page draws are made from the pack inside the timing.
//   EditorFullFrame/100, /200: one full frame of the open main page, over
//     what the frame before left (the ground comes back only where it drew,
//     unchanged dials and curves are copied from their kept pictures).
//   EditorFrameWhileTurning/100, /200: the same while a dial turns (its
//     value changes every frame, as under a drag or host automation).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "apps/snapshot/EditorSession.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "ui/toolkit/UIParameterControl.h"
#include "tests/TemporaryFolder.h"
#include "ui/toolkit/UISkin.h"
#include "ui/toolkit/UIState.h"

namespace {

constexpr const char* kPack = TESSARY_BINARY_DIR "/bin/Tessary.component/Contents/Resources/respack.dat";

struct Bench {
    TemporaryFolder home{"tessary-editor-bench"};
    EditorSession session;
    bool ready = false;
    Bench() {
        setenv("HOME", home.string().c_str(), 1);
        std::string message;
        ready = EditorSessionStart(&session, kPack, &message);
    }
    ~Bench() { EditorSessionEnd(&session); }
};

void EditorOpen(benchmark::State& state) {
    Bench bench;
    if (!bench.ready) {
        state.SkipWithError("the instrument could not be made");
        return;
    }
    int32_t scale = (int32_t)state.range(0);
    EditorSessionOpen(&bench.session, scale); // images for this scale made once
    EditorSessionClose(&bench.session);
    for (auto _ : state) {
        EditorSessionOpen(&bench.session, scale);
        EditorSessionClose(&bench.session);
    }
}

void EditorOpenCold(benchmark::State& state) {
    Bench bench;
    if (!bench.ready) {
        state.SkipWithError("the instrument could not be made");
        return;
    }
    int32_t scale = (int32_t)state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        UISkinReload();
        state.ResumeTiming();
        EditorSessionOpen(&bench.session, scale);
        EditorSessionClose(&bench.session);
    }
}

void EditorFullFrame(benchmark::State& state) {
    Bench bench;
    if (!bench.ready || !EditorSessionOpen(&bench.session, (int32_t)state.range(0))) {
        state.SkipWithError("the editor did not open");
        return;
    }
    for (auto _ : state) EditorSessionDraw(&bench.session);
}

void EditorFrameWhileTurning(benchmark::State& state) {
    Bench bench;
    if (!bench.ready || !EditorSessionOpen(&bench.session, (int32_t)state.range(0))) {
        state.SkipWithError("the editor did not open");
        return;
    }
    int32_t parameter = ParameterFindByLongName("Generator 1 Phase");
    float value = 0.0f;
    for (auto _ : state) {
        value = value >= 1.0f ? 0.0f : value + 0.0125f;
        ParameterSetFromUI(nullptr, bench.session.plugin, parameter, value);
        EditorSessionDraw(&bench.session);
    }
}

} // namespace

BENCHMARK(EditorOpen)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(EditorOpenCold)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(EditorFullFrame)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(EditorFrameWhileTurning)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
