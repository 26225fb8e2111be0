// A seeded monkey: a few thousand random adapter events (pointer, buttons,
// wheel, file drags, keyboard path, timer, scale changes, popups) on a
// layout with every kind of test element. Run under the sanitizers it shows
// no memory fault; afterwards every parameter is still finite.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "UITestHarness.h"
#include "engine/ParameterTable.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIPopup.h"

namespace {

// The [page] section holds the elements of the popup page of that name; those before it belong to
// the main layer. Page 0 and page 1 both have elements, so switching ui->page changes what can be
// hit.
const char* const kMonkeyLayout =
    "with page = 0 {\n"
    "  dial: param = 'Filter Cutoff' x = 100 y = 100 w = 40 h = 40;\n"
    "  dial: param = 'Generator 2 Volume' x = 150 y = 100 w = 40 h = 40 invert_dial;\n"
    "  slider: param = 'Master Coarse Pitch' x = 200 y = 100 w = 30 h = 95 small;\n"
    "  toggle: param = 'Generator 2 Enable' x = 250 y = 100 w = 20 h = 20;\n"
    "  radio: param = 'Filter Mode' which = 2 x = 280 y = 100 w = 20 h = 20;\n"
    "  polyphony: x = 320 y = 100 w = 40 h = 20;\n"
    "  box: x = 0 y = 0 w = 1381 h = 50 value = 303030 { hand: x = 10 y = 10 w = 30 h = 30; }\n"
    "  drop_target: x = 400 y = 100 w = 100 h = 100;\n"
    "  double_user: x = 520 y = 100 w = 40 h = 40;\n"
    "  own_menu: param = 'Filter Resonance' x = 580 y = 100 w = 40 h = 40;\n"
    "  box: cluster = 6 x = 10 y = 300 w = 300 h = 200 value = 404040 { dial: param = 'Flanger Mix' x = 20 y = 320 w = "
    "40 h = 40; }\n"
    "}\n"
    "box: page = 1 x = 700 y = 300 w = 100 h = 100 value = ff;\n"
    "[page]\n"
    "box: x = 300 y = 200 w = 600 h = 300 value = 202020 { toggle: param = 'Bypass FX' x = 320 y = 220 w = 20 h = 20; "
    "}\n";

// The request is ignored and the same list is given each time: 7 of 40 items shown. The position
// is static because the scrollbar gets its address and writes through it after this call; it also
// carries over from one seed to the next within a process.
void ScrollSource(UIElement*, MyPlugin*, uint32_t, PopupScrollInfo* info) {
    static uint32_t position = 0;
    *info = PopupScrollInfo{7, 40, &position};
}

void BuildPage(UIState* ui) {
    PopupButtonCreate(
        ui, 320, 400, 100, 24, U"Close", [](MenuContext* c) { UIPopupOpen(c->ui, 0); }, 0, 0);
    PopupScrollbarCreate(ui, 880, 210, 12, 280, ScrollSource, nullptr);
}

const PopupDescriptor monkeyPage = {"page", 1, BuildPage, nullptr};

// Any id but 0 opens the one page. ui->popup is set before UIPageBuild, which has only ui to learn
// the page from. The rebuild replaces the page's elements, so hovered is cleared or it could point
// at one that is gone.
void OpenPage(void*, UIState* ui, int32_t id) {
    ui->popup = id == 0 ? nullptr : &monkeyPage;
    if (id == 0) ui->focused = ui->savedFocus;
    ui->popupId = id;
    UIPageBuild(ui);
    ui->hovered = nullptr;
}

struct UIMonkeyTest : UITest, testing::WithParamInterface<int32_t> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Seeds, UIMonkeyTest, testing::Values(1, 2));

TEST_P(UIMonkeyTest, RandomEventsLeaveTheUIWhole) {
    HeadlessSetFailureHandler([](void*, const char*) {}, nullptr); // menus the monkey opens are cancelled
    // The hooks are in place before Open, because opening the editor can itself ask for a popup.
    UIHooksTable.popupOpen = OpenPage;
    UIHooksTable.parameterContextMenu = [](void*, MyPlugin*, UIElement*, int32_t) {};
    ASSERT_TRUE(Open(kMonkeyLayout, GetParam() == 2 ? 200 : 100));
    // A seed repeats its run only with the same compiler and standard library: C++ fixes neither
    // the distribution's algorithm nor the order in which several pick() arguments are evaluated.
    std::mt19937 random((uint32_t)GetParam());
    auto pick = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
    // The written \0 and the literal's own terminator together end the list of paths with an empty
    // one.
    const char32_t paths[] = U"/tmp/one.wav\0";
    for (int32_t i = 0; i < 2500; i++) {
        // Read afresh for each event, since a scale change may alter the view's size.
        const HeadlessView* view = HeadlessViewOf(plugin);
        int32_t w = (int32_t)view->width, h = (int32_t)view->height;
        int32_t x = pick(-20, w + 20), y = pick(-20, h + 20);
        // Frames are the slow part: a few dozen of them, thousands of events.
        int32_t what = pick(0, 47);
        // Of the 48 draws, 40 fall on cases 0 to 8 and the last eight on 9 to 16, once each: 23
        // gives 23 % 9 = 5, a button, and 44 gives 13, a popup. Draw thus comes about 52 times in
        // 2500.
        switch (what < 9 ? what : what < 40 ? what % 9 : what - 31) {
            case 0:
            case 1:
            case 2: UIMouseMoved(plugin, x, y, pick(-40, 40), pick(-40, 40), pick(0, 1), pick(0, 1)); break;
            case 3:
            case 4:
            case 5: UIMouseButton(plugin, x, y, pick(1, 4), pick(0, 1), pick(0, 1), pick(0, 5) == 0); break;
            // About one turn in 21 takes any 32-bit value, to reach overflow in the scroll
            // arithmetic.
            case 6: UIMouseWheel(plugin, pick(0, 20) == 0 ? pick(INT32_MIN, INT32_MAX) : pick(-5, 5)); break;
            case 7: UIDragUpdate(plugin, pick(0, 3) == 0 ? -1 : x, pick(0, 3) == 0 ? pick(-2, -1) : y); break;
            case 8: UIDropFiles(plugin, x, y, paths); break;
            case 9: Tick(); break;
            case 10: Draw(); break;
            case 11: UIFocusStep(plugin, (uint32_t)pick(17, 25)); break;
            case 12:
                if (pick(0, 10) == 0) {
                    HeadlessViewSetScreenScale(plugin, pick(0, 1) ? 2.0f : 1.0f);
                    HeadlessViewUpdateScaleFactor(plugin);
                }
                break;
            // Two draws in three close the page, so the main layer is not blocked for most of the
            // run.
            case 13: UIPopupOpen(ui, pick(0, 2) ? 0 : 1); break;
            case 14:
                ui->page = pick(0, 1);
                ui->tabMask = pick(0, 1) ? kUITabMaskStart : 0xFFFFFFFFu;
                plugin->synth.values[kParameterEffectSlot1 + pick(0, 2)] = (float)pick(0, 97);
                break;
            default: ui->assignParameter = pick(0, 4) == 0 ? kParameterLFO1Assignment1Destination : -1; break;
        }
        HeadlessPump();
    }
    // A drag may still be under way; releasing the button ends it before the last frame and the
    // checks.
    UIMouseButton(plugin, 0, 0, kUIButtonLeft, false, false, false);
    Draw();
    for (int32_t p = 0; p < kParameterCount; p++) EXPECT_TRUE(std::isfinite(Value(p))) << ParameterTable[p].longName;
    HeadlessReset();
}
