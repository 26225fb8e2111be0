// Tutorial sources compiled by the pack builder, and the pack's own tour.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/ResPack.h"
#include "tools/respack/TutorialCompile.h"

// Copies the bytes instead of casting, since the offset need not be aligned for a 64-bit read. The
// caller makes sure that at + 8 lies within the vector.
static uint64_t U64(const std::vector<uint8_t>& bytes, size_t at) {
    uint64_t v = 0;
    memcpy(&v, bytes.data() + at, 8);
    return v;
}

TEST(TutorialCompile, WritesTheStepsTheSourceDescribes) {
    std::vector<uint8_t> out;
    std::string message;
    ASSERT_TRUE(
        TutorialCompile("# two steps\nstep\n  init\n  target 1 2 3 4\n  text Hello\n  text there\n"
                        "step\n  popup -2\n  tabs 0x100\n  advance\n  target -5 6 7 8\n  text Bye\n",
                        &out, &message))
        << message;
    // A header of 16 bytes, then 336 bytes per step: two steps make 688.
    ASSERT_EQ(out.size(), 16u + 2 * 336u);
    EXPECT_EQ(U64(out, 0), 0xE7DA0624ECEA1CCEull);
    EXPECT_EQ(U64(out, 8), 0u);
    // The text starts 32 bytes into a step, and two text lines are joined with one space.
    EXPECT_STREQ((const char*)out.data() + 16 + 32, "Hello there");
    EXPECT_EQ(U64(out, 16 + 8), 0x40100u) << "the start tab mask by default";
    // The last word of a step holds its flags: init gives 1 here, and advance gives 2 in the
    // second step.
    EXPECT_EQ(U64(out, 16 + 328), 1u);
    const size_t second = 16 + 336;
    // Popup and target are signed 32-bit fields, at 4 and 16 bytes into the step, so negative
    // values have to survive the trip.
    int32_t popup, x;
    memcpy(&popup, out.data() + second + 4, 4);
    memcpy(&x, out.data() + second + 16, 4);
    EXPECT_EQ(popup, -2);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(U64(out, second + 8), 0x100u);
    EXPECT_EQ(U64(out, second + 328), 2u);
}

TEST(TutorialCompile, RefusesWhatIsNotATutorial) {
    struct Case {
        const char* source;
        const char* message;
    } cases[] = {
        {"", "no step"},
        {"target 1 2 3 4\n", "before the first step"},
        {"step\ntext no target\n", "needs a target and a text"},
        {"step\ntarget 1 2 3\ntext x\n", "target takes X Y W H"},
        {"step\ntarget 1 2 3 4\npopup 7\ntext x\n", "bad popup"},
        {"step\ntarget 1 2 3 4\nsparkle\n", "unknown word"},
        {"step\ntarget 1 2 3 4\ntext caf\xc3\xa9\n", "printable ASCII"},
    };
    // The expected message is only a part of the real one, so the wording around it may change
    // freely.
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string message;
        EXPECT_FALSE(TutorialCompile(c.source, &out, &message)) << c.source;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.source << ": " << message;
    }
    // The joining space counts towards the length: 290 + 1 + 5 = 296 characters, one more than the
    // 295 that fit between offset 32 and the flags at 328 with a terminating zero.
    std::string long_text = "step\ntarget 1 2 3 4\ntext " + std::string(290, 'a') + "\ntext bcdef\n";
    std::vector<uint8_t> out;
    std::string message;
    EXPECT_FALSE(TutorialCompile(long_text, &out, &message));
    EXPECT_NE(message.find("295"), std::string::npos) << message;
}

TEST(TutorialCompile, ThePackCarriesTheFirstTour) {
    std::ifstream in(TESSARY_SOURCE_DIR "/resources/tutorials/A first tour.tutorial");
    std::stringstream source;
    source << in.rdbuf();
    std::vector<uint8_t> compiled;
    std::string message;
    ASSERT_TRUE(TutorialCompile(source.str(), &compiled, &message)) << message;
    uint64_t offset = 0, size = 0;
    // The lookup by name gives only an offset and a size, and here it comes before the pack is
    // loaded; the bytes themselves are read after loading.
    ASSERT_TRUE(ResPackFindNamed("tutorials/A first tour.tutorial", &offset, &size));
    ASSERT_TRUE(ResPackLoadFromPath(TESSARY_BINARY_DIR "/bin/Tessary.component/Contents/Resources/respack.dat"));
    const uint8_t* bytes = ResPackRange(offset, size);
    ASSERT_NE(bytes, nullptr);
    // Compares the whole entry, header included, with a fresh compile, so a pack built from an
    // older source fails here. The bytes are copied and compared before the pack is unloaded.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), compiled);
    EXPECT_GE((size - 16) / 336, 5u) << "the header, a curve, the filter, an LFO assignment, an effect slot";
    ResPackUnload();
}
