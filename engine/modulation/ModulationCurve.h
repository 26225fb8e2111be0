// Curve reads for the LFOs (curves 18-20) and the math modulators' remapping
// (curves 13-14).
//
// The same breakpoint evaluation as the voice path's ShapeEvaluate, but with
// a binary search over the points: the modulators read a curve for every
// voice in every control block, and a curve may hold 20,000 points. The
// position is clamped into [0, 1] first (NaN reads at 0), so a source value
// beyond the range reads the curve's end instead of extrapolating.
//
// Audio thread; no allocation.
#pragma once

#include <cmath>

#include "engine/FastMath.h"
#include "engine/ShapeData.h"

// t^e for t in [0, 1] and e >= 1, the power of the envelope and curve
// shapes, as 2^(e log2 t) with short polynomials in parallel (Estrin) form:
// every voice evaluates several per control block, so latency counts.
// Relative error below 2e-4 up to e = 21, far below what a modulation
// curve shows; exact at the ends.
static inline float ModulationPower(float t, float e) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    uint32_t bits = FastFloatBits(t);
    float exponent = (float)((int32_t)(bits >> 23) - 127);
    float x = FastFloatFromBits((bits & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
    float x2 = x * x;
    // log2(1 + x) = x g(x) on [0, 1), least-squares fit (error 1.2e-5).
    float g = (1.44268325f - 0.72044237f * x) +
              x2 * ((0.469301688f - 0.303389668f * x) + x2 * (0.146433615f - 0.0345952114f * x));
    float y = e * (exponent + x * g);
    if (y < -126.0f) return 0.0f;
    int32_t whole = (int32_t)y;
    whole -= (float)whole > y ? 1 : 0;
    float f = y - (float)whole;
    float f2 = f * f;
    // 2^f on [0, 1), least-squares fit (error 3.8e-6).
    float p = (1.000003597f + 0.6929695509f * f) + f2 * ((0.2416213226f + 0.05171773551f * f) + f2 * 0.01368398287f);
    return FastFloatFromBits(FastFloatBits(p) + ((uint32_t)whole << 23));
}

// Value of curve `curve` of `shapes` at x: 0 without data or for an invalid
// curve (fewer than 2 or more than 20,000 points), -1 where the segment
// leaves [0, 1]. With `useLoop`, x maps into the part from the loop point on.
float ModulationCurveRead(const ShapeData* shapes, int curve, bool useLoop, float x);

// Segments closer together than this are a step: the right point's y holds.
constexpr float kCurveMinimumSegment = 0.0001f;

// The same, inline for the modulators' per-block reads.
static inline float ModulationCurveReadInline(const ShapeData* shapes, int curve, bool useLoop, float x) {
    if (shapes == nullptr || curve < 0 || curve >= kShapeCount) return 0.0f;
    const Shape* shape = &shapes->shapes[curve];
    int count = shape->pointCount;
    const ShapePoint* points = shape->points;
    if (points == nullptr || count < kShapePointCountMinimum || count > kShapePointCountMaximum) return 0.0f;

    x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    int loop = shape->loopPoint;
    if (useLoop && loop > 0 && loop < count) {
        float loopX = points[loop].x;
        x = loopX + x * (1.0f - loopX);
    }

    // Last point with P.x <= x (the points ascend in x).
    if (!(points[0].x <= x)) return points[0].y;
    int low = 0, high = count - 1;
    while (low < high) {
        int middle = (low + high + 1) / 2;
        if (points[middle].x <= x)
            low = middle;
        else
            high = middle - 1;
    }
    const ShapePoint* p = &points[low];
    float qx = 1.0f, qy = p->y, c = 0.0f;
    if (low + 1 < count) {
        qx = points[low + 1].x;
        qy = points[low + 1].y;
        c = points[low + 1].curvature;
    }
    float span = qx - p->x;
    float t = span >= kCurveMinimumSegment ? (x - p->x) / span : 1.0f;
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; // only unordered points leave [0, 1]
    if (c > 0.0f)
        t = ModulationPower(t, c + 1.0f);
    else if (c < 0.0f)
        t = 1.0f - ModulationPower(1.0f - t, 1.0f - c);
    float y = p->y + t * (qy - p->y);
    return (y >= 0.0f && y <= 1.0f) ? y : -1.0f;
}
