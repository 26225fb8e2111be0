// The patch's curve, pattern and author data: 32 breakpoint curves, the
// trancegate step patterns, the pattern-delay tap gains, the author text, a
// further text kept with the patch, and the sample-slot id. The engine reads
// it during every render; it is replaced only under the instance's engine
// mutex (see EngineMessage.h, messages 63-66).
#pragma once

#include <cstdint>

#include "base/Stream.h"

constexpr int kShapeCount = 32;
constexpr int kShapePointCountMinimum = 2;
constexpr int kShapePointCountMaximum = 20000;
constexpr float kShapeCurvatureLimit = 20.0f; // curvature lies in [-20, 20]
constexpr int kShapeStepPatternCount = 6;     // left and right of the three trancegates
constexpr int kShapeTapGainInstances = 3;
constexpr int kShapeTapGainCount = 32; // [0],[1] direct; [2k],[2k+1] tap k (1-15)
constexpr int kShapeAuthorBytes = 40;
constexpr int kShapePatchNotesBytes = 240;
constexpr uint8_t kShapeStreamVersion = 2; // 1 ends after the tap gains
constexpr uint16_t kShapeStreamMarker = 0xFFFF;

struct ShapePoint {
    float x;         // [0, 1], ascending along the curve
    float y;         // [0, 1]
    float curvature; // [-20, 20]
};
static_assert(sizeof(ShapePoint) == 12, "a curve point is stored as three f32");

struct Shape {
    uint16_t pointCount; // 2-20,000 in valid data
    uint16_t loopPoint;  // loop start point index, 0 = none
    ShapePoint* points;  // malloc'd; editing code may realloc under the engine mutex
    void* editorData;    // owned by the shape, freed with it (malloc'd by the curve editor)
    // Hash of the points and loop point as last changed (ShapeChanged), 0
    // when unknown. The engine's curve tables follow it: hashing a curve of
    // 20,000 points at every render would cost more than the render.
    uint64_t fingerprint;
};

struct ShapeData {
    Shape shapes[kShapeCount];                     // engine uses 0-5 generators, 13-14 math, 18-20 LFOs
    uint16_t stepPatterns[kShapeStepPatternCount]; // bit s = step s on
    float tapGains[kShapeTapGainInstances][kShapeTapGainCount];
    char author[kShapeAuthorBytes];         // zero-terminated
    char patchNotes[kShapePatchNotesBytes]; // zero-terminated; stored and loaded only
    uint64_t sampleId;                      // sample chosen in sample slot 0 (the only slot); not serialised
};

// Hash of a curve's points and its loop point, never 0.
uint64_t ShapeHash(const Shape* shape);
// Records a change of a curve: every writer of a curve's points or loop
// point calls it after the change, in the same hold of the engine mutex
// (the reader and the default data do it themselves).
void ShapeChanged(Shape* shape);

// The default data of a new instance (engine message 63). Null only when
// memory is exhausted.
ShapeData* ShapeDataCreateDefault();
// Frees every curve's two buffers, then the block. Null is allowed.
void ShapeDataFree(ShapeData* data);

// Writes the serialised curve data (version 2) through the record's write
// function; false at the first failed write.
bool ShapeDataWrite(const ShapeData* data, const StreamRecord* record);
// Reads serialised curve data into a new block; null when the stream is
// short or invalid (nothing is leaked). Outside bytes: every count and value
// is checked before use.
ShapeData* ShapeDataRead(const StreamRecord* record);

// Reads one curve: marker form (0xFFFF, loop point, count) or the older form
// (count below 0xFF00, loop point 0). False on a short read, a count outside
// 2-20,000, a marker from 0xFF00 to 0xFFFE or a point outside its range; the
// count and partly filled points then stay in the shape for its owner to free.
// A loop point at or past the point count is read as 0 (no loop).
bool ShapeRead(Shape* shape, StreamFunction read, uint64_t context);
