// The editor hook: the unit state stream (what each unit carries, short and
// newer streams, hostile values), the curve randomisation, the source badges
// and the readout box's place.
#include <cmath>
#include <cstring>
#include <vector>

#include "base/Stream.h"
#include "editor/EditorHook.h"
#include "engine/ShapeData.h"
#include "tests/editor/EditorFixture.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIPalette.h"

namespace {

// Drives the editor hook directly with its write and read messages, so a unit's stream is checked
// as raw bytes with no preset file or menu in between.
struct UnitStreamTest : EditorTest {
    // The hook appends to an empty growing buffer through a writing record. The bytes are copied
    // into a vector before the buffer is freed, so the result outlives it.
    std::vector<uint8_t> Write(uint32_t unit) {
        ByteBuffer buffer = {};
        StreamRecord record = StreamRecordForWriting(&buffer);
        EditorHookMessage(&plugin->synth, ui, plugin, kUIAppUnitWrite, unit, &record);
        std::vector<uint8_t> bytes(buffer.data, buffer.data + buffer.length);
        ByteBufferFree(&buffer);
        return bytes;
    }
    // Takes the bytes by value because the stream only points into them: this copy stays alive for
    // the whole read, and the caller can use its own bytes again.
    void Read(uint32_t unit, std::vector<uint8_t> bytes) {
        MemoryStream stream = MemoryStreamOverBytes(bytes.data(), bytes.size());
        StreamRecord record = StreamRecordForReading(&stream);
        EditorHookMessage(&plugin->synth, ui, plugin, kUIAppUnitRead, unit, &record);
    }
    // A reference into the live synth: writing through it changes the instrument at once, and
    // reading it after a message shows what that message did.
    Shape& Curve(int32_t index) { return plugin->synth.shapes->shapes[index]; }

    // Adds the value's bytes as they lie in memory. The destination pointer is taken after the
    // resize, which may move the storage.
    static void Append(std::vector<uint8_t>* bytes, const void* data, size_t size) {
        size_t at = bytes->size();
        bytes->resize(at + size);
        memcpy(bytes->data() + at, data, size);
    }
};

const char* const kEnvelopeFields[] = {"Delay Time",    "Attack Time",  "Hold Time",   "Decay Time",   "Release Time",
                                       "Sustain Level", "Attack Curve", "Decay Curve", "Release Curve"};

std::string EnvelopeName(int n, const char* field) { return "Envelope " + std::to_string(n) + " " + field; }

} // namespace

TEST_F(UnitStreamTest, AnEnvelopeTravelsToAnotherEnvelope) {
    // The fields get 0.1, 0.2 up to 0.9, all different, so two fields swapped on the way would
    // show.
    for (int i = 0; i < 9; i++) Set(EnvelopeName(1, kEnvelopeFields[i]).c_str(), 0.1f * (float)(i + 1));
    std::vector<uint8_t> bytes = Write(8);
    // Four bytes of count and nine floats make 40 bytes; an envelope has no curve to add. The
    // count is 276, the size of the parameter table it was written with, not the nine values that
    // follow.
    ASSERT_EQ(bytes.size(), 4u + 4u * 9u);
    uint32_t count;
    memcpy(&count, bytes.data(), 4);
    EXPECT_EQ(count, 276u);
    float amount = Value("Envelope 2 Assignment 1 Amount");
    // Unit 8 is envelope 1 and unit 9 is envelope 2. The stream names no unit, so its values land
    // wherever the reader is told to put them.
    Read(9, bytes);
    for (int i = 0; i < 9; i++)
        EXPECT_FLOAT_EQ(Value(EnvelopeName(2, kEnvelopeFields[i]).c_str()), 0.1f * (float)(i + 1))
            << kEnvelopeFields[i];
    EXPECT_EQ(Value("Envelope 2 Assignment 1 Amount"), amount); // assignments are no unit's
}

