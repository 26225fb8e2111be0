// Styled boxes.
//
// A box is painted as straight regions (border bands, fill bands, the gaps
// that wide borders leave beside small radii), each pixel once, then its four
// corner squares. Straight regions are filled row by row; only corners do
// distance work.
#include "ui/graphics/Box.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/graphics/UIDamage.h"
#include "ui/graphics/UIScale.h"

// Paints boxes with per-corner radii, per-side border widths and solid or gradient paints straight
// into a 32-bit pixel buffer. BoxDrawAccentBox supplies a fixed style to BoxDrawOnFramebuffer,
// which converts units to pixels, marks damage and calls BoxDraw. BoxDraw resolves the style into
// a fill and a border paint, shrinks radii and widths until they fit, then hands rectangles to
// BoxFillSpan and corners to one of two corner painters. Gradients are baked once per call into
// 256-entry tables, so painting a pixel costs a fixed-point lookup. In falloff mode the same table
// is indexed by distance across the border instead of by position in the box.
constexpr int32_t kBoxRadiusLimit = 1 << 24;

// Float to int32 without undefined conversions: NaN gives 0, the rest saturates.
static int32_t BoxTrunc(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return INT32_MIN;
    // The cast drops the fraction toward zero, so 1.9 gives 1 and -0.5 gives 0. Callers that want
    // rounding add 0.5 first.
    return (int32_t)v;
}

// Samples exp(-9x²) at x = index / 256, cut to six decimals: index 0 gives 1.0 and index 128 gives
// about 0.105399. The table is built on the first call and shared afterwards. Indices past 255
// read the last entry.
float BoxFalloff(uint32_t index) {
    struct Table {
        float entries[256];
    };
    static const Table table = [] {
        Table t;
        for (int i = 0; i < 255; i++) {
            double v = exp(-9.0 * (i / 256.0) * (i / 256.0));
            t.entries[i] = (float)(floor(v * 1e6) / 1e6);
        }
        // The curve itself would still be slightly above zero here. Forcing zero makes everything
        // at or past the outer edge fully transparent, so a soft edge ends without a visible rim.
        t.entries[255] = 0.0f;
        return t;
    }();
    return table.entries[index > 255 ? 255 : index];
}

