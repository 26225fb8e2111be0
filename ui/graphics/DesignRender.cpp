// Design node rendering: geometry, fills, strokes, children, shadows, layer
// blur and opacity.
//
// Map: matrices - lists - geometry - paints - compositing and blur -
// shadows - DesignRenderNode.
//
// Every node draws into a private layer the size of the whole output, with a
// float coverage mask beside it, so its effects and opacity apply to the node
// and its subtree together. Whatever a design file says, the work stays
// bounded: children nest at most DesignNodeDepthLimit deep and one render
// draws at most DesignNodeBudget nodes, polygons, ellipses, blur radii and
// shadow offsets are capped, the work of the whole render is counted against
// DesignWorkBudget, blurs cost the same per pixel at any radius, and a failed
// allocation or a spent budget ends the render with an empty image.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ui/graphics/Design.h"
#include "ui/graphics/DesignState.h"
#include "ui/graphics/PathStroke.h"

static const float designTwoPi = 6.28318530717958647692f;

// ---------------------------------------------------------------------------
// Matrices

PathPoint DesignTransformPoint(const float m[6], float x, float y) {
    return {m[0] * x + m[1] * y + m[2], m[3] * x + m[4] * y + m[5]};
}

void DesignMatrixMultiply(const float a[6], const float b[6], float out[6]) {
    float r[6] = {a[0] * b[0] + a[1] * b[3], a[0] * b[1] + a[1] * b[4], a[0] * b[2] + a[1] * b[5] + a[2],
                  a[3] * b[0] + a[4] * b[3], a[3] * b[1] + a[4] * b[4], a[3] * b[2] + a[4] * b[5] + a[5]};
    memcpy(out, r, sizeof r);
}

int DesignMatrixInvert(const float m[6], float out[6]) {
    float det = m[0] * m[4] - m[1] * m[3];
    if (det == 0 || !std::isfinite(det)) return 0;
    float r[6] = {m[4] / det,  -m[1] / det, (m[1] * m[5] - m[4] * m[2]) / det,
                  -m[3] / det, m[0] / det,  (m[3] * m[2] - m[0] * m[5]) / det};
    memcpy(out, r, sizeof r);
    return 1;
}

static float DesignNumber(const DesignSection* section, const char* key, float fallback) {
    return (float)DesignSectionNumber(section, key, fallback);
}

// ---------------------------------------------------------------------------
// Lists of section titles: "3,7". Each entry is read as an integer and looked
// up as the text it spans; an entry that is not one is skipped, so a broken
// list cannot stall the walk.

struct DesignListCursor {
    const char* next;
    char title[32];
};

