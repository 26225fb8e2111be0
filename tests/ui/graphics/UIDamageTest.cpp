// The damage map: a frame restored from a ground gets back exactly the
// pixels earlier frames drew over, each tile before its first write, and
// the tiles nobody wrote again at the frame's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ui/graphics/UIDamage.h"
#include "ui/graphics/UIPainter.h"
#include "ui/graphics/UIScale.h"

namespace {

constexpr uint32_t kGround = 0xFF102030, kInk = 0xFFFFFFFF, kNoise = 0xFF777777;

struct DamageTest : ::testing::Test {
    // 100 × 70 pixels: 4 × 3 tiles, the last column and row cut short.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(100 * 70, kNoise);
    std::vector<uint32_t> ground = std::vector<uint32_t>(100 * 70, kGround);
    UIFramebuffer fb = {pixels.data(), 100, 70};
    UIDamage damage = {};

    void SetUp() override { UIScaleReset(); }
    void TearDown() override { UIDamageFree(&damage); }
    void Frame() {
        UIDamageTrack(&damage, &fb);
        UIDamageRestoreBegin(&damage, ground.data());
    }
    int32_t Count(uint32_t colour) const { return (int32_t)std::count(pixels.begin(), pixels.end(), colour); }
};

TEST_F(DamageTest, AFrameGetsBackTheGroundWhereTheFramesBeforeDrew) {
    Frame(); // first frame: whole
    EXPECT_EQ(Count(kGround), 100 * 70);
    UIFillRectangle(&fb, 40, 10, 5, 5, kInk);
    UIDamageRestoreFinish();
    // Writes that bypass the painter: what the map does not know stays.
    pixels[0] = kNoise;

    Frame();
    // Until something writes there, the drawn tile still shows the last frame.
    EXPECT_EQ(pixels[10 * 100 + 40], kInk);
    UIFillRectangle(&fb, 33, 0, 1, 1, kInk); // the same tile: restored first
    EXPECT_EQ(pixels[10 * 100 + 40], kGround);
    EXPECT_EQ(pixels[0], kNoise);
    UIFillRectangle(&fb, 90, 60, 10, 10, kInk); // the cut corner tile
    UIDamageRestoreFinish();
    EXPECT_EQ(Count(kInk), 1 + 100);

    Frame();
    UIDamageRestoreFinish(); // nothing drawn: every drawn tile comes back
    EXPECT_EQ(Count(kGround), 100 * 70 - 1);
}

TEST_F(DamageTest, AnOverwriteSkipsTheTilesItCoversWhole) {
    Frame();
    UIFillRectangle(&fb, 0, 0, 64, 32, kInk);
    UIDamageRestoreFinish();
    Frame();
    // A stale tile counts as ground; one drawn this frame is compared.
    EXPECT_TRUE(UIDamageShowsGround(&fb, {0, 64, 0, 32}));
    UIDamageMarkOverwrite(&fb, {0, 40, 0, 32}); // tile 0 whole, tile 1 in part
    EXPECT_EQ(pixels[0], kInk);                 // left for the overwrite
    EXPECT_EQ(pixels[50], kGround);             // restored around it
    EXPECT_FALSE(UIDamageShowsGround(&fb, {0, 64, 0, 32}));
    EXPECT_TRUE(UIDamageShowsGround(&fb, {40, 64, 0, 32}));
    UIDamageRestoreFinish();
    // Without a restoring frame nothing can be said.
    EXPECT_FALSE(UIDamageShowsGround(&fb, {40, 64, 0, 32}));
}

TEST_F(DamageTest, ARecordThatLosesTheTrackingOrItsFramebufferIsRestoredWhole) {
    Frame();
    UIDamageRestoreFinish();
    std::vector<uint32_t> otherPixels(100 * 70);
    UIFramebuffer other = {otherPixels.data(), 100, 70};
    UIDamage otherDamage = {};
    UIDamageTrack(&otherDamage, &other);
    UIFillRectangle(&fb, 0, 0, 100, 70, kInk); // not tracked any more
    EXPECT_TRUE(damage.whole);
    Frame();
    EXPECT_EQ(Count(kGround), 100 * 70);
    UIDamageRestoreFinish();
    UIDamageFree(&otherDamage);
    // A framebuffer replaced by one at the same address (a freed buffer
    // given out again) holds nothing the map knows of.
    UIDamageFramebufferReplaced(pixels.data());
    std::fill(pixels.begin(), pixels.end(), kNoise);
    Frame();
    EXPECT_EQ(Count(kGround), 100 * 70);
    UIDamageRestoreFinish();
}

TEST_F(DamageTest, ARecordingGathersTheBoundsOfTheWrites) {
    Frame();
    UIRectangle bounds;
    UIDamageRecordBegin();
    UIFillRectangle(&fb, 5, 6, 2, 2, kInk);
    UIFillRectangle(&fb, 20, 1, 1, 1, kInk);
    ASSERT_TRUE(UIDamageRecordEnd(&bounds));
    EXPECT_TRUE(UIRectangleEquals(bounds, {5, 21, 1, 8}));
    UIDamageRestoreFinish();
    UIDamageStop(&damage);
    UIDamageRecordBegin();
    EXPECT_FALSE(UIDamageRecordEnd(&bounds));
}

} // namespace
