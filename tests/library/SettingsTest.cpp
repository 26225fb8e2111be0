/*
 * Checks reading and writing of the settings ini file through real files in a temporary HOME. A
 * test usually lays down the file's text, goes through SettingsWrite or one of the read functions,
 * and then compares the whole file, because what a write leaves alone matters as much as the
 * changed value. A refused write is expected to give false and leave the old file alone. Some
 * tests change process-wide state, namely FileHooksTable, SettingsHooksTable or
 * PluginProcess.settings, and reset it afterwards, since later tests in the same process use it
 * too.
 */
#include "LibraryTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/PluginProcess.h"
#include "library/File.h"
#include "library/Settings.h"

class Settings : public TemporaryHome {};

// Narrows each character to one byte, which is enough for the ASCII values used here. A missing
// key gives "(null)", so it differs from an empty value.
static std::string ReadSetting(const char32_t* key) {
    char32_t* value = SettingsReadString(key, 0);
    if (!value) return "(null)";
    std::string text;
    for (size_t i = 0; value[i]; i++) text += (char)value[i];
    free(value);
    return text;
}

TEST_F(Settings, ReadsKeysOfTheProductSectionOnly) {
    WriteFileText(SettingsPath(),
                  "[Other]\nUISkin=7\n[Tessary]\nUISkin=3\nUIRefresh = 17\nUserPatches=/p/q\nUISkin=9\n");
    EXPECT_EQ(SettingsReadInt(U"UISkin", false), 3);    // first match wins
    EXPECT_EQ(SettingsReadInt(U"UIRefresh", false), 0); // the key read is "UIRefresh "
    EXPECT_EQ(ReadSetting(U"UserPatches"), "/p/q");
    EXPECT_EQ(ReadSetting(U"Missing"), "(null)");
    EXPECT_EQ(SettingsReadIntBytes("UISkin"), 3);

    // The second argument asks for 64 characters of spare room. "/p/q" fills the indices 0 to 3,
    // so index 4 is the terminator and writing there stays inside the allocation.
    char32_t* spare = SettingsReadString(U"UserPatches", 64);
    ASSERT_NE(spare, nullptr);
    spare[4] = 'x'; // room behind the value for path pieces
    free(spare);
}

TEST_F(Settings, MissingFileOrHomeReadsAsNothing) {
    EXPECT_EQ(SettingsReadInt(U"UISkin", false), 0);
    unsetenv("HOME");
    char path[SettingsPathBytes];
    EXPECT_FALSE(SettingsFilePath(path, sizeof path));
    EXPECT_FALSE(SettingsWrite(U"UISkin", U"2"));
    EXPECT_FALSE(FileExists("(null)/Library/Preferences/oblin.audio.ini"));
}

TEST_F(Settings, WritingCreatesFoldersAndTheFile) {
    ASSERT_TRUE(SettingsWrite(U"UISkin", U"65534"));
    EXPECT_EQ(ReadFileText(SettingsPath()), "\n[Tessary]\nUISkin=65534\n");
    EXPECT_EQ(SettingsReadInt(U"UISkin", false), 65534);
    struct stat info;
    ASSERT_EQ(stat((home + "/Library").c_str(), &info), 0);
    // The umask can be read just by setting it, so it is swapped to 0 and back. With 022 the
    // folder is expected to have 0755.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0775u & ~mask);
}

struct RewriteCase {
    const char* before;
    const char32_t* key;
    const char32_t* value;
    const char* after;
};

