// Curve data: the default block, freeing, and the serialised stream
// (version byte, 32 curves, step patterns, tap gains, author, notes).
#include "engine/ShapeData.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/Hash.h"

// The reader and writer size their buffers by these sizeof values but step through them in fixed
// 2- and 4-byte fields, so a changed type or count must not compile unnoticed.
static_assert(sizeof(ShapeData::stepPatterns) == 12, "six u16 step patterns are 12 bytes in the stream");
static_assert(sizeof(ShapeData::tapGains) == 384, "three instances of 32 f32 gains are 384 bytes in the stream");

// Readers of the older curve form: a first word from 0xFF00 up is a marker.
constexpr uint16_t kShapeMarkerRangeStart = 0xFF00;

// Covers the point count only through the length of the hashed bytes. A shape without points
// hashes its loop point alone.
uint64_t ShapeHash(const Shape* shape) {
    uint16_t loop = shape->loopPoint;
    uint64_t pointBytes = shape->points ? (uint64_t)shape->pointCount * sizeof(ShapePoint) : 0;
    uint64_t hash = HashFNV1a64Pair(shape->points, pointBytes, &loop, sizeof loop);
    return hash ? hash : 1; // 0 stands for "not known"
}

// ShapeTablesRefresh rebuilds a generator table only when this value differs, so a writer that
// skips the call leaves the engine playing the old curve.
void ShapeChanged(Shape* shape) { shape->fingerprint = ShapeHash(shape); }

// Expects a shape without points, as the old pointer is overwritten and not freed. On failure the
// count stays as it was.
static bool ShapeSetPoints(Shape* shape, const ShapePoint* points, int count) {
    shape->points = static_cast<ShapePoint*>(std::calloc(static_cast<size_t>(count), sizeof(ShapePoint)));
    if (!shape->points) {
        return false;
    }
    std::memcpy(shape->points, points, sizeof(ShapePoint) * static_cast<size_t>(count));
    shape->pointCount = static_cast<uint16_t>(count);
    shape->loopPoint = 0;
    ShapeChanged(shape);
    return true;
}

ShapeData* ShapeDataCreateDefault() {
    // A point's curvature shapes the segment that ends at it, so zeros give straight lines. This
    // curve climbs to 0.5 within the first sixteenth and takes the rest of the range for the other
    // half.
    static const ShapePoint generatorCurve[3] = {{0, 0, 0}, {0.0625f, 0.5f, 0}, {1, 1, 0}};
    static const ShapePoint rampCurve[3] = {{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, 0}};
    static const ShapePoint triangleCurve[3] = {{0, 0, 0}, {0.5f, 1, 0}, {1, 0, 0}};

    // Zeroed memory matters here: ShapeDataFree may run on a half-filled block, where the curves
    // not yet reached must hold null pointers.
    ShapeData* data = static_cast<ShapeData*>(std::calloc(1, sizeof(ShapeData)));
    if (!data) {
        return nullptr;
    }
    for (int i = 0; i < kShapeCount; i++) {
        // Curves 0-5 get the generator curve, 6-14 the ramp and 15-31 the triangle.
        const ShapePoint* points = i <= 5 ? generatorCurve : i <= 14 ? rampCurve : triangleCurve;
        if (!ShapeSetPoints(&data->shapes[i], points, 3)) {
            ShapeDataFree(data);
            return nullptr;
        }
    }
    for (int i = 0; i < kShapeStepPatternCount; i++) {
        // Bits 0, 2, 4, 5 and 6 are set in each byte, so steps 0, 2, 4, 5, 6 and 8, 10, 12, 13, 14
        // are on.
        data->stepPatterns[i] = 0x7575;
    }
    static const struct {
        int tap;
        float gain;
    } taps[] = {{4, 0.8f}, {8, 0.4f}, {12, 0.2f}};
    for (int instance = 0; instance < kShapeTapGainInstances; instance++) {
        for (const auto& t : taps) {
            // Tap k fills the pair 2k and 2k + 1: tap 4 sets entries 8 and 9 to 0.8, tap 12 sets
            // 24 and 25 to 0.2. The direct pair 0 and 1 stays 0.
            data->tapGains[instance][2 * t.tap] = t.gain;
            data->tapGains[instance][2 * t.tap + 1] = t.gain;
        }
    }
    std::strcpy(data->author, "author");
    return data;
}

