/*
 * Checks the patch history and the randomiser on a plugin instance. Loading, restoring and
 * randomising each push the state they replace to the front of the history, where index 0 is the
 * newest. The tests tell states apart by patch name and by values they plant in the image or the
 * live synth. The randomiser tests seed rand first, so their results repeat, and compare the live
 * values with copies taken beforehand.
 */
#include "PatchTestSupport.h"

#include <cmath>

#include "engine/ParameterTable.h"
#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"
#include "engine/ValueTypeTable.h"
#include "library/PatchHistory.h"
#include "library/PatchRandomise.h"

// Loads a copy of the image under another name. The name field covers bytes 16 to 115 and is
// zeroed first, so a shorter name leaves no old tail; name must stay under 100 characters to keep
// its terminator. A failed assertion leaves only this helper, and the calling test carries on.
static void LoadNamed(MyPlugin* plugin, const std::string& image, const char* name) {
    std::string bytes = image;
    memset(&bytes[16], 0, 100);
    memcpy(&bytes[16], name, strlen(name));
    MemoryStream stream = MemoryStreamOverBytes(bytes.data(), bytes.size());
    ASSERT_TRUE(PatchLoadFromStream(plugin, &stream));
}

// A snapshot begins with the zero-terminated patch name, so its data can be read directly as a
// string.
static std::string EntryName(MyPlugin* plugin, int index) { return (const char*)plugin->history.entries[index].data; }

TEST(History, ElevenLoadsKeepTheTenNewest) {
    TestInstance instance;
    std::string image = PatchImage(instance.plugin);
    // Eleven loads push eleven states, init and p0 to p9, while p10 stays current. With ten slots,
    // the oldest is dropped.
    for (int i = 0; i <= 10; i++) LoadNamed(instance.plugin, image, ("p" + std::to_string(i)).c_str());
    EXPECT_EQ(PatchHistoryCount(instance.plugin), 10);
    EXPECT_EQ(EntryName(instance.plugin, 0), "p9"); // the state each load replaced
    EXPECT_EQ(EntryName(instance.plugin, 9), "p0"); // "init", before p0, has fallen off
    // "p9" and its terminator take 3 bytes, the values 1104, and the rest is as long as the image
    // beyond byte 16120.
    EXPECT_EQ(instance.plugin->history.entries[0].length, 3u + 1104u + (image.size() - 16120));
}

TEST(History, RestoringEntryThreePushesTheCurrentStateFirst) {
    TestInstance instance;
    MyPlugin* plugin = instance.plugin;
    std::string image = PatchImage(plugin);
    for (int i = 0; i < 6; i++) {
        // Values start at byte 116, right after the name, at four bytes each, so value 2 sits at
        // byte 124. Patch p1 gets 0.1, which identifies it after the restore.
        PokeBytes<float>(&image, 116 + 4 * 2, 0.1f * (float)i);
        LoadNamed(plugin, image, ("p" + std::to_string(i)).c_str());
    }
    // Entries now: p4 p3 p2 p1 p0 init; the current patch is p5.
    ASSERT_EQ(EntryName(plugin, 3), "p1");
    // Pushing p5 shifts p1 from index 3 to 4, so the entry must be chosen by its position before
    // the push; afterwards index 3 holds p2. Six entries become seven.
    PatchHistoryRestore(plugin, 3);
    EXPECT_STREQ(plugin->patch.name, "p1");
    EXPECT_FLOAT_EQ(plugin->synth.values[2], 0.1f);
    EXPECT_EQ(EntryName(plugin, 0), "p5");
    EXPECT_EQ(EntryName(plugin, 4), "p1");
    EXPECT_EQ(PatchHistoryCount(plugin), 7);

    // Slots run from 0 to 9, so 10 is out of range, while 9 is valid but unfilled with seven
    // entries.
    PatchHistoryRestore(plugin, 10); // ignored
    PatchHistoryRestore(plugin, 9);  // empty: ignored
    EXPECT_STREQ(plugin->patch.name, "p1");
}

TEST(History, ARestoreWhoseCurvesFailGetsTheDefaultCurves) {
    TestInstance instance;
    MyPlugin* plugin = instance.plugin;
    // Three different values show where the curve came from: 0.75 is in the snapshot, 0.2 is live
    // at the restore, and 0.5 is the default.
    plugin->synth.shapes->shapes[0].points[1].y = 0.75f;
    strcpy(plugin->patch.name, "kept");
    plugin->patch.values[2] = 0.4f;
    PatchHistoryPush(plugin);
    // Spoil curve 0's first point inside the snapshot (name, values, stream).
    ByteBuffer* entry = &plugin->history.entries[0];
    float bad = 1.5f;
    // "kept" with its terminator takes 5 bytes and the values 1104, so the curve stream starts at
    // byte 1109 and the spoiled float at 1116.
    memcpy(entry->data + 5 + 1104 + 1 + 6, &bad, 4);
    plugin->synth.shapes->shapes[0].points[1].y = 0.2f;
    PatchHistoryRestore(plugin, 0);
    ASSERT_NE(plugin->synth.shapes, nullptr);
    EXPECT_EQ(plugin->synth.shapes->shapes[0].points[1].y, 0.5f); // the default, not half-read data
    // Failing curves do not cancel the restore: the name and values still come from the snapshot.
    EXPECT_STREQ(plugin->patch.name, "kept");
    EXPECT_FLOAT_EQ(plugin->synth.values[2], 0.4f);
}

