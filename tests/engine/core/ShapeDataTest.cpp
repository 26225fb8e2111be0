// Curve data and engine data messages 63-72: defaults, the serialised
// stream (golden file), round trips, old and hostile streams.
//
// Regenerate the golden file with TESSARY_UPDATE_GOLDEN=1 and review the
// diff: it is the byte image of a new instance's curve data in patch files
// and host state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "engine/EngineMessage.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"

namespace {

// Builds curve streams byte by byte, sends them through the engine's messages and checks what ends
// up in SynthState::shapes. Bytes writes the images, while Save and Load wrap the save and load
// messages in a StreamRecord. DefaultStream supplies the reference that fallback results are
// compared with. The CurveData fixture creates shape data before a test and frees it afterwards,
// and a load in between replaces that data. The closing tests build a whole engine instance from a
// patch-file image and check the float mode.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const std::string kGoldenPath = std::string(TESSARY_TEST_DIR) + "/golden/default_curve_stream.bin";

// Little-endian stream image built by hand, field by field.
struct Bytes {
    std::vector<uint8_t> data;
    // Each writer returns the object itself, so a chain of calls reads in stream order.
    Bytes& U8(uint8_t v) {
        data.push_back(v);
        return *this;
    }
    // Low byte first whatever the host's order: 0xFF12 is written as 12 FF.
    Bytes& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    // Writes the float's bit pattern, low half first. 1.0f is 0x3F800000 and becomes 00 00 80 3F.
    Bytes& F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U16(v & 0xFFFF).U16(v >> 16);
    }
    Bytes& Fill(uint8_t v, size_t count) {
        data.insert(data.end(), count, v);
        return *this;
    }
    Bytes& Text(const char* text, size_t size) {
        // The text must not be longer than size, or size - n wraps to a huge count. "author" in a
        // field of 40 gives 6 characters and 34 zeros.
        size_t n = std::strlen(text);
        data.insert(data.end(), text, text + n);
        return Fill(0, size - n);
    }
    Bytes& Curve(std::initializer_list<ShapePoint> points, uint16_t loop = 0) {
        // A header of three 16-bit words (marker, loop point, count) and then 12 bytes a point, so
        // a curve of three points takes 6 + 36 = 42 bytes.
        U16(0xFFFF).U16(loop).U16(static_cast<uint16_t>(points.size()));
        for (const ShapePoint& p : points) {
            F32(p.x).F32(p.y).F32(p.curvature);
        }
        return *this;
    }
    // The patterns and gains of default data.
    Bytes& DefaultPatternsAndGains() {
        // Six 16-bit patterns, each 0x7575.
        Fill(0x75, 12);
        for (int instance = 0; instance < 3; instance++) {
            for (int i = 0; i < 32; i++) {
                // Gains come in left and right pairs, so i = 8 and i = 9 both belong to tap 4 and
                // get 0.8. Three instances of 32 floats make 384 bytes.
                int tap = i / 2;
                F32(tap == 4 ? 0.8f : tap == 8 ? 0.4f : tap == 12 ? 0.2f : 0.0f);
            }
        }
        return *this;
    }
    // 32 curves as the defaults give them.
    Bytes& DefaultCurves() {
        // The defaults come in three groups. Curves 0-5 rise quickly and then slowly, 6-14 are
        // straight ramps, and 15-31 rise to 1 at the middle and fall back to 0.
        for (int i = 0; i < kShapeCount; i++) {
            if (i <= 5) {
                Curve({{0, 0, 0}, {0.0625f, 0.5f, 0}, {1, 1, 0}});
            } else if (i <= 14) {
                Curve({{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, 0}});
            } else {
                Curve({{0, 0, 0}, {0.5f, 1, 0}, {1, 0, 0}});
            }
        }
        return *this;
    }
};

std::vector<uint8_t> Save(SynthState* synth) {
    ByteBuffer buffer{};
    StreamRecord record = StreamRecordForWriting(&buffer);
    EngineMessageFlushToZero(synth, kEngineMessageShapesSave, 0, &record);
    EXPECT_EQ(record.error, 0);
    // Copied out first, because the buffer is freed before returning.
    std::vector<uint8_t> bytes(buffer.data, buffer.data + buffer.length);
    ByteBufferFree(&buffer);
    return bytes;
}

// Sends message 66 over the bytes; returns the record's error flag.
int Load(SynthState* synth, const std::vector<uint8_t>& bytes) {
    MemoryStream stream = MemoryStreamOverBytes(bytes.data(), bytes.size());
    StreamRecord record = StreamRecordForReading(&stream);
    // The new curve data is left in synth->shapes, also after a failure, when it holds the
    // defaults.
    EngineMessageFlushToZero(synth, kEngineMessageShapesLoad, 0, &record);
    return record.error;
}

