// cmake --install puts the programs, the library and the pack in the usual
// prefix layout, and a program reached through a link finds the pack from
// its real location.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "ProgramRun.h"

namespace {

namespace fs = std::filesystem;

// Installs the finished build into a scratch prefix and then uses the result as a user would. The
// fixture owns one folder named after the process id; the test puts the installed tree, links to
// two programs and the files those programs write into it, and TearDown removes it all. The order
// matters: the tree is listed and compared before an installed program runs, and the programs are
// told to write outside the prefix.
class Install : public testing::Test {
protected:
    void TearDown() override { fs::remove_all(root); }
    fs::path root = fs::temp_directory_path() / ("tessary-install-" + std::to_string(getpid()));
};

TEST_F(Install, AnInstalledProgramReachedThroughALinkRendersAFactoryPatch) {
    fs::path prefix = root / "prefix", elsewhere = root / "elsewhere";
    // Makes root as well; the prefix itself is left for the install step to create.
    fs::create_directories(elsewhere);
    ProgramResult install =
        ProgramRun(TESSARY_CMAKE_COMMAND, {"--install", TESSARY_BINARY_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    // The whole tree: every program, the library, the pack, the menu entry
    // and its icon, the LV2 bundle, and nothing else.
    std::set<std::string> expected = {
        "bin/tessary-host",          "bin/tessary-render", "bin/tessary-script",
        "bin/tessary-snapshot",      "bin/tessary-tool",   TESSARY_INSTALL_LIBDIR "/libTessary.so",
        "share/tessary/respack.dat",
    };
#ifdef TESSARY_HAS_STANDALONE
    expected.insert(
        {"bin/tessary", "share/applications/tessary.desktop", "share/icons/hicolor/scalable/apps/tessary.svg"});
#endif
#ifdef TESSARY_HAS_LV2
    expected.insert({"lib/lv2/tessary.lv2/manifest.ttl", "lib/lv2/tessary.lv2/tessary.ttl",
                     "lib/lv2/tessary.lv2/tessary.so", "lib/lv2/tessary.lv2/respack.dat"});
#endif
    // Only files are collected, by their path below the prefix, for example "bin/tessary-tool";
    // the set makes the comparison independent of the order in which the directory is walked.
    std::set<std::string> installed;
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
        if (!entry.is_directory()) installed.insert(entry.path().lexically_relative(prefix).string());
    EXPECT_EQ(installed, expected);
    EXPECT_EQ(fs::file_size(prefix / "share" / "tessary" / "respack.dat"),
              fs::file_size(TESSARY_BINARY_DIR "/bin/Tessary.component/Contents/Resources/respack.dat"));

    // The links lie outside the prefix, so a search that started from the link's own folder would
    // end up under root, which has no share folder.
    fs::create_symlink(prefix / "bin" / "tessary-render", elsewhere / "render");
    fs::create_symlink(prefix / "bin" / "tessary-tool", elsewhere / "tool");
    ProgramResult render = ProgramRun((elsewhere / "render").string(),
                                      {"--factory", "BA Reese", "--midi", TESSARY_SOURCE_DIR "/resources/demo/demo.mid",
                                       "--out", (root / "reese.wav").string(), "--tail", "0", "-q"});
    EXPECT_EQ(render.status, 0) << render.err;
    // With -q nothing at all may reach standard error, not even a warning.
    EXPECT_EQ(render.err, "");
    EXPECT_TRUE(fs::exists(root / "reese.wav"));
    ProgramResult list = ProgramRun((elsewhere / "tool").string(), {"factory", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    // One line per factory patch, so adding or removing a patch changes this number.
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 105);
    ProgramResult host = ProgramRun((prefix / "bin" / "tessary-host").string(), {});
    EXPECT_EQ(host.status, 0) << "the host finds the installed library: " << host.err;
    ProgramResult snapshot =
        ProgramRun((prefix / "bin" / "tessary-snapshot").string(), {"--out", (root / "editor.png").string()});
    EXPECT_EQ(snapshot.status, 0) << "the snapshot finds the installed pack: " << snapshot.err;
    EXPECT_TRUE(fs::exists(root / "editor.png"));
}

} // namespace
