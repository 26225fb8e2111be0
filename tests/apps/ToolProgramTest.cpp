// tessary-tool's library and graphics commands as a user runs them: the
// database lists the factory patches, every failed write exits 1 without a
// success line and keeps the old file (and a link), and inputs that are no
// regular file or far too large are refused at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ProgramRun.h"

namespace {

namespace fs = std::filesystem;

const std::string kTool = TESSARY_BINARY_DIR "/bin/tessary-tool";
const std::string kPNG = TESSARY_SOURCE_DIR "/tests/ui/graphics/png/fuzz/corpus/basn6a08.png";
const std::string kDesign = TESSARY_SOURCE_DIR "/tests/ui/graphics/design/TestDial.ini";

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ToolProgram : public testing::Test {
protected:
    void SetUp() override {
        home = fs::temp_directory_path() / ("tessary-tool-" + std::to_string(getpid()));
        fs::create_directories(home / "Patches");
        ASSERT_EQ(Tool({"settings", "set", "UserPatches", (home / "Patches").string()}).status, 0);
        ASSERT_EQ(Tool({"factory", "export", "BA Reese", (home / "Patches" / "Mine.synthpatch").string()}).status, 0);
    }
    void TearDown() override { fs::remove_all(home); }
    ProgramResult Tool(const std::vector<std::string>& arguments) {
        return ProgramRun(kTool, arguments, {"HOME=" + home.string()});
    }
    fs::path home;
};

TEST_F(ToolProgram, DatabaseListsTheFactoryPatchesBesideTheUsers) {
    ProgramResult list = Tool({"db", "list"});
    ASSERT_EQ(list.status, 0) << list.err;
    size_t factory = 0, lines = 0;
    for (size_t at = 0; (at = list.out.find('\n', at)) != std::string::npos; at++) lines++;
    for (size_t at = 0; (at = list.out.find("  factory\n", at)) != std::string::npos; at++) factory++;
    EXPECT_EQ(factory, 105u) << list.out;
    EXPECT_EQ(lines, 106u) << "the user's own patch too";
    EXPECT_NE(list.out.find("Factory Basses/BA Reese"), std::string::npos);

    ProgramResult rate = Tool({"db", "rate", (home / "Patches" / "Mine.synthpatch").string(), "4"});
    ASSERT_EQ(rate.status, 0) << rate.err;
    // The export is the factory patch's bytes: both rows carry the rating.
    list = Tool({"db", "list"});
    std::string hash = rate.out.substr(0, 16);
    size_t rated = 0;
    for (size_t at = 0; (at = list.out.find(hash + "  4  ", at)) != std::string::npos; at++) rated++;
    EXPECT_EQ(rated, 2u) << list.out;
}

TEST_F(ToolProgram, AFailedWriteExitsOneAndKeepsTheOldFile) {
    std::string mine = (home / "Patches" / "Mine.synthpatch").string();
    ASSERT_EQ(Tool({"db", "list"}).status, 0);
    // A folder where the database's backup file goes: the rating cannot be stored.
    fs::remove(home / "Patches" / "Patch Database Backup.dat");
    fs::create_directory(home / "Patches" / "Patch Database Backup.dat");
    ProgramResult rate = Tool({"db", "rate", mine, "5"});
    EXPECT_EQ(rate.status, 1);
    EXPECT_EQ(rate.out, "") << "no rating is claimed";
    EXPECT_NE(rate.err.find("could not be updated"), std::string::npos) << rate.err;

    std::string missing = (home / "no-folder" / "x").string();
    struct Row {
        std::vector<std::string> arguments;
    } rows[] = {
        {{"patch", "save-init", missing}},
        {{"factory", "export", "BA Reese", missing}},
        {{"png-decode", kPNG, missing}},
    };
    for (const Row& row : rows) {
        ProgramResult result = Tool(row.arguments);
        EXPECT_EQ(result.status, 1) << row.arguments[0] << ": " << result.err;
        EXPECT_EQ(result.out, "") << row.arguments[0];
        EXPECT_NE(result.err.find("tessary-tool " + row.arguments[0] + ": "), std::string::npos) << result.err;
    }
    EXPECT_FALSE(fs::exists(home / "no-folder"));

    // A write over a link replaces the file it points to; the link stays.
    fs::create_symlink("Mine.synthpatch", home / "Patches" / "Link.synthpatch");
    ASSERT_EQ(Tool({"patch", "save-init", (home / "Patches" / "Link.synthpatch").string()}).status, 0);
    EXPECT_TRUE(fs::is_symlink(home / "Patches" / "Link.synthpatch"));
    ProgramResult info = Tool({"patch", "info", mine});
    EXPECT_NE(info.out.find("name: init"), std::string::npos) << info.out << info.err;
    ASSERT_EQ(Tool({"png-decode", kPNG, (home / "Patches" / "Link.synthpatch").string()}).status, 0);
    EXPECT_TRUE(fs::is_symlink(home / "Patches" / "Link.synthpatch"));
    EXPECT_EQ(Read(mine).compare(0, 3, "P7\n"), 0) << "the image went through the link";
}

// A patch database that cannot be written fails the listing too.
TEST_F(ToolProgram, AListingWhoseDatabaseCannotBeWrittenExitsOne) {
    fs::create_directories(home / "Other" / "Patch Database.dat");
    ASSERT_EQ(Tool({"settings", "set", "UserPatches", (home / "Other").string()}).status, 0);
    ProgramResult list = Tool({"db", "list"});
    EXPECT_EQ(list.status, 1);
    EXPECT_NE(list.err.find("tessary-tool db: The patch database could not be updated"), std::string::npos) << list.err;
}

// settings set writes only what the file gives back as written and the
// instrument reads; a folder it names is made, and a relative one is stored
// as the absolute path it means.
TEST_F(ToolProgram, SettingsHoldWhatTheFileCanGiveBack) {
    std::string folder = (home / "Patches").string();
    struct Row {
        std::vector<std::string> arguments;
        const char* message;
    } rows[] = {
        {{" UserPatches", "/x"}, "the setting name \" UserPatches\" starts or ends with a space"},
        {{"UserPatches ", "/x"}, "starts or ends with a space"},
        {{"User=Patches", "/x"}, "holds '=', ';' or '['"},
        {{";UserPatches", "/x"}, "holds '=', ';' or '['"},
        {{"[Tessary]", "/x"}, "holds '=', ';' or '['"},
        {{"User\nPatches", "/x"}, "holds a line break"},
        {{"", "/x"}, "is empty"},
        {{"UserPatches", "/x\ny"}, "the value of UserPatches holds a line break"},
        {{"--force", "Key", "a\rb"}, "holds a line break"},
        {{"UserPatchs", "/x"},
         "the instrument has no setting \"UserPatchs\" (did you mean \"UserPatches\"?); its settings are "
         "CustomInitPatch, CustomSkin, DialSmoothing, "},
        {{"UserPatches"}, "settings set takes KEY VALUE"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> arguments = {"settings", "set"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        ProgramResult result = Tool(arguments);
        EXPECT_EQ(result.status, 2) << row.message << ": " << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    }
    ProgramResult kept = Tool({"settings", "get", "UserPatches"});
    EXPECT_EQ(kept.out, folder + "\n") << "nothing refused was written";
    std::string settings = Read(home / "Library" / "Preferences" / "oblin.audio.ini");
    EXPECT_EQ(settings.find("UserPatches"), settings.rfind("UserPatches")) << settings;

    ProgramResult forced = Tool({"settings", "set", "--force", "MyOwnKey", "7"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(Tool({"settings", "get", "MyOwnKey"}).out, "7\n");
    EXPECT_NE(Tool({"settings", "get", "UserPatchs"}).err.find("is not set (did you mean \"UserPatches\"?)"),
              std::string::npos);

    // A relative folder from the folder the command runs in, made on the spot.
    ProgramResult relative = ProgramRun("/usr/bin/env", {"-C", home.string(), "HOME=" + home.string(), kTool,
                                                         "settings", "set", "UserUnitPresets", "New/Presets/"});
    ASSERT_EQ(relative.status, 0) << relative.err;
    EXPECT_TRUE(fs::is_directory(home / "New" / "Presets"));
    EXPECT_EQ(Tool({"settings", "get", "UserUnitPresets"}).out, (home / "New" / "Presets").string() + "\n");
    // A file where the folder should be: nothing is written.
    std::ofstream(home / "plain") << "x";
    ProgramResult blocked = Tool({"settings", "set", "UserContentStore", (home / "plain" / "Samples").string()});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_NE(blocked.err.find("cannot make the folder " + (home / "plain" / "Samples").string()), std::string::npos)
        << blocked.err;
    EXPECT_EQ(Tool({"settings", "get", "UserContentStore"}).status, 1);
}

TEST_F(ToolProgram, InputsThatAreNoRegularFileOrTooLargeAreRefusedAtOnce) {
    fs::path fifo = home / "fifo", huge = home / "huge.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Sparse: two gigabytes of nothing that a whole-file reader would try to hold.
    { std::ofstream(huge.string()); }
    fs::resize_file(huge, 2ull << 30);
    struct Row {
        std::vector<std::string> arguments;
        const char* message;
    } rows[] = {
        {{"png-decode", fifo.string(), (home / "a.pam").string()}, "fifo: not a regular file"},
        {{"design-render", fifo.string(), "node", "1", (home / "a.png").string()}, "fifo: not a regular file"},
        {{"design-render", huge.string(), "node", "1", (home / "a.png").string()}, "larger than the limit"},
        {{"png-decode", huge.string(), (home / "a.pam").string()}, "larger than the limit"},
        {{"patch", "info", huge.string()}, "larger than the limit"},
        {{"db", "rate", fifo.string(), "3"}, "not a regular file"},
        {{"patch", "info", (home / "absent").string()}, "absent: No such file or directory"},
        {{"design-render", kDesign, "no-such-node", "1", (home / "a.png").string()}, "no node or section"},
    };
    for (const Row& row : rows) {
        // A reader that blocks on the FIFO would hang: it is stopped after ten seconds.
        ProgramResult result = ProgramRun(kTool, row.arguments, {"HOME=" + home.string()}, 10);
        EXPECT_EQ(result.status, 1) << row.arguments[0] << " " << row.arguments[1] << ": " << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    }
    EXPECT_FALSE(fs::exists(home / "a.pam"));
    EXPECT_FALSE(fs::exists(home / "a.png"));
}

} // namespace

namespace {

// Big-endian u32 of a PNG's header at offset.
uint32_t PNGHeaderWord(const std::string& png, size_t at) {
    if (png.size() < at + 4) return 0;
    return (uint32_t)(uint8_t)png[at] << 24 | (uint32_t)(uint8_t)png[at + 1] << 16 |
           (uint32_t)(uint8_t)png[at + 2] << 8 | (uint8_t)png[at + 3];
}

} // namespace

// The contact sheet of the skin: a PNG as wide as the main page and its
// margins at the scale asked for; a scale other than 100, 200 or 300, or a
// missing output file, is a usage error.
TEST_F(ToolProgram, SkinContactSheet) {
    fs::path sheet = home / "sheet.png";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Every style image drawn and a sheet of ten million pixels encoded: the
    // sanitizers make that take many seconds, and the toolkit's own test draws
    // the same sheet there.
    ProgramResult made = Tool({"skin", "contact-sheet", "--scale", "100", sheet.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string png = Read(sheet);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(PNGHeaderWord(png, 16), 1413u);
    EXPECT_GT(PNGHeaderWord(png, 20), 2000u);
#endif
    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"skin", "contact-sheet", "--scale", "150", sheet.string()},
                                               {"skin", "contact-sheet", "--scale", "100"},
                                               {"skin", "contact-sheet", sheet.string()},
                                               {"skin", "export"}}) {
        ProgramResult refused = Tool(wrong);
        EXPECT_EQ(refused.status, 2) << wrong.back();
        EXPECT_NE(refused.err.find("usage:"), std::string::npos) << refused.err;
    }
}
