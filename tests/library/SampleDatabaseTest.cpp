// The sample index and the library on disk: parsing, unique names, the
// import driver, the default library folder, and the edits with their
// backup.
#include "SampleTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include "library/WavImport.h"

namespace {

// Turns an index into rows of id, category, subcategory and name, so one EXPECT_EQ checks order,
// count and content together. A wavetable with the id 0xFF in subcategory 7 reads
// "00000000000000FF 2 7 Lower Case".
std::vector<std::string> IndexRows(SampleIndex* index) {
    std::vector<std::string> rows;
    for (uint64_t i = 0; i < index->count; i++) {
        const SampleIndexEntry& e = index->entries[i];
        char row[400];
        snprintf(row, sizeof row, "%016llX %u %d %s", (unsigned long long)e.id, e.category, e.subcategory, e.name);
        rows.push_back(row);
    }
    return rows;
}

TEST(SampleIndex, ParsesOnlyNamedSectionsTitledByIds) {
    std::string text =
        "; the library\n"
        "[0000000000000ABC]\ncategory=sample\nsubcategory=3\n" // no name: no entry
        "[ABC]\nname=short title\n"                            // not 16 characters
        "[00000000000000XY]\nname=not hexadecimal\n"           // not hexadecimal
        "[00000000000000ff]\nsubcategory=7\nname=Lower Case\ncategory=wavetable\nname=second name\n"
        "[0000000000000010]\nname = spaced\nname=Kick\ncategory=other\n" // "name " is another key
        "[0000000000000002]\nname=\n";                                   // an empty name is a name
    SampleIndex index = {};
    SampleIndexParseInto(&index, text.data(), text.size(), false);
    SampleIndexSort(&index);
    // Three of the six sections survive, in ascending id order after the sort, although the text
    // has FF before 10 and 2. The first name of a section counts, lower case digits are accepted
    // in a title, and an absent or other category gives 0.
    EXPECT_EQ(IndexRows(&index), (std::vector<std::string>{"0000000000000002 0 0 ", "0000000000000010 0 0 Kick",
                                                           "00000000000000FF 2 7 Lower Case"}));
    EXPECT_NE(SampleIndexFind(&index, 0x10), nullptr);
    EXPECT_EQ(SampleIndexFind(&index, 0x11), nullptr);
    SampleIndexFree(&index);
}

TEST(SampleIndex, NamesAreMadeUniqueAndClean) {
    SampleDatabaseFreeIndex();
    std::string text = "[0000000000000001]\nname=Kick\n[0000000000000002]\nname=Kick (2)\n";
    SampleIndexParse(text.data(), text.size(), false);
    char unique[kSampleNameBytes];
    // Kick and Kick (2) are both taken, so the counter goes on to 3.
    SampleNameMakeUnique(unique, sizeof unique, "Kick");
    EXPECT_STREQ(unique, "Kick (3)");
    // Each control byte becomes one space: CR and LF give the two after Snare, DEL the one at the
    // end. An equals sign may stay.
    SampleNameMakeUnique(unique, sizeof unique, "Snare\r\nname=evil\x7F");
    EXPECT_STREQ(unique, "Snare  name=evil ");
    std::string longName(300, 'x');
    SampleNameMakeUnique(unique, sizeof unique, longName.c_str());
    EXPECT_EQ(strlen(unique), kSampleNameInputBytes);
    SampleDatabaseFreeIndex();

    char name[kSampleNameBytes];
    // The name runs from the last slash or backslash to the first dot, so Kick.01.wav gives Kick.
    // Nothing before the dot gives untitled.
    const std::pair<const char*, const char*> paths[] = {
        {"/x/Kick.01.wav", "Kick"}, {"C:\\drums\\Snare.wav", "Snare"}, {"noext", "noext"}, {"/x/.wav", "untitled"}};
    for (const auto& [path, expected] : paths) {
        SampleNameFromPath(path, name);
        EXPECT_STREQ(name, expected) << path;
    }
    std::string longPath = "/x/" + std::string(255, 'a') + ".wav";
    SampleNameFromPath(longPath.c_str(), name);
    EXPECT_STREQ(name, "untitled");
}

class SampleDatabase : public SampleLibraryTest {};

TEST_F(SampleDatabase, ImportsAndRefusesTheSameFileTwice) {
    const std::string wav = WavMono16(Ramp(64));
    uint64_t id = 0;
    ASSERT_EQ(Import(wav, "Kick", &id, 60), "");
    // The id is a hash of the file's bytes followed by the root note as four little-endian bytes;
    // 60 is 0x3C. The same file with the same note therefore gives the same id, and the repeat
    // below is refused with that id.
    uint64_t expected = HashFNV1a64Pair(wav.data(), wav.size(), "\x3C\0\0\0", 4);
    EXPECT_EQ(id, expected);
    char title[32];
    snprintf(title, sizeof title, "%016llX", (unsigned long long)id);
    EXPECT_EQ(IndexText(), "\n[" + std::string(title) + "]\ncategory=sample\nsubcategory=0\nname=Kick\n");
    std::string file = ReadFileText(SampleFilePathOf(id));
    // A 24-byte header and 64 floats make 280 bytes. The root note is the header's last byte, at
    // offset 23.
    ASSERT_EQ(file.size(), 24u + 64 * 4);
    EXPECT_EQ(PeekBytes<uint8_t>(file, 23), 60);

    uint64_t again = 0;
    EXPECT_EQ(Import(wav, "Kick", &again, 60), kSampleTextAlreadyImported);
    EXPECT_EQ(again, id);
    // Another root note is another sample.
    uint64_t other = 0;
    EXPECT_EQ(Import(wav, "Kick", &other, 61), "");
    EXPECT_NE(other, id);
    ASSERT_EQ(sampleIndex.count, 2u);
    EXPECT_STREQ(SampleIndexFindName(other, nullptr), "Kick (2)");
}

TEST_F(SampleDatabase, GivesTwoFilesOfOneNameTwoNames) {
    uint64_t first = 0, second = 0;
    ASSERT_EQ(Import(WavMono16(Ramp(64, 1)), "Kick", &first), "");
    // Names are unique across kinds and subcategories: the wavetable in subcategory 4 still has to
    // give way to the sample in 0.
    ASSERT_EQ(Import(WavMono16(Ramp(64, 2)), "Kick", &second, 0, kSampleKindWavetable, 4), "");
    EXPECT_STREQ(SampleIndexFindName(first, nullptr), "Kick");
    int32_t subcategory = -1;
    EXPECT_STREQ(SampleIndexFindName(second, &subcategory), "Kick (2)");
    EXPECT_EQ(subcategory, 4);
    EXPECT_NE(IndexText().find("category=wavetable\nsubcategory=4\nname=Kick (2)\n"), std::string::npos);
    EXPECT_EQ(SampleIndexFindByName("Kick (2)", 4), second);
    EXPECT_EQ(SampleIndexFindByName("Kick (2)", 0), 0u);
}

TEST_F(SampleDatabase, APreviewHasTheIdOneAndNoEntry) {
    uint64_t id = 0;
    ASSERT_EQ(Import(WavMono16(Ramp(64)), "Preview", &id, 0, kSampleKindSample, 0, true), "");
    // A preview is written to the library under a fixed id but gets no section, so index.ini is
    // not even created.
    EXPECT_EQ(id, kSampleIdPreview);
    EXPECT_TRUE(FileExists(SampleFilePathOf(1)));
    EXPECT_FALSE(FileExists(library + "/index.ini"));
    EXPECT_EQ(sampleIndex.count, 0u);
}

TEST_F(SampleDatabase, AFailedImportLeavesTheIndexAlone) {
    uint64_t id = 0;
    ASSERT_EQ(Import(WavMono16(Ramp(64)), "Kept", &id), "");
    std::string before = IndexText();
    uint64_t other = 0;
    // Four frames are one short of the minimum of five. The refusal must leave the id at 0 and
    // index.ini byte for byte as it was.
    EXPECT_EQ(Import(WavMono16({1, 2, 3, 4}), "Short", &other), "The file contains too few samples (less than 5).");
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(IndexText(), before);
    // The next import clears the scratch file the failed one left.
    ASSERT_EQ(Import(WavMono16(Ramp(64, 3)), "Next", &other), "");
    EXPECT_FALSE(FileExists(library + "/import.dat"));
}

TEST_F(SampleDatabase, ImportsFilesWithTheImportPanelChecks) {
    // None of the three refused files needs valid audio: 16 bytes are below the minimum, 5000000
    // bytes exceed 4 MB (4194304), and the third path does not exist. A successful import answers
    // with a null message.
    std::string tiny = WriteFile("tiny.wav", std::string(16, 'x'));
    std::string big = WriteFile("big.sfz", std::string(5000000, ' '));
    std::string kick = WriteFile("drums/Kick.01.wav", WavMono16(Ramp(64)));
    uint64_t id = 0;
    EXPECT_STREQ(SampleDatabaseImportFile(tiny.c_str(), nullptr, 0, 0, 1, &id, false),
                 "The file is too small to import.");
    EXPECT_STREQ(SampleDatabaseImportFile(big.c_str(), nullptr, 0, 0, 1, &id, false),
                 "The file is too large to import.\r\nOnly SFZ files less than 4 MB are supported.");
    EXPECT_STREQ(SampleDatabaseImportFile((home + "/missing.wav").c_str(), nullptr, 0, 0, 1, &id, false),
                 "The selected file could not be accessed.");
    EXPECT_EQ(SampleDatabaseImportFile(kick.c_str(), nullptr, 0, 0, 1, &id, false), nullptr);
    EXPECT_STREQ(SampleIndexFindName(id, nullptr), "Kick");
}

TEST_F(SampleDatabase, EveryImportWithoutAHomeAnswersNotCreated) {
    SampleDatabaseFreeIndex();
    // Without HOME the settings file has no path, so no library folder can be found or made.
    unsetenv("HOME");
    SampleDatabaseLoadIndex();
    EXPECT_EQ(sampleIndex.count, 0u);
    uint64_t id = 0;
    EXPECT_EQ(Import(WavMono16(Ramp(64)), "Kick", &id), "The sample library has not been created yet. (I2)");
    EXPECT_EQ(id, 0u);
    setenv("HOME", home.c_str(), 1);
}

TEST_F(SampleDatabase, AFirstImportMakesTheDefaultLibraryFolder) {
    // A settings file without "UserContentStore".
    WriteFileText(SettingsPath(), "[Tessary]\nUIRefresh=17\n");
    // The text above replaces the file written by SetUp, which names a library. Reloading the
    // index must not create the default folder; the import is what does it.
    SampleDatabaseReloadIndex();
    EXPECT_EQ(sampleIndex.count, 0u);
    std::string folder = home + "/Library/Audio/Presets/Tessary Synthesizer/Samples";
    EXPECT_FALSE(FileExists(folder));
    uint64_t id = 0;
    // The umask would remove bits from the new folder's mode; a mask of 022 turns 0775 into 0755.
    // With 0 the mode asked for shows unchanged.
    mode_t mask = umask(0);
    ASSERT_EQ(Import(WavMono16(Ramp(64)), "Kick", &id), "");
    umask(mask);
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0775u);
    char32_t* stored = SettingsReadString(U"UserContentStore", 0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::u32string(stored), Wide(folder));
    free(stored);
    EXPECT_TRUE(FileExists(folder + "/index.ini"));
}

