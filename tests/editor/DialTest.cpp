// Dials and sliders through the window adapter at 100 % and 200 %: the turn
// per physical motion, the overshoot, Shift snapping, the reset toggle, the
// wheel, the keyboard, disabled dials, the host gestures and dial smoothing.
#include <atomic>
#include <cmath>

#include "editor/Dial.h"
#include "engine/PluginProcess.h"
#include "tests/editor/EditorFixture.h"

namespace {

struct DialTest : EditorScaleTest {
    // Presses the element, moves the held pointer by the given points, and
    // (unless asked not to) releases.
    void Turn(const UIElement* e, std::initializer_list<int32_t> motions, bool shift = false, bool release = true) {
        Press(e);
        // A negative motion turns the dial up. A motion of 0 is still sent, which lets a test snap
        // a value with Shift without turning it.
        for (int32_t dy : motions) EditorSessionMoveRelative(&session, 0, dy, false, shift);
        if (release) Release();
    }
};

} // namespace

TEST_P(DialTest, TheSameMotionTurnsAsFarAtEveryScaleAndOvershootMovesTheStart) {
    UIElement* phase = Find("dial", "Generator 1 Phase");
    Set("Generator 1 Phase", 0.3f);
    // The two motions add up to 100 points, and the drag stays held so that the steps below
    // continue it.
    Turn(phase, {-60, -40}, false, false);
    EXPECT_NEAR(Value("Generator 1 Phase"), 0.8f, 1e-5f); // 100 points up: half the range
    EXPECT_EQ(ui->relativeDragElement, phase);
    // Without a limit this would reach 1.3. The value stops at 1.0 and the drag goes on from
    // there, so the 10 points down that follow give 0.95 at once.
    EditorSessionMoveRelative(&session, 0, -100);
    EXPECT_FLOAT_EQ(Value("Generator 1 Phase"), 1.0f);
    EditorSessionMoveRelative(&session, 0, 10); // back down answers at once
    EXPECT_NEAR(Value("Generator 1 Phase"), 0.95f, 1e-5f);
    Release();
    EXPECT_EQ(ui->relativeDragElement, nullptr);
    // One pair covers the whole drag of four motions.
    EXPECT_EQ(EditorSessionTakeGestures(&session), "begin:23 end:23");
}

TEST_P(DialTest, CoarsePitchTurnsSlowerAndShiftSnapsToOctaves) {
    UIElement* coarse = Find("dial", "Generator 1 Coarse Pitch");
    Set("Generator 1 Coarse Pitch", 0.5f);
    Turn(coarse, {-50});
    EXPECT_NEAR(Value("Generator 1 Coarse Pitch"), 0.65f, 1e-5f); // 0.3 per 100 units
    // The snapped values are sixths of the range: 0.45 is nearest to 3/6, 0.41 to 2/6, and 0.0
    // turned up by 300 units at 0.003 reaches 0.9, nearest to 5/6.
    const struct {
        float start;
        int32_t motion;
        float snapped;
    } cases[] = {{0.5f, 0, 0.5f}, {0.45f, 0, 0.5f}, {0.41f, 0, 1.0f / 3.0f}, {0.0f, -300, 5.0f / 6.0f}};
    for (const auto& c : cases) {
        Set("Generator 1 Coarse Pitch", c.start);
        Turn(coarse, {c.motion}, true);
        EXPECT_FLOAT_EQ(Value("Generator 1 Coarse Pitch"), c.snapped) << c.start;
    }
    // Amounts snap to their table too; other types ignore Shift.
    UIElement* amount = Find("dial", "Envelope 1 Assignment 1 Amount");
    Set("Envelope 1 Assignment 1 Amount", 0.3f);
    Turn(amount, {-2}, true);
    EXPECT_FLOAT_EQ(Value("Envelope 1 Assignment 1 Amount"), 1.0f / 3.0f);
    UIElement* volume = Find("dial", "Generator 1 Volume");
    Set("Generator 1 Volume", 0.41f);
    Turn(volume, {-2}, true);
    EXPECT_NEAR(Value("Generator 1 Volume"), 0.42f, 1e-5f);
}

TEST_P(DialTest, TheResetGestureTogglesBetweenTheDefaultAndTheValueBefore) {
    UIElement* volume = Find("dial", "Generator 1 Volume"); // host default 0.8
    Set("Generator 1 Volume", 0.3f);
    // The first reset goes to the default and remembers 0.3, the second brings 0.3 back and the
    // third returns to the default, which leaves the double click below to give 0.3 again.
    for (float expected : {0.8f, 0.3f, 0.8f}) {
        Press(volume, false, true);
        Release();
        EXPECT_FLOAT_EQ(Value("Generator 1 Volume"), expected);
    }
    // A double click is the same gesture and is not also a press.
    EditorSessionButton(&session, session.pointerX, session.pointerY, kUIButtonDouble, true);
    Release();
    EXPECT_FLOAT_EQ(Value("Generator 1 Volume"), 0.3f);
    // Unlike a drag, the four resets leave no begin or end in the record.
    EXPECT_EQ(EditorSessionTakeGestures(&session), "");
}

