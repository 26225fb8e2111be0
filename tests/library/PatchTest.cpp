/*
 * Saves patches to files, loads them back and checks the bytes, values, curves, names and dialogs.
 * A typical test builds a file or image from one TestInstance, may change some bytes, and loads it
 * into another instance, so nothing can be left over from the saving side. Failure tests first
 * give the target values that the file doesn't hold, which makes an overwrite visible. The hook
 * tables are global, so a test that replaces a hook resets it before it ends.
 */
#include "PatchTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>

#include "engine/ParameterTable.h"
#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"
#include "library/File.h"
#include "library/PatchHistory.h"
#include "library/Settings.h"

class Patches : public TemporaryHome {};

TEST_F(Patches, TheInitPatchIsSavedByteForByte) {
    TestInstance instance;
    PatchInitialise(instance.plugin);
    std::string path = home + "/init.synthpatch";
    // -1 stands for no open descriptor, so the path is used. The last argument, false, keeps the
    // patch's name instead of taking the file's.
    ASSERT_TRUE(PatchSaveToFile(instance.plugin, -1, Wide(path).c_str(), false));
    std::string bytes = ReadFileText(path);
    // Header, name and values as laid out; the curve stream from 16,120.
    ASSERT_GT(bytes.size(), 16120u);
    // The layout in bytes: magic 0 to 7, version 8 to 15, name 16 to 115, then 4,000 floats from
    // 116. 116 + 4 * 4000 = 16,116, where one 32-bit word ends the block before the curves.
    EXPECT_EQ(PeekBytes<uint64_t>(bytes, 0), 0x58F2B8D640265C54ull);
    EXPECT_EQ(PeekBytes<uint64_t>(bytes, 8), 24u);
    EXPECT_STREQ(&bytes[16], "init");
    EXPECT_EQ(PeekBytes<float>(bytes, 116), ParameterTable[0].initDefault);
    EXPECT_EQ(PeekBytes<float>(bytes, 116 + 4 * 275), ParameterTable[275].initDefault);
    EXPECT_EQ(PeekBytes<uint32_t>(bytes, 16116), 0u);
    EXPECT_EQ((uint8_t)bytes[16120], 2); // curve stream version
    ExpectMatchesGolden(bytes, "init.synthpatch");
}

TEST_F(Patches, SaveAndLoadRoundTripsNameValuesAndCurves) {
    TestInstance instance;
    MyPlugin* plugin = instance.plugin;
    strcpy(plugin->patch.name, "Round Trip");
    plugin->patch.values[2] = 0.25f;
    // The last of the 4,000 value slots, at byte 16,112, so the round trip covers the values up to
    // their end.
    plugin->patch.values[3999] = 7.5f; // carried along unchanged
    plugin->synth.shapes->shapes[3].points[1].y = 0.125f;
    strcpy(plugin->synth.shapes->author, "me");
    std::string path = home + "/trip.synthpatch";
    ASSERT_TRUE(PatchSaveToFile(plugin, -1, Wide(path).c_str(), false));

    TestInstance other;
    ASSERT_TRUE(PatchLoadFromPath(other.plugin, Wide(path).c_str(), true));
    EXPECT_STREQ(other.plugin->patch.name, "Round Trip");
    EXPECT_EQ(other.plugin->patch.values[2], 0.25f);
    EXPECT_EQ(other.plugin->synth.values[2], 0.25f);
    EXPECT_EQ(other.plugin->patch.values[3999], 7.5f);
    EXPECT_EQ(other.plugin->synth.shapes->shapes[3].points[1].y, 0.125f);
    EXPECT_STREQ(other.plugin->synth.shapes->author, "me");
    EXPECT_EQ(other.plugin->synth.patchChanged, 1);
    ASSERT_NE(other.plugin->currentPatchRef, nullptr);
    EXPECT_EQ(std::u32string((const char32_t*)other.plugin->currentPatchRef), Wide(path));
}

struct NameCase {
    const char* file;
    const char* name;
};

