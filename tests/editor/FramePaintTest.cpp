// A frame painted from what earlier frames left (the ground restored only
// where they drew, the kept pictures of dials, curves, tab columns, toggles,
// buttons and scopes) must show exactly what a frame painted from scratch
// shows, whatever the input or the render did between.
#include <cmath>
#include <cstring>

#include "editor/Editor.h"
#include "editor/Popups.h"
#include "engine/DisplayFeed.h"
#include "library/Settings.h"
#include "tests/editor/EditorFixture.h"
#include "ui/toolkit/UISkin.h"

namespace {

struct FramePaintTest : EditorScaleTest {
    // The steps below act through these.
    using EditorTest::Click;
    using EditorTest::P;
    using EditorTest::Press;
    using EditorTest::Release;
    using EditorTest::Set;
    using EditorTest::plugin;
    using EditorTest::session;
    using EditorTest::ui;

    void TearDown() override {
        SettingsSetScaleAndSkin(0, 1);
        EditorScaleTest::TearDown();
    }

    // Lets go of a pressed control away from it.
    void ReleaseOutside() {
        EditorSessionMove(&session, 1, 1);
        Release();
    }

    // Frames as the timer paints them, one after another.
    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; i++) EditorSessionDraw(&session);
    }
    // The last frame, then the same frame from nothing: a framebuffer full
    // of noise, no ground layer, no kept picture. The two must agree.
    void ExpectSameAsFromScratch(const char* step) {
        const UIFramebuffer& fb = ui->framebuffer;
        size_t count = (size_t)fb.width * fb.height;
        std::vector<uint32_t> incremental(fb.pixels, fb.pixels + count);
        for (size_t i = 0; i < count; i++) fb.pixels[i] = 0xFF000000u | (uint32_t)(i * 2654435761u);
        ui->editor->ground.key = 0;
        ElementPicturesFree(&ui->editor->pictures);
        EditorSessionDraw(&session);
        size_t differing = 0, first = count;
        for (size_t i = 0; i < count; i++)
            if (fb.pixels[i] != incremental[i]) {
                differing++;
                if (first == count) first = i;
            }
        EXPECT_EQ(differing, 0u) << step << ": first at pixel (" << first % fb.width << ", " << first / fb.width
                                 << ")";
    }
    void MoveTo(const UIElement* e, int32_t dx = 0, int32_t dy = 0) {
        int32_t x, y;
        EditorSessionElementPoint(&session, e, &x, &y);
        EditorSessionMove(&session, x + dx, y + dy);
    }
    // A popup or a skin change rebuilds the page: its elements are found
    // again after every step.
    bool FindElements() {
        curve = Find("curve_editor");
        dial = Find("dial", "Generator 1 Phase");
        slider = Find("dial", "Generator 1 Pan");
        volume = Find("dial", "Generator 1 Volume");
        tab = Find("tab_switcher");
        toggle = Find("toggle", "Generator 1 Invert");
        copy = Find("button_copy");
        return curve && dial && slider && volume && tab && toggle && copy;
    }
    // What the render shows the editor, as it writes it.
    void Feed(float phase) {
        DisplayFeed& feed = plugin->display;
        for (int32_t i = 0; i < kDisplayScopeLength; i++) {
            float s = 0.6f * sinf(phase + 0.2f * (float)i);
            feed.scopePreLeft[i] = s;
            feed.scopePreRight[i] = -s;
            feed.scopePostLeft[i] = 0.5f * s;
            feed.scopePostRight[i] = 0.4f * s;
        }
        for (int32_t i = 0; i < kDisplayHistoryLength; i++)
            feed.modulatorHistory[kDisplaySlotLFO1 + 1][i] = 0.5f + 0.5f * sinf(phase + 0.1f * (float)i);
        feed.historyIndex = (feed.historyIndex + 7) % kDisplayHistoryLength;
    }

    UIElement *curve = nullptr, *dial = nullptr, *slider = nullptr, *volume = nullptr, *tab = nullptr,
              *toggle = nullptr, *copy = nullptr;
};

