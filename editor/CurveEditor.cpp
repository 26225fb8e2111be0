// The curve editor: geometry and hit tests, the selection, painting, and
// the press, drag, release and right-button edits.
//
// Sections
//   Geometry
//   Selection
//   Paint
//   Edits
//   Messages
#include "editor/CurveEditor.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/CurveMenus.h"
#include "editor/Editor.h"
#include "editor/EditorHook.h"
#include "editor/EditorMenus.h"
#include "editor/ElementPictures.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "platform/Platform.h"
#include "ui/graphics/UIDamage.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

// Shows an element's curve and turns pointer messages into edits of its points and segment
// curvatures. CurveEditorMessage is the entry: it sends painting to Paint and converts pointer
// positions to curve fractions for the edits. A left press stores a mode in ui->scrollGrabOffset
// (a point index, a segment with the curvature bit, or the band value), which later drag and
// release messages read back, so the press has to come first. The selection is kept in the
// element's CurveEditorRecord, stamped with the point array it indexes. Point edits run under
// synth->engineMutex and finish with ShapeChanged.
CurvePointMenuTarget curvePointMenuTarget = {-1, -1, nullptr};

// ---------------------------------------------------------------------------
// Geometry

namespace {

// The plot in framebuffer pixels.
struct Plot {
    float x0, y0, w, h;
    float X(float x) const { return x0 + x * w; }
    // The axis is flipped: curve value 1 lands on y0 and 0 on y0 + h. With y0 = 20 and h = 100,
    // Y(0.25) is 95.
    float Y(float y) const { return y0 + (1.0f - y) * h; }
};

// Element coordinates are in design units, so the inset is subtracted before scaling; at 150 % s
// is 1.5. An element smaller than twice the inset gives a zero or negative w or h, which Paint and
// CurveEditorMessage reject before they go on.
Plot PlotOf(const UIElement* e) {
    float s = (float)UIScaleGet() / 100.0f;
    return {(float)(e->x + kCurvePlotInset) * s, (float)(e->y + kCurvePlotInset) * s,
            (float)(e->w - 2 * kCurvePlotInset) * s, (float)(e->h - 2 * kCurvePlotInset) * s};
}

// The pointer in pixels: the adapter's own position when it is the one this
// message carries (no rounding through design units at 200 %).
void PointerPixels(const UIState* ui, const UIPointerData* data, float* px, float* py) {
    int32_t scale = UIScaleGet();
    // Rounds down the same way for both axes, so a match means the adapter's pixel lies inside the
    // message's design unit. At 200 %, pixel 301 gives design 150: on a match the result stays
    // 301, while scaling 150 back up would give 300.
    auto design = [scale](int32_t pixels) { return (int32_t)((int64_t)pixels * 100 / scale); };
    if (design(ui->pointerX) == data->x && design(ui->pointerY) == data->y) {
        *px = (float)ui->pointerX;
        *py = (float)ui->pointerY;
    } else {
        *px = (float)data->x * (float)scale / 100.0f;
        *py = (float)data->y * (float)scale / 100.0f;
    }
}

// Hit tests use the pixel pair, edits use the fractions. The fractions go below 0 or above 1 when
// the pointer leaves the plot, so an edit has to limit them before it stores them in a point.
struct Pointer {
    float px, py; // pixels
    float x, y;   // curve fractions, unclamped
};

Pointer PointerOf(const UIState* ui, const UIPointerData* data, const Plot& plot) {
    Pointer p;
    PointerPixels(ui, data, &p.px, &p.py);
    // Inverse of Plot::X and Plot::Y; a plot without extent yields 0 instead of a division by
    // zero.
    p.x = plot.w > 0.0f ? (p.px - plot.x0) / plot.w : 0.0f;
    p.y = plot.h > 0.0f ? 1.0f - (p.py - plot.y0) / plot.h : 0.0f;
    return p;
}

// CurveSegmentFraction at t = 0.5 in closed form, so the handle sits on the drawn curve: c = 1
// gives 2^-2 = 0.25, c = -1 gives 0.75, and 0 gives the straight middle. DragCurvature holds the
// inverse and has to change together with this.
float HandleFraction(float c) {
    if (c > 0.0f) return std::exp2(-(c + 1.0f));
    if (c < 0.0f) return 1.0f - std::exp2(-(1.0f - c));
    return 0.5f;
}

// The handle of segment i (1 ≤ i < count) in pixels; false when the segment
// is too flat or too narrow to have one.
bool HandleAt(const Shape& shape, int32_t i, const Plot& plot, float* hx, float* hy) {
    const ShapePoint& a = shape.points[i - 1];
    const ShapePoint& b = shape.points[i];
    float ax = plot.X(a.x), bx = plot.X(b.x), ay = plot.Y(a.y), by = plot.Y(b.y);
    // Written as a negated "greater than" so that NaN coordinates are refused as well. In a flat
    // segment the curvature has no visible effect, and a handle there could not be dragged to a
    // meaningful value.
    if (!(std::fabs(bx - ax) > 0.001f) || !(std::fabs(by - ay) > 0.001f)) return false;
    *hx = (ax + bx) * 0.5f;
    *hy = plot.Y(a.y + HandleFraction(b.curvature) * (b.y - a.y));
    return true;
}

int64_t DistanceSquared(float ax, float ay, float bx, float by) {
    double dx = (double)ax - bx, dy = (double)ay - by;
    double d = dx * dx + dy * dy;
    // Converting a double beyond the int64_t range is undefined, hence the bound just below its
    // maximum. NaN fails the comparison too and becomes INT64_MAX, which can never count as a hit.
    return d < 9.0e18 ? (int64_t)d : INT64_MAX;
}

struct Hit {
    int32_t point = -1;  // index of the hit point, or -1
    int32_t handle = -1; // segment of the hit handle, or -1 (only when nearer than every hit point)
};

// One running best distance serves both loops. Since a candidate must be strictly nearer, the
// lowest index wins among points at the same spot, and a point wins over a handle at the same
// distance. Distances are cut to whole squared pixels before they are compared.
Hit HitTest(const Shape& shape, const Plot& plot, float px, float py) {
    Hit hit;
    int64_t best = INT64_MAX;
    for (int32_t i = 0; i < shape.pointCount; i++) {
        int64_t d = DistanceSquared(plot.X(shape.points[i].x), plot.Y(shape.points[i].y), px, py);
        if (d < kCurveHitDistanceSquared && d < best) {
            best = d;
            hit.point = i;
        }
    }
    for (int32_t i = 1; i < shape.pointCount; i++) {
        float hx, hy;
        if (!HandleAt(shape, i, plot, &hx, &hy)) continue;
        int64_t d = DistanceSquared(hx, hy, px, py);
        if (d < kCurveHitDistanceSquared && d < best) {
            best = d;
            hit.handle = i;
        }
    }
    // A handle is recorded only if it beat the best point, so the point is dropped and callers see
    // at most one of the two set.
    if (hit.handle >= 0) hit.point = -1;
    return hit;
}

// NaN becomes 0, so a bad coordinate cannot reach a pixel conversion or a stored point through
// here.
float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : (v == v ? v : 0.0f); }

