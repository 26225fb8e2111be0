// Fills the same scenes with our rasterizer and with cairo into ARGB32
// surfaces, checks that both covered the same pixels, and prints the time
// ratio ours / cairo per scene.
//
// Scenes: random polygons (nonzero), a self-intersecting star (even-odd),
// many circles, a stroked 2,000-point waveform, thin anti-aliased curves
// over the whole surface, a full-surface gradient.
// Run with --benchmark_repetitions=5: the ratios use the fastest repetition.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ui/graphics/ImageWrite.h"
#include "ui/graphics/Path.h"
#include "ui/graphics/PathStroke.h"

namespace {

// Width and height of both surfaces in pixels. Ours also uses it as the row pitch, so the two
// cannot be changed apart.
constexpr int kSize = 1024;
constexpr double kPi = 3.14159265358979;

// Points are in surface pixels. Ours strokes only contours[0], while cairo strokes every contour,
// so a shape in a stroked scene must keep to one contour.
struct Shape {
    std::vector<std::vector<PathPoint>> contours;
    uint32_t colour; // 0xRRGGBB, opaque
};

// strokeWidth is the full width in pixels and counts only with stroke set. With gradient set, the
// shapes' own colours are ignored.
struct Scene {
    const char* name = "";
    std::vector<Shape> shapes;
    bool evenOdd = false;
    bool stroke = false;
    float strokeWidth = 0;
    bool gradient = false;
};

// The fixed seed gives the same scenes on every run, so times can be compared between runs. All
// scenes draw from one generator in turn: an extra random call in one scene changes the random
// values of those after it. A scene's position in the vector is its benchmark argument.
std::vector<Scene> BuildScenes() {
    std::mt19937 random(7);
    // Picks one of 100,000 steps from lo upward and stops just short of hi: uniform(3, 20) gives
    // at most 3 + 17 * 0.99999 = 19.99983.
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * (float)(random() % 100000) / 100000.0f; };
    std::vector<Scene> scenes;
    {
        Scene s;
        s.name = "random polygons";
        for (int i = 0; i < 60; i++) {
            // The braces make one empty contour, so contours[0] exists before the loop appends to
            // it.
            Shape shape{{{}}, (uint32_t)random() & 0xFFFFFF};
            float cx = uniform(100, kSize - 100), cy = uniform(100, kSize - 100);
            for (int k = 0; k < 12; k++)
                shape.contours[0].push_back({cx + uniform(-150, 150), cy + uniform(-150, 150)});
            s.shapes.push_back(shape);
        }
        scenes.push_back(s);
    }
    {
        Scene s;
        s.name = "star, even-odd";
        s.evenOdd = true;
        Shape shape{{{}}, 0xE8689C};
        // 37 and 101 share no factor, so the walk 0, 37, 74, 10, ... visits each of the 101 points
        // once before it closes. The long chords cross one another many times, which is what makes
        // the even-odd rule matter here.
        const int points = 101, step = 37;
        for (int k = 0; k < points; k++) {
            double a = 2 * kPi * (double)((k * step) % points) / points;
            shape.contours[0].push_back({(float)(kSize / 2 + cos(a) * 500), (float)(kSize / 2 + sin(a) * 500)});
        }
        s.shapes.push_back(shape);
        scenes.push_back(s);
    }
    {
        Scene s;
        s.name = "many circles";
        for (int i = 0; i < 1000; i++) {
            Shape shape{{{}}, (uint32_t)random() & 0xFFFFFF};
            // The centre stays at least as far from the border as the largest radius, so no circle
            // is clipped.
            float cx = uniform(20, kSize - 20), cy = uniform(20, kSize - 20), r = uniform(3, 20);
            PathOutline o = {};
            PathOutlineAddArc(&o, cx, cy, r, 0, (float)(2 * kPi));
            // Copied out before the outline is freed. Both rasterizers then get the same polygon,
            // and cairo's own arc flattening plays no part in the comparison.
            shape.contours[0].assign(o.points, o.points + o.pointCount);
            PathOutlineFree(&o);
            s.shapes.push_back(shape);
        }
        scenes.push_back(s);
    }
    {
        Scene s;
        s.name = "stroked waveform";
        s.stroke = true;
        s.strokeWidth = 1.5f;
        Shape shape{{{}}, 0x40C0FF};
        for (int i = 0; i < 2000; i++) {
            // x runs from 12 to 1012 in steps of about half a pixel, so neighbouring segments
            // overlap heavily once stroked.
            float x = 12 + (kSize - 24) * i / 1999.0f;
            // A band-limited signal with a little noise, as a waveform view shows it.
            float y = kSize / 2 + 300 * sinf(i * 0.05f) * cosf(i * 0.0031f) + 60 * sinf(i * 0.37f) + uniform(-3, 3);
            shape.contours[0].push_back({x, y});
        }
        s.shapes.push_back(shape);
        scenes.push_back(s);
    }
    {
        // Thin anti-aliased curves over the whole surface: almost every pixel
        // is partly covered, so the layer's alpha stays below 255 and every
        // blend is a partial one.
        Scene s;
        s.name = "anti-aliased curves";
        s.stroke = true;
        s.strokeWidth = 1.2f;
        for (int c = 0; c < 160; c++) {
            Shape shape{{{}}, (uint32_t)random() & 0xFFFFFF};
            // Baselines lie 6.4 pixels apart, from 3.2 to 1020.8. With amplitudes of 10 to 60 the
            // curves cross their neighbours, and the outermost ones can run off the surface.
            float y0 = kSize * (c + 0.5f) / 160, amplitude = uniform(10, 60), frequency = uniform(0.005f, 0.03f);
            for (int i = 0; i < 400; i++) {
                float x = kSize * i / 399.0f;
                shape.contours[0].push_back({x, y0 + amplitude * sinf(x * frequency + c)});
            }
            s.shapes.push_back(shape);
        }
        scenes.push_back(s);
    }
    {
        Scene s;
        s.name = "full-surface gradient";
        s.gradient = true;
        s.shapes.push_back({{{{0, 0}, {kSize, 0}, {kSize, kSize}, {0, kSize}}}, 0});
        scenes.push_back(s);
    }
    return scenes;
}

