// tessary-render with a chosen patch: --factory NAME plays a factory patch
// from the pack, --patch FILE a patch file; unknown names and broken files
// stop it with a message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

const std::string kRender = TESSARY_BINARY_DIR "/bin/tessary-render";
const std::string kTool = TESSARY_BINARY_DIR "/bin/tessary-tool";

// An absent or unreadable file gives an empty string, not an error, so two missing files would
// compare as equal; a test that compares results has to check the size of one of them first.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard error is folded into the captured text, so a message is found whichever stream the
// program prints it to. The result is the wait status from pclose, not the exit code: on Linux an
// exit code of 1 comes back as 256, so callers compare it only with 0.
int Shell(const std::string& command, std::string* output = nullptr) {
    std::string text;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char chunk[4096];
    // Reading to the end of the pipe before pclose waits keeps a program with much output from
    // blocking on a full pipe.
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
    if (output) *output = text;
    return pclose(pipe);
}

class RenderPatch : public testing::Test {
protected:
    void SetUp() override {
        scratch = std::make_unique<TemporaryFolder>("tessary-render-patch");
        folder = scratch->path();
        ASSERT_FALSE(folder.empty());
        // One bar: a C minor triad held for half a second at 120 beats per minute.
        const unsigned char midi[] = {'M',  'T',  'h', 'd', 0,    0,    0,  6,   0,    0,    0,    1,   0x01,
                                      0xE0, 'M',  'T', 'r', 'k',  0,    0,  0,   29,   0x00, 0x90, 60,  100,
                                      0x00, 0x90, 63,  100, 0x00, 0x90, 67, 100, 0x83, 0x60, 0x80, 60,  0,
                                      0x00, 0x80, 63,  0,   0x00, 0x80, 67, 0,   0x00, 0xFF, 0x2F, 0x00};
        // The track length byte, 29, has to follow any edit of the events: 12 bytes of note-ons,
        // 13 of note-offs and 4 for the end marker. The delta 0x83 0x60 is 3 * 128 + 96 = 480
        // ticks, one beat at the header's division of 0x01E0. The stream is a temporary, so the
        // file is flushed and closed before a test renders it.
        std::ofstream((folder / "chord.mid").string(), std::ios::binary).write((const char*)midi, sizeof midi);
    }
    void TearDown() override { scratch.reset(); }
    // The paths are quoted here, but choice goes to the shell as it stands, so that it can hold
    // several options; callers quote names with spaces themselves.
    int Render(const std::string& choice, const std::string& out, std::string* output = nullptr) {
        return Shell("'" + kRender + "' --midi '" + (folder / "chord.mid").string() + "' --out '" +
                         (folder / out).string() + "' --tail 0.25 " + choice,
                     output);
    }
    std::unique_ptr<TemporaryFolder> scratch;
    fs::path folder;
};

TEST_F(RenderPatch, FactoryAndFileChoicesChangeTheSound) {
    ASSERT_EQ(Render("", "init.wav"), 0);
    ASSERT_EQ(Render("--factory 'BA Reese'", "reese.wav"), 0);
    ASSERT_EQ(Render("--factory 'PD Glass Pad'", "glass.wav"), 0);
    std::string init = Read(folder / "init.wav"), reese = Read(folder / "reese.wav"),
                glass = Read(folder / "glass.wav");
    ASSERT_GT(init.size(), 44u);
    // The notes and the tail are the same for both, so a patch may change the samples but not the
    // length.
    EXPECT_EQ(reese.size(), init.size());
    EXPECT_NE(reese, init);
    EXPECT_NE(reese, glass);

    // The same patch as a file sounds the same as from the pack.
    std::string file = (folder / "reese.synthpatch").string();
    ASSERT_EQ(Shell("'" + kTool + "' factory export 'BA Reese' '" + file + "'"), 0);
    ASSERT_EQ(Render("--patch '" + file + "'", "reese-file.wav"), 0);
    EXPECT_EQ(Read(folder / "reese-file.wav"), reese);
}

TEST_F(RenderPatch, UnknownOrBrokenPatchesStopWithAMessage) {
    std::string output;
    EXPECT_NE(Render("--factory 'BA Nothing'", "x.wav", &output), 0);
    EXPECT_NE(output.find("BA Nothing"), std::string::npos) << output;
    std::ofstream((folder / "broken.synthpatch").string()) << "not a patch";
    EXPECT_NE(Render("--patch '" + (folder / "broken.synthpatch").string() + "'", "y.wav", &output), 0);
    EXPECT_NE(output.find("broken.synthpatch"), std::string::npos) << output;
    EXPECT_NE(Render("--patch '" + (folder / "absent.synthpatch").string() + "'", "z.wav"), 0);
    // A valid factory name does not make up for a broken patch file given beside it.
    EXPECT_NE(Render("--factory 'BA Reese' --patch '" + (folder / "broken.synthpatch").string() + "'", "w.wav"), 0);
    EXPECT_FALSE(fs::exists(folder / "x.wav")) << "nothing is written when the patch cannot be loaded";
}

} // namespace