TEST_P(DialTest, TheWheelAndTheKeyboardStep) {
    UIElement* cutoff = Find("dial", "Filter Cutoff");
    Set("Filter Cutoff", 0.5f);
    int32_t x, y;
    EditorSessionElementPoint(&session, cutoff, &x, &y);
    // The wheel turns the dial under the pointer, so the pointer is moved there first, without a
    // press.
    EditorSessionMove(&session, x, y);
    EditorSessionWheel(&session, 1);
    EXPECT_NEAR(Value("Filter Cutoff"), 0.5144f, 1e-6f);
    // One notch is 0.0144, so two down from 0.5144 give 0.4856; the key step below then adds 0.02.
    EditorSessionWheel(&session, -2);
    EXPECT_NEAR(Value("Filter Cutoff"), 0.4856f, 1e-6f);

    UIFocusSet(ui, cutoff);
    UIFocusStep(plugin, kUIMessageKeyStepUp);
    EXPECT_NEAR(Value("Filter Cutoff"), 0.5056f, 1e-6f);
    EXPECT_EQ(ui->keyboardTarget, cutoff);
    UIElement* coarse = Find("dial", "Master Coarse Pitch");
    UIFocusSet(ui, coarse);
    Set("Master Coarse Pitch", 0.5f);
    UIFocusStep(plugin, kUIMessageKeyStepDown); // one semitone of 73
    EXPECT_NEAR(Value("Master Coarse Pitch"), 0.5f - 1.0f / 73.0f, 1e-6f);
}

TEST_P(DialTest, ADisabledDialIgnoresPressWheelAndReset) {
    Set("Generator 2 Enable", 0.0f);
    EditorSessionDraw(&session); // the paint marks the unit's controls disabled
    UIElement* volume = Find("dial", "Generator 2 Volume");
    ASSERT_TRUE(volume->disabled);
    // 0.3 is away from both ends, so a drag that got through would show: 100 points up would add
    // 0.5.
    Set("Generator 2 Volume", 0.3f);
    Turn(volume, {-100});
    Press(volume, false, true);
    Release();
    int32_t x, y;
    EditorSessionElementPoint(&session, volume, &x, &y);
    EditorSessionMove(&session, x, y);
    EditorSessionWheel(&session, 3);
    EXPECT_FLOAT_EQ(Value("Generator 2 Volume"), 0.3f);
    EXPECT_EQ(EditorSessionTakeGestures(&session), "");
}

TEST_P(DialTest, DialSmoothingHandsTheDraggedParameterToTheEngine) {
    UIElement* resonance = Find("dial", "Filter Resonance");
    DisplayFeed& feed = plugin->display;
    // The setting belongs to the process, not to this test's session, so it is put back at the
    // end.
    uint32_t saved = PluginProcess.settings.dialSmoothing;
    for (uint32_t setting : {2u, 1u}) {
        PluginProcess.settings.dialSmoothing = setting;
        Set("Filter Resonance", 0.25f);
        Turn(resonance, {-20}, false, false);
        // The 2 expected here is the parameter's number, not the setting; -1 stands for no dragged
        // parameter. The field is checked while the drag is held because the release clears it.
        EXPECT_EQ(std::atomic_ref<int64_t>(feed.draggedParameter).load(), setting == 2 ? 2 : -1) << setting;
        if (setting == 2) {
            // The value handed over is still the one from before the drag, not the one the dial
            // was turned to.
            EXPECT_FLOAT_EQ(feed.draggedValue, 0.25f);
        }
        Release();
        EXPECT_EQ(std::atomic_ref<int64_t>(feed.draggedParameter).load(), -1);
    }
    // Stepped parameters are never smoothed.
    PluginProcess.settings.dialSmoothing = 2;
    Turn(Find("dial", "Generator 1 Coarse Pitch"), {-20}, false, false);
    EXPECT_EQ(std::atomic_ref<int64_t>(feed.draggedParameter).load(), -1);
    Release();
    PluginProcess.settings.dialSmoothing = saved;
}

TEST_P(DialTest, AnInvertedDialEditsOneMinusTheValue) {
    // No definition dial is inverted; one made here shows the rule.
    UIElement* dial = Find("dial", "Filter Drive");
    dial->flags |= kUIFlagInvertDial;
    Set("Filter Drive", 0.2f);
    // The dial shows 1 - 0.2 = 0.8 and 20 units at 0.005 add 0.1 to that, so turning up lowers the
    // stored value.
    Turn(dial, {-20});
    EXPECT_NEAR(Value("Filter Drive"), 0.1f, 1e-5f); // shown 0.8 turned up to 0.9
}

