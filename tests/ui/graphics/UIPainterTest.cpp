// Framebuffer painter: rectangle clipping, the blend rule, rounded corners,
// images, paths and the design-unit conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "GraphicsTestSupport.h"
#include "ui/graphics/UIPainter.h"
#include "ui/graphics/UIScale.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000;

struct Frame {
    std::vector<uint32_t> pixels;
    UIFramebuffer fb;
    Frame(uint32_t w, uint32_t h) : pixels(w * h, kBlack) { fb = {pixels.data(), w, h}; }
    uint32_t at(int x, int y) const { return pixels[y * fb.width + x]; }
    int count(uint32_t colour) const { return (int)std::count(pixels.begin(), pixels.end(), colour); }
};

TEST(UIPainter, FillRectangleClipping) {
    const struct {
        int32_t x, y, w, h;
        int covered;
    } cases[] = {
        {-5, 0, 20, 1, 20},                            // a negative x moves to 0 and keeps the width: columns 0-19
        {0, -3, 1, 5, 5},          {30, 0, 20, 1, 10}, // cut at the right edge
        {0, 0, 0, 5, 0},           {0, 0, -4, 5, 0},
        {2147483647, 0, 10, 1, 0}, {-2147483647, -2147483647, 2147483647, 2147483647, 40 * 20},
    };
    for (const auto& c : cases) {
        Frame f(40, 20);
        UIFillRectangle(&f.fb, c.x, c.y, c.w, c.h, 0xFFFFFFFF);
        EXPECT_EQ(f.count(0xFFFFFFFF), c.covered) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST(UIPainter, BlendRule) {
    Frame f(4, 1);
    UIFillRectangle(&f.fb, 0, 0, 1, 1, 0xFEFFFFFF); // white at 254 over black: 253 (the >> 8 rule)
    EXPECT_EQ(f.at(0, 0), 0xFFFDFDFDu);
    UIFillRectangle(&f.fb, 1, 0, 1, 1, 0x00FFFFFF); // alpha 0 leaves the pixel
    EXPECT_EQ(f.at(1, 0), kBlack);
    UIFillRectangle(&f.fb, 2, 0, 1, 1, 0xFF123456);
    EXPECT_EQ(f.at(2, 0), 0xFF123456u);
    uint32_t p = 0xFF000000;
    UIBlendPixel(&p, 0x00FF8040, 128); // the colour's own alpha is not read
    EXPECT_EQ(p, 0xFF7F4020u);
}

TEST(UIPainter, OutlinesInDesignUnits) {
    UIScaleSet(150);
    Frame f(40, 40);
    UIDrawRectangleOutline(&f.fb, 2, 2, 10, 10, 0xFFFFFFFF, 1); // pixels (3, 3, 15, 15)
    EXPECT_EQ(f.at(3, 3), 0xFFFFFFFFu);
    EXPECT_EQ(f.at(17, 17), 0xFFFFFFFFu);
    EXPECT_EQ(f.at(18, 17), kBlack);
    EXPECT_EQ(f.at(10, 10), kBlack);
    EXPECT_EQ(f.count(0xFFFFFFFF), 15 * 4 - 4);
    Frame g(40, 40);
    UIDrawRectangleFrameOutside(&g.fb, 4, 4, 10, 10, 0xFFFFFFFF, 2); // pixels (6, 6, 15, 15)
    EXPECT_EQ(g.at(4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(g.at(6, 6), kBlack);
    EXPECT_EQ(g.at(21, 21), 0xFFFFFFFFu);
    EXPECT_EQ(g.count(0xFFFFFFFF), 19 * 19 - 15 * 15);
    UIScaleSet(100);
    EXPECT_EQ(UIScaleToPixels(7), 7);
    UIScaleSet(125);
    EXPECT_EQ(UIScaleToPixels(7), 8);   // 8.75 truncated
    EXPECT_EQ(UIScaleToPixels(-7), -8); // toward zero
    UIScaleSet(100);
}

TEST(UIScale, ResetBringsScaleAndBaseBackTo100) {
    UIScaleSet(250);
    UIScaleBaseSet(200);
    UIScaleReset();
    EXPECT_EQ(UIScaleGet(), 100);
    EXPECT_EQ(UIScaleBaseGet(), 100);
}

TEST(UIPainter, RoundedRectangle) {
    // r larger than half the height uses half the height: a 40 × 10 pill.
    Frame f(50, 20);
    UIFillRoundedRectangle(&f.fb, 5, 5, 40, 10, 0xFFFFFFFF, 30);
    Frame g(50, 20);
    UIFillRoundedRectangle(&g.fb, 5, 5, 40, 10, 0xFFFFFFFF, 5);
    EXPECT_EQ(f.pixels, g.pixels);
    EXPECT_EQ(f.at(5, 5), kBlack);       // the corner pixel is outside the arc
    EXPECT_EQ(f.at(25, 5), 0xFFFFFFFFu); // the straight top
    EXPECT_EQ(f.at(6, 10), 0xFFFFFFFFu); // inside the lower arc
    EXPECT_NE(f.at(5, 10), kBlack);
    uint32_t edge = f.at(6, 6); // on the arc: partly covered
    EXPECT_NE(edge, kBlack);
    // r below 1 is a plain rectangle; empty sizes draw nothing.
    Frame h(10, 10);
    UIFillRoundedRectangle(&h.fb, 0, 0, 4, 4, 0xFFFFFFFF, 0);
    EXPECT_EQ(h.count(0xFFFFFFFF), 16);
    UIFillRoundedRectangle(&h.fb, 5, 5, 0, 4, 0xFFFF0000, 3);
    EXPECT_EQ(h.count(0xFFFF0000), 0);
}

TEST(UIPainter, ImagesDrawWholeOrNotAtAll) {
    std::vector<uint32_t> image(4 * 3, 0x80FFFFFF);
    image[0] = 0xFF00FF00;
    UIImage img = {image.data(), 4, 3, 100};
    {
        Frame f(10, 10);
        UIDrawImage(&f.fb, &img, 6, 0, false); // fits exactly
        EXPECT_EQ(f.at(6, 0), 0xFF00FF00u);
        EXPECT_EQ(f.at(7, 0), 0xFF7F7F7Fu);
    }
    {
        Frame f(10, 10);
        UIDrawImage(&f.fb, &img, 7, 0, false); // one pixel too wide: nothing
        EXPECT_EQ(f.count(kBlack), 100);
        UIDrawImageAlpha(&f.fb, &img, 7, 0, 100);
        UIDrawImageTinted(&f.fb, &img, 7, 0, 0xFFFF0000);
        UIDrawImage(&f.fb, &img, -1, 0, false);
        EXPECT_EQ(f.count(kBlack), 100);
        UIDrawImageOpaque(&f.fb, &img, 7, 0); // the opaque copy draws the part that fits
        EXPECT_EQ(f.at(7, 0), 0xFF00FF00u);
        EXPECT_EQ(f.at(9, 2), 0x80FFFFFFu);
        EXPECT_EQ(f.count(kBlack), 100 - 9);
    }
    {
        Frame f(10, 10);
        // Coverage (pixel alpha × alpha) >> 8: 255 × 128 >> 8 = 127, then 255 × 127 >> 8 = 126.
        UIDrawImageAlpha(&f.fb, &img, 0, 0, 128);
        EXPECT_EQ(f.at(0, 0), 0xFF007E00u);
        // Tinting an opaque pixel with an opaque colour: coverage 254.
        UIDrawImageTinted(&f.fb, &img, 4, 4, 0xFF0000FF);
        EXPECT_EQ(f.at(4, 4), 0xFF0000FDu);
        EXPECT_EQ(f.at(5, 4), 0xFF00007Eu);
    }
    {
        // A filmstrip of three 1-row frames; frame 2 at 100 %.
        std::vector<uint32_t> strip = {0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF};
        UIImage s = {strip.data(), 2, 3, 100};
        Frame f(4, 4);
        UIDrawImageFrame(&f.fb, &s, 1, 1, 2, 1, 0, 0);
        EXPECT_EQ(f.at(1, 1), 0xFF0000FFu);
        EXPECT_EQ(f.at(1, 2), kBlack);
    }
    {
        std::vector<uint32_t> page(10 * 10, 0xFF336699);
        UIImage bg = {page.data(), 10, 10, 100};
        Frame f(10, 10);
        UIDrawImageRegion(&f.fb, &bg, 2, 2, 3, 3);
        EXPECT_EQ(f.count(0xFF336699), 9);
        UIDrawImageRegion(&f.fb, &bg, 8, 8, 3, 3); // leaves the framebuffer: nothing
        EXPECT_EQ(f.count(0xFF336699), 9);
    }
}

TEST(UIPainter, OverlaysAndPreviewBackground) {
    Frame f(20, 20);
    UIDrawDisabledOverlay(&f.fb, 0, 0, 20, 20, 0xFF333333);
    EXPECT_EQ(f.at(2, 2), 0xFF333333u); // 2 + 2 divisible by 4
    EXPECT_EQ(f.at(3, 2), kBlack);
    EXPECT_EQ(f.at(3, 5), 0xFF333333u);
    EXPECT_EQ(f.at(18, 18), kBlack); // outside (x + 2, y + 2, w − 4, h − 4)
    Frame g(20, 20);
    UIDrawDisabledOverlay(&g.fb, 0, 0, 4, 20, 0xFF333333); // (w − 4) × S below 100: nothing
    EXPECT_EQ(g.count(kBlack), 400);
    Frame h(20, 20);
    UIDrawPreviewBackground(&h.fb, 2, 2, 10, 10, 0xFF000000, 0xFF181818, false);
    EXPECT_EQ(h.at(2, 2), 0xFF181818u);
    EXPECT_EQ(h.at(3, 2), kBlack);
    EXPECT_EQ(h.at(4, 4), 0xFF181818u);
    EXPECT_EQ(h.count(0xFF181818), 25);
    UIDrawPreviewBackground(&h.fb, 2, 2, 10, 10, 0xFF000000, 0xFF181818, true);
    EXPECT_EQ(h.at(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(h.at(11, 6), 0xFFFFFFFFu);
}

TEST(UIPainter, PolylinesAndPolygons) {
    Frame f(40, 40);
    const float square[] = {10, 10, 20, 10, 20, 20, 10, 20};
    UIFillPolygon(&f.fb, square, 4, 0xFFFF0000);
    EXPECT_EQ(f.count(0xFFFF0000), 100);
    // A horizontal line of width 2 on pixel boundaries: exactly 2 rows × 20.
    Frame g(40, 40);
    const float line[] = {5, 10, 25, 10};
    UIStrokePolyline(&g.fb, line, 2, 0xFF00FF00, 2.0f);
    EXPECT_EQ(g.count(0xFF00FF00), 40);
    EXPECT_EQ(g.at(5, 9), 0xFF00FF00u);
    EXPECT_EQ(g.at(5, 11), kBlack);
    // Points all within 0.1 of the first reduce to one point: nothing drawn.
    Frame h(40, 40);
    const float dot[] = {5, 5, 5.05f, 5.05f, 5.02f, 4.98f};
    UIStrokePolyline(&h.fb, dot, 3, 0xFFFFFFFF, 4.0f);
    UIFillPolygon(&h.fb, dot, 3, 0xFFFFFFFF);
    EXPECT_EQ(h.count(kBlack), 1600);
    // Garbage coordinates and an empty framebuffer draw nothing and do not fault.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float bad[] = {nan, 1, 5, nan, 1e30f, -1e30f, 3, 3};
    UIStrokePolyline(&h.fb, bad, 4, 0xFFFFFFFF, nan);
    UIFillPolygon(&h.fb, bad, 4, 0xFFFFFFFF);
    UIFramebuffer empty = {nullptr, 0, 0};
    UIFillPolygon(&empty, square, 4, 0xFFFFFFFF);
    // A translucent anti-aliased zigzag, kept as a picture.
    Frame p(120, 60);
    UIFillRectangle(&p.fb, 0, 0, 120, 60, 0xFF202124);
    const float zigzag[] = {10, 50, 30, 10, 50, 45, 70, 12, 90, 48, 110, 20};
    UIStrokePolyline(&p.fb, zigzag, 6, 0xC09C68E8, 3.5f);
    const float triangle[] = {60.5f, 30.25f, 80.75f, 55, 40.2f, 55};
    UIFillPolygon(&p.fb, triangle, 3, 0x8080FF80);
    GraphicsTestWritePicture("painter-paths.png", p.pixels.data(), 120, 60, true);
    for (uint32_t px : p.pixels) EXPECT_EQ(px >> 24, 0xFFu); // the framebuffer stays opaque
}

TEST(UIPainter, ExtremeArgumentsDoNotOverflow) {
    Frame f(16, 16);
    const int32_t values[] = {INT32_MIN, -1, 0, 7, INT32_MAX};
    for (int32_t a : values)
        for (int32_t b : values) {
            UIDrawRectangleOutlinePixels(&f.fb, a, b, b, a, 0xFFFFFFFF, b);
            UIDrawRectangleFrameOutside(&f.fb, a, a, b, b, 0xFFFFFFFF, a);
            UIDrawDropShadow(&f.fb, a, b, a, b, 0x80000000);
            UIDrawDisabledOverlay(&f.fb, a, b, b, a, 0xFF333333);
            UIDrawPreviewBackground(&f.fb, a, b, a, b, 0xFF000000, 0xFF181818, false);
            UIFillRoundedRectangle(&f.fb, a, b, a, b, 0x80FFFFFF, b);
            std::vector<uint32_t> image(4, 0xFFFFFFFF);
            UIImage img = {image.data(), 2, 2, 100};
            UIDrawImageFrame(&f.fb, &img, a, b, a, b, a, b);
            UIDrawImageRegion(&f.fb, &img, a, b, a, b);
        }
}

TEST(UIPainter, RectangleHelpers) {
    UIRectangle a = {0, 10, 0, 10}, b = {5, 20, -5, 5};
    UIRectangle i = UIRectangleIntersection(a, b), u = UIRectangleBounding(a, b);
    EXPECT_TRUE(UIRectangleEquals(i, UIRectangle{5, 10, 0, 5}));
    EXPECT_TRUE(UIRectangleEquals(u, UIRectangle{0, 20, -5, 10}));
    EXPECT_TRUE(UIRectangleEquals(UIRectangleTranslate(a, 2, 3), UIRectangle{2, 12, 3, 13}));
    EXPECT_TRUE(UIRectangleEquals(UIRectangleAdd(a, b), UIRectangle{5, 30, -5, 15}));
    EXPECT_TRUE(UIRectangleContains(a, 0, 0));
    EXPECT_FALSE(UIRectangleContains(a, 10, 5));
    EXPECT_FLOAT_EQ(UILerp(2, 4, 0.25f), 2.5f);
    EXPECT_FLOAT_EQ(UILerpSquared(0, 1, 0.25f), 0.5f);
}

} // namespace