// Bakes the stops into 256 colours and turns the direction into per-pixel steps where 1 << 24 is
// one full sweep. For dx = 1 and width 101 the step is 16777216 / 100 = 167772, so 50 pixels in
// gives 8388600 >> 16 = entry 127. The origin is not set here; the caller must do that before any
// lookup.
void BoxGradientBuild(BoxGradientTable* table, const BoxGradient* g, int32_t width, int32_t height,
                      const BoxGradientStop* stops) {
    memset(table->colours, 0, sizeof(table->colours));
    // A box one pixel wide or tall has no second pixel to sweep to.
    double spanX = width > 1 ? width - 1 : 1, spanY = height > 1 ? height - 1 : 1;
    table->dxStep = BoxTrunc(g->dx / spanX * 16777216.0);
    table->dyStep = BoxTrunc(g->dy / spanY * 16777216.0);
    table->start = BoxTrunc(g->start * 16777216.0);
    table->opaque = 1;
    if (g->stopCount < 2 || !stops) {
        table->opaque = 0; // nothing to draw from: leave the table transparent
        return;
    }
    for (uint32_t i = 0; i + 1 < g->stopCount; i++) {
        // Positions are percentages, so a middle stop at 50 splits the table at entry 128. The
        // first segment starts at 0 and the last ends at 256 whatever their stops say, which
        // leaves no entry uncovered at either end.
        int32_t first = i == 0 ? 0 : BoxTrunc(stops[i].position / 100.0 * 256.0);
        int32_t last = i + 2 == g->stopCount ? 256 : BoxTrunc(stops[i + 1].position / 100.0 * 256.0);
        first = std::clamp(first, 0, 256);
        last = std::clamp(last, 0, 256);
        int32_t length = last - first;
        // Stops at equal positions make an empty segment, which gives a hard colour change. A stop
        // placed before its predecessor is skipped the same way, and the next segment then
        // overwrites the overlapped entries.
        if (length <= 0) continue;
        uint32_t c0 = stops[i].colour, c1 = stops[i + 1].colour;
        // A fade to transparent keeps the hue of the visible stop.
        if ((c0 >> 24) == 0 && (c1 >> 24) != 0) c0 = c1 & 0xFFFFFF;
        if ((c1 >> 24) == 0 && (c0 >> 24) != 0) c1 = c0 & 0xFFFFFF;
        for (int32_t k = 0; k < length; k++) {
            // Dividing by length - 1 lets the last entry of a segment reach its second stop
            // exactly. A one-entry segment would divide by zero, so it takes the first stop's
            // colour.
            float t = length > 1 ? std::clamp((float)k / (float)(length - 1), 0.0f, 1.0f) : 0.0f;
            float a0 = (c0 >> 24) / 255.0f, a1 = (c1 >> 24) / 255.0f;
            uint32_t colour = (uint32_t)BoxTrunc((a0 + (a1 - a0) * t) * 255.0f) << 24;
            for (int shift = 0; shift < 24; shift += 8) {
                float x0 = ((c0 >> shift) & 255) / 255.0f, x1 = ((c1 >> shift) & 255) / 255.0f;
                // The squared mode mixes the squares of the channels and takes the root, which
                // keeps midpoints brighter: halfway from 0 to 255 gives 180 instead of 127. Alpha
                // is mixed linearly in both modes.
                float mixed =
                    (g->flags & kBoxGradientSquared) ? sqrtf(x0 * x0 + (x1 * x1 - x0 * x0) * t) : x0 + (x1 - x0) * t;
                colour |= (uint32_t)std::clamp(BoxTrunc(mixed * 255.0f), 0, 255) << shift;
            }
            table->colours[first + k] = colour;
        }
    }
    // One translucent entry is enough to clear the flag, because spans overwrite pixels without
    // blending when it is set.
    for (int i = 0; i < 256; i++)
        if ((table->colours[i] >> 24) < 255) table->opaque = 0;
}

// Evaluates the sweep in 64 bits, since a step times a large offset can exceed 32. The shift by 16
// turns a full sweep of 1 << 24 into 256, so the clamp is needed even at the far edge; positions
// before the start or past the end hold the end colours.
static inline uint32_t BoxTableColour(const BoxGradientTable* t, int32_t x, int32_t y) {
    int64_t v =
        ((int64_t)t->start + (int64_t)(x - t->originX) * t->dxStep + (int64_t)(y - t->originY) * t->dyStep) >> 16;
    return t->colours[v < 0 ? 0 : v > 255 ? 255 : v];
}

// A resolved paint: colour is read only for the solid kind and table only for the gradient kind.
// The table is borrowed, not owned, and must outlive the painting; BoxDraw points it at its own
// locals.
struct BoxPaint {
    uint32_t kind; // BoxPaintKind
    uint32_t colour;
    const BoxGradientTable* table;
};

static inline uint32_t BoxPaintColour(const BoxPaint& p, int32_t x, int32_t y) {
    if (p.kind == kBoxPaintSolid) return p.colour;
    if (p.kind == kBoxPaintGradient) return BoxTableColour(p.table, x, y);
    return 0;
}