std::vector<uint8_t> DefaultStream() {
    // A zeroed state is enough for the curve messages; no plugin instance is needed.
    SynthState synth{};
    EngineMessage(&synth, kEngineMessageShapesCreate, 0, nullptr);
    std::vector<uint8_t> bytes = Save(&synth);
    EngineMessage(&synth, kEngineMessageShapesFree, 0, nullptr);
    return bytes;
}

// Gives each test a zeroed SynthState holding default curve data. Tests may load over it as often
// as they like, since TearDown frees whatever shapes points to at the end.
class CurveData : public ::testing::Test {
protected:
    void SetUp() override {
        EngineMessage(&synth, kEngineMessageShapesCreate, 0, nullptr);
        ASSERT_NE(synth.shapes, nullptr);
    }
    void TearDown() override {
        EngineMessage(&synth, kEngineMessageShapesFree, 0, nullptr);
        // Freeing must also clear the pointer, so that nothing can use or free the old data later.
        EXPECT_EQ(synth.shapes, nullptr);
    }
    SynthState synth{};
};

TEST_F(CurveData, DefaultData) {
    const ShapeData& d = *synth.shapes;
    // The indexes sit in each group and at a border: 3 is in the first group, 14 and 15 lie either
    // side of the change to rising and falling curves, and 31 is the last.
    EXPECT_EQ(d.shapes[3].pointCount, 3);
    EXPECT_EQ(d.shapes[3].points[1].x, 0.0625f);
    EXPECT_EQ(d.shapes[14].points[1].y, 0.5f);
    EXPECT_EQ(d.shapes[15].points[1].y, 1.0f);
    EXPECT_EQ(d.shapes[31].points[2].y, 0.0f);
    for (const Shape& s : d.shapes) {
        EXPECT_EQ(s.loopPoint, 0);
        EXPECT_EQ(s.editorData, nullptr);
    }
    for (uint16_t pattern : d.stepPatterns) {
        EXPECT_EQ(pattern, 0x7575);
    }
    // The second index is tap * 2, plus 1 for the right side, so tap 8 right is 17.
    EXPECT_EQ(d.tapGains[2][8], 0.8f);  // tap 4 left
    EXPECT_EQ(d.tapGains[1][17], 0.4f); // tap 8 right
    EXPECT_EQ(d.tapGains[0][25], 0.2f); // tap 12 right
    EXPECT_EQ(d.tapGains[0][0], 0.0f);
    EXPECT_STREQ(d.author, "author");
    EXPECT_STREQ(d.patchNotes, "");
    EXPECT_EQ(d.sampleId, 0u);
}

