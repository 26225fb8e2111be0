// Path stroker: offset lines on both sides, joins, caps and dashes.
//
// Each contour is stroked in two passes, the right side with +rightWidth and
// winding +1, then the left side with −leftWidth and winding −1 (the same as
// walking it backwards). For an open contour two caps close the loop, so the
// passes and caps together form one outline that the nonzero rule fills.
#include "ui/graphics/PathStroke.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

constexpr float kPathPi = 3.14159265358979f;
// A round join or cap never has more points than this, whatever its radius.
constexpr uint32_t kPathRoundPointLimit = 4096;
// A dash walk stops after this many runs (a pattern far shorter than a pixel
// would otherwise take practically forever).
constexpr uint64_t kPathDashRunLimit = 10000;

static void PathPointListAdd(PathPointList* list, PathPoint point) {
    if (list->count == list->capacity) {
        uint64_t grown = list->capacity ? list->capacity * 2 : 32;
        void* moved = realloc(list->points, grown * sizeof(PathPoint));
        if (!moved) return;
        list->points = (PathPoint*)moved;
        list->capacity = grown;
    }
    list->points[list->count++] = point;
}

void PathPointListFree(PathPointList* list) {
    free(list->points);
    memset(list, 0, sizeof(*list));
}

static float PathDistanceSquared(PathPoint a, PathPoint b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

static float PathCross(PathPoint a, PathPoint b) { return a.x * b.y - a.y * b.x; }
static PathPoint PathSub(PathPoint a, PathPoint b) { return {a.x - b.x, a.y - b.y}; }

uint32_t PathRoundPointCount(float w) {
    double width = fabs((double)w);
    double q = ceil((kPathPi / 2) / acos(width / (width + 0.25))) + 1;
    if (!(q >= 2)) return 2;
    if (q > kPathRoundPointLimit) return kPathRoundPointLimit;
    return (uint32_t)q;
}

void PathArcPoints(PathPointList* out, uint32_t count, PathPoint centre, float a0, float a1, float r) {
    if (count < 2) count = 2;
    PathPoint last = {0, 0};
    for (uint32_t i = 0; i < count; i++) {
        float t = a0 + (a1 - a0) * (float)i / (float)(count - 1);
        PathPoint p = {centre.x + r * cosf(t), centre.y + r * sinf(t)};
        // Inner points less than a pixel away on both axes from the last one add nothing visible.
        if (i > 0 && i + 1 < count && fabsf(p.x - last.x) < 1.0f && fabsf(p.y - last.y) < 1.0f) continue;
        PathPointListAdd(out, p);
        last = p;
    }
}

void PathStrokeJoin(PathPointList* out, PathPoint a, PathPoint b, PathPoint c, PathPoint d, PathPoint vertex, int outer,
                    float limit) {
    if (PathDistanceSquared(b, c) < 0.01f) {
        PathPointListAdd(out, c);
        return;
    }
    PathPoint r = PathSub(b, a), s = PathSub(d, c);
    float denominator = PathCross(r, s);
    float t = PathCross(PathSub(c, a), s) / denominator;
    PathPoint p = {a.x + r.x * t, a.y + r.y * t};
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        // Parallel offset lines (a full turn back) have no intersection: bevel.
        PathPointListAdd(out, b);
        PathPointListAdd(out, c);
        return;
    }
    if (sqrtf(PathDistanceSquared(p, vertex)) > limit) {
        PathPointListAdd(out, b);
        PathPointListAdd(out, c);
    } else if (outer) {
        PathPointListAdd(out, p);
    } else {
        // The inner corner is the intersection while it lies on both offset
        // segments. Between short segments at a sharp turn it lies beyond them,
        // and cutting the corner there or along a→d slices away part of a
        // neighbouring stroke (a jagged waveform lost a tenth of its area).
        // Pivoting through the vertex keeps every stroke whole and positively
        // wound; overlaps then count twice inside partly covered pixels, which
        // makes such spikes a little bolder instead of broken.
        float u = PathCross(PathSub(c, a), r) / denominator;
        if (t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f) {
            PathPointListAdd(out, p);
        } else {
            PathPointListAdd(out, b);
            PathPointListAdd(out, vertex);
            PathPointListAdd(out, c);
        }
    }
}

// Offset segment i (from points[i] to points[i + 1], wrapping) by distance.
static void PathOffsetSegment(const PathPoint* p, uint64_t n, uint64_t i, float distance, PathPoint* a, PathPoint* b) {
    PathPoint p0 = p[i], p1 = p[(i + 1) % n];
    float dx = p1.x - p0.x, dy = p1.y - p0.y;
    float k = distance / sqrtf(dx * dx + dy * dy);
    *a = {p0.x - dy * k, p0.y + dx * k};
    *b = {p1.x - dy * k, p1.y + dx * k};
}

