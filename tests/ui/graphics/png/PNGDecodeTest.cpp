// PNG decoder on files the tests build: filters, block kinds, chunk layouts,
// palettes, limits and hostile input.
#include <gtest/gtest.h>

#include <cstdlib>

#include "PNGTestSupport.h"
#include "ui/graphics/Inflate.h"

namespace {

struct Format {
    int depth;
    int colourType;
};

// Deterministic bytes.
Bytes TestNoise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        b[i] = (uint8_t)(seed >> 24);
    }
    return b;
}

// What the decoder must produce for unfiltered rows, written independently.
std::vector<uint32_t> ExpectedPixels(const Bytes& rows, uint32_t width, uint32_t height, Format f,
                                     const std::vector<uint32_t>& palette) {
    std::vector<uint32_t> out;
    size_t rowBytes = TestRowBytes(width, f.depth, f.colourType);
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t* r = rows.data() + y * rowBytes;
        for (uint32_t x = 0; x < width; x++) {
            switch (f.colourType) {
                case 0: out.push_back(0xFF000000u | r[x] << 16 | r[x] << 8 | r[x]); break;
                case 2: out.push_back(0xFF000000u | r[3 * x] << 16 | r[3 * x + 1] << 8 | r[3 * x + 2]); break;
                case 6:
                    out.push_back((uint32_t)r[4 * x + 3] << 24 | r[4 * x] << 16 | r[4 * x + 1] << 8 | r[4 * x + 2]);
                    break;
                default: {
                    size_t bit = (size_t)x * f.depth;
                    unsigned index = (r[bit / 8] >> (8 - f.depth - bit % 8)) & ((1u << f.depth) - 1);
                    out.push_back(palette[index]);
                }
            }
        }
    }
    return out;
}

// Palette of n colours (PLTE bytes) and the decoded entries with alpha.
void TestPalette(int n, int alphaCount, Bytes* plte, Bytes* trns, std::vector<uint32_t>* entries) {
    entries->assign(256, 0xFF000000u);
    for (int i = 0; i < n; i++) {
        uint8_t rgb[3] = {(uint8_t)(i * 37), (uint8_t)(255 - i * 11), (uint8_t)(i * 7 + 3)};
        plte->insert(plte->end(), rgb, rgb + 3);
        (*entries)[i] = 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    }
    for (int i = 0; i < alphaCount; i++) {
        uint8_t a = (uint8_t)(255 - i * 13);
        trns->push_back(a);
        (*entries)[i] = ((*entries)[i] & 0xFFFFFFu) | (uint32_t)a << 24;
    }
}

Bytes SimpleGrey(uint32_t width, uint32_t height, int level = 6) {
    Bytes rows = TestNoise(width * height, 7);
    return TestMakePNG(TestIHDR(width, height, 8, 0), TestZlib(TestFilter(rows, width, 1, {0}), level));
}

size_t FindChunk(const Bytes& file, const char* type) {
    for (size_t p = 8; p + 8 <= file.size();) {
        uint32_t length = (uint32_t)file[p] << 24 | file[p + 1] << 16 | file[p + 2] << 8 | file[p + 3];
        if (!memcmp(file.data() + p + 4, type, 4)) return p;
        p += 12 + length;
    }
    return 0;
}

} // namespace