TEST(CurveStream, DefaultStreamMatchesGoldenFile) {
    std::vector<uint8_t> bytes = DefaultStream();
    // version, 32 x (6 + 3 x 12), patterns 12, gains 384, author 40, notes 240
    ASSERT_EQ(bytes.size(), 2021u);
    Bytes expected;
    expected.U8(2).DefaultCurves().DefaultPatternsAndGains().Text("author", 40).Fill(0, 240);
    // Checks the layout independently of the golden file, which after an update merely repeats
    // what Save wrote.
    EXPECT_EQ(bytes, expected.data);

    if (std::getenv("TESSARY_UPDATE_GOLDEN")) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is read back below.
        std::ofstream(kGoldenPath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::ifstream file(kGoldenPath, std::ios::binary);
    ASSERT_TRUE(file) << "missing " << kGoldenPath;
    std::vector<uint8_t> golden((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, golden);
}

TEST_F(CurveData, RoundTripKeepsEveryField) {
    ShapeData& d = *synth.shapes;
    Shape& s = d.shapes[18];
    // Grows the heap block from three points to four. The block stays owned by the shape data and
    // is released with it.
    s.points = static_cast<ShapePoint*>(std::realloc(s.points, 4 * sizeof(ShapePoint)));
    // The x values stay in rising order (0, 0.5, 0.75, 1), and the curvatures -20 and 20 are large
    // values that must pass the load check.
    s.points[3] = {1, 0.25f, -20};
    s.points[2] = {0.75f, 1, 20};
    s.pointCount = 4;
    s.loopPoint = 2;
    d.stepPatterns[5] = 0x8001;
    d.tapGains[2][31] = 0.123f;
    // Fills 39 of the 40 bytes, leaving the last one, already zero, as the terminator.
    std::memset(d.author, 'A', 39);
    std::strcpy(d.patchNotes, "notes");
    std::vector<uint8_t> saved = Save(&synth);

    // Has no shape data yet, so the load must allocate it.
    SynthState other{};
    EXPECT_EQ(Load(&other, saved), 0);
    ASSERT_NE(other.shapes, nullptr);
    EXPECT_EQ(other.shapes->shapes[18].pointCount, 4);
    EXPECT_EQ(other.shapes->shapes[18].loopPoint, 2);
    EXPECT_EQ(other.shapes->shapes[18].points[2].curvature, 20.0f);
    EXPECT_EQ(other.shapes->stepPatterns[5], 0x8001);
    EXPECT_EQ(other.shapes->tapGains[2][31], 0.123f);
    EXPECT_EQ(std::string(other.shapes->author), std::string(39, 'A'));
    EXPECT_STREQ(other.shapes->patchNotes, "notes");
    // Saving again and comparing the bytes also covers fields that are not checked one by one
    // above.
    EXPECT_EQ(Save(&other), saved);
    // The fixture frees only its own synth, so this one is released by hand.
    EngineMessage(&other, kEngineMessageShapesFree, 0, nullptr);
}

TEST_F(CurveData, OlderFormsLoad) {
    // Version 1 ends after the gains: author and notes stay empty.
    Bytes v1;
    v1.U8(1).DefaultCurves().DefaultPatternsAndGains();
    EXPECT_EQ(Load(&synth, v1.data), 0);
    // The fixture's data had the author "author", so an empty text shows that the load replaced
    // it.
    EXPECT_STREQ(synth.shapes->author, "");
    EXPECT_STREQ(synth.shapes->patchNotes, "");
    EXPECT_EQ(synth.shapes->stepPatterns[0], 0x7575);

    // A curve without marker: count below 0xFF00, then the points; loop 0.
    Bytes old;
    // The first word after the version is 3, a count and not a marker, so the points follow at
    // once and there is no loop field.
    old.U8(2).U16(3).F32(0).F32(0).F32(0).F32(0.25f).F32(0.75f).F32(-1).F32(1).F32(1).F32(0);
    for (int i = 1; i < kShapeCount; i++) {
        // The remaining curves use the marked form, so one stream mixes both. Loop point 1 is the
        // last index of two points and is kept.
        old.Curve({{0, 0, 0}, {1, 1, 0}}, 1);
    }
    old.DefaultPatternsAndGains().Text("someone", 40).Text("", 240);
    EXPECT_EQ(Load(&synth, old.data), 0);
    EXPECT_EQ(synth.shapes->shapes[0].pointCount, 3);
    EXPECT_EQ(synth.shapes->shapes[0].loopPoint, 0);
    EXPECT_EQ(synth.shapes->shapes[0].points[1].y, 0.75f);
    EXPECT_EQ(synth.shapes->shapes[1].loopPoint, 1);
    EXPECT_STREQ(synth.shapes->author, "someone");
}

TEST_F(CurveData, LoopPointPastTheLastPointMeansNoLoop) {
    Bytes b;
    // In the first curve, loop point 2 is the last index of three points and stays. In the second,
    // with two points, the same 2 is one past the end and becomes 0.
    b.U8(2).Curve({{0, 0, 0}, {0.5f, 1, 0}, {1, 0, 0}}, 2).Curve({{0, 0, 0}, {1, 1, 0}}, 2);
    b.Curve({{0, 0, 0}, {1, 1, 0}}, 0xFFFF);
    for (int i = 3; i < kShapeCount; i++) {
        b.Curve({{0, 0, 0}, {1, 1, 0}});
    }
    b.DefaultPatternsAndGains().Text("", 40).Text("", 240);
    EXPECT_EQ(Load(&synth, b.data), 0);
    EXPECT_EQ(synth.shapes->shapes[0].loopPoint, 2);
    EXPECT_EQ(synth.shapes->shapes[1].loopPoint, 0);
    EXPECT_EQ(synth.shapes->shapes[2].loopPoint, 0);
}

TEST_F(CurveData, FortyByteAuthorLoadsAs39Characters) {
    Bytes b;
    // Neither text has a terminator, so the load must cut each one by a character to make room for
    // it.
    b.U8(2).DefaultCurves().DefaultPatternsAndGains().Fill('x', 40).Fill('y', 240);
    EXPECT_EQ(Load(&synth, b.data), 0);
    EXPECT_EQ(std::string(synth.shapes->author), std::string(39, 'x'));
    EXPECT_EQ(std::string(synth.shapes->patchNotes), std::string(239, 'y'));
}

TEST_F(CurveData, PointCountLimits) {
    // Both limits and their outer neighbours, plus 0xFEFF, the largest count that would still fit
    // the form without a marker.
    for (int count : {1, 2, 20000, 20001, 0xFEFF}) {
        Bytes b;
        b.U8(2).U16(0xFFFF).U16(0).U16(static_cast<uint16_t>(count));
        for (int i = 0; i < count; i++) {
            // Keeps x in the range from 0 up to but not including 1, so the count alone decides
            // whether the stream is valid.
            b.F32(i / float(count)).F32(0.5f).F32(0);
        }
        for (int i = 1; i < kShapeCount; i++) {
            b.Curve({{0, 0, 0}, {1, 1, 0}});
        }
        b.DefaultPatternsAndGains().Text("", 40).Text("", 240);
        bool valid = count >= 2 && count <= 20000;
        EXPECT_EQ(Load(&synth, b.data), valid ? 0 : 1) << count;
        // After a failure the count is 3, that of the default curve, and not the one left by the
        // load before.
        EXPECT_EQ(synth.shapes->shapes[0].pointCount, valid ? count : 3) << count;
    }
}

// Every hostile or cut-off stream fails with the error flag set and leaves the
// instance with the default curve data, never without any.
TEST_F(CurveData, InvalidStreamsFallBackToDefaults) {
    // Puts the given bytes in place of the first curve and keeps the rest of the stream valid, so
    // a failure comes from that curve alone.
    auto withFirstCurve = [](std::function<void(Bytes&)> firstCurve) {
        Bytes b;
        b.U8(2);
        firstCurve(b);
        for (int i = 1; i < kShapeCount; i++) {
            b.Curve({{0, 0, 0}, {1, 1, 0}});
        }
        b.DefaultPatternsAndGains().Text("", 40).Text("", 240);
        return b.data;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"version 0", Bytes().U8(0).DefaultCurves().DefaultPatternsAndGains().Fill(0, 280).data},
        {"marker 0xFF12", withFirstCurve([](Bytes& b) { b.U16(0xFF12).U16(0).U16(2).Fill(0, 24); })},
        {"marker 0xFF00", withFirstCurve([](Bytes& b) { b.U16(0xFF00).U16(0).U16(2).Fill(0, 24); })},
        {"x 1.5", withFirstCurve([](Bytes& b) {
             b.Curve({{0, 0, 0}, {1.5f, 1, 0}});
         })},
        {"y -0.1", withFirstCurve([](Bytes& b) {
             b.Curve({{0, -0.1f, 0}, {1, 1, 0}});
         })},
        {"x NaN", withFirstCurve([](Bytes& b) {
             b.Curve({{kNaN, 0, 0}, {1, 1, 0}});
         })},
        {"curvature 20.5", withFirstCurve([](Bytes& b) {
             b.Curve({{0, 0, 20.5f}, {1, 1, 0}});
         })},
        {"count 0", withFirstCurve([](Bytes& b) { b.U16(0xFFFF).U16(0).U16(0); })},
        {"old-form count 1", withFirstCurve([](Bytes& b) { b.U16(1).F32(0).F32(0).F32(0); })},
        {"count past the end", withFirstCurve([](Bytes& b) { b.U16(0xFFFF).U16(0).U16(5000); })},
    };
    std::vector<uint8_t> defaults = DefaultStream();
    for (const Case& c : cases) {
        EXPECT_EQ(Load(&synth, c.bytes), 1) << c.name;
        ASSERT_NE(synth.shapes, nullptr) << c.name;
        // Comparing whole streams shows that nothing from the partly read input survives.
        EXPECT_EQ(Save(&synth), defaults) << c.name;
    }

    // Every truncation of a valid version-2 stream is short somewhere.
    std::vector<uint8_t> full = DefaultStream();
    // Covers the lengths 0 to 2020, so the cut falls inside and between all the fields.
    for (size_t length = 0; length < full.size(); length++) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + length);
        ASSERT_EQ(Load(&synth, cut), 1) << length;
        ASSERT_NE(synth.shapes, nullptr) << length;
    }
    // The complete stream loads into the same synth, so the failures before it leave nothing that
    // blocks a later load.
    EXPECT_EQ(Load(&synth, full), 0);
}