// Colours are 0xAARRGGBB. The cairo side passes on only red, green and blue, so the stops must
// stay opaque for the two gradients to match.
const PathGradientStop kStops[] = {{0xFFE8689C, 0}, {0xFF2060C0, 0.5f}, {0xFF102030, 1}};

// ---------------------------------------------------------------------------
// Ours

struct Ours {
    PathSurface surface = {};
    PathPaint gradient = {};
    Ours() {
        PathSurfaceCreate(&surface, kSize, kSize, 0);
        gradient.kind = kPathPaintLinearGradient;
        // The first two entries give u = x / 1024 + 0.3 y / 1024. The top right corner gets u = 1
        // and the bottom right one 1.3, past the last stop.
        const float t[6] = {1.0f / kSize, 0.3f / kSize, 0, 0, 0, 0};
        memcpy(gradient.transform, t, sizeof(t));
        PathPaintBuildGradient(&gradient, kStops, 3, 0);
    }
    ~Ours() {
        PathPaintFree(&gradient);
        PathSurfaceDestroy(&surface);
    }
    void Clear() { memset(surface.bits, 0, (size_t)kSize * kSize * 4); }
    void Draw(const Scene& scene) {
        for (const Shape& shape : scene.shapes) {
            PathEdgeList edges;
            if (scene.stroke) {
                PathOutline o = {};
                PathOutlineAddPoints(&o, shape.contours[0].data(), shape.contours[0].size(), 1, 1);
                PathOutlineCloseContour(&o);
                // Half the width goes in twice, 0.75 and 0.75 for the 1.5-pixel waveform, whereas
                // cairo takes the full width. Join and cap match those set in Cairo::Draw.
                PathStrokeStyle style = {scene.strokeWidth / 2, scene.strokeWidth / 2, kPathJoinBevel, 0, kPathCapButt};
                edges = PathStroke(&o, &style, 1);
                PathOutlineFree(&o);
            } else {
                edges = PathEdgeListEmpty();
                // All contours of a shape go into one edge list, so the fill rule sees them
                // together, as it does with cairo's single path.
                for (const auto& c : shape.contours) PathEdgeListAddPolygon(&edges, c.data(), 1, 0, c.size());
            }
            PathPaint solid = PathPaintSolid(shape.colour, 1.0f);
            PathFill(&surface, &edges, scene.gradient ? &gradient : &solid, scene.evenOdd);
        }
    }
    uint8_t Alpha(int x, int y) const { return (uint8_t)(surface.bits[(size_t)y * kSize + x] >> 24); }
};

