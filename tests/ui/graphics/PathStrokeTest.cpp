// Stroker: one-sided bands, joins, caps, dashes, and covered area against cairo.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "GraphicsTestSupport.h"
#include "ui/graphics/PathStroke.h"

namespace {

double FillAndSum(TestSurface& s, PathEdgeList* edges) {
    PathPaint mask = {};
    mask.kind = kPathPaintCoverageMask;
    PathFill(&s.surface, edges, &mask, 0);
    double sum = 0;
    for (uint32_t y = 0; y < s.surface.height; y++)
        for (uint32_t x = 0; x < s.surface.width; x++) sum += s.coverage(x, y);
    return sum;
}

PathOutline OutlineOf(const std::vector<PathPoint>& points) {
    PathOutline o = {};
    for (const PathPoint& p : points) PathOutlineAddPoint(&o, p.x, p.y);
    PathOutlineCloseContour(&o);
    return o;
}

TEST(PathStroke, OneSidedBandFollowsTheDirection) {
    // Clockwise on screen (y down): the right side is the inside.
    std::vector<PathPoint> square = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
    PathStrokeStyle style = {0, 2, kPathJoinMiter, 10, kPathCapButt};
    for (bool reversed : {false, true}) {
        std::vector<PathPoint> points = square;
        if (reversed) std::reverse(points.begin(), points.end());
        PathOutline o = OutlineOf(points);
        PathEdgeList edges = PathStroke(&o, &style, 0);
        TestSurface s(40, 40);
        double area = FillAndSum(s, &edges);
        EXPECT_NEAR(area, reversed ? 24 * 24 - 400 : 400 - 16 * 16, 1e-3) << reversed;
        EXPECT_FLOAT_EQ(s.coverage(reversed ? 9 : 10, 20), 1.0f);
        EXPECT_FLOAT_EQ(s.coverage(reversed ? 10 : 9, 20), 0.0f);
        PathOutlineFree(&o);
    }
}

TEST(PathStroke, JoinsAndCaps) {
    struct Case {
        const char* name;
        std::vector<PathPoint> points;
        PathStrokeStyle style;
        int open;
        double area;
        double tolerance;
    };
    const double pi = 3.14159265358979;
    const Case cases[] = {
        // A straight two-segment line: the join adds nothing visible.
        {"straight miter", {{10, 20}, {30, 20}, {50, 20}}, {2, 2, kPathJoinMiter, 5, kPathCapButt}, 1, 160, 1e-3},
        // A right angle with a miter limit of width + 0: the miter point lies
        // width·√2 away, so it falls back to a bevel (triangle of 2·2/2 less than the full miter square).
        // A right angle: two 20 × 4 bands overlapping by 2 × 2, and an outer
        // corner square of 2 × 2. With a miter limit of width + 0 the miter
        // point (width·√2 away) falls back to a bevel, half of that square.
        {"miter falls back to bevel",
         {{10, 20}, {30, 20}, {30, 40}},
         {2, 2, kPathJoinMiter, 0, kPathCapButt},
         1,
         160 - 4 + 2,
         1e-3},
        {"miter within its limit",
         {{10, 20}, {30, 20}, {30, 40}},
         {2, 2, kPathJoinMiter, 1, kPathCapButt},
         1,
         160 - 4 + 4,
         1e-3},
        {"square caps", {{10, 20}, {30, 20}}, {2, 2, kPathJoinBevel, 0, kPathCapSquare}, 1, 24 * 4, 1e-3},
        // Round caps of total width 10: half circles of radius 5 at both ends,
        // as polygons of PathRoundPointCount(5) points (chords of 30 degrees).
        {"round caps",
         {{15, 20}, {35, 20}},
         {5, 5, kPathJoinBevel, 0, kPathCapRound},
         1,
         200 + 25.0 * (PathRoundPointCount(5) - 1) * std::sin(pi / (PathRoundPointCount(5) - 1)),
         1e-3},
        // A closed contour of two points is stroked like an open line, with caps.
        {"closed two points", {{10, 20}, {30, 20}}, {2, 2, kPathJoinBevel, 0, kPathCapSquare}, 0, 24 * 4, 1e-3},
    };
    for (const Case& c : cases) {
        PathOutline o = OutlineOf(c.points);
        PathEdgeList edges = PathStroke(&o, &c.style, c.open);
        TestSurface s(64, 64);
        EXPECT_NEAR(FillAndSum(s, &edges), c.area, c.tolerance) << c.name;
        PathOutlineFree(&o);
    }
}

TEST(PathStroke, JoinOffsetPointsCloserThanATenthCollapse) {
    PathPointList out = {};
    PathStrokeJoin(&out, {0, 0}, {10, 0}, {10.05f, 0}, {20, 0}, {10, 1}, 1, INFINITY);
    ASSERT_EQ(out.count, 1u);
    EXPECT_FLOAT_EQ(out.points[0].x, 10.05f);
    PathPointListFree(&out);
}

TEST(PathStroke, GarbageInputsTerminateAndDrawNothingWild) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const PathStrokeStyle styles[] = {{nan, nan, kPathJoinRound, nan, kPathCapRound},
                                      {inf, inf, kPathJoinRound, 0, kPathCapRound},
                                      {1e30f, 1e30f, kPathJoinMiter, inf, kPathCapSquare},
                                      {2, 2, kPathJoinRound, 0, kPathCapRound}};
    const std::vector<PathPoint> paths[] = {{{1, 1}, {nan, 5}, {9, 9}},
                                            {{inf, 0}, {3, 3}, {5, 1}},
                                            {{1, 1}, {1, 1}, {1, 1}, {5, 5}},
                                            {{2, 2}, {12, 2}, {2, 2.0001f}}};
    for (const auto& style : styles)
        for (const auto& path : paths)
            for (int open = 0; open < 2; open++) {
                PathOutline o = OutlineOf(path);
                PathEdgeList edges = PathStroke(&o, &style, open);
                TestSurface s(16, 16);
                double area = FillAndSum(s, &edges);
                EXPECT_TRUE(std::isfinite(area));
                PathOutlineFree(&o);
            }
    EXPECT_LE(PathRoundPointCount(inf), 4096u);
    EXPECT_LE(PathRoundPointCount(1e30f), 4096u);
    EXPECT_EQ(PathRoundPointCount(nan), 2u);
}

