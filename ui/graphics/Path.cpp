// Path rasterizer: outlines, edges, the fill and its paints.
//
// Sections
//   Growable arrays
//   Surfaces
//   Outlines, cubic flattening, arcs
//   Edge lists
//   Blends
//   Paint evaluation
//   Coverage accumulation and the fill
//   Gradient tables
//
// The fill is an exact-area scanline design: for every row each active edge
// adds, per pixel column it crosses, the signed area of that pixel lying to
// the right of it (areaRow) and its full height once past its last column
// (coverRow). A running sum over the row gives every pixel's coverage. Only
// columns some edge touched need per-pixel work; a bit per column records
// them, and the stretches between keep the coverage of their left neighbour,
// so they are painted as constant spans.
#include "ui/graphics/Path.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Growable arrays

template <typename T>
static bool PathGrow(T** items, uint64_t* capacity, uint64_t needed) {
    // Capacity at least doubles, starting at 16, so appending one item at a time rarely
    // reallocates: 0 with 3 needed gives 16, and 16 with 17 needed gives 32. Returns false with
    // items and capacity untouched when the size is out of range or memory runs out.
    if (needed <= *capacity) return true;
    uint64_t grown = *capacity * 2;
    if (grown < needed) grown = needed;
    if (grown < 16) grown = 16;
    if (grown > (UINT64_MAX / 2) / sizeof(T)) return false;
    // The result goes into its own variable because a failed realloc leaves the old block alive,
    // and *items must keep pointing at it so it can still be used and freed.
    void* moved = realloc(*items, grown * sizeof(T));
    if (!moved) return false;
    *items = (T*)moved;
    *capacity = grown;
    return true;
}

// ---------------------------------------------------------------------------
// Surfaces

static uint64_t PathTouchedWordCount(uint32_t width) { return ((uint64_t)width + 1 + 63) / 64; }

// For a borrowed surface the caller puts the pixel pointer in bits before the call; it is saved
// here because the memset would erase it. activeEdges and rowEdges start null and are grown by the
// fill when it first needs them.
bool PathSurfaceCreate(PathSurface* surface, uint32_t width, uint32_t height, uint32_t borrowed) {
    uint32_t* bits = surface->bits;
    memset(surface, 0, sizeof(*surface));
    surface->width = width;
    surface->height = height;
    // Stride counts bytes, not pixels; the fill steps from row to row through a uint8_t pointer.
    surface->stride = width * 4;
    surface->borrowedBits = borrowed ? 1 : 0;
    if (borrowed) {
        surface->bits = bits;
    } else if (width && height) {
        // A surface with zero width or height gets no pixels yet still counts as created; the fill
        // turns it away because bits is null.
        surface->bits = (uint32_t*)calloc((size_t)width * height, 4);
        if (!surface->bits) return false;
    }
    // One column more than the width: a segment in the last column still puts its full height into
    // the column after it, so index width gets written. The touched bits have the same extra
    // column, so width 63 needs one word and width 64 needs two.
    surface->areaRow = (float*)calloc((size_t)width + 1, sizeof(float));
    surface->coverRow = (float*)calloc((size_t)width + 1, sizeof(float));
    surface->touchedRow = (uint64_t*)calloc(PathTouchedWordCount(width), sizeof(uint64_t));
    // The fill buckets edges by row with a counting sort that uses up to height + 2 entries: one
    // per row, one for edges below the last row, and one because counts are stored a slot ahead.
    surface->rowStarts = (uint32_t*)calloc((size_t)height + 2, sizeof(uint32_t));
    if (!surface->areaRow || !surface->coverRow || !surface->touchedRow || !surface->rowStarts) {
        PathSurfaceDestroy(surface);
        return false;
    }
    return true;
}

// Borrowed pixels stay with their owner. The closing memset nulls the pointers, so a second call
// frees nothing, and PathSurfaceCreate can use this on a half-built surface.
void PathSurfaceDestroy(PathSurface* surface) {
    free(surface->areaRow);
    free(surface->coverRow);
    free(surface->touchedRow);
    free(surface->activeEdges);
    free(surface->rowEdges);
    free(surface->rowStarts);
    if (!surface->borrowedBits) free(surface->bits);
    memset(surface, 0, sizeof(*surface));
}

// ---------------------------------------------------------------------------
// Outlines

static bool PathPointsMerge(PathPoint a, float x, float y) {
    // Compares squared distances, so points less than 0.1 apart merge: a step of 0.05 gives 0.0025
    // and merges, a step of 0.2 gives 0.04 and is kept.
    float dx = x - a.x, dy = y - a.y;
    return dx * dx + dy * dy < 0.01f;
}

// The comparison is with the last stored point, not the last one offered, so a run of tiny steps
// still yields a point once it has moved 0.1 away. If the array cannot grow, the point is dropped
// without notice.
void PathOutlineAddPoint(PathOutline* outline, float x, float y) {
    if (outline->pointCount && PathPointsMerge(outline->points[outline->pointCount - 1], x, y)) return;
    if (!PathGrow(&outline->points, &outline->pointCapacity, outline->pointCount + 1)) return;
    outline->points[outline->pointCount++] = {x, y};
}

// Scaling comes before the merge test, so the 0.1 merge distance applies to the scaled outline.
void PathOutlineAddPoints(PathOutline* outline, const PathPoint* points, uint64_t count, float sx, float sy) {
    for (uint64_t i = 0; i < count; i++) PathOutlineAddPoint(outline, points[i].x * sx, points[i].y * sy);
}

// Contour ends are exclusive point indices. Closing twice with no new points in between records
// nothing, so a repeated call adds no empty contour.
void PathOutlineCloseContour(PathOutline* outline) {
    uint64_t end = outline->pointCount;
    if (outline->contourEndCount && outline->contourEnds[outline->contourEndCount - 1] == end) return;
    if (!PathGrow(&outline->contourEnds, &outline->contourEndCapacity, outline->contourEndCount + 1)) return;
    outline->contourEnds[outline->contourEndCount++] = end;
}