// ---------------------------------------------------------------------------
// cairo

struct Cairo {
    // Members are initialised in the order they are declared, and cr needs the surface, so the
    // surface must stay first.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, kSize, 0.3 * kSize);
    Cairo() {
        // Our transform maps u = x / size + 0.3 y / size; the matching cairo
        // vector points along (1, 0.3) scaled so that u = 1 at its end.
        cairo_pattern_destroy(gradient);
        // d = 1 / 1.09 puts the end of the vector near (939.4, 281.8), where u = (939.4 + 0.3 *
        // 281.8) / 1024 = 1.
        double d = 1.0 / (1.0 + 0.09);
        gradient = cairo_pattern_create_linear(0, 0, kSize * d, 0.3 * kSize * d);
        for (const PathGradientStop& s : kStops)
            cairo_pattern_add_color_stop_rgb(gradient, s.position, ((s.colour >> 16) & 255) / 255.0,
                                             ((s.colour >> 8) & 255) / 255.0, (s.colour & 255) / 255.0);
    }
    ~Cairo() {
        cairo_pattern_destroy(gradient);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void Clear() {
        // Cairo requires a flush before its pixels are touched directly and a dirty mark
        // afterwards. The stride comes from cairo because its rows may be padded.
        cairo_surface_flush(surface);
        memset(cairo_image_surface_get_data(surface), 0, (size_t)cairo_image_surface_get_stride(surface) * kSize);
        cairo_surface_mark_dirty(surface);
    }
    void Draw(const Scene& scene) {
        cairo_set_fill_rule(cr, scene.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        for (const Shape& shape : scene.shapes) {
            cairo_new_path(cr);
            for (const auto& c : shape.contours) {
                cairo_move_to(cr, c[0].x, c[0].y);
                for (size_t i = 1; i < c.size(); i++) cairo_line_to(cr, c[i].x, c[i].y);
                // A stroked line stays open, or an extra segment would join its last point to its
                // first.
                if (!scene.stroke) cairo_close_path(cr);
            }
            if (scene.gradient)
                cairo_set_source(cr, gradient);
            else
                cairo_set_source_rgb(cr, ((shape.colour >> 16) & 255) / 255.0, ((shape.colour >> 8) & 255) / 255.0,
                                     (shape.colour & 255) / 255.0);
            if (scene.stroke) {
                cairo_set_line_width(cr, scene.strokeWidth);
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
                cairo_stroke(cr);
            } else {
                cairo_fill(cr);
            }
        }
        // Completes pending drawing, so that its cost falls inside the timed loop and Alpha reads
        // finished pixels.
        cairo_surface_flush(surface);
    }
    uint8_t Alpha(int x, int y) const {
        const uint8_t* row =
            cairo_image_surface_get_data(surface) + (size_t)y * cairo_image_surface_get_stride(surface);
        uint32_t v;
        // ARGB32 pixels are native-endian 32-bit words with alpha in the top byte, so the whole
        // word is read and then shifted.
        memcpy(&v, row + x * 4, 4);
        return (uint8_t)(v >> 24);
    }
};

// Built once, on the first call. That call comes from CheckCoverage, before any benchmark runs, so
// building is never timed.
const std::vector<Scene>& Scenes() {
    static const std::vector<Scene> scenes = BuildScenes();
    return scenes;
}

// The surface is not cleared between iterations, so each pass paints over the last. BM_Cairo does
// the same, which keeps the two times comparable.
void BM_Ours(benchmark::State& state) {
    const Scene& scene = Scenes()[state.range(0)];
    Ours ours;
    for (auto _ : state) {
        ours.Draw(scene);
        benchmark::ClobberMemory();
    }
    state.SetLabel(scene.name);
}

void BM_Cairo(benchmark::State& state) {
    const Scene& scene = Scenes()[state.range(0)];
    Cairo cairo;
    for (auto _ : state) {
        cairo.Draw(scene);
        benchmark::ClobberMemory();
    }
    state.SetLabel(scene.name);
}

// The range must cover every index of Scenes(). A scene beyond it would still be checked for
// coverage but would have no row in the ratio table. The unit must stay microseconds to agree with
// the table's heading.
BENCHMARK(BM_Ours)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cairo)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// Collects the fastest repetition of each benchmark so that main can print
// the ratios (the minimum is the least disturbed by other load).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by run name, such as "BM_Ours/0", which main puts together again for its lookup.
    // Options that add to the name, such as UseRealTime, would make that lookup miss.
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregates carry the same run name as the repetitions. A standard deviation, usually
            // far smaller than any time, would otherwise win as the minimum.
            if (run.run_type == Run::RT_Aggregate) continue;
            std::string name = run.run_name.str();
            double t = run.GetAdjustedRealTime();
            auto found = times.find(name);
            if (found == times.end() || t < found->second) times[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Both rasterizers must have covered the same pixels.
bool CheckCoverage() {
    // Only alpha is compared, so a wrong colour would go unnoticed. Since every paint is opaque,
    // alpha shows the coverage built up by the scene's shapes.
    bool ok = true;
    for (const Scene& scene : Scenes()) {
        Ours ours;
        Cairo cairo;
        ours.Clear();
        cairo.Clear();
        ours.Draw(scene);
        cairo.Draw(scene);
        double sumOurs = 0, sumCairo = 0;
        long far = 0, touched = 0;
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++) {
                int a = ours.Alpha(x, y), b = cairo.Alpha(x, y);
                sumOurs += a;
                sumCairo += b;
                if (std::abs(a - b) > 32) far++;
                if (a || b) touched++;
            }
        if (getenv("TESSARY_BENCH_PICTURES")) {
            // Files are named by scene index: the star gives 1-cairo.png and 1-ours.png in the
            // directory the variable names.
            std::string base =
                std::string(getenv("TESSARY_BENCH_PICTURES")) + "/" + std::to_string(&scene - Scenes().data());
            const char* message;
            std::vector<uint32_t> theirs(kSize * kSize);
            for (int i = 0; i < kSize * kSize; i++)
                theirs[i] = (uint32_t)cairo.Alpha(i % kSize, i / kSize) * 0x01010101u;
            std::vector<uint32_t> mine(kSize * kSize);
            for (int i = 0; i < kSize * kSize; i++) mine[i] = (uint32_t)ours.Alpha(i % kSize, i / kSize) * 0x01010101u;
            ImageWritePNG((base + "-cairo.png").c_str(), theirs.data(), kSize, kSize, kSize, kImageOrderARGB, &message);
            ImageWritePNG((base + "-ours.png").c_str(), mine.data(), kSize, kSize, kSize, kImageOrderARGB, &message);
        }
        // The floor of 1 avoids a division by zero when cairo drew nothing.
        double areaDifference = std::fabs(sumOurs - sumCairo) / std::max(sumCairo, 1.0);
        // Exact area coverage and cairo's sampling disagree most where many
        // edges cross one pixel (the star's centre): allow 1% of the pixels.
        bool sceneOk = areaDifference < 0.01 && far * 100 < touched;
        printf("coverage check %-22s area difference %.4f%%, pixels off by more than 32/255: %ld of %ld %s\n",
               scene.name, areaDifference * 100, far, touched, sceneOk ? "ok" : "MISMATCH");
        // A mismatch does not end the loop, so every scene gets its line of output.
        ok = ok && sceneOk;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // A mismatch does not stop the timing either; it only turns the exit code into 1 at the end.
    bool coverageOk = CheckCoverage();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\n%-24s %12s %12s %8s\n", "scene", "ours (us)", "cairo (us)", "ratio");
    for (size_t i = 0; i < Scenes().size(); i++) {
        std::string suffix = "/" + std::to_string(i);
        auto o = reporter.times.find("BM_Ours" + suffix), c = reporter.times.find("BM_Cairo" + suffix);
        // A benchmark filter can leave out one side, and without both times there is no ratio to
        // print.
        if (o == reporter.times.end() || c == reporter.times.end()) continue;
        // A ratio below 1 means our rasterizer was faster: 50 us against 100 us prints 0.50.
        printf("%-24s %12.1f %12.1f %8.2f\n", Scenes()[i].name, o->second, c->second, o->second / c->second);
    }
    benchmark::Shutdown();
    return coverageOk ? 0 : 1;
}
