/*
 * Runs the patch database against a temporary folder of user patches and a factory pack held in
 * memory. Tests rebuild, rate, free and load, then look at the global patchList and patchRatings
 * and at the main and backup files. Those globals and the hook tables outlive a test, so the
 * fixture clears or restores the ones it uses. To see what really reached the disk, a test calls
 * PatchDatabaseFreeAll before PatchDatabaseLoad. Ratings belong to a hash of the patch, not to its
 * path, so tests look up the hash first.
 */
#include "PatchTestSupport.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>

#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"
#include "library/FactoryFiles.h"
#include "library/File.h"
#include "library/PatchDatabase.h"
#include "library/Settings.h"
#include "library/WideString.h"

// Keeps the low byte of each character, which is enough for the ASCII names used here. A null
// pointer gives an empty string, so a comparison with "" cannot tell the two apart.
static std::string Narrow(const char32_t* wide) {
    std::string text;
    for (size_t i = 0; wide && wide[i]; i++) text += (char)wide[i];
    return text;
}

// A small tree of user patches, two factory rows over an in-memory pack, and
// UserPatches pointing at the tree. Dates are fixed and shown in UTC so the
// database bytes do not depend on when or where the test runs.
class PatchDatabaseFixture : public TemporaryHome {
protected:
    std::string patches;
    std::string pack;
    // rows, offsets and pack are members because factorySource holds pointers into them, and they
    // must stay in place while the hooks are installed.
    FactoryFileRow rows[2];
    uint64_t offsets[2];
    FactoryFileHooks savedFactory;
    FactoryFileSource factorySource;
    std::string savedTZ;

    void SetUp() override {
        // Must come first: it sets home and HOME, which the paths and SettingsWrite below depend
        // on.
        TemporaryHome::SetUp();
        const char* tz = getenv("TZ");
        savedTZ = tz ? tz : "";
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ.
        tzset();
        patches = home + "/Patches";
        ASSERT_TRUE(SettingsWrite(U"UserPatches", Wide(patches).c_str()));
        // One instance makes all the images. Each gets its own value, so the contents differ and
        // no two patches share a hash, and with it a rating, by accident.
        TestInstance maker;
        WritePatch(maker.plugin, patches + "/Basses/Sub.synthpatch", "Ann", 0.1f);
        WritePatch(maker.plugin, patches + "/Leads.2024/My.Lead.synthpatch", "author", 0.2f);
        WritePatch(maker.plugin, patches + "/a.synthpatch", "Bo", 0.3f);
        // This file and the next two must stay out of the list: one starts with a dot, one has its
        // extension in capitals, and one has nothing before the extension.
        WritePatch(maker.plugin, patches + "/.hidden.synthpatch", "X", 0.4f);
        WritePatch(maker.plugin, patches + "/A.SYNTHPATCH", "X", 0.5f);
        WritePatch(maker.plugin, patches + "/.synthpatch", "X", 0.6f);
        WriteFileText(patches + "/notes.txt", "not a patch");
        WriteFileText(patches + "/broken.synthpatch", std::string(16200, 'x'));
        // Two factory rows in a pack.
        std::string first = PatchImageWith(maker.plugin, "Ann", 0.7f);
        std::string second = PatchImageWith(maker.plugin, "author", 0.8f);
        pack = "PACK" + first + second;
        rows[0] = {first.size(), "patches/Factory Basses/Deep.synthpatch", U"Deep"};
        rows[1] = {second.size(), "patches/Factory Leads/Bright.synthpatch", U"Bright"};
        // The four bytes of "PACK" come first, so the first image starts at 4 and the second at 4
        // plus the first one's size.
        offsets[0] = 4;
        offsets[1] = 4 + first.size();
        savedFactory = FactoryFileHooksTable;
        // Taken only once pack is complete, since appending to the string could move its bytes.
        factorySource = {rows, offsets, 2, (const uint8_t*)pack.data(), pack.size()};
        FactoryFileHooksTable = FactoryFileHooksFor(&factorySource);
        // Drops whatever an earlier test left in the global lists.
        PatchDatabaseFreeAll();
    }

    void TearDown() override {
        PatchDatabaseFreeAll();
        FactoryFileHooksTable = savedFactory;
        if (savedTZ.empty())
            unsetenv("TZ");
        else
            setenv("TZ", savedTZ.c_str(), 1);
        tzset();
        TemporaryHome::TearDown();
    }