CurveEditorRecord* RecordOf(const UIElement* e) { return (CurveEditorRecord*)e->context0; }

// The element's value selects the curve and is cut to a whole index: 2.0 means curve 2. Values
// outside the table, and NaN, give -1, which ShapeOf turns into a null shape.
int32_t CurveOf(const UIElement* e) {
    float which = UIElementValueFloat(e);
    return which >= 0.0f && which < (float)kShapeCount ? (int32_t)which : -1;
}

} // namespace

// Maps 0 to 0 and 1 to 1 for either sign, so bending a segment never moves its ends. Positive c
// starts slowly and negative c starts fast: at t = 0.5, c = 1 gives 0.25 and c = -1 gives 0.75.
// The curvature used for a segment is the one stored in its right-hand point.
float CurveSegmentFraction(float t, float c) {
    if (c > 0.0f) return std::pow(t, 1.0f + c);
    if (c < 0.0f) return 1.0f - std::pow(1.0f - t, 1.0f - c);
    return t;
}

// Needs the points sorted by x. Outside the first and last point the curve continues flat at their
// values, and a shape without points reads as 0.
float CurveValueAt(const Shape* shape, float x) {
    const ShapePoint* p = shape->points;
    int32_t n = shape->pointCount;
    if (!p || n == 0) return 0.0f;
    if (x <= p[0].x) return p[0].y;
    if (x >= p[n - 1].x) return p[n - 1].y;
    // The first point to the right of x. The two early returns above leave x between the end
    // points, so i is from 1 to n - 1 and both neighbours exist. Where two points share an x the
    // later one counts: with points at 0, 0.5, 0.5 and 1, x = 0.5 gives i = 3 and starts from the
    // second of the pair.
    int32_t i = (int32_t)(std::upper_bound(p, p + n, x, [](float v, const ShapePoint& q) { return v < q.x; }) - p);
    const ShapePoint& a = p[i - 1];
    const ShapePoint& b = p[i];
    float width = b.x - a.x;
    float t = width > 0.0f ? (x - a.x) / width : 1.0f;
    return a.y + CurveSegmentFraction(t, b.curvature) * (b.y - a.y);
}

// ---------------------------------------------------------------------------
// Selection

static Shape* ShapeOf(const SynthState* synth, int32_t curve) {
    // One place for the missing-data cases: no synth, no shape table, a curve index out of range
    // or a shape without a point array all give null, so callers test just the result.
    if (!synth || !synth->shapes || curve < 0 || curve >= kShapeCount) return nullptr;
    Shape* shape = &synth->shapes->shapes[curve];
    return shape->points ? shape : nullptr;
}

// Records which array the selection indices belong to. Moving points keeps the stamp valid; an
// edit that reallocates the array or changes the count has to stamp again, as InsertPoint does, or
// the next check drops the selection.
static void SelectionStamp(CurveEditorRecord* record, const SynthState* synth, int32_t curve) {
    const Shape* shape = ShapeOf(synth, curve);
    record->selectionShapes = synth ? synth->shapes : nullptr;
    record->selectionPoints = shape ? shape->points : nullptr;
    record->selectionCount = shape ? shape->pointCount : 0;
}

static void SelectionClear(CurveEditorRecord* record) {
    record->selectionActive = 0;
    record->selectionFirst = 0;
    record->selectionEnd = 0;
}

// Call this before using the selection indices. It changes the record: a selection whose shape
// table, point array or count no longer matches its stamp is cleared, because its indices could
// now name other points. On true, 0 <= first < end <= count holds, with end exclusive.
bool CurveEditorSelectionCheck(CurveEditorRecord* record, const SynthState* synth, int32_t curve) {
    if (!record->selectionActive) return false;
    const Shape* shape = ShapeOf(synth, curve);
    if (!shape || record->selectionShapes != synth->shapes || record->selectionPoints != shape->points ||
        record->selectionCount != shape->pointCount) {
        SelectionClear(record);
        return false;
    }
    int32_t count = shape->pointCount;
    record->selectionFirst = std::clamp(record->selectionFirst, 0, count);
    record->selectionEnd = std::clamp(record->selectionEnd, 0, count);
    if (record->selectionFirst >= record->selectionEnd) {
        SelectionClear(record);
        return false;
    }
    return true;
}

// Walks the element tree depth first, as curve editors may be nested at any depth. A negative
// curve matches all of them. The handler test comes before the cast, because context0 is known to
// be a CurveEditorRecord just for elements with this handler.
static void ClearInList(UIElementList* list, int32_t curve) {
    if (!list) return;
    for (uint64_t i = 0; i < list->count; i++) {
        UIElement* e = list->elements[i];
        if (e->handler == CurveEditorMessage && e->context0 && (curve < 0 || CurveOf(e) == curve))
            SelectionClear(RecordOf(e));
        ClearInList(e->childList, curve);
    }
}