TEST(PathStroke, Dashes) {
    PathOutline o = OutlineOf({{0, 10}, {100, 10}});
    PathStrokeStyle style = {1, 1, kPathJoinBevel, 0, kPathCapButt};
    // 10 on, 10 off along 100 pixels: five dashes of 10 × 2.
    PathDash dash = {10, 10, &style};
    PathEdgeList edges = PathStrokeDashed(&o, &dash, 1, 1);
    TestSurface s(128, 20);
    EXPECT_NEAR(FillAndSum(s, &edges), 100, 1e-3);
    EXPECT_FLOAT_EQ(s.coverage(5, 10), 1.0f);
    EXPECT_FLOAT_EQ(s.coverage(15, 10), 0.0f);
    // Patterns whose lengths add up to zero or less, or are not numbers, draw nothing and end.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const PathDash empty[][2] = {
        {{0, 0, &style}, {0, 0, &style}}, {{-5, -5, &style}, {0, 0, &style}}, {{nan, nan, &style}, {nan, 0, &style}}};
    for (const auto& pattern : empty) {
        edges = PathStrokeDashed(&o, pattern, 2, 1);
        EXPECT_EQ(edges.count, 0u);
        PathEdgeListFree(&edges);
    }
    // A pattern far shorter than a pixel ends after a bounded number of runs.
    PathDash tiny = {1e-9f, 1e-9f, &style};
    edges = PathStrokeDashed(&o, &tiny, 1, 1);
    PathEdgeListFree(&edges);
    PathOutlineFree(&o);
}

