// The PNG writer: what it writes decodes to the same pixels with our decoder
// and with libpng (which also checks every CRC and the Adler-32), in both
// channel orders, and flat artwork compresses to a small fraction.
#include <gtest/gtest.h>

#include <cstdlib>

#include "PNGTestSupport.h"
#include "ui/graphics/ImageWrite.h"

namespace {

// The tests build images from formulas, encode them through this helper and compare the decoded
// pixels with the ones they started from. The helper copies the encoder's buffer into a Bytes and
// frees the original, so callers own nothing by hand. A refused encode is reported here with the
// encoder's message. The refusal test calls the encoder directly, because there failure is the
// expected result.
Bytes Encode(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height, uint32_t stride,
             ImageChannelOrder order) {
    uint8_t* bytes = nullptr;
    uint64_t size = 0;
    const char* message = nullptr;
    EXPECT_TRUE(ImageEncodePNG(pixels.data(), width, height, stride, order, &bytes, &size, &message)) << message;
    Bytes file(bytes, bytes + size);
    free(bytes);
    return file;
}

} // namespace

TEST(ImageWrite, RoundTrips) {
    struct Case {
        const char* name;
        uint32_t width, height;
        uint32_t (*pixel)(uint32_t x, uint32_t y);
    } cases[] = {
        {"flat", 300, 40, [](uint32_t, uint32_t) { return 0xFF202428u; }},
        {"gradient", 97, 61, [](uint32_t x, uint32_t y) { return 0xFF000000u | x * 2 << 16 | y * 4 << 8 | (x + y); }},
        {"alpha ring", 64, 64,
         [](uint32_t x, uint32_t y) {
             int dx = (int)x - 32, dy = (int)y - 32, d = dx * dx + dy * dy;
             // The ring covers squared distances 401 to 899, and alpha is the low byte of that
             // distance. At dx = dy = 16 the distance is 512, so alpha is 0 while the colour
             // stays, which checks that hidden colour survives the round trip.
             return d < 900 && d > 400 ? (uint32_t)(d & 0xFF) << 24 | 0xE8689Cu : 0u;
         }},
        {"noise", 45, 33,
         [](uint32_t x, uint32_t y) {
             // Unsigned arithmetic wraps, so this hash gives the same scattered pixels, alpha
             // included, on each run.
             uint32_t h = (x * 73856093u) ^ (y * 19349663u);
             h ^= h >> 13;
             return h * 2654435761u;
         }},
        {"one pixel", 1, 1, [](uint32_t, uint32_t) { return 0x80FF0000u; }},
        // Rows longer than the match window: matches must stay within it.
        {"wide", 9000, 3, [](uint32_t x, uint32_t y) { return (x / 7 % 3 == 0 ? 0xFF112233u : 0xFF445566u) + y; }},
    };
    for (const Case& c : cases) {
        for (ImageChannelOrder order : {kImageOrderARGB, kImageOrderFramebuffer}) {
            SCOPED_TRACE(testing::Message() << c.name << " order " << order);
            uint32_t stride = c.width + 3; // the writer honours the stride
            // The three padding pixels at the end of each row keep this filler, so a writer that
            // ignored the stride would produce a mismatch.
            std::vector<uint32_t> pixels((size_t)stride * c.height, 0xDEADBEEFu), expected;
            for (uint32_t y = 0; y < c.height; y++)
                for (uint32_t x = 0; x < c.width; x++) {
                    uint32_t argb = c.pixel(x, y);
                    // Framebuffer order swaps red and blue: 0xFF112233 is stored as 0xFF332211.
                    // The expected pixels stay ARGB for both orders, since the decoded result must
                    // not depend on the input layout.
                    pixels[(size_t)y * stride + x] =
                        order == kImageOrderARGB ? argb
                                                 : (argb & 0xFF00FF00u) | (argb >> 16 & 0xFF) | (argb & 0xFF) << 16;
                    expected.push_back(argb);
                }
            Bytes file = Encode(pixels, c.width, c.height, stride, order);
            Decoded ours = TestDecode(file);
            ASSERT_TRUE(ours.ok) << ours.message;
            EXPECT_TRUE(ours.pixels == expected);
            Decoded theirs = LibpngDecode(file);
            ASSERT_TRUE(theirs.ok) << theirs.message;
            EXPECT_TRUE(theirs.pixels == expected);
        }
    }
}

TEST(ImageWrite, FlatArtworkCompresses) {
    std::vector<uint32_t> page(1381 * 702);
    // A checkerboard of cells 230 by 117 pixels. Below row 650 the lighter cells gain one step of
    // blue per row, up to 51 on the last row; 0x2C + 51 is 0x5F, so nothing carries into green.
    for (uint32_t y = 0; y < 702; y++)
        for (uint32_t x = 0; x < 1381; x++)
            page[y * 1381 + x] = (x / 230 + y / 117) % 2 ? 0xFF1C1D21u : 0xFF25272Cu + (y > 650 ? y - 650 : 0);
    Bytes file = Encode(page, 1381, 702, 1381, kImageOrderARGB);
    EXPECT_LT(file.size(), 30000u); // of 3.9 MB of pixels
    EXPECT_TRUE(TestDecode(file).pixels == page);
}

TEST(ImageWrite, RefusesEmptyImages) {
    uint8_t* bytes = nullptr;
    uint64_t size = 0;
    const char* message = nullptr;
    // A single pixel backs all these calls, so the one claiming a width of 2 has to be refused
    // before its pixels are read.
    uint32_t pixel = 0;
    EXPECT_FALSE(ImageEncodePNG(&pixel, 0, 1, 1, kImageOrderARGB, &bytes, &size, &message));
    EXPECT_FALSE(ImageEncodePNG(&pixel, 2, 1, 1, kImageOrderARGB, &bytes, &size, &message)); // stride below width
    EXPECT_FALSE(ImageEncodePNG(nullptr, 1, 1, 1, kImageOrderARGB, &bytes, &size, &message));
    // The pointer is shared by the three calls, so this one check shows that no refusal left a
    // buffer behind.
    EXPECT_EQ(bytes, nullptr);
}