void PathOutlineTranslate(PathOutline* outline, float dx, float dy) {
    if (dx == 0 && dy == 0) return;
    for (uint64_t i = 0; i < outline->pointCount; i++) {
        outline->points[i].x += dx;
        outline->points[i].y += dy;
    }
}

// m holds two rows of three: x' = m[0]x + m[1]y + m[2] and y' = m[3]x + m[4]y + m[5]. The point is
// copied first because both results need the old x and y.
void PathOutlineTransform(PathOutline* outline, const float m[6]) {
    for (uint64_t i = 0; i < outline->pointCount; i++) {
        PathPoint p = outline->points[i];
        outline->points[i] = {m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]};
    }
}

void PathOutlineFree(PathOutline* outline) {
    free(outline->contourEnds);
    free(outline->points);
    memset(outline, 0, sizeof(*outline));
}

// Adds points after p0 only, so the caller must already have added the start. The depth limit
// bounds the recursion and with it the output: one cubic gives at most 256 points.
void PathFlattenCubic(PathOutline* outline, int depth, PathPoint p0, PathPoint p1, PathPoint p2, PathPoint p3) {
    if (depth > 8) return;
    float dx = p3.x - p0.x, dy = p3.y - p0.y;
    float d1 = fabsf(dy * (p1.x - p3.x) - dx * (p1.y - p3.y));
    float d2 = fabsf(dy * (p2.x - p3.x) - dx * (p2.y - p3.y));
    float sum = d1 + d2;
    // d1 and d2 are the control points' distances from the chord times the chord's length, so this
    // asks whether the two distances add up to less than 0.5, without a root or a division. For a
    // chord from (0,0) to (10,0) with both controls 0.2 off it, d1 = d2 = 2 and 16 < 25 passes; at
    // 0.3 off, 36 fails and the curve splits. If p0 equals p3 both sides are 0 and the strict test
    // fails, so a loop is split instead of collapsing to a point.
    if (sum * sum < 0.25f * (dx * dx + dy * dy)) {
        PathOutlineAddPoint(outline, p3.x, p3.y);
        return;
    }
    // Halves the curve by repeated midpoints. mid lies on the curve, ending the first half and
    // starting the second; recursing into the first half first keeps the points in curve order.
    PathPoint p01 = {(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f};
    PathPoint p12 = {(p1.x + p2.x) * 0.5f, (p1.y + p2.y) * 0.5f};
    PathPoint p23 = {(p2.x + p3.x) * 0.5f, (p2.y + p3.y) * 0.5f};
    PathPoint p012 = {(p01.x + p12.x) * 0.5f, (p01.y + p12.y) * 0.5f};
    PathPoint p123 = {(p12.x + p23.x) * 0.5f, (p12.y + p23.y) * 0.5f};
    PathPoint mid = {(p012.x + p123.x) * 0.5f, (p012.y + p123.y) * 0.5f};
    PathFlattenCubic(outline, depth + 1, p0, p01, p012, mid);
    PathFlattenCubic(outline, depth + 1, mid, p123, p23, p3);
}

// The cubics are chained, each starting at the previous one's end point, so n of them take 3n + 1
// points. Seven points give two cubics; an eighth would be ignored.
void PathOutlineAddCubics(PathOutline* outline, const PathPoint* points, uint64_t count, float sx, float sy) {
    if (count < 4) return;
    auto at = [&](uint64_t i) { return PathPoint{points[i].x * sx, points[i].y * sy}; };
    PathOutlineAddPoint(outline, points[0].x * sx, points[0].y * sy);
    for (uint64_t i = 0; i + 3 < count; i += 3) PathFlattenCubic(outline, 0, at(i), at(i + 1), at(i + 2), at(i + 3));
}

void PathOutlineAddArc(PathOutline* outline, float cx, float cy, float r, float a0, float a1) {
    // The step keeps each chord within 1/32 pixel of the circle. It is
    // undefined for radii below about 0.125 and zero for huge radii; both
    // end in a bounded number of points.
    double rr = (double)r;
    // For radii well above the small limit this is close to 0.25 / r radians, so chords are about
    // 0.25 long whatever the radius. With r = 10 the step is about 0.025, and a full circle asks
    // for 251 segments.
    double step = acos(1.0 - 0.03125 / (rr * rr));
    double sweep = fabs((double)a1 - (double)a0);
    double steps = sweep / step;
    uint32_t n = 0;
    // An undefined step makes steps NaN, which fails the comparison and leaves n at 0, so a tiny
    // circle becomes a single point, as does a sweep shorter than one step. The cap is one below
    // the limit because the loop runs from 0 to n inclusive; it also keeps an infinite step count
    // away from the integer cast.
    if (steps >= 1.0) n = steps >= kPathArcPointLimit - 1 ? kPathArcPointLimit - 1 : (uint32_t)steps;
    if (n == 0) {
        PathOutlineAddPoint(outline, cx + cosf(a0) * r, cy + sinf(a0) * r);
        return;
    }
    // Dividing the sweep by the whole number n makes the last point land on a1. delta is negative
    // when a1 is less than a0, so the arc then runs backwards.
    double delta = ((double)a1 - (double)a0) / n;
    for (uint32_t i = 0; i <= n; i++) {
        double a = a0 + i * delta;
        PathOutlineAddPoint(outline, (float)(cx + cos(a) * rr), (float)(cy + sin(a) * rr));
    }
}

// ---------------------------------------------------------------------------
// Edge lists

PathEdgeList PathEdgeListEmpty() {
    // The minima start at INT_MAX so the first edge sets them, while the maxima start at 0. An
    // empty list therefore has xMin above xMax, which the fill treats as nothing to draw.
    PathEdgeList list = {};
    list.xMin = INT_MAX;
    list.yMin = INT_MAX;
    return list;
}

// The bounds keep their old values; begin a new list from PathEdgeListEmpty so they do not carry
// over.
void PathEdgeListFree(PathEdgeList* list) {
    free(list->edges);
    list->edges = nullptr;
    list->count = list->capacity = 0;
}

static bool PathCoordinateUsable(float v) { return fabsf(v) <= kPathCoordinateLimit; } // false for NaN

// Adds the polygon's sides as edges; open leaves out the side from the last point back to the
// first. Space for all sides is reserved up front, so a failed allocation adds none of them.
void PathEdgeListAddPolygon(PathEdgeList* list, const PathPoint* points, int32_t winding, int open, uint64_t count) {
    if (count < 2) return;
    uint64_t segments = open ? count - 1 : count;
    if (!PathGrow(&list->edges, &list->capacity, list->count + segments)) return;
    for (uint64_t i = 0; i < segments; i++) {
        PathPoint a = points[i];
        PathPoint b = points[i + 1 == count ? 0 : i + 1];
        // A horizontal side spans no height, so it adds no area to any row, and its slope would
        // divide by zero.
        if (a.y == b.y) continue;
        // This must come before the casts to int32_t further down, since converting NaN or a value
        // too large for the type is undefined. Only the offending side is skipped; the others
        // still go in.
        if (!PathCoordinateUsable(a.x) || !PathCoordinateUsable(a.y) || !PathCoordinateUsable(b.x) ||
            !PathCoordinateUsable(b.y))
            continue;
        // Edges are stored top to bottom and the original direction survives only in the sign of
        // winding. For a rectangle with winding 1 the side drawn downwards gets 1 and the one
        // drawn upwards -1, so their sum returns to 0 beyond the shape.
        bool down = b.y > a.y;
        PathPoint top = down ? a : b, bottom = down ? b : a;
        PathEdge edge;
        edge.xTop = top.x;
        edge.yTop = top.y;
        edge.xBottom = bottom.x;
        edge.yBottom = bottom.y;
        // Worked out in double and clamped, because a wide side of almost no height can have a
        // slope beyond float range. PathFillTemplate clamps the x positions it derives from it to
        // the edge's ends.
        double slope = ((double)bottom.x - top.x) / ((double)bottom.y - top.y);
        if (slope > FLT_MAX) slope = FLT_MAX;
        if (slope < -FLT_MAX) slope = -FLT_MAX;
        edge.dxdy = (float)slope;
        edge.dydx = 1.0f / edge.dxdy;
        edge.winding = down ? winding : -winding;
        list->edges[list->count++] = edge;
        // The bounds are whole pixels with exclusive maxima: a side from x = 2.3 to 5.0 gives xMin
        // 2 and xMax 6. Casting rounds negative values toward zero, which does no harm as the fill
        // raises the minima to 0.
        list->xMin = std::min({list->xMin, (int32_t)a.x, (int32_t)b.x});
        list->yMin = std::min(list->yMin, (int32_t)top.y);
        list->xMax = std::max({list->xMax, (int32_t)(a.x + 1), (int32_t)(b.x + 1)});
        list->yMax = std::max(list->yMax, (int32_t)(bottom.y + 1));
    }
}

PathEdgeList PathOutlineToEdges(const PathOutline* outline) {
    PathEdgeList list = PathEdgeListEmpty();
    // Two points or fewer enclose no area, so the result is an empty list with zeroed bounds.
    if (outline->pointCount <= 2) {
        list.xMin = list.yMin = 0;
        return list;
    }
    // The points after the last contour end form one more contour.
    uint64_t start = 0;
    // The extra pass with c equal to contourEndCount picks up the unclosed tail: 7 points with one
    // end at 4 give contours 0 to 3 and 4 to 6. Ends past the point count are cut back, and an end
    // that does not advance is skipped, so the length passed on is above zero.
    for (uint64_t c = 0; c <= outline->contourEndCount; c++) {
        uint64_t end = c < outline->contourEndCount ? outline->contourEnds[c] : outline->pointCount;
        if (end > outline->pointCount) end = outline->pointCount;
        if (end > start) PathEdgeListAddPolygon(&list, outline->points + start, 1, 0, end - start);
        if (end > start) start = end;
    }
    return list;
}

// ---------------------------------------------------------------------------
// Blends

void PathBlendPixel(uint32_t* pixel, uint32_t colour) { PathBlendLayer(pixel, colour); }

// Blends onto a destination taken to be opaque: its alpha is ignored and the result is written
// with alpha 255.
static inline void PathBlendOpaque(uint32_t* pixel, uint32_t colour) {
    uint32_t a = colour >> 24;
    if (a == 0) return;
    if (a == 255) {
        *pixel = colour | 0xFF000000u;
        return;
    }
    uint32_t d = *pixel, na = 255 - a;
    // Red and blue share one multiplication. The weights a and na add up to 255, so each channel's
    // sum stays at or below 65025 and cannot carry into its neighbour. Shifting by 8 divides by
    // 256 instead of 255, so white at alpha 128 over white gives 254.
    uint32_t rb = (((colour & 0xFF00FF) * a + (d & 0xFF00FF) * na) >> 8) & 0xFF00FF;
    uint32_t g = (((colour & 0xFF00) * a + (d & 0xFF00) * na) >> 8) & 0xFF00;
    *pixel = rb | g | 0xFF000000u;
}

void PathBlendPixelOpaque(uint32_t* pixel, uint32_t colour) { PathBlendOpaque(pixel, colour); }

static float Lerp(float a, float b, float t) { return a + (b - a) * t; }
// Mixes the squares and takes the root, which brightens the middle: halfway from 0 to 1 gives
// about 0.707 where Lerp gives 0.5.
static float LerpSquared(float a, float b, float t) { return sqrtf(a * a + (b * b - a * a) * t); }

// ---------------------------------------------------------------------------
// Paint evaluation

// Float to byte-sized integer; NaN and negatives give 0, large values 255.
static inline uint32_t PathToByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return (uint32_t)v;
}