// A rewrite also normalises the text: each section header gets an empty line before it, and
// leading spaces of a key line go.
TEST_F(Settings, RewriteTable) {
    const RewriteCase cases[] = {
        // A new key goes after the other section in a new product section.
        {"[Other]\nx=y\n", U"UISkin", U"2", "\n[Other]\nx=y\n\n[Tessary]\nUISkin=2\n"},
        // No final line feed; the other section stays behind.
        {"[Tessary]\nUISkin=1\n[Other]\nx=y", U"UISkin", U"65534", "\n[Tessary]\nUISkin=65534\n\n[Other]\nx=y\n"},
        // A new key goes to the end of the product section.
        {"[Tessary]\nA=1\n[Other]\nx=y\n", U"B", U"2", "\n[Tessary]\nA=1\nB=2\n\n[Other]\nx=y\n"},
        // Comments survive; a line without '=' comes back with one.
        {"[Tessary]\n; note\nbare\n  UISkin=1\n", U"UISkin", U"4", "\n[Tessary]\n; note\nbare=\nUISkin=4\n"},
        {"", U"CustomInitPatch", U"e", "\n[Tessary]\nCustomInitPatch=e\n"},
        // A bare '=' line is dropped rather than turned into a second header.
        {"[Tessary]\n=\nA=1\n", U"A", U"2", "\n[Tessary]\nA=2\n"},
    };
    for (const RewriteCase& c : cases) {
        WriteFileText(SettingsPath(), c.before);
        ASSERT_TRUE(SettingsWrite(c.key, c.value)) << c.before;
        EXPECT_EQ(ReadFileText(SettingsPath()), c.after) << c.before;
    }
}

TEST_F(Settings, RewriteOfAFixtureKeepsOtherSectionsAndComments) {
    WriteFileText(SettingsPath(), ReadFileText(std::string(TESSARY_TEST_DIR) + "/fixtures/settings-before.ini"));
    ASSERT_TRUE(SettingsWrite(U"UserPatches", U"/Users/me/Music/Tessary Patches"));
    ASSERT_TRUE(SettingsWrite(U"UISkin", U"65535"));
    ExpectMatchesGolden(ReadFileText(SettingsPath()), "settings-after.ini");
}

TEST_F(Settings, RefusesKeysAndValuesThatWouldSplitALine) {
    WriteFileText(SettingsPath(), "[Tessary]\nUISkin=1\n");
    const char32_t nulValue[] = {'a', 0x100, 'b', 0}; // narrows to a NUL byte
    EXPECT_FALSE(SettingsWrite(U"CustomSkin", U"a\nUISkin=9"));
    EXPECT_FALSE(SettingsWrite(U"CustomSkin", U"a\rb"));
    EXPECT_FALSE(SettingsWrite(U"Custom\nSkin", U"x"));
    EXPECT_FALSE(SettingsWrite(U"CustomSkin", nulValue));
    EXPECT_FALSE(SettingsWrite(U"A=B", U"x"));
    EXPECT_FALSE(SettingsWrite(U"[Other]", U"x"));
    EXPECT_FALSE(SettingsWrite(U"", U"x"));
    // Even the empty line a rewrite puts before the section is absent, so the file was not
    // rewritten at all.
    EXPECT_EQ(ReadFileText(SettingsPath()), "[Tessary]\nUISkin=1\n");
}

TEST_F(Settings, AFileLargerThanTheReadLimitIsNeverRewritten) {
    // The long comment pushes [Other] past the read limit. Rewriting from the part that was read
    // would drop that section, so the write is refused while UISkin at the front still reads.
    std::string big = "[Tessary]\nUISkin=1\n; " + std::string(SettingsBufferBytes, 'x') + "\n[Other]\nkeep=me\n";
    WriteFileText(SettingsPath(), big);
    EXPECT_EQ(SettingsReadInt(U"UISkin", false), 1); // still readable up to the limit
    EXPECT_FALSE(SettingsWrite(U"UISkin", U"2"));
    EXPECT_EQ(ReadFileText(SettingsPath()), big);
}

TEST_F(Settings, AFileJustUnderTheLimitIsRewritten) {
    // Read whole and rewritten with its leading empty line still in bounds.
    std::string text = "[Tessary]\nUISkin=1\n;";
    // With the line feed the text has SettingsBufferBytes - 99 bytes.
    text += std::string(SettingsBufferBytes - 100 - text.size(), 'x') + "\n";
    WriteFileText(SettingsPath(), text);
    EXPECT_TRUE(SettingsWrite(U"UISkin", U"2"));
    EXPECT_EQ(SettingsReadInt(U"UISkin", false), 2);
}

