// Rasterizer: exact coverage, fill rules, clipping, paints, blends, curves,
// and coverage against FreeType's gray rasterizer.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "GraphicsTestSupport.h"
#include "ui/graphics/Path.h"

namespace {

std::vector<PathPoint> Square(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(PathFill, PixelAlignedSquareCoversExactlyItsHundredPixels) {
    TestSurface s(32, 32, 0xFF000000);
    PathEdgeList edges = TestPolygonEdges(Square(10, 10, 20, 20));
    PathPaint red = PathPaintSolid(0xFF0000, 1.0f);
    PathFillOpaque(&s.surface, &edges, &red, 0);
    int covered = 0;
    for (uint32_t y = 0; y < 32; y++)
        for (uint32_t x = 0; x < 32; x++) {
            bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
            EXPECT_EQ(s.at(x, y), inside ? 0xFFFF0000u : 0xFF000000u) << x << "," << y;
            covered += inside;
        }
    EXPECT_EQ(covered, 100);
    EXPECT_EQ(edges.edges, nullptr); // the fill consumed the list
}

struct RuleCase {
    const char* name;
    std::vector<std::vector<PathPoint>> polygons;
    int evenOdd;
    float centre; // coverage at (15, 15)
    float ring;   // coverage at (6, 15)
};

TEST(PathFill, FillRulesOnOverlappingSquares) {
    const RuleCase cases[] = {
        {"twice, nonzero", {Square(4, 4, 26, 26), Square(4, 4, 26, 26)}, 0, 1, 1},
        {"twice, even-odd", {Square(4, 4, 26, 26), Square(4, 4, 26, 26)}, 1, 0, 0},
        {"nested, nonzero", {Square(4, 4, 26, 26), Square(10, 10, 20, 20)}, 0, 1, 1},
        {"nested, even-odd", {Square(4, 4, 26, 26), Square(10, 10, 20, 20)}, 1, 0, 1},
    };
    for (const RuleCase& c : cases) {
        TestSurface s(32, 32);
        PathEdgeList edges = PathEdgeListEmpty();
        for (const auto& p : c.polygons) PathEdgeListAddPolygon(&edges, p.data(), 1, 0, p.size());
        PathPaint mask = {};
        mask.kind = kPathPaintCoverageMask;
        PathFill(&s.surface, &edges, &mask, c.evenOdd);
        EXPECT_FLOAT_EQ(s.coverage(15, 15), c.centre) << c.name;
        EXPECT_FLOAT_EQ(s.coverage(6, 15), c.ring) << c.name;
    }
}

TEST(PathFill, EdgeCrossingTheLeftSideStillFillsToItsRight) {
    // A triangle whose left part lies off the surface: every pixel right of the
    // visible slanted edge is covered as if the outside part were there.
    TestSurface s(20, 20);
    PathEdgeList edges = TestPolygonEdges({{-10, 0}, {10, 0}, {10, 20}, {-10, 20}});
    PathPaint mask = {};
    mask.kind = kPathPaintCoverageMask;
    PathFill(&s.surface, &edges, &mask, 0);
    for (uint32_t y = 0; y < 20; y++) {
        EXPECT_FLOAT_EQ(s.coverage(0, y), 1.0f);
        EXPECT_FLOAT_EQ(s.coverage(9, y), 1.0f);
        EXPECT_FLOAT_EQ(s.coverage(10, y), 0.0f);
    }
    // Slanted: area of a pixel column split by a diagonal.
    TestSurface t(4, 4);
    edges = TestPolygonEdges({{-4, 0}, {0, 0}, {2, 2}, {-4, 2}});
    PathFill(&t.surface, &edges, &mask, 0);
    EXPECT_NEAR(t.coverage(0, 0), 0.5f, 1e-6);
    EXPECT_NEAR(t.coverage(1, 1), 0.5f, 1e-6);
    EXPECT_NEAR(t.coverage(0, 1), 1.0f, 1e-6);
}

TEST(PathFill, CoverageAtTheThresholdLeavesThePixel) {
    // A sliver of height 0.0039 over one pixel column: coverage 0.0039.
    TestSurface s(4, 4, 0xFF102030);
    PathEdgeList edges = TestPolygonEdges(Square(1, 1, 2, 1.0039f));
    PathPaint white = PathPaintSolid(0xFFFFFF, 1.0f);
    PathFillOpaque(&s.surface, &edges, &white, 0);
    EXPECT_EQ(s.at(1, 1), 0xFF102030u);
    edges = TestPolygonEdges(Square(1, 1, 2, 1.01f));
    PathFillOpaque(&s.surface, &edges, &white, 0);
    EXPECT_NE(s.at(1, 1), 0xFF102030u);
}

TEST(PathFill, RightEdgeOfTheSurfaceKeepsExactCoverage) {
    // A diagonal leaving through the right side: the last column still gets
    // the area left of the edge, not a clipped-away sliver.
    TestSurface s(4, 2);
    PathEdgeList edges = TestPolygonEdges({{0, 0}, {3, 0}, {4.5f, 1}, {0, 1}});
    PathPaint mask = {};
    mask.kind = kPathPaintCoverageMask;
    PathFill(&s.surface, &edges, &mask, 0);
    // Inside column 3 the edge runs from (3, 0) to (4, 2/3): 1/3 left of it above, 1/3 below.
    EXPECT_NEAR(s.coverage(3, 0), 2.0f / 3.0f, 1e-6);
    EXPECT_NEAR(s.coverage(2, 0), 1.0f, 1e-6);
}

struct BlendCase {
    const char* name;
    uint32_t destination, colour, layer, opaque;
};

TEST(PathBlend, BlendRules) {
    const BlendCase cases[] = {
        {"transparent alpha skips", 0xFF123456, 0x00FFFFFF, 0xFF123456, 0xFF123456},
        {"opaque source replaces", 0x80123456, 0xFFABCDEF, 0xFFABCDEF, 0xFFABCDEF},
        // Onto a transparent pixel the layer keeps the source alpha and the colour scaled by 255/256.
        {"onto transparent", 0x00000000, 0x80FF0000, 0x80FE0000, 0xFF7F0000},
        // Onto an opaque pixel the layer result stays opaque.
        {"onto opaque", 0xFF000000, 0x80FFFFFF, 0xFF7F7F7F, 0xFF7F7F7F},
        {"white at 254 over black", 0xFF000000, 0xFEFFFFFF, 0xFFFDFDFD, 0xFFFDFDFD},
    };
    for (const BlendCase& c : cases) {
        uint32_t layer = c.destination, opaque = c.destination;
        PathBlendPixel(&layer, c.colour);
        PathBlendPixelOpaque(&opaque, c.colour);
        EXPECT_EQ(layer, c.layer) << c.name;
        EXPECT_EQ(opaque, c.opaque) << c.name;
    }
    // Half-transparent over half-transparent: out alpha = sa + da(255 - sa) >> 8.
    uint32_t pixel = 0x800000FF;
    PathBlendPixel(&pixel, 0x80FF0000);
    EXPECT_EQ(pixel >> 24, 0x80u + ((0x80u * 0x7Fu) >> 8));
}

// The layer blend as first written, dividing by the output alpha: the
// faster blend must give the same bytes for every alpha pair.
static uint32_t LayerBlendByDivision(uint32_t d, uint32_t colour) {
    uint32_t sa = colour >> 24, da = d >> 24;
    if (sa == 0) return d;
    if (sa == 255) return colour;
    uint32_t ws = sa, wd = 255 - sa, outAlpha = 255;
    if (da != 255) {
        uint32_t k = da * (255 - sa);
        outAlpha = sa + (k >> 8);
        wd = k / outAlpha;
        ws = (sa << 8) / outAlpha;
        if (wd == 256) wd = 255;
        if (ws == 256) ws = 255;
    }
    uint32_t rb = ((wd * (d & 0xFF00FF) + ws * (colour & 0xFF00FF)) >> 8) & 0xFF00FF;
    uint32_t g = ((wd * (d & 0xFF00) + ws * (colour & 0xFF00)) >> 8) & 0xFF00;
    return rb | g | (outAlpha << 24);
}

TEST(PathBlend, LayerBlendEqualsTheDivisionForEveryAlphaPair) {
    const uint32_t colours[][2] = {
        {0xFFFFFF, 0x000000}, {0x000000, 0xFFFFFF}, {0x123456, 0xFEDCBA}, {0xFFFFFF, 0xFFFFFF}};
    int32_t mismatches = 0;
    for (uint32_t sa = 0; sa < 256; sa++)
        for (uint32_t da = 0; da < 256; da++)
            for (const auto& c : colours) {
                uint32_t destination = da << 24 | c[1], colour = sa << 24 | c[0];
                uint32_t pixel = destination;
                PathBlendPixel(&pixel, colour);
                mismatches += pixel != LayerBlendByDivision(destination, colour);
            }
    EXPECT_EQ(mismatches, 0);
}

TEST(PathGradient, TablesFromStops) {
    {
        // Two stops at 0.3 and 0.7 fill the table as if they were at 0 and 1.
        PathPaint paint = {};
        paint.kind = kPathPaintLinearGradient;
        PathGradientStop stops[] = {{0xFF000000, 0.3f}, {0xFFFFFFFF, 0.7f}};
        PathPaintBuildGradient(&paint, stops, 2, 0);
        ASSERT_NE(paint.colourTable, nullptr);
        EXPECT_EQ(paint.colourTable[0], 0x000000u);
        EXPECT_EQ(paint.colourTable[128], 0x7F7F7Fu); // t = 0.5, 127.5 truncated
        EXPECT_EQ(paint.colourTable[255], 0xFEFEFEu); // t = 255/256
        EXPECT_FLOAT_EQ(paint.alphaTable[200], 1.0f);
        PathPaintFree(&paint);
        EXPECT_EQ(paint.colourTable, nullptr);
    }
    {
        // Three stops at 0, 0.5, 1: entries 0-127 from the first pair, 128-255 from the second.
        PathPaint paint = {};
        paint.kind = kPathPaintLinearGradient;
        PathGradientStop stops[] = {{0xFFFF0000, 0}, {0xFF00FF00, 0.5f}, {0x000000FF, 1}};
        PathPaintBuildGradient(&paint, stops, 3, 0);
        EXPECT_EQ(paint.colourTable[0], 0xFF0000u);
        EXPECT_EQ(paint.colourTable[127], 0x01FD00u); // t = 127/128
        EXPECT_EQ(paint.colourTable[128], 0x00FF00u);
        EXPECT_FLOAT_EQ(paint.alphaTable[128], 1.0f);
        EXPECT_NEAR(paint.alphaTable[192], 0.5f, 1e-6);
        PathPaintFree(&paint);
    }
    {
        // Squared mixing: the middle of black to white is sqrt(0.5).
        PathPaint paint = {};
        paint.kind = kPathPaintLinearGradient;
        PathGradientStop stops[] = {{0xFF000000, 0}, {0xFFFFFFFF, 1}};
        PathPaintBuildGradient(&paint, stops, 2, 1);
        EXPECT_EQ(paint.colourTable[128] & 0xFF, (uint32_t)(std::sqrt(0.5f) * 255.0f));
        PathPaintFree(&paint);
    }
}

TEST(PathGradient, StopPositionsThatAreNotNumbers) {
    // Found by the path fuzz target: NaN positions reached an int conversion.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    PathGradientStop stops[] = {
        {0xFF000000, 0}, {0xFFFF0000, nan}, {0xFF00FF00, inf}, {0xFF0000FF, -inf}, {0xFFFFFFFF, 1}};
    PathPaint paint = {};
    paint.kind = kPathPaintRadialGradient;
    PathPaintBuildGradient(&paint, stops, 5, 0);
    ASSERT_NE(paint.colourTable, nullptr);
    // NaN counts as position 0 and infinities as the ends: the last pair (blue
    // from −∞ to white) is written over the whole table.
    EXPECT_EQ(paint.colourTable[0], 0x0000FFu);
    EXPECT_EQ(paint.colourTable[255] & 0xFF, 0xFFu);
    PathPaintFree(&paint);
}

TEST(PathGradient, LinearFillAndSingularTransformStayInTheTable) {
    PathPaint paint = {};
    paint.kind = kPathPaintLinearGradient;
    PathGradientStop stops[] = {{0xFF000000, 0}, {0xFFFFFFFF, 1}};
    PathPaintBuildGradient(&paint, stops, 2, 0);
    const float ramp[6] = {1.0f / 256, 0, 0, 0, 0, 0};
    memcpy(paint.transform, ramp, sizeof(ramp));
    TestSurface s(256, 2, 0xFF000000);
    PathEdgeList edges = TestPolygonEdges(Square(0, 0, 256, 2));
    PathFillOpaque(&s.surface, &edges, &paint, 0);
    for (uint32_t x = 0; x < 256; x += 51) {
        uint32_t index = (uint32_t)((float)x / 256.0f * 0.99996096f * 256.0f); // x - 1 from x = 1 on
        EXPECT_EQ(s.at(x, 0) & 0xFF, (uint32_t)((float)index / 256.0f * 255.0f)) << x;
    }
    // NaN and infinite transforms, every gradient kind and spread: no fault,
    // the index is clamped into the table.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float transforms[][6] = {{nan, 0, 0, 0, nan, 0},
                                   {inf, -inf, inf, inf, 0, -inf},
                                   {0, 0, 0, 0, 0, 0},
                                   {1e30f, 1e30f, 0, -1e30f, 1e30f, 0}};
    for (uint32_t kind = kPathPaintLinearGradient; kind <= kPathPaintAngularGradientSmoothSeam; kind++)
        for (uint32_t spread = 0; spread < 3; spread++)
            for (const auto& t : transforms) {
                paint.kind = kind;
                paint.spread = spread;
                memcpy(paint.transform, t, sizeof(t));
                edges = TestPolygonEdges(Square(0, 0, 256, 2));
                PathFillOpaque(&s.surface, &edges, &paint, 0);
            }
    paint.kind = kPathPaintLinearGradient;
    PathPaintFree(&paint);
}