TEST_F(UnitStreamTest, AnOlderCountTakesDefaultsAndANewerOneIsRefused) {
    // Written with 60 parameters: the envelope's delay, attack and hold
    // (51-59) come from the stream, the rest take their host defaults.
    for (int i = 0; i < 9; i++) Set(EnvelopeName(1, kEnvelopeFields[i]).c_str(), 0.77f);
    // The 0.77 set above matches none of the values expected below, so a field that the read left
    // alone would be noticed. The stream is 16 bytes: the count and three floats.
    std::vector<uint8_t> bytes;
    uint32_t count = 60;
    Append(&bytes, &count, 4);
    float values[3] = {0.1f, 0.2f, 0.3f};
    Append(&bytes, values, sizeof values);
    Read(8, bytes);
    EXPECT_FLOAT_EQ(Value("Envelope 1 Delay Time"), 0.1f);
    EXPECT_FLOAT_EQ(Value("Envelope 1 Attack Time"), 0.2f);
    EXPECT_FLOAT_EQ(Value("Envelope 1 Hold Time"), 0.3f);
    EXPECT_FLOAT_EQ(Value("Envelope 1 Decay Time"), 0.4f);
    EXPECT_FLOAT_EQ(Value("Envelope 1 Release Curve"), 0.4f);

    // Only the count is overwritten, from 60 to 300, which is above the current 276. The error is
    // scripted before the read because an unscripted one fails the fixture, and so does a scripted
    // one that never appears.
    count = 300;
    memcpy(bytes.data(), &count, 4);
    Expect("error \"The unit preset could not be loaded. It was saved using a newer version of Tessary.\"");
    Read(8, bytes);
    EXPECT_FLOAT_EQ(Value("Envelope 1 Delay Time"), 0.1f);
}

TEST_F(UnitStreamTest, ACurveUnitCarriesOnlyItsCurve) {
    // Units from 50 on are single curves: 50 is curve 0 and 53 is curve 3. After the count come
    // three 16-bit numbers, then x, y and curvature as floats for each point, hence 6 and 12
    // bytes.
    std::vector<uint8_t> bytes = Write(50);
    ASSERT_EQ(bytes.size(), 4u + 6u + 12u * Curve(0).pointCount);
    Curve(0).points[1].y = 0.75f;
    bytes = Write(50);
    // Curve 4 follows the target, so its point count shows whether the read ran on past the one
    // curve it was given.
    uint16_t before4 = Curve(4).pointCount;
    Read(53, bytes);
    EXPECT_FLOAT_EQ(Curve(3).points[1].y, 0.75f);
    EXPECT_EQ(Curve(4).pointCount, before4);
}

TEST_F(UnitStreamTest, ValuesFromAStreamAreCleanedAsAPatchLoadCleansThem) {
    // LFO 1: loop (a switch), poly (a switch), rate, tempo sync, then its curve.
    std::vector<uint8_t> bytes;
    uint32_t count = 276;
    Append(&bytes, &count, 4);
    // Each value breaks a different rule: 0.7 on a switch gives 0 and is not rounded up, NaN gives
    // 0, 2.5 is limited to 1 and minus infinity to 0.
    float values[4] = {0.7f, NAN, 2.5f, -INFINITY};
    Append(&bytes, values, sizeof values);
    uint16_t curve[3] = {0xFFFF, 7, 2}; // a loop start past the last point
    Append(&bytes, curve, sizeof curve);
    float points[6] = {0, 0.5f, 0, 1, 0.25f, 3};
    Append(&bytes, points, sizeof points);
    Read(18, bytes);
    EXPECT_EQ(Value("LFO 1 Loop"), 0.0f); // a switch takes whole values
    EXPECT_EQ(Value("LFO 1 Poly"), 0.0f);
    EXPECT_EQ(Value("LFO 1 Rate"), 1.0f);
    EXPECT_EQ(Value("LFO 1 Rate Tempo Sync"), 0.0f);
    // Asserted, not expected, because the lines below index the second point. Its curvature of 3
    // must survive: the limit of 1 on parameters does not apply to it.
    ASSERT_EQ(Curve(18).pointCount, 2);
    EXPECT_LT(Curve(18).loopPoint, Curve(18).pointCount);
    EXPECT_FLOAT_EQ(Curve(18).points[1].curvature, 3.0f);
}

TEST_F(UnitStreamTest, AShortStreamLeavesWhatItCannotReadAndFlattensItsCurves) {
    Set("Generator 1 Volume", 0.33f);
    Set("Generator 1 Pan", 0.44f);
    std::vector<uint8_t> bytes;
    // The count is the current one, so the values that are absent were cut off, not unknown to an
    // older writer. They keep what the instrument had, here a pan of 0.44, instead of taking
    // defaults.
    uint32_t count = 276;
    Append(&bytes, &count, 4);
    float volume = 0.9f;
    Append(&bytes, &volume, 4); // volume only: pan and the rest are missing
    Read(0, bytes);
    EXPECT_FLOAT_EQ(Value("Generator 1 Volume"), 0.9f);
    EXPECT_FLOAT_EQ(Value("Generator 1 Pan"), 0.44f);
    // Generator 1 owns curves 0 to 2. With no curve data to read, each becomes two points from x 0
    // to x 1, ending at y 0.
    for (int32_t c = 0; c < 3; c++) {
        ASSERT_EQ(Curve(c).pointCount, 2) << c;
        EXPECT_EQ(Curve(c).points[0].x, 0.0f);
        EXPECT_EQ(Curve(c).points[1].x, 1.0f);
        EXPECT_EQ(Curve(c).points[1].y, 0.0f);
    }
    EXPECT_EQ(Curve(3).pointCount, 3); // generator 2 untouched
}

