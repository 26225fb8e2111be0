// Styled boxes: radii shrinking, falloff borders, gradient tables, boxes one
// pixel wide, and a picture of a set of boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GraphicsTestSupport.h"
#include "ui/graphics/Box.h"
#include "ui/graphics/UIScale.h"

namespace {

constexpr uint32_t kBackground = 0xFF000000;

// A pixel buffer with a surface over it. The surface holds a raw pointer into the vector, so a
// Canvas is used where it was built: a copy's surface would still draw into the first one's
// pixels.
struct Canvas {
    uint32_t width, height;
    std::vector<uint32_t> pixels;
    BoxSurface surface;
    Canvas(uint32_t w, uint32_t h) : width(w), height(h), pixels(w * h, kBackground) {
        surface = {0, (int32_t)w, 0, (int32_t)h, pixels.data(), w, h};
    }
    // Row by row from the top left, without a bounds check: x and y must lie on the canvas.
    uint32_t at(int x, int y) const { return pixels[y * width + x]; }
};

// Builds a style with the same border on all four sides and the same radius at all four corners,
// which relies on each group's bytes being consecutive. Bytes not set here, such as the edge
// offsets, stay 0. Negative values wrap: -5 is stored as 251, the byte pattern of a signed -5.
std::vector<uint8_t> Style(int border, int radius, uint8_t flags, uint8_t fillKind, uint8_t borderKind) {
    std::vector<uint8_t> s(kBoxStyleBytes, 0);
    for (int i = 0; i < 4; i++) s[kBoxBorderLeft + i] = (uint8_t)border;
    for (int i = 0; i < 4; i++) s[kBoxRadiusTopLeft + i] = (uint8_t)radius;
    s[kBoxFlags] = flags;
    s[kBoxFillKind] = fillKind;
    s[kBoxBorderKind] = borderKind;
    return s;
}

TEST(Box, RadiiThatDoNotFitAreShrunkPairByPair) {
    // 20 × 10 with all radii 8: the horizontal pairs fit (16 ≤ 20), the
    // vertical pairs (16 > 10) shrink to 5 and 5.
    Canvas c(20, 10);
    uint32_t white = 0xFFFFFFFF;
    auto style = Style(0, 8, 0, kBoxPaintSolid, kBoxPaintNone);
    // The arguments run left, right, top, bottom, then the style, the fill and border paints, the
    // stops of each, and the scale.
    BoxDraw(&c.surface, 0, 20, 0, 10, style.data(), &white, nullptr, nullptr, nullptr, 1.0f);
    // Radius 5: the corner squares meet at y = 5 and the arc leaves (1, 0)
    // out (with radius 8 it would reach further in).
    EXPECT_EQ(c.at(0, 0), kBackground);
    EXPECT_EQ(c.at(1, 0), kBackground);
    EXPECT_NE(c.at(2, 0), kBackground);
    EXPECT_NE(c.at(0, 5), kBackground);
    EXPECT_NE(c.at(1, 1), kBackground); // partly inside the arc
    // Together with the line before: a pixel cut by the arc gets a blend, neither pure background
    // nor pure white.
    EXPECT_NE(c.at(1, 1), white);
    EXPECT_EQ(c.at(10, 0), white);
    EXPECT_EQ(c.at(5, 0), white); // radius 5, not 8: the top band starts at x = 5
    EXPECT_NE(c.at(4, 0), white);
}

TEST(Box, SolidBorderAroundFill) {
    Canvas c(30, 20);
    uint32_t fill = 0xFF204060, border = 0xFFE0E0E0;
    auto style = Style(2, 0, 0, kBoxPaintSolid, kBoxPaintSolid);
    // The right and bottom edges are exclusive. With a border of 2 the left band is columns 5 and
    // 6, the fill starts at 7, and the right band is 23 and 24.
    BoxDraw(&c.surface, 5, 25, 5, 15, style.data(), &fill, &border, nullptr, nullptr, 1.0f);
    EXPECT_EQ(c.at(5, 10), border);
    EXPECT_EQ(c.at(6, 10), border);
    EXPECT_EQ(c.at(7, 10), fill);
    EXPECT_EQ(c.at(15, 5), border);
    EXPECT_EQ(c.at(15, 14), border);
    EXPECT_EQ(c.at(24, 10), border);
    EXPECT_EQ(c.at(25, 10), kBackground);
    EXPECT_EQ(c.at(4, 10), kBackground);
    // A fully transparent fill draws nothing inside.
    Canvas d(30, 20);
    uint32_t clear = 0x00FFFFFF;
    BoxDraw(&d.surface, 5, 25, 5, 15, style.data(), &clear, &border, nullptr, nullptr, 1.0f);
    EXPECT_EQ(d.at(15, 10), kBackground);
    EXPECT_EQ(d.at(5, 10), border);
    // Offsets move the edges, scaled.
    Canvas e(30, 20);
    auto moved = Style(0, 0, 0, kBoxPaintSolid, kBoxPaintNone);
    // Offsets are signed bytes in unscaled units. At scale 2 the left edge moves from 10 to 10 - 4
    // = 6 and the right edge from 20 to 20 + 4 = 24, so column 23 is the last one painted.
    moved[kBoxOffsetLeft] = (uint8_t)-2;
    moved[kBoxOffsetRight] = 2;
    BoxDraw(&e.surface, 10, 20, 5, 15, moved.data(), &fill, nullptr, nullptr, nullptr, 2.0f);
    EXPECT_EQ(e.at(6, 10), fill);
    EXPECT_EQ(e.at(5, 10), kBackground);
    EXPECT_EQ(e.at(23, 10), fill);
    EXPECT_EQ(e.at(24, 10), kBackground);
}

TEST(Box, FalloffBorder) {
    Canvas c(40, 40);
    uint32_t colour = 0xFF3080FF;
    auto style = Style(6, 4, kBoxFlagFalloff, kBoxPaintNone, kBoxPaintSolid);
    BoxDraw(&c.surface, 5, 35, 5, 35, style.data(), nullptr, &colour, nullptr, nullptr, 1.0f);
    EXPECT_EQ(c.at(20, 20), colour); // the interior is the border colour
    // Across the left band the colour fades toward the outer edge.
    int previous = 256;
    for (int x = 10; x >= 5; x--) {
        int red = (int)((c.at(x, 20) >> 16) & 255);
        EXPECT_LE(red, previous) << x;
        previous = red;
    }
    EXPECT_LT((c.at(5, 20) >> 16) & 255, 0x30u);
    // The curve falls from 1 at index 0 to 0 at index 255 and is nearly flat at both ends: the
    // first step loses 0.000138 and the last 0.000141.
    EXPECT_FLOAT_EQ(BoxFalloff(0), 1.0f);
    EXPECT_FLOAT_EQ(BoxFalloff(1), 0.999862f);
    EXPECT_FLOAT_EQ(BoxFalloff(2), 0.99945f);
    EXPECT_FLOAT_EQ(BoxFalloff(254), 0.000141f);
    EXPECT_FLOAT_EQ(BoxFalloff(255), 0.0f);
    // A soft edge without a border paint leaves its bands and corners empty.
    Canvas e(40, 40);
    // The fill does not spread into the space kept for the border: with a width of 6 it begins at
    // column 11, so (7, 7) and (5, 20) keep the background.
    auto bare = Style(6, 4, kBoxFlagFalloff, kBoxPaintSolid, kBoxPaintNone);
    uint32_t fill = 0xFFFFFFFF;
    BoxDraw(&e.surface, 5, 35, 5, 35, bare.data(), &fill, nullptr, nullptr, nullptr, 1.0f);
    EXPECT_EQ(e.at(20, 20), fill);
    EXPECT_EQ(e.at(5, 5), kBackground);
    EXPECT_EQ(e.at(7, 7), kBackground);
    EXPECT_EQ(e.at(5, 20), kBackground);
    // A border width of 0 draws nothing.
    Canvas d(40, 40);
    // The radius of 4 and the border paint remain set, so this shows that the zero width alone
    // suppresses the corners and the interior too.
    auto none = Style(0, 4, kBoxFlagFalloff, kBoxPaintNone, kBoxPaintSolid);
    BoxDraw(&d.surface, 5, 35, 5, 35, none.data(), nullptr, &colour, nullptr, nullptr, 1.0f);
    for (uint32_t p : d.pixels) EXPECT_EQ(p, kBackground);
}

TEST(Box, GradientTables) {
    BoxGradientTable t;
    BoxGradient g = {1, 0, 0, 2, 0};
    BoxGradientStop stops[] = {{0xFF000000, 0}, {0xFFFFFFFF, 100}};
    BoxGradientBuild(&t, &g, 101, 10, stops);
    EXPECT_EQ(t.colours[0], 0xFF000000u);
    EXPECT_EQ(t.colours[255], 0xFFFFFFFFu);
    EXPECT_EQ(t.colours[51] & 0xFF, 51u); // t = 51/255
    // The 101 columns make 100 steps across 256 entries: 256 * 65536 / 100 = 167772.16, truncated.
    EXPECT_EQ(t.dxStep, 167772);          // 1/100 of the table per pixel, 16.16
    EXPECT_TRUE(t.opaque);
    // A fade to transparent keeps the visible stop's hue.
    BoxGradientStop fade[] = {{0xFFFF8000, 0}, {0x00000000, 100}};
    BoxGradientBuild(&t, &g, 10, 10, fade);
    EXPECT_EQ(t.colours[255], 0x00FF8000u);
    EXPECT_EQ(t.colours[128] & 0xFFFFFF, 0xFF8000u);
    EXPECT_FALSE(t.opaque);
    // One stop: the table stays transparent and draws nothing.
    g.stopCount = 1;
    // The same table is built again, so a zero entry also proves that the colours of the previous
    // fade were cleared.
    BoxGradientBuild(&t, &g, 10, 10, stops);
    EXPECT_FALSE(t.opaque);
    EXPECT_EQ(t.colours[100], 0u);
}

// Nothing is compared here: the test passes when every call returns without a fault, which makes
// it most telling in a build with sanitizers.
TEST(Box, TinyBoxesAndShrunkBordersNeverDivideByZero) {
    uint32_t colour = 0xFFFFFFFF;
    BoxGradient g = {1, 1, 0, 2, kBoxGradientSquared};
    BoxGradientStop stops[] = {{0xFF000000, 0}, {0x80FFFFFF, 100}};
    const struct {
        int32_t w, h;
        int border, radius;
        uint8_t flags, fillKind, borderKind;
    } cases[] = {
        {1, 1, 3, 3, kBoxFlagFalloff, kBoxPaintNone, kBoxPaintSolid}, // bands shrink to 0
        {1, 5, 3, 0, kBoxFlagFalloff, kBoxPaintNone, kBoxPaintSolid},
        {1, 1, 1, 1, 0, kBoxPaintGradient, kBoxPaintGradient}, // W − 1 = 0
        {1, 30, 2, 2, 0, kBoxPaintGradient, kBoxPaintSolid},
        {30, 1, 2, 2, 0, kBoxPaintGradient, kBoxPaintGradient},
        {2, 2, 127, 127, kBoxFlagFalloff, kBoxPaintSolid, kBoxPaintSolid},
        {40, 40, -5, -5, 0, kBoxPaintSolid, kBoxPaintSolid}, // negative bytes
    };
    for (const auto& k : cases) {
        // Large enough for the biggest case, which ends at 4 + 40 = 44, so the clip does not hide
        // any part of a box.
        Canvas c(48, 48);
        auto style = Style(k.border, k.radius, k.flags, k.fillKind, k.borderKind);
        // The paint pointer is untyped and the kind byte in the style says what it points to, so
        // the two must agree: a BoxGradient for a gradient, a 32-bit colour for a solid paint.
        const void* fill = k.fillKind == kBoxPaintGradient ? (const void*)&g : (const void*)&colour;
        const void* border = k.borderKind == kBoxPaintGradient ? (const void*)&g : (const void*)&colour;
        BoxDraw(&c.surface, 4, 4 + k.w, 4, 4 + k.h, style.data(), fill, border, stops, stops, 1.0f);
    }
    // NaN gradient directions and huge scales.
    BoxGradient bad = {NAN, INFINITY, -INFINITY, 2, 0};
    Canvas c(16, 16);
    auto style = Style(1, 3, 0, kBoxPaintGradient, kBoxPaintGradient);
    BoxDraw(&c.surface, 0, 16, 0, 16, style.data(), &bad, &bad, stops, stops, 1.0f);
    BoxDraw(&c.surface, 0, 16, 0, 16, style.data(), &bad, &bad, stops, stops, 1e30f);
    BoxDraw(&c.surface, 0, 16, 0, 16, style.data(), &bad, &bad, stops, stops, NAN);
    // A huge box seen through a small clip: radii near 2^30 pixels.
    uint32_t white = 0xFFFFFFFF;
    // 100 units at scale 1e7 give radii of 1e9. The box is 2000000016 pixels wide, which still
    // fits a signed 32-bit integer and just holds two such radii, so they are not shrunk. Only its
    // bottom right corner reaches the canvas.
    auto round = Style(100, 100, 0, kBoxPaintSolid, kBoxPaintSolid);
    BoxDraw(&c.surface, -2000000000, 16, -2000000000, 16, round.data(), &white, &white, nullptr, nullptr, 1e7f);
}

TEST(Box, PictureOfBoxes) {
    // The scale is shared state. At 200 the 560 x 240 pixels hold 280 x 120 design units, the
    // units of the box coordinates below.
    UIScaleSet(200);
    const uint32_t width = 560, height = 240;
    std::vector<uint32_t> pixels(width * height, 0xFF2A2B2E);
    UIFramebuffer fb = {pixels.data(), width, height};
    uint32_t accent = 0xFF9C68E8; // framebuffer order: R in the low byte
    BoxDrawAccentBox(&fb, 10, 80, 10, 50, accent);
    uint32_t fill = 0xFF505258, border = 0xFFC8C8C8;
    auto rounded = Style(1, 6, 0, kBoxPaintSolid, kBoxPaintSolid);
    BoxDrawOnFramebuffer(&fb, 90, 160, 10, 50, rounded.data(), &fill, &border, nullptr, nullptr);
    // A radius of 20 is half the height of 40, so the ends become half circles; the 40 x 40 ring
    // below becomes a full circle in the same way.
    auto pill = Style(2, 20, 0, kBoxPaintGradient, kBoxPaintSolid);
    BoxGradient g = {0, 1, 0, 3, kBoxGradientSquared};
    BoxGradientStop stops[] = {{0xFF9C68E8, 0}, {0xFF5A2080, 60}, {0xFF201030, 100}};
    BoxDrawOnFramebuffer(&fb, 170, 270, 10, 50, pill.data(), &g, &border, stops, nullptr);
    auto ring = Style(4, 20, 0, kBoxPaintNone, kBoxPaintSolid);
    BoxDrawOnFramebuffer(&fb, 10, 50, 60, 100, ring.data(), nullptr, &accent, nullptr, nullptr);
    uint32_t shadow = 0xC0000000;
    auto soft = Style(8, 10, kBoxFlagFalloff, kBoxPaintNone, kBoxPaintSolid);
    BoxDrawOnFramebuffer(&fb, 60, 160, 60, 110, soft.data(), nullptr, &shadow, nullptr, nullptr);
    // Must come after the shadow, which it covers except for a rim of 8 units at the sides, 6
    // above and 8 below.
    BoxDrawOnFramebuffer(&fb, 68, 152, 66, 102, rounded.data(), &fill, &border, nullptr, nullptr);
    auto mixed = Style(3, 0, 0, kBoxPaintGradient, kBoxPaintGradient);
    // Only two opposite corners are rounded; the other two keep the radius 0 from Style.
    mixed[kBoxRadiusTopLeft] = 14;
    mixed[kBoxRadiusBottomRight] = 14;
    BoxGradient across = {1, 0, 0, 2, 0};
    BoxGradientStop borderStops[] = {{0xFFFFFFFF, 0}, {0x00FFFFFF, 100}};
    BoxDrawOnFramebuffer(&fb, 170, 270, 60, 110, mixed.data(), &g, &across, stops, borderStops);
    GraphicsTestWritePicture("boxes.png", pixels.data(), width, height, true);
    // Put back before the checks, so that tests running later do not draw at 200 %.
    UIScaleSet(100);
    // The accent box: a one-pixel accent frame around a dark vertical gradient.
    EXPECT_EQ(pixels[60 * width + 20], accent);
    EXPECT_EQ(pixels[20 * width + 100], accent);
    uint32_t top = pixels[22 * width + 100], bottom = pixels[97 * width + 100]; // the frame is 2 pixels at 200 %
    EXPECT_GE(top & 0xFF, 0x0Cu);
    EXPECT_LT(top & 0xFF, 0x12u);
    EXPECT_GT(bottom & 0xFF, 0x20u);
    EXPECT_LE(bottom & 0xFF, 0x27u);
    // The other boxes, at 200 %: every design unit is two pixels.
    const uint32_t background = 0xFF2A2B2E;
    // Takes design units and reads the upper left of the 2 x 2 pixels that each unit covers.
    auto at = [&](int x, int y) { return pixels[(size_t)y * 2 * width + (size_t)x * 2]; };
    EXPECT_EQ(at(125, 30), fill) << "rounded box: solid fill";
    EXPECT_EQ(at(125, 10), border) << "rounded box: solid border";
    EXPECT_NE(at(220, 30), background) << "pill: gradient fill";
    EXPECT_NE(at(220, 16), at(220, 44)) << "pill: the gradient runs from top to bottom";
    EXPECT_EQ(at(30, 80), background) << "ring: no fill";
    EXPECT_EQ(at(11, 80), accent) << "ring: its border";
    // Column 63 lies 3 units into the 8-unit soft band and left of the covering box, so only the
    // shadow touches it.
    uint32_t falloff = at(63, 85);
    EXPECT_LT(falloff & 0xFF, background & 0xFF) << "soft shadow darkens around the box it lies under";
    EXPECT_EQ(at(110, 85), fill) << "the box over the shadow";
    EXPECT_NE(at(220, 85), background) << "mixed: gradient fill";
    EXPECT_NE(at(171, 85), at(269, 85)) << "mixed: its border fades across";
}

} // namespace