// Fills the half-open rectangle [x0, x1) × [y0, y1) after cutting it to the clip and the surface.
// Empty or inverted rectangles draw nothing, and BoxDraw relies on that to pass its bands without
// checking each one.
static void BoxFillSpan(BoxSurface* s, int32_t x0, int32_t x1, int32_t y0, int32_t y1, const BoxPaint& paint) {
    x0 = std::max({x0, s->clipLeft, 0});
    y0 = std::max({y0, s->clipTop, 0});
    x1 = std::min({x1, s->clipRight, (int32_t)std::min<uint32_t>(s->stride, INT32_MAX)});
    y1 = std::min({y1, s->clipBottom, (int32_t)std::min<uint32_t>(s->height, INT32_MAX)});
    if (x0 >= x1 || y0 >= y1 || paint.kind == kBoxPaintNone) return;
    if (paint.kind == kBoxPaintSolid) {
        uint32_t alpha = paint.colour >> 24;
        if (alpha == 0) return;
        for (int32_t y = y0; y < y1; y++) {
            uint32_t* row = s->pixels + (size_t)y * s->stride;
            if (alpha == 255)
                std::fill(row + x0, row + x1, paint.colour);
            else
                UIBlendSpan(row + x0, (uint64_t)(x1 - x0), paint.colour, alpha);
        }
        return;
    }
    for (int32_t y = y0; y < y1; y++) {
        uint32_t* row = s->pixels + (size_t)y * s->stride;
        // With no horizontal step the lookup does not depend on x, so the colour at x0 holds for
        // the whole row.
        if (paint.table->dxStep == 0) {
            // A vertical gradient: one colour per row.
            uint32_t c = BoxTableColour(paint.table, x0, y);
            if (paint.table->opaque)
                std::fill(row + x0, row + x1, c);
            else
                UIBlendSpan(row + x0, (uint64_t)(x1 - x0), c, c >> 24);
            continue;
        }
        for (int32_t x = x0; x < x1; x++) {
            uint32_t c = BoxTableColour(paint.table, x, y);
            if (paint.table->opaque)
                row[x] = c;
            else
                UIBlendPixel(row + x, c, c >> 24);
        }
    }
}

// One corner square [x0, x0 + r) × [y0, y0 + r) around centre (cx, cy).
static void BoxDrawCorner(BoxSurface* s, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t t, int32_t r,
                          const BoxPaint& fill, const BoxPaint& border) {
    if (r <= 0) return;
    // Samples lie on a grid of eighths of a pixel, so radii are scaled by 8 too and compared
    // squared, without a root. At the radius limit of 1 << 24 this is (1 << 27)² = 1 << 54, which
    // fits in 64 bits.
    int64_t outer = (int64_t)8 * r * 8 * r;
    // A border at least as thick as the radius shrinks the fill disc to its centre point. With t =
    // 0 both limits are equal, so no sample counts as border and the corner is fill alone.
    int64_t inner = t >= r ? 0 : (int64_t)8 * (r - t) * 8 * (r - t);
    int32_t xa = std::max({x0, s->clipLeft, 0}), ya = std::max({y0, s->clipTop, 0});
    int32_t xb = std::min({x0 + r, s->clipRight, (int32_t)std::min<uint32_t>(s->stride, INT32_MAX)});
    int32_t yb = std::min({y0 + r, s->clipBottom, (int32_t)std::min<uint32_t>(s->height, INT32_MAX)});
    for (int32_t y = ya; y < yb; y++) {
        uint32_t* row = s->pixels + (size_t)y * s->stride;
        int64_t dy = y - cy;
        for (int32_t x = xa; x < xb; x++) {
            int64_t dx = x - cx;
            int fillCount = 0, borderCount = 0, outside = 0;
            // Sorts the pixel's 64 samples into fill, border ring and outside; the three counts
            // always add up to 64 and serve as coverage below.
            for (int j = 0; j < 8; j++) {
                int64_t sy = 8 * dy + j;
                for (int i = 0; i < 8; i++) {
                    int64_t sx = 8 * dx + i;
                    int64_t d2 = sx * sx + sy * sy;
                    if (d2 <= inner)
                        fillCount++;
                    else if (d2 <= outer)
                        borderCount++;
                    else
                        outside++;
                }
            }
            if (outside == 64) continue;
            uint32_t f = BoxPaintColour(fill, x, y), c = BoxPaintColour(border, x, y);
            // On an opaque seam the fill goes down at full strength and the border is laid over it
            // by its share, for example 16 samples give 255 * 16 >> 6 = 63. Blending both by
            // partial coverage would let the background show through between them.
            if (outside == 0 && (f >> 24) == 255 && (c >> 24) == 255) {
                if (fillCount == 64) {
                    row[x] = f;
                } else if (borderCount == 64) {
                    row[x] = c;
                } else {
                    row[x] = f;
                    UIBlendPixel(row + x, c, (255u * (uint32_t)borderCount) >> 6);
                }
            } else {
                // Each paint's alpha is scaled by its own coverage: alpha 128 with 32 fill samples
                // becomes 128 * 32 >> 6 = 64. An absent paint has colour 0 and so contributes
                // alpha 0.
                UIBlendPixel(row + x, f, ((f >> 24) * (uint32_t)fillCount) >> 6);
                UIBlendPixel(row + x, c, ((c >> 24) * (uint32_t)borderCount) >> 6);
            }
        }
    }
}