TEST_F(SampleDatabase, ASettingsFileThatCannotBeReadFailsTheImportAndChangesNothing) {
    std::string settings = ReadFileText(SettingsPath());
    ASSERT_NE(settings.find("UserContentStore"), std::string::npos);
    std::string before = IndexText();
    uint64_t id = 0;
    {
        // One read fails; the next would succeed, and must not be a write.
        OpenFailure unreadable("/oblin.audio.ini", 1);
        EXPECT_EQ(Import(WavMono16(Ramp(64)), "Kick", &id), kSampleTextSettingsNotRead);
        EXPECT_EQ(unreadable.failed.load(), 1);
    }
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(ReadFileText(SettingsPath()), settings);
    EXPECT_FALSE(FileExists(home + "/Library/Audio"));
    EXPECT_EQ(IndexText(), before);
    EXPECT_FALSE(FileExists(library + "/import.dat"));
}

TEST_F(SampleDatabase, ALibraryInTheSettingsFolderDoesNotLockItself) {
    // The database lock and the settings file's lock are then locks on one
    // folder: nothing may read the settings while holding the first.
    SetSetting(U"UserContentStore", home + "/Library/Preferences");
    library = home + "/Library/Preferences";
    uint64_t id = 0;
    ASSERT_EQ(Import(WavMono16(Ramp(64)), "Kick", &id), "");
    dialogs->answer = true;
    EXPECT_TRUE(SampleDatabaseMoveSample(nullptr, id, 2));
    EXPECT_TRUE(SampleDatabaseDeleteSample(nullptr, id));
    EXPECT_EQ(sampleIndex.count, 0u);
}

