// tessary-snapshot as a user runs it: a definition painted at 100 % and
// 200 %, read back with the project's PNG decoder at the expected size, with
// the pixels the frame paint fixes (the background, the effect-slot
// clusters, a page over the dimmed main page); bad arguments give a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "apps/snapshot/SnapshotPreview.h"
#include "ui/graphics/PNG.h"
#include "ui/graphics/UIPainter.h"

namespace {

const std::string kProgram = std::string(TESSARY_BINARY_DIR) + "/bin/tessary-snapshot";
const std::string kPanel = std::string(TESSARY_TEST_DIR) + "/fixtures/panel.txt";

struct SnapshotTest : testing::Test {
    std::string folder;
    void SetUp() override
    {
        char pattern[] = "/tmp/tessary-snapshot-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    struct Run {
        int status;
        std::string output;
    };
    // Runs the program with HOME in the temporary folder.
    Run Snapshot(const std::string& arguments)
    {
        std::string command = "HOME='" + folder + "' " + kProgram + " " + arguments + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        Run run = {-1, {}};
        if (!pipe) return run;
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
        int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    struct Image {
        std::vector<uint32_t> pixels;  // 0xAARRGGBB
        uint32_t width = 0, height = 0;
        uint32_t at(int32_t x, int32_t y) const { return pixels[(size_t)y * width + x]; }
    };
    Image Decode(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        Image image;
        PNGReader reader = {};
        reader.data = bytes.data();
        reader.size = bytes.size();
        uint32_t* pixels = nullptr;
        if (!PNGDecode(&reader, &pixels, &image.width, &image.height, malloc, free)) {
            ADD_FAILURE() << "the PNG does not decode: " << (reader.message ? reader.message : "");
            return image;
        }
        image.pixels.assign(pixels, pixels + (size_t)image.width * image.height);
        free(pixels);
        return image;
    }
};

// A framebuffer colour (alpha, blue, green, red) as the decoder gives it.
uint32_t AsDecoded(uint32_t framebuffer)
{
    return (framebuffer & 0xFF00FF00u) | (framebuffer & 0xFF) << 16 | (framebuffer >> 16 & 0xFF);
}

}  // namespace

TEST_F(SnapshotTest, PaintsTheDefinitionAtBothScales)
{
    for (int32_t scale : {100, 200}) {
        std::string out = folder + "/panel-" + std::to_string(scale) + ".png";
        Run run = Snapshot("--definition '" + kPanel + "' --scale " + std::to_string(scale) + " --out '" + out + "'");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");
        Image image = Decode(out);
        ASSERT_EQ(image.width, 1381u * scale / 100);
        ASSERT_EQ(image.height, 702u * scale / 100);
        auto pixel = [&](int32_t x, int32_t y) { return image.at(x * scale / 100, y * scale / 100); };
        uint32_t background = AsDecoded(kSnapshotPreviewBackground);
        EXPECT_EQ(pixel(1300, 300), background);
        // Effect slot 1 holds effect 5: cluster 6 at its place; slot 2 is
        // empty: cluster 99 moved 349 units to the right, slot 3 698.
        EXPECT_NE(pixel(8, 600), background);     // the left edge of "Effect 5"
        EXPECT_NE(pixel(357, 600), background);   // "Empty slot 2" at 8 + 349
        EXPECT_NE(pixel(706, 600), background);   // "Empty slot 3" at 8 + 698
        EXPECT_EQ(pixel(1055, 600), background);  // nothing beyond
        EXPECT_EQ(pixel(20, 600), background);    // inside a panel
    }
}

TEST_F(SnapshotTest, ASectionIsAPageOverTheDimmedMainPage)
{
    std::string out = folder + "/about.png";
    Run run = Snapshot("--definition '" + kPanel + "' --section about --out '" + out + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    Image image = Decode(out);
    ASSERT_EQ(image.width, 1381u);
    uint32_t dimmed = kSnapshotPreviewBackground;
    UIBlendPixel(&dimmed, 0xA0000000u, 0xA0);  // the palette's medium popup background
    EXPECT_EQ(image.at(1300, 300), AsDecoded(dimmed));
}

TEST_F(SnapshotTest, BadArgumentsAndFilesGiveAMessage)
{
    const struct {
        std::string arguments;
        std::string output;
    } cases[] = {
        {"", "usage: tessary-snapshot --definition FILE [--section NAME] [--scale 100|200] --out FILE.png\n"},
        {"--definition x.txt", "usage: tessary-snapshot --definition FILE [--section NAME] [--scale 100|200] --out "
                               "FILE.png\n"},
        {"--definition '" + kPanel + "' --scale 150 --out x.png",
         "usage: tessary-snapshot --definition FILE [--section NAME] [--scale 100|200] --out FILE.png\n"},
        {"--definition /nonexistent/panel.txt --out x.png",
         "tessary-snapshot: cannot read the definition /nonexistent/panel.txt\n"},
        {"--definition '" + kPanel + "' --out /nonexistent/folder/x.png", "tessary-snapshot: cannot write "
                                                                         "/nonexistent/folder/x.png: "},
    };
    for (const auto& c : cases) {
        Run run = Snapshot(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_EQ(run.output.substr(0, c.output.size()), c.output) << c.arguments;
    }
}
