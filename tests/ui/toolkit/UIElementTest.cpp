// Element tree: visibility, hit tests, moves, reference counts, destruction
// while a handler runs, and the page rebuild.
#include <gtest/gtest.h>

#include "UITestHarness.h"
#include "engine/ParameterTable.h"
#include "ui/toolkit/UIBuilder.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIInput.h"

namespace {
using UIElementTest = UITest;
}

TEST_F(UIElementTest, Visibility) {
    ASSERT_TRUE(
        Open("null: x = 1 match_i = 3;\n" // match parameter 0: no test
             "null: x = 2 match_p = 'Effect Slot 1' match_i = 5;\n"
             "null: x = 3 tab = 8;\n" // bit 8 is in the start mask
             "null: x = 4 tab = 9;\n"
             "null: x = 5 page = 1;\n"
             "null: x = 6;\n"));
    auto e = All(ui->mainList);
    ASSERT_EQ(e.size(), 6u);
    SynthState* synth = &plugin->synth;
    auto visible = [&](int i) { return UIElementIsVisible(synth, ui, e[i]); };
    EXPECT_TRUE(visible(0));
    plugin->synth.values[kParameterEffectSlot1] = 5.0f;
    EXPECT_TRUE(visible(1));
    plugin->synth.values[kParameterEffectSlot1] = 4.0f;
    EXPECT_FALSE(visible(1));
    EXPECT_TRUE(visible(2));
    EXPECT_FALSE(visible(3));
    EXPECT_FALSE(visible(4));
    ui->page = 1;
    EXPECT_TRUE(visible(4));
    EXPECT_TRUE(visible(5));
    // An unplaced cluster (bit 7) is on no page; a page byte of -1 stays -1.
    e[4]->page = (int8_t)(1 | kUIPageUnplacedBit);
    EXPECT_FALSE(visible(4));
    e[5]->page = (int8_t)(0xFF | kUIPageUnplacedBit);
    EXPECT_TRUE(visible(5));
    // A match parameter outside the table is no test at all.
    e[0]->matchParameter = 400;
    EXPECT_TRUE(visible(0));
}

TEST_F(UIElementTest, HitTestOrder) {
    ASSERT_TRUE(
        Open("null: x = 0 y = 0 w = 100 h = 100 { null: x = 10 y = 10 w = 20 h = 20; }\n"
             "null: x = 50 y = 50 w = 100 h = 100;\n"
             "null: x = 200 y = 0 w = 100 h = 100 no_hit { null: x = 210 y = 10 w = 20 h = 20; }\n"));
    auto e = All(ui->mainList);
    ASSERT_EQ(e.size(), 5u);
    SynthState* synth = &plugin->synth;
    EXPECT_EQ(UIHitTestLayers(15, 15, ui, synth), e[1]); // the child wins over its parent
    EXPECT_EQ(UIHitTestLayers(5, 5, ui, synth), e[0]);
    EXPECT_EQ(UIHitTestLayers(60, 60, ui, synth), e[0]); // the earlier sibling wins
    EXPECT_EQ(UIHitTestLayers(120, 120, ui, synth), e[2]);
    EXPECT_EQ(UIHitTestLayers(215, 15, ui, synth), nullptr); // a no_hit parent hides its subtree
    EXPECT_EQ(UIHitTestLayers(100, 0, ui, synth), nullptr);  // right edge exclusive
    EXPECT_EQ(UIHitTestLayers(0, 0, ui, synth), e[0]);       // left edge inclusive
}

TEST_F(UIElementTest, MoveTakesTheSubtreeAlong) {
    ASSERT_TRUE(Open("null: x = 10 y = 20 { null: x = 11 y = 21 { null: x = 12 y = 22; } }"));
    auto e = All(ui->mainList);
    UIElementMove(e[0], 100, -5);
    EXPECT_EQ((std::vector<int32_t>{e[0]->x, e[1]->x, e[2]->x, e[0]->y, e[1]->y, e[2]->y}),
              (std::vector<int32_t>{110, 111, 112, 15, 16, 17}));
}