TEST_F(CurveData, NonFiniteTapGainsAreZeroed) {
    Bytes b;
    b.U8(2).DefaultCurves().Fill(0x75, 12);
    // A gain that is not finite is replaced with 0 and the load succeeds, whereas a NaN in a curve
    // point fails the whole stream.
    b.F32(std::numeric_limits<float>::infinity()).F32(std::numeric_limits<float>::quiet_NaN()).F32(0.5f);
    // The three gains above took 12 of the 384 bytes.
    b.Fill(0, 384 - 12).Text("", 40).Text("", 240);
    EXPECT_EQ(Load(&synth, b.data), 0);
    EXPECT_EQ(synth.shapes->tapGains[0][0], 0.0f);
    EXPECT_EQ(synth.shapes->tapGains[0][1], 0.0f);
    EXPECT_EQ(synth.shapes->tapGains[0][2], 0.5f);
}

TEST_F(CurveData, MessagesWithoutEffectLeaveStateAlone) {
    ShapeData* before = synth.shapes;
    // Takes numbers inside the range 63-72 that must do nothing here, and others outside it, such
    // as 62 and 73. The data pointer is null, so none of them may rely on it.
    for (int message : {0, 52, 53, 62, 67, 68, 69, 70, 73, -1}) {
        EngineMessageFlushToZero(&synth, message, 0, nullptr);
        EXPECT_EQ(synth.shapes, before) << message;
        EXPECT_EQ(synth.engine, nullptr) << message;
    }
    // Saving without a write function fails visibly.
    StreamRecord record{};
    EngineMessage(&synth, kEngineMessageShapesSave, 0, &record);
    EXPECT_EQ(record.error, 1);
}