// Every filter type on every row position (the first row included), for
// every accepted format, with sizes whose rows do not end on a pixel.
TEST(PNGDecode, FilterTypesAndFormats) {
    const Format formats[] = {{8, 0}, {8, 2}, {8, 6}, {1, 3}, {2, 3}, {4, 3}, {8, 3}};
    const uint32_t widths[] = {1, 9, 33};
    for (Format f : formats) {
        for (uint32_t width : widths) {
            for (int rotate = 0; rotate < 5; rotate++) {
                SCOPED_TRACE(testing::Message() << "depth " << f.depth << " type " << f.colourType << " width " << width
                                                << " first filter " << rotate);
                uint32_t height = 7;
                size_t rowBytes = TestRowBytes(width, f.depth, f.colourType);
                Bytes rows = TestNoise(rowBytes * height, width * 31 + rotate);
                Bytes plte, trns;
                std::vector<uint32_t> palette;
                if (f.colourType == 3) {
                    int n = 1 << f.depth;
                    TestPalette(n, n / 2, &plte, &trns, &palette);
                }
                std::vector<int> filters;
                for (int i = 0; i < 5; i++) filters.push_back((i + rotate) % 5);
                size_t unit = f.colourType == 2 ? 3 : f.colourType == 6 ? 4 : 1;
                Bytes file = TestMakePNG(TestIHDR(width, height, (uint8_t)f.depth, (uint8_t)f.colourType),
                                         TestZlib(TestFilter(rows, rowBytes, unit, filters)), plte, trns);
                Decoded d = TestDecode(file);
                ASSERT_TRUE(d.ok) << d.message;
                EXPECT_EQ(d.width, width);
                EXPECT_EQ(d.height, height);
                EXPECT_TRUE(d.pixels == ExpectedPixels(rows, width, height, f, palette));
                if (f.colourType != 3) {
                    EXPECT_TRUE(d.pixels == LibpngDecode(file).pixels);
                }
            }
        }
    }
    EXPECT_EQ(testAllocations.live, 0);
}

// One full-size allocation per image: the scanlines are inflated into the
// far end of the pixel buffer and turned into pixels in place, so the only
// other allocation is the small work buffer (tables and two rows). Tall and
// short, narrow and wide images of every format decode right that way.
TEST(PNGDecode, OneFullSizeAllocation) {
    const Format formats[] = {{8, 0}, {8, 2}, {8, 6}, {1, 3}, {8, 3}};
    const uint32_t sizes[][2] = {{1, 300}, {300, 1}, {97, 61}};
    for (Format f : formats) {
        for (const auto& size : sizes) {
            uint32_t width = size[0], height = size[1];
            SCOPED_TRACE(testing::Message() << "type " << f.colourType << " " << width << " x " << height);
            size_t rowBytes = TestRowBytes(width, f.depth, f.colourType);
            Bytes rows = TestNoise(rowBytes * height, width + height);
            Bytes plte, trns;
            std::vector<uint32_t> palette;
            if (f.colourType == 3) TestPalette(1 << f.depth, 1, &plte, &trns, &palette);
            size_t unit = f.colourType == 2 ? 3 : f.colourType == 6 ? 4 : 1;
            Bytes file = TestMakePNG(TestIHDR(width, height, (uint8_t)f.depth, (uint8_t)f.colourType),
                                     TestZlib(TestFilter(rows, rowBytes, unit, {4, 2, 3, 1, 0})), plte, trns);
            testAllocations = {};
            Decoded d = TestDecode(file);
            ASSERT_TRUE(d.ok) << d.message;
            EXPECT_TRUE(d.pixels == ExpectedPixels(rows, width, height, f, palette));
            size_t pixelBytes = (size_t)width * height * 4, scanlineBytes = (rowBytes + 1) * height;
            ASSERT_EQ(testAllocations.sizes.size(), 2u);
            EXPECT_EQ(testAllocations.sizes[0], (size_t)InflateWorkBytes + 2 * (rowBytes + 1)); // work
            EXPECT_LE(testAllocations.sizes[1], std::max(pixelBytes, scanlineBytes) + InflateOutputSlack);
        }
    }
}