// Three samples around a comment, as a user may have left them.
class SampleDatabaseEdits : public SampleLibraryTest {
protected:
    // The exact text SetUp writes, kept so that tests can show an index unchanged to the byte.
    std::string original;
    void SetUp() override {
        SampleLibraryTest::SetUp();
        // The note lies between two sections without being part of either entry. An edit that
        // rebuilt the file from the parsed index would lose both comments.
        original =
            "; my samples\n"
            "\n[00000000000000AA]\ncategory=sample\nsubcategory=1\nname=Kick\n"
            "; keep this note\n"
            "\n[00000000000000BB]\ncategory=sample\nsubcategory=2\nname=Snare\n"
            "\n[00000000000000CC]\ncategory=wavetable\nsubcategory=3\nname=Table\n";
        WriteFileText(library + "/index.ini", original);
        WriteFileText(SampleFilePathOf(0xBB), "snare data");
        WriteFileText(SampleFilePathOf(0xAA), "kick data");
    }
};

TEST_F(SampleDatabaseEdits, DeleteKeepsEveryOtherSectionAndTheBackupHoldsTheOldText) {
    dialogs->answer = true;
    ASSERT_TRUE(SampleDatabaseDeleteSample(nullptr, 0xBB));
    // Just the four lines of BB and one blank line are cut out; the note above them stays.
    EXPECT_EQ(IndexText(),
              "; my samples\n"
              "\n[00000000000000AA]\ncategory=sample\nsubcategory=1\nname=Kick\n"
              "; keep this note\n"
              "\n[00000000000000CC]\ncategory=wavetable\nsubcategory=3\nname=Table\n");
    EXPECT_EQ(ReadFileText(library + "/index_backup.ini"), original);
    EXPECT_FALSE(FileExists(SampleFilePathOf(0xBB)));
    EXPECT_TRUE(FileExists(SampleFilePathOf(0xAA)));
    EXPECT_EQ(dialogs->Questions(),
              std::vector<std::string>{"Delete the sample?\r\nAll patches that use it will break."});
    EXPECT_EQ(sampleIndex.count, 2u);
    // Deleting it again finds it gone.
    EXPECT_FALSE(SampleDatabaseDeleteSample(nullptr, 0xBB));
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{"This sample has already been deleted."});
}