// Message 71 builds a separate engine instance from a patch-file image and 72
// destroys it.
TEST(EngineInstance, CreateFromPatchFileImageAndDestroy) {
    Bytes file;
    file.U16(0x5C54).U16(0x4026).U16(0xB8D6).U16(0x58F2).Fill(0, 8).Text("file", 100);
    for (int i = 0; i < 4000; i++) {
        file.F32(i == 5 ? 3.6f : i == 1 ? 1.7f : 0.25f);
    }
    file.Fill(0, 4);
    ASSERT_EQ(file.data.size(), 16120u);
    std::vector<uint8_t> curves = DefaultStream();
    // The curve stream follows the fixed-size part directly, with no length or marker between
    // them.
    file.data.insert(file.data.end(), curves.begin(), curves.end());

    MemoryStream stream = MemoryStreamOverBytes(file.data.data(), file.data.size());
    StreamRecord record = StreamRecordForReading(&stream);
    // The state argument is null because no instance exists yet; the new one is handed back
    // through the record.
    EngineMessage(nullptr, kEngineMessageInstanceCreate, 0, &record);
    SynthState* instance = EngineMessageInstanceFromRecord(&record);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(record.error, 0);
    EXPECT_EQ(instance->snapshot[kParameterMasterVolume], 0.25f);
    EXPECT_EQ(instance->snapshot[kParameterFilterCutoff], 1.0f); // cleaned like any outside value
    EXPECT_EQ(instance->snapshot[kParameterFilterMode], 3.0f);
    // In a plugin the display is a member of the plugin block. There is no such block here, so the
    // instance has to come with a display of its own.
    ASSERT_NE(instance->display, nullptr);
    EXPECT_EQ(instance->display->draggedParameter, -1);
    ASSERT_NE(instance->shapes, nullptr);
    // The embedded curve stream must come out byte for byte as it went in.
    EXPECT_EQ(Save(instance), curves);
    // Ends the whole instance and not just its curves, so the pointer must not be used after this.
    EngineMessage(instance, kEngineMessageInstanceDestroy, 0, nullptr);

    // A cut-off image gives nothing and leaks nothing.
    for (size_t length : {size_t(0), size_t(16119), size_t(16120), file.data.size() - 1}) {
        // The lengths are nothing at all, one byte short of the fixed part, the whole fixed part
        // without curves, and everything but the last curve byte.
        MemoryStream cut = MemoryStreamOverBytes(file.data.data(), length);
        StreamRecord cutRecord = StreamRecordForReading(&cut);
        EngineMessage(nullptr, kEngineMessageInstanceCreate, 0, &cutRecord);
        EXPECT_EQ(EngineMessageInstanceFromRecord(&cutRecord), nullptr) << length;
        EXPECT_EQ(cutRecord.error, 1) << length;
    }
}

TEST(FloatMode, FlushToZeroIsSetAndRestored) {
    // The smallest normal float, so a quarter of it is subnormal. volatile keeps the divisions at
    // run time, where the mode applies, instead of being folded by the compiler.
    volatile float tiny = std::numeric_limits<float>::min();
    uint64_t previous = FloatModeEnterFlushToZero();
    volatile float flushed = tiny / 4.0f;
    // Restores the mode before the second division, which must then keep its subnormal result.
    FloatModeRestore(previous);
    volatile float kept = tiny / 4.0f;
    EXPECT_EQ(flushed, 0.0f);
    EXPECT_GT(kept, 0.0f);
}

} // namespace
