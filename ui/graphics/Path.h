// Anti-aliased scanline rasterizer with exact area coverage.
//
// Callers build a PathOutline (contours of points in surface pixels; curves
// and arcs are flattened as they are added), turn it into a PathEdgeList
// (PathOutlineToEdges, or the stroker in PathStroke.h) and fill that list
// into a PathSurface with a PathPaint under the nonzero or even-odd rule.
//
// There are two fills that differ only in how a paint colour meets the
// destination pixel:
//   PathFill        layer blend (PathBlendPixel): source over a destination
//                   whose own alpha counts; used for design layers.
//   PathFillOpaque  opaque blend (PathBlendPixelOpaque): the result's alpha
//                   is always 0xFF; used on the editor framebuffer.
//
// Threads: no global state; every call works on the caller's records. Only
// the outline and edge-list appends and PathSurfaceCreate allocate; the fill
// itself does not allocate once its surface has seen an edge list as large.
#pragma once

#include <cstdint>

// Coordinates whose magnitude exceeds this are treated as garbage: an edge
// touching such a point contributes nothing to any fill.
constexpr float kPathCoordinateLimit = 16777216.0f;
// Upper bound on the points one arc may add, whatever its radius.
constexpr uint32_t kPathArcPointLimit = 16384;
// Pixels whose coverage is at or below this are left untouched.
constexpr float kPathCoverageThreshold = 0.0039f;

struct PathPoint {
    float x;
    float y;
};

// The fill target. bits hold 0xAARRGGBB pixels, or f32 coverage for the
// coverage-mask paint. areaRow and coverRow are all zero between fills.
// Make it with PathSurfaceCreate (which also sizes the scratch rows); to fill
// pixels you own, set bits first and pass borrowed = 1.
struct PathSurface {
    uint32_t* bits;
    uint32_t width;
    uint32_t height;
    uint32_t stride;       // bytes per row
    float* areaRow;        // width entries
    float* coverRow;       // width + 1 entries
    uint32_t borrowedBits; // 1 when bits belong to the caller
    // Scratch owned by the surface so that a fill need not allocate.
    uint64_t* touchedRow;  // one bit per column of coverRow, zero between rows
    uint32_t* activeEdges; // edge indices of the current row
    uint64_t activeCapacity;
    uint32_t* rowEdges; // edge indices bucketed by their first row
    uint64_t rowEdgeCapacity;
    uint32_t* rowStarts; // height + 2 bucket starts
};

struct PathOutline {
    uint64_t* contourEnds; // one past the last point of each contour
    uint64_t contourEndCount;
    uint64_t contourEndCapacity;
    PathPoint* points;
    uint64_t pointCount;
    uint64_t pointCapacity;
};

struct PathEdge {
    float xTop, yTop, xBottom, yBottom; // top is the end with the smaller y
    float dxdy;
    float dydx;      // infinite for a vertical edge
    int32_t winding; // +w downwards, -w upwards
};

struct PathEdgeList {
    PathEdge* edges;
    uint64_t count;
    uint64_t capacity;
    int32_t xMin, xMax, yMin, yMax; // xMax, yMax exclusive
};

enum PathPaintKind : uint32_t {
    kPathPaintSolid = 1,
    kPathPaintCoverageMask = 2,
    kPathPaintCheckerboard = 3,
    kPathPaintLinearGradient = 4,
    kPathPaintRadialGradient = 5,
    kPathPaintAngularGradient = 6,
    kPathPaintAngularGradientSmoothSeam = 7,
    kPathPaintNoise = 8,
    kPathPaintImage = 9,
};

enum PathSpread : uint32_t {
    kPathSpreadPad = 0,
    kPathSpreadRepeat = 1,
    kPathSpreadReflect = 2,
};

// One record for every paint kind; each kind reads only its own fields.
// The transform maps surface pixels to paint coordinates:
// u = t0·x + t1·y + t2, v = t3·x + t4·y + t5 (gradients and images).
struct PathPaint {
    uint32_t kind;
    uint32_t colour;       // 0x00RRGGBB: solid, noise, checkerboard colour A
    float opacity;         // solid; checkerboard opacity A
    uint32_t colourB;      // checkerboard
    float opacityB;        // checkerboard
    int32_t cellSize;      // checkerboard, pixels
    uint32_t* colourTable; // gradients: 256 entries 0x00RRGGBB, owned
    float* alphaTable;     // gradients: 256 entries 0-1, owned
    float transform[6];
    uint32_t spread;             // PathSpread, gradients
    float lowOpacity;            // noise
    float highOpacity;           // noise
    const uint32_t* imagePixels; // image: 0xAARRGGBB, not owned
    int32_t imageWidth;
    int32_t imageHeight;
};

struct PathGradientStop {
    uint32_t colour; // 0xAARRGGBB
    float position;
};