void CurveEditorSelectionsClear(UIState* ui, int32_t curve) {
    if (ui) ClearInList(&ui->layers, curve);
}

// ---------------------------------------------------------------------------
// Paint

namespace {

struct Colours {
    uint32_t line, shade, grid;
    bool highContrast;
};

// A switched-off unit's curve stays readable but steps back: every colour
// at this share of its opacity.
constexpr uint32_t kDisabledOpacity = 90;

// Scales the top byte alone and keeps the colour bits: alpha 255 becomes 90, alpha 128 becomes 45.
uint32_t Dimmed(uint32_t colour) { return (colour & 0xFFFFFF) | (((colour >> 24) * kDisabledOpacity / 255) << 24); }

Colours ColoursOf(const CurveEditorRecord* record, bool disabled) {
    Colours c;
    c.highContrast = UIIsHighContrast();
    if (c.highContrast) {
        c.line = 0xFF00FFFF;
        c.grid = 0xFF808080;
    } else {
        c.line = record->lineColour ? *record->lineColour : 0xFFFF00FF;
        c.grid = UIPaletteColour(PAL_CURVE_GRID);
    }
    // The shade is not dimmed here, unlike line and grid, because PaintShade takes its opacity as
    // a separate argument and PaintCurve passes the reduced one.
    c.shade = record->shadeColour ? *record->shadeColour : 0xFF00FF;
    if (disabled) {
        c.line = Dimmed(c.line);
        c.grid = Dimmed(c.grid);
    }
    return c;
}

void PaintGrid(UIFramebuffer* fb, const Plot& plot, const CurveGridRecord& grid, uint32_t colour) {
    // Line thickness in whole pixels: 1 at 100 % and at 150 %, 2 at 200 %.
    int32_t unit = std::max(1, UIScaleGet() / 100);
    int32_t top = (int32_t)plot.y0, left = (int32_t)plot.x0;
    // The vertical lines row by row: the same blends in the same order as a
    // rectangle per line, along the framebuffer's rows.
    uint32_t alpha = colour >> 24;
    int32_t bottom = std::min(top + (int32_t)plot.h, (int32_t)fb->height);
    // The row-by-row path keeps its column positions in a fixed array of 64, so a denser grid is
    // drawn with one rectangle per line instead.
    if (grid.horizontal > 64) {
        for (uint32_t i = 0; i < grid.horizontal; i++)
            UIFillRectangle(fb, (int32_t)(plot.x0 + (float)i * plot.w / (float)grid.horizontal), top, unit,
                            (int32_t)plot.h, colour);
    } else if (alpha && top >= 0 && left >= 0) {
        int32_t columns[64];
        uint32_t lines = grid.horizontal;
        for (uint32_t i = 0; i < lines; i++)
            columns[i] = (int32_t)(plot.x0 + (float)i * plot.w / (float)grid.horizontal);
        // The loop below writes to the framebuffer's memory directly, so the area it touches has
        // to be reported here.
        UIDamageMark(fb, left, top, (int64_t)plot.x0 + (int64_t)plot.w + unit, bottom);
        for (int32_t row = top; row < bottom; row++) {
            uint32_t* line = fb->pixels + (size_t)row * fb->width;
            for (uint32_t i = 0; i < lines; i++) {
                int32_t from = columns[i], to = std::min(from + unit, (int32_t)fb->width);
                for (int32_t x = from; x < to; x++) UIBlendPixel(line + x, colour, alpha);
            }
        }
    }
    // Lines start at index 0, so the plot's top edge gets one and its bottom edge does not; with 4
    // divisions they lie at 0, 1/4, 1/2 and 3/4 of the height. A count of 0 draws none.
    for (uint32_t j = 0; j < grid.vertical; j++)
        UIFillRectangle(fb, left, (int32_t)(plot.y0 + (float)j * plot.h / (float)grid.vertical), (int32_t)plot.w, unit,
                        colour);
}

// The shade under the curve: each column from the curve down to the plot
// bottom, its opacity falling from `opacity` at the plot top to 0 at the
// bottom. The columns' tops are found first and the shade is then blended
// row by row, in runs along the framebuffer's rows (a column at a time
// would step a whole framebuffer row per pixel).
void PaintShade(UIFramebuffer* fb, const Plot& plot, const Shape& shape, uint32_t colour, uint32_t opacity) {
    int32_t left = std::max(0, (int32_t)std::floor(plot.x0));
    int32_t right = std::min((int32_t)fb->width, (int32_t)std::ceil(plot.x0 + plot.w));
    int32_t top = std::max(0, (int32_t)std::floor(plot.y0));
    int32_t bottom = std::min((int32_t)fb->height, (int32_t)std::ceil(plot.y0 + plot.h));
    if (right <= left || bottom <= top) return;
    // One opacity per row, bounded by this array: rows past 4,096 are not shaded.
    uint8_t alpha[4096];
    int32_t rows = std::min(bottom - top, 4096);
    for (int32_t r = 0; r < rows; r++) {
        // Measured at the pixel's centre. For a plot 100 pixels high starting on a whole pixel,
        // with opacity 255, the first row has f = 0.005 and alpha 253, the last f = 0.995 and
        // alpha 1.
        float f = ((float)(top + r) + 0.5f - plot.y0) / plot.h;
        alpha[r] = (uint8_t)std::clamp((int32_t)((float)opacity * (1.0f - f)), 0, 255);
    }
    static std::vector<int32_t> tops; // kept between paints: no allocation per frame
    tops.resize((size_t)(right - left));
    const ShapePoint* p = shape.points;
    int32_t n = shape.pointCount, segment = 0;
    for (int32_t column = left; column < right; column++) {
        float x = ((float)column + 0.5f - plot.x0) / plot.w;
        float y;
        // Columns come in x order: the segment index only moves forward.
        if (x <= p[0].x) {
            y = p[0].y;
        } else if (x >= p[n - 1].x) {
            y = p[n - 1].y;
        } else {
            while (segment < n - 1 && p[segment + 1].x < x) segment++;
            // The walk above stops with x after a and not beyond b. Since x is also left of the
            // last point, segment + 1 is a valid index.
            const ShapePoint& a = p[segment];
            const ShapePoint& b = p[segment + 1];
            float width = b.x - a.x;
            float t = width > 0.0f ? (x - a.x) / width : 1.0f;
            y = a.y + CurveSegmentFraction(t, b.curvature) * (b.y - a.y);
        }
        // The first shaded row of this column. It is held at or below the clipped top so that a
        // curve reaching above the visible part still shades from the first visible row.
        tops[(size_t)(column - left)] = std::max(top, (int32_t)std::lround(plot.Y(Clamp01(y))));
    }
    const int32_t* from = tops.data();
    int32_t width = right - left;
    UIDamageMark(fb, left, top, right, bottom);
    for (int32_t r = 0; r < rows; r++) {
        if (!alpha[r]) continue;
        int32_t row = top + r;
        uint32_t* line = fb->pixels + (size_t)row * fb->width + left;
        // Alternates between skipping columns whose curve lies below this row and collecting a run
        // of columns that are shaded here. With tops 5, 5, 9, 4 and row 6, it blends columns 0 to
        // 1, skips column 2 and blends column 3.
        for (int32_t c = 0; c < width;) {
            while (c < width && from[c] > row) c++;
            int32_t start = c;
            while (c < width && from[c] <= row) c++;
            if (c > start) UIBlendSpan(line + start, (uint64_t)(c - start), colour, alpha[r]);
        }
    }
}

// The outline: straight segments by their two ends, bent ones through every
// pixel column they cross.
void OutlinePoints(const Plot& plot, const Shape& shape, std::vector<float>* out) {
    const ShapePoint* p = shape.points;
    int32_t n = shape.pointCount;
    out->clear();
    // Room for the usual case: two floats per vertex, with about one vertex per point and one per
    // pixel column.
    out->reserve((size_t)n * 4 + (size_t)plot.w * 2 + 8);
    // A vertex within half a pixel of the one before adds nothing to the
    // line: dense curves give one vertex per half pixel at most.
    auto add = [out](float x, float y) {
        size_t n = out->size();
        // Compares with the last vertex kept, not the last one offered, so many tiny steps still
        // add up to a new vertex once they reach half a pixel.
        if (n >= 2 && std::fabs(x - (*out)[n - 2]) < 0.5f && std::fabs(y - (*out)[n - 1]) < 0.5f) return;
        out->push_back(x);
        out->push_back(y);
    };
    // The flat run from the plot's left edge to the first point; the last add does the same on the
    // right. This matches CurveValueAt, which holds the end values outside the points.
    add(plot.X(0.0f), plot.Y(p[0].y));
    add(plot.X(p[0].x), plot.Y(p[0].y));
    for (int32_t i = 1; i < n; i++) {
        const ShapePoint& a = p[i - 1];
        const ShapePoint& b = p[i];
        float ax = plot.X(a.x), bx = plot.X(b.x);
        if (b.curvature != 0.0f && bx - ax > 1.0f) {
            // Samples the whole pixel columns strictly between the ends: from ax = 10.3 to bx = 14
            // these are 11, 12 and 13. The right end itself is added after the loop, so the line
            // meets the point.
            for (float column = std::floor(ax) + 1.0f; column < bx; column += 1.0f) {
                float t = (column - ax) / (bx - ax);
                add(column, plot.Y(a.y + CurveSegmentFraction(t, b.curvature) * (b.y - a.y)));
            }
        }
        add(bx, plot.Y(b.y));
    }
    add(plot.X(1.0f), plot.Y(p[n - 1].y));
}

void DrawCentred(UIFramebuffer* fb, UIStyleImage* image, float cx, float cy) {
    int32_t scale = UIScaleGet();
    int32_t w = (int32_t)image->width * scale / 100, h = (int32_t)image->height * scale / 100;
    UIDrawStyleImage(fb, image, (int32_t)std::lround(cx) - w / 2, (int32_t)std::lround(cy) - h / 2, false);
}

// Covers the same scaled box as DrawCentred does for this image, but in a flat colour, so a marked
// point or handle keeps its size and place. The radius is in design units.
void FillCentred(UIFramebuffer* fb, const UIStyleImage* image, float cx, float cy, uint32_t colour, int32_t radius) {
    int32_t scale = UIScaleGet();
    int32_t w = (int32_t)image->width * scale / 100, h = (int32_t)image->height * scale / 100;
    int32_t x = (int32_t)std::lround(cx) - w / 2, y = (int32_t)std::lround(cy) - h / 2;
    if (radius > 0)
        UIFillRoundedRectangle(fb, x, y, w, h, colour, radius * scale / 100);
    else
        UIFillRectangle(fb, x, y, w, h, colour);
}

} // namespace