TEST_P(FramePaintTest, AFrameAfterInputIsTheFrameFromScratch) {
    ASSERT_TRUE(FindElements());
    struct Step {
        const char* name;
        void (*act)(FramePaintTest* t);
    };
    const Step steps[] = {
        {"first frames", [](FramePaintTest*) {}},
        {"pointer over a curve", [](FramePaintTest* t) { t->MoveTo(t->curve); }},
        {"band selection on the curve",
         [](FramePaintTest* t) {
             t->Press(t->curve);
             t->MoveTo(t->curve, 20, 0);
         }},
        {"band released, pointer away",
         [](FramePaintTest* t) {
             t->Release();
             EditorSessionMove(&t->session, 1, 1);
         }},
        {"dial turned while held",
         [](FramePaintTest* t) {
             t->Press(t->dial);
             EditorSessionMoveRelative(&t->session, 0, -40);
         }},
        {"dial released", [](FramePaintTest* t) { t->Release(); }},
        {"a dial wheeled",
         [](FramePaintTest* t) {
             t->MoveTo(t->slider);
             EditorSessionWheel(&t->session, 3);
         }},
        {"value set from outside", [](FramePaintTest* t) { t->Set("Generator 1 Pan", 0.9f); }},
        {"another tab", [](FramePaintTest* t) { t->Click(t->tab); }},
        {"a toggle switched", [](FramePaintTest* t) { t->Click(t->toggle); }},
        {"a toggle held", [](FramePaintTest* t) { t->Press(t->toggle); }},
        {"the toggle let go outside it",
         [](FramePaintTest* t) { t->ReleaseOutside(); }},
        {"a copy button held", [](FramePaintTest* t) { t->Press(t->copy); }},
        {"the copy button let go outside it",
         [](FramePaintTest* t) { t->ReleaseOutside(); }},
        {"a generator switched off", [](FramePaintTest* t) { t->Set("Generator 1 Enable", 0.0f); }},
        {"a generator switched on", [](FramePaintTest* t) { t->Set("Generator 1 Enable", 1.0f); }},
        {"a hidden tab's modulator drives the hovered dial",
         [](FramePaintTest* t) {
             t->Set("LFO 2 Assignment 1 Destination", (float)(t->P("Generator 1 Volume") + 1));
             t->MoveTo(t->volume);
         }},
        {"the pointer leaves the driven dial", [](FramePaintTest* t) { EditorSessionMove(&t->session, 1, 1); }},
        {"the modulator runs",
         [](FramePaintTest* t) {
             t->plugin->display.modulatorInUse[kDisplaySlotLFO1 + 1] = 1;
             t->Feed(0.0f);
         }},
        {"the scopes and the history move on", [](FramePaintTest* t) { t->Feed(1.0f); }},
        {"the render quiet again",
         [](FramePaintTest* t) {
             t->plugin->display.modulatorInUse[kDisplaySlotLFO1 + 1] = 0;
             t->Feed(0.0f);
         }},
        {"a popup over the page", [](FramePaintTest* t) { PopupOpen(t->ui, kPopupAbout); }},
        {"the popup closed", [](FramePaintTest* t) { PopupOpen(t->ui, kPopupMain); }},
        {"the high-contrast skin",
         [](FramePaintTest* t) {
             SettingsSetScaleAndSkin(0, kUISkinHighContrast);
             t->plugin->display.modulatorInUse[kDisplaySlotLFO1 + 1] = 1;
             t->Feed(2.0f);
         }},
        {"a toggle switched in high contrast", [](FramePaintTest* t) { t->Click(t->toggle); }},
        {"a copy button held in high contrast", [](FramePaintTest* t) { t->Press(t->copy); }},
        {"let go in high contrast",
         [](FramePaintTest* t) { t->ReleaseOutside(); }},
        {"the normal skin again", [](FramePaintTest*) { SettingsSetScaleAndSkin(0, 1); }},
    };
    for (const Step& step : steps) {
        // Each step acts on what the frames before it kept.
        step.act(this);
        Frames(3);
        ExpectSameAsFromScratch(step.name);
        // The check dropped what was kept: frames that keep it again.
        Frames(3);
        ASSERT_TRUE(FindElements()) << step.name;
    }
    ExpectSameAsFromScratch("the end");
}

INSTANTIATE_TEST_SUITE_P(Scales, FramePaintTest, ::testing::Values(100, 200));

} // namespace