// Stored, fixed and dynamic blocks, many IDATs with other chunks between.
TEST(PNGDecode, BlockKindsAndSplitData) {
    uint32_t width = 61, height = 40;
    Bytes rows = TestNoise(width * 3 * height, 3);
    for (size_t i = 0; i < rows.size() / 2; i++) rows[i] = (uint8_t)(i / 50); // compressible half
    Bytes raw = TestFilter(rows, width * 3, 3, {0, 1, 2, 3, 4});
    struct Case {
        const char* name;
        int level, strategy;
    } cases[] = {{"stored", 0, Z_DEFAULT_STRATEGY},
                 {"fixed", 6, Z_FIXED},
                 {"dynamic", 9, Z_DEFAULT_STRATEGY},
                 {"huffman only", 6, Z_HUFFMAN_ONLY},
                 {"run length", 6, Z_RLE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = TestZlib(raw, c.level, c.strategy);
        for (size_t split : {(size_t)0, (size_t)1, (size_t)7, (size_t)100}) {
            Bytes file = TestSignature();
            TestAddChunk(file, "IHDR", TestIHDR(width, height, 8, 2));
            size_t step = split ? split : stream.size();
            for (size_t at = 0; at < stream.size(); at += step) {
                size_t n = std::min(step, stream.size() - at);
                TestAddChunk(file, "IDAT", Bytes(stream.begin() + (long)at, stream.begin() + (long)(at + n)));
                TestAddChunk(file, "tEXt", Bytes{'k', 0, 'v'});
            }
            TestAddChunk(file, "IEND", {});
            Decoded d = TestDecode(file);
            ASSERT_TRUE(d.ok) << d.message << " split " << split;
            EXPECT_TRUE(d.pixels == ExpectedPixels(rows, width, height, {8, 2}, {}));
        }
    }
}

// A stored block written by hand: LEN least significant byte first, a wrong
// NLEN, a wrong Adler-32 and damaged CRCs are all ignored.
TEST(PNGDecode, HandMadeStoredBlockAndIgnoredChecks) {
    Bytes stream = {0x78, 0x01, 0x01, 0x06, 0x00, 0x12, 0x34, // final stored, LEN 6, NLEN wrong
                    0,    10,   20,   0,    30,   40,         // two rows: filter 0, two grey pixels
                    0xDE, 0xAD, 0xBE, 0xEF};                  // wrong Adler-32
    Bytes file = TestSignature();
    TestAddChunk(file, "IHDR", TestIHDR(2, 2, 8, 0), true);
    TestAddChunk(file, "IDAT", stream, true);
    TestAddChunk(file, "IEND", {}, true);
    Decoded d = TestDecode(file);
    ASSERT_TRUE(d.ok) << d.message;
    EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xFF0A0A0A, 0xFF141414, 0xFF1E1E1E, 0xFF282828}));
}

// Palette edge cases: PLTE after the data, an index past the palette, a
// 201-byte tRNS, width 9 at one bit, tRNS ignored on truecolour.
TEST(PNGDecode, PaletteCases) {
    {
        Bytes raw = {0, 0, 1, 2, 200}; // one row of four 8-bit indices
        Bytes plte = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
        Bytes file = TestSignature();
        TestAddChunk(file, "IHDR", TestIHDR(4, 1, 8, 3));
        TestAddChunk(file, "IDAT", TestZlib(raw));
        TestAddChunk(file, "PLTE", plte); // after the data
        TestAddChunk(file, "IEND", {});
        Decoded d = TestDecode(file);
        ASSERT_TRUE(d.ok) << d.message;
        EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000}));

        Bytes trns(201, 0xFF);
        trns[200] = 0x40;
        trns[1] = 0x80;
        Decoded t = TestDecode(TestMakePNG(TestIHDR(4, 1, 8, 3), TestZlib(raw), plte, trns));
        ASSERT_TRUE(t.ok) << t.message;
        EXPECT_EQ(t.pixels, (std::vector<uint32_t>{0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x40000000}));
    }
    {
        // Width 9 at one bit: two bytes per row, the ninth pixel from bit 7 of the second.
        Bytes raw = {0, 0x55, 0x80};
        Bytes plte = {0, 0, 0, 255, 255, 255};
        Decoded d = TestDecode(TestMakePNG(TestIHDR(9, 1, 1, 3), TestZlib(raw), plte));
        ASSERT_TRUE(d.ok) << d.message;
        std::vector<uint32_t> expected;
        for (int x = 0; x < 8; x++) expected.push_back(x % 2 ? 0xFFFFFFFF : 0xFF000000);
        expected.push_back(0xFFFFFFFF);
        EXPECT_EQ(d.pixels, expected);
    }
    {
        Bytes raw = {0, 1, 2, 3};
        Decoded d = TestDecode(TestMakePNG(TestIHDR(1, 1, 8, 2), TestZlib(raw), {}, Bytes{0, 1, 0, 2, 0, 3}));
        ASSERT_TRUE(d.ok) << d.message;
        EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xFF010203}));
    }
    {
        // A zero-length PLTE counts as present and changes nothing.
        Bytes file = TestSignature();
        TestAddChunk(file, "IHDR", TestIHDR(1, 1, 8, 3));
        TestAddChunk(file, "PLTE", {});
        TestAddChunk(file, "IDAT", TestZlib(Bytes{0, 5}));
        TestAddChunk(file, "IEND", {});
        Decoded d = TestDecode(file);
        ASSERT_TRUE(d.ok) << d.message;
        EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xFF000000}));
    }
}