static bool Enabled(const SynthState* synth, const CurveEditorRecord* record) {
    // A parameter index of 0 or less, or one past the table, means the curve has no switch and
    // counts as on. Parameter 0 can therefore not serve as a switch.
    int32_t p = record->enableParameter;
    return p <= 0 || p >= kParameterCount || synth->values[p] >= 0.5f;
}

static bool InBandMode(const UIState* ui, const UIElement* e) {
    // scrollGrabOffset has a meaning for this editor only while the element is the pressed one, so
    // both are tested.
    return ui->pressedElement == e && (uint32_t)ui->scrollGrabOffset == kCurveModeBand;
}

static void PaintMarks(UIState* ui, UIElement* e, CurveEditorRecord* record, const Shape& shape, const Plot& plot,
                       bool highContrast) {
    UIFramebuffer* fb = &ui->framebuffer;
    bool band = InBandMode(ui, e);
    float lo = std::min(record->bandStartX, record->bandEndX), hi = std::max(record->bandStartX, record->bandEndX);
    bool active = !band && record->selectionActive;
    // While the band is being dragged the marks follow its current range, since the selection is
    // made only on release. Otherwise they follow the stored selection.
    auto pointMarked = [&](int32_t i) {
        if (band) return shape.points[i].x >= lo && shape.points[i].x <= hi;
        return active && i >= record->selectionFirst && i < record->selectionEnd;
    };
    auto handleMarked = [&](int32_t i) {
        if (band) return shape.points[i - 1].x >= lo && shape.points[i].x <= hi;
        // Segment i runs from point i - 1 to point i, and both must be selected. With first = 2
        // and end = 5, points 2, 3 and 4 are marked but only handles 3 and 4.
        return active && i > record->selectionFirst && i < record->selectionEnd;
    };
    UIStyleImage* tension = UIStyleImageGet(kStyleCurveHandleTension);
    UIStyleImage* endpoint = UIStyleImageGet(kStyleCurveHandleEndpoint);
    uint32_t selectionColour = UIPaletteColour(PAL_CURVE_SELECTION);
    // On a dense curve many markers land within a few design units of the
    // one drawn just before (they are 13 wide): it hides most of them, so
    // they are left out, which keeps a drag on thousands of points smooth.
    float near = kCurveMarkerSpacing * (float)UIScaleGet() / 100.0f;
    float lastX = -1e9f, lastY = -1e9f;
    // Remembers the last marker drawn, not the last one tested, so a dense row is thinned to a
    // regular spacing. Loop and selection marks do not go through this test and are not left out.
    auto hidden = [&](float x, float y) {
        if (std::fabs(x - lastX) < near && std::fabs(y - lastY) < near) return true;
        lastX = x;
        lastY = y;
        return false;
    };
    // Handles go first so that the points are drawn over them.
    for (int32_t i = 1; i < shape.pointCount; i++) {
        float hx, hy;
        if (!HandleAt(shape, i, plot, &hx, &hy)) continue;
        if (!highContrast && handleMarked(i))
            FillCentred(fb, tension, hx, hy, selectionColour, (int32_t)tension->width / 2 + 1);
        else if (!hidden(hx, hy))
            DrawCentred(fb, tension, hx, hy);
    }
    uint32_t loopColour = UIPaletteColour(PAL_CURVE_LOOP_START_HANDLE);
    // Starts the thinning anew, otherwise the last handle could hide the first point.
    lastX = lastY = -1e9f;
    for (int32_t i = 0; i < shape.pointCount; i++) {
        float px = plot.X(shape.points[i].x), py = plot.Y(shape.points[i].y);
        // The loop point's colour wins over the selection's. A loopPoint of 0 means there is none,
        // so the first point is never marked as one.
        if (!highContrast && shape.loopPoint != 0 && i == shape.loopPoint)
            FillCentred(fb, endpoint, px, py, loopColour, 0);
        else if (!highContrast && pointMarked(i))
            FillCentred(fb, endpoint, px, py, selectionColour, 0);
        else if (!hidden(px, py))
            DrawCentred(fb, endpoint, px, py);
    }
}