// What a dial paints, composed here from the style images the way the page,
// the modulation frame, the value frame and the used indicator are laid on
// one another, must be the pixels of its rectangle.
TEST_P(DialTest, DialsShowTheFrameOfTheirValueOverThePage) {
    // The frame is the value times the strip's last index, truncated: 0.26 * 80 is 20.8 and gives
    // 20, 0.333 * 100 gives 33. The unused indicator goes with Volume at 0 and Pan at its middle,
    // 0.5.
    const struct {
        const char* parameter;
        float value;
        float variant;
        UIStyleFamily strip, modulation;
        int32_t frame; // index in the strip; -1 the disabled image
        UIStyleImageId disabled;
        int32_t indicatorShift;
        bool used;
    } cases[] = {
        {"Generator 1 Volume", 0.0f, kDialVariantNormal, kStyleFamilyDialNormalUniMainLayer,
         kStyleFamilyDialNormalUniModLayer, 0, kStyleDialDisabledNormal, 0, false},
        {"Generator 1 Volume", 0.5f, kDialVariantNormal, kStyleFamilyDialNormalUniMainLayer,
         kStyleFamilyDialNormalUniModLayer, 40, kStyleDialDisabledNormal, 0, true},
        {"Generator 1 Volume", 1.0f, kDialVariantNormal, kStyleFamilyDialNormalUniMainLayer,
         kStyleFamilyDialNormalUniModLayer, 80, kStyleDialDisabledNormal, 0, true},
        {"Generator 1 Pan", 0.5f, kDialVariantNormal, kStyleFamilyDialNormalBiMainLayer,
         kStyleFamilyDialNormalBiModLayer, 40, kStyleDialDisabledNormal, 0, false},
        {"Master Volume", 0.26f, kDialVariantSmall, kStyleFamilyDialSmallUniMainLayer, kStyleFamilyDialSmallUniModLayer,
         20, kStyleDialDisabledSmall, -2, true},
        {"Filter Drive", 0.333f, kDialVariantSlider, kStyleFamilySlider, kStyleFamilySliderModLayer, 33,
         kStyleSliderDisabled, 0, true},
        {"Generator 2 Volume", 0.7f, kDialVariantNormal, kStyleFamilyDialNormalUniMainLayer,
         kStyleFamilyDialNormalUniModLayer, -1, kStyleDialDisabledNormal, 0, true},
    };
    std::vector<uint32_t> pixels;
    for (const auto& c : cases) {
        UIElement* dial = Find("dial", c.parameter);
        ASSERT_NE(dial, nullptr);
        // The element's own float picks the variant, separately from the parameter's value, so a
        // dial can be painted in another form. It is set to normal again after the comparison.
        UIElementSetValueFloat(dial, c.variant);
        Set(c.parameter, c.value);
        EditorSessionDraw(&session);
        EditorSessionDraw(&session); // the first paint marks switched-off units

        UIFramebuffer expected = PageCanvas(&pixels);
        if (c.frame < 0) {
            UIDrawStyleImage(&expected, UIStyleImageGet(c.disabled), dial->x, dial->y, true);
        } else {
            // The modulation layer goes down first and the value layer over it, both at the same
            // index; the order matters where they overlap.
            UIDrawStyleImage(&expected, UIStyleStrip(c.modulation) + c.frame, dial->x, dial->y, true);
            UIDrawStyleImage(&expected, UIStyleStrip(c.strip) + c.frame, dial->x, dial->y, true);
        }
        // The indicator's offset from the dial's corner depends on its state: 3 and 4 pixels when
        // used, 6 and 7 when unused, and 1 and 2 for the small dial's used one.
        int32_t k = (c.used ? -2 : 1) + c.indicatorShift;
        UIStyleImage* indicator = UIStyleImageGet(c.used ? kStyleUsedIndicator : kStyleUnusedIndicator);
        if (c.frame < 0)
            UIDrawStyleImageAlpha(&expected, indicator, dial->x + 5 + k, dial->y + 6 + k, 96);
        else
            UIDrawStyleImage(&expected, indicator, dial->x + 5 + k, dial->y + 6 + k, true);

        EXPECT_EQ(DifferingPixels(expected, dial->x, dial->y, dial->w, dial->h), 0) << c.parameter << " at " << c.value;
        UIElementSetValueFloat(dial, kDialVariantNormal);
    }
}

TEST(DialFrames, TheFrameIsTheTruncatedValueKeptInTheStrip) {
    // 0.499 * 80 is 39.92 and gives 39, and a full value gives the last index itself. Finite
    // values outside the range stop at the ends, but NaN and infinity give 0: converting either to
    // an integer is undefined in C++, so they must be caught before the conversion.
    const struct {
        float value;
        int32_t frames, index;
    } cases[] = {{0.0f, 80, 0},  {0.499f, 80, 39}, {0.5f, 80, 40},     {1.0f, 80, 80},   {1.7f, 80, 80},
                 {-0.2f, 80, 0}, {NAN, 80, 0},     {INFINITY, 100, 0}, {0.333f, 100, 33}};
    for (const auto& c : cases) EXPECT_EQ(DialFrameIndex(c.value, c.frames), c.index) << c.value;
}

// Motions are given in points, so the same expected values hold at both scales.
INSTANTIATE_TEST_SUITE_P(Scales, DialTest, ::testing::Values(100, 200));
