// Popup kit: buttons, texts and scrollbars on the page layer; pages opened,
// replaced by other pages and closed; the layers a page blocks.
#include <gtest/gtest.h>

#include "UITestHarness.h"
#include "ui/graphics/Text.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIPopup.h"

namespace {

std::vector<std::string> log;

void ButtonPressed(MenuContext* context) {
    log.push_back("button " + std::to_string((uintptr_t)context->data) + (context->ui ? " ui" : "") +
                  (context->synth ? " synth" : "") + (context->element ? " element" : "") + " chosen " +
                  std::to_string(context->chosen));
}

// Two code-built pages, the second opened from a button of the first, as
// the editor's popups open one another.
void BuildFirstPage(UIState* ui);
void BuildSecondPage(UIState* ui);
const PopupDescriptor firstPage = {nullptr, 1, BuildFirstPage, nullptr};
const PopupDescriptor secondPage = {"second", 1, BuildSecondPage, nullptr};

void OpenSecond(MenuContext* context) { UIPopupOpen(context->ui, 2); }
void ClosePage(MenuContext* context) { UIPopupOpen(context->ui, kPopupMain); }

void BuildFirstPage(UIState* ui) {
    PopupButtonCreate(ui, 400, 300, 120, 24, U"Next page", OpenSecond, 0, kPopupButtonCentred);
}

void BuildSecondPage(UIState* ui) {
    PopupButtonCreate(ui, 400, 340, 120, 24, U"Close", ClosePage, 0, kPopupButtonCentred);
}

// The editor's PopupOpen, reduced to these two pages.
void OpenPage(void*, UIState* ui, int32_t id) {
    if (id == 0) {
        ui->popup = nullptr;
        ui->focused = ui->savedFocus;
    } else if (id == 1) {
        ui->popup = &firstPage;
    } else if (id == 2) {
        ui->popup = &secondPage;
    }
    ui->popupId = id;
    UIPageBuild(ui);
    ui->hovered = nullptr;
    log.push_back("page " + std::to_string(id));
}

// A list of 100 items, 10 shown, for the scrollbar.
uint32_t listPosition = 0;
uint32_t listTotal = 100;
void ListSource(UIElement*, MyPlugin*, uint32_t request, PopupScrollInfo* info) {
    if (request != kPopupScrollQuery) return;
    *info = PopupScrollInfo{10, listTotal, &listPosition};
}

struct UIPopupTest : UITest, testing::WithParamInterface<int32_t> {
    void SetUp() override {
        UITest::SetUp();
        UIHooksTable.popupOpen = OpenPage;
        ASSERT_TRUE(
            Open("box: x = 400 y = 300 w = 120 h = 24 value = ff;\n"
                 "[second]\nbox: x = 0 y = 0 w = 10 h = 10;\n",
                 GetParam()));
        UIPopupOpen(ui, kPopupMain); // a fresh HOME opened the storage locations
        log.clear();
        uiReceived.clear();
    }
    void ClickAt(int32_t x, int32_t y) {
        Button(Pixels(x), Pixels(y), kUIButtonLeft, true);
        Button(Pixels(x), Pixels(y), kUIButtonLeft, false);
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Scales, UIPopupTest, testing::Values(100, 200),
                         [](const testing::TestParamInfo<int32_t>& info) { return std::to_string(info.param); });

TEST_P(UIPopupTest, AButtonRunsItsCallbackOnlyForAPressAndReleaseInside) {
    UIPopupOpen(ui, 1);
    PopupButtonCreate(ui, 100, 100, 80, 20, U"Save", ButtonPressed, 7, kPopupButtonCentred);
    ClickAt(110, 110);
    ASSERT_EQ(log.back(), "button 7 ui synth element chosen 0");
    log.clear();
    Button(Pixels(110), Pixels(110), kUIButtonLeft, true);
    Move(Pixels(300), Pixels(300));
    Button(Pixels(300), Pixels(300), kUIButtonLeft, false); // released outside
    Button(Pixels(300), Pixels(300), kUIButtonLeft, true);  // pressed outside
    Move(Pixels(110), Pixels(110));
    Button(Pixels(110), Pixels(110), kUIButtonLeft, false);
    EXPECT_TRUE(log.empty());
}

TEST_P(UIPopupTest, PagesOpenReplaceEachOtherAndCloseWhileTheMainLayerIsBlocked) {
    UIElement* mainBox = Find("box");
    UIPopupOpen(ui, 1);
    ASSERT_EQ(ui->pageList->count, 1u);
    UIElement* next = ui->pageList->elements[0];
    EXPECT_EQ(next->x, mainBox->x); // the page's button lies over the main box
    ClickAt(410, 310);
    EXPECT_EQ(log, (std::vector<std::string>{"page 1", "page 2"}));
    EXPECT_TRUE(UIMessagesOf(mainBox).empty());
    // The second page: its section's element, then its build function's.
    ASSERT_EQ(ui->pageList->count, 2u);
    EXPECT_TRUE(ui->mainList->owner->flags & kUIFlagNoHit);
    ClickAt(410, 310); // nothing on the page here, and the main layer takes no input
    EXPECT_TRUE(UIMessagesOf(mainBox).empty());
    // The overlay layer (tutorial buttons) still takes input.
    UIElement* overlay = UIElementCreate(
        ui->overlayList, [](SynthState*, UIState*, MyPlugin*, UIElement*, uint32_t message, void*) -> uint64_t {
            if (message == kUIMessageLeftPress) log.push_back("overlay press");
            return 0;
        });
    overlay->x = 0;
    overlay->y = 600;
    overlay->w = 50;
    overlay->h = 20;
    ClickAt(10, 610);
    EXPECT_EQ(log.back(), "overlay press");
    ClickAt(410, 350); // "Close"
    EXPECT_EQ(log.back(), "page 0");
    EXPECT_EQ(ui->pageList->count, 0u);
    ClickAt(410, 310);
    EXPECT_EQ(UIMessagesOf(mainBox), (std::vector<uint32_t>{kUIMessageLeftPress})); // unblocked again
    Draw();
    WritePicture("popup-closed-" + std::to_string(GetParam()) + ".png");
}

TEST_P(UIPopupTest, ButtonsTextsAndIconsDraw) {
    UIPopupOpen(ui, 1);
    PopupButtonCreate(ui, 100, 100, 120, 24, U"Centred", nullptr, 0, kPopupButtonCentred);
    PopupButtonCreate(ui, 100, 140, 120, 24, U"Drop-down", nullptr, 0, kPopupButtonDropDown);
    PopupButtonCreate(ui, 100, 180, 120, 24, U"Checked", nullptr, 0, kPopupButtonChecked);
    PopupTextCreate(ui, 300, 100, 120, 60, U"A text item long enough to wrap onto a second line.", kTextAlignWrap,
                    kTextSmall);
    UIInvalidate(plugin);
    Draw();
    WritePicture("popup-kit-" + std::to_string(GetParam()) + ".png");
    // The body's border and its gradient run from the first to the second colour.
    EXPECT_EQ(Pixel(150, 100), UIPaletteColour(PAL_WIDGET_BUTTON_BORDER));
    EXPECT_NE(Pixel(150, 102), Pixel(150, 121));
    // The drop-down triangle's middle lies in the icon colour.
    EXPECT_EQ(Pixel(210, 150), UIPaletteColour(PAL_WIDGET_BUTTON_ICON));
    if (UITestFontInstall()) {
        int32_t secondLine = 0; // pixels of the wrapped text's second line
        for (int32_t y = 112; y < 124; y++)
            for (int32_t x = 300; x < 420; x++) secondLine += Pixel(x, y) != kUITestBackground;
        EXPECT_GT(secondLine, 0);
    }
}

TEST_P(UIPopupTest, ScrollbarPositionsStayInsideTheList) {
    UIPopupOpen(ui, 1);
    UIElement* bar = PopupScrollbarCreate(ui, 600, 100, 16, 208, ListSource, nullptr); // track 200 units
    int32_t x = 608;
    listTotal = 100;
    // Track 104 to 304, thumb 20 units long at the top.
    listPosition = 0;
    ClickAt(x, 110); // on the thumb: grabbed, no move
    EXPECT_EQ(listPosition, 0u);
    ClickAt(x, 130); // just below: half a page
    EXPECT_EQ(listPosition, 5u);
    ClickAt(x, 110); // above the thumb (now 114-134): back by half a page
    EXPECT_EQ(listPosition, 0u);
    listPosition = 2;
    ClickAt(x, 105); // 2 - 5 is clamped to 0, not wrapped round to the end
    EXPECT_EQ(listPosition, 0u);
    listPosition = 88;
    ClickAt(x, 300); // never beyond total - visible
    EXPECT_EQ(listPosition, 90u);
    // Wheel: one step (delta 72) moves 24 items.
    listPosition = 50;
    Move(Pixels(x), Pixels(200));
    Wheel(-1);
    EXPECT_EQ(listPosition, 74u);
    Wheel(5);
    EXPECT_EQ(listPosition, 0u);
    // Drag the thumb: grab it 5 units down, move to 204.
    listPosition = 0;
    Button(Pixels(x), Pixels(109), kUIButtonLeft, true);
    EXPECT_EQ(ui->pressedElement, bar);
    Move(Pixels(x), Pixels(204));
    EXPECT_EQ(listPosition, 47u); // (204 - (100 + 5) - 4) / 200 × 100, truncated
    UIInvalidate(plugin);
    Draw();
    EXPECT_EQ(Pixel(608, 200), UIPaletteColour(PAL_SCROLL_BAR_THUMB_PRESSED));
    Button(Pixels(x), Pixels(204), kUIButtonLeft, false);
    // A list that fits ignores everything and draws nothing.
    listTotal = 10;
    listPosition = 0;
    ClickAt(x, 300);
    EXPECT_EQ(listPosition, 0u);
    UIInvalidate(plugin);
    Draw();
    EXPECT_EQ(Pixel(608, 110), kUITestBackground);
    listTotal = 100;
}

TEST_P(UIPopupTest, AScrollbarWithoutTrackIgnoresDrags) {
    UIPopupOpen(ui, 1);
    UIElement* bar = PopupScrollbarCreate(ui, 600, 100, 16, 8, ListSource, nullptr); // track length 0
    listTotal = 100;
    listPosition = 30;
    UIPointerData drag = {};
    drag.y = 150;
    PopupScrollbarMessage(&plugin->synth, ui, plugin, bar, kUIMessageDrag, &drag);
    EXPECT_EQ(listPosition, 30u);
}

TEST(UIWideString, ReplaceFreesAndCopies) {
    char32_t* slot = nullptr;
    UIWideStringReplace(0, &slot, U"first");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(std::u32string(slot), U"first");
    UIWideStringReplace(0, &slot, nullptr);
    EXPECT_EQ(std::u32string(slot), U"");
    free(slot);
}
