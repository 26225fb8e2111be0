// tessary-snapshot as a user runs it: the editor painted at 100 % and
// 200 %, read back with the project's PNG decoder at the expected size; a
// section as a page over the dimmed main page; settings reaching the
// instrument; a scenario passing and failing; bad arguments giving a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/graphics/PNG.h"
#include "ui/graphics/UIPainter.h"

namespace {

const std::string kProgram = std::string(TESSARY_BINARY_DIR) + "/bin/tessary-snapshot";

// Each test gets its own folder and runs the built program as a child process, so the checks see
// only what a user would: the exit status, the printed text and the files written.
struct SnapshotTest : testing::Test {
    std::string folder;
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array, and the
        // folder's name is known only after the call.
        char pattern[] = "/tmp/tessary-snapshot-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // The overload taking an error_code does not throw for a file system error, so a failed
        // cleanup cannot fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    struct Run {
        int status;
        std::string output;
    };
    // The arguments go to the shell as they stand, so callers put paths in single quotes. Standard
    // error is merged into the output, which lets the tests compare messages and also notice
    // unwanted ones.
    Run Snapshot(const std::string& arguments) {
        std::string command = kProgram + " " + arguments + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        Run run = {-1, {}};
        if (!pipe) return run;
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
        // pclose waits for the program and returns a wait status, not an exit code. An exit with 2
        // gives 2, while an end by a signal gives -1, the same as a pipe that never opened; no
        // test expects -1.
        int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file before the program is started on it.
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = folder + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    struct Image {
        std::vector<uint32_t> pixels; // 0xAARRGGBB
        uint32_t width = 0, height = 0;
        // Rows lie one after another without padding: in an image 1381 wide, (2, 698) is index 698
        // * 1381 + 2 = 963940. The point must lie inside the image, as nothing checks it here.
        uint32_t at(int32_t x, int32_t y) const { return pixels[(size_t)y * width + x]; }
    };
    Image Decode(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        Image image;
        PNGReader reader = {};
        reader.data = bytes.data();
        reader.size = bytes.size();
        uint32_t* pixels = nullptr;
        // The failure is recorded without ending the test, because gtest's fatal macros return no
        // value and this method must return an Image. The decoder is handed malloc, so its pixels
        // are copied and then released with free.
        if (!PNGDecode(&reader, &pixels, &image.width, &image.height, malloc, free)) {
            ADD_FAILURE() << "the PNG does not decode: " << (reader.message ? reader.message : "");
            return image;
        }
        image.pixels.assign(pixels, pixels + (size_t)image.width * image.height);
        free(pixels);
        return image;
    }
};

} // namespace

TEST_F(SnapshotTest, PaintsTheEditorAtBothScales) {
    for (int32_t scale : {100, 200}) {
        std::string out = folder + "/editor-" + std::to_string(scale) + ".png";
        Run run = Snapshot("--scale " + std::to_string(scale) + " --out '" + out + "'");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");
        Image image = Decode(out);
        // Multiplying before dividing keeps the size exact: at 200 the width is 1381 * 200 / 100 =
        // 2762.
        EXPECT_EQ(image.width, 1381u * scale / 100);
        EXPECT_EQ(image.height, 702u * scale / 100);
    }
}