TEST_F(SampleDatabaseEdits, NoToTheQuestionChangesNothing) {
    dialogs->answer = false;
    EXPECT_FALSE(SampleDatabaseDeleteSample(nullptr, 0xBB));
    EXPECT_EQ(IndexText(), original);
    EXPECT_TRUE(FileExists(SampleFilePathOf(0xBB)));
}

TEST_F(SampleDatabaseEdits, MoveAndRenameChangeOneValue) {
    ASSERT_TRUE(SampleDatabaseMoveSample(nullptr, 0xCC, 9));
    EXPECT_NE(IndexText().find("[00000000000000CC]\ncategory=wavetable\nsubcategory=9\nname=Table\n"),
              std::string::npos);
    EXPECT_NE(IndexText().find("[00000000000000BB]\ncategory=sample\nsubcategory=2\n"), std::string::npos);
    // The prompt's text is made unique and clean.
    dialogs->promptText = "Kick\nname=x";
    // The line feed becomes a space, so the prompt cannot add a line to the file.
    SampleDatabaseRename(nullptr, 0xBB);
    EXPECT_STREQ(SampleIndexFindName(0xBB, nullptr), "Kick name=x");
    // AA is already called Kick, so CC gets the next free name.
    ASSERT_TRUE(SampleDatabaseRenameTo(nullptr, 0xCC, "Kick"));
    EXPECT_STREQ(SampleIndexFindName(0xCC, nullptr), "Kick (2)");
    EXPECT_NE(IndexText().find("; keep this note\n"), std::string::npos);
    // No entry has the id 0xDD, so the move fails with a message instead of adding a section.
    EXPECT_FALSE(SampleDatabaseMoveSample(nullptr, 0xDD, 1));
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{"This sample has been deleted."});
}

TEST_F(SampleDatabaseEdits, AFailedBackupLeavesTheIndexAlone) {
    FileHooks saved = FileHooksTable;
    // Each write fails as on a full disk. The backup is written before anything is changed, so the
    // delete has to stop there with index and sample file untouched.
    FileHooksTable.write = [](void*, int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    dialogs->answer = true;
    EXPECT_FALSE(SampleDatabaseDeleteSample(nullptr, 0xAA));
    // The table is shared by the whole process, so the real hooks return right after the call
    // under test.
    FileHooksTable = saved;
    EXPECT_EQ(dialogs->Messages(),
              std::vector<std::string>{"A backup of the original database index could not be made."});
    EXPECT_EQ(IndexText(), original);
    EXPECT_TRUE(FileExists(SampleFilePathOf(0xAA)));
}

TEST_F(SampleDatabaseEdits, AppendedNamesCannotBreakTheIndex) {
    // The name is cleaned on the way into the file: CR and both line feeds become spaces, so the
    // bracketed text stays inside the name. The count is 3 + 1 = 4 and id 1 does not exist.
    ASSERT_EQ(
        SampleDatabaseAppendSection(library.c_str(), 0xDD, kSampleKindSample, 5, "Bad\r\n[0000000000000001]\nname=x"),
        nullptr);
    SampleDatabaseReloadIndex();
    EXPECT_EQ(sampleIndex.count, 4u);
    EXPECT_STREQ(SampleIndexFindName(0xDD, nullptr), "Bad  [0000000000000001] name=x");
    EXPECT_EQ(SampleIndexFindName(1, nullptr), nullptr);
}

} // namespace