TEST(PathFill, GarbageCoordinatesContributeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<PathPoint> polygons[] = {
        {{nan, 0}, {10, 10}, {0, 10}},        {{inf, inf}, {-inf, 5}, {3, -inf}}, {{1e30f, 1}, {-1e30f, 2}, {5, 1e30f}},
        {{2, 2}, {nan, nan}, {8, 8}, {2, 8}}, {{-3e9f, 1}, {3e9f, 1}, {3e9f, 9}},
    };
    for (const auto& p : polygons) {
        TestSurface s(16, 16, 0xFF000000);
        PathEdgeList edges = TestPolygonEdges(p);
        for (uint64_t i = 0; i < edges.count; i++) {
            EXPECT_TRUE(std::isfinite(edges.edges[i].xTop) && std::isfinite(edges.edges[i].xBottom));
            EXPECT_LE(std::fabs(edges.edges[i].xTop), kPathCoordinateLimit);
        }
        PathPaint white = PathPaintSolid(0xFFFFFF, 1.0f);
        PathFillOpaque(&s.surface, &edges, &white, 0);
        PathPaint noise = {};
        noise.kind = kPathPaintNoise;
        noise.highOpacity = nan;
        edges = TestPolygonEdges(p);
        PathFill(&s.surface, &edges, &noise, 1);
    }
    // Tiny vertical extents across a row boundary give huge slopes; they stay finite.
    TestSurface s(16, 16);
    PathEdgeList edges = TestPolygonEdges({{0, -1e-40f}, {12, 1e-40f}, {12, 5}, {0, 5}});
    PathPaint mask = {};
    mask.kind = kPathPaintCoverageMask;
    PathFill(&s.surface, &edges, &mask, 0);
    EXPECT_NEAR(s.coverage(5, 2), 1.0f, 1e-6);
}

