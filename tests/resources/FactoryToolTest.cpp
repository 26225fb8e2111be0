// tessary-tool's factory commands, run as a user runs them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "library/FactoryFiles.h"
#include "platform/ResPack.h"
#include "tests/TemporaryFolder.h"

namespace {

// Runs the built command-line program through a shell and judges it by its printed text and exit
// status. The exported patch is then compared byte for byte with the same patch in the component's
// resource pack, which the test loads into its own process.
const std::string kTool = TESSARY_BINARY_DIR "/bin/tessary-tool";
const char kBuiltPack[] = TESSARY_BINARY_DIR "/bin/Tessary.component/Contents/Resources/respack.dat";

// Reads until end of file before pclose, and merges stderr so that error messages can be matched
// too. The status is pclose's wait status, so callers compare it with zero only. Arguments reach
// the shell as they are, so callers quote names that contain spaces.
std::string RunTool(const std::string& arguments, int* status) {
    std::string output;
    FILE* pipe = popen(("'" + kTool + "' " + arguments + " 2>&1").c_str(), "r");
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    *status = pclose(pipe);
    return output;
}

TEST(FactoryTool, ListsAndExportsThePatches) {
    int status = -1;
    std::string list = RunTool("factory list", &status);
    EXPECT_EQ(status, 0) << list;
    size_t lines = 0;
    for (char c : list) lines += c == '\n';
    EXPECT_EQ(lines, kFactoryFileCount);
    // The newlines on both sides make the name match a whole line, not part of a longer name.
    EXPECT_NE(list.find("\nBA Reese\n"), std::string::npos) << list;

    TemporaryFolder scratch("tessary-export");
    ASSERT_FALSE(scratch.path().empty());
    std::string out = (scratch.path() / "export.synthpatch").string();
    RunTool("factory export 'BA Reese' '" + out + "'", &status);
    EXPECT_EQ(status, 0);
    std::ifstream in(out, std::ios::binary);
    std::string exported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    ASSERT_TRUE(ResPackLoadFromPath(kBuiltPack));
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    ASSERT_TRUE(FactoryFileFind("patches/Factory Basses/BA Reese.synthpatch", &bytes, &size));
    // The explicit size keeps zero bytes in the comparison.
    EXPECT_TRUE(exported == std::string((const char*)bytes, size)) << "the export is the pack's bytes";
    ResPackUnload();

    std::string missing = RunTool("factory export 'BA Nothing' /dev/null", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(missing.find("no factory patch"), std::string::npos);
    RunTool("factory frobnicate", &status);
    EXPECT_NE(status, 0);
}

} // namespace