void ShapeDataFree(ShapeData* data) {
    if (!data) {
        return;
    }
    // Both buffers go to free, so code that replaces either must allocate it with the malloc
    // family.
    for (Shape& shape : data->shapes) {
        std::free(shape.points);
        std::free(shape.editorData);
    }
    std::free(data);
}

// --- Writing ----------------------------------------------------------------
// Little-endian fields, written byte by byte so the stream does not depend on
// the machine's order.

static void PutU16(uint8_t* out, uint16_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}

static void PutF32(uint8_t* out, float f) {
    uint32_t v;
    // Copies the bit pattern instead of converting the number, so the float comes back bit for
    // bit.
    std::memcpy(&v, &f, 4);
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

static uint16_t GetU16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | (in[1] << 8)); }

static float GetF32(const uint8_t* in) {
    // Widened before the shift: a top byte of 0x80 or more, shifted by 24 as an int, would reach
    // the sign bit.
    uint32_t v = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                 (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// The default data takes 2021 bytes: 1 for the version, 32 x (6 + 3 x 12) for the curves, 12 for
// the patterns, 384 for the gains and 280 for the texts. After a failure the stream keeps what was
// already written.
bool ShapeDataWrite(const ShapeData* data, const StreamRecord* record) {
    uint8_t version = kShapeStreamVersion;
    if (!StreamWrite(record, &version, 1)) {
        return false;
    }
    for (const Shape& shape : data->shapes) {
        uint8_t head[6];
        // The marker cannot be mistaken for an older form's count, which ends at 20,000. ShapeRead
        // expects this order: marker, loop point, count.
        PutU16(head, kShapeStreamMarker);
        PutU16(head + 2, shape.loopPoint);
        PutU16(head + 4, shape.pointCount);
        if (!StreamWrite(record, head, sizeof head)) {
            return false;
        }
        for (int i = 0; i < shape.pointCount; i++) {
            uint8_t point[12];
            PutF32(point, shape.points[i].x);
            PutF32(point + 4, shape.points[i].y);
            PutF32(point + 8, shape.points[i].curvature);
            if (!StreamWrite(record, point, sizeof point)) {
                return false;
            }
        }
    }
    uint8_t patterns[sizeof data->stepPatterns];
    for (int i = 0; i < kShapeStepPatternCount; i++) {
        PutU16(patterns + 2 * i, data->stepPatterns[i]);
    }
    uint8_t gains[sizeof data->tapGains];
    // The gains are walked as one run of 96 floats, instance after instance; ShapeDataRead fills
    // them in the same order.
    const float* gain = &data->tapGains[0][0];
    for (int i = 0; i < kShapeTapGainInstances * kShapeTapGainCount; i++) {
        PutF32(gains + 4 * i, gain[i]);
    }
    return StreamWrite(record, patterns, sizeof patterns) && StreamWrite(record, gains, sizeof gains) &&
           StreamWrite(record, data->author, sizeof data->author) &&
           StreamWrite(record, data->patchNotes, sizeof data->patchNotes);
}

// --- Reading ----------------------------------------------------------------

static bool ReadU16(StreamFunction read, uint64_t context, uint16_t* value) {
    uint8_t bytes[2];
    if (!read(context, bytes, 2)) {
        return false;
    }
    *value = GetU16(bytes);
    return true;
}

// The shape must hold no points on entry, since the pointer is overwritten without a free.
bool ShapeRead(Shape* shape, StreamFunction read, uint64_t context) {
    if (!read) {
        return false;
    }
    uint16_t first, loopPoint = 0, count;
    if (!ReadU16(read, context, &first)) {
        return false;
    }
    // A first word of 3 is itself the count, and the loop point stays 0. With 0xFFFF the next two
    // words are the loop point and the count.
    if (first >= kShapeMarkerRangeStart) {
        if (first != kShapeStreamMarker || !ReadU16(read, context, &loopPoint) || !ReadU16(read, context, &count)) {
            return false;
        }
    } else {
        count = first;
    }
    // Checked before the allocation, which limits it to 20,000 x 12 = 240,000 bytes whatever the
    // stream claims.
    if (count < kShapePointCountMinimum || count > kShapePointCountMaximum) {
        return false;
    }
    shape->points = static_cast<ShapePoint*>(std::calloc(count, sizeof(ShapePoint)));
    if (!shape->points) {
        return false;
    }
    shape->pointCount = count;
    // A loop start past the last point names no point; every reader (engine,
    // curve editor) may then treat it as "no loop" instead of indexing past
    // the array.
    shape->loopPoint = loopPoint < count ? loopPoint : 0;
    for (int i = 0; i < count; i++) {
        uint8_t bytes[12];
        if (!read(context, bytes, sizeof bytes)) {
            // The points stay attached to the shape; ShapeDataRead then releases them with the
            // whole block.
            return false;
        }
        ShapePoint p = {GetF32(bytes), GetF32(bytes + 4), GetF32(bytes + 8)};
        // Written as "inside" tests so that NaN fails them too.
        bool valid = p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1 && p.curvature >= -kShapeCurvatureLimit &&
                     p.curvature <= kShapeCurvatureLimit;
        if (!valid) {
            return false;
        }
        shape->points[i] = p;
    }
    // Hashed here, on the reader's thread, and not by the render.
    ShapeChanged(shape);
    return true;
}

ShapeData* ShapeDataRead(const StreamRecord* record) {
    uint8_t version;
    // Version 0 is refused. A version above 2 is read with the layout of version 2.
    if (!StreamRead(record, &version, 1) || version == 0) {
        return nullptr;
    }
    // Zeroing lets ShapeDataFree clean up after a failure at any curve, and leaves both texts
    // empty for a version 1 stream.
    ShapeData* data = static_cast<ShapeData*>(std::calloc(1, sizeof(ShapeData)));
    if (!data) {
        return nullptr;
    }
    for (Shape& shape : data->shapes) {
        if (!ShapeRead(&shape, record->read, record->user)) {
            ShapeDataFree(data);
            return nullptr;
        }
    }
    // Read as raw bytes first and decoded only once the whole stream has arrived, as the fields
    // are little-endian on every machine.
    uint8_t patterns[sizeof data->stepPatterns];
    uint8_t gains[sizeof data->tapGains];
    bool ok = StreamRead(record, patterns, sizeof patterns) && StreamRead(record, gains, sizeof gains);
    if (ok && version >= 2) {
        ok = StreamRead(record, data->author, sizeof data->author) &&
             StreamRead(record, data->patchNotes, sizeof data->patchNotes);
    }
    if (!ok) {
        ShapeDataFree(data);
        return nullptr;
    }
    for (int i = 0; i < kShapeStepPatternCount; i++) {
        data->stepPatterns[i] = GetU16(patterns + 2 * i);
    }
    float* gain = &data->tapGains[0][0];
    for (int i = 0; i < kShapeTapGainInstances * kShapeTapGainCount; i++) {
        // A NaN or infinite gain would poison the delay lines for good.
        float g = GetF32(gains + 4 * i);
        // One bad gain becomes 0 and the rest of the patch still loads, whereas a bad curve point
        // rejects the whole stream.
        gain[i] = std::isfinite(g) ? g : 0.0f;
    }
    // The stream may fill all 40 or 240 bytes without a zero, so the last byte is forced to end
    // the text.
    data->author[kShapeAuthorBytes - 1] = 0;
    data->patchNotes[kShapePatchNotesBytes - 1] = 0;
    return data;
}