static void PathStrokeSide(PathPointList* out, const PathPoint* p, uint64_t n, const PathStrokeStyle* style, bool open,
                           bool right) {
    float distance = right ? style->rightWidth : -style->leftWidth;
    float width = fabsf(distance);
    uint64_t segments = open ? n - 1 : n;
    PathPoint a, b, c, d;
    if (open) {
        PathOffsetSegment(p, n, 0, distance, &a, &b);
        PathPointListAdd(out, a);
    }
    // Join k sits between segment k - 1 and segment k at vertex p[k].
    uint64_t firstJoin = open ? 1 : 0, endJoin = open ? n - 1 : n;
    for (uint64_t k = firstJoin; k < endJoin; k++) {
        uint64_t previous = (k + segments - 1) % segments;
        PathOffsetSegment(p, n, previous, distance, &a, &b);
        PathOffsetSegment(p, n, k, distance, &c, &d);
        PathPoint vertex = p[k];
        PathPoint before = p[(k + n - 1) % n], after = p[(k + 1) % n];
        float cross = PathCross(PathSub(vertex, before), PathSub(after, vertex));
        bool outer = right ? cross < 0 : cross > 0;
        if (style->join == kPathJoinRound) {
            float angleA = atan2f(b.y - vertex.y, b.x - vertex.x);
            float angleB = atan2f(c.y - vertex.y, c.x - vertex.x);
            if (angleB > angleA) angleB -= 2 * kPathPi;
            bool small = angleA - angleB < kPathPi;
            uint32_t count = PathRoundPointCount(width);
            // The side without the arc is the inner side of the turn.
            if (right) {
                if (small)
                    PathArcPoints(out, count, vertex, angleA, angleB, width);
                else
                    PathStrokeJoin(out, a, b, c, d, vertex, 0, INFINITY);
            } else {
                if (small)
                    PathStrokeJoin(out, a, b, c, d, vertex, 0, INFINITY);
                else
                    PathArcPoints(out, count, vertex, angleA, angleB + 2 * kPathPi, width);
            }
        } else if (outer) {
            float limit = style->join == kPathJoinMiter ? width + style->miterExtra : 0.0f;
            PathStrokeJoin(out, a, b, c, d, vertex, 1, limit);
        } else {
            PathStrokeJoin(out, a, b, c, d, vertex, 0, INFINITY);
        }
    }
    if (open) {
        PathOffsetSegment(p, n, n - 2, distance, &a, &b);
        PathPointListAdd(out, b);
    }
}

// One cap from `from` (end of one side) to `to` (end of the other side)
// around path end point `end`, extending along the outward direction.
static void PathStrokeCap(PathEdgeList* edges, PathPoint from, PathPoint to, PathPoint outward,
                          const PathStrokeStyle* style) {
    PathPointList cap = {};
    float half = (style->leftWidth + style->rightWidth) * 0.5f;
    PathPointListAdd(&cap, from);
    if (style->cap == kPathCapSquare) {
        PathPointListAdd(&cap, {from.x + outward.x * half, from.y + outward.y * half});
        PathPointListAdd(&cap, {to.x + outward.x * half, to.y + outward.y * half});
    } else if (style->cap == kPathCapRound) {
        // Centred between the two side ends, so the half circle meets both even
        // when the widths differ; for equal widths this is the path's end point.
        PathPoint centre = {(from.x + to.x) * 0.5f, (from.y + to.y) * 0.5f};
        float angle = atan2f(to.y - centre.y, to.x - centre.x);
        PathArcPoints(&cap, PathRoundPointCount(half), centre, angle + kPathPi, angle, half);
    }
    PathPointListAdd(&cap, to);
    PathEdgeListAddPolygon(edges, cap.points, 1, 1, cap.count);
    PathPointListFree(&cap);
}