// Soft corner: the falloff table by distance from the centre.
static void BoxDrawSoftCorner(BoxSurface* s, int32_t x0, int32_t y0, double cx, double cy, int32_t t, int32_t r,
                              const BoxGradientTable* table) {
    if (r <= 0) return;
    double innerRadius = std::max(r - t, 0);
    int32_t xa = std::max({x0, s->clipLeft, 0}), ya = std::max({y0, s->clipTop, 0});
    int32_t xb = std::min({x0 + r, s->clipRight, (int32_t)std::min<uint32_t>(s->stride, INT32_MAX)});
    int32_t yb = std::min({y0 + r, s->clipBottom, (int32_t)std::min<uint32_t>(s->height, INT32_MAX)});
    // A border that shrank to nothing has no falloff: inside or outside.
    int64_t step = t > 0 ? 16777216 / t : 0;
    for (int32_t y = ya; y < yb; y++) {
        uint32_t* row = s->pixels + (size_t)y * s->stride;
        for (int32_t x = xa; x < xb; x++) {
            double d = sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
            int64_t index;
            // Maps the distance past the inner radius to 256 entries over t pixels. With r = 10
            // and t = 4, a pixel at distance 8 gives 2 * 4194304 >> 16 = entry 128. Clamping
            // before the cast bounds the value, and -1 still shifts to a negative index that reads
            // entry 0.
            if (step)
                index = (int64_t)std::clamp((d - innerRadius) * (double)step, -1.0, 268435456.0) >> 16;
            else
                index = d <= innerRadius ? 0 : 255;
            uint32_t c = table->colours[index < 0 ? 0 : index > 255 ? 255 : index];
            UIBlendPixel(row + x, c, c >> 24);
        }
    }
}

// Shrinks a pair that does not fit its side, keeping the proportion.
static void BoxShrinkPair(int32_t* a, int32_t* b, int32_t side) {
    int64_t sum = (int64_t)*a + *b;
    if (sum <= side || sum <= 0) return;
    double f = (double)*a / (double)sum;
    *a = BoxTrunc(f * side);
    *b = BoxTrunc((1.0 - f) * side);
}

