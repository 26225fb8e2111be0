// Breakpoint curve evaluation and the generator curve tables.
#include "engine/ShapeEvaluate.h"

#include <cmath>

#include "base/Hash.h"
#include "engine/ShapeData.h"

float ShapeEvaluate(const ShapeData* shapes, uint32_t index, bool useLoop, float x) {
    if (!shapes || index >= (uint32_t)kShapeCount) return 0.0f;
    const Shape& shape = shapes->shapes[index];
    uint32_t count = shape.pointCount;
    if (count < (uint32_t)kShapePointCountMinimum || count > (uint32_t)kShapePointCountMaximum || !shape.points)
        return 0.0f;
    const ShapePoint* points = shape.points;

    uint32_t loop = shape.loopPoint;
    if (useLoop && loop > 0 && loop < count) {
        float loopX = points[loop].x;
        x = loopX + x * (1.0f - loopX);
    }

    // Last point at or before x. Before the first point the curve holds the
    // first point's y (reading from x = 0 instead would extrapolate the first
    // segment backwards, and a curved one to NaN).
    int32_t p = (int32_t)count - 1;
    while (p >= 0 && !(points[p].x <= x)) p--;
    if (p < 0) {
        p = 0;
        x = points[0].x;
    }
    const ShapePoint& left = points[p];
    float rightX = 1.0f, rightY = left.y, curvature = 0.0f;
    if ((uint32_t)p + 1 < count) {
        rightX = points[p + 1].x;
        rightY = points[p + 1].y;
        curvature = points[p + 1].curvature;
    }

    float width = rightX - left.x;
    float t = width >= 0.0001f ? (x - left.x) / width : 1.0f;
    if (curvature > 0.0f)
        t = std::pow(t, curvature + 1.0f);
    else if (curvature < 0.0f)
        t = 1.0f - std::pow(1.0f - t, 1.0f - curvature);
    float y = left.y + t * (rightY - left.y);
    return (y >= 0.0f && y <= 1.0f) ? y : -1.0f;
}

// The fingerprint a curve's table follows: the one its last writer stored
// (ShapeChanged), or its hash when a writer stored none.
static uint64_t ShapeFingerprint(const ShapeData* shapes, uint32_t index) {
    const Shape& shape = shapes->shapes[index];
    return shape.fingerprint ? shape.fingerprint : ShapeHash(&shape);
}

uint32_t ShapeTablesRefresh(ShapeTable* tables, const ShapeData* shapes) {
    if (!shapes) return 0;
    uint32_t rebuilt = 0;
    for (uint32_t curve = 0; curve < kShapeGeneratorCurveCount; curve++) {
        ShapeTable* shape = &tables[curve];
        uint64_t fingerprint = ShapeFingerprint(shapes, curve);
        if (fingerprint == shape->fingerprint) continue;
        shape->fingerprint = fingerprint;
        for (uint32_t i = 0; i < kShapeTableLength; i++)
            shape->table[i] = ShapeEvaluate(shapes, curve, false, (float)i / (float)kShapeTableLength);
        for (uint32_t i = 0; i < kShapeTableLength; i++) {
            float here = shape->table[i];
            float next = shape->table[(i + 1) % kShapeTableLength];
            if (next < here - 0.5f)
                next += 1.0f;
            else if (next > here + 0.5f)
                next -= 1.0f;
            shape->next[i] = next;
            shape->pair[i][0] = here;
            shape->pair[i][1] = next - here;
        }
        rebuilt |= 1u << curve;
    }
    return rebuilt;
}
