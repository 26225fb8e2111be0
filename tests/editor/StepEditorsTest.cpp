// The trancegate and pattern-delay grids through the real editor: press
// positions, stereo rows, drags that paint levels, what is drawn, and the
// disabled states.
#include "editor/StepEditors.h"
#include "library/Settings.h"
#include "tests/editor/PanelTestSupport.h"
#include "ui/toolkit/UIPalette.h"

namespace {

class StepEditorsTest : public PanelTest {
protected:
    UIElement* gate = nullptr;
    UIElement* delay = nullptr;
    void SetUp() override {
        PanelTest::SetUp();
        Set(kParameterEffectSlot1, 1.0f); // Trancegate 1
        Set(kParameterEffectSlot2, 5.0f); // Pattern Delay 1
        Set(kParameterEffectSlot3, 0.0f);
        Set(kParameterTrancegateEnable, 1.0f);
        Set(kParameterPatternDelayEnable, 1.0f);
        gate = Find("trancegate", 0.0f);
        delay = Find("pattern_delay_editor", 0.0f);
        ASSERT_NE(gate, nullptr);
        ASSERT_NE(delay, nullptr);
    }
    uint16_t& Pattern(int32_t index) { return Synth()->shapes->stepPatterns[index]; }
    float& Level(int32_t step, int32_t row) { return Synth()->shapes->tapGains[0][2 * step + row]; }
    uint32_t PixelAt(int32_t designX, int32_t designY) {
        UI()->dirty = 1;
        EditorSessionDraw(&session);
        const HeadlessView* view = HeadlessViewOf(Plugin());
        return view->pixels[(size_t)Pixels(designY) * view->width + Pixels(designX)] & 0xFFFFFF;
    }
};

TEST_P(StepEditorsTest, ATrancegatePressTogglesTheStepUnderIt) {
    const struct {
        int32_t dx, dy;
        uint16_t flipped; // bits of the left pattern
    } cases[] = {{4, 5, 1u << 0}, {9, 5, 1u << 1}, {155, 5, 1u << 15}, {4, 20, 1u << 0}};
    for (const auto& c : cases) {
        Pattern(0) = 0;
        ClickAt(gate, c.dx, c.dy);
        EXPECT_EQ(Pattern(0), c.flipped) << c.dx << "," << c.dy;
    }
    EXPECT_EQ(StepAt(-5), 0);
    EXPECT_EQ(StepAt(159), -1);
    EXPECT_EQ(StepAt(-11), -1);
}

// The step colours are drawn over the effect's backdrop, so a cell is
// judged by itself: whether it changes when a bit of a pattern changes.
TEST_P(StepEditorsTest, StereoGivesTheLowerRowTheRightPattern) {
    auto follows = [&](int32_t step, int32_t row, int32_t pattern) {
        auto cell = [&] { return PixelAt(gate->x + 10 * step + 3, gate->y + 15 * row + 6); };
        Pattern(pattern) &= (uint16_t) ~(1u << step);
        uint32_t off = cell();
        Pattern(pattern) |= (uint16_t)(1u << step);
        uint32_t on = cell();
        Pattern(pattern) &= (uint16_t) ~(1u << step);
        return on != off;
    };
    Pattern(0) = Pattern(1) = 0;
    // Mono: both rows show the left pattern.
    EXPECT_TRUE(follows(0, 0, 0));
    EXPECT_TRUE(follows(5, 1, 0));
    EXPECT_FALSE(follows(5, 1, 1));

    Set(kParameterTrancegateStereo, 1.0f);
    EXPECT_TRUE(follows(5, 1, 1));
    EXPECT_FALSE(follows(5, 1, 0));
    EXPECT_TRUE(follows(5, 0, 0));
    ClickAt(gate, 14, 20); // step 1, lower row
    EXPECT_EQ(Pattern(1), 0x0002);
    EXPECT_EQ(Pattern(0), 0x0000);
}

TEST_P(StepEditorsTest, ADisabledTrancegateIgnoresPresses) {
    Set(kParameterTrancegateEnable, 0.0f);
    Pattern(0) = 0x0000;
    uint32_t off = PixelAt(gate->x + 3, gate->y + 6);
    Pattern(0) = 0x0001;
    EXPECT_EQ(PixelAt(gate->x + 3, gate->y + 6), off); // the pattern is not shown
    ClickAt(gate, 4, 5);
    EXPECT_EQ(Pattern(0), 0x0001);
}

TEST_P(StepEditorsTest, PatternDelayDragsPaintLevelsPerRow) {
    for (int32_t s = 0; s < kStepCount; s++) Level(s, 0) = Level(s, 1) = 0.5f;
    int32_t x, y;
    // A left drag from the top to the bottom of step 3 takes it from 1 to 0.
    int32_t top[2] = {34, 1}, bottom[2] = {34, 29};
    EditorSessionElementPoint(&session, delay, &x, &y, top);
    Press(x, y);
    EXPECT_EQ(Level(3, 0), 1.0f);
    EditorSessionElementPoint(&session, delay, &x, &y, bottom);
    DragTo(x, y);
    Release();
    EXPECT_EQ(Level(3, 0), 0.0f);
    EXPECT_EQ(Level(3, 1), 0.5f);

    // A right drag across the steps edits the second row only.
    int32_t from[2] = {4, 15}, to[2] = {64, 15};
    EditorSessionElementPoint(&session, delay, &x, &y, from);
    EditorSessionMove(&session, x, y);
    EditorSessionButton(&session, x, y, kUIButtonRight, true);
    for (int32_t step = 1; step <= 6; step++) {
        int32_t at[2] = {4 + 10 * step, 15};
        EditorSessionElementPoint(&session, delay, &x, &y, at);
        DragTo(x, y);
    }
    EditorSessionElementPoint(&session, delay, &x, &y, to);
    EditorSessionButton(&session, x, y, kUIButtonRight, false);
    for (int32_t s = 0; s <= 6; s++) {
        EXPECT_NEAR(Level(s, 1), 1.0f - 14.0f / 28.0f, 1e-6f) << s;
        EXPECT_EQ(Level(s, 0), s == 3 ? 0.0f : 0.5f) << s;
    }
}

TEST_P(StepEditorsTest, AHalfLevelDrawsAFourteenUnitBar) {
    // Each pixel of step 0 is compared with itself under no bar (level 0)
    // and a full bar (level 1).
    auto pixels = [&](float level) {
        Level(0, 0) = Level(0, 1) = level;
        std::vector<uint32_t> out;
        for (int32_t y : {13, 14, 27}) out.push_back(PixelAt(delay->x + 1, delay->y + y));
        out.push_back(PixelAt(delay->x + 5, delay->y + 14)); // the second row's bar, mono
        out.push_back(PixelAt(delay->x + 3, delay->y + 20)); // between the two bars
        return out;
    };
    std::vector<uint32_t> none = pixels(0.0f), full = pixels(1.0f), half = pixels(0.5f);
    EXPECT_EQ(half[0], none[0]);
    EXPECT_EQ(half[1], full[1]);
    EXPECT_NE(half[1], none[1]);
    EXPECT_EQ(half[2], full[2]);
    EXPECT_EQ(half[3], full[3]);
    EXPECT_EQ(half[4], none[4]);
    EXPECT_EQ(full[4], none[4]);
}

TEST_P(StepEditorsTest, APatternDelayTakesDragsWhileDisabled) {
    Set(kParameterPatternDelayEnable, 0.0f);
    Level(0, 0) = 0.5f;
    ClickAt(delay, 2, 1);
    EXPECT_EQ(Level(0, 0), 1.0f);
}

// On the high-contrast skin's black a switched-off grid keeps its frame,
// dimmer than the white frame of a grid that is on.
TEST_P(StepEditorsTest, HighContrastGridsKeepADimmedFrameWhenOff) {
    struct NormalSkinAtTheEnd {
        ~NormalSkinAtTheEnd() { SettingsSetScaleAndSkin(0, 1); }
    } restore;
    SettingsSetScaleAndSkin(0, kUISkinHighContrast);
    const struct {
        UIElement* grid;
        int32_t enable;
    } grids[] = {{gate, kParameterTrancegateEnable}, {delay, kParameterPatternDelayEnable}};
    for (const auto& g : grids) {
        // The frame's left edge, half way down.
        int32_t x = g.grid->x - 4, y = g.grid->y + g.grid->h / 2;
        Set(g.enable, 1.0f);
        uint32_t on = PixelAt(x, y);
        Set(g.enable, 0.0f);
        uint32_t off = PixelAt(x, y);
        EXPECT_EQ(on, 0xFFFFFFu) << g.grid->x;
        EXPECT_GT(off & 0xFF, 0x30u) << g.grid->x;
        EXPECT_LT(off & 0xFF, 0xC0u) << g.grid->x;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, StepEditorsTest, testing::Values(100, 200), PanelScaleName);

} // namespace