TEST_F(UIElementTest, ReleasingAnElementAtZeroDoesNothing) {
    UIElement* element = (UIElement*)calloc(1, sizeof(UIElement));
    element->referenceCount = 2;
    UIElementRelease(element);
    EXPECT_EQ(element->referenceCount, 1u);
    element->referenceCount = 0;
    UIElementRelease(element); // neither frees nor wraps around
    EXPECT_EQ(element->referenceCount, 0u);
    free(element);
    UIElementRelease(nullptr);
}

namespace {

// A page whose button closes the page while its own press runs.
struct SelfDestroyLog {
    bool destroyedDuringHandler = false;
    bool statePointersCleared = false;
    uint32_t destroyMessages = 0;
} selfDestroyLog;

uint64_t ClosingButton(SynthState*, UIState* ui, MyPlugin*, UIElement* e, uint32_t message, void*) {
    if (message == kUIMessageDestroy) selfDestroyLog.destroyMessages++;
    if (message != kUIMessageLeftPress) return 0;
    ui->pressedElement = e;
    ui->hovered = e;
    UIPopupOpen(ui, kPopupMain); // destroys the page list, this element included
    selfDestroyLog.destroyedDuringHandler = (e->flags & kUIFlagDestroyed) != 0 && e->referenceCount >= 1;
    selfDestroyLog.statePointersCleared = !ui->pressedElement && !ui->hovered;
    return 0;
}

void BuildClosingPage(UIState* ui) {
    UIElement* button = UIElementCreate(ui->pageList, ClosingButton);
    button->x = 100;
    button->y = 100;
    button->w = 50;
    button->h = 20;
}

const PopupDescriptor closingPage = {"page", 0, BuildClosingPage, nullptr};

} // namespace

TEST_F(UIElementTest, DestroyingTheListOfARunningHandlerKeepsItsElementAlive) {
    ASSERT_TRUE(Open("null: x = 0 y = 0 w = 300 h = 300;\n[page]\nnull: x = 1 y = 1 w = 5 h = 5;"));
    selfDestroyLog = {};
    ui->popup = &closingPage;
    ui->popupId = 1;
    UIPageBuild(ui);
    ASSERT_EQ(ui->pageList->count, 2u); // the section's element, then the build function's
    UIElement* mainRoot = ui->mainList->owner;
    EXPECT_TRUE(mainRoot->flags & kUIFlagNoHit); // the main layer takes no input under a popup
    Button(Pixels(120), Pixels(110), kUIButtonLeft, true);
    EXPECT_TRUE(selfDestroyLog.destroyedDuringHandler);
    EXPECT_TRUE(selfDestroyLog.statePointersCleared);
    EXPECT_EQ(selfDestroyLog.destroyMessages, 1u);
    EXPECT_EQ(ui->pageList->count, 0u);
    EXPECT_FALSE(mainRoot->flags & kUIFlagNoHit);
    Button(Pixels(120), Pixels(110), kUIButtonLeft, false);
}

TEST_F(UIElementTest, PageRebuildSavesTheFocusAndDropsItFromTheMainLayer) {
    ASSERT_TRUE(Open("null: x = 0 y = 0 w = 10 h = 10 { null: x = 1 y = 1 w = 2 h = 2; }\n[page]\nnull: x = 1;"));
    UIElement* inner = All(ui->mainList)[1];
    UIFocusSet(ui, inner);
    ui->popup = &closingPage;
    UIPageBuild(ui);
    EXPECT_EQ(ui->savedFocus, inner);
    EXPECT_EQ(ui->focused, nullptr);
    UIPopupOpen(ui, kPopupMain); // the focus comes back with the main page
    EXPECT_EQ(ui->focused, inner);
    EXPECT_EQ(ui->popup, nullptr);
}