TEST(PathStroke, PictureOfJoinsCapsAndDashes) {
    // Rows: miter, bevel, round joins; columns: butt, square, round caps; then
    // a one-sided closed stroke and a dash pattern with two styles.
    const uint32_t width = 330, height = 300;
    TestSurface s(width, height, 0xFF202124);
    const std::vector<PathPoint> zigzag = {{0, 40}, {25, 0}, {50, 40}, {75, 10}};
    for (uint32_t join = 0; join < 3; join++)
        for (uint32_t cap = 0; cap < 3; cap++) {
            std::vector<PathPoint> points;
            for (PathPoint p : zigzag) points.push_back({p.x + 20 + cap * 105.0f, p.y + 15 + join * 70.0f});
            PathOutline o = OutlineOf(points);
            PathStrokeStyle style = {5, 5, join, 10, cap};
            PathEdgeList edges = PathStroke(&o, &style, 1);
            PathPaint paint = PathPaintSolid(0xE8689C, 1.0f);
            PathFillOpaque(&s.surface, &edges, &paint, 0);
            // The path itself, thin, on top.
            PathStrokeStyle thin = {0.5f, 0.5f, kPathJoinBevel, 0, kPathCapButt};
            edges = PathStroke(&o, &thin, 1);
            paint = PathPaintSolid(0xFFFFFF, 1.0f);
            PathFillOpaque(&s.surface, &edges, &paint, 0);
            PathOutlineFree(&o);
        }
    PathOutline square = OutlineOf({{30, 230}, {90, 230}, {90, 280}, {30, 280}});
    PathStrokeStyle inside = {0, 6, kPathJoinMiter, 10, kPathCapButt};
    PathEdgeList edges = PathStroke(&square, &inside, 0);
    PathPaint paint = PathPaintSolid(0x40C0FF, 1.0f);
    PathFillOpaque(&s.surface, &edges, &paint, 0);
    PathOutlineFree(&square);
    PathOutline wave = {};
    for (int i = 0; i <= 60; i++) PathOutlineAddPoint(&wave, 120 + i * 3.3f, 255 + 20 * sinf(i * 0.3f));
    PathOutlineCloseContour(&wave);
    PathStrokeStyle thick = {3, 3, kPathJoinRound, 0, kPathCapRound}, fine = {1, 1, kPathJoinBevel, 0, kPathCapButt};
    PathDash dashes[] = {{18, 6, &thick}, {4, 6, &fine}};
    edges = PathStrokeDashed(&wave, dashes, 2, 1);
    paint = PathPaintSolid(0xF0D060, 1.0f);
    PathFillOpaque(&s.surface, &edges, &paint, 0);
    PathOutlineFree(&wave);
    GraphicsTestWritePicture("stroke-joins-caps-dashes.png", s.surface.bits, width, height);
    EXPECT_EQ(s.at(60, 255), 0xFF202124u); // the inside band leaves the square's middle alone
    EXPECT_EQ(s.at(33, 255), 0xFF40C0FFu);

    // Every zigzag: its body, then what its join makes of the top corner at
    // (25, 0) (a miter reaches 9.4 above it, a round join 5, a bevel 2.65) and
    // what its cap makes 3.5 behind the start at (0, 40).
    const uint32_t background = 0xFF202124u, pink = 0xFFE8689Cu;
    for (uint32_t join = 0; join < 3; join++)
        for (uint32_t cap = 0; cap < 3; cap++) {
            uint32_t ox = 20 + cap * 105, oy = 15 + join * 70;
            EXPECT_EQ(s.at(ox + 15, oy + 21), pink) << "body, join " << join << " cap " << cap;
            EXPECT_EQ(s.at(ox + 25, oy - 7) != background, join == kPathJoinMiter) << "join " << join;
            EXPECT_EQ(s.at(ox + 25, oy - 4) != background, join != kPathJoinBevel) << "join " << join;
            EXPECT_EQ(s.at(ox - 2, oy + 42) != background, cap != kPathCapButt) << "cap " << cap;
        }
    // The dashes alternate along the wave: some of its columns are bare.
    int bare = 0;
    for (uint32_t x = 125; x < 315; x++) {
        bool any = false;
        for (uint32_t y = 230; y < 280; y++) any |= s.at(x, y) != background;
        bare += !any;
    }
    EXPECT_GT(bare, 0);
    EXPECT_LT(bare, 190 / 2);
}

// cairo as the stroke oracle: per-pixel coverage.
std::vector<float> CairoStroke(const std::vector<PathPoint>& points, double width, cairo_line_join_t join,
                               cairo_line_cap_t cap, int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_move_to(cr, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); i++) cairo_line_to(cr, points[i].x, points[i].y);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, join);
    cairo_set_line_cap(cr, cap);
    cairo_set_tolerance(cr, 0.01);
    cairo_stroke(cr);
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    std::vector<float> coverage(size * size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) coverage[y * size + x] = data[y * stride + x] / 255.0f;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return coverage;
}

double CairoStrokeArea(const std::vector<PathPoint>& points, double width, cairo_line_join_t join, cairo_line_cap_t cap,
                       int size) {
    double sum = 0;
    for (float c : CairoStroke(points, width, join, cap, size)) sum += c;
    return sum;
}