// The ending is removed just at the very end of the name, so the dot in "My.Pad" stays and
// "Lead.synthpatch.bak" is kept whole.
TEST_F(Patches, SavingWithSetNameNamesThePatchAfterTheFile) {
    TestInstance instance;
    const NameCase cases[] = {
        {"My.Pad.synthpatch", "My.Pad"},
        {"Lead.synthpatch.bak", "Lead.synthpatch.bak"},
        {"Plain", "Plain"},
    };
    for (const NameCase& c : cases) {
        ASSERT_TRUE(PatchSaveToFile(instance.plugin, -1, Wide(home + "/" + c.file).c_str(), true));
        EXPECT_STREQ(instance.plugin->patch.name, c.name);
    }
    char name[kPatchNameBytes];
    // Slash and backslash both count as folder separators, so "a" and "b" drop out of the name.
    PatchNameFromPath(U"/a\\b/Caf\u00e9.synthpatch", name); // one '?' per unit of 128 or more
    EXPECT_STREQ(name, "Caf?");
    PatchNameFromPath(Wide("/x/" + std::string(150, 'n') + ".synthpatch").c_str(), name);
    // 150 letters are cut to 99, which leaves the last of the 100 name bytes for the terminator.
    EXPECT_EQ(strlen(name), 99u);
}

struct LoadFailureCase {
    const char* what;
    size_t size;             // bytes kept of the image (0: all)
    uint64_t magic, version; // 0: leave as saved
    bool badPoint;
    bool curvesReset; // a failed stream read replaces the curves by the defaults
    const char* message;
};

// Where a load fails decides what happens to the curves. One byte short of the block stops it
// before they are touched, while the later failures leave the defaults. The parameter values stay
// as they were in each case.
TEST_F(Patches, LoadFailuresShowTheirTextAndKeepValues) {
    TestInstance source;
    std::string image = PatchImage(source.plugin);
    const LoadFailureCase cases[] = {
        {"one byte short of a block", 16119, 0, 0, false, false, kPatchTextNotSupported},
        {"a block without curve stream", 16120, 0, 0, false, true, kPatchTextNotSupported},
        {"version 25", 0, 0, 25, false, true, kPatchTextNotSupported},
        {"the patch record's magic", 0, 0x58F2B8D640265C53ull, 0, false, true, kPatchTextNotSupported},
        {"a curve point at x = 1.5", 0, 0, 0, true, true, kPatchTextNotSupported},
    };
    for (const LoadFailureCase& c : cases) {
        std::string bytes = image;
        if (c.size) bytes.resize(c.size);
        // 0 means unchanged in this table, so a stored version of 0 needs its own test below.
        if (c.magic) PokeBytes<uint64_t>(&bytes, 0, c.magic);
        if (c.version) PokeBytes<uint64_t>(&bytes, 8, c.version);
        if (c.badPoint) PokeBytes<float>(&bytes, kFirstPointXOffset, 1.5f);
        // The file says 0.75 and the target 0.3, so a value copied before the checks were done
        // would show. Byte 124 lies inside even the shortest image.
        PokeBytes<float>(&bytes, 116 + 4 * 2, 0.75f);
        std::string path = home + "/bad.synthpatch";
        WriteFileText(path, bytes);

        TestInstance target;
        target.plugin->patch.values[2] = 0.3f;
        // 0.9 differs from the default 0.5, which tells untouched curves from reset ones.
        target.plugin->synth.shapes->shapes[0].points[1].y = 0.9f;
        // Counted before the load, so a file left open on a failure path shows as a difference.
        int32_t handles = outstandingFileHandleCount.load();
        DialogRecorder dialogs;
        EXPECT_FALSE(PatchLoadFromPath(target.plugin, Wide(path).c_str(), true)) << c.what;
        EXPECT_EQ(dialogs.messages, std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(outstandingFileHandleCount.load(), handles) << c.what;
        EXPECT_EQ(target.plugin->patch.values[2], 0.3f) << c.what;
        // The curves are the defaults again, never half-read data.
        ASSERT_NE(target.plugin->synth.shapes, nullptr);
        EXPECT_EQ(target.plugin->synth.shapes->shapes[0].points[1].y, c.curvesReset ? 0.5f : 0.9f) << c.what;
        EXPECT_EQ(target.plugin->currentPatchRef, nullptr) << c.what;
    }
}

TEST_F(Patches, VersionZeroIsAccepted) {
    TestInstance source;
    std::string bytes = PatchImage(source.plugin);
    PokeBytes<uint64_t>(&bytes, 8, 0);
    MemoryStream stream = MemoryStreamOverBytes(bytes.data(), bytes.size());
    TestInstance target;
    EXPECT_TRUE(PatchLoadFromStream(target.plugin, &stream));
}

// Three failures but two messages: the last call passes false and stays silent. The first has
// neither descriptor nor path. The pipe exists but has no writer, so a blocking open would wait.
TEST_F(Patches, UnreadableDescriptorsShowTheAccessText) {
    TestInstance instance;
    DialogRecorder dialogs;
    EXPECT_FALSE(PatchLoadFromFile(instance.plugin, -1, nullptr, true));
    std::string fifo = home + "/pipe.synthpatch";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_FALSE(PatchLoadFromPath(instance.plugin, Wide(fifo).c_str(), true));
    EXPECT_FALSE(PatchLoadFromPath(instance.plugin, Wide(home + "/missing").c_str(), false));
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{kPatchTextNotAccessed, kPatchTextNotAccessed}));
}

