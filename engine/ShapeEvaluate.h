// Breakpoint curve evaluation and the cached 128-point tables through which
// the generators read their six curves.
#pragma once

#include <cstdint>

struct ShapeData;

constexpr uint32_t kShapeTableLength = 128;
constexpr uint32_t kShapeGeneratorCurveCount = 6; // curves 0-5

// A generator curve sampled at i / 128. Next[i] is Table[i + 1] (wrapping),
// moved by a whole unit when the curve jumps by more than a half there, so
// that reading between the last and first entries stays continuous. Pair[i]
// is {Table[i], Next[i] - Table[i]}: the voice kernel fetches both with one
// load per voice.
struct ShapeTable {
    uint64_t fingerprint; // hash of the points and loop point it was built from; 0 = never built
    float table[kShapeTableLength];
    float next[kShapeTableLength];
    float pair[kShapeTableLength][2];
};

// Value of curve `index` at x: y in [0, 1], or -1 when the curve's segment
// leaves that range; 0 without data, for an index outside 0-31, or for a curve
// without 2 to 20,000 points. With `useLoop` x is mapped into the loop.
// Any thread; reads the points without a lock (the caller holds what guards them).
float ShapeEvaluate(const ShapeData* shapes, uint32_t index, bool useLoop, float x);

// Rebuilds the table of every generator curve whose fingerprint changed.
// Returns a bit per rebuilt curve. Audio thread: no allocation, and no
// hashing of a curve whose writer recorded its change.
uint32_t ShapeTablesRefresh(ShapeTable* tables, const ShapeData* shapes);

// Table read at x (any x: the table repeats with period 1).
static inline float ShapeTableRead(const ShapeTable* shape, float x) {
    float p = x * (float)kShapeTableLength;
    int32_t whole = (int32_t)p;
    int32_t lower = whole - (p < (float)whole ? 1 : 0);
    float fraction = p - (float)lower;
    uint32_t i = (uint32_t)whole & (kShapeTableLength - 1);
    float t = shape->table[i];
    return t + fraction * (shape->next[i] - t);
}
