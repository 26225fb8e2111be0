// cmake --install puts the programs, the library and the pack in the usual
// prefix layout, and a program reached through a link finds the pack from
// its real location.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "ProgramRun.h"

namespace {

namespace fs = std::filesystem;

class Install : public testing::Test {
protected:
    void TearDown() override { fs::remove_all(root); }
    fs::path root = fs::temp_directory_path() / ("tessary-install-" + std::to_string(getpid()));
};

TEST_F(Install, AnInstalledProgramReachedThroughALinkRendersAFactoryPatch) {
    fs::path prefix = root / "prefix", elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    ProgramResult install =
        ProgramRun(TESSARY_CMAKE_COMMAND, {"--install", TESSARY_BINARY_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* program : {"tessary-render", "tessary-tool", "tessary-script", "tessary-host"})
        EXPECT_TRUE(fs::exists(prefix / "bin" / program)) << program;
    EXPECT_EQ(fs::file_size(prefix / "share" / "tessary" / "respack.dat"),
              fs::file_size(TESSARY_BINARY_DIR "/bin/Tessary.component/Contents/Resources/respack.dat"));
    bool library = false;
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
        library |= entry.path().filename() == "libTessary.so";
    EXPECT_TRUE(library);

    fs::create_symlink(prefix / "bin" / "tessary-render", elsewhere / "render");
    fs::create_symlink(prefix / "bin" / "tessary-tool", elsewhere / "tool");
    ProgramResult render = ProgramRun((elsewhere / "render").string(),
                                      {"--factory", "BA Reese", "--midi", TESSARY_SOURCE_DIR "/resources/demo/demo.mid",
                                       "--out", (root / "reese.wav").string(), "--tail", "0", "-q"});
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_EQ(render.err, "");
    EXPECT_TRUE(fs::exists(root / "reese.wav"));
    ProgramResult list = ProgramRun((elsewhere / "tool").string(), {"factory", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 105);
    ProgramResult host = ProgramRun((prefix / "bin" / "tessary-host").string(), {});
    EXPECT_EQ(host.status, 0) << "the host finds the installed library: " << host.err;
}

} // namespace