// Resolves the style, then paints in a fixed order: straight regions first, corners last. The fill
// and border pointers are read as a 32-bit colour or as a BoxGradient depending on the kind bytes
// in the style, so kind and pointer must agree. A null pointer leaves that paint out.
void BoxDraw(BoxSurface* surface, int32_t left, int32_t right, int32_t top, int32_t bottom, const uint8_t* style,
             const void* fill, const void* border, const BoxGradientStop* fillStops, const BoxGradientStop* borderStops,
             float scale) {
    auto signedByte = [&](uint32_t i) { return (double)(int8_t)style[i]; };
    // Offsets are signed style bytes in unscaled units, while the rectangle is already in pixels,
    // so only the offsets are multiplied by scale.
    int32_t L = BoxTrunc(signedByte(kBoxOffsetLeft) * scale + left);
    int32_t R = BoxTrunc(signedByte(kBoxOffsetRight) * scale + right);
    int32_t T = BoxTrunc(signedByte(kBoxOffsetTop) * scale + top);
    int32_t B = BoxTrunc(signedByte(kBoxOffsetBottom) * scale + bottom);
    // Passing this test also proves L < R and T < B, so the width and height used below are
    // positive.
    if (std::max(L, surface->clipLeft) >= std::min(R, surface->clipRight) ||
        std::max(T, surface->clipTop) >= std::min(B, surface->clipBottom) || !surface->pixels)
        return;
    // Edges near opposite ends of the int32 range can be further apart than int32 holds, so the
    // difference is taken in 64 bits and oversized boxes are dropped.
    int64_t wide = (int64_t)R - L, tall = (int64_t)B - T;
    if (wide > INT32_MAX || tall > INT32_MAX) return;
    int32_t W = (int32_t)wide, H = (int32_t)tall;
    uint8_t flags = style[kBoxFlags], fillKind = style[kBoxFillKind], borderKind = style[kBoxBorderKind];
    if (fillKind == kBoxPaintNone && borderKind == kBoxPaintNone) return;
    bool falloff = (flags & kBoxFlagFalloff) != 0;

    // Zeroed tables are fully transparent: a soft edge without a border draws nothing.
    BoxGradientTable fillTable = {}, borderTable = {};
    BoxPaint fillPaint = {kBoxPaintNone, 0, nullptr}, borderPaint = {kBoxPaintNone, 0, nullptr};
    if (fillKind == kBoxPaintSolid && fill) fillPaint = {kBoxPaintSolid, *(const uint32_t*)fill, nullptr};
    if (fillKind == kBoxPaintGradient && fill) {
        BoxGradientBuild(&fillTable, (const BoxGradient*)fill, W, H, fillStops);
        // The sweep is anchored to the box after its offsets, not to the clip, so a partly clipped
        // box shows the matching part of its gradient.
        fillTable.originX = L;
        fillTable.originY = T;
        fillPaint = {kBoxPaintGradient, 0, &fillTable};
    }
    if (borderKind == kBoxPaintGradient && border) {
        BoxGradientBuild(&borderTable, (const BoxGradient*)border, W, H, borderStops);
        borderTable.originX = L;
        borderTable.originY = T;
        borderPaint = {kBoxPaintGradient, 0, &borderTable};
    }
    if (borderKind == kBoxPaintSolid && border) {
        uint32_t colour = *(const uint32_t*)border;
        // A soft solid border fades its own colour: entry i keeps the RGB and scales the alpha, so
        // alpha 255 at entry 128 becomes 26. The fill is replaced by the border colour as well, so
        // the interior meets the full-strength inner edge of the fade without a step.
        if (falloff) {
            for (uint32_t i = 0; i < 256; i++)
                borderTable.colours[i] =
                    (colour & 0xFFFFFF) | ((uint32_t)BoxTrunc(BoxFalloff(i) * (colour >> 24)) << 24);
            borderTable.opaque = 0;
            borderTable.start = borderTable.dxStep = borderTable.dyStep = 0;
            borderTable.originX = L;
            borderTable.originY = T;
            fillPaint = {kBoxPaintSolid, colour, nullptr};
            borderPaint = {kBoxPaintGradient, 0, &borderTable};
        } else {
            borderPaint = {kBoxPaintSolid, colour, nullptr};
        }
    }

    // Radii beyond 2^24 pixels cannot show and would overflow the corners' squared distances.
    auto radius = [&](uint32_t i) {
        return std::clamp(BoxTrunc(signedByte(falloff ? kBoxRadiusTopLeft : i) * scale + 0.5), 0, kBoxRadiusLimit);
    };
    int32_t rtl = radius(kBoxRadiusTopLeft), rtr = radius(kBoxRadiusTopRight);
    int32_t rbl = radius(kBoxRadiusBottomLeft), rbr = radius(kBoxRadiusBottomRight);
    // Top and bottom pairs are fitted to the width first, then left and right pairs to the height.
    // The second pass can only reduce radii, so it cannot undo the first.
    BoxShrinkPair(&rtl, &rtr, W);
    BoxShrinkPair(&rbl, &rbr, W);
    BoxShrinkPair(&rtl, &rbl, H);
    BoxShrinkPair(&rtr, &rbr, H);
    // Falloff uses the left width for all four sides, just as the radii above all come from the
    // top left corner. Negative widths become 0, and fractions are dropped here while radii are
    // rounded.
    auto width = [&](uint32_t i) { return std::max(BoxTrunc(signedByte(falloff ? kBoxBorderLeft : i) * scale), 0); };
    int32_t bl = width(kBoxBorderLeft), br = width(kBoxBorderRight), bt = width(kBoxBorderTop),
            bb = width(kBoxBorderBottom);
    BoxShrinkPair(&bl, &br, W);
    BoxShrinkPair(&bt, &bb, H);
    // This tests the width before shrinking, so a soft border thinner than one pixel cancels the
    // whole box, interior included.
    if (falloff && (int8_t)style[kBoxBorderLeft] * scale < 1.0f) return;

    // Falloff bands index the table across their width: 0 at the inner edge,
    // 255 toward the outer edge. A band that shrank to nothing is skipped.
    BoxGradientTable leftBand = borderTable, rightBand = borderTable, topBand = borderTable, bottomBand = borderTable;
    BoxPaint leftPaint = borderPaint, rightPaint = borderPaint, topPaint = borderPaint, bottomPaint = borderPaint;
    if (falloff) {
        for (BoxGradientTable* band : {&leftBand, &rightBand, &topBand, &bottomBand})
            band->start = band->dxStep = band->dyStep = 0;
        // The origin is the first pixel inside the band and the step is negative, so the index
        // grows outward. With bl = 4, x = L + 3 gives 64 and x = L gives 256, clamped to 255.
        leftBand.dxStep = bl ? -16777216 / bl : 0;
        leftBand.originX = L + bl;
        rightBand.dxStep = br ? 16777216 / br : 0;
        // One pixel before the band, so the right side mirrors the left: with br = 4 its first
        // pixel gives 64 and its last, R - 1, gives 256, clamped to 255.
        rightBand.originX = R - br - 1;
        topBand.dyStep = bt ? -16777216 / bt : 0;
        topBand.originY = T + bt;
        bottomBand.dyStep = bb ? 16777216 / bb : 0;
        bottomBand.originY = B - bb - 1;
        leftPaint.table = &leftBand;
        rightPaint.table = &rightBand;
        topPaint.table = &topBand;
        bottomPaint.table = &bottomBand;
    }

    // Straight regions.
    BoxFillSpan(surface, L, L + bl, T + std::max(rtl, bt), B - std::max(rbl, bb), leftPaint);
    BoxFillSpan(surface, R - br, R, T + std::max(rtr, bt), B - std::max(rbr, bb), rightPaint);
    BoxFillSpan(surface, L + rtl, R - rtr, T, T + bt, topPaint);
    BoxFillSpan(surface, L + rbl, R - rbr, B - bb, B, bottomPaint);
    // Down to y1 both top corners take up width, so the fill runs between them. From y1 to y2 only
    // the larger one does, and the fill reaches the border on the other side. With rtl = 20, rtr =
    // 8 and bt = 2 the two bands cover rows 2 to 8 and 8 to 20 below T.
    int32_t y1 = T + std::max(std::min(rtl, rtr), bt);
    BoxFillSpan(surface, L + rtl, R - rtr, T + bt, y1, fillPaint);
    int32_t y2 = T + std::max({rtl, rtr, bt});
    BoxFillSpan(surface, L + (rtl > rtr ? rtl : bl), R - (rtl > rtr ? br : rtr), y1, y2, fillPaint);
    int32_t y3 = B - std::max({rbl, rbr, bb});
    BoxFillSpan(surface, L + bl, R - br, y2, y3, fillPaint);
    // The bottom mirrors the top: y3 is where the larger bottom corner begins and y4 where the
    // smaller one joins it.
    int32_t y4 = B - std::max(std::min(rbl, rbr), bb);
    BoxFillSpan(surface, L + (rbl > rbr ? rbl : bl), R - (rbl > rbr ? br : rbr), y3, y4, fillPaint);
    BoxFillSpan(surface, L + rbl, R - rbr, y4, B - bb, fillPaint);
    // A corner square is only as large as its radius, so a thicker border leaves a strip under it.
    // With widths of 10 and a radius of 4, the strip is 4 pixels wide and covers rows 4 to 10
    // below T.
    if (std::max(bl, bt) >= rtl) BoxFillSpan(surface, L, L + rtl, T + rtl, T + std::max(bl, bt), leftPaint);
    if (std::max(br, bt) >= rtr) BoxFillSpan(surface, R - rtr, R, T + rtr, T + std::max(br, bt), rightPaint);
    if (std::max(bl, bb) >= rbl) BoxFillSpan(surface, L, L + rbl, B - std::max(bl, bb), B - rbl, leftPaint);
    if (std::max(br, bb) >= rbr) BoxFillSpan(surface, R - rbr, R, B - std::max(br, bb), B - rbr, rightPaint);

    // Corners.
    if (falloff) {
        BoxDrawSoftCorner(surface, L, T, L + rtl, T + rtl, std::max(bl, bt), rtl, &borderTable);
        // Soft corners measure from whole pixel positions, so right and bottom centres sit one
        // pixel further in. Distances along an axis then run from 1 to the radius on both sides,
        // in step with the bands. The hard corners below sample within pixels and use the plain
        // edge.
        BoxDrawSoftCorner(surface, R - rtr, T, R - rtr - 1, T + rtr, std::max(br, bt), rtr, &borderTable);
        BoxDrawSoftCorner(surface, L, B - rbl, L + rbl, B - rbl - 1, std::max(bl, bb), rbl, &borderTable);
        BoxDrawSoftCorner(surface, R - rbr, B - rbr, R - rbr - 1, B - rbr - 1, std::max(br, bb), rbr, &borderTable);
    } else {
        BoxDrawCorner(surface, L, T, L + rtl, T + rtl, std::max(bl, bt), rtl, fillPaint, borderPaint);
        BoxDrawCorner(surface, R - rtr, T, R - rtr, T + rtr, std::max(br, bt), rtr, fillPaint, borderPaint);
        BoxDrawCorner(surface, L, B - rbl, L + rbl, B - rbl, std::max(bl, bb), rbl, fillPaint, borderPaint);
        BoxDrawCorner(surface, R - rbr, B - rbr, R - rbr, B - rbr, std::max(br, bb), rbr, fillPaint, borderPaint);
    }
}