    static std::string PatchImageWith(MyPlugin* plugin, const char* author, float value) {
        // strncpy fills the rest with zeros, so "Bo" written after "author" leaves no tail of the
        // longer name in the image.
        strncpy(plugin->synth.shapes->author, author, kShapeAuthorBytes - 1);
        plugin->patch.values[2] = value;
        return PatchImage(plugin);
    }

    void WritePatch(MyPlugin* plugin, const std::string& path, const char* author, float value) {
        WriteFileText(path, PatchImageWith(plugin, author, value));
        // Access and modification time are both set to 1700000000, which is 2023-11-14 22:13:20
        // UTC and appears in the list as "2023/11/14, 22:13".
        struct timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
        utimes(path.c_str(), times);
    }

    std::string MainPath() const { return patches + "/Patch Database.dat"; }
    std::string BackupPath() const { return patches + "/Patch Database Backup.dat"; }

    // Returns the first entry of that name, or null. The pointer leads into patchList, so look it
    // up again after a call that changes the list.
    const PatchListEntry* FindByName(const char* name) const {
        for (uint64_t i = 0; i < patchList.count; i++)
            if (Narrow(patchList.entries[i].name) == name) return &patchList.entries[i];
        return nullptr;
    }

    // Sorted by name, because the list's own order follows the hashes after a rebuild with user
    // patches and says nothing about names.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (uint64_t i = 0; i < patchList.count; i++) names.push_back(Narrow(patchList.entries[i].name));
        std::sort(names.begin(), names.end());
        return names;
    }

    // Gives 0 for a name that is not listed; a test that needs a real hash must ask while the
    // patch is still in the list.
    uint64_t HashOf(const char* name) const {
        const PatchListEntry* entry = FindByName(name);
        return entry ? entry->hash : 0;
    }
};