static ssize_t FailingWrite(void*, int fd, const void* data, size_t count) {
    // Half of the bytes, then a full disk.
    static bool first = true;
    // The flag makes calls come in pairs: of 40 bytes the first call writes 20, the second fails
    // and sets the flag again for the next use. A single byte fails at once.
    if (first && count > 1) {
        first = false;
        return write(fd, data, count / 2);
    }
    first = true;
    errno = ENOSPC;
    return -1;
}

TEST_F(Settings, AFailingWriteLeavesTheOldFileWhole) {
    std::string before = "; mine\n[Tessary]\nUISkin=1\n\n[Other]\nx=y\n";
    WriteFileText(SettingsPath(), before);
    FileHooksTable.write = FailingWrite;
    bool written = SettingsWrite(U"UISkin", U"2");
    FileHooksTable.write = nullptr;
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFileText(SettingsPath()), before);
    // No temporary file is left behind.
    std::string listing = home + "/Library/Preferences";
    FileDirectoryIterator iterator;
    char32_t pattern[512];
    size_t i = 0;
    for (char c : listing + "/*") pattern[i++] = (char32_t)c;
    pattern[i] = 0;
    FileDirectoryOpen(&iterator, pattern);
    char32_t* name;
    bool isFolder, isFile;
    int files = 0;
    while (FileDirectoryNext(&iterator, &name, &isFolder, &isFile)) files += isFile;
    FileDirectoryClose(&iterator);
    EXPECT_EQ(files, 1);
}

TEST_F(Settings, AFifoInPlaceOfTheFileNeitherHangsNorIsReplaced) {
    // Writing the placeholder makes the Preferences folder, which mkfifo needs. Opening a FIFO for
    // reading normally blocks until a writer opens it, so a plain open would hang here.
    WriteFileText(home + "/Library/Preferences/placeholder", "");
    ASSERT_EQ(mkfifo(SettingsPath().c_str(), 0644), 0);
    EXPECT_EQ(SettingsReadInt(U"UISkin", false), 0);
    EXPECT_FALSE(SettingsWrite(U"UISkin", U"2"));
    struct stat info;
    ASSERT_EQ(lstat(SettingsPath().c_str(), &info), 0);
    // Renaming a new file over the path would have turned it into a regular file.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(Settings, RefreshIntervalIsStoredWrittenAndReadInSeconds) {
    uint32_t saved = PluginProcess.settings.refreshIntervalMs;
    SettingsSetRefreshInterval(200);
    EXPECT_EQ(PluginProcess.settings.refreshIntervalMs, 200u);
    // The interval is kept and stored in milliseconds and handed out in seconds: 200 becomes 0.2.
    EXPECT_DOUBLE_EQ(SettingsRefreshInterval(), 0.2);
    EXPECT_EQ(SettingsReadInt(U"UIRefresh", false), 200);
    PluginProcess.settings.refreshIntervalMs = saved;
}

TEST_F(Settings, ScaleAndSkinWritesTheUIScaleItIsToldAndTheSkin) {
    uint32_t savedSkin = PluginProcess.settings.skinId;
    SettingsHooks saved = SettingsHooksTable;
    int32_t scale = 175;
    SettingsHooksTable.user = &scale;
    // The scale that gets written comes from this hook through user, not from the first argument
    // of SettingsSetScaleAndSkin, which is 0 both times.
    SettingsHooksTable.uiScale = [](void* user) { return *static_cast<int32_t*>(user); };
    SettingsSetScaleAndSkin(0, 3);
    EXPECT_EQ(PluginProcess.settings.skinId, 3u);
    EXPECT_EQ(SettingsReadInt(U"UIScale", false), 175);
    EXPECT_EQ(SettingsReadInt(U"UISkin", false), 3);
    SettingsHooksTable = SettingsHooks{};
    SettingsSetScaleAndSkin(0, 2);
    EXPECT_EQ(SettingsReadInt(U"UIScale", false), 100) << "without the UI the scale is 100";
    SettingsHooksTable = saved;
    PluginProcess.settings.skinId = savedSkin;
}