TEST(PathStroke, JaggedPolylineKeepsEveryPartOfItsStroke) {
    // Short segments that reverse direction (a noisy waveform drawn half a
    // pixel per point): the inner corner must not cut into the next stroke.
    std::vector<std::vector<PathPoint>> lines = {{{100, 86}, {100.5f, 68}, {101, 117}, {101.5f, 127}},
                                                 {{100, 136}, {100.5f, 89}, {101, 131}, {101.5f, 106}}};
    std::mt19937 random(5);
    std::vector<PathPoint> noisy;
    for (int i = 0; i < 300; i++) noisy.push_back({20 + i * 0.5f, 100 + (float)(random() % 80) - 40});
    lines.push_back(noisy);
    const int size = 200;
    for (const auto& line : lines) {
        PathOutline o = OutlineOf(line);
        PathStrokeStyle style = {0.75f, 0.75f, kPathJoinBevel, 0, kPathCapButt};
        PathEdgeList edges = PathStroke(&o, &style, 1);
        TestSurface s(size, size);
        double ours = FillAndSum(s, &edges);
        std::vector<float> theirs = CairoStroke(line, 1.5, CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_CAP_BUTT, size);
        double theirArea = 0;
        for (int i = 0; i < size * size; i++) {
            theirArea += theirs[i];
            if (theirs[i] >= 0.75f) {
                ASSERT_GE(s.coverage(i % size, i / size), 0.5f) << "hole at " << i % size << "," << i / size;
            }
        }
        // Overlapping strokes count twice inside partly covered pixels, so the
        // area may come out a little larger, never smaller.
        EXPECT_GE(ours, theirArea * 0.99);
        EXPECT_LE(ours, theirArea * 1.10);
        PathOutlineFree(&o);
    }
}

TEST(PathStroke, CoveredAreaMatchesCairo) {
    std::mt19937 random(99);
    const int size = 160;
    const struct {
        uint32_t join;
        cairo_line_join_t cairoJoin;
    } joins[] = {{kPathJoinRound, CAIRO_LINE_JOIN_ROUND}, {kPathJoinBevel, CAIRO_LINE_JOIN_BEVEL}};
    const struct {
        uint32_t cap;
        cairo_line_cap_t cairoCap;
    } caps[] = {{kPathCapButt, CAIRO_LINE_CAP_BUTT},
                {kPathCapSquare, CAIRO_LINE_CAP_SQUARE},
                {kPathCapRound, CAIRO_LINE_CAP_ROUND}};
    double worst = 0;
    for (int round = 0; round < 12; round++) {
        // A zigzag whose turns stay below about 120 degrees, so the stroke does
        // not fold over itself.
        std::vector<PathPoint> points;
        float x = 20, y = 80, heading = 0;
        points.push_back({x, y});
        while (points.size() < 7) {
            float turn = ((int)(random() % 200) - 100) / 100.0f * 2.0f;
            float length = 15 + random() % 20;
            float nx = x + cosf(heading + turn) * length, ny = y + sinf(heading + turn) * length;
            if (nx < 20 || ny < 20 || nx > size - 20 || ny > size - 20) continue;
            heading += turn;
            x = nx;
            y = ny;
            points.push_back({x, y});
        }
        float width = 2 + random() % 9;
        for (const auto& j : joins)
            for (const auto& c : caps) {
                PathStrokeStyle style = {width / 2, width / 2, j.join, 0, c.cap};
                PathOutline o = OutlineOf(points);
                PathEdgeList edges = PathStroke(&o, &style, 1);
                TestSurface s(size, size);
                double ours = FillAndSum(s, &edges);
                double theirs = CairoStrokeArea(points, width, j.cairoJoin, c.cairoCap, size);
                double relative = std::fabs(ours - theirs) / theirs;
                worst = std::max(worst, relative);
                EXPECT_LE(relative, 0.01) << "round " << round << " join " << j.join << " cap " << c.cap;
                if (round == 0 && j.join == kPathJoinRound && c.cap == kPathCapRound) {
                    std::vector<uint32_t> picture(size * size);
                    for (int i = 0; i < size * size; i++) {
                        uint32_t v = (uint32_t)(s.coverage(i % size, i / size) * 255.0f);
                        picture[i] = 0xFF000000u | (v << 16) | (v << 8) | v;
                    }
                    GraphicsTestWritePicture("stroke-round.png", picture.data(), size, size);
                }
                PathOutlineFree(&o);
            }
    }
    RecordProperty("worstRelativeDifference", std::to_string(worst));
}

} // namespace