TEST_F(PatchDatabaseFixture, RebuildListsFactoryAndUserPatchesAndWritesTheExample) {
    PatchDatabaseRebuild(nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Bright", "Deep", "My.Lead", "Sub", "a"}));
    // Equal neighbours are allowed, since identical files have the same hash.
    for (uint64_t i = 1; i < patchList.count; i++) EXPECT_LE(patchList.entries[i - 1].hash, patchList.entries[i].hash);

    const PatchListEntry* sub = FindByName("Sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(Narrow(sub->folder), "Basses");
    EXPECT_EQ(Narrow(sub->author), "Ann");
    EXPECT_EQ(Narrow(sub->date), "2023/11/14, 22:13");
    const PatchListEntry* lead = FindByName("My.Lead"); // the name ends at the last '.'
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(Narrow(lead->folder), "Leads.2024");
    // The file was written with the author text "author", which the list shows as "--".
    EXPECT_EQ(Narrow(lead->author), "--");
    const PatchListEntry* deep = FindByName("Deep");
    ASSERT_NE(deep, nullptr);
    // A factory patch has no path; its factoryIndex says which row of the table it comes from.
    EXPECT_EQ(deep->path, nullptr);
    EXPECT_EQ(Narrow(deep->folder), "Factory Basses");
    EXPECT_EQ(deep->factoryIndex, 0u);

    // Rating also writes the files, so the golden comparison covers a rating record as well as the
    // patch records.
    PatchDatabaseRate(nullptr, HashOf("Sub"), 4);
    ExpectMatchesGolden(ReadFileText(MainPath()), "Patch Database.dat");
    EXPECT_EQ(ReadFileText(BackupPath()), ReadFileText(MainPath()));
}

TEST_F(PatchDatabaseFixture, LoadReadsTheCacheWithoutOpeningPatchFiles) {
    PatchDatabaseRebuild(nullptr);
    uint64_t subHash = HashOf("Sub");
    PatchDatabaseRate(nullptr, subHash, 5);
    PatchDatabaseFreeAll();
    // With the patch file gone, Sub can only come from the database; a load that scanned the
    // folder would lose it.
    unlink((patches + "/Basses/Sub.synthpatch").c_str());
    PatchDatabaseLoad();
    const PatchListEntry* sub = FindByName("Sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(Narrow(sub->path), patches + "/Basses/Sub.synthpatch");
    EXPECT_EQ(sub->rating, 5u);
    EXPECT_EQ(PatchRatingFind(subHash), 5u);
    EXPECT_EQ(Names().size(), 5u);
}

struct DatabaseFileCase {
    const char* what;
    std::string bytes;
    size_t expectedEntries; // factory rows are 2; a rebuild finds 3 user patches
    size_t expectedRatings;
};

// Eight bytes in the machine's own byte order, as the database file holds its numbers.
static std::string U64(uint64_t value) { return std::string((const char*)&value, 8); }

TEST_F(PatchDatabaseFixture, DatabaseFileEdgeCases) {
    // A record opens with an eight-byte hash and eight more bytes, of which the first is the
    // rating and the second the kind: 0 for this rating, 1 for the overrunning record, 7 for the
    // unknown one below. The lengths are given explicitly because the literals contain zero bytes.
    std::string rating = U64(0x1234) + std::string("\x03\x00\x00\x00\x00\x00\x00\x00", 8);
    // The 0xFF announces 255 bytes of text, but only the six of "/short" follow.
    std::string overrun = U64(0x99) + std::string("\x00\x01\x00\x00\xFF\x00\x00\x00", 8) + "/short";
    // Only the seven-byte file is too short to hold the version, so it alone leads to a rescan and
    // 2 + 3 = 5 entries. The others are accepted as they are and leave just the two factory rows,
    // with a rating where a whole rating record could be read.
    const DatabaseFileCase cases[] = {
        {"only the version", U64(1), 2, 0},
        {"seven bytes: rebuilt", U64(1).substr(0, 7), 5, 0},
        {"a rating then a record running past the end", U64(1) + rating + overrun, 2, 1},
        {"another version: factory patches only", U64(2) + rating, 2, 0},
        {"an unknown record kind is skipped", U64(1) + U64(5) + std::string("\x00\x07", 2) + std::string(6, 0) + rating,
         2, 1},
    };
    for (const DatabaseFileCase& c : cases) {
        PatchDatabaseFreeAll();
        WriteFileText(MainPath(), c.bytes);
        // Both files get the same bytes, so the load cannot fall back on a better copy.
        WriteFileText(BackupPath(), c.bytes);
        PatchDatabaseLoad();
        EXPECT_EQ(patchList.count, c.expectedEntries) << c.what;
        EXPECT_EQ(patchRatings.count, c.expectedRatings) << c.what;
    }
}

TEST_F(PatchDatabaseFixture, ATruncatedMainFileRecoversFromTheBackup) {
    PatchDatabaseRebuild(nullptr);
    // Three ratings give three 16-byte records right behind the eight-byte version, which is where
    // the cuts below fall.
    PatchDatabaseRate(nullptr, HashOf("Sub"), 2);
    PatchDatabaseRate(nullptr, HashOf("Deep"), 3);
    PatchDatabaseRate(nullptr, HashOf("a"), 4);
    std::string whole = ReadFileText(MainPath());
    // Cut inside the rating records, then at a record boundary (which the
    // file itself cannot reveal), then with the main file gone.
    for (size_t length : {8 + 16 + 5, 8 + 16, 0}) {
        PatchDatabaseFreeAll();
        // 29 bytes keep the version, one rating and 5 bytes of the next; 24 bytes end exactly
        // after the first rating. 0 stands for no main file at all.
        if (length)
            WriteFileText(MainPath(), whole.substr(0, length));
        else
            unlink(MainPath().c_str());
        PatchDatabaseLoad();
        // Three ratings, not one, show that the load turned to the backup even when the cut main
        // file looked whole.
        EXPECT_EQ(patchRatings.count, 3u) << length;
        EXPECT_EQ(PatchRatingFind(HashOf("Deep")), 3u) << length;
        EXPECT_EQ(Names().size(), 5u) << length;
        WriteFileText(MainPath(), whole);
    }
}

TEST_F(PatchDatabaseFixture, ARebuildNeverWritesAnEmptyRatingTableOverReadableRatings) {
    PatchDatabaseRebuild(nullptr);
    PatchDatabaseRate(nullptr, HashOf("Sub"), 2);
    PatchDatabaseRate(nullptr, HashOf("a"), 4);
    std::string whole = ReadFileText(MainPath());
    PatchDatabaseFreeAll();
    // The main file is unusable and the backup was cut inside its records:
    // the load rebuilds, and the rebuild keeps the ratings it can still read.
    WriteFileText(MainPath(), whole.substr(0, 7));
    // 49 bytes: the version, both ratings of 16 bytes, and 9 bytes of the record behind them. The
    // ratings are therefore complete although the file is not.
    WriteFileText(BackupPath(), whole.substr(0, 8 + 32 + 9));
    PatchDatabaseLoad();
    EXPECT_EQ(Names().size(), 5u);
    EXPECT_EQ(PatchRatingFind(HashOf("Sub")), 2u);
    EXPECT_EQ(PatchRatingFind(HashOf("a")), 4u);
    // ...and the list the browser shows has them too, not 0 stars until a rescan.
    ASSERT_NE(FindByName("Sub"), nullptr);
    EXPECT_EQ(FindByName("Sub")->rating, 2u);
    EXPECT_EQ(FindByName("a")->rating, 4u);
    // A second load shows that the rebuild also wrote the rescued ratings to disk, not just to
    // memory.
    PatchDatabaseFreeAll();
    PatchDatabaseLoad();
    EXPECT_EQ(patchRatings.count, 2u);
    EXPECT_EQ(FindByName("a")->rating, 4u);
}

// Both files read whole but differ (the main file's write never came): the
// newer is taken, whichever is larger.
TEST_F(PatchDatabaseFixture, OfTwoWholeFilesTheNewerIsTaken) {
    PatchDatabaseRebuild(nullptr);
    PatchDatabaseRate(nullptr, HashOf("Sub"), 2);
    PatchDatabaseRate(nullptr, HashOf("a"), 4);
    std::string twoRatings = ReadFileText(MainPath());
    PatchDatabaseRate(nullptr, HashOf("a"), 0);
    // Sub is rated 2 in the first snapshot and 5 in this one, so its rating alone tells which file
    // a load took.
    PatchDatabaseRate(nullptr, HashOf("Sub"), 5);
    std::string subFive = ReadFileText(MainPath()); // as large as the other
    // Files of an older build end without the write mark (the last 16
    // bytes); their modification times tell their age.
    auto unmarked = [](const std::string& file) { return file.substr(0, file.size() - 16); };
    // In the first three rows the modification times point to the wrong file, so only the write
    // mark can lead to 5. The 16 zero bytes added in the third row push the mark away from the
    // end, and that backup counts as cut although it is larger and has the later time. The last
    // two rows have no mark, and there the time decides.
    struct Row {
        const char* what;
        std::string main, backup;
        bool backupNewer; // by modification time
        uint32_t subRating;
    } rows[] = {
        {"backup written later", twoRatings, subFive, false, 5},
        {"main written later", subFive, twoRatings, true, 5},
        {"backup larger but cut", subFive, twoRatings + std::string(16, 0), true, 5},
        {"unmarked, backup newer", unmarked(twoRatings), unmarked(subFive), true, 5},
        {"unmarked, main newer, backup larger", unmarked(subFive), unmarked(twoRatings) + std::string(16, 0), false, 5},
    };
    for (const Row& row : rows) {
        PatchDatabaseFreeAll();
        WriteFileText(MainPath(), row.main);
        WriteFileText(BackupPath(), row.backup);
        // The times are set by hand, 100 seconds apart, because two writes in a row could get
        // nearly the same one. This has to follow the writes, which would set them anew.
        struct timeval older[2] = {{1700000000, 0}, {1700000000, 0}}, newer[2] = {{1700000100, 0}, {1700000100, 0}};
        utimes(MainPath().c_str(), row.backupNewer ? older : newer);
        utimes(BackupPath().c_str(), row.backupNewer ? newer : older);
        PatchDatabaseLoad();
        EXPECT_EQ(PatchRatingFind(HashOf("Sub")), row.subRating) << row.what;
        ASSERT_NE(FindByName("Sub"), nullptr);
        EXPECT_EQ(FindByName("Sub")->rating, row.subRating) << row.what;
    }
}

// Stands in for write on a full disk: no byte is taken and errno says why.
static ssize_t DiskFull(void*, int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

TEST_F(PatchDatabaseFixture, AFailingWriterLeavesBothFilesWhole) {
    PatchDatabaseRebuild(nullptr);
    PatchDatabaseRate(nullptr, HashOf("Sub"), 2);
    std::string main = ReadFileText(MainPath()), backup = ReadFileText(BackupPath());
    DialogRecorder dialogs;
    FileHooksTable.write = DiskFull;
    PatchDatabaseRate(nullptr, HashOf("Sub"), 5);
    // A null hook brings back the real write. The table is global, so leaving DiskFull in it would
    // break every later write.
    FileHooksTable.write = nullptr;
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{kPatchDatabaseTextNotWritten});
    EXPECT_EQ(ReadFileText(MainPath()), main);
    EXPECT_EQ(ReadFileText(BackupPath()), backup);

    // A folder that cannot take a new file reports the creation text.
    chmod(patches.c_str(), 0555);
    // Saving a rating needs to create a file in the folder even though both database files exist,
    // so a read-only folder is enough to make it fail.
    if (access(patches.c_str(), W_OK) != 0) { // root can write anyway
        PatchDatabaseRate(nullptr, HashOf("Sub"), 1);
        EXPECT_EQ(dialogs.messages.back(), kPatchDatabaseTextNotCreated);
    }
    // Made writable again so that the temporary folder can be emptied at the end.
    chmod(patches.c_str(), 0755);
}

TEST_F(PatchDatabaseFixture, ASymlinkLoopIsScannedOnce) {
    // Both links lead back to the patches folder, one by its full path and one through "..". A
    // scan that followed them without remembering where it had been would find the same files
    // again under longer and longer paths.
    ASSERT_EQ(symlink(patches.c_str(), (patches + "/Basses/loop").c_str()), 0);
    ASSERT_EQ(symlink("..", (patches + "/Leads.2024/up").c_str()), 0);
    auto start = std::chrono::steady_clock::now();
    PatchDatabaseRebuild(nullptr);
    // Catches a scan that does end, but only once the paths have grown too long to open.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Bright", "Deep", "My.Lead", "Sub", "a"}));
}

TEST_F(PatchDatabaseFixture, PatchesOutsideTheFolderAreNotWrittenUnderAWrongPath) {
    PatchDatabaseRebuild(nullptr);
    std::string outside = home + "/Desktop/Elsewhere.synthpatch";
    std::string sibling = home + "/Patches2/Sibling.synthpatch"; // shares the folder's prefix
    WriteFileText(outside, ReadFileText(patches + "/a.synthpatch"));
    WriteFileText(sibling, ReadFileText(patches + "/a.synthpatch"));
    PatchDatabaseUpdateFile(Wide(outside).c_str());
    // "/Patches2/" begins with the same characters as "/Patches", so a plain prefix test would
    // take the file for one inside the folder and store a path that leads nowhere.
    PatchDatabaseUpdateFile(Wide(sibling).c_str());
    EXPECT_NE(FindByName("Elsewhere"), nullptr); // listed for this session
    PatchDatabaseFreeAll();
    PatchDatabaseLoad();
    for (uint64_t i = 0; i < patchList.count; i++) {
        // Factory entries have no path to check.
        if (!patchList.entries[i].path) continue;
        std::string path = Narrow(patchList.entries[i].path);
        EXPECT_EQ(access(path.c_str(), F_OK), 0) << path;
    }
    EXPECT_EQ(FindByName("Elsewhere"), nullptr);
    EXPECT_EQ(FindByName("Sibling"), nullptr);
}

TEST_F(PatchDatabaseFixture, IdenticalFilesShareARatingThatOutlivesThem) {
    PatchDatabaseRebuild(nullptr);
    std::string copy = patches + "/Basses/Copy of Sub.synthpatch";
    WriteFileText(copy, ReadFileText(patches + "/Basses/Sub.synthpatch"));
    PatchDatabaseUpdateFile(Wide(copy).c_str());
    uint64_t hash = HashOf("Sub");
    // One call rates both files, because the rating is stored under the hash they share.
    PatchDatabaseRate(nullptr, hash, 3);
    EXPECT_EQ(FindByName("Copy of Sub")->rating, 3u);
    unlink(copy.c_str());
    unlink((patches + "/Basses/Sub.synthpatch").c_str());
    // The rebuild drops both rows, but the rating must still be written, so a patch that comes
    // back later finds its stars again.
    PatchDatabaseRebuild(nullptr);
    EXPECT_EQ(FindByName("Sub"), nullptr);
    PatchDatabaseFreeAll();
    PatchDatabaseLoad();
    EXPECT_EQ(PatchRatingFind(hash), 3u);
}

TEST_F(PatchDatabaseFixture, AFileThatCannotBeReadKeepsItsRowThroughARescan) {
    PatchDatabaseRebuild(nullptr);
    uint64_t sub = HashOf("Sub");
    PatchDatabaseRate(nullptr, sub, 4);
    {
        // The braces limit the failure to this one rebuild; the loads and scans after them open
        // files normally.
        OpenFailure unreadable("/Basses/Sub.synthpatch");
        PatchDatabaseRebuild(nullptr);
        // Shows that the scan did try to open the file; without this, a rebuild that skipped it
        // would pass as well.
        EXPECT_GT(unreadable.failed.load(), 0);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"Bright", "Deep", "My.Lead", "Sub", "a"}));
    ASSERT_NE(FindByName("Sub"), nullptr);
    EXPECT_EQ(HashOf("Sub"), sub);
    EXPECT_EQ(FindByName("Sub")->rating, 4u);
    EXPECT_EQ(Narrow(FindByName("Sub")->author), "Ann");
    // Kept in the files too: a load finds it.
    PatchDatabaseFreeAll();
    PatchDatabaseLoad();
    EXPECT_EQ(HashOf("Sub"), sub);

    // A file that is gone, or that is no patch any more, loses its row.
    unlink((patches + "/Basses/Sub.synthpatch").c_str());
    // This file can be read but holds no patch. That is a definite answer, unlike a failed open,
    // so its row goes.
    WriteFileText(patches + "/a.synthpatch", std::string(16200, 'x'));
    PatchDatabaseRebuild(nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Bright", "Deep", "My.Lead"}));
}

// A folder named in the settings that is not there is made when the
// database is first written in it, as choosing it on the storage page does.
TEST_F(PatchDatabaseFixture, AMissingUserFolderIsMadeWhenTheDatabaseIsWritten) {
    std::string folder = home + "/New/Deep/Patches";
    ASSERT_TRUE(SettingsWrite(U"UserPatches", Wide(folder).c_str()));
    DialogRecorder dialogs;
    // With no mask, the folder gets exactly the mode that was asked for. Under a common mask of
    // 022, 0775 would show up as 0755. The old mask is put back before any check can leave the
    // test.
    mode_t mask = umask(0);
    const char* error = PatchDatabaseLoad();
    umask(mask);
    EXPECT_EQ(error, nullptr);
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0775u);
    EXPECT_TRUE(FileExists(folder + "/Patch Database.dat"));
    EXPECT_TRUE(FileExists(folder + "/Patch Database Backup.dat"));
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{});
    // A load that succeeded leaves no text behind for the first editor.
    EXPECT_EQ(PatchDatabaseTakeLoadError(), nullptr);
}