TEST(PathOutline, MergeCubicsAndArcs) {
    PathOutline o = {};
    PathOutlineAddPoint(&o, 1, 1);
    PathOutlineAddPoint(&o, 1.05f, 1.05f); // within 0.1: merged
    PathOutlineAddPoint(&o, 1.2f, 1);
    EXPECT_EQ(o.pointCount, 2u);
    PathOutlineCloseContour(&o);
    PathOutlineCloseContour(&o);
    EXPECT_EQ(o.contourEndCount, 1u);
    PathOutlineFree(&o);

    // Control points within half a pixel of the chord: only the end point.
    PathPoint flat[] = {{0, 0}, {3, 0.2f}, {6, -0.2f}, {9, 0}};
    PathOutlineAddCubics(&o, flat, 4, 1, 1);
    ASSERT_EQ(o.pointCount, 2u);
    EXPECT_FLOAT_EQ(o.points[1].x, 9);
    PathOutlineFree(&o);
    // A real curve flattens into several points that all lie near it.
    PathPoint curve[] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    PathOutlineAddCubics(&o, curve, 4, 1, 1);
    EXPECT_GT(o.pointCount, 8u);
    EXPECT_LE(o.pointCount, 257u);
    EXPECT_FLOAT_EQ(o.points[o.pointCount - 1].x, 100);
    PathOutlineFree(&o);

    // Zero sweep, tiny radius (undefined step), NaN radius: the start point only.
    const float radii[] = {10, 0.01f, 0, std::numeric_limits<float>::quiet_NaN()};
    for (float r : radii) {
        PathOutlineAddArc(&o, 5, 5, r, 0.5f, r == 10 ? 0.5f : 3.0f);
        EXPECT_EQ(o.pointCount, 1u) << r;
        PathOutlineFree(&o);
    }
    // A half circle of radius 10: n + 1 points at the step of 1/32 pixel sagitta.
    PathOutlineAddArc(&o, 0, 0, 10, 0, 3.14159265f);
    double step = acos(1.0 - 0.03125 / 100.0);
    EXPECT_EQ(o.pointCount, (uint64_t)(3.14159265 / step) + 1);
    EXPECT_NEAR(o.points[o.pointCount - 1].x, -10, 1e-4);
    PathOutlineFree(&o);
    // A huge radius is bounded.
    PathOutlineAddArc(&o, 0, 0, 1e20f, 0, 6.28f);
    EXPECT_LE(o.pointCount, (uint64_t)kPathArcPointLimit);
    PathOutlineFree(&o);
}

