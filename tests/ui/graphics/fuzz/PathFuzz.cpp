// Fuzz target: outlines, strokes, dashes and fills from arbitrary floats
// (NaN, infinities, huge and tiny values included).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/graphics/Path.h"
#include "ui/graphics/PathStroke.h"

// Turns the input into one outline, one edge list and one fill. The first byte picks the extra
// shapes and the route from outline to edges, the second the paint kind from 1 to 9, and the third
// holds flags. The fourth is skipped, and the rest are floats used for coordinates, stroke widths,
// dashes and paint settings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Eight bytes cover the four-byte header and one float, so there is at least one value to draw
    // from.
    if (size < 8) return 0;
    uint8_t mode = data[0], paintKind = (uint8_t)(1 + data[1] % 9), flags = data[2];
    data += 4;
    size -= 4;
    std::vector<float> values(size / 4);
    memcpy(values.data(), data, values.size() * 4);
    // Indices wrap, so a short input still supplies every parameter: with 5 floats, value(8) reads
    // values[3].
    auto value = [&](size_t i) { return values.empty() ? 0.0f : values[i % values.size()]; };

    PathOutline outline = {};
    size_t pointCount = values.size() / 2 < 64 ? values.size() / 2 : 64;
    for (size_t i = 0; i < pointCount; i++) {
        PathOutlineAddPoint(&outline, value(2 * i), value(2 * i + 1));
        if (flags & 1 && i % 5 == 4) PathOutlineCloseContour(&outline);
    }
    // Radii and widths stay below 64 pixels (NaN and infinities pass as NaN):
    // the unit tests cover huge ones, whose point counts make each run slow.
    auto bounded = [](float v) { return fmodf(v, 64.0f); };
    if (mode & 1) PathOutlineAddArc(&outline, value(0), value(1), bounded(value(2)), value(3), value(4));
    if (mode & 2 && values.size() >= 8) {
        PathPoint cubic[4] = {{value(0), value(1)}, {value(2), value(3)}, {value(4), value(5)}, {value(6), value(7)}};
        PathOutlineAddCubics(&outline, cubic, 4, 1, 1);
    }
    PathOutlineCloseContour(&outline);

    // Each two-bit field gives 0 to 3, and the remainder folds 3 back to 0, keeping both choices
    // within 0 to 2.
    PathStrokeStyle style = {bounded(value(8)), bounded(value(9)), (uint32_t)(mode >> 2) % 3, value(10),
                             (uint32_t)(mode >> 4) % 3};
    PathEdgeList edges;
    // Tested before bit 7, so an input with both bits set is dashed.
    if (mode & 64) {
        PathDash dashes[2] = {{value(11), value(12), &style}, {value(13), value(14), &style}};
        edges = PathStrokeDashed(&outline, dashes, 2, flags & 2);
    } else if (mode & 128) {
        edges = PathStroke(&outline, &style, flags & 2);
    } else {
        edges = PathOutlineToEdges(&outline);
    }

    PathSurface surface = {};
    if (!PathSurfaceCreate(&surface, 32, 24, 0)) {
        PathEdgeListFree(&edges);
        PathOutlineFree(&outline);
        return 0;
    }
    uint32_t image[4] = {0xFF000000, 0x80FFFFFF, 0x00FF0000, 0xFF00FF00};
    PathPaint paint = {};
    paint.kind = paintKind;
    paint.colour = 0x336699;
    paint.colourB = 0x996633;
    paint.opacity = value(15);
    paint.opacityB = value(16);
    // Ranges from -8 to 55, so zero and negative sizes are tried too. The top two flag bits also
    // set the spread: flags of 0xC0 give a cell size of 40 and a spread of 3.
    paint.cellSize = (int32_t)(flags >> 2) - 8;
    for (int i = 0; i < 6; i++) paint.transform[i] = value(17 + i);
    paint.spread = flags >> 6;
    paint.lowOpacity = value(23);
    paint.highOpacity = value(24);
    paint.imagePixels = image;
    paint.imageWidth = paint.imageHeight = 2;
    if (paintKind >= kPathPaintLinearGradient && paintKind <= kPathPaintAngularGradientSmoothSeam) {
        PathGradientStop stops[3] = {{0xFF000000, value(25)}, {0x80FFFFFF, value(26)}, {0x00FF0000, value(27)}};
        // Passes one to three stops, whose values come straight from the input and so may be out
        // of order or NaN.
        PathPaintBuildGradient(&paint, stops, 1 + flags % 3, flags & 4);
    }
    if (flags & 8)
        PathFillOpaque(&surface, &edges, &paint, flags & 16);
    else
        PathFill(&surface, &edges, &paint, flags & 16);
    PathPaintFree(&paint);
    PathSurfaceDestroy(&surface);
    PathOutlineFree(&outline);
    return 0;
}