// A database that cannot be written is a failure its caller hears of. The
// load shows nothing (it runs before any window) and keeps the text for the
// first editor, once.
TEST_F(PatchDatabaseFixture, AWriteThatFailsIsReportedToTheCaller) {
    // A folder cannot be made below a regular file, not even by root, so this failure needs no
    // skipping as the read-only folder above does.
    WriteFileText(home + "/file", "a file where the folder would go");
    ASSERT_TRUE(SettingsWrite(U"UserPatches", Wide(home + "/file/Patches").c_str()));
    DialogRecorder dialogs;
    EXPECT_STREQ(PatchDatabaseLoad(), kPatchDatabaseTextNotCreated);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{});
    // The failed write does not empty the list: the factory patches can still be used.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Bright", "Deep"}));
    // Taking the text also clears it, so the second call returns null.
    EXPECT_STREQ(PatchDatabaseTakeLoadError(), kPatchDatabaseTextNotCreated);
    EXPECT_EQ(PatchDatabaseTakeLoadError(), nullptr);
    EXPECT_FALSE(PatchDatabaseRebuild(nullptr));
    EXPECT_FALSE(PatchDatabaseWrite(nullptr));
    // One message each from the rebuild and the write; the load added none.
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{kPatchDatabaseTextNotCreated, kPatchDatabaseTextNotCreated}));
}