TEST(PathFill, CircleAreaIsExact) {
    PathOutline o = {};
    PathOutlineAddArc(&o, 50, 50, 30, 0, 6.2831853f);
    PathEdgeList edges = PathOutlineToEdges(&o);
    TestSurface s(100, 100);
    PathPaint mask = {};
    mask.kind = kPathPaintCoverageMask;
    PathFill(&s.surface, &edges, &mask, 0);
    double sum = 0;
    for (uint32_t y = 0; y < 100; y++)
        for (uint32_t x = 0; x < 100; x++) sum += s.coverage(x, y);
    EXPECT_NEAR(sum, 3.14159265 * 900, 1.0);
    PathOutlineFree(&o);
}

// FreeType's gray rasterizer as the coverage oracle.
struct FreeTypeTarget {
    std::vector<uint8_t>* pixels;
    int width, height;
};

void FreeTypeSpans(int y, int count, const FT_Span* spans, void* user) {
    auto* t = (FreeTypeTarget*)user;
    int row = t->height - 1 - y; // FreeType's y runs upwards
    if (row < 0 || row >= t->height) return;
    for (int i = 0; i < count; i++)
        for (int x = spans[i].x; x < spans[i].x + spans[i].len; x++)
            if (x >= 0 && x < t->width) (*t->pixels)[row * t->width + x] = spans[i].coverage;
}