// 30,000 is accepted and 30,001 refused before anything is allocated; a
// caller's own maximum refuses earlier still.
TEST(PNGDecode, SizeLimits) {
    struct Case {
        uint32_t width, height, maximumWidth, maximumHeight;
        bool ok;
    } cases[] = {
        {30000, 1, 0, 0, true}, {1, 30000, 0, 0, true},  {30001, 1, 0, 0, false}, {1, 30001, 0, 0, false},
        {40, 20, 40, 20, true}, {41, 20, 40, 20, false}, {40, 21, 40, 20, false}, {30000, 30000, 64, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // The stream holds a valid small image; only the header decides.
        Bytes raw((size_t)(c.width + 1) * c.height > 40000000 ? 1 : (size_t)(c.width + 1) * c.height, 0);
        Bytes file = TestMakePNG(TestIHDR(c.width, c.height, 8, 0), TestZlib(raw));
        testAllocations = {};
        Decoded d = TestDecode(file, c.maximumWidth, c.maximumHeight);
        EXPECT_EQ(d.ok, c.ok) << d.message;
        if (!c.ok) {
            EXPECT_EQ(testAllocations.count, 0) << "allocated before refusing the header";
        }
        EXPECT_EQ(testAllocations.live, 0);
    }
}

// A header claiming more than the compressed data could ever expand to
// (deflate gives at most 1032 bytes per input byte) is refused before the
// work buffer for it is allocated; a stream just long enough is not.
TEST(PNGDecode, ClaimBeyondTheDataAllocatesNothing) {
    testAllocations = {};
    Bytes raw(30001, 0); // one row of a 30000-wide grey image: compresses to a few dozen bytes
    Decoded d = TestDecode(TestMakePNG(TestIHDR(30000, 30000, 8, 6), TestZlib(raw, 9)));
    EXPECT_FALSE(d.ok);
    EXPECT_NE(d.message.find("shorter"), std::string::npos) << d.message;
    EXPECT_EQ(testAllocations.count, 0);
    // All zeros at level 9 reach close to the limit and still decode.
    Bytes rows((size_t)(4 * 500 + 1) * 500, 0);
    Bytes stream = TestZlib(rows, 9);
    EXPECT_GT(rows.size() / stream.size(), 500u);
    EXPECT_TRUE(TestDecode(TestMakePNG(TestIHDR(500, 500, 8, 6), stream)).ok);
}

// Width or height 0 with exactly the expected filter bytes: success with
// allocate(0)'s result; a null result fails.
TEST(PNGDecode, EmptyImages) {
    Decoded tall = TestDecode(TestMakePNG(TestIHDR(0, 3, 8, 2), TestZlib(Bytes{5, 5, 5}))); // filter 5 unread
    EXPECT_TRUE(tall.ok) << tall.message;
    EXPECT_EQ(tall.height, 3u);
    Decoded wide = TestDecode(TestMakePNG(TestIHDR(5, 0, 8, 2), TestZlib(Bytes{})));
    EXPECT_TRUE(wide.ok) << wide.message;
    testAllocations = {};
    testAllocations.failAt = 1; // the output
    Decoded refused = TestDecode(TestMakePNG(TestIHDR(0, 3, 8, 2), TestZlib(Bytes{0, 0, 0})));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(testAllocations.live, 0);
}

// Hostile and unsupported files: each is refused with its reason.
TEST(PNGDecode, RefusedFiles) {
    Bytes good = SimpleGrey(4, 3);
    Bytes rows3(15, 0);
    auto withIHDR = [](const Bytes& ihdr, const Bytes& stream) { return TestMakePNG(ihdr, stream); };
    auto patched = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    auto zlibBytes = [&](Bytes stream) { return withIHDR(TestIHDR(4, 3, 8, 0), stream); };
    Bytes noPalette = withIHDR(TestIHDR(4, 3, 8, 3), TestZlib(rows3));
    Bytes idatFirst = TestSignature();
    TestAddChunk(idatFirst, "IDAT", TestZlib(rows3));
    TestAddChunk(idatFirst, "IHDR", TestIHDR(4, 3, 8, 0));
    Bytes shortIHDR = TestSignature();
    TestAddChunk(shortIHDR, "IHDR", Bytes(12, 0));
    Bytes emptyIDAT = TestSignature();
    {
        Bytes stream = TestZlib(rows3);
        TestAddChunk(emptyIDAT, "IHDR", TestIHDR(4, 3, 8, 0));
        TestAddChunk(emptyIDAT, "IDAT", Bytes(stream.begin(), stream.begin() + 4));
        TestAddChunk(emptyIDAT, "IDAT", {});
        TestAddChunk(emptyIDAT, "IDAT", Bytes(stream.begin() + 4, stream.end()));
        TestAddChunk(emptyIDAT, "IEND", {});
    }
    Bytes longPalette = TestMakePNG(TestIHDR(4, 3, 8, 3), TestZlib(rows3), Bytes(771, 1));
    Bytes oddPalette = TestMakePNG(TestIHDR(4, 3, 8, 3), TestZlib(rows3), Bytes(10, 1));
    Bytes longTrns = TestMakePNG(TestIHDR(4, 3, 8, 3), TestZlib(rows3), Bytes(6, 1), Bytes(257, 1));
    Bytes filter5 = zlibBytes(TestZlib(Bytes{0, 1, 2, 3, 4, 5, 1, 2, 3, 4, 0, 0, 0, 0, 0}));
    Bytes oneMore = zlibBytes(TestZlib(Bytes(16, 0)));
    Bytes oneFewer = zlibBytes(TestZlib(Bytes(14, 0)));
    Bytes reserved = zlibBytes(Bytes{0x78, 0x01, 0x07, 0, 0, 0}); // BFINAL 1, BTYPE 3
    // Fixed block: length 3 at distance 1 with nothing before it.
    Bytes farDistance = zlibBytes(Bytes{0x78, 0x01, 0x03, 0x02, 0x00, 0x00});
    struct Case {
        const char* name;
        Bytes file;
        const char* reason; // a word of the message
    } cases[] = {
        {"empty", Bytes{}, "signature"},
        {"bad signature", patched(1, 'Q'), "signature"},
        {"IHDR not first", idatFirst, "IHDR"},
        {"IHDR too short", shortIHDR, "IHDR"},
        {"IHDR cut", Bytes(good.begin(), good.begin() + 30), "IHDR"},
        {"compression method", patched(26, 1), "method"},
        {"filter method", patched(27, 1), "method"},
        {"interlaced", withIHDR(TestIHDR(4, 3, 8, 0, 1), TestZlib(rows3)), "interlaced"},
        {"16-bit", withIHDR(TestIHDR(4, 3, 16, 2), TestZlib(rows3)), "bit depth"},
        {"grey with alpha", withIHDR(TestIHDR(4, 3, 8, 4), TestZlib(rows3)), "bit depth"},
        {"grey 4-bit", withIHDR(TestIHDR(4, 3, 4, 0), TestZlib(rows3)), "bit depth"},
        {"palette 16-bit", withIHDR(TestIHDR(4, 3, 16, 3), TestZlib(rows3)), "bit depth"},
        {"colour type 7", withIHDR(TestIHDR(4, 3, 8, 7), TestZlib(rows3)), "bit depth"},
        {"no PLTE", noPalette, "PLTE"},
        {"PLTE over 768", longPalette, "PLTE"},
        {"PLTE not a multiple of 3", oddPalette, "PLTE"},
        {"tRNS over 256", longTrns, "tRNS"},
        {"palette walk without IEND", Bytes(noPalette.begin(), noPalette.end() - 12), "IEND"},
        {"empty IDAT inside the stream", emptyIDAT, "empty IDAT"},
        {"zlib method 7", zlibBytes(Bytes{0x77, 0x01, 0x01, 0, 0}), "zlib"},
        {"zlib window 8", zlibBytes(Bytes{0x88, 0x01, 0x01, 0, 0}), "zlib"},
        {"zlib dictionary", zlibBytes(Bytes{0x78, 0x20, 0x01, 0, 0}), "zlib"},
        {"stream ends in the zlib header", zlibBytes(Bytes{0x78}), "ends early"},
        {"reserved block type", reserved, "reserved"},
        {"distance before the start", farDistance, "distance"},
        {"filter type 5", filter5, "filter"},
        {"one byte more", oneMore, "longer"},
        {"one byte fewer", oneFewer, "shorter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testAllocations = {};
        Decoded d = TestDecode(c.file);
        EXPECT_FALSE(d.ok);
        EXPECT_NE(d.message.find(c.reason), std::string::npos) << d.message;
        EXPECT_EQ(testAllocations.live, 0);
    }
    // The stream is accepted when the empty IDAT comes after its end.
    Bytes late = good;
    size_t iend = FindChunk(late, "IEND");
    Bytes tail(late.begin() + (long)iend, late.end());
    late.resize(iend);
    TestAddChunk(late, "IDAT", {});
    late.insert(late.end(), tail.begin(), tail.end());
    EXPECT_TRUE(TestDecode(late).ok);
}

// Every truncation: a non-palette image decodes once its last IDAT (with its
// CRC) is whole, since nothing after the final block is read; a palette image
// needs its IEND for the palette walk.
TEST(PNGDecode, TruncatedFiles) {
    Bytes grey = SimpleGrey(5, 4);
    size_t idatEnd = FindChunk(grey, "IEND");
    for (size_t n = 0; n < grey.size(); n++) {
        Decoded d = TestDecode(Bytes(grey.begin(), grey.begin() + (long)n));
        EXPECT_EQ(d.ok, n >= idatEnd) << "cut at " << n << ": " << d.message;
    }
    Bytes plte = {1, 2, 3};
    Bytes palette = TestMakePNG(TestIHDR(3, 2, 8, 3), TestZlib(Bytes(8, 0)), plte);
    for (size_t n = 0; n < palette.size(); n++)
        EXPECT_FALSE(TestDecode(Bytes(palette.begin(), palette.begin() + (long)n)).ok) << "cut at " << n;
    EXPECT_TRUE(TestDecode(palette).ok);
    EXPECT_EQ(testAllocations.live, 0);
}

// A failure of either allocation fails the decode and leaves nothing behind.
TEST(PNGDecode, FailedAllocations) {
    Bytes file = SimpleGrey(9, 9);
    for (int failAt = 0; failAt < 2; failAt++) {
        testAllocations = {};
        testAllocations.failAt = failAt;
        Decoded d = TestDecode(file);
        EXPECT_FALSE(d.ok);
        EXPECT_NE(d.message.find("memory"), std::string::npos) << d.message;
        EXPECT_EQ(testAllocations.live, 0);
    }
}

TEST(PNGDecode, GetSize) {
    Bytes file = SimpleGrey(30001, 1, 0); // no limit for the probe
    PNGReader reader = {};
    reader.data = file.data();
    reader.size = file.size();
    uint32_t width = 0, height = 0;
    EXPECT_EQ(PNGGetSize(&reader, &width, &height), 1);
    EXPECT_EQ(width, 30001u);
    EXPECT_EQ(height, 1u);
    PNGReader cut = {};
    cut.data = file.data();
    cut.size = 8 + 8 + 13 + 3; // CRC incomplete
    EXPECT_EQ(PNGGetSize(&cut, &width, &height), 0);
}