TEST_F(UnitStreamTest, RandomisingAUnitTouchesOnlyItsCurves) {
    // Flattens all curves into one list, three floats a point, so that two states can be compared
    // as a whole.
    auto snapshot = [&]() {
        std::vector<float> all;
        for (int32_t c = 0; c < kShapeCount; c++)
            for (uint16_t i = 0; i < Curve(c).pointCount; i++)
                all.insert(all.end(), {Curve(c).points[i].x, Curve(c).points[i].y, Curve(c).points[i].curvature});
        return all;
    };
    std::vector<float> before = snapshot();
    EditorHookMessage(&plugin->synth, ui, plugin, kUIAppRandomiseUnit, 8, nullptr); // an envelope has none
    EXPECT_EQ(snapshot(), before);
    // A fixed seed makes the C library's random sequence the same in each run.
    srand(7);
    EditorHookMessage(&plugin->synth, ui, plugin, kUIAppRandomiseUnit, 1, nullptr);
    std::vector<float> after = snapshot();
    size_t at = 0;
    for (int32_t c = 0; c < kShapeCount; c++) {
        // Walks the points in the order the snapshot took them. The step of 3 sits in the loop
        // header so that the continue below cannot skip it.
        for (uint16_t i = 0; i < Curve(c).pointCount; i++, at += 3) {
            EXPECT_EQ(after[at], before[at]); // x stays
            // Unit 1 is generator 2, which owns curves 3 to 5; the other curves must keep y and
            // curvature too.
            if (c < 3 || c > 5) {
                EXPECT_EQ(after[at + 1], before[at + 1]) << c;
                continue;
            }
            EXPECT_GE(after[at + 1], 0.0f);
            EXPECT_LT(after[at + 1], 1.0f);
            EXPECT_GE(after[at + 2], -20.0f);
            EXPECT_LT(after[at + 2], 20.0f);
        }
    }
    // The range checks above would also pass on curves that never changed, so this one shows that
    // something did.
    EXPECT_NE(after, before);
}

TEST_F(EditorTest, TheBadgesShowTheSourcesInUse) {
    const uint32_t border = 0xFFC0C0C0;
    // The middle of a badge's top edge.
    auto badgeAt = [&](int32_t x) { return Pixel(x + kEditorBadgeWidth / 2, kEditorBadgeY) == border; };
    // Badges fill places 35 apart from the left, in use order and not one fixed place per source:
    // the wheel alone sits at 800, and once it is cleared the two other sources take 800 and 835.
    // A source used by a math unit counts like one in the matrix.
    EXPECT_FALSE(badgeAt(800));
    Set("Matrix Source 2", 10.0f); // Mod Wheel
    EXPECT_TRUE(badgeAt(800));
    EXPECT_FALSE(badgeAt(835));
    Set("Matrix Source 2", 0.0f);
    Set("Math 1 Source", 9.0f);    // Velocity
    Set("Matrix Source 3", 11.0f); // MIDI Pressure
    EXPECT_TRUE(badgeAt(800));
    EXPECT_TRUE(badgeAt(835));
    EXPECT_FALSE(badgeAt(870));
}

TEST_F(EditorTest, TheReadoutBoxStaysOnThePage) {
    // Without help text or hint: 120 x 20 under the element, overlapping it by 5.
    UIElement element = {};
    element.x = 1300;
    element.y = 100;
    element.w = 56;
    element.h = 56;
    EditorReadoutBox box = EditorReadoutPlace(plugin->synth.values, P("Filter Cutoff"), &element);
    EXPECT_EQ(box.w, 120);
    EXPECT_EQ(box.h, 20);
    EXPECT_EQ(box.x, 1381 - 120 - 20); // clamped at the right
    // The element ends at 100 + 56 = 156, less the overlap of 5.
    EXPECT_EQ(box.y, 151);
    element.x = 0;
    element.y = 680;
    box = EditorReadoutPlace(plugin->synth.values, P("Generator 1 Coarse Pitch"), &element);
    EXPECT_EQ(box.h, 40); // the shift hint's row
    EXPECT_EQ(box.x, 20);
    // Below, the box would start at 680 + 56 - 5 = 731. It goes above instead, with its bottom
    // edge on the element's top and no overlap, and keeps 20 from the left edge.
    EXPECT_EQ(box.y, 680 - 40); // above: no room below
    box = EditorReadoutPlace(plugin->synth.values, P("Master Volume"), &element);
    EXPECT_EQ(box.w, 180); // help text: wider, and as tall as it wraps
    EXPECT_GT(box.h, 25);
}