// The signed winding integral over pixel (px, py), in double precision:
// per edge, the area of the pixel right of it, with the edge's direction.
double ExactPixelValue(const std::vector<std::vector<PathPoint>>& polygons, int px, int py, bool evenOdd) {
    double total = 0;
    for (const auto& polygon : polygons)
        for (size_t i = 0; i < polygon.size(); i++) {
            double x0 = polygon[i].x, y0 = polygon[i].y;
            double x1 = polygon[(i + 1) % polygon.size()].x, y1 = polygon[(i + 1) % polygon.size()].y;
            if (y0 == y1) continue;
            double sign = y1 > y0 ? 1 : -1;
            if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
            double top = std::max(y0, (double)py), bottom = std::min(y1, (double)py + 1);
            if (bottom <= top) continue;
            // Split where the edge crosses the pixel's sides; the width right of
            // the edge is linear on each piece, so the midpoint rule is exact.
            std::vector<double> cuts = {top, bottom};
            for (double side : {(double)px, (double)px + 1})
                if (x1 != x0) {
                    double yc = y0 + (side - x0) / (x1 - x0) * (y1 - y0);
                    if (yc > top && yc < bottom) cuts.push_back(yc);
                }
            std::sort(cuts.begin(), cuts.end());
            for (size_t k = 0; k + 1 < cuts.size(); k++) {
                double ym = (cuts[k] + cuts[k + 1]) / 2;
                double xm = x0 + (ym - y0) / (y1 - y0) * (x1 - x0);
                double right = px + 1 - std::clamp(xm, (double)px, (double)px + 1);
                total += sign * right * (cuts[k + 1] - cuts[k]);
            }
        }
    total = std::fabs(total);
    if (!evenOdd) return std::min(total, 1.0);
    total = std::fmod(total, 2.0);
    return total > 1 ? 2 - total : total;
}