// The curve without its marks: grid, shade and line. Its key holds all they
// depend on besides the points (and the scale, which the pictures keep).
struct CurvePicture {
    // Copied as raw bytes into the key, where padding would bring in undefined values. Whatever
    // PaintCurve newly depends on has to be added here, or a change in it would leave the key the
    // same. The members after the key are just arguments for the painting.
    struct { // words only: no padding bytes in the key
        int32_t x, y, w, h;
        uint32_t pointCount, enabled;
        uint32_t line, shade, gridColour, highContrast;
        CurveGridRecord grid;
    } key;
    Colours colours;
    UIState* ui;
    UIElement* e;
    const Shape* shape;
    Plot plot;
};

// The context is the CurvePicture on Paint's stack, so it may be used only during the
// ElementPicturesPaint call. The order matters: the shade blends over the grid, and the line goes
// on top.
static void PaintCurve(void* context) {
    const CurvePicture* picture = (const CurvePicture*)context;
    UIFramebuffer* fb = &picture->ui->framebuffer;
    const UIElement* e = picture->e;
    const Colours& colours = picture->colours;
    bool enabled = picture->key.enabled != 0;
    const Plot& plot = picture->plot;
    if (colours.highContrast)
        UIDrawRectangleOutline(fb, e->x, e->y, e->w, e->h, enabled ? 0xFFFFFFFF : Dimmed(0xFFFFFFFF), 1);
    if (picture->ui->editor) PaintGrid(fb, plot, picture->key.grid, colours.grid);
    if (!colours.highContrast)
        PaintShade(fb, plot, *picture->shape, colours.shade, enabled ? 255 : kDisabledOpacity);
    static std::vector<float> outline; // kept between paints: no allocation per frame
    OutlinePoints(plot, *picture->shape, &outline);
    // Design width times scale: 2 pixels at 100 %, 4 at 200 %, and 2.5 and 5 in high contrast.
    float width = (colours.highContrast ? 2.5f : 2.0f) * (float)UIScaleGet() / 100.0f;
    UIStrokePolyline(fb, outline.data(), outline.size() / 2, colours.line, width);
}

