// A frame painted from what earlier frames left (the ground restored only
// where they drew, the dials' and curves' kept pictures) must show exactly
// what a frame painted from scratch shows, whatever the input did between.
#include <cstring>

#include "editor/Editor.h"
#include "editor/Popups.h"
#include "tests/editor/EditorFixture.h"

namespace {

struct FramePaintTest : EditorScaleTest {
    // The steps below act through these.
    using EditorTest::Click;
    using EditorTest::Press;
    using EditorTest::Release;
    using EditorTest::Set;
    using EditorTest::session;
    using EditorTest::ui;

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
};

TEST_P(FramePaintTest, AFrameAfterInputIsTheFrameFromScratch) {
    UIElement* curve = Find("curve_editor");
    UIElement* dial = Find("dial", "Generator 1 Phase");
    UIElement* slider = Find("dial", "Generator 1 Pan");
    UIElement* tab = Find("tab_switcher");
    ASSERT_TRUE(curve && dial && slider && tab);
    struct Step {
        const char* name;
        void (*act)(FramePaintTest* t, UIElement* curve, UIElement* dial, UIElement* slider, UIElement* tab);
    };
    const Step steps[] = {
        {"first frames", [](FramePaintTest*, UIElement*, UIElement*, UIElement*, UIElement*) {}},
        {"pointer over a curve", [](FramePaintTest* t, UIElement* c, UIElement*, UIElement*, UIElement*) { t->MoveTo(c); }},
        {"band selection on the curve",
         [](FramePaintTest* t, UIElement* c, UIElement*, UIElement*, UIElement*) {
             t->Press(c);
             t->MoveTo(c, 20, 0);
         }},
        {"band released, pointer away",
         [](FramePaintTest* t, UIElement*, UIElement*, UIElement*, UIElement*) {
             t->Release();
             EditorSessionMove(&t->session, 1, 1);
         }},
        {"dial turned while held",
         [](FramePaintTest* t, UIElement*, UIElement* d, UIElement*, UIElement*) {
             t->Press(d);
             EditorSessionMoveRelative(&t->session, 0, -40);
         }},
        {"dial released", [](FramePaintTest* t, UIElement*, UIElement*, UIElement*, UIElement*) { t->Release(); }},
        {"a dial wheeled",
         [](FramePaintTest* t, UIElement*, UIElement*, UIElement* s, UIElement*) {
             t->MoveTo(s);
             EditorSessionWheel(&t->session, 3);
         }},
        {"value set from outside",
         [](FramePaintTest* t, UIElement*, UIElement*, UIElement*, UIElement*) { t->Set("Generator 1 Pan", 0.9f); }},
        {"another tab", [](FramePaintTest* t, UIElement*, UIElement*, UIElement*, UIElement* b) { t->Click(b); }},
        {"a popup over the page",
         [](FramePaintTest* t, UIElement*, UIElement*, UIElement*, UIElement*) { PopupOpen(t->ui, kPopupAbout); }},
        {"the popup closed",
         [](FramePaintTest* t, UIElement*, UIElement*, UIElement*, UIElement*) { PopupOpen(t->ui, kPopupMain); }},
    };
    for (const Step& step : steps) {
        // Each step acts on what the frames before it kept.
        step.act(this, curve, dial, slider, tab);
        Frames(3);
        ExpectSameAsFromScratch(step.name);
        // The check dropped what was kept: frames that keep it again.
        Frames(3);
        // A popup rebuilds the page: its elements are found again.
        curve = Find("curve_editor");
        dial = Find("dial", "Generator 1 Phase");
        slider = Find("dial", "Generator 1 Pan");
        tab = Find("tab_switcher");
        ASSERT_TRUE(curve && dial && slider && tab) << step.name;
    }
    ExpectSameAsFromScratch("the end");
}

INSTANTIATE_TEST_SUITE_P(Scales, FramePaintTest, ::testing::Values(100, 200));

} // namespace
