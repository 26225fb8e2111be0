// The tutorial player and the help button, on tutorials made here.
#include <cstring>
#include <vector>

#include "editor/Popups.h"
#include "editor/Tutorial.h"
#include "tests/editor/PagesFixture.h"

// Builds small tutorials in memory, registers them as the help menu's files and plays them through
// clicks on the help button and the overlay's Back, Next and Exit controls. Progress is read from
// the plugin's tutorial array and from the step the UI currently shows. One further test plays a
// tour that the fixture here does not register, and the last checks box placement by calculation
// alone. In this helper, the zeroed step and the copy limit of one byte less than the field keep
// the text terminated, cutting a longer one short.
static TutorialStep Step(int32_t popup, int32_t x, int32_t y, int32_t w, int32_t h, uint64_t flags, const char* text) {
    TutorialStep step = {};
    step.popupId = popup;
    step.tabMask = kUITabMaskStart;
    step.targetX = x, step.targetY = y, step.targetW = w, step.targetH = h;
    strncpy(step.text, text, sizeof step.text - 1);
    step.flags = flags;
    return step;
}

// Lays out a 16-byte header, with the magic in its first 8 bytes and zeros in the rest, then the
// raw steps, then zeroed trailing bytes. The steps are copied as memory, so their layout is that
// of the struct itself.
static std::vector<uint8_t> Resource(const std::vector<TutorialStep>& steps, size_t trailing) {
    std::vector<uint8_t> bytes(16 + steps.size() * sizeof(TutorialStep) + trailing, 0);
    memcpy(bytes.data(), &kTutorialMagic, 8);
    if (!steps.empty()) memcpy(bytes.data() + 16, steps.data(), steps.size() * sizeof(TutorialStep));
    return bytes;
}

class TutorialTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        // Three steps cover the cases: a plain one, one that waits for a popup, and one that lives
        // on a popup page. The 100 extra bytes check that the step count ignores a tail.
        tour = Resource({Step(0, 196, 8, 400, 28, 0, "The header: the patch name and its stepping."),
                         Step(0, 20, 106, 212, 96, kTutorialFlagAdvanceOnPopup, "Open the about page."),
                         Step(kPopupAbout, 1300, 640, 60, 50, 0, "The version.")},
                        100);
        // The entries point into tour and shortResource, so neither may be resized or replaced
        // while the files are registered. Both tours share the same bytes, and their order here is
        // deliberately not the menu's.
        files[0] = {U"Tour 10", tour.data(), tour.size()};
        files[1] = {U"Tour 9", tour.data(), tour.size()};
        files[2] = {U"Short", shortResource, sizeof shortResource};
        TutorialFilesSet(files, 3);
    }
    void TearDown() override {
        // Unregisters before the fixture's members, which own the bytes, are destroyed.
        TutorialFilesSet(nullptr, 0);
        PagesTest::TearDown();
    }
    // The menu answer has to be queued before the click, because the click opens the menu.
    void Choose(const char* title) {
        Expect(std::string("menu \"") + title + "\"");
        Click(Find("button_help"));
    }
    int32_t Current() const { return plugin->tutorial[kTutorialCurrent]; }
    UIElement* Overlay(UIElementHandler handler) { return FindHandler(handler); }

    std::vector<uint8_t> tour;
    uint8_t shortResource[8] = {0xCE, 0x1C, 0xEA, 0xEC, 0x24, 0x06, 0xDA, 0xE7};
    TutorialFile files[3];
};

TEST_P(TutorialTest, HelpMenuListsTutorialsInNaturalOrder) {
    Expect("menu-cancel");
    Click(Find("button_help"));
    // Plain text order would put "Tour 10" before "Tour 9"; natural order compares 9 with 10 as
    // numbers.
    EXPECT_NE(LastLine("PlatformMenuShow2").find("\"Short\", \"Tour 9\", \"Tour 10\""), std::string::npos)
        << HeadlessTranscript();
    TutorialFilesSet(files, 0);
    Expect("menu-cancel");
    Click(Find("button_help"));
    // Titles are logged in quotes, so a line without a quote has no items.
    EXPECT_EQ(LastLine("PlatformMenuShow2").find("\""), std::string::npos) << "an empty menu";
}

