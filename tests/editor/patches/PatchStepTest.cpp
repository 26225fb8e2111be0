// Patch stepping: the factory list with its wrap-around, and the walk
// through the user patch folder tree.
#include "PatchEditorFixture.h"

#include <algorithm>

#include "editor/HeaderBar.h"
#include "library/PatchMenu.h"
#include "library/WideString.h"

namespace {

// Drives PatchStep from a known starting patch and checks which patch is current afterwards, first
// over the factory rows in natural path order, then over a tree of user files and folders. A test
// sets plugin->currentPatchRef through PatchLoadFactory, LoadUser or by hand, steps with 1 for
// next or 0 for previous, and reads the result back through CurrentFactoryPath or CurrentUser. The
// last test reaches the same stepping through request fields that EditorSessionTick serves.
class PatchStepTest : public PatchEditorTest {
protected:
    // The factory rows in the order stepping visits them.
    std::vector<uint64_t> SortedFactory() {
        std::vector<uint64_t> rows;
        // Holds row numbers rather than paths, because PatchLoadFactory takes a row number; only
        // the sort looks at the paths.
        for (uint64_t row = 0; row < FactoryFileCount(); row++) rows.push_back(row);
        std::sort(rows.begin(), rows.end(), [](uint64_t a, uint64_t b) {
            return StringCompareNatural8(FactoryFileRowGet(a)->path, FactoryFileRowGet(b)->path) < 0;
        });
        return rows;
    }
    const char* CurrentFactoryPath() { return PatchReferenceFactoryPath(plugin->currentPatchRef); }
};

TEST_F(PatchStepTest, FactoryPatchesWrapBothWays) {
    std::vector<uint64_t> rows = SortedFactory();
    // With three rows, first, second and last are different patches. With two, second and last
    // would be the same row and a wrong direction could go unnoticed.
    ASSERT_GE(rows.size(), 3u);
    const char* first = FactoryFileRowGet(rows.front())->path;
    const char* second = FactoryFileRowGet(rows[1])->path;
    const char* last = FactoryFileRowGet(rows.back())->path;
    // The categories come in folder order, the patches in natural order.
    EXPECT_LT(StringCompareNatural8(first, last), 0);

    // The first two cases wrap: next from the last position gives the first row, previous from
    // position 0 gives the last. The other two are plain moves between positions 0 and 1.
    const struct {
        uint64_t from; // position in the sorted list
        uint32_t next;
        const char* expected;
    } cases[] = {{rows.size() - 1, 1, first}, {0, 0, last}, {0, 1, second}, {1, 0, first}};
    for (const auto& c : cases) {
        PatchLoadFactory(plugin, rows[c.from]);
        PatchStep(plugin, c.next);
        EXPECT_STREQ(CurrentFactoryPath(), c.expected) << "from " << c.from << (c.next ? " next" : " previous");
    }
    // The name is the row's file name without its ending.
    std::string name = FactoryFileRowGet(rows[1])->path;
    name = name.substr(name.rfind('/') + 1);
    // Cuts at the first dot, so this expectation needs a second factory row whose file name has no
    // dot before its ending.
    name = name.substr(0, name.find('.'));
    PatchLoadFactory(plugin, rows[0]);
    PatchStep(plugin, 1);
    EXPECT_EQ(std::string(plugin->patch.name), name);
}

TEST_F(PatchStepTest, WithoutAReferenceOrWithAStrangeOneTheFirstFactoryPatchLoads) {
    const char* first = FactoryFileRowGet(SortedFactory().front())->path;
    // The reference is a malloc block owned by the plugin, so it is freed before the pointer is
    // cleared.
    free(plugin->currentPatchRef);
    plugin->currentPatchRef = nullptr;
    PatchStep(plugin, 0);
    EXPECT_STREQ(CurrentFactoryPath(), first);

    // A factory reference to a path text that is not a row's own.
    static const char copy[] = "patches/Factory Basses/Elsewhere.synthpatch";
    const char* pointer = copy;
    // Builds the reference by hand: a 4-byte marker, then the path pointer at offset 4. That
    // offset need not be aligned for a pointer, hence memcpy. The block comes from malloc because
    // references are released with free.
    uint8_t* reference = (uint8_t*)malloc(kPatchCurrentRefFactoryBytes);
    uint32_t marker = kPatchCurrentRefFactory;
    memcpy(reference, &marker, 4);
    memcpy(reference + 4, &pointer, sizeof pointer);
    free(plugin->currentPatchRef);
    plugin->currentPatchRef = reference;
    PatchStep(plugin, 1);
    EXPECT_STREQ(CurrentFactoryPath(), first);
}

TEST_F(PatchStepTest, TheUserTreeIsWalkedFoldersFirstWithWrapAround) {
    WritePatch("a.synthpatch", 0.1f);
    WritePatch("b.synthpatch", 0.2f);
    WritePatch("S/c.synthpatch", 0.3f);
    const struct {
        const char* from;
        uint32_t next;
        const char* expected;
    } cases[] = {
        {"a.synthpatch", 1, "b.synthpatch"},   {"b.synthpatch", 1, "S/c.synthpatch"},
        {"S/c.synthpatch", 1, "a.synthpatch"}, {"a.synthpatch", 0, "S/c.synthpatch"},
        {"S/c.synthpatch", 0, "b.synthpatch"}, {"b.synthpatch", 0, "a.synthpatch"},
    };
    // Each case loads its own starting file, so one failed step does not shift the cases after it.
    for (const auto& c : cases) {
        LoadUser(c.from);
        PatchStep(plugin, c.next);
        EXPECT_EQ(CurrentUser(), c.expected) << c.from << (c.next ? " next" : " previous");
    }
    LoadUser("a.synthpatch");
    PatchStep(plugin, 1);
    EXPECT_STREQ(plugin->patch.name, "b");
}

TEST_F(PatchStepTest, EmptyFoldersAreEnteredAndLeftInOneStep) {
    WritePatch("a.synthpatch", 0.1f);
    WritePatch("S/c.synthpatch", 0.3f);
    // One empty folder lies in the root and one inside S, so the walk meets an empty folder at
    // both levels.
    std::filesystem::create_directories(patches + "/E");
    std::filesystem::create_directories(patches + "/S/Inner Empty");
    const struct {
        const char* from;
        uint32_t next;
        const char* expected;
    } cases[] = {
        {"a.synthpatch", 1, "S/c.synthpatch"}, // through E, then S's empty folder
        {"S/c.synthpatch", 0, "a.synthpatch"}, // back out, through E, around the root
        {"a.synthpatch", 0, "S/c.synthpatch"},
    };
    for (const auto& c : cases) {
        LoadUser(c.from);
        PatchStep(plugin, c.next);
        EXPECT_EQ(CurrentUser(), c.expected) << c.from << (c.next ? " next" : " previous");
    }
}

TEST_F(PatchStepTest, NamesWithDotsAndOtherEndings) {
    WritePatch("a.synthpatch", 0.1f);
    WritePatch("My.Pad.synthpatch", 0.2f);
    WritePatch("Lead.synthpatch.bak", 0.3f);
    WritePatch(".hidden.synthpatch", 0.4f);
    LoadUser("a.synthpatch");
    // Two steps bring the walk back to a.synthpatch, which shows that neither the .bak file nor
    // the hidden one is a stop.
    PatchStep(plugin, 1);
    EXPECT_EQ(CurrentUser(), "My.Pad.synthpatch");
    EXPECT_STREQ(plugin->patch.name, "My.Pad");
    PatchStep(plugin, 1);
    EXPECT_EQ(CurrentUser(), "a.synthpatch");
}

TEST_F(PatchStepTest, AVanishedFileStepsToTheFirstFactoryPatch) {
    WritePatch("a.synthpatch", 0.1f);
    WritePatch("gone.synthpatch", 0.2f);
    LoadUser("gone.synthpatch");
    // Removed only after loading, so the current reference names a file that its folder no longer
    // holds.
    std::filesystem::remove(patches + "/gone.synthpatch");
    PatchStep(plugin, 1);
    EXPECT_STREQ(CurrentFactoryPath(), FactoryFileRowGet(SortedFactory().front())->path);
}

TEST_F(PatchStepTest, AWalkLongerThanFourteenMovesLoadsNothing) {
    WritePatch("a.synthpatch", 0.1f);
    // Going down eight nested empty folders and back up takes 16 moves, past the limit of
    // fourteen.
    std::filesystem::create_directories(patches + "/E/E/E/E/E/E/E/E");
    LoadUser("a.synthpatch");
    uint64_t before = HeadlessTranscriptLineCount();
    // Marks the name in memory. Loading a.synthpatch again would leave CurrentUser the same but
    // overwrite the mark.
    plugin->patch.name[0] = 'x';
    PatchStep(plugin, 1);
    EXPECT_EQ(CurrentUser(), "a.synthpatch");
    EXPECT_EQ(plugin->patch.name[0], 'x');            // nothing loaded
    EXPECT_EQ(HeadlessTranscriptLineCount(), before); // and nothing said
}

TEST_F(PatchStepTest, AFileOutsideTheUserFolderStepsWithinItsOwnFolder) {
    TemporaryFolder elsewhere("tessary-elsewhere");
    std::string saved = patches;
    // Points the fixture's helpers at the other folder while the files are written and loaded. The
    // old path is put back at the end.
    patches = elsewhere.string();
    WritePatch("x.synthpatch", 0.1f);
    WritePatch("y.synthpatch", 0.2f);
    LoadUser("y.synthpatch");
    PatchStep(plugin, 1);
    EXPECT_EQ(CurrentUser(), "x.synthpatch");
    patches = saved;
}

TEST_F(PatchStepTest, MIDIRequestsStepThroughTheTimer) {
    WritePatch("a.synthpatch", 0.1f);
    WritePatch("b.synthpatch", 0.2f);
    LoadUser("a.synthpatch");
    // Setting the field only asks for a step; the patch changes inside EditorSessionTick.
    plugin->nextPatchRequest = 1;
    EditorSessionTick(&session);
    EXPECT_EQ(CurrentUser(), "b.synthpatch");
    plugin->priorPatchRequest = 1;
    EditorSessionTick(&session);
    EXPECT_EQ(CurrentUser(), "a.synthpatch");
}

} // namespace