TEST(PathFill, MatchesFreeTypeOnRandomPolygons) {
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    std::mt19937 random(1234);
    const int width = 48, height = 48;
    int worst = 0, oracleMisses = 0;
    for (int round = 0; round < 400; round++) {
        bool evenOdd = round % 2 == 1;
        int contours = 1 + random() % 3;
        std::vector<FT_Vector> ftPoints;
        std::vector<char> tags;
        std::vector<short> ends;
        PathEdgeList edges = PathEdgeListEmpty();
        std::vector<std::vector<PathPoint>> polygons;
        for (int c = 0; c < contours; c++) {
            int n = 3 + random() % 10;
            std::vector<PathPoint> polygon;
            for (int i = 0; i < n; i++) {
                // Vertices on a 1/64 grid, some outside the surface.
                int gx = (int)(random() % ((width + 16) * 64)) - 8 * 64;
                int gy = (int)(random() % ((height + 16) * 64)) - 8 * 64;
                polygon.push_back({gx / 64.0f, gy / 64.0f});
                ftPoints.push_back({gx, height * 64 - gy});
                tags.push_back(FT_CURVE_TAG_ON);
            }
            ends.push_back((short)(ftPoints.size() - 1));
            PathEdgeListAddPolygon(&edges, polygon.data(), 1, 0, polygon.size());
            polygons.push_back(polygon);
        }
        FT_Outline outline = {};
        outline.n_points = (short)ftPoints.size();
        outline.n_contours = (short)ends.size();
        outline.points = ftPoints.data();
        outline.tags = tags.data();
        outline.contours = ends.data();
        outline.flags = evenOdd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
        std::vector<uint8_t> expected(width * height, 0);
        FreeTypeTarget target = {&expected, width, height};
        FT_Raster_Params params = {};
        params.source = &outline;
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.gray_spans = FreeTypeSpans;
        params.user = &target;
        params.clip_box = {0, 0, width, height};
        ASSERT_EQ(FT_Outline_Render(library, &outline, &params), 0);

        TestSurface s(width, height);
        PathPaint mask = {};
        mask.kind = kPathPaintCoverageMask;
        PathFill(&s.surface, &edges, &mask, evenOdd ? 1 : 0);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // FreeType scales coverage by 256 and truncates, clamping at 255.
                int ours = std::min(255, (int)(s.coverage(x, y) * 256.0f));
                int difference = std::abs(ours - expected[y * width + x]);
                worst = std::max(worst, difference);
                if (difference > 2) {
                    // FreeType keeps positions in 1/256 pixel; where many edges cross
                    // one pixel its rounding adds up. Then the exact value decides.
                    double exact = ExactPixelValue(polygons, x, y, evenOdd);
                    EXPECT_NEAR(s.coverage(x, y), exact, 1e-4) << "round " << round << " pixel " << x << "," << y;
                    EXPECT_LE(std::abs(expected[y * width + x] - exact * 256.0), 4.0);
                    oracleMisses++;
                    continue;
                }
                ASSERT_LE(difference, 2) << "round " << round << " pixel " << x << "," << y << " ours "
                                         << s.coverage(x, y) << " FreeType " << (int)expected[y * width + x];
            }
    }
    FT_Done_FreeType(library);
    RecordProperty("worstDifference", worst);
    EXPECT_LE(oracleMisses, 5);
}