static int DesignListNext(DesignListCursor* cursor) {
    while (cursor->next && *cursor->next) {
        const char* start = cursor->next;
        const char* p = start;
        if (*p == '+' || *p == '-') p++;
        const char* digits = p;
        while (*p >= '0' && *p <= '9') p++;
        size_t length = (size_t)(p - start);
        int valid = p > digits && length < sizeof cursor->title;
        // On to the entry after the next comma, whatever this one held.
        while (*p && *p != ',') p++;
        cursor->next = *p == ',' ? p + 1 : p;
        if (!valid) continue;
        memcpy(cursor->title, start, length);
        cursor->title[length] = 0;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Geometry

void DesignAddArcCorner(PathOutline* outline, PathPoint p1, PathPoint p2, PathPoint centre) {
    PathOutlineAddPoint(outline, p1.x, p1.y);
    float dx = p1.x - centre.x, dy = p1.y - centre.y;
    float radius = sqrtf(dx * dx + dy * dy);
    if (radius > 0.1f) {
        float a0 = atan2f(dy, dx);
        float a1 = atan2f(p2.y - centre.y, p2.x - centre.x);
        if (a1 > a0) a1 -= designTwoPi;
        PathOutlineAddArc(outline, centre.x, centre.y, radius, a0, a1);
    }
    PathOutlineAddPoint(outline, p2.x, p2.y);
}

static void DesignRectangle(PathOutline* outline, const DesignSection* section, const float n[6], float w, float h,
                            float scale) {
    float maxRadius = fminf(w, h) / 2;
    auto radius = [&](const char* key) {
        float r = fminf(maxRadius, DesignNumber(section, key, 0) * scale);
        return r > 0 ? r : 0.0f; // negative or not a number: a sharp corner
    };
    float tl = radius("topLeftRadius"), tr = radius("topRightRadius");
    float bl = radius("bottomLeftRadius"), br = radius("bottomRightRadius");
    auto corner = [&](float x1, float y1, float x2, float y2, float cx, float cy) {
        DesignAddArcCorner(outline, DesignTransformPoint(n, x1, y1), DesignTransformPoint(n, x2, y2),
                           DesignTransformPoint(n, cx, cy));
    };
    corner(0, h - bl, bl, h, bl, h - bl);
    corner(w - br, h, w, h - br, w - br, h - br);
    corner(w, tr, w - tr, 0, w - tr, tr);
    corner(tl, 0, 0, tl, tl, tl);
    PathOutlineCloseContour(outline);
}

static void DesignEllipse(PathOutline* outline, const float n[6], float w, float h) {
    float a = w / 2, b = h / 2;
    if (!(a > 0) || !(b > 0)) return;
    float r = fmaxf(a, b);
    double step = acos(1.0 - 0.03125 / ((double)r * r));
    double count = 2 * M_PI / step;
    // Tiny ellipses make the step undefined, huge ones make it vanish.
    int steps = std::isfinite(count) ? (int)fmin(count, (double)kPathArcPointLimit) : 4;
    if (steps < 4) steps = 4;
    for (int i = 1; i <= steps + 1; i++) {
        float t = -designTwoPi * (float)(i - 1) / (float)steps;
        float c = cosf(t), s = sinf(t);
        float rho = 1.0f / sqrtf(c * c / (a * a) + s * s / (b * b));
        PathPoint p = DesignTransformPoint(n, a + c * rho, b + s * rho);
        PathOutlineAddPoint(outline, p.x, p.y);
    }
    PathOutlineCloseContour(outline);
}

static void DesignPolygon(PathOutline* outline, const DesignSection* section, const float n[6], float w, float h,
                          float scale) {
    long count = DesignParseInteger(DesignSectionGet(section, "pointCount"), 0);
    if (count < 1) return;
    if (count > DesignPolygonPointLimit) count = DesignPolygonPointLimit;
    // Rounding wider than any image only spends points far outside it.
    float cornerRadius = fminf(DesignNumber(section, "cornerRadius", 0) * scale, (float)DesignImageDimensionLimit);
    PathPoint vertices[DesignPolygonPointLimit];
    for (long k = 0; k < count; k++) {
        float phi = designTwoPi * (float)k / (float)count;
        vertices[k] = DesignTransformPoint(n, w * (0.5f - 0.5f * sinf(phi)), h * (0.5f - 0.5f * cosf(phi)));
    }
    if (!(cornerRadius >= 1)) {
        for (long k = 0; k < count; k++) PathOutlineAddPoint(outline, vertices[k].x, vertices[k].y);
    } else {
        for (long k = 0; k < count; k++) {
            PathPoint p = vertices[k], previous = vertices[(k + count - 1) % count], next = vertices[(k + 1) % count];
            float ux = previous.x - p.x, uy = previous.y - p.y, vx = next.x - p.x, vy = next.y - p.y;
            float ul = sqrtf(ux * ux + uy * uy), vl = sqrtf(vx * vx + vy * vy);
            float bx = 0, by = 0, bl = 0;
            if (ul > 0 && vl > 0) {
                ux /= ul, uy /= ul, vx /= vl, vy /= vl;
                bx = ux + vx, by = uy + vy;
                bl = sqrtf(bx * bx + by * by);
            }
            if (!(bl > 1e-6f)) { // no turn (or a repeated vertex): nothing to round
                PathOutlineAddPoint(outline, p.x, p.y);
                continue;
            }
            bx /= bl, by /= bl;
            float dot = fmaxf(-1.0f, fminf(1.0f, ux * vx + uy * vy));
            float beta = acosf(dot) / 2;
            float d = cornerRadius / tanf(beta), e = cornerRadius / sinf(beta);
            DesignAddArcCorner(outline, {p.x + d * ux, p.y + d * uy}, {p.x + d * vx, p.y + d * vy},
                               {p.x + e * bx, p.y + e * by});
        }
    }
    PathOutlineCloseContour(outline);
}

// "M x y", "L x y", "C x1 y1 x2 y2 x y", "Z"; each number after exactly one
// separator. Anything else between commands is skipped.
static void DesignVectorPath(PathOutline* outline, const char* path, const float n[6]) {
    if (!path) return;
    PathPoint current = {0, 0};
    const char* p = path;
    while (*p) {
        char command = *p++;
        int numbers = command == 'M' || command == 'L' ? 2 : command == 'C' ? 6 : 0;
        if (command == 'Z') {
            PathOutlineCloseContour(outline);
            continue;
        }
        if (!numbers) continue;
        float v[6] = {0};
        int read = 0;
        for (; read < numbers && *p; read++) {
            p++; // the separator
            const char* end = p;
            v[read] = (float)DesignParseNumberAt(p, &end, 0);
            if (end == p) break;
            p = end;
        }
        if (read < numbers) continue; // a cut or broken command adds nothing
        if (command == 'C') {
            PathPoint c1 = DesignTransformPoint(n, v[0], v[1]), c2 = DesignTransformPoint(n, v[2], v[3]);
            PathPoint end = DesignTransformPoint(n, v[4], v[5]);
            PathFlattenCubic(outline, 0, current, c1, c2, end);
            current = end;
        } else {
            current = DesignTransformPoint(n, v[0], v[1]);
            PathOutlineAddPoint(outline, current.x, current.y);
        }
    }
}

// ---------------------------------------------------------------------------
// Paints

static float DesignUnit(double v) {
    if (!(v > 0)) return 0;
    return v > 1 ? 1.0f : (float)v;
}

// Up to four comma-separated components; returns how many were read.
static int DesignParseComponents(const char* text, double* values, int most) {
    int count = 0;
    const char* p = text;
    while (p && count < most) {
        const char* end = p;
        double v = DesignParseNumberAt(p, &end, 0);
        if (end == p) break;
        values[count++] = v;
        if (*end != ',') break;
        p = end + 1;
    }
    return count;
}

void DesignParsePaint(PathPaint* paint, const DesignSection* section, const float n[6], float width, float height) {
    memset(paint, 0, sizeof *paint);
    const char* type = DesignSectionGet(section, "type");
    if (!type) return;
    float opacity = DesignUnit(DesignParseNumber(DesignSectionGet(section, "opacity"), 0));
    if (!strcmp(type, "PAINT.SOLID")) {
        double c[4] = {0, 0, 0, 0};
        DesignParseComponents(DesignSectionGet(section, "color"), c, 4);
        paint->kind = kPathPaintSolid;
        paint->colour = (uint32_t)(DesignUnit(c[0]) * 255) << 16 | (uint32_t)(DesignUnit(c[1]) * 255) << 8 |
                        (uint32_t)(DesignUnit(c[2]) * 255);
        paint->opacity = opacity;
        return;
    }
    uint32_t kind;
    if (!strcmp(type, "PAINT.GRADIENT_LINEAR"))
        kind = kPathPaintLinearGradient;
    else if (!strcmp(type, "PAINT.GRADIENT_RADIAL"))
        kind = kPathPaintRadialGradient;
    else if (!strcmp(type, "PAINT.GRADIENT_ANGULAR"))
        kind = kPathPaintAngularGradientSmoothSeam;
    else
        return;

    // Gradient space from the node box in unit coordinates; a box without
    // area or a singular node matrix has no gradient space: nothing painted.
    float inverse[6];
    if (!(width != 0) || !(height != 0) || !DesignMatrixInvert(n, inverse)) return;
    float g[6] = {DesignNumber(section, "gradientTransform00", 0) / width,
                  DesignNumber(section, "gradientTransform01", 0) / height,
                  DesignNumber(section, "gradientTransform02", 0),
                  DesignNumber(section, "gradientTransform10", 0) / width,
                  DesignNumber(section, "gradientTransform11", 0) / height,
                  DesignNumber(section, "gradientTransform12", 0)};
    float t[6];
    DesignMatrixMultiply(g, inverse, t);
    if (kind != kPathPaintLinearGradient) {
        for (int i = 0; i < 6; i++) t[i] *= 2;
        t[2] -= 1;
        t[5] -= 1;
    }
    for (float v : t)
        if (!std::isfinite(v)) return;

    PathGradientStop stops[DesignGradientStopLimit];
    uint64_t count = 0;
    const char* p = DesignSectionGet(section, "gradientStops");
    while (p && *p && count < DesignGradientStopLimit) {
        double c[5] = {0, 0, 0, 0, 0};
        if (DesignParseComponents(p, c, 5) == 5) {
            uint32_t alpha = (uint32_t)(DesignUnit(c[3] * opacity) * 255);
            stops[count++] = {alpha << 24 | (uint32_t)(DesignUnit(c[0]) * 255) << 16 |
                                  (uint32_t)(DesignUnit(c[1]) * 255) << 8 | (uint32_t)(DesignUnit(c[2]) * 255),
                              (float)c[4]};
        }
        p = strchr(p, ';');
        if (p) p++;
    }
    paint->kind = kind;
    memcpy(paint->transform, t, sizeof t);
    paint->spread = kPathSpreadPad;
    if (count) {
        PathPaintBuildGradient(paint, stops, count, 0);
        if (!paint->colourTable) designState.failed = 1;
    }
}

// ---------------------------------------------------------------------------
// Compositing and blur

void DesignImageComposite(DesignImage* destination, const DesignImage* source, int32_t x, int32_t y, int blend,
                          float opacity) {
    // An opacity outside 0-1 would wrap the alpha byte; hold it to its range.
    opacity = DesignUnit(opacity);
    for (uint32_t j = 0; j < source->height; j++) {
        int64_t dy = (int64_t)y + j;
        if (dy < 0 || dy >= destination->height) continue;
        for (uint32_t i = 0; i < source->width; i++) {
            int64_t dx = (int64_t)x + i;
            if (dx < 0 || dx >= destination->width) continue;
            uint32_t s = source->pixels[(size_t)j * source->width + i];
            uint32_t* d = &destination->pixels[(size_t)dy * destination->width + dx];
            if (!blend) {
                *d = s;
                continue;
            }
            uint32_t alpha = (uint32_t)((float)(s >> 24) * opacity) & 0xFF;
            if (alpha == 0) continue;
            if (alpha == 255)
                *d = s | 0xFF000000u;
            else
                PathBlendLayer(d, (s & 0xFFFFFFu) | alpha << 24);
        }
    }
}

// The blur works on one line (a column, then a row) at a time, copied into a
// padded line buffer whose padding holds what lies beyond the image (the edge
// pixel or the border pixel), so every pass reads plain memory. Narrow
// kernels are convolved directly; wide ones, whose direct cost grows with the
// radius, as DesignBlurBoxPasses extended box filters (boxes with fractional
// end weights) of the same total variance as the truncated Gaussian, each a
// running sum: the cost per pixel no longer depends on the radius, and the
// result stays within about 1/255 of the Gaussian on a blurred edge.

enum { DesignBlurResync = 64 };

struct DesignBlurPlan {
    int taps;       // direct kernel half width; 0 with boxes
    float* weights; // 2 taps + 1 direct weights
    int boxHalf;    // each box covers 2 boxHalf + 1 whole samples
    double boxEnd;  // and the two samples beyond at this weight (of a unit total)
    int pad;        // line padding each side
};

int DesignBlurCost(float radius) {
    if (!(radius > 0)) return 0;
    if (radius > DesignBlurRadiusLimit) radius = DesignBlurRadiusLimit;
    int taps = (int)ceilf(3 * radius / 2);
    // Two passes; per pass the direct taps or the box passes' running sums.
    return 2 * (taps <= DesignBlurDirectTapLimit ? 2 * taps + 1 : 4 * DesignBlurBoxPasses);
}

static int DesignBlurPlanMake(DesignBlurPlan* plan, float radius) {
    *plan = {};
    float sigma = radius / 2;
    int taps = sigma > 0 ? (int)ceilf(3 * sigma) : 0;
    double* gauss = (double*)malloc(sizeof(double) * (size_t)(2 * taps + 1));
    if (!gauss) return 0;
    double sum = 0;
    for (int i = -taps; i <= taps; i++) {
        double g = sigma > 0 ? exp(-(double)(i * i) / (2.0 * sigma * sigma)) : 1.0;
        gauss[i + taps] = g;
        sum += g;
    }
    if (taps <= DesignBlurDirectTapLimit) {
        plan->weights = (float*)malloc(sizeof(float) * (size_t)(2 * taps + 1));
        if (!plan->weights) {
            free(gauss);
            return 0;
        }
        for (int i = 0; i <= 2 * taps; i++) plan->weights[i] = (float)(gauss[i] / sum);
        plan->taps = taps;
        plan->pad = taps;
        free(gauss);
        return 1;
    }
    // The variance of the truncated kernel, shared out over the passes; one
    // extended box of half width l and end weight a has the variance
    // (l (l + 1) (2 l + 1) / 3 + 2 a (l + 1)^2) / (2 l + 1 + 2 a).
    double variance = 0;
    for (int i = -taps; i <= taps; i++) variance += (double)i * i * gauss[i + taps] / sum;
    free(gauss);
    double v = variance / DesignBlurBoxPasses;
    int l = (int)floor(0.5 * sqrt(12 * v + 1) - 0.5);
    double a = (2 * l + 1) * (l * (l + 1) - 3 * v) / (6 * (v - (double)(l + 1) * (l + 1)));
    plan->boxHalf = l;
    plan->boxEnd = a / (2 * l + 1 + 2 * a);
    plan->pad = DesignBlurBoxPasses * (l + 1);
    return 1;
}

// Blurs the padded line in place: n samples of four floats start at
// line + 4 pad; the padding is already filled. scratch has room for the line.
static void DesignBlurLine(const DesignBlurPlan* plan, float* line, float* scratch, size_t n) {
    size_t pad = (size_t)plan->pad;
    if (plan->weights) {
        const float* w = plan->weights;
        int taps = plan->taps;
        for (size_t i = 0; i < n; i++) {
            float acc[4] = {0, 0, 0, 0};
            const float* s = line + 4 * (pad + i - (size_t)taps);
            for (int k = 0; k <= 2 * taps; k++)
                for (int c = 0; c < 4; c++) acc[c] += w[k] * s[4 * k + c];
            memcpy(scratch + 4 * i, acc, sizeof acc);
        }
        memcpy(line + 4 * pad, scratch, sizeof(float) * 4 * n);
        return;
    }
    // Each pass turns [lo, hi) of the padded line into the samples that stay
    // exact, shrinking by l + 1 at each end, until the image's own samples
    // remain after the last.
    int l = plan->boxHalf;
    double end = plan->boxEnd, inner = (1.0 - 2 * end) / (2 * l + 1);
    size_t lo = 0, hi = n + 2 * pad;
    // Float lanes, four channels side by side, so each step is one vector
    // operation; the running sum is recomputed every DesignBlurResync samples
    // so its rounding never builds up.
    const float innerWeight = (float)inner, endWeight = (float)end;
    for (int pass = 0; pass < DesignBlurBoxPasses; pass++) {
        size_t from = lo + (size_t)l + 1, to = hi - (size_t)l - 1;
        float run[4] = {0, 0, 0, 0};
        for (size_t i = from; i < to; i++) {
            if ((i - from) % DesignBlurResync == 0) {
                double exact[4] = {0, 0, 0, 0};
                for (size_t k = i - (size_t)l; k <= i + (size_t)l; k++)
                    for (int c = 0; c < 4; c++) exact[c] += line[4 * k + c];
                for (int c = 0; c < 4; c++) run[c] = (float)exact[c];
            }
            const float* before = line + 4 * (i - (size_t)l - 1);
            const float* after = line + 4 * (i + (size_t)l + 1);
            const float* leaving = line + 4 * (i - (size_t)l);
            float* out = scratch + 4 * i;
            for (int c = 0; c < 4; c++) {
                out[c] = innerWeight * run[c] + endWeight * (before[c] + after[c]);
                run[c] += after[c] - leaving[c];
            }
        }
        memcpy(line + 4 * from, scratch + 4 * from, sizeof(float) * 4 * (to - from));
        lo = from, hi = to;
    }
}

// Columns are blurred a block at a time: a block's rows are copied into its
// lines together, so the copies walk memory row by row.
enum { DesignBlurColumnBlock = 16 };

int DesignGaussianBlur(float* pixels, uint32_t width, uint32_t height, int clampEdges, float radius) {
    if (!(radius > 0)) radius = 0;
    if (radius > DesignBlurRadiusLimit) radius = DesignBlurRadiusLimit;
    if (!width || !height) return 1;
    DesignBlurPlan plan;
    if (!DesignBlurPlanMake(&plan, radius)) return 0;
    size_t pad = (size_t)plan.pad;
    size_t longest = width > height ? width : height;
    size_t lineLength = longest + 2 * pad;
    float* lines = (float*)malloc(sizeof(float) * 4 * lineLength * DesignBlurColumnBlock);
    float* scratch = (float*)malloc(sizeof(float) * 4 * lineLength);
    if (!lines || !scratch) {
        free(lines);
        free(scratch);
        free(plan.weights);
        return 0;
    }
    const float* border = pixels + 4 * (size_t)width * height;
    // Fills a line's padding with what lies beyond its first and last sample.
    auto pads = [&](float* line, size_t n) {
        const float* before = clampEdges ? line + 4 * pad : border;
        const float* after = clampEdges ? line + 4 * (pad + n - 1) : border;
        for (size_t k = 0; k < pad; k++) {
            memcpy(line + 4 * k, before, 4 * sizeof(float));
            memcpy(line + 4 * (pad + n + k), after, 4 * sizeof(float));
        }
    };
    for (uint32_t x0 = 0; x0 < width; x0 += DesignBlurColumnBlock) {
        uint32_t count = width - x0 < (uint32_t)DesignBlurColumnBlock ? width - x0 : (uint32_t)DesignBlurColumnBlock;
        for (uint32_t y = 0; y < height; y++) {
            const float* row = pixels + 4 * ((size_t)y * width + x0);
            for (uint32_t b = 0; b < count; b++)
                memcpy(lines + 4 * (b * lineLength + pad + y), row + 4 * b, 4 * sizeof(float));
        }
        for (uint32_t b = 0; b < count; b++) {
            pads(lines + 4 * b * lineLength, height);
            DesignBlurLine(&plan, lines + 4 * b * lineLength, scratch, height);
        }
        for (uint32_t y = 0; y < height; y++) {
            float* row = pixels + 4 * ((size_t)y * width + x0);
            for (uint32_t b = 0; b < count; b++)
                memcpy(row + 4 * b, lines + 4 * (b * lineLength + pad + y), 4 * sizeof(float));
        }
    }
    for (uint32_t y = 0; y < height; y++) {
        float* row = pixels + 4 * (size_t)y * width;
        memcpy(lines + 4 * pad, row, sizeof(float) * 4 * width);
        pads(lines, width);
        DesignBlurLine(&plan, lines, scratch, width);
        memcpy(row, lines + 4 * pad, sizeof(float) * 4 * width);
    }
    free(lines);
    free(scratch);
    free(plan.weights);
    return 1;
}

static inline uint32_t DesignFloatToPixel(const float* p) {
    auto channel = [](float v) { return (uint32_t)(DesignUnit(v) * 255); };
    return channel(p[3]) << 24 | channel(p[2]) << 16 | channel(p[1]) << 8 | channel(p[0]);
}

// ---------------------------------------------------------------------------
// Shadows and layer blur

struct DesignNodeLayers {
    DesignImage layer;
    float* mask; // coverage per pixel of the layer
};

static float DesignMaskAt(const DesignNodeLayers* node, int64_t x, int64_t y, float outside) {
    if (x < 0 || y < 0 || x >= node->layer.width || y >= node->layer.height) return outside;
    return node->mask[(size_t)y * node->layer.width + x];
}

static void DesignShadow(DesignNodeLayers* node, const DesignSection* effect, int inner, float scale) {
    double c[4] = {0, 0, 0, 0};
    DesignParseComponents(DesignSectionGet(effect, "color"), c, 4);
    float red = DesignUnit(c[0]), green = DesignUnit(c[1]), blue = DesignUnit(c[2]), alpha = DesignUnit(c[3]);
    int64_t width = node->layer.width, height = node->layer.height;
    // Past the layer's own size an offset moves the shadow wholly out of it;
    // capping it there draws the same picture with a bounded buffer.
    auto offset = [&](const char* key, int64_t limit) {
        double v = (double)DesignParseInteger(DesignSectionGet(effect, key), 0) * scale;
        if (!(v == v)) return (int64_t)0;
        v = v > (double)limit ? (double)limit : v < -(double)limit ? -(double)limit : v;
        return (int64_t)v;
    };
    int64_t dx = offset("offsetX", width), dy = offset("offsetY", height);
    float radius = DesignNumber(effect, "radius", 0) * scale;
    int64_t minX = dx < 0 ? dx : 0, minY = dy < 0 ? dy : 0;
    uint32_t bufferWidth = (uint32_t)(width + (dx < 0 ? -dx : dx));
    uint32_t bufferHeight = (uint32_t)(height + (dy < 0 ? -dy : dy));
    size_t count = (size_t)bufferWidth * bufferHeight;
    // Filling, masking and converting the buffer, compositing it, the blur.
    if (!DesignWorkCharge((uint64_t)count * (5 + (uint64_t)DesignBlurCost(radius)))) return;
    float* buffer = (float*)malloc(sizeof(float) * 4 * (count + 1));
    uint32_t* shadowPixels = (uint32_t*)malloc(sizeof(uint32_t) * (count ? count : 1));
    if (!buffer || !shadowPixels) {
        free(buffer);
        free(shadowPixels);
        designState.failed = 1;
        return;
    }
    for (uint32_t j = 0; j < bufferHeight; j++)
        for (uint32_t i = 0; i < bufferWidth; i++) {
            float m = DesignMaskAt(node, i + minX - dx, j + minY - dy, 0.0f);
            int outside = (int64_t)i + minX - dx < 0 || (int64_t)j + minY - dy < 0 || (int64_t)i + minX - dx >= width ||
                          (int64_t)j + minY - dy >= height;
            float a = inner ? (outside ? alpha : alpha * (1 - m)) : (outside ? 0 : alpha * m);
            float* p = buffer + 4 * ((size_t)j * bufferWidth + i);
            p[0] = blue, p[1] = green, p[2] = red, p[3] = a;
        }
    float* border = buffer + 4 * count;
    border[0] = blue, border[1] = green, border[2] = red, border[3] = inner ? alpha : 0;
    if (radius != 0 && !DesignGaussianBlur(buffer, bufferWidth, bufferHeight, 0, radius)) {
        free(buffer);
        free(shadowPixels);
        designState.failed = 1;
        return;
    }
    int behind = !inner && DesignSectionGet(effect, "showShadowBehindNode") &&
                 !strcmp(DesignSectionGet(effect, "showShadowBehindNode"), "true");
    for (uint32_t j = 0; j < bufferHeight; j++)
        for (uint32_t i = 0; i < bufferWidth; i++) {
            float* p = buffer + 4 * ((size_t)j * bufferWidth + i);
            float m = DesignMaskAt(node, i + minX, j + minY, 0.0f);
            if (inner)
                p[3] *= m;
            else if (!behind)
                p[3] *= 1 - m;
            shadowPixels[(size_t)j * bufferWidth + i] = DesignFloatToPixel(p);
        }
    free(buffer);
    DesignImage shadow = {bufferWidth, bufferHeight, shadowPixels};
    if (inner) {
        DesignImageComposite(&node->layer, &shadow, (int32_t)minX, (int32_t)minY, 1, 1);
    } else {
        DesignImageComposite(&shadow, &node->layer, (int32_t)-minX, (int32_t)-minY, 1, 1);
        for (uint32_t j = 0; j < bufferHeight; j++) {
            int64_t ly = (int64_t)j + minY;
            if (ly < 0 || ly >= height) continue;
            for (uint32_t i = 0; i < bufferWidth; i++) {
                int64_t lx = (int64_t)i + minX;
                if (lx < 0 || lx >= width) continue;
                node->layer.pixels[(size_t)ly * width + lx] = shadowPixels[(size_t)j * bufferWidth + i];
            }
        }
    }
    free(shadowPixels);
}

static void DesignLayerBlur(DesignNodeLayers* node, float radius) {
    size_t count = (size_t)node->layer.width * node->layer.height;
    if (!DesignWorkCharge((uint64_t)count * (2 + (uint64_t)DesignBlurCost(radius)))) return;
    float* buffer = (float*)malloc(sizeof(float) * 4 * (count + 1));
    if (!buffer) {
        designState.failed = 1;
        return;
    }
    for (size_t k = 0; k < count; k++) {
        uint32_t s = node->layer.pixels[k];
        float* p = buffer + 4 * k;
        p[0] = (float)(s & 0xFF) / 255.0f;
        p[1] = (float)((s >> 8) & 0xFF) / 255.0f;
        p[2] = (float)((s >> 16) & 0xFF) / 255.0f;
        p[3] = (float)(s >> 24) / 255.0f;
    }
    memset(buffer + 4 * count, 0, 4 * sizeof(float));
    if (radius != 0 && !DesignGaussianBlur(buffer, node->layer.width, node->layer.height, 1, radius)) {
        free(buffer);
        designState.failed = 1;
        return;
    }
    for (size_t k = 0; k < count; k++) node->layer.pixels[k] = DesignFloatToPixel(buffer + 4 * k);
    free(buffer);
}

// ---------------------------------------------------------------------------
// Nodes

static int DesignIsFalse(const char* value) { return value && !strcmp(value, "false"); }

// The area of a layer that holds anything: pixels outside it are all zero.
struct DesignBox {
    int64_t left, top, right, bottom; // right and bottom exclusive; empty when left >= right
};

static void DesignBoxAdd(DesignBox* box, int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t width,
                         uint32_t height) {
    left = left < 0 ? 0 : left;
    top = top < 0 ? 0 : top;
    right = right > width ? width : right;
    bottom = bottom > height ? height : bottom;
    if (left >= right || top >= bottom) return;
    if (box->left >= box->right) {
        *box = {left, top, right, bottom};
        return;
    }
    if (left < box->left) box->left = left;
    if (top < box->top) box->top = top;
    if (right > box->right) box->right = right;
    if (bottom > box->bottom) box->bottom = bottom;
}

// Every node level keeps one layer (and, for nodes with shadows, one mask)
// the size of the image for the whole render: a node clears what it drew
// when it is done, so the next node at its level starts from zero as a new
// layer would, without the allocation.
struct DesignLayerSlot {
    uint32_t* pixels;
    float* mask;
    PathSurface layerSurface;
    PathSurface maskSurface;
};

// The levels' layers outlive a render: the frames of a dial all have one
// size, so the next render takes them over as they are (all zero). Another
// size lets them go.
namespace {
struct DesignLayerPool {
    DesignLayerSlot* slots;
    uint32_t width;
    uint32_t height;
};
DesignLayerPool designLayers;
} // namespace

void DesignRenderRelease() {
    if (!designLayers.slots) return;
    for (int i = 0; i < DesignNodeDepthLimit; i++) {
        DesignLayerSlot* slot = &designLayers.slots[i];
        PathSurfaceDestroy(&slot->layerSurface);
        PathSurfaceDestroy(&slot->maskSurface);
        free(slot->pixels);
        free(slot->mask);
    }
    free(designLayers.slots);
    designLayers = {};
}

static DesignLayerSlot* DesignSlot(uint32_t width, uint32_t height, bool needMask) {
    if (designLayers.slots && (designLayers.width != width || designLayers.height != height)) DesignRenderRelease();
    if (!designLayers.slots) {
        designLayers.slots = (DesignLayerSlot*)calloc(DesignNodeDepthLimit, sizeof(DesignLayerSlot));
        if (!designLayers.slots) return nullptr;
        designLayers.width = width;
        designLayers.height = height;
    }
    DesignLayerSlot* slot = &designLayers.slots[designState.depth];
    size_t count = (size_t)width * height;
    if (!slot->pixels) {
        slot->pixels = (uint32_t*)calloc(count ? count : 1, sizeof(uint32_t));
        slot->layerSurface.bits = slot->pixels;
        if (!slot->pixels || !PathSurfaceCreate(&slot->layerSurface, width, height, 1)) return nullptr;
    }
    if (needMask && !slot->mask) {
        slot->mask = (float*)calloc(count ? count : 1, sizeof(float));
        slot->maskSurface.bits = (uint32_t*)slot->mask;
        if (!slot->mask || !PathSurfaceCreate(&slot->maskSurface, width, height, 1)) return nullptr;
    }
    return slot;
}

// Composites the part of the layer inside box, by DesignImageComposite's
// rule (the rest of the layer is transparent, which that rule leaves alone).
// The box's pixels start at source, stride pixels a row.
static void DesignCompositeBoxFrom(DesignImage* image, const uint32_t* source, size_t stride, const DesignBox& box,
                                   float opacity) {
    opacity = DesignUnit(opacity);
    for (int64_t y = box.top; y < box.bottom; y++) {
        const uint32_t* src = source + (size_t)(y - box.top) * stride - box.left;
        uint32_t* dst = image->pixels + (size_t)y * image->width;
        if (opacity == 1.0f) {
            // The same rule, with the product by 1 left out.
            for (int64_t x = box.left; x < box.right; x++) {
                uint32_t s = src[x], alpha = s >> 24;
                if (alpha == 0) continue;
                if (alpha == 255)
                    dst[x] = s;
                else
                    PathBlendLayer(&dst[x], s);
            }
            continue;
        }
        for (int64_t x = box.left; x < box.right; x++) {
            uint32_t s = src[x];
            uint32_t alpha = (uint32_t)((float)(s >> 24) * opacity) & 0xFF;
            if (alpha == 0) continue;
            if (alpha == 255)
                dst[x] = s | 0xFF000000u;
            else
                PathBlendLayer(&dst[x], (s & 0xFFFFFFu) | alpha << 24);
        }
    }
}

static void DesignCompositeBox(DesignImage* image, const DesignImage* layer, const DesignBox& box, float opacity) {
    if (box.left >= box.right || box.top >= box.bottom) return;
    DesignCompositeBoxFrom(image, layer->pixels + (size_t)box.top * layer->width + box.left, layer->width, box,
                           opacity);
}

// ---------------------------------------------------------------------------
// Layers of unchanging nodes
//
// A node none of whose keys, paints, effects or children names a variable
// draws the same layer whenever it is drawn with the same view matrix,
// offsets, scale and image size. Within a document such a layer is kept (its
// drawn box) and composited again instead of drawn again: the frames of a
// dial share their knob. The result is the same pixels.

struct DesignCachedLayer {
    const DesignSection* section;
    float matrix[6];
    float tx, ty, scale;
    uint32_t width, height;
    DesignBox box;
    uint32_t* pixels; // the box's pixels, row after row
};

struct DesignLayerCache {
    DesignCachedLayer* items;
    uint32_t count;
    uint32_t capacity;
};

enum { DesignLayerCacheLimit = 256 };

DesignLayerCache* DesignLayerCacheMake() { return (DesignLayerCache*)calloc(1, sizeof(DesignLayerCache)); }

void DesignLayerCacheFree(DesignLayerCache* cache) {
    if (!cache) return;
    for (uint32_t i = 0; i < cache->count; i++) free(cache->items[i].pixels);
    free(cache->items);
    free(cache);
}

static bool DesignValuesFixed(const DesignSection* section) {
    for (uint64_t i = 0; section && i < section->count; i++)
        if (section->pairs[i].value[0] == '$' && strcmp(section->pairs[i].key, "visible") &&
            strcmp(section->pairs[i].key, "name"))
            return false;
    return true;
}

// Whether no variable reaches the node's drawing (its visibility aside).
static bool DesignNodeFixed(const DesignSection* section, int depth) {
    if (!section || depth > DesignNodeDepthLimit || !DesignValuesFixed(section)) return false;
    for (const char* key : {"fills", "strokes", "effects"}) {
        DesignListCursor list = {DesignSectionGet(section, key), {0}};
        while (DesignListNext(&list))
            if (!DesignValuesFixed(DesignSectionFind(list.title))) return false;
    }
    DesignListCursor children = {DesignSectionGet(section, "children"), {0}};
    while (DesignListNext(&children)) {
        const DesignSection* child = DesignSectionFind(children.title);
        if (child && !DesignNodeFixed(child, depth + 1)) return false;
    }
    return true;
}

static DesignCachedLayer* DesignCacheFind(const DesignSection* section, const float matrix[6], float tx, float ty,
                                          float scale, const DesignImage* image) {
    DesignLayerCache* cache = designState.cache;
    for (uint32_t i = 0; cache && i < cache->count; i++) {
        DesignCachedLayer* c = &cache->items[i];
        if (c->section == section && !memcmp(c->matrix, matrix, sizeof c->matrix) && c->tx == tx && c->ty == ty &&
            c->scale == scale && c->width == image->width && c->height == image->height)
            return c;
    }
    return nullptr;
}

static void DesignCacheStore(const DesignSection* section, const float matrix[6], float tx, float ty, float scale,
                             const DesignImage* layer, const DesignBox& box) {
    DesignLayerCache* cache = designState.cache;
    if (!cache || cache->count >= DesignLayerCacheLimit) return;
    if (cache->count == cache->capacity) {
        uint32_t capacity = cache->capacity ? cache->capacity * 2 : 8;
        DesignCachedLayer* grown = (DesignCachedLayer*)realloc(cache->items, capacity * sizeof(DesignCachedLayer));
        if (!grown) return;
        cache->items = grown;
        cache->capacity = capacity;
    }
    size_t w = box.left < box.right ? (size_t)(box.right - box.left) : 0;
    size_t h = box.top < box.bottom ? (size_t)(box.bottom - box.top) : 0;
    uint32_t* pixels = (uint32_t*)malloc((w * h ? w * h : 1) * sizeof(uint32_t));
    if (!pixels) return;
    for (size_t y = 0; y < h; y++)
        memcpy(pixels + y * w, layer->pixels + (size_t)(box.top + (int64_t)y) * layer->width + box.left, w * 4);
    DesignCachedLayer* c = &cache->items[cache->count++];
    c->section = section;
    memcpy(c->matrix, matrix, sizeof c->matrix);
    c->tx = tx, c->ty = ty, c->scale = scale;
    c->width = layer->width, c->height = layer->height;
    c->box = box;
    c->pixels = pixels;
}

static void DesignBoxAddEdges(DesignBox* box, const PathEdgeList& edges, const DesignImage* image) {
    if (edges.count) DesignBoxAdd(box, edges.xMin, edges.yMin, edges.xMax, edges.yMax, image->width, image->height);
}

// Draws the node; touched receives the area of image it changed.
static void DesignRenderNodeInto(const char* title, DesignImage* image, float matrix[6], float tx, float ty,
                                 float scale, DesignBox* touched) {
    *touched = {0, 0, 0, 0};
    const DesignSection* section = DesignSectionFind(title);
    if (!section || designState.failed) return;
    if (DesignIsFalse(DesignSectionGet(section, "visible"))) return;
    // Cycles and runaway trees stop here.
    if (designState.depth >= DesignNodeDepthLimit || designState.nodesDrawn >= DesignNodeBudget) return;
    designState.nodesDrawn++;
    size_t count = (size_t)image->width * image->height;
    // Clearing the layer and the mask, and compositing the layer.
    if (!DesignWorkCharge(3 * (uint64_t)count)) return;

    bool fixed = designState.cache && DesignNodeFixed(section, 0);
    float received[6];
    memcpy(received, matrix, sizeof received);
    if (fixed) {
        DesignCachedLayer* cached = DesignCacheFind(section, received, tx, ty, scale, image);
        if (cached) {
            if (cached->box.left < cached->box.right && cached->box.top < cached->box.bottom)
                DesignCompositeBoxFrom(image, cached->pixels, (size_t)(cached->box.right - cached->box.left),
                                       cached->box, DesignNumber(section, "opacity", 0));
            *touched = cached->box;
            return;
        }
    }

    // Which effects will draw: only shadows read the coverage mask.
    const char* fills = DesignSectionGet(section, "fills");
    const char* effects = DesignSectionGet(section, "effects");
    int hasFills = fills && *fills;
    bool shadows = false, blurs = false;
    {
        DesignListCursor list = {effects, {0}};
        while (DesignListNext(&list)) {
            const DesignSection* effect = DesignSectionFind(list.title);
            if (!effect || DesignIsFalse(DesignSectionGet(effect, "visible"))) continue;
            const char* kind = DesignSectionGet(effect, "type");
            if (!kind) continue;
            if (hasFills && (!strcmp(kind, "EFFECT.DROP_SHADOW") || !strcmp(kind, "EFFECT.INNER_SHADOW")))
                shadows = true;
            if (!strcmp(kind, "EFFECT.LAYER_BLUR")) blurs = true;
        }
    }
    DesignLayerSlot* slot = DesignSlot(image->width, image->height, shadows);
    if (!slot) {
        designState.failed = 1;
        return;
    }
    DesignNodeLayers node = {};
    node.layer = {image->width, image->height, slot->pixels};
    node.mask = slot->mask;
    DesignBox drawn = {0, 0, 0, 0};  // of the layer
    DesignBox masked = {0, 0, 0, 0}; // of the mask
    PathOutline outline = {};
    {
        // The node's transform, with the render offsets added to its translation.
        float a[6] = {0, 0, 0, 0, 0, 0};
        float width = 0, height = 0;
        if (DesignSectionGet(section, "absoluteTransform00")) {
            static const char* keys[6] = {"absoluteTransform00", "absoluteTransform01", "absoluteTransform02",
                                          "absoluteTransform10", "absoluteTransform11", "absoluteTransform12"};
            for (int i = 0; i < 6; i++) a[i] = DesignNumber(section, keys[i], 0);
            a[2] += tx;
            a[5] += ty;
            width = DesignNumber(section, "width", 0);
            height = DesignNumber(section, "height", 0);
        }
        const char* rotationText = DesignSectionGet(section, "rotation");
        if (rotationText) {
            float theta = -designTwoPi * (float)DesignParseNumber(rotationText, 0);
            PathPoint c = DesignTransformPoint(a, width / 2, height / 2);
            float toCentre[6] = {1, 0, c.x, 0, 1, c.y};
            float rotate[6] = {cosf(theta), sinf(theta), 0, -sinf(theta), cosf(theta), 0};
            float fromCentre[6] = {1, 0, -c.x, 0, 1, -c.y};
            DesignMatrixMultiply(matrix, toCentre, matrix);
            DesignMatrixMultiply(matrix, rotate, matrix);
            DesignMatrixMultiply(matrix, fromCentre, matrix);
        }
        float n[6];
        DesignMatrixMultiply(matrix, a, n);

        const char* type = DesignSectionGet(section, "type");
        if (!type) type = "";
        int evenOdd = 0;
        int drawsChildren = 1;
        if (!strcmp(type, "RECTANGLE")) {
            DesignRectangle(&outline, section, n, width, height, scale);
        } else if (!strcmp(type, "ELLIPSE")) {
            DesignEllipse(&outline, n, width, height);
        } else if (!strcmp(type, "POLYGON")) {
            DesignPolygon(&outline, section, n, width, height, scale);
        } else if (!strcmp(type, "VECTOR") || !strcmp(type, "BOOLEAN_OPERATION")) {
            DesignVectorPath(&outline, DesignSectionGet(section, "vectorPath"), n);
            evenOdd = 1;
            drawsChildren = 0;
        }

        PathPaint coverage = {};
        coverage.kind = kPathPaintCoverageMask;
        DesignListCursor list = {fills, {0}};
        while (DesignListNext(&list)) {
            const DesignSection* paintSection = DesignSectionFind(list.title);
            if (!paintSection) continue;
            if (!DesignWorkCharge(2 * (uint64_t)count)) break;
            PathPaint paint;
            DesignParsePaint(&paint, paintSection, n, width, height);
            PathEdgeList edges = PathOutlineToEdges(&outline);
            DesignBoxAddEdges(&drawn, edges, image);
            PathFill(&slot->layerSurface, &edges, &paint, evenOdd);
            if (shadows) {
                edges = PathOutlineToEdges(&outline);
                DesignBoxAddEdges(&masked, edges, image);
                PathFill(&slot->maskSurface, &edges, &coverage, evenOdd);
            }
            PathPaintFree(&paint);
        }

        const char* strokes = DesignSectionGet(section, "strokes");
        if (strokes) {
            float w = DesignNumber(section, "strokeWeight", 0) * scale;
            if (!(w > 0)) w = 0;
            if (w > DesignImageDimensionLimit) w = DesignImageDimensionLimit;
            PathStrokeStyle style = {};
            const char* align = DesignSectionGet(section, "strokeAlign");
            if (align && !strcmp(align, "INSIDE"))
                style.leftWidth = w;
            else if (align && !strcmp(align, "OUTSIDE"))
                style.rightWidth = w;
            else if (align && !strcmp(align, "CENTER"))
                style.leftWidth = style.rightWidth = w / 2;
            const char* join = DesignSectionGet(section, "strokeJoin");
            if (join && !strcmp(join, "ROUND")) {
                style.join = kPathJoinRound;
            } else {
                style.join = kPathJoinMiter;
                float miter = DesignNumber(section, "strokeMiterLimit", 0);
                style.miterExtra = join && !strcmp(join, "BEVEL") ? 0 : (miter > 0 ? fminf(miter, 1e6f) : 0);
            }
            const char* cap = DesignSectionGet(section, "strokeCap");
            style.cap = cap && !strcmp(cap, "ROUND")    ? kPathCapRound
                        : cap && !strcmp(cap, "SQUARE") ? kPathCapSquare
                                                        : kPathCapButt;
            DesignListCursor strokeList = {strokes, {0}};
            while (DesignListNext(&strokeList)) {
                const DesignSection* paintSection = DesignSectionFind(strokeList.title);
                if (!paintSection) continue;
                if (!DesignWorkCharge(2 * (uint64_t)count)) break;
                PathPaint paint;
                DesignParsePaint(&paint, paintSection, n, width, height);
                PathEdgeList edges = PathStroke(&outline, &style, 0);
                DesignBoxAddEdges(&drawn, edges, image);
                PathFill(&slot->layerSurface, &edges, &paint, 0);
                if (shadows) {
                    edges = PathStroke(&outline, &style, 0);
                    DesignBoxAddEdges(&masked, edges, image);
                    PathFill(&slot->maskSurface, &edges, &coverage, 0);
                }
                PathPaintFree(&paint);
            }
        }

        if (drawsChildren) {
            DesignListCursor children = {DesignSectionGet(section, "children"), {0}};
            designState.depth++;
            while (DesignListNext(&children) && !designState.failed) {
                float copy[6];
                memcpy(copy, matrix, sizeof copy);
                DesignBox child;
                DesignRenderNodeInto(children.title, &node.layer, copy, tx, ty, scale, &child);
                DesignBoxAdd(&drawn, child.left, child.top, child.right, child.bottom, image->width, image->height);
            }
            designState.depth--;
        }

        // Shadows write every pixel of the layer (colour without alpha too)
        // and a blur spreads it: from there on the whole layer counts.
        DesignListCursor effectList = {effects, {0}};
        while (shadows && DesignListNext(&effectList) && !designState.failed) {
            const DesignSection* effect = DesignSectionFind(effectList.title);
            if (!effect || DesignIsFalse(DesignSectionGet(effect, "visible"))) continue;
            const char* kind = DesignSectionGet(effect, "type");
            if (!kind) continue;
            if (!strcmp(kind, "EFFECT.DROP_SHADOW"))
                DesignShadow(&node, effect, 0, scale);
            else if (!strcmp(kind, "EFFECT.INNER_SHADOW"))
                DesignShadow(&node, effect, 1, scale);
            else
                continue;
            DesignBoxAdd(&drawn, 0, 0, image->width, image->height, image->width, image->height);
        }
        DesignListCursor blurList = {effects, {0}};
        while (blurs && DesignListNext(&blurList) && !designState.failed) {
            const DesignSection* effect = DesignSectionFind(blurList.title);
            if (!effect || DesignIsFalse(DesignSectionGet(effect, "visible"))) continue;
            const char* kind = DesignSectionGet(effect, "type");
            if (!kind || strcmp(kind, "EFFECT.LAYER_BLUR")) continue;
            DesignLayerBlur(&node, DesignNumber(effect, "radius", 0) * scale);
            DesignBoxAdd(&drawn, 0, 0, image->width, image->height, image->width, image->height);
        }

        if (!designState.failed) {
            DesignCompositeBox(image, &node.layer, drawn, DesignNumber(section, "opacity", 0));
            *touched = drawn;
            if (fixed) DesignCacheStore(section, received, tx, ty, scale, &node.layer, drawn);
        }
    }
    PathOutlineFree(&outline);
    // Back to zero for the next node at this level.
    for (int64_t y = drawn.top; y < drawn.bottom; y++)
        memset(slot->pixels + (size_t)y * image->width + drawn.left, 0, (size_t)(drawn.right - drawn.left) * 4);
    for (int64_t y = masked.top; y < masked.bottom; y++)
        memset(slot->mask + (size_t)y * image->width + masked.left, 0, (size_t)(masked.right - masked.left) * 4);
}

void DesignRenderNode(const char* title, DesignImage* image, float matrix[6], float tx, float ty, float scale) {
    DesignBox touched;
    DesignRenderNodeInto(title, image, matrix, tx, ty, scale, &touched);
}