// Takes the rectangle in unscaled units and clips to the whole framebuffer, whose width doubles as
// the stride. BoxDraw receives edges already in pixels plus the scale as a factor, since it
// converts the style bytes itself.
void BoxDrawOnFramebuffer(UIFramebuffer* fb, int32_t left, int32_t right, int32_t top, int32_t bottom,
                          const uint8_t* style, const void* fill, const void* border, const BoxGradientStop* fillStops,
                          const BoxGradientStop* borderStops) {
    BoxSurface surface = {0,          (int32_t)std::min<uint32_t>(fb->width, INT32_MAX),
                          0,          (int32_t)std::min<uint32_t>(fb->height, INT32_MAX),
                          fb->pixels, fb->width,
                          fb->height};
    // A style's offsets reach up to 128 units past the rectangle.
    int32_t reach = UIScaleToPixels(128) + 1;
    // The padding is added in 64 bits, so edges near the int32 limits cannot wrap. The marked area
    // is deliberately generous, as the style's actual offsets are not looked at here.
    UIDamageMark(fb, (int64_t)UIScaleToPixels(left) - reach, (int64_t)UIScaleToPixels(top) - reach,
                 (int64_t)UIScaleToPixels(right) + reach, (int64_t)UIScaleToPixels(bottom) + reach);
    BoxDraw(&surface, UIScaleToPixels(left), UIScaleToPixels(right), UIScaleToPixels(top), UIScaleToPixels(bottom),
            style, fill, border, fillStops, borderStops, (float)UIScaleGet() / 100.0f);
}

void BoxDrawAccentBox(UIFramebuffer* fb, int32_t left, int32_t right, int32_t top, int32_t bottom,
                      uint32_t accentColour) {
    static const uint8_t style[kBoxStyleBytes] = {
        1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, kBoxPaintGradient, kBoxPaintSolid};
    static const BoxGradient gradient = {0, 1, 0, 2, 0};
    static const BoxGradientStop stops[2] = {{0xFF0C0D0E, 0}, {0xFF262627, 100}};
    // The border is a solid colour, so its pointer is the address of the parameter, which stays
    // valid for the call, and no border stops are needed. The fill is a gradient between two
    // opaque dark greys.
    BoxDrawOnFramebuffer(fb, left, right, top, bottom, style, &gradient, &accentColour, stops, nullptr);
}