TEST(PathFill, PaintKindsPicture) {
    // One picture of every paint kind, for a person to look at.
    const uint32_t size = 64;
    TestSurface s(size * 4, size * 2, 0xFFFFFFFF);
    uint32_t image[16];
    for (int i = 0; i < 16; i++) image[i] = (i + i / 4) % 2 ? 0xFFE8689C : 0xFF2060C0;
    for (uint32_t k = 0; k < 8; k++) {
        float x0 = (float)(k % 4) * size + 4, y0 = (float)(k / 4) * size + 4;
        PathOutline o = {};
        PathOutlineAddArc(&o, x0 + 28, y0 + 28, 27, 0, 6.2831853f);
        PathEdgeList edges = PathOutlineToEdges(&o);
        PathPaint paint = {};
        const float t[6] = {1.0f / 56, 0, -x0 / 56, 0, 1.0f / 56, -y0 / 56};
        const float centred[6] = {1.0f / 28, 0, -(x0 + 28) / 28, 0, 1.0f / 28, -(y0 + 28) / 28};
        PathGradientStop stops[] = {{0xFFE8689C, 0}, {0xFF2060C0, 0.5f}, {0x40FFD000, 1}};
        switch (k) {
            case 0: paint = PathPaintSolid(0xE8689C, 0.8f); break;
            case 1:
                paint.kind = kPathPaintCheckerboard;
                paint.colour = 0x202020;
                paint.colourB = 0xC0C0C0;
                paint.opacity = paint.opacityB = 1;
                paint.cellSize = 6;
                break;
            case 2:
            case 3:
            case 4:
            case 5:
                paint.kind = kPathPaintLinearGradient + (k - 2);
                memcpy(paint.transform, k == 2 ? t : centred, sizeof(t));
                PathPaintBuildGradient(&paint, stops, 3, 1);
                break;
            case 6:
                paint.kind = kPathPaintNoise;
                paint.colour = 0x2060C0;
                paint.lowOpacity = 0.2f;
                paint.highOpacity = 1.0f;
                break;
            case 7: {
                paint.kind = kPathPaintImage;
                paint.imagePixels = image;
                paint.imageWidth = paint.imageHeight = 4;
                memcpy(paint.transform, t, sizeof(t));
                break;
            }
        }
        PathFill(&s.surface, &edges, &paint, 0);
        PathPaintFree(&paint);
        PathOutlineFree(&o);
    }
    GraphicsTestWritePicture("paint-kinds.png", s.surface.bits, size * 4, size * 2);

    // Each circle on its own: painted inside, white outside, and the pixels
    // that tell its paint kind apart.
    auto red = [](uint32_t c) { return (int)((c >> 16) & 0xFF); };
    auto green = [](uint32_t c) { return (int)((c >> 8) & 0xFF); };
    auto blue = [](uint32_t c) { return (int)(c & 0xFF); };
    for (uint32_t k = 0; k < 8; k++) {
        uint32_t cx = (k % 4) * size + 32, cy = (k / 4) * size + 32;
        EXPECT_EQ(s.at(cx - 31, cy - 31), 0xFFFFFFFFu) << "outside circle " << k;
        EXPECT_NE(s.at(cx, cy), 0xFFFFFFFFu) << "inside circle " << k;
        EXPECT_EQ(s.at(cx, cy) >> 24, 0xFFu) << "circle " << k;
    }
    // 0: solid 0xE8689C at 0.8 over white.
    uint32_t solid = s.at(32, 32);
    EXPECT_NEAR(red(solid), 0xE8 * 0.8 + 255 * 0.2, 2);
    EXPECT_NEAR(green(solid), 0x68 * 0.8 + 255 * 0.2, 2);
    EXPECT_NEAR(blue(solid), 0x9C * 0.8 + 255 * 0.2, 2);
    // 1: checkerboard cells of 6 pixels in its two colours.
    uint32_t a = s.at(size + 32, 32), b = s.at(size + 38, 32);
    EXPECT_TRUE((a == 0xFF202020u && b == 0xFFC0C0C0u) || (a == 0xFFC0C0C0u && b == 0xFF202020u))
        << std::hex << a << " " << b;
    // 2: linear, pink at the left, blue in the middle, pale yellow at the right.
    EXPECT_GT(red(s.at(2 * size + 8, 32)), blue(s.at(2 * size + 8, 32)));
    EXPECT_GT(blue(s.at(2 * size + 32, 32)), red(s.at(2 * size + 32, 32)));
    EXPECT_GT(green(s.at(2 * size + 56, 32)), 0xC0);
    // 3: radial, pink at the centre, blue halfway out.
    EXPECT_GT(red(s.at(3 * size + 32, 32)), blue(s.at(3 * size + 32, 32)));
    EXPECT_GT(blue(s.at(3 * size + 46, 32)), red(s.at(3 * size + 46, 32)));
    // 4, 5: angular, different colours on opposite sides of the centre.
    for (uint32_t k : {4u, 5u}) {
        uint32_t cx = (k % 4) * size + 32, cy = size + 32;
        uint32_t left = s.at(cx - 14, cy), right = s.at(cx + 14, cy);
        EXPECT_GT(std::abs(red(left) - red(right)) + std::abs(blue(left) - blue(right)), 64) << "circle " << k;
    }
    // 6: noise, blue of varying strength along the row.
    std::set<uint32_t> noise;
    for (uint32_t x = 2 * size + 20; x < 2 * size + 44; x++) {
        noise.insert(s.at(x, size + 32));
        EXPECT_GE(blue(s.at(x, size + 32)), red(s.at(x, size + 32))) << x;
    }
    EXPECT_GT(noise.size(), 2u);
    // 7: the 4 x 4 image stretched over the circle, filtered between its texels:
    // blue at the centre, pink 16 pixels to its right.
    uint32_t blueTexel = s.at(3 * size + 32, size + 32), pinkTexel = s.at(3 * size + 48, size + 32);
    EXPECT_GT(blue(blueTexel), red(blueTexel) + 0x60) << std::hex << blueTexel;
    EXPECT_GT(red(pinkTexel), blue(pinkTexel) + 0x30) << std::hex << pinkTexel;
}

} // namespace