static void Paint(SynthState* synth, UIState* ui, UIElement* e) {
    CurveEditorRecord* record = RecordOf(e);
    int32_t curve = CurveOf(e);
    Shape* shape = ShapeOf(synth, curve);
    if (!record || !shape || shape->pointCount < 1) return;
    // A switched-off generator's curves are drawn dimmed, without marks.
    bool enabled = Enabled(synth, record);
    UIFramebuffer* fb = &ui->framebuffer;
    Plot plot = PlotOf(e);
    // The plot has to lie wholly inside the framebuffer, because the grid and the shade address
    // its pixels directly. An element that sticks out is not drawn at all.
    if (plot.w <= 0.0f || plot.h <= 0.0f || plot.x0 < 0.0f || plot.y0 < 0.0f || plot.x0 + plot.w > (float)fb->width ||
        plot.y0 + plot.h > (float)fb->height)
        return;
    CurvePicture picture;
    picture.colours = ColoursOf(record, !enabled);
    const Colours& c = picture.colours;
    picture.key = {e->x, e->y, e->w, e->h, shape->pointCount, enabled, c.line, c.shade, c.grid, c.highContrast, {}};
    if (ui->editor) picture.key.grid = ui->editor->curves.grids[curve];
    picture.ui = ui;
    picture.e = e;
    picture.shape = shape;
    picture.plot = plot;
    // The key: the header, then the points (kept between paints: no
    // allocation per frame).
    static std::vector<uint8_t> key;
    size_t points = (size_t)shape->pointCount * sizeof(ShapePoint);
    key.resize(sizeof picture.key + points);
    memcpy(key.data(), &picture.key, sizeof picture.key);
    if (points) memcpy(key.data() + sizeof picture.key, shape->points, points);
    ElementPicturesPaint(ui, e, key.data(), key.size(), PaintCurve, &picture);
    // The marks are painted after the curve's picture and are not part of its key, so hovering or
    // selecting does not change the key. The check comes first so that marks of an outdated
    // selection are not shown.
    CurveEditorSelectionCheck(record, synth, curve);
    if (!enabled) return;
    if (UIIsElementHovered(ui, e) && ui->assignParameter < 0)
        PaintMarks(ui, e, record, *shape, plot, c.highContrast);
    // Tested apart from hovering, because the pointer may leave the element while the band is
    // dragged. The width is at least 1 pixel, so the band shows right after the press, when both
    // ends are equal.
    if (InBandMode(ui, e)) {
        float a = plot.X(Clamp01(std::min(record->bandStartX, record->bandEndX)));
        float b = plot.X(Clamp01(std::max(record->bandStartX, record->bandEndX)));
        UIFillRectangle(fb, (int32_t)a, (int32_t)plot.y0, std::max(1, (int32_t)(b - a)), (int32_t)plot.h,
                        UIPaletteColour(PAL_CURVE_SELECTION));
    }
}

// ---------------------------------------------------------------------------
// Edits

