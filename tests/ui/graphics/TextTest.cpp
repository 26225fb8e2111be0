// Bitmap font text: size selection, alignment, narrowing, wrapping, hostile
// font blocks, and a sheet of real text at every UI scale.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GraphicsTestSupport.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIScale.h"

namespace {

// Checks text drawing, measuring and wrapping against a font block built in memory, whose simple
// glyph sizes let each expected column, row and width be worked out by hand. The fixture installs
// that block and sets the scale to 100 before each of its tests, then removes the font and resets
// the scale, because both are global state. Helpers draw into a small black framebuffer and look
// for the first changed pixel, or step through a text line by line. The tests without the fixture
// feed in damaged blocks, and draw the generated font at several scales into pictures.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }

// A font whose every glyph is a solid 2 × 3 block one pixel right of the pen
// and two below the line top, with an advance of 4 ('i' advances 2).
std::vector<uint8_t> SyntheticFont(const std::vector<uint32_t>& sizes) {
    // One 16-byte record per size plus a zeroed one that ends the list. Two sizes give 48 bytes,
    // so the first glyph table starts at byte 48.
    size_t header = (sizes.size() + 1) * 16;
    std::vector<uint8_t> b(header + sizes.size() * 96 * 24, 0);
    size_t bitmap = b.size();
    // The six bytes are the full coverage of one 2 × 3 glyph. All glyphs of all sizes point at
    // this one bitmap, whose offset counts from the start of the block.
    b.insert(b.end(), 6, 255);
    for (size_t s = 0; s < sizes.size(); s++) {
        size_t table = header + s * 96 * 24;
        Put32(b, s * 16, sizes[s]);
        Put32(b, s * 16 + 4, sizes[s] + 2); // line height
        Put32(b, s * 16 + 8, (uint32_t)table);
        Put32(b, s * 16 + 12, sizes[s]); // text height
        // The 96 glyphs are characters 32 to 127, so a character's entry is at (character − 32) ×
        // 24 in its table.
        for (uint32_t i = 0; i < 96; i++) {
            size_t g = table + i * 24;
            Put32(b, g, 1);
            Put32(b, g + 4, 2);
            Put32(b, g + 8, 32 + i == 'i' ? 2 : 4);
            // A space has an advance but an empty bitmap, so it moves the pen without lighting a
            // pixel.
            Put32(b, g + 12, 32 + i == ' ' ? 0 : 2);
            Put32(b, g + 16, 32 + i == ' ' ? 0 : 3);
            Put32(b, g + 20, (uint32_t)bitmap);
        }
    }
    return b;
}

struct FontFixture : testing::Test {
    std::vector<uint8_t> font = SyntheticFont({8, 9, 11, 13, 17});
    void SetUp() override {
        const char* message = nullptr;
        ASSERT_TRUE(TextFontInstall(font.data(), font.size(), &message)) << message;
        UIScaleSet(100);
    }
    void TearDown() override {
        TextFontUninstall();
        UIScaleSet(100);
    }
};

// The wanted size is 8, 9 or 11 times the scale, in whole pixels. The smallest installed size that
// is not below it wins, otherwise the largest: 9 at 150 % wants 13.5, cut to 13, which is there;
// 11 at 200 % wants 22 and falls back to 17.
TEST_F(FontFixture, SizeSelection) {
    const struct {
        int32_t scale, variant, pixelSize;
    } cases[] = {
        {100, kTextSmall, 8},   {100, kTextMedium, 9}, {100, kTextLarge, 11}, {125, kTextSmall, 11}, // wants 10
        {250, kTextSmall, 17},                // wants 20: none is large enough
        {200, kTextLarge, 17},  {100, 7, 11}, // any other variant is large
        {150, kTextMedium, 13},               // wants 13
    };
    for (const auto& c : cases) {
        UIScaleSet(c.scale);
        TextFontTable table;
        ASSERT_TRUE(TextFontSizeSelect(c.variant, &table));
        EXPECT_EQ(table.pixelSize, c.pixelSize) << c.scale << " " << c.variant;
    }
}

TEST_F(FontFixture, MeasuringInDesignUnits) {
    EXPECT_EQ(TextWidth(L"abc", kTextSmall), 12);
    UIScaleSet(200);
    // Scale 200 picks size 17, but the advance is 4 at every size, so the text stays 12 pixels
    // wide and halves in design units.
    EXPECT_EQ(TextWidth(L"abc", kTextSmall), 6); // 12 pixels at 200 %
    UIScaleSet(100);
    // The line height of size 8 is 8 + 2 = 10.
    EXPECT_EQ(TextWrappedHeight(L"", 50, kTextSmall), 10); // an empty text is one line
    EXPECT_EQ(TextWidth(nullptr, kTextSmall), 0);
}

// Draws small text at (0, 0) without a clip. The box is w × h; width and height are those of the
// framebuffer. The text colour has alpha 0 and still shows, so callers can take any pixel that is
// not opaque black as text.
std::vector<uint32_t> Draw(const char* text, int32_t w, int32_t h, int32_t alignment, int32_t width = 40,
                           int32_t height = 30) {
    std::vector<uint32_t> pixels(width * height, 0xFF000000);
    UIFramebuffer fb = {pixels.data(), (uint32_t)width, (uint32_t)height};
    TextDraw(&fb, text, 0, 0, w, h, 0x00FFFFFF, alignment, kTextSmall, nullptr);
    return pixels;
}

// Goes column by column, so the result is the leftmost changed pixel on any row, or −1 when
// nothing was drawn.
int FirstLitColumn(const std::vector<uint32_t>& p, int width) {
    for (int x = 0; x < width; x++)
        for (size_t y = 0; y < p.size() / width; y++)
            if (p[y * width + x] != 0xFF000000) return x;
    return -1;
}

int FirstLitRow(const std::vector<uint32_t>& p, int width) {
    for (size_t i = 0; i < p.size(); i++)
        if (p[i] != 0xFF000000) return (int)(i / width);
    return -1;
}

// Expected columns include the glyph's own offset of 1 and rows its offset of 2. With h = 20 the
// line top is 10 − 4 = 6, so the first lit row is 8.
TEST_F(FontFixture, Alignments) {
    // "ab" is 8 pixels wide; text height 8 centres the line top at h/2 − 4.
    const struct {
        int32_t alignment, w, h, column, row;
    } cases[] = {
        {kTextAlignLeft, 20, 20, 1, 8},
        {kTextAlignRight, 20, 20, 12 + 1, 8},
        {kTextAlignCentre, 20, 20, 6 + 1, 8},
        {kTextAlignCentre, 21, 20, 6 + 1, 8}, // w × S / 200 = 10: an odd width leans left
        {kTextAlignWrap, 20, 20, 1, 2},       // wrapped text starts at the top
    };
    for (const auto& c : cases) {
        auto p = Draw("ab", c.w, c.h, c.alignment);
        EXPECT_EQ(FirstLitColumn(p, 40), c.column) << c.alignment << " w " << c.w;
        EXPECT_EQ(FirstLitRow(p, 40), c.row) << c.alignment;
    }
}

TEST_F(FontFixture, BytesOutsidePrintableAsciiDrawAsQuestionMark) {
    // The synthetic glyphs all look alike, so compare advances through a font
    // where '?' differs: a wide '?'.
    std::vector<uint8_t> f = SyntheticFont({8});
    // With one size the header is 32 bytes, so this is the advance field, at byte 8, of the entry
    // for '?'. Installing this block takes the place of the fixture's font.
    Put32(f, 32 + ('?' - 32) * 24 + 8, 7);
    const char* message;
    ASSERT_TRUE(TextFontInstall(f.data(), f.size(), &message));
    EXPECT_EQ(TextWidth(L"\u00C8", kTextSmall), 7); // character 200
    EXPECT_EQ(TextWidth(L"\x01", kTextSmall), 7);
    EXPECT_EQ(TextWidth(L"\x7F", kTextSmall), 4);          // 127 has its own glyph
    char* narrow = CStringFromWCharString(L"A\u0141", -1); // 0x141 narrows to 0x41
    EXPECT_STREQ(narrow, "AA");
    free(narrow);
    // Even a null text gives an allocated empty string, so the caller frees the result in every
    // case.
    narrow = CStringFromWCharString(nullptr, -1);
    EXPECT_STREQ(narrow, "");
    free(narrow);
}

// Collects the lines as the wrapper splits them. The width is in pixels, which equals design units
// only at scale 100. A line's end leaves out the space it broke at, and next is where the
// following line starts.
std::vector<std::string> WrappedLines(const char* text, int32_t widthPixels) {
    TextFontTable table;
    TextFontSizeSelect(kTextSmall, &table);
    std::vector<std::string> lines;
    uint64_t length = strlen(text), start = 0;
    do {
        uint64_t end, next;
        TextWrapLine(&table, text, length, start, widthPixels, &end, &next);
        lines.emplace_back(text + start, end - start);
        // This check does not stop the loop when it fails; the limit of 1000 lines does, should
        // next ever stand still.
        EXPECT_GT(next, start);
        start = next;
    } while (start < length && lines.size() < 1000);
    return lines;
}

TEST_F(FontFixture, Wrapping) {
    // Two two-letter words, box wider than one word and narrower than both.
    EXPECT_EQ(WrappedLines("ab cd", 12), (std::vector<std::string>{"ab", "cd"}));
    // Five characters of 4 pixels are exactly 20, so a line that just fills the box still fits.
    EXPECT_EQ(WrappedLines("ab cd", 20), (std::vector<std::string>{"ab cd"}));
    // A word wider than the box is broken inside; nothing is skipped.
    auto lines = WrappedLines("abcdefgh ij", 10);
    // Two letters take 8 pixels and a third would need 12. The space after "gh" is used up by the
    // break and does not start the next line.
    EXPECT_EQ(lines, (std::vector<std::string>{"ab", "cd", "ef", "gh", "ij"}));
    // A box narrower than one character still advances a character per line.
    lines = WrappedLines("abc", 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
    // Measuring counts exactly the lines that drawing draws.
    const struct {
        const wchar_t* text;
        int32_t width;
    } cases[] = {{L"ab cd", 12}, {L"abcdefgh ij", 10}, {L"abc", 0}, {L"a b c d e f g", 9}, {L"iiii iiii", 5}};
    for (const auto& c : cases) {
        char* narrow = CStringFromWCharString(c.text, -1);
        size_t drawn = WrappedLines(narrow, c.width).size();
        // Design units and pixels agree here because the fixture keeps the scale at 100; each line
        // adds 10.
        EXPECT_EQ(TextWrappedHeight(c.text, c.width, kTextSmall), (int32_t)drawn * 10) << narrow;
        free(narrow);
    }
    // Drawing a wrapped text into a short framebuffer ends.
    auto p = Draw("abcdefghijklmnopqrstuvwxyz", 0, 0, kTextAlignWrap, 8, 8);
    // A box of width 0 puts one letter on each line. The first lights rows 2 to 4, and the second
    // line starts at 10, already below the 8 rows.
    EXPECT_NE(FirstLitRow(p, 8), -1);
}

TEST_F(FontFixture, ClipAndFramebufferEdges) {
    std::vector<uint32_t> pixels(40 * 30, 0xFF000000);
    UIFramebuffer fb = {pixels.data(), 40, 30};
    // The order is left, right, top, bottom with the right edge excluded, so columns 5 to 8 may be
    // drawn. The second glyph covers 5 and 6, and the third begins at 9, where a limit wrong by
    // one would show.
    UIRectangle clip = {5, 9, 0, 30};
    TextDraw(&fb, "abcdef", 0, 0, 40, 20, 0xFFFFFF, kTextAlignLeft, kTextSmall, &clip);
    EXPECT_EQ(FirstLitColumn(pixels, 40), 5);
    for (size_t i = 0; i < pixels.size(); i++)
        if (pixels[i] != 0xFF000000) {
            EXPECT_GE((int)(i % 40), 5);
            EXPECT_LT((int)(i % 40), 9);
        }
    // Far outside, negative and huge positions draw nothing and do not fault.
    const int32_t far[] = {-2147483647, -100, 100000, 2147483647};
    for (int32_t x : far)
        for (int32_t y : far) TextDraw(&fb, "abc", x, y, 10, 10, 0xFFFFFF, kTextAlignCentre, kTextLarge, nullptr);
    // At 800 % the largest coordinates times 8 no longer fit in 32 bits, and the box sizes are
    // negative or huge too. TearDown puts the scale back.
    UIScaleSet(800);
    for (int32_t x : far) TextDraw(&fb, "abc def", x, x, x, x, 0xFFFFFF, kTextAlignWrap, kTextLarge, nullptr);
}

TEST(TextFont, HostileBlocksAreRefused) {
    std::vector<uint8_t> good = SyntheticFont({8, 11});
    // Each case writes value at byte offset at in a good block, then cuts the block to truncate
    // bytes; 0 keeps the full length.
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        size_t truncate;
    };
    // The first table is at byte 48, so 48 + 5 × 24 is the entry of character 37. A bitmap offset
    // equal to the block's size points just past its last byte. The truncated cases write the 8
    // that is already there, so only the cut does the damage.
    const Case cases[] = {
        {"no sizes", 0, 0, 0},
        {"table outside", 8, 0xFFFFFFF0u, 0},
        {"bitmap outside", 48 + 5 * 24 + 20, (uint32_t)good.size(), 0},
        {"glyph too wide", 48 + 5 * 24 + 12, 100000, 0},
        {"huge offset", 48 + 5 * 24, 0x80000000u, 0},
        {"truncated list", 0, 8, 20},
        {"truncated table", 0, 8, 48 + 100},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        // Must come before the cut, since the write needs its four bytes inside the vector.
        Put32(b, c.at, c.value);
        if (c.truncate) b.resize(c.truncate);
        const char* message = nullptr;
        EXPECT_FALSE(TextFontInstall(b.data(), b.size(), &message)) << c.name;
        EXPECT_NE(message, nullptr);
    }
    const char* message;
    EXPECT_FALSE(TextFontInstall(nullptr, 0, &message));
    TextFontTable table;
    EXPECT_FALSE(TextFontSizeSelect(kTextSmall, &table)); // nothing installed: draws and measures nothing
}

// Returns an empty vector when the file cannot be opened, which the caller turns into a skipped
// test.
std::vector<uint8_t> ReadGeneratedFont() {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(TESSARY_BINARY_DIR "/resources/font.bin", "rb");
    if (!f) return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

TEST(TextFont, GeneratedFontSheetAtEveryScale) {
    std::vector<uint8_t> font = ReadGeneratedFont();
    if (font.empty()) GTEST_SKIP() << "the font block was not generated (FreeType or DejaVu Sans missing)";
    // Placed at the pack's odd offset, as the instrument will see it.
    std::vector<uint8_t> unaligned(font.size() + 3);
    // Starting 3 bytes into the buffer leaves the block's 32-bit fields unaligned, so the font
    // code has to cope with reading them there.
    memcpy(unaligned.data() + 3, font.data(), font.size());
    const char* message = nullptr;
    ASSERT_TRUE(TextFontInstall(unaligned.data() + 3, font.size(), &message)) << message;
    const int32_t scales[] = {100, 125, 150, 175, 200, 250, 300};
    for (int32_t scale : scales) {
        UIScaleSet(scale);
        const int32_t designWidth = 360, designHeight = 200;
        uint32_t width = (uint32_t)(designWidth * scale / 100), height = (uint32_t)(designHeight * scale / 100);
        std::vector<uint32_t> pixels(width * height, 0xFF1A1B1D);
        UIFramebuffer fb = {pixels.data(), width, height};
        int32_t y = 4;
        for (int32_t variant = 0; variant < 3; variant++) {
            TextFontTable table;
            ASSERT_TRUE(TextFontSizeSelect(variant, &table));
            // Every size is big enough for the scales of the UI.
            int32_t base = variant == 0 ? 8 : variant == 1 ? 9 : 11;
            // Stricter than the selection rule, which may fall back to a smaller size: at 300 %
            // the large text needs a size of at least 33.
            EXPECT_GE(table.pixelSize, scale * base / 100);
            TextDraw(&fb, " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ", 4, y, 352, 14, 0xFFFFFF,
                     kTextAlignLeft, variant, nullptr);
            TextDraw(&fb, "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~ Filter Cutoff 1.25 kHz", 4, y + 14, 352, 14, 0xE8E8E8,
                     kTextAlignLeft, variant, nullptr);
            y += 30;
        }
        UIFillRectangleLogical(&fb, 4, 96, 110, 20, 0xFF303236);
        TextDraw(&fb, "Centred", 4, 96, 110, 20, 0xFFFFFF, kTextAlignCentre, kTextMedium, nullptr);
        UIFillRectangleLogical(&fb, 124, 96, 110, 20, 0xFF303236);
        TextDraw(&fb, "Right", 124, 96, 110, 20, 0x9C68E8, kTextAlignRight, kTextMedium, nullptr);
        UIFillRectangleLogical(&fb, 4, 122, 230, 74, 0xFF26272A);
        const wchar_t* wrapped =
            L"Wrapped text flows from the top-left corner and breaks at spaces; an overlongwordthatdoesnotfit breaks "
            L"inside.";
        TextDrawWide(&fb, wrapped, 4, 122, 230, 74, 0xD0D0D0, kTextAlignWrap, kTextSmall, nullptr);
        // The same box as the fill below, written as edges: 244 + 110 = 354 and 96 + 20 = 116.
        UIRectangle clip = {244, 354, 96, 116};
        UIFillRectangleLogical(&fb, 244, 96, 110, 20, 0xFF303236);
        TextDraw(&fb, "Clipped to its element box", 244, 96, 110, 20, 0xFFFFFF, kTextAlignLeft, kTextLarge, &clip);
        GraphicsTestWritePicture("text-" + std::to_string(scale) + ".png", pixels.data(), width, height, true);
        EXPECT_GT(TextWrappedHeight(wrapped, 230, kTextSmall), 20);
    }
    // No fixture cleans up after this test, so it resets the shared scale and font itself.
    UIScaleSet(100);
    TextFontUninstall();
}

} // namespace