struct SanitiseCase {
    int parameter;
    float stored;
    float loaded;
};

// A continuous parameter is clamped to 0 to 1, a discrete one is floored and may stay out of
// range. The check for finite values comes before both: INFINITY becomes 0, where clamping would
// give 1.
TEST(PatchSanitiser, CleansEveryParameterByItsValueType) {
    const float nan = std::nanf("");
    const SanitiseCase cases[] = {
        {kParameterFilterCutoff, nan, 0.0f},     {kParameterFilterCutoff, INFINITY, 0.0f},
        {kParameterFilterCutoff, 1.5f, 1.0f},    {kParameterFilterCutoff, -3.7f, 0.0f},
        {kParameterFilterCutoff, 0.25f, 0.25f},  {kParameterFilterMode, 2.6f, 2.0f}, // discrete: floored
        {kParameterFilterMode, -3.7f, -4.0f}, // toward minus infinity, not clamped:
        {kParameterFilterMode, 9.0f, 9.0f},   // outside its items the filter is silent
        {kParameterFilterMode, -INFINITY, 0.0f},
    };
    PatchRecord* record = (PatchRecord*)calloc(1, sizeof(PatchRecord));
    for (const SanitiseCase& c : cases) {
        record->values[c.parameter] = c.stored;
        record->values[300] = nan; // beyond the parameters: carried as stored
        record->version = 3;
        PatchRecordSanitise(record);
        EXPECT_EQ(record->values[c.parameter], c.loaded) << c.parameter << " " << c.stored;
        // NaN never equals itself, so isnan takes the place of EXPECT_EQ.
        EXPECT_TRUE(std::isnan(record->values[300]));
        EXPECT_EQ(record->version, 24u);
    }
    free(record);
}

// Acts like a disk that fills up midway: the first call writes half the data, the next fails with
// ENOSPC. A count of 1 fails at once, because 1 / 2 would ask for 0 bytes. calls is static, so the
// alternation carries on from one save to the next.
static ssize_t HalfThenFull(void*, int fd, const void* data, size_t count) {
    static int calls;
    if (calls++ % 2 == 0 && count > 1) return write(fd, data, count / 2);
    errno = ENOSPC;
    return -1;
}

TEST_F(Patches, AFailedSaveLeavesTheOldFileWhole) {
    TestInstance instance;
    std::string path = home + "/keep.synthpatch";
    ASSERT_TRUE(PatchSaveToFile(instance.plugin, -1, Wide(path).c_str(), false));
    std::string before = ReadFileText(path);
    // The name is part of the image, so a new file, even half written, would differ from the old
    // bytes.
    strcpy(instance.plugin->patch.name, "changed");
    DialogRecorder dialogs;
    FileHooksTable.write = HalfThenFull;
    EXPECT_FALSE(PatchSaveToFile(instance.plugin, -1, Wide(path).c_str(), true));
    FileHooksTable.write = nullptr;
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{kPatchTextNotSaved});
    EXPECT_EQ(ReadFileText(path), before);
    EXPECT_STREQ(instance.plugin->patch.name, "changed"); // not renamed after a failed save
}