// Surfaces. Main thread; allocates.
bool PathSurfaceCreate(PathSurface* surface, uint32_t width, uint32_t height, uint32_t borrowed);
void PathSurfaceDestroy(PathSurface* surface);

// Outlines. Points closer than 0.1 to the previously stored point are merged.
void PathOutlineAddPoint(PathOutline* outline, float x, float y);
void PathOutlineAddPoints(PathOutline* outline, const PathPoint* points, uint64_t count, float sx, float sy);
void PathOutlineCloseContour(PathOutline* outline);
void PathOutlineTranslate(PathOutline* outline, float dx, float dy);
void PathOutlineTransform(PathOutline* outline, const float m[6]);
void PathOutlineFree(PathOutline* outline);
// Cubic Bézier segments: p0 c1 c2 p1 c1 c2 p2 ... (count >= 4).
void PathOutlineAddCubics(PathOutline* outline, const PathPoint* points, uint64_t count, float sx, float sy);
void PathFlattenCubic(PathOutline* outline, int depth, PathPoint p0, PathPoint p1, PathPoint p2, PathPoint p3);
// Points on the circle around (cx, cy) from angle a0 to a1 (radians).
void PathOutlineAddArc(PathOutline* outline, float cx, float cy, float r, float a0, float a1);

// Edge lists.
void PathEdgeListAddPolygon(PathEdgeList* list, const PathPoint* points, int32_t winding, int open, uint64_t count);
PathEdgeList PathOutlineToEdges(const PathOutline* outline);
PathEdgeList PathEdgeListEmpty();
void PathEdgeListFree(PathEdgeList* list);

// Fills consume (free) the edge list. evenOdd 0 = nonzero rule.
void PathFill(PathSurface* surface, PathEdgeList* edges, const PathPaint* paint, int evenOdd);
void PathFillOpaque(PathSurface* surface, PathEdgeList* edges, const PathPaint* paint, int evenOdd);

// Paints.
PathPaint PathPaintSolid(uint32_t colour, float opacity);
void PathPaintBuildGradient(PathPaint* paint, const PathGradientStop* stops, uint64_t count, int squared);
void PathPaintFree(PathPaint* paint);

// The layer blend divides by the output alpha whenever the destination is
// not opaque, which on a layer of anti-aliased shapes is almost every pixel.
// A multiply by a 32-bit reciprocal gives the same quotient: for d in 1-255
// and n < 65536, n × (floor(2^32 / d) + 1) >> 32 == n / d, because the
// reciprocal's error adds less than n / 2^32 < 2^-16 to n / d, whose
// fraction never exceeds 1 - 1/255.
struct PathReciprocalTable {
    uint64_t value[256];
    constexpr PathReciprocalTable() : value() {
        for (uint64_t d = 1; d < 256; d++) value[d] = (1ull << 32) / d + 1;
    }
};
inline constexpr PathReciprocalTable kPathReciprocals;

inline uint32_t PathDivide(uint32_t numerator, uint32_t divisor) {
    return (uint32_t)((numerator * kPathReciprocals.value[divisor]) >> 32);
}

// Blend one 0xAARRGGBB colour onto a pixel. PathBlendLayer is the layer
// blend itself, inline for the loops that composite whole layers.
inline void PathBlendLayer(uint32_t* pixel, uint32_t colour) {
    uint32_t sa = colour >> 24;
    if (sa == 0) return;
    if (sa == 255) {
        *pixel = colour;
        return;
    }
    uint32_t d = *pixel;
    uint32_t da = d >> 24;
    uint32_t ws, wd, outAlpha;
    if (da == 0) {
        // Onto a transparent pixel the general rule below gives these weights
        // (k = 0, ws = 256 clamped to 255) without its two divisions.
        ws = 255;
        wd = 0;
        outAlpha = sa;
    } else if (da == 255) {
        ws = sa;
        wd = 255 - sa;
        outAlpha = 255;
    } else {
        uint32_t k = da * (255 - sa);
        outAlpha = sa + (k >> 8); // at least 1: sa is
        wd = PathDivide(k, outAlpha);
        ws = PathDivide(sa << 8, outAlpha);
        if (wd == 256) wd = 255;
        if (ws == 256) ws = 255;
    }
    uint32_t rb = ((wd * (d & 0xFF00FF) + ws * (colour & 0xFF00FF)) >> 8) & 0xFF00FF;
    uint32_t g = ((wd * (d & 0xFF00) + ws * (colour & 0xFF00)) >> 8) & 0xFF00;
    *pixel = rb | g | (outAlpha << 24);
}
void PathBlendPixel(uint32_t* pixel, uint32_t colour);
void PathBlendPixelOpaque(uint32_t* pixel, uint32_t colour);
