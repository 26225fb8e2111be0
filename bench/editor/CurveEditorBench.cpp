// Dragging a point of a 2,000-point LFO curve (three sine periods, every
// third segment bent) at 200 %: each iteration is
// one pointer motion through the window adapter (the point moves under the
// engine mutex) and the repaint of the curve editor element, with its
// points and handles shown.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "apps/snapshot/EditorSession.h"
#include "editor/CurveEditor.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "tests/TemporaryFolder.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIState.h"

namespace {

void CurveDragRepaint(benchmark::State& state) {
    const int32_t scale = (int32_t)state.range(0), count = (int32_t)state.range(1);
    TemporaryFolder home("tessary-curve-bench");
    // Set before the session starts, so that its settings come from the temporary folder and not
    // the user's home.
    setenv("HOME", home.string().c_str(), 1);
    std::string pack = std::string(TESSARY_BINARY_DIR) + "/bin/Tessary.component/Contents/Resources/respack.dat";
    EditorSession session;
    std::string message;
    if (!EditorSessionStart(&session, pack.c_str(), &message) || !EditorSessionOpen(&session, scale)) {
        state.SkipWithError(message.c_str());
        return;
    }
    SynthState* synth = &session.plugin->synth;
    // The same index, 18, is passed to EditorSessionFind below; change both together.
    Shape& shape = synth->shapes->shapes[18];
    // The new array is made with malloc to match the free that releases the old one.
    free(shape.points);
    shape.points = (ShapePoint*)malloc((size_t)count * sizeof(ShapePoint));
    // Dividing by count - 1 puts the last point at exactly x = 1 and needs at least two points.
    // The sine keeps y between 0.1 and 0.9.
    for (int32_t i = 0; i < count; i++)
        shape.points[i] = {(float)i / (float)(count - 1),
                           0.5f + 0.4f * std::sin(18.849556f * (float)i / (float)(count - 1)), i % 3 ? 0.0f : 2.0f};
    // The count is stored in 16 bits, so no run may ask for more than 65,535 points.
    shape.pointCount = (uint16_t)count;
    UIElement* e = EditorSessionFind(&session, "curve_editor", nullptr, 18.0f, 0);
    UIState* ui = EditorSessionUI(&session);
    // Maps a curve position into the element, 4 units in from each edge, then scales it. With e->x
    // 0, e->w 408, x 0.5 and scale 200, (4 + 200) * 200 / 100 gives pixel 408.
    auto pixelX = [&](float x) { return (int32_t)(((float)(e->x + 4) + x * (float)(e->w - 8)) * scale / 100); };
    auto pixelY = [&](float y) { return (int32_t)(((float)(e->y + 4) + (1 - y) * (float)(e->h - 8)) * scale / 100); };
    const ShapePoint& grabbed = shape.points[count / 2];
    // Taken once, before the drag changes the point, so that the motions swing about a fixed
    // place.
    int32_t x = pixelX(grabbed.x), y = pixelY(grabbed.y);
    EditorSessionMove(&session, x, y);
    EditorSessionButton(&session, x, y, kUIButtonLeft, true);
    int32_t step = 0;
    for (auto _ : state) {
        step++;
        // Alternates 8 pixels below and above the start, so every iteration is a real motion and
        // the point does not drift away.
        EditorSessionMove(&session, x, y + (step % 2 ? 8 : -8));
        // Set after each motion so that the paint sees the element as hovered.
        ui->hovered = e;
        CurveEditorMessage(synth, ui, session.plugin, e, kUIMessagePaint, nullptr);
        benchmark::ClobberMemory();
    }
    // The release and the teardown stay outside the timed loop.
    EditorSessionButton(&session, x, y, kUIButtonLeft, false);
    EditorSessionEnd(&session);
}

// The arguments are scale, then point count: the second run changes only the scale, the third only
// the count.
BENCHMARK(CurveDragRepaint)->Args({200, 2000})->Args({100, 2000})->Args({200, 200})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