TEST_F(Patches, CurveDataThatFailsToSerialiseIsNotSaved) {
    TestInstance instance;
    std::string path = home + "/curves.synthpatch";
    // The old text shows whether the target was emptied or replaced before the image was complete.
    WriteFileText(path, "old");
    ShapeData* saved = instance.plugin->synth.shapes;
    instance.plugin->synth.shapes = nullptr; // no curve data at all: message 65 fails
    DialogRecorder dialogs;
    EXPECT_FALSE(PatchSaveToFile(instance.plugin, -1, Wide(path).c_str(), false));
    instance.plugin->synth.shapes = saved;
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{kPatchTextNotSaved});
    EXPECT_EQ(ReadFileText(path), "old");
}

TEST_F(Patches, InitPatchChoices) {
    TestInstance instance;
    MyPlugin* plugin = instance.plugin;
    DialogRecorder dialogs;

    plugin->patch.values[kParameterFilterCutoff] = 0.1f;
    ASSERT_TRUE(SettingsWrite(U"CustomInitPatch", U"e"));
    PatchInitialise(plugin);
    EXPECT_STREQ(plugin->patch.name, "init");
    // This setting gives the cutoff its hostDefault, while the missing file further down gives
    // values[2] its initDefault.
    EXPECT_EQ(plugin->patch.values[kParameterFilterCutoff], ParameterTable[kParameterFilterCutoff].hostDefault);

    // A custom file loads silently; its name is the one stored in it.
    strcpy(plugin->patch.name, "Custom");
    plugin->patch.values[2] = 0.625f;
    std::string path = home + "/custom.synthpatch";
    // false keeps "Custom" in the patch; with true it would be renamed "custom" after the file.
    ASSERT_TRUE(PatchSaveToFile(plugin, -1, Wide(path).c_str(), false));
    ASSERT_TRUE(SettingsWrite(U"CustomInitPatch", Wide(path).c_str()));
    PatchInitialise(plugin);
    EXPECT_STREQ(plugin->patch.name, "Custom");
    // The test changed patch.values alone, so 0.625 in the synth's copy shows that the file was
    // really loaded.
    EXPECT_EQ(plugin->synth.values[2], 0.625f);
    EXPECT_EQ(plugin->currentPatchRef, nullptr); // an init patch leaves the reference alone

    // A missing file gives the built-in init without a dialog.
    ASSERT_TRUE(SettingsWrite(U"CustomInitPatch", U"/nowhere/x.synthpatch"));
    PatchInitialise(plugin);
    EXPECT_STREQ(plugin->patch.name, "init");
    EXPECT_EQ(plugin->synth.values[2], ParameterTable[2].initDefault);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(Patches, AFifoAsCustomInitPatchDoesNotHangInstanceStart) {
    std::string fifo = home + "/init-pipe.synthpatch";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_TRUE(SettingsWrite(U"CustomInitPatch", Wide(fifo).c_str()));
    PluginHooks saved = PluginHooksTable;
    // Instance creation runs these hooks, so they must be in the table before the TestInstance
    // below. The inner block destroys the instance before the table is restored, so its whole life
    // sees the same hooks.
    PluginHooksTable.patchInitialise = [](void*, MyPlugin* plugin) { PatchInitialise(plugin); };
    PluginHooksTable.patchHistoryPush = [](void*, MyPlugin* plugin) { PatchHistoryPush(plugin); };
    {
        TestInstance instance; // would block forever on a blocking open
        EXPECT_STREQ(instance.plugin->patch.name, "init");
        EXPECT_EQ(PatchHistoryCount(instance.plugin), 1); // the open failed before any load began
    }
    PluginHooksTable = saved;
}

TEST_F(Patches, BugReportShowsItsText) {
    TestInstance instance;
    DialogRecorder dialogs;
    BugReportCreate(instance.plugin);
    // Comparing the whole list also rejects a second message.
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{kBugReportTextUnavailable});
}