TEST_P(TutorialTest, StepsWalkBackAndForthWithinTheResource) {
    Choose("Tour 9");
    ASSERT_NE(ui->tutorialStep, nullptr);
    EXPECT_EQ(plugin->tutorial[kTutorialCount], 3) << "trailing bytes are no step";
    EXPECT_EQ(Current(), 0);
    Shot("tutorial-step");
    Click(Overlay(TutorialBackMessage));
    EXPECT_EQ(Current(), 0) << "Back on the first step does nothing";
    Click(Overlay(TutorialNextMessage));
    EXPECT_EQ(Current(), 1);
    Click(Overlay(TutorialNextMessage));
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(ui->popupId, kPopupAbout);
    for (int i = 0; i < 2; i++) Click(Overlay(TutorialNextMessage));
    EXPECT_EQ(Current(), 2) << "Next never leaves the last step";
    EXPECT_STREQ(ui->tutorialStep->text, "The version.");
    Click(Overlay(TutorialBackMessage));
    EXPECT_EQ(Current(), 1);
    Click(Overlay(TutorialExitMessage));
    EXPECT_EQ(ui->tutorialStep, nullptr);
    EXPECT_EQ(Overlay(TutorialNextMessage), nullptr);
}

// Step 1 carries the advance flag, and the popup that moves it on is the one step 2 names. Another
// popup leaves it waiting.
TEST_P(TutorialTest, AdvancesOnlyOnTheAwaitedPopup) {
    Choose("Tour 9");
    Click(Overlay(TutorialNextMessage));
    ASSERT_EQ(Current(), 1);
    PopupOpen(ui, kPopupStorageLocations);
    EXPECT_EQ(Current(), 1);
    PopupOpen(ui, kPopupAbout);
    EXPECT_EQ(Current(), 2);
    EXPECT_STREQ(ui->tutorialStep->text, "The version.");
}

TEST_P(TutorialTest, ExitKeepsThePageOfTheLastStep) {
    Choose("Tour 9");
    Click(Overlay(TutorialNextMessage));
    Click(Overlay(TutorialNextMessage));
    Click(Overlay(TutorialExitMessage));
    EXPECT_EQ(ui->popupId, kPopupAbout);
}

// The resource has 8 bytes, half of the 16-byte header.
TEST_P(TutorialTest, AResourceShorterThanItsHeaderIsRefused) {
    Choose("Short");
    EXPECT_EQ(ui->tutorialStep, nullptr);
}

TEST_P(PagesTest, ThePacksFirstTourPlaysToItsEnd) {
    Expect("menu \"A first tour\"");
    Click(Find("button_help"));
    ASSERT_NE(ui->tutorialStep, nullptr);
    int32_t count = plugin->tutorial[kTutorialCount];
    EXPECT_GE(count, 5);
    // Step 0 is already showing, so each click must land on the loop's own number, ending at count
    // - 1. With at least 5 steps, the picture at step 3 is always taken.
    for (int32_t step = 1; step < count; step++) {
        if (step == 3) Shot("tutorial-tour");
        Click(FindHandler(TutorialNextMessage));
        EXPECT_EQ(plugin->tutorial[kTutorialCurrent], step);
        const TutorialBox& box = ui->tutorialBox;
        EXPECT_TRUE(box.x >= 60 && box.x + box.width <= kUIDesignWidth - 60) << step;
        EXPECT_TRUE(box.y >= 0 && box.y + box.textHeight <= kUIDesignHeight) << step;
    }
    Shot("tutorial-tour-end");
    Click(FindHandler(TutorialExitMessage));
    EXPECT_EQ(ui->tutorialStep, nullptr);
}

TEST(TutorialBox, GoesBesideTheTargetWithinTheEditor) {
    struct Case {
        int32_t x, y, w, h, height;
        int32_t boxX, boxY;
    } cases[] = {
        {600, 100, 100, 50, 40, 525, 162},  // centred below
        {1300, 100, 50, 50, 40, 1071, 162}, // near the right edge: W - 310
        {0, 100, 20, 20, 40, 60, 132},      // near the left edge: at least 60
        {600, 618, 347, 76, 60, 648, 546},  // near the bottom: above the target
    };
    for (const Case& c : cases) {
        TutorialStep step = Step(0, c.x, c.y, c.w, c.h, 0, "");
        TutorialBox box = TutorialBoxPlace(&step, c.height);
        EXPECT_EQ(box.x, c.boxX) << c.x << "," << c.y;
        EXPECT_EQ(box.y, c.boxY) << c.x << "," << c.y;
        EXPECT_EQ(box.width, 250);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, TutorialTest, ::testing::Values(100, 200));