void PathStrokePolyline(PathEdgeList* edges, const PathPoint* points, uint64_t count, const PathStrokeStyle* style,
                        int open) {
    if (count < 2) return;
    // Repeated points would give segments without a direction.
    PathPointList clean = {};
    for (uint64_t i = 0; i < count; i++) {
        if (clean.count && PathDistanceSquared(clean.points[clean.count - 1], points[i]) < 0.01f) continue;
        PathPointListAdd(&clean, points[i]);
    }
    uint64_t n = clean.count;
    const PathPoint* p = clean.points;
    if (!open && n >= 2 && PathDistanceSquared(p[n - 1], p[0]) < 0.01f) n--;
    if (n < 2) {
        PathPointListFree(&clean);
        return;
    }
    bool isOpen = open || n == 2;
    PathPointList right = {}, left = {};
    PathStrokeSide(&right, p, n, style, isOpen, true);
    PathStrokeSide(&left, p, n, style, isOpen, false);
    PathEdgeListAddPolygon(edges, right.points, 1, isOpen, right.count);
    PathEdgeListAddPolygon(edges, left.points, -1, isOpen, left.count);
    if (isOpen && right.count && left.count) {
        PathPoint endDirection = PathSub(p[n - 1], p[n - 2]);
        float length = sqrtf(endDirection.x * endDirection.x + endDirection.y * endDirection.y);
        endDirection = {endDirection.x / length, endDirection.y / length};
        PathStrokeCap(edges, right.points[right.count - 1], left.points[left.count - 1], endDirection, style);
        PathPoint startDirection = PathSub(p[0], p[1]);
        length = sqrtf(startDirection.x * startDirection.x + startDirection.y * startDirection.y);
        startDirection = {startDirection.x / length, startDirection.y / length};
        PathStrokeCap(edges, left.points[0], right.points[0], startDirection, style);
    }
    PathPointListFree(&right);
    PathPointListFree(&left);
    PathPointListFree(&clean);
}

PathEdgeList PathStroke(const PathOutline* outline, const PathStrokeStyle* style, uint32_t open) {
    PathEdgeList list = PathEdgeListEmpty();
    if (outline->pointCount >= 2) {
        uint64_t start = 0;
        for (uint64_t c = 0; c <= outline->contourEndCount; c++) {
            uint64_t end = c < outline->contourEndCount ? outline->contourEnds[c] : outline->pointCount;
            if (end > outline->pointCount) end = outline->pointCount;
            if (end > start) {
                PathStrokePolyline(&list, outline->points + start, end - start, style, (open & 1) ? 1 : 0);
                start = end;
            }
        }
    }
    if (!list.count) {
        PathEdgeListFree(&list);
        list.xMin = list.xMax = list.yMin = list.yMax = 0;
    }
    return list;
}

static float PathDashLength(float length) { return length > 0.0f && std::isfinite(length) ? length : 0.0f; }

static void PathDashAddPoint(PathPointList* run, PathPoint point) {
    if (run->count && PathDistanceSquared(run->points[run->count - 1], point) < 0.01f) return;
    PathPointListAdd(run, point);
}

PathEdgeList PathStrokeDashed(const PathOutline* outline, const PathDash* dashes, uint64_t dashCount, uint32_t open) {
    PathEdgeList list = PathEdgeListEmpty();
    uint64_t n = outline->pointCount;
    double period = 0;
    for (uint64_t i = 0; i < dashCount; i++) period += PathDashLength(dashes[i].on) + PathDashLength(dashes[i].off);
    if (n < 2 || !dashCount || !(period > 0)) {
        list.xMin = list.xMax = list.yMin = list.yMax = 0;
        return list;
    }
    const PathPoint* p = outline->points;
    // A closed outline walks its closing segment first.
    bool closed = (open & 1) == 0;
    uint64_t walkCount = closed ? n + 1 : n;
    auto walkPoint = [&](uint64_t i) { return closed ? p[(i + n - 1) % n] : p[i]; };

    PathPointList run = {};
    uint64_t entry = 0, runs = 0;
    bool on = true;
    float remaining = PathDashLength(dashes[0].on);
    PathDashAddPoint(&run, walkPoint(0));
    for (uint64_t i = 0; i + 1 < walkCount && runs < kPathDashRunLimit; i++) {
        PathPoint a = walkPoint(i), b = walkPoint(i + 1);
        float length = sqrtf(PathDistanceSquared(a, b));
        if (!std::isfinite(length)) continue;
        float used = 0.0f;
        while (length - used > remaining && runs < kPathDashRunLimit) {
            used += remaining;
            float t = used / length;
            PathPoint q = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            if (on) {
                PathDashAddPoint(&run, q);
                if (run.count >= 2 && dashes[entry].style)
                    PathStrokePolyline(&list, run.points, run.count, dashes[entry].style, 1);
                run.count = 0;
                on = false;
                remaining = PathDashLength(dashes[entry].off);
            } else {
                run.count = 0;
                PathDashAddPoint(&run, q);
                entry = (entry + 1) % dashCount;
                on = true;
                remaining = PathDashLength(dashes[entry].on);
            }
            runs++;
        }
        remaining -= length - used;
        if (on) PathDashAddPoint(&run, b);
    }
    if (on && run.count >= 2 && dashes[entry].style)
        PathStrokePolyline(&list, run.points, run.count, dashes[entry].style, 1);
    PathPointListFree(&run);
    if (!list.count) {
        PathEdgeListFree(&list);
        list.xMin = list.xMax = list.yMin = list.yMax = 0;
    }
    return list;
}