namespace {

// Rounds to the nearest grid line: with 4 divisions 0.3 becomes 0.25 and 0.4 becomes 0.5. Zero
// divisions leave the value as it is.
float Snap(float v, uint32_t divisions) {
    return divisions ? std::floor(v * (float)divisions + 0.5f) / (float)divisions : v;
}

CurveGridRecord GridOf(const UIState* ui, int32_t curve) {
    return ui->editor ? ui->editor->curves.grids[curve] : CurveGridRecord{0, 0};
}

// The scratch copy the selection drag moves from: the shape's editor buffer,
// grown to the point count.
bool ScratchCopy(Shape* shape) {
    size_t bytes = (size_t)shape->pointCount * sizeof(ShapePoint);
    void* scratch = realloc(shape->editorData, bytes);
    // A failed realloc leaves the old buffer in place and still owned by the shape. The caller
    // then clears the selection, so the drag moves the one point.
    if (!scratch) return false;
    shape->editorData = scratch;
    memcpy(scratch, shape->points, bytes);
    return true;
}

void DragPoint(SynthState* synth, UIState* ui, UIElement* e, int32_t index, const Pointer& pointer, bool shift) {
    CurveEditorRecord* record = RecordOf(e);
    int32_t curve = CurveOf(e);
    CurveGridRecord grid = GridOf(ui, curve);
    pthread_mutex_lock(&synth->engineMutex);
    Shape* shape = ShapeOf(synth, curve);
    // The index dates from the press, so it is compared with the present count again, under the
    // lock.
    if (shape && index < shape->pointCount) {
        ShapePoint* p = shape->points;
        int32_t n = shape->pointCount;
        bool selection = CurveEditorSelectionCheck(record, synth, curve) && shape->editorData &&
                         index >= record->selectionFirst && index < record->selectionEnd;
        if (!selection) {
            float x = pointer.x, y = Clamp01(pointer.y);
            if (shift) {
                x = Snap(x, grid.horizontal);
                y = Snap(y, grid.vertical);
            }
            // The neighbours bound x, which keeps the points sorted as the lookups require; the
            // first and last point are bounded by 0 and 1. The limit is applied after snapping, so
            // a close neighbour can stop a point short of its grid line.
            float lo = index > 0 ? p[index - 1].x : 0.0f, hi = index < n - 1 ? p[index + 1].x : 1.0f;
            p[index].x = std::clamp(x == x ? x : lo, lo, hi);
            p[index].y = y;
        } else {
            const ShapePoint* copy = (const ShapePoint*)shape->editorData;
            float dx = pointer.x - copy[index].x, dy = pointer.y - copy[index].y;
            for (int32_t k = record->selectionFirst; k < record->selectionEnd; k++) {
                // The grabbed point takes the pointer's position itself; the others take their
                // copied position plus the same offset.
                float x = k == index ? pointer.x : copy[k].x + dx;
                float y = Clamp01(k == index ? pointer.y : copy[k].y + dy);
                if (shift) {
                    x = Snap(x, grid.horizontal);
                    y = Snap(y, grid.vertical);
                }
                // Points are handled from left to right: lo is the left neighbour after its move,
                // hi the right neighbour before its own.
                float lo = k > 0 ? p[k - 1].x : 0.0f, hi = k < n - 1 ? p[k + 1].x : 1.0f;
                if (hi < lo) hi = lo;
                p[k].x = std::clamp(x == x ? x : lo, lo, hi);
                p[k].y = y;
            }
        }
        ShapeChanged(shape);
    }
    pthread_mutex_unlock(&synth->engineMutex);
}

void DragCurvature(SynthState* synth, UIElement* e, int32_t segment, const Pointer& pointer) {
    CurveEditorRecord* record = RecordOf(e);
    int32_t curve = CurveOf(e);
    pthread_mutex_lock(&synth->engineMutex);
    Shape* shape = ShapeOf(synth, curve);
    if (shape && segment >= 1 && segment < shape->pointCount) {
        ShapePoint* p = shape->points;
        float span = p[segment].y - p[segment - 1].y;
        // Where the pointer lies between the segment's two values, also for a falling segment, as
        // the sign of span cancels out. A flat segment gives 0.5 and so no curvature.
        float t = span != 0.0f ? (std::max(pointer.y, 0.0f) - p[segment - 1].y) / span : 0.5f;
        t = std::clamp(t == t ? t : 0.5f, kCurveDragCurvatureLimit, 1.0f - kCurveDragCurvatureLimit);
        // Inverse of HandleFraction, so the handle follows the pointer. From y 0.2 to 0.6 with the
        // pointer at 0.3, t is 0.25 and c = 2 - 1 = 1, which puts the handle back at 0.3. The
        // clamp above keeps t away from 0 and 1, where the logarithm would be infinite.
        float c = t < 0.5f ? -std::log2(t) - 1.0f : t > 0.5f ? std::log2(1.0f - t) + 1.0f : 0.0f;
        if (CurveEditorSelectionCheck(record, synth, curve) && segment > record->selectionFirst &&
            segment < record->selectionEnd) {
            // Starts at first + 1 because curvature belongs to the segment left of a point; the
            // segment leading into the selection is not part of it.
            for (int32_t k = record->selectionFirst + 1; k < record->selectionEnd; k++) p[k].curvature = c;
        } else {
            p[segment].curvature = c;
        }
        ShapeChanged(shape);
    }
    pthread_mutex_unlock(&synth->engineMutex);
}

void InsertPoint(SynthState* synth, UIElement* e, const Pointer& pointer) {
    CurveEditorRecord* record = RecordOf(e);
    int32_t curve = CurveOf(e);
    // Checked before the edit: the insert changes the count and possibly the array's address,
    // after which the old stamp would no longer match.
    bool selection = CurveEditorSelectionCheck(record, synth, curve);
    pthread_mutex_lock(&synth->engineMutex);
    Shape* shape = ShapeOf(synth, curve);
    // The count is a u16 and a stored curve holds at most 20,000 points: a
    // further insert is ignored.
    if (shape && shape->pointCount < kShapePointCountMaximum) {
        float x = Clamp01(pointer.x), y = Clamp01(pointer.y);
        int32_t n = shape->pointCount, at = 0;
        while (at < n && shape->points[at].x < x) at++;
        // shape->points is replaced only on success; on failure the old array stays valid and the
        // insert is dropped.
        ShapePoint* grown = (ShapePoint*)realloc(shape->points, (size_t)(n + 1) * sizeof(ShapePoint));
        if (grown) {
            memmove(grown + at + 1, grown + at, (size_t)(n - at) * sizeof(ShapePoint));
            grown[at] = {x, y, 0.0f};
            // Keeps the loop on the same point: with the loop at 3, an insert at 2 or at 3 moves
            // it to 4. A value of 0 means no loop and stays 0.
            if (shape->loopPoint != 0 && at <= shape->loopPoint) shape->loopPoint++;
            shape->points = grown;
            shape->pointCount = (uint16_t)(n + 1);
            ShapeChanged(shape);
            // The selection keeps its points: shift it past the new one.
            if (selection) {
                // With points 2 to 4 selected (first 2, end 5), an insert at 2 gives 3 and 6,
                // leaving the new point out. An insert at 4 gives 2 and 6 and takes it in, and one
                // at 5 changes nothing.
                if (at <= record->selectionFirst) record->selectionFirst++;
                if (at < record->selectionEnd) record->selectionEnd++;
                SelectionStamp(record, synth, curve);
            }
        }
    }
    pthread_mutex_unlock(&synth->engineMutex);
}

void StraightenHandle(SynthState* synth, UIElement* e, int32_t segment) {
    CurveEditorRecord* record = RecordOf(e);
    int32_t curve = CurveOf(e);
    bool selection = CurveEditorSelectionCheck(record, synth, curve);
    // A handle inside the selection straightens all of its segments. One outside drops the
    // selection and straightens itself alone.
    if (selection && !(segment > record->selectionFirst && segment < record->selectionEnd)) {
        SelectionClear(record);
        selection = false;
    }
    pthread_mutex_lock(&synth->engineMutex);
    Shape* shape = ShapeOf(synth, curve);
    if (shape && segment < shape->pointCount) {
        if (selection)
            for (int32_t k = record->selectionFirst + 1; k < record->selectionEnd; k++) shape->points[k].curvature = 0;
        else
            shape->points[segment].curvature = 0;
        ShapeChanged(shape);
    }
    pthread_mutex_unlock(&synth->engineMutex);
}

// Turns the band into an index range. The points are sorted by x, so those inside form one run:
// with x at 0, 0.25, 0.5 and 1, a band from 0.2 to 0.6 gives first = 1 and end = 3. A band that
// holds no point leaves the selection cleared.
void BandRelease(SynthState* synth, UIElement* e) {
    CurveEditorRecord* record = RecordOf(e);
    int32_t curve = CurveOf(e);
    const Shape* shape = ShapeOf(synth, curve);
    SelectionClear(record);
    if (!shape) return;
    float lo = std::min(record->bandStartX, record->bandEndX), hi = std::max(record->bandStartX, record->bandEndX);
    int32_t first = -1, end = shape->pointCount;
    for (int32_t i = 0; i < shape->pointCount; i++) {
        float x = shape->points[i].x;
        if (first < 0 && x >= lo && x <= hi) first = i;
        if (x > hi) {
            end = i;
            break;
        }
    }
    if (first < 0 || end <= first) return;
    record->selectionActive = 1;
    record->selectionFirst = first;
    record->selectionEnd = end;
    SelectionStamp(record, synth, curve);
}

} // namespace

// ---------------------------------------------------------------------------
// Messages