static inline float PathUnit(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

static inline float PathSpreadApply(float t, uint32_t spread) {
    if (spread == kPathSpreadRepeat) return fabsf(fmodf(t, 1.0f));
    // Reflect folds a period of 2 back on itself: 1.25 becomes 0.75, and -0.25 becomes 0.25. In
    // the final clamp NaN fails both comparisons and passes through; PathToByte later turns it
    // into entry 0.
    if (spread == kPathSpreadReflect) {
        t = fabsf(fmodf(t, 2.0f));
        return t > 1.0f ? 2.0f - t : t;
    }
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// What the painting code needs for one fill. PathFillTemplate sets most of it once and refreshes
// y, uRow and vRow for each row it paints; colour has its top byte cleared so an alpha can be ORed
// in.
struct PathPaintContext {
    const PathPaint* paint;
    uint32_t kind;
    uint32_t colour;
    float opacity, opacityB;
    int32_t cellSize;
    int32_t xMin, yMin;
    int32_t y;
    float uRow, vRow; // paint coordinates of (xMin, y)
    float imageWidth, imageHeight;
};

// kOpaque is a template argument so that the choice of blend is fixed once per fill, by PathFill
// or PathFillOpaque, and costs no test per pixel.
template <bool kOpaque>
static inline void PathPut(uint32_t* pixel, uint32_t colour) {
    if (kOpaque)
        PathBlendOpaque(pixel, colour);
    else
        PathBlendLayer(pixel, colour);
}

template <bool kOpaque>
static inline void PathPutAlpha(uint32_t* pixel, uint32_t rgb, uint32_t alpha) {
    if (alpha == 0) return;
    // Full alpha stores the colour directly, which is both quicker and exact, as the blend's shift
    // by 8 would lose a little.
    if (alpha >= 255) {
        *pixel = rgb | 0xFF000000u;
        return;
    }
    PathPut<kOpaque>(pixel, (rgb & 0xFFFFFF) | (alpha << 24));
}

// atan2 for the angular gradients, evaluated for every pixel they paint:
// octant reduction, then an odd polynomial on |z| <= tan(pi/8) whose error
// (about 1e-10) lies far below float rounding; it agrees with the library's
// atan2f to within a couple of units in the last place, and so on the
// gradient entry but for angles a hair from an entry's edge.
static inline float PathAtan2(float y, float x) {
    float ax = fabsf(x), ay = fabsf(y);
    // Two zeros, infinities and NaN go to the library, because the ratio below would be undefined
    // or meaningless for them.
    if (!(ax > 0.0f || ay > 0.0f) || !std::isfinite(ax) || !std::isfinite(ay)) return atan2f(y, x);
    bool swapped = ay > ax;
    float r = swapped ? ax / ay : ay / ax;
    float base = 0.0f, z = r;
    // Uses atan(r) = pi/4 + atan((r - 1) / (r + 1)) to bring the argument into the polynomial's
    // range; r = 1 gives z = 0 and exactly base.
    if (r > 0.41421356f) {
        base = 0.78539816f;
        z = (r - 1.0f) / (r + 1.0f);
    }
    float z2 = z * z;
    float a =
        base +
        z * (0.99999999617f +
             z2 * (-0.33333269925f +
                   z2 * (0.19996984440f + z2 * (-0.14223643817f + z2 * (0.10477577250f + z2 * -0.05831383725f)))));
    // The reductions are undone in this order: the swap, then the left half-plane, then the sign.
    // For y = 2, x = -1 the ratio 0.5 gives 0.4636, the swap makes it 1.1071 and the negative x
    // 2.0344. signbit also tells -0 from 0, which decides between -pi and pi on the negative x
    // axis.
    if (swapped) a = 1.57079633f - a;
    if (x < 0.0f) a = 3.14159265f - a;
    return std::signbit(y) ? -a : a;
}

static inline uint32_t PathGradientIndex(const PathPaintContext& pc, float u, float v) {
    const PathPaint* p = pc.paint;
    float t, f;
    switch (pc.kind) {
        case kPathPaintLinearGradient:
            t = PathSpreadApply(u, p->spread);
            // The factor is a hair under 256, so the entries cover equal shares of t and t = 1
            // gives 255.99, entry 255, rather than running past the table.
            f = t * 0.99996096f * 256.0f;
            break;
        case kPathPaintRadialGradient:
            t = sqrtf(u * u + v * v);
            if (p->spread == kPathSpreadPad) {
                if (t > 1.0f) t = 1.0f;
            } else {
                t = PathSpreadApply(t, p->spread);
            }
            f = t * 255.0f;
            break;
        case kPathPaintAngularGradient:
            // 0.15915494 is 1 / (2 pi), so angles from -pi to pi map to 0 to 1. The positive u
            // axis lands on entry 127, and the jump between the table's ends lies on the negative
            // u axis.
            t = PathSpreadApply(PathAtan2(v, u) * 0.15915494f + 0.5f, p->spread);
            f = t * 255.0f;
            break;
        default: { // angular with a smoothed seam
            // Here the angle is turned by half a turn, which puts the seam on the positive u axis.
            // t is stretched to run up to 1 + k, and the part above 1 is folded into a quick fall
            // from 1 back to 0, so the last colour runs into the first. As k shrinks with radius,
            // that strip is about equally wide along the circle at most distances; the added 0.001
            // keeps the division finite at the centre.
            float r = sqrtf(u * u + v * v) + 0.001f;
            float k = 0.0015f / r;
            float theta = PathAtan2(v, u);
            t = (k + 1.0f) * ((theta >= 0.0f ? theta - 3.14159265f : theta + 3.14159265f) * 0.15915494f + 0.5f);
            if (t >= 1.0f) t = 1.0f - (t - 1.0f) / k;
            f = t * 255.0f;
            break;
        }
    }
    return PathToByte(f); // NaN from a singular transform lands on entry 0
}

// Paints count pixels starting at column x, all with coverage c.
template <bool kOpaque>
static void PathPaintSpan(const PathPaintContext& pc, uint32_t* row, int32_t x, int32_t count, float c) {
    const PathPaint* p = pc.paint;
    switch (pc.kind) {
        case kPathPaintSolid: {
            // Coverage and opacity are multiplied into one alpha: half coverage at full opacity
            // gives 127.5, so 127.
            uint32_t alpha = PathToByte(c * pc.opacity * 255.0f);
            if (alpha == 0) return;
            uint32_t* out = row + x;
            if (alpha >= 255) {
                std::fill(out, out + count, pc.colour | 0xFF000000u);
                return;
            }
            uint32_t colour = pc.colour | (alpha << 24);
            for (int32_t i = 0; i < count; i++) PathPut<kOpaque>(out + i, colour);
            return;
        }
        // For this kind the surface's 32-bit words are floats, not colours. Each keeps the largest
        // coverage written so far, so overlapping fills do not add up; the paint's colour and
        // opacity play no part.
        case kPathPaintCoverageMask: {
            float* out = (float*)row + x;
            for (int32_t i = 0; i < count; i++)
                if (out[i] < c) out[i] = c;
            return;
        }
        case kPathPaintCheckerboard: {
            // Cells are counted from the top left of the clipped fill bounds, not of the surface.
            // With a cell size of 8, column offset 9 in the first row is in cell 1, which is odd
            // and takes colourB.
            int32_t rowCell = (pc.y - pc.yMin) / pc.cellSize;
            for (int32_t i = 0; i < count; i++) {
                int32_t columnCell = (x + i - pc.xMin) / pc.cellSize;
                bool odd = ((columnCell + rowCell) & 1) != 0;
                uint32_t alpha = PathToByte(c * (odd ? pc.opacityB : pc.opacity) * 255.0f);
                PathPutAlpha<kOpaque>(row + x + i, odd ? p->colourB & 0xFFFFFF : pc.colour, alpha);
            }
            return;
        }
        case kPathPaintLinearGradient:
        case kPathPaintRadialGradient:
        case kPathPaintAngularGradient:
        case kPathPaintAngularGradientSmoothSeam: {
            const float* t = p->transform;
            // t[0] and t[3] are the change in u and v per column. Each pixel is computed from the
            // start of the span instead of by repeated adding, so rounding errors do not build up
            // along it.
            float u0 = pc.uRow + t[0] * (float)(x - pc.xMin);
            float v0 = pc.vRow + t[3] * (float)(x - pc.xMin);
            float c255 = c * 255.0f;
            for (int32_t i = 0; i < count; i++) {
                float u = u0 + t[0] * (float)i, v = v0 + t[3] * (float)i;
                uint32_t index = PathGradientIndex(pc, u, v);
                // Opacity comes from the gradient's own alpha table, scaled by coverage; the
                // paint's opacity field is not used for gradients.
                uint32_t alpha = PathToByte(c255 * p->alphaTable[index]);
                PathPutAlpha<kOpaque>(row + x + i, p->colourTable[index] & 0xFFFFFF, alpha);
            }
            return;
        }
        case kPathPaintNoise: {
            float span = 0.5f * (p->highOpacity - p->lowOpacity);
            for (int32_t i = 0; i < count; i++) {
                // The hash takes only the column's offset from xMin, so a column gets the same
                // value however the row is divided into spans.
                float u = (float)(x + i - pc.xMin);
                uint32_t h;
                memcpy(&h, &u, 4);
                h *= 1025u;
                h ^= h >> 6;
                h *= 9u;
                h ^= h >> 11;
                h *= 32769u;
                // Sets the exponent bits of 1.0f and fills the 23 mantissa bits from the hash,
                // which makes a float from 1 up to but not including 2 without a division.
                uint32_t bits = 0x3F800000u | (h & 0x7FFFFFu);
                float r;
                memcpy(&r, &bits, 4);
                float opacity = p->lowOpacity + r * span;
                PathPutAlpha<kOpaque>(row + x + i, pc.colour, PathToByte(c * opacity * 255.0f));
            }
            return;
        }
        case kPathPaintImage: {
            const float* t = p->transform;
            int32_t w = p->imageWidth, h = p->imageHeight;
            for (int32_t i = 0; i < count; i++) {
                float fx = (float)(x + i - pc.xMin);
                float sx = (pc.uRow + t[0] * fx) * pc.imageWidth;
                float sy = (pc.vRow + t[3] * fx) * pc.imageHeight;
                // Keep the sample position finite and near the image before any
                // conversion; everything outside clamps to the border texels anyway.
                if (!(sx > -1.0f)) sx = -1.0f;
                if (!(sy > -1.0f)) sy = -1.0f;
                if (sx > (float)w + 1.0f) sx = (float)w + 1.0f;
                if (sy > (float)h + 1.0f) sy = (float)h + 1.0f;
                int32_t ix = (int32_t)sx, iy = (int32_t)sy;
                float ax = sx - (float)ix, ay = sy - (float)iy;
                // The cast rounds toward zero, so sx = -0.5 gives ix = 0 and a fraction of -0.5.
                // Setting it to 0 yields the border texel instead of extrapolating past it.
                if (ax < 0) ax = 0;
                if (ay < 0) ay = 0;
                // Both neighbours are held inside the image: at width 4, sx = 3.25 reads column 3
                // twice, so the edge blends with itself.
                int32_t x0 = std::clamp(ix, 0, w - 1), x1 = std::clamp(ix + 1, 0, w - 1);
                int32_t y0 = std::clamp(iy, 0, h - 1), y1 = std::clamp(iy + 1, 0, h - 1);
                uint32_t t00 = p->imagePixels[(size_t)y0 * w + x0], t01 = p->imagePixels[(size_t)y0 * w + x1];
                uint32_t t10 = p->imagePixels[(size_t)y1 * w + x0], t11 = p->imagePixels[(size_t)y1 * w + x1];
                uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    float c00 = ((t00 >> shift) & 255) / 255.0f, c01 = ((t01 >> shift) & 255) / 255.0f;
                    float c10 = ((t10 >> shift) & 255) / 255.0f, c11 = ((t11 >> shift) & 255) / 255.0f;
                    float top = c00 + (c01 - c00) * ax, bottom = c10 + (c11 - c10) * ax;
                    out |= PathToByte((top + (bottom - top) * ay) * 255.0f) << shift;
                }
                PathPutAlpha<kOpaque>(row + x + i, out & 0xFFFFFF, out >> 24);
            }
            return;
        }
        default: return;
    }
}

// ---------------------------------------------------------------------------
// Coverage accumulation and the fill

static inline void PathMarkRange(uint64_t* touched, int32_t first, int32_t last) {
    // Both ends are inclusive. For 62 to 65 the first word gets bits 62 and 63 and the second bits
    // 0 and 1; words in between are set whole.
    uint32_t fw = (uint32_t)first >> 6, lw = (uint32_t)last >> 6;
    uint64_t firstMask = ~0ull << (first & 63);
    uint64_t lastMask = ~0ull >> (63 - (last & 63));
    if (fw == lw) {
        touched[fw] |= firstMask & lastMask;
        return;
    }
    touched[fw] |= firstMask;
    for (uint32_t w = fw + 1; w < lw; w++) touched[w] = ~0ull;
    touched[lw] |= lastMask;
}

// Adds the segment from (xa, at its top) to (xb, at its bottom) of height h
// inside one row, weighted by winding w, to the row accumulators. Parts left
// of xMin count as a vertical edge on xMin; parts right of xMax are dropped.
static inline void PathAccumulate(PathSurface* s, float xa, float xb, float h, float w, int32_t xMin, int32_t xMax) {
    float* area = s->areaRow;
    float* cover = s->coverRow;
    if (xa > xb) std::swap(xa, xb); // the area right of a segment does not depend on its direction
    float fxMin = (float)xMin, fxMax = (float)xMax;
    // A segment wholly left of the bounds still counts for all pixels to its right, so its full
    // height enters at xMin. One wholly to the right affects no pixel inside and can be ignored.
    if (xb <= fxMin) {
        cover[xMin] += w * h;
        PathMarkRange(s->touchedRow, xMin, xMin);
        return;
    }
    if (xa >= fxMax) return;
    float dydx = 0.0f;
    if (xb > xa) {
        dydx = h / (xb - xa);
        if (xa < fxMin || xb > fxMax) {
            if (xa < fxMin) {
                // The part left of xMin becomes a vertical piece there and the rest keeps its
                // slope. From xa = -1 to xb = 3 with h = 1 and xMin = 0, dydx is 0.25, so 0.25
                // goes to cover[0] and the remaining h is 0.75.
                float hl = (fxMin - xa) * dydx;
                cover[xMin] += w * hl;
                PathMarkRange(s->touchedRow, xMin, xMin);
                xa = fxMin;
            }
            if (xb > fxMax) xb = fxMax;
            h = (xb - xa) * dydx;
        }
    }
    float d = w * h;
    int32_t c0 = (int32_t)xa;
    // The segment stays in one column, as vertical ones do. The area to its right is the height
    // times one minus the mean x offset: from 2.25 to 2.75 with h = 1, area[2] gains 0.5 and
    // cover[3] gains 1, so column 3 and those after it are full.
    if (xb <= (float)(c0 + 1)) {
        area[c0] += d * (1.0f - ((xa - (float)c0) + (xb - (float)c0)) * 0.5f);
        cover[c0 + 1] += d;
        PathMarkRange(s->touchedRow, c0, c0 + 1);
        return;
    }
    int32_t c1 = (int32_t)xb;
    // An end exactly on a column boundary belongs to the column before it. Without this step an xb
    // equal to xMax would write cover[xMax + 1].
    if ((float)c1 == xb) c1--;
    float firstWidth = (float)(c0 + 1) - xa;
    float before = firstWidth * dydx;
    // A triangle in the first column, then a steady rise of wStep per column, then the full height
    // less a triangle in the last. From 0.5 to 2.5 with h = 1 and w = 1 the areas are 0.0625, 0.5
    // and 0.9375, and cover[3] gains 1.
    area[c0] += w * 0.5f * firstWidth * before;
    float wStep = w * dydx;
    float running = w * (before + 0.5f * dydx);
    for (int32_t c = c0 + 1; c < c1; c++) {
        area[c] += running;
        running += wStep;
    }
    before += (float)(c1 - c0 - 1) * dydx;
    float lastHeight = h - before;
    // Rounding in before can push this slightly below zero.
    if (lastHeight < 0.0f) lastHeight = 0.0f;
    area[c1] += w * (h - 0.5f * (xb - (float)c1) * lastHeight);
    cover[c1 + 1] += d;
    PathMarkRange(s->touchedRow, c0, c1 + 1);
}

static inline float PathCoverage(float value, bool evenOdd) {
    // Nonzero filling caps the winding sum at 1, so overlaps stay solid. Even-odd folds it with
    // period 2: 1.25 gives 0.75, and 2 gives 0, a hole.
    float a = fabsf(value);
    if (!evenOdd) return a > 1.0f ? 1.0f : a;
    a = fmodf(a, 2.0f);
    return a > 1.0f ? 2.0f - a : a;
}

// First touched column at or after x, or end.
static inline int32_t PathNextTouched(const uint64_t* touched, int32_t x, int32_t end) {
    uint32_t w = (uint32_t)x >> 6;
    uint64_t bits = touched[w] & (~0ull << (x & 63));
    uint32_t lastWord = (uint32_t)(end - 1) >> 6;
    while (!bits) {
        if (++w > lastWord) return end;
        bits = touched[w];
    }
    int32_t found = (int32_t)(w * 64 + __builtin_ctzll(bits));
    // The bit for column end can be set too, since segments also mark the column after their last,
    // so the result is cut back. x must be below end on entry.
    return found < end ? found : end;
}

// Turns one row's accumulators into paint. acc carries the winding sum from left to right; cover
// is added before the pixel is valued and area counts for that pixel alone. Entries are zeroed as
// they are read, because PathAccumulate adds to what is there and the next row must start from
// zero.
template <bool kOpaque>
static void PathResolveRow(PathSurface* s, const PathPaintContext& pc, uint32_t* row, int32_t xMin, int32_t xMax,
                           bool evenOdd) {
    float* area = s->areaRow;
    float* cover = s->coverRow;
    uint64_t* touched = s->touchedRow;
    float acc = 0.0f;
    int32_t x = xMin;
    while (x < xMax) {
        int32_t next = PathNextTouched(touched, x, xMax);
        if (next > x) {
            float c = PathCoverage(acc, evenOdd);
            // The float sum need not return to exactly 0 beyond a shape, so coverage at or below
            // the threshold paints nothing.
            if (c > kPathCoverageThreshold) PathPaintSpan<kOpaque>(pc, row, x, next - x, c);
            x = next;
            continue;
        }
        // A run of touched columns, pixel by pixel; solid paint inline.
        if (pc.kind == kPathPaintSolid) {
            float scale = pc.opacity * 255.0f;
            do {
                acc += cover[x];
                float value = acc + area[x];
                cover[x] = 0.0f;
                area[x] = 0.0f;
                float c = PathCoverage(value, evenOdd);
                if (c > kPathCoverageThreshold) PathPutAlpha<kOpaque>(row + x, pc.colour, PathToByte(c * scale));
                x++;
            } while (x < xMax && ((touched[(uint32_t)x >> 6] >> (x & 63)) & 1));
            continue;
        }
        do {
            acc += cover[x];
            float value = acc + area[x];
            cover[x] = 0.0f;
            area[x] = 0.0f;
            float c = PathCoverage(value, evenOdd);
            if (c > kPathCoverageThreshold) PathPaintSpan<kOpaque>(pc, row, x, 1, c);
            x++;
        } while (x < xMax && ((touched[(uint32_t)x >> 6] >> (x & 63)) & 1));
    }
    // Segments ending in the last column write here, but the loop stops before xMax, so it has to
    // be cleared separately, as does its touched bit below.
    cover[xMax] = 0.0f;
    area[xMax] = 0.0f;
    for (uint32_t w = (uint32_t)xMin >> 6; w <= (uint32_t)xMax >> 6; w++) touched[w] = 0;
}

// Consumes the edge list: it is freed on each way out, including when nothing can be drawn. Rows
// are handled top to bottom in three steps: update the active edges, accumulate their segments,
// then resolve the row into pixels.
template <bool kOpaque>
static void PathFillTemplate(PathSurface* s, PathEdgeList* list, const PathPaint* paint, int evenOddFlag) {
    uint32_t kind = paint->kind;
    // Relies on the gradient kinds being consecutive in the enum, as does PathPaintFree.
    bool gradient = kind >= kPathPaintLinearGradient && kind <= kPathPaintAngularGradientSmoothSeam;
    bool usable = list->count && s->areaRow && s->coverRow && s->touchedRow && s->bits;
    if (gradient && (!paint->colourTable || !paint->alphaTable)) usable = false;
    if (kind == kPathPaintImage && (!paint->imagePixels || paint->imageWidth <= 0 || paint->imageHeight <= 0))
        usable = false;
    if (kind < kPathPaintSolid || kind > kPathPaintImage) usable = false;
    int32_t xMin = std::max(list->xMin, 0), yMin = std::max(list->yMin, 0);
    int32_t xMax = std::min(list->xMax, (int32_t)std::min(s->width, (uint32_t)INT32_MAX));
    int32_t yMax = std::min(list->yMax, (int32_t)std::min(s->height, (uint32_t)INT32_MAX));
    // The count is limited because edge indices are stored as uint32_t. Both index arrays get room
    // for all edges here, so the loops below need no further checks.
    if (!usable || xMin >= xMax || yMin >= yMax || list->count > UINT32_MAX || !s->rowStarts ||
        !PathGrow(&s->activeEdges, &s->activeCapacity, list->count) ||
        !PathGrow(&s->rowEdges, &s->rowEdgeCapacity, list->count)) {
        PathEdgeListFree(list);
        return;
    }
    PathEdge* edges = list->edges;
    uint64_t count = list->count;
    // An edge joins the active list on the row its top lies in (or the first
    // row), so bucketing by that row replaces a sort by yTop. Edges that start
    // below the last row never join.
    uint32_t rowCount = (uint32_t)(yMax - yMin);
    uint32_t* starts = s->rowStarts;
    memset(starts, 0, ((size_t)rowCount + 2) * sizeof(uint32_t));
    auto firstRow = [&](const PathEdge& e) -> uint32_t {
        if (!(e.yTop >= (float)yMin)) return 0;
        if (e.yTop >= (float)yMax) return rowCount;
        return (uint32_t)((int32_t)e.yTop - yMin);
    };
    // Counting sort. With 3 rows and edges starting in rows 0, 2 and 0, starts becomes 0,2,0,1,0,
    // then 0,2,2,3,3 after summing. Placing the edges gives the order 0,2,1 and leaves 2,2,3 as
    // the ends of the three buckets.
    for (uint64_t i = 0; i < count; i++) starts[firstRow(edges[i]) + 1]++;
    for (uint32_t r = 0; r <= rowCount; r++) starts[r + 1] += starts[r];
    uint32_t* bucketed = s->rowEdges;
    for (uint64_t i = 0; i < count; i++) bucketed[starts[firstRow(edges[i])]++] = (uint32_t)i;
    // starts[r] now holds the end of bucket r, which is the start of bucket r + 1.

    PathPaintContext pc = {};
    pc.paint = paint;
    pc.kind = kind;
    pc.colour = paint->colour & 0xFFFFFF;
    pc.opacity = PathUnit(paint->opacity);
    pc.opacityB = PathUnit(paint->opacityB);
    pc.cellSize = paint->cellSize > 0 ? paint->cellSize : 1;
    pc.xMin = xMin;
    pc.yMin = yMin;
    pc.imageWidth = (float)paint->imageWidth;
    pc.imageHeight = (float)paint->imageHeight;
    bool transformed = gradient || kind == kPathPaintImage;

    bool evenOdd = evenOddFlag != 0;
    uint32_t* active = s->activeEdges;
    // joining is how many edges ever enter the active list. Once that many have been taken and
    // none is active, the remaining rows are empty and the loop can stop.
    uint64_t activeCount = 0, next = 0, joining = starts[rowCount - 1];
    for (int32_t y = yMin; y < yMax; y++) {
        float rowTop = (float)y, rowBottom = (float)(y + 1);
        for (uint64_t i = 0; i < activeCount;) {
            if (edges[active[i]].yBottom <= rowTop)
                active[i] = active[--activeCount];
            else
                i++;
        }
        uint64_t end = starts[y - yMin];
        for (; next < end; next++) {
            uint32_t e = bucketed[next];
            // Edges that end above the first row also land in bucket 0; this keeps them out.
            if (edges[e].yBottom > rowTop) active[activeCount++] = e;
        }
        if (!activeCount) {
            if (next >= joining) break;
            continue;
        }
        for (uint64_t i = 0; i < activeCount; i++) {
            const PathEdge& e = edges[active[i]];
            float ya = e.yTop > rowTop ? e.yTop : rowTop;
            float yb = e.yBottom < rowBottom ? e.yBottom : rowBottom;
            float h = yb - ya;
            if (!(h > 0.0f)) continue;
            // An edge's own end uses the stored x rather than one derived from the slope, so edges
            // that share a vertex meet at exactly the same x.
            float xa = ya == e.yTop ? e.xTop : e.xTop + (ya - e.yTop) * e.dxdy;
            float xb = yb == e.yBottom ? e.xBottom : e.xTop + (yb - e.yTop) * e.dxdy;
            // Keep rounding (and clamped slopes of near-horizontal edges) inside the edge's own x range.
            float lo = std::min(e.xTop, e.xBottom), hi = std::max(e.xTop, e.xBottom);
            xa = std::clamp(xa, lo, hi);
            xb = std::clamp(xb, lo, hi);
            PathAccumulate(s, xa, xb, h, (float)e.winding, xMin, xMax);
        }
        pc.y = y;
        if (transformed) {
            const float* t = paint->transform;
            pc.uRow = t[0] * (float)xMin + t[1] * rowTop + t[2];
            pc.vRow = t[3] * (float)xMin + t[4] * rowTop + t[5];
        }
        uint32_t* row = (uint32_t*)((uint8_t*)s->bits + (size_t)y * s->stride);
        PathResolveRow<kOpaque>(s, pc, row, xMin, xMax, evenOdd);
    }
    PathEdgeListFree(list);
}

// Takes over the edges: the list is empty afterwards whether or not anything was painted, so each
// fill needs a new one.
void PathFill(PathSurface* surface, PathEdgeList* edges, const PathPaint* paint, int evenOdd) {
    PathFillTemplate<false>(surface, edges, paint, evenOdd);
}

void PathFillOpaque(PathSurface* surface, PathEdgeList* edges, const PathPaint* paint, int evenOdd) {
    PathFillTemplate<true>(surface, edges, paint, evenOdd);
}

// ---------------------------------------------------------------------------
// Paints and gradient tables

PathPaint PathPaintSolid(uint32_t colour, float opacity) {
    // The top byte of colour is dropped; transparency comes from opacity alone. Nothing is
    // allocated, so PathPaintFree has nothing to do for this kind.
    PathPaint paint = {};
    paint.kind = kPathPaintSolid;
    paint.colour = colour & 0xFFFFFF;
    paint.opacity = opacity;
    return paint;
}

// Allocates two tables of 256 entries, released by PathPaintFree, and overwrites the old pointers,
// so free an earlier gradient first. If either allocation fails both end up null, and the fill
// then refuses the paint.
void PathPaintBuildGradient(PathPaint* paint, const PathGradientStop* stops, uint64_t count, int squared) {
    paint->colourTable = (uint32_t*)calloc(256, sizeof(uint32_t));
    paint->alphaTable = (float*)calloc(256, sizeof(float));
    if (!paint->colourTable || !paint->alphaTable) {
        free(paint->colourTable);
        free(paint->alphaTable);
        paint->colourTable = nullptr;
        paint->alphaTable = nullptr;
        return;
    }
    if (count < 2) return; // a single stop leaves the tables transparent black
    for (uint64_t i = 0; i + 1 < count; i++) {
        // The first stop counts as 0 and the last as 1 whatever their positions say, so the
        // segments start at entry 0 and end at 256. Stops at 0, 0.25 and 1 fill entries 0 to 63
        // and 64 to 255. Stops should be in ascending order, as a pair that does not advance is
        // skipped.
        float start = i == 0 ? 0.0f : stops[i].position;
        float end = i + 2 == count ? 1.0f : stops[i + 1].position;
        // Positions are caller data: NaN and out-of-range values land on 0 or 256.
        auto entry = [](float v) { return !(v > 0.0f) ? 0 : v >= 256.0f ? 256 : (int32_t)v; };
        int32_t first = entry(start * 256.0f);
        int32_t last = entry(end * 256.0f);
        if (!(last > first)) continue;
        uint32_t c0 = stops[i].colour, c1 = stops[i + 1].colour;
        float a0 = (c0 >> 24) / 255.0f, a1 = (c1 >> 24) / 255.0f;
        int32_t length = last - first;
        for (int32_t k = 0; k < length; k++) {
            // t stays below 1; a segment's end colour appears as the first entry of the next
            // segment.
            float t = (float)k / (float)length;
            uint32_t colour = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                float x0 = ((c0 >> shift) & 255) / 255.0f, x1 = ((c1 >> shift) & 255) / 255.0f;
                float mixed = squared ? LerpSquared(x0, x1, t) : Lerp(x0, x1, t);
                colour |= PathToByte(mixed * 255.0f) << shift;
            }
            paint->colourTable[first + k] = colour;
            // Alpha is mixed linearly even when squared is set for the colours.
            paint->alphaTable[first + k] = Lerp(a0, a1, t);
        }
    }
}

void PathPaintFree(PathPaint* paint) {
    // Only gradients own tables, and the pixels of an image paint are left alone. kind must still
    // be the gradient's when this is called, or the tables are not freed.
    if (paint->kind < kPathPaintLinearGradient || paint->kind > kPathPaintAngularGradientSmoothSeam) return;
    free(paint->colourTable);
    free(paint->alphaTable);
    paint->colourTable = nullptr;
    paint->alphaTable = nullptr;
}