TEST_F(SnapshotTest, ASectionIsAPageOverTheDimmedMainPage) {
    std::string main = folder + "/main.png", about = folder + "/about.png";
    ASSERT_EQ(Snapshot("--out '" + main + "'").status, 0);
    Run run = Snapshot("--section about --out '" + about + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    Image plain = Decode(main), paged = Decode(about);
    ASSERT_EQ(paged.width, 1381u);
    // A corner no page element covers: the main page under the medium dim.
    uint32_t dimmed = plain.at(2, 698);
    // The expected colour comes from the painter's own blend, applied in place to the plain page's
    // pixel, so the comparison can be exact.
    UIBlendPixel(&dimmed, 0xA0000000u, 0xA0);
    EXPECT_EQ(paged.at(2, 698), dimmed);
}

TEST_F(SnapshotTest, SettingsReachTheInstrument) {
    std::string out = folder + "/contrast.png";
    Run run = Snapshot("--settings UISkin=65534 --out '" + out + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    // The high-contrast skin clears the frame to black instead of drawing the page.
    EXPECT_EQ(Decode(out).at(2, 698), 0xFF000000u);
}

TEST_F(SnapshotTest, AScenarioPassesOrSaysWhereItFailed) {
    // An untouched dial reads 0.65, as the first failing script below shows, so the drag has to
    // add 0.05 to reach 0.7.
    std::string passing = Write("pass.txt",
                                "# a dial turned and its shot\n"
                                "press dial \"Master Volume\"\n"
                                "drag 0 -10\n"
                                "release\n"
                                "expect \"Master Volume\" 0.7 0.0001\n"
                                "shot turned.png\n");
    // With a script, --out names a folder for the shots. The test does not create it, so the
    // program has to.
    std::string shots = folder + "/shots";
    Run run = Snapshot("--script '" + passing + "' --out '" + shots + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(std::filesystem::exists(shots + "/turned.png"));

    const struct {
        std::string script;
        std::string message;
    } failures[] = {
        {"expect \"Master Volume\" 0.1\n", "tessary-snapshot: line 1: \"Master Volume\" is 0.65, expected 0.1\n"},
        {"\nclick dial \"No Such Name\"\n", "tessary-snapshot: line 2: no element dial \"No Such Name\"\n"},
        {"menu \"Reset\"\n", "tessary-snapshot: 1 answer(s) were never asked for\n"},
        {"right-click dial \"Master Volume\"\n", "tessary-snapshot: line 1: unexpected interaction: "},
        {"frobnicate\n", "tessary-snapshot: line 1: unknown command frobnicate\n"},
    };
    int index = 0;
    for (const auto& failure : failures) {
        std::string script = Write("fail" + std::to_string(index++) + ".txt", failure.script);
        Run failed = Snapshot("--script '" + script + "' --out '" + shots + "'");
        EXPECT_EQ(failed.status, 1) << failure.script;
        // Only the start is compared, so a message may end in details not listed here. An output
        // shorter than the expected text fails the comparison without throwing.
        EXPECT_EQ(failed.output.substr(0, failure.message.size()), failure.message) << failure.script;
    }
}

TEST_F(SnapshotTest, BadArgumentsAndFilesGiveAMessage) {
    // Status 2 stands for a wrong command line and 1 for a file that cannot be read or written.
    // The --bogus row has no --out either, yet must report the unknown option first.
    const struct {
        std::string arguments;
        int status;
        std::string output;
    } cases[] = {
        {"", 2, "tessary-snapshot: --out FILE.png is needed\nTry 'tessary-snapshot --help'"},
        {"--scale 150 --out x.png", 2, "tessary-snapshot: --scale takes 100 or 200\n"},
        {"--settings NoEquals --out x.png", 2, "tessary-snapshot: --settings takes KEY=VALUE, not \"NoEquals\"\n"},
        {"--bogus", 2, "tessary-snapshot: unknown option --bogus\n"},
        {"stray.png", 2, "tessary-snapshot: unexpected word \"stray.png\"\n"},
        {"--definition /nonexistent/panel.txt --out x.png", 1,
         "tessary-snapshot: cannot read the definition /nonexistent/panel.txt\n"},
        {"--script /nonexistent/script.txt --out '" + folder + "'", 1,
         "tessary-snapshot: cannot read the scenario /nonexistent/script.txt\n"},
        {"--out /nonexistent/folder/x.png", 1, "tessary-snapshot: cannot write /nonexistent/folder/x.png: "},
    };
    for (const auto& c : cases) {
        Run run = Snapshot(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_EQ(run.output.substr(0, c.output.size()), c.output) << c.arguments;
    }
}