TEST_F(PatchDatabaseFixture, WithoutAUserFolderOnlyFactoryPatchesAndNoFile) {
    // Replaces the settings file, so the UserPatches entry written by SetUp is gone.
    WriteFileText(SettingsPath(), "[Tessary]\n");
    PatchDatabaseRebuild(nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Bright", "Deep"}));
    EXPECT_EQ(patchList.entries[0].factoryIndex, 0u); // table order, unsorted
    EXPECT_FALSE(FileExists(MainPath()));
}

struct SplitCase {
    const char32_t* path;
    const char* folder;
    const char* name;
};

TEST(PatchListSplit, NamesAndFolders) {
    // The extension is cut at the last dot of the file name only: "Soft.Pad.synthpatch" becomes
    // "Soft.Pad", while the dot in "My.Folder" is left alone. Without a slash, or with nothing
    // before it, the folder is empty.
    const SplitCase cases[] = {
        {U"/u/Basses/Sub.synthpatch", "Basses", "Sub"},
        {U"/u/My.Folder/Plain", "My.Folder", "Plain"},
        {U"/u/Pads/Soft.Pad.synthpatch", "Pads", "Soft.Pad"},
        {U"Loose.synthpatch", "", "Loose"},
        {U"/Top.synthpatch", "", "Top"},
    };
    for (const SplitCase& c : cases) {
        PatchListEntry entry = {};
        // The path is duplicated because PatchListEntryFreeStrings releases the entry's strings,
        // and a literal must not be freed.
        entry.path = WCharStringDuplicate(c.path);
        PatchListEntrySplitPath(&entry);
        EXPECT_EQ(Narrow(entry.folder), c.folder) << Narrow(c.path);
        EXPECT_EQ(Narrow(entry.name), c.name) << Narrow(c.path);
        PatchListEntryFreeStrings(&entry);
    }
}

TEST_F(PatchDatabaseFixture, FactoryPatchesLoadFromThePackWithAFactoryReference) {
    TestInstance instance;
    // Index 1 is the row for Bright, whose image was made with 0.8 as value 2.
    const char* name = PatchLoadFactory(instance.plugin, 1);
    EXPECT_STREQ(name, "Bright");
    EXPECT_FLOAT_EQ(instance.plugin->synth.values[2], 0.8f);
    const uint8_t* reference = (const uint8_t*)instance.plugin->currentPatchRef;
    ASSERT_NE(reference, nullptr);
    uint32_t marker;
    const char* path;
    // The reference is a four-byte marker with a pointer right behind it. At offset 4 that pointer
    // is not aligned for a direct read, so both parts are copied out.
    memcpy(&marker, reference, 4);
    memcpy(&path, reference + 4, sizeof path);
    EXPECT_EQ(marker, 43u);
    // Compares addresses, not text: the reference must point at the row's own path.
    EXPECT_EQ(path, rows[1].path);

    const uint8_t* data;
    uint64_t size;
    EXPECT_TRUE(FactoryFileFind("patches/Factory Leads/Bright.synthpatch", &data, &size));
    EXPECT_EQ(data, (const uint8_t*)pack.data() + offsets[1]);
    EXPECT_EQ(size, rows[1].size);
    EXPECT_FALSE(FactoryFileFind("patches/Factory Leads/Missing.synthpatch", &data, &size));
    // A failed search also clears data, so no pointer from the earlier call is left in it.
    EXPECT_EQ(data, nullptr);

    // A row whose bytes lie outside the mapped pack loads nothing.
    factorySource.packSize = 10;
    EXPECT_FALSE(FactoryFileFind("patches/Factory Leads/Bright.synthpatch", &data, &size));
}

TEST_F(PatchDatabaseFixture, TheSavePanelCompletionUpdatesTheDatabase) {
    PatchDatabaseRebuild(nullptr);
    TestInstance instance;
    std::string path = patches + "/Basses/Saved.synthpatch";
    int fd = FileCreate(Wide(path).c_str());
    // Counted after FileCreate, so the new handle is included and the callback must bring the
    // count down by one when it closes it.
    int32_t handles = outstandingFileHandleCount.load();
    PatchSaveCallback(instance.plugin, true, fd, Wide(path).c_str());
    EXPECT_EQ(outstandingFileHandleCount.load(), handles - 1);
    // The patch takes its name from the chosen file, without folder and extension.
    EXPECT_STREQ(instance.plugin->patch.name, "Saved");
    EXPECT_NE(FindByName("Saved"), nullptr);
    // Loading afresh shows that the save reached the database file and not only the list in
    // memory.
    PatchDatabaseFreeAll();
    PatchDatabaseLoad();
    EXPECT_NE(FindByName("Saved"), nullptr);

    DialogRecorder dialogs;
    // A failed save comes with no handle and no path; it must show its text once and touch
    // neither.
    PatchSaveCallback(instance.plugin, false, -1, nullptr);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{kPatchTextNotSaved});
}