// Returns copies, so they stay comparable after the curves are changed; a different point count
// also makes two results unequal.
static std::vector<float> CurveYs(const ShapeData* data, int curve) {
    std::vector<float> ys;
    for (int i = 0; i < data->shapes[curve].pointCount; i++) ys.push_back(data->shapes[curve].points[i].y);
    return ys;
}

TEST(Randomiser, RandomiseLeavesProtectedCurvesAndReadOnlyParametersAlone) {
    TestInstance instance;
    MyPlugin* plugin = instance.plugin;
    std::vector<std::vector<float>> before;
    for (int c = 0; c < kShapeCount; c++) before.push_back(CurveYs(plugin->synth.shapes, c));
    float readOnly[kParameterCount];
    // Copies every value, though just the read-only ones are compared later.
    memcpy(readOnly, plugin->synth.values, sizeof readOnly);
    srand(1234);
    PatchRandomise(plugin);
    EXPECT_STREQ(plugin->patch.name, "random");
    EXPECT_EQ(PatchHistoryCount(plugin), 1);
    // Indexed by curve: 0 to 5, 13, 14 and 18 to 20 must change, and the others must keep their y
    // values exactly.
    const bool randomised[kShapeCount] = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0,
                                          0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int c = 0; c < kShapeCount; c++) {
        if (randomised[c]) {
            EXPECT_NE(CurveYs(plugin->synth.shapes, c), before[c]) << "curve " << c;
        } else {
            EXPECT_EQ(CurveYs(plugin->synth.shapes, c), before[c]) << "curve " << c;
        }
        for (int i = 0; i < plugin->synth.shapes->shapes[c].pointCount; i++) {
            const ShapePoint& point = plugin->synth.shapes->shapes[c].points[i];
            EXPECT_GE(point.curvature, -20.0f);
            EXPECT_LE(point.curvature, 20.0f);
        }
    }
    for (int p = 0; p < kParameterCount; p++) {
        const ValueType* type = ValueTypeGet(ParameterTable[p].valueType);
        float v = plugin->synth.values[p];
        // The order of these cases matters: read-only is tested first, then volume, which gets a
        // fixed 0.5 instead of a random value. What remains is whole numbers within the type's
        // range, or 0 to 1.
        if (type->hostReadOnly) {
            EXPECT_EQ(v, readOnly[p]) << p;
        } else if (ParameterTable[p].valueType == kValueTypeVolume) {
            EXPECT_EQ(v, 0.5f) << p;
        } else if (type->discrete) {
            EXPECT_EQ(v, std::floor(v)) << p;
            EXPECT_GE(v, (float)type->minimum) << p;
            EXPECT_LE(v, (float)type->maximum) << p;
        } else {
            EXPECT_GE(v, 0.0f) << p;
            EXPECT_LE(v, 1.0f) << p;
        }
        // The patch's copy of the values must match the live synth's.
        EXPECT_EQ(plugin->patch.values[p], v) << p;
    }
    // The same seed gives the same patch.
    std::vector<float> first(plugin->synth.values, plugin->synth.values + kParameterCount);
    // This run starts from already randomised values, so equality also shows that the outcome does
    // not depend on the previous ones.
    srand(1234);
    PatchRandomise(plugin);
    EXPECT_EQ(std::vector<float>(plugin->synth.values, plugin->synth.values + kParameterCount), first);
}

TEST(Randomiser, DestinationsPickModulatableParameters) {
    // No plugin instance exists in this test, so the randomise callbacks are installed directly
    // before one is called.
    ValueTypeRandomisersInstall();
    srand(99);
    for (int i = 0; i < 200; i++) {
        float value = ValueTypeGet(kValueTypeDestination)->randomise();
        // Destination values count from one: 1 means parameter 0, and 0 would give -1 and fail.
        // The bounds are asserted before the table is indexed.
        int parameter = (int)value - 1;
        ASSERT_GE(parameter, 0);
        ASSERT_LT(parameter, kParameterCount);
        EXPECT_EQ(ParameterTable[parameter].modulatable, 1);
    }
}

TEST(Randomiser, VaryMovesContinuousValuesLittleAndDiscreteOnesRarely) {
    TestInstance instance;
    MyPlugin* plugin = instance.plugin;
    srand(7);
    int discreteChanges = 0, discreteTrials = 0;
    for (int round = 0; round < 200; round++) {
        float before[kParameterCount];
        // Taken afresh each round, so the limit applies to a single step and not to the drift over
        // 200 rounds.
        memcpy(before, plugin->synth.values, sizeof before);
        for (int p = 0; p < kParameterCount; p++) ParameterRandomise(plugin, p, true);
        for (int p = 0; p < kParameterCount; p++) {
            const ValueType* type = ValueTypeGet(ParameterTable[p].valueType);
            // Types with their own randomise callback follow other rules, and read-only ones are
            // not meant to move.
            if (type->randomise || type->hostReadOnly) continue;
            if (type->discrete) {
                discreteTrials++;
                discreteChanges += plugin->synth.values[p] != before[p];
            } else {
                // The extra 1e-6 absorbs float rounding on a full step of 0.05.
                EXPECT_LE(std::fabs(plugin->synth.values[p] - before[p]), 0.05f + 1e-6f) << p;
            }
        }
    }
    ASSERT_GT(discreteTrials, 0);
    // The bound is 0.03, so 6000 trials must give fewer than 180 changes. The cast avoids integer
    // division, which would give 0.
    EXPECT_LT((double)discreteChanges / discreteTrials, 1.0 / 50 * 1.5);
}