static uint64_t Press(SynthState* synth, UIState* ui, UIElement* e, const Pointer& pointer, const Plot& plot) {
    CurveEditorRecord* record = RecordOf(e);
    int32_t curve = CurveOf(e);
    Shape* shape = ShapeOf(synth, curve);
    // The shape is used without a test, because CurveEditorMessage has already refused elements
    // without one.
    Hit hit = HitTest(*shape, plot, pointer.px, pointer.py);
    bool selection = CurveEditorSelectionCheck(record, synth, curve);
    ui->pressedElement = e;
    if (hit.point < 0 && hit.handle < 0) {
        ui->scrollGrabOffset = (int32_t)kCurveModeBand;
        record->bandStartX = record->bandEndX = pointer.x;
        SelectionClear(record);
    } else if (hit.point >= 0) {
        // Grabbing a selected point keeps the selection and moves it as a whole, which needs the
        // scratch copy made now. Grabbing any other point drops the selection.
        if (selection && hit.point >= record->selectionFirst && hit.point < record->selectionEnd) {
            pthread_mutex_lock(&synth->engineMutex);
            bool copied = ScratchCopy(shape);
            pthread_mutex_unlock(&synth->engineMutex);
            if (!copied) SelectionClear(record);
        } else {
            SelectionClear(record);
        }
        ui->scrollGrabOffset = hit.point;
    } else {
        if (selection && hit.handle > record->selectionFirst && hit.handle < record->selectionEnd) {
            pthread_mutex_lock(&synth->engineMutex);
            bool copied = ScratchCopy(shape);
            pthread_mutex_unlock(&synth->engineMutex);
            if (!copied) SelectionClear(record);
        } else {
            SelectionClear(record);
        }
        ui->scrollGrabOffset = (int32_t)(kCurveModeCurvature | (uint32_t)hit.handle);
    }
    ui->dirty = 1;
    return 1;
}

static void Drag(SynthState* synth, UIState* ui, UIElement* e, const Pointer& pointer, bool shift) {
    uint32_t mode = (uint32_t)ui->scrollGrabOffset;
    // The band is compared as a whole value before the curvature bit is examined, so it cannot be
    // taken for a segment, whatever bits it has.
    if (mode == kCurveModeBand)
        RecordOf(e)->bandEndX = pointer.x;
    else if (mode & kCurveModeCurvature)
        DragCurvature(synth, e, (int32_t)(mode & ~kCurveModeCurvature), pointer);
    else
        DragPoint(synth, ui, e, (int32_t)mode, pointer, shift);
    ui->dirty = 1;
}

static void RightRelease(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, const Pointer& pointer,
                         const Plot& plot) {
    CurveEditorRecord* record = RecordOf(e);
    int32_t curve = CurveOf(e);
    Shape* shape = ShapeOf(synth, curve);
    Hit hit = HitTest(*shape, plot, pointer.px, pointer.py);
    if (hit.handle >= 0) {
        StraightenHandle(synth, e, hit.handle);
    } else if (hit.point >= 0) {
        bool selection = CurveEditorSelectionCheck(record, synth, curve);
        if (selection && (hit.point < record->selectionFirst || hit.point >= record->selectionEnd)) {
            SelectionClear(record);
            selection = false;
        }
        PlatformCursorSet(instance, kPlatformCursorArrow);
        // Filled in before the menu is opened, so the target is in place when the builder runs. It
        // names a point by index, which holds only until points are inserted or removed.
        curvePointMenuTarget = {hit.point, curve, e};
        MenuShowFromBuilder(instance, nullptr, selection ? SelectionMenu : PointMenu);
    }
    ui->dirty = 1;
}

uint64_t CurveEditorMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                            void* data) {
    if (message == kUIMessageKindQuery) {
        if (data) *(uint32_t*)data = kUIKindPlain;
        return kUIKindPlain;
    }
    // Relies on the numeric order of the message constants: a kind above kUIMessageRelease never
    // reaches the switch below.
    if (message > kUIMessageRelease || !synth || !ui) return 0;
    CurveEditorRecord* record = RecordOf(e);
    int32_t curve = CurveOf(e);
    // Painting comes before the tests that follow, since a switched-off curve is still drawn,
    // dimmed. The same curve ignores pointer messages.
    if (message == kUIMessagePaint) {
        Paint(synth, ui, e);
        return 0;
    }
    Shape* shape = ShapeOf(synth, curve);
    if (!record || !shape || !Enabled(synth, record) || !data) return 0;
    UIPointerData* pointerData = (UIPointerData*)data;
    Plot plot = PlotOf(e);
    if (plot.w <= 0.0f || plot.h <= 0.0f) return 0;
    Pointer pointer = PointerOf(ui, pointerData, plot);
    switch (message) {
        case kUIMessageCursor: {
            uint32_t mode = (uint32_t)ui->scrollGrabOffset;
            // Keeps the crosshair while a point or handle is dragged, even if the pointer has run
            // ahead of it. A band drag shows it only over something that can be grabbed.
            bool dragging = ui->pressedElement == e && mode != kCurveModeBand;
            Hit hit = HitTest(*shape, plot, pointer.px, pointer.py);
            uint64_t shape = dragging || hit.point >= 0 || hit.handle >= 0 ? kPlatformCursorCrosshair : 0;
            pointerData->answer = (uint32_t)shape;
            return shape;
        }
        case kUIMessageLeftPress: return Press(synth, ui, e, pointer, plot);
        case kUIMessageDrag:
            if (ui->pressedElement == e) Drag(synth, ui, e, pointer, pointerData->modifier0 != 0);
            return 0;
        case kUIMessageRelease:
            if ((uint32_t)ui->scrollGrabOffset == kCurveModeBand) {
                // Takes the release position as the band's end, so the selection is right even if
                // no drag message came before.
                record->bandEndX = pointer.x;
                BandRelease(synth, e);
            }
            ui->dirty = 1;
            return 0;
        case kUIMessageRightPress: {
            Hit hit = HitTest(*shape, plot, pointer.px, pointer.py);
            // Only empty space gets a new point; over a point or handle the press changes nothing,
            // and the context click acts on it.
            if (hit.point < 0 && hit.handle < 0) InsertPoint(synth, e, pointer);
            ui->dirty = 1;
            return 1;
        }
        case kUIMessageContextClick: RightRelease(synth, ui, instance, e, pointer, plot); return 1;
        default: return 0;
    }
}
