// Window adapter: scripted input gives the element message sequences, at UI
// scales 100 and 200; the timer, file drags, modulation assignment, MIDI
// learn and the two menus the dispatch shows itself; the keyboard path, the
// user folders and the element rectangles.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "UITestHarness.h"
#include "engine/ParameterTable.h"
#include "library/Settings.h"
#include "platform/Platform.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIBuilder.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIInput.h"

namespace {

const char* const kLayout =
    "box: x = 0 y = 0 w = 40 h = 20;\n"
    "double_user: x = 50 y = 0 w = 40 h = 20;\n"
    "dial: param = 'Filter Cutoff' x = 100 y = 100 w = 40 h = 40;\n"
    "toggle: param = 'Generator 1 Enable' x = 200 y = 100 w = 20 h = 20;\n"
    "hand: x = 300 y = 100 w = 40 h = 20;\n"
    "own_menu: param = 'Filter Resonance' x = 400 y = 100 w = 40 h = 20;\n"
    "drop_target: x = 500 y = 100 w = 40 h = 40;\n"
    "dial: param = 'Generator 2 Volume' x = 600 y = 100 w = 40 h = 40;\n";

struct UIInputTest : UITest, testing::WithParamInterface<int32_t> {
    void SetUp() override {
        UITest::SetUp();
        ASSERT_TRUE(Open(kLayout, GetParam()));
        uiReceived.clear();
        HeadlessTranscriptClear();
    }
    UIElement* Box() { return Find("box"); }
    UIElement* Dial() { return Find("dial", "Filter Cutoff"); }
    UIElement* Toggle() { return Find("toggle"); }
};

using Messages = std::vector<uint32_t>;

std::vector<std::string> contextMenus;
void ParameterMenu(void*, MyPlugin*, UIElement*, int32_t parameter) {
    contextMenus.push_back(ParameterTable[parameter].longName);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Scales, UIInputTest, testing::Values(100, 200),
                         [](const testing::TestParamInfo<int32_t>& info) { return std::to_string(info.param); });

TEST_P(UIInputTest, DoubleClickFallsBackToAPressUnlessTheElementUsesIt) {
    UIElement* box = Box();
    UIElement* user = Find("double_user");
    Button(CentreX(box), CentreY(box), kUIButtonDouble, true);
    Button(CentreX(box), CentreY(box), kUIButtonLeft, false);
    EXPECT_EQ(UIMessagesOf(box), (Messages{kUIMessageDoubleClick, kUIMessageLeftPress}));
    Button(CentreX(user), CentreY(user), kUIButtonDouble, true);
    EXPECT_EQ(UIMessagesOf(user), (Messages{kUIMessageDoubleClick}));
    // Positions arrive in design units whatever the scale.
    for (const UIReceived& r : uiReceived) {
        if (r.elementId == box->id && r.message == kUIMessageLeftPress) {
            EXPECT_EQ(r.x, 20);
        }
    }
}

TEST_P(UIInputTest, ResetGestureAndRightButton) {
    UIElement* box = Box();
    int32_t x = CentreX(box), y = CentreY(box);
    Button(x, y, kUIButtonOther, true);
    Button(x, y, kUIButtonOther, false);
    Button(x, y, kUIButtonLeft, true, false, true); // Option-click: the reset gesture only, no press
    Button(x, y, kUIButtonLeft, false);
    Button(x, y, kUIButtonRight, true, true);
    Button(x, y, kUIButtonRight, false);
    EXPECT_EQ(UIMessagesOf(box),
              (Messages{kUIMessageReset, kUIMessageReset, kUIMessageRightPress, kUIMessageContextClick}));
    bool shiftSeen = false;
    for (const UIReceived& r : uiReceived)
        if (r.message == kUIMessageRightPress) shiftSeen = r.modifier0 == 1;
    EXPECT_TRUE(shiftSeen);

    // A context click on a parameter-bound element opens the parameter
    // menu instead, unless the element has its own.
    contextMenus.clear();
    UIHooksTable.parameterContextMenu = ParameterMenu;
    UIElement* dial = Dial();
    UIElement* own = Find("own_menu");
    Button(CentreX(dial), CentreY(dial), kUIButtonRight, false);
    Button(CentreX(own), CentreY(own), kUIButtonRight, false);
    EXPECT_EQ(contextMenus, std::vector<std::string>({"Filter Cutoff"}));
    EXPECT_EQ(UIMessagesOf(own), (Messages{kUIMessageContextClick}));
}

TEST_P(UIInputTest, RelativeDragHoldsThePointerAndAccumulatesInvertedMotion) {
    UIElement* dial = Dial();
    plugin->synth.values[kParameterFilterCutoff] = 0.3f;
    int32_t x = CentreX(dial), y = CentreY(dial);
    size_t events = instrument->notifications.size();
    EXPECT_TRUE(Button(x, y, kUIButtonLeft, true)); // the view hides the pointer
    EXPECT_EQ(ui->relativeDragElement, dial);
    EXPECT_TRUE(HeadlessViewOf(plugin)->pointerHidden);
    for (int i = 0; i < 10; i++) MoveRelative(0, -10); // 100 points up
    EXPECT_EQ(ui->pointerX, x);                        // held at the press position
    EXPECT_EQ(ui->pointerY, y);
    EXPECT_EQ(ui->relativeMotionY, y + 100); // every motion subtracted
    // The motion comes in points and the press position in pixels, so at
    // 200 % the same hand movement turns the dial half as far.
    EXPECT_NEAR(Value(kParameterFilterCutoff), 0.3f + 0.5f * 100.0f / (float)scale, 1e-5f);
    // A wheel turn while the dial drags does nothing.
    Wheel(3);
    EXPECT_FALSE(Button(x, y, kUIButtonLeft, false));
    EXPECT_FALSE(HeadlessViewOf(plugin)->pointerHidden);
    Messages expected = {kUIMessageLeftPress};
    for (int i = 0; i < 10; i++) expected.push_back(kUIMessageDrag);
    expected.push_back(kUIMessageRelease);
    EXPECT_EQ(UIMessagesOf(dial), expected);
    for (const UIReceived& r : uiReceived) {
        if (r.message == kUIMessageDrag) {
            EXPECT_EQ(r.x, 120); // the press position in design units
            EXPECT_EQ(r.y, 120);
        }
    }
    EXPECT_NE(std::string(HeadlessTranscript()).find("PlatformMoveMouseRelative 0 0"), std::string::npos);
    // One gesture around the changes, each change notified once.
    auto host = HostEvents(events);
    ASSERT_GE(host.size(), 3u);
    EXPECT_EQ(host.front(), "begin:1");
    EXPECT_EQ(host.back(), "end:1");
    EXPECT_EQ(host.size(), 12u);
}

TEST_P(UIInputTest, WheelStepsCarrySeventyTwoPerStep) {
    UIElement* dial = Dial();
    plugin->synth.values[kParameterFilterCutoff] = 0.5f;
    Move(CentreX(dial), CentreY(dial));
    Wheel(1);
    Wheel(-2);
    std::vector<int32_t> wheels;
    for (const UIReceived& r : uiReceived)
        if (r.message == kUIMessageWheel) wheels.push_back(r.wheel);
    EXPECT_EQ(wheels, (std::vector<int32_t>{72, -144}));
    EXPECT_NEAR(Value(kParameterFilterCutoff), 0.5f - 0.0144f, 1e-6f);
}

TEST_P(UIInputTest, HoverCursorAndThePointerLeavingAtMinusOne) {
    UIElement* hand = Find("hand");
    Move(CentreX(hand), CentreY(hand));
    EXPECT_EQ(ui->hovered, hand);
    EXPECT_EQ(HeadlessViewOf(plugin)->cursor, kPlatformCursorPointingHand);
    EXPECT_EQ(UIMessagesOf(hand), (Messages{kUIMessageHover}));
    // After a menu or prompt the adapter hears (-1, -1): design (0, 0) at
    // 200 % (truncation toward zero), outside everything at 100 %.
    UIMouseMoved(plugin, -1, -1, 0, 0, false, false);
    EXPECT_EQ(ui->hovered, scale == 200 ? Box() : nullptr);
    EXPECT_EQ(HeadlessViewOf(plugin)->cursor, kPlatformCursorArrow);
}

TEST_P(UIInputTest, ButtonPressDragOutAndBack) {
    UIElement* toggle = Toggle();
    int32_t x = CentreX(toggle), y = CentreY(toggle);
    plugin->synth.values[kParameterGenerator1Enable] = 0.0f;
    Button(x, y, kUIButtonLeft, true);
    EXPECT_TRUE(toggle->flags & kUIFlagPressed);
    Move(x + Pixels(100), y);
    EXPECT_FALSE(toggle->flags & kUIFlagPressed);
    Button(x + Pixels(100), y, kUIButtonLeft, false); // released outside: no activation
    EXPECT_EQ(Value(kParameterGenerator1Enable), 0.0f);
    Button(x, y, kUIButtonLeft, true);
    Move(x + Pixels(100), y);
    Move(x, y); // back inside before the release
    Button(x, y, kUIButtonLeft, false);
    EXPECT_EQ(Value(kParameterGenerator1Enable), 1.0f);
    EXPECT_EQ(UIMessagesOf(toggle),
              (Messages{kUIMessageLeftPress, kUIMessageDrag, kUIMessageRelease, kUIMessageLeftPress, kUIMessageDrag,
                        kUIMessageDrag, kUIMessageRelease, kUIMessageActivate}));
}

TEST_P(UIInputTest, APressOnADisabledControlIsNotCaptured) {
    // Generator 2 off disables its volume dial; the paint computes it.
    plugin->synth.values[kParameterGenerator2Enable] = 0.0f;
    Draw();
    UIElement* dial = Find("dial", "Generator 2 Volume");
    ASSERT_TRUE(dial->disabled);
    EXPECT_FALSE(Button(CentreX(dial), CentreY(dial), kUIButtonLeft, true));
    EXPECT_EQ(ui->relativeDragElement, nullptr);
    Button(CentreX(dial), CentreY(dial), kUIButtonLeft, false);
}

TEST_P(UIInputTest, FileDrags) {
    UIElement* target = Find("drop_target");
    UIElement* box = Box();
    EXPECT_EQ(UIDragUpdate(plugin, kUIDragEnter, kUIDragEnter), 1u);
    EXPECT_EQ(ui->dropHighlight, 1);
    EXPECT_EQ(UIDragUpdate(plugin, CentreX(target), CentreY(target)), 1u);
    EXPECT_EQ(UIDragUpdate(plugin, CentreX(box), CentreY(box)), 0u);
    const char32_t paths[] = U"/tmp/a.wav\0";
    UIDropFiles(plugin, CentreX(target), CentreY(target), paths);
    EXPECT_EQ(UIDragUpdate(plugin, kUIDragEnter, kUIDragLeave), 1u);
    EXPECT_EQ(ui->dropHighlight, 0);
    EXPECT_EQ(UIMessagesOf(target), (Messages{kUIMessageDropQuery, kUIMessageDrop}));
}

TEST_P(UIInputTest, ModulationAssignmentThroughTheDispatch) {
    UIElement* dial = Dial();
    UIElement* box = Box();
    ui->assignParameter = kParameterLFO1Assignment1Destination;
    Click(dial); // Filter Cutoff is modulatable: it becomes the destination (parameter + 1)
    EXPECT_EQ(Value(kParameterLFO1Assignment1Destination), (float)(kParameterFilterCutoff + 1));
    EXPECT_EQ(ui->assignParameter, -1);
    EXPECT_TRUE(UIMessagesOf(dial).empty()); // the press was taken by the assignment
    // A press in the "Remove assign" strip on empty space clears the destination.
    ui->assignParameter = kParameterLFO1Assignment1Destination;
    ui->removeAssignX = 700;
    ui->removeAssignY = 300;
    ui->removeAssignW = 100;
    Button(Pixels(750), Pixels(310), kUIButtonLeft, true);
    Button(Pixels(750), Pixels(310), kUIButtonLeft, false);
    EXPECT_EQ(Value(kParameterLFO1Assignment1Destination), 0.0f);
    EXPECT_EQ(ui->assignParameter, -1);
    // A press on anything else ends the assignment and changes nothing.
    ui->assignParameter = kParameterLFO1Assignment1Destination;
    Click(box);
    EXPECT_EQ(ui->assignParameter, -1);
    EXPECT_TRUE(UIMessagesOf(box).empty());
}

TEST_P(UIInputTest, APressOnEmptySpaceCancelsMIDILearn) {
    plugin->learnMode = 1;
    Button(Pixels(900), Pixels(600), kUIButtonLeft, true);
    Button(Pixels(900), Pixels(600), kUIButtonLeft, false);
    EXPECT_EQ(plugin->learnMode, 0);
    EXPECT_EQ(ui->popupId, kPopupMain);
}

TEST_P(UIInputTest, PreviewSlotAndBackgroundMenus) {
    ui->previewSlots[4] = UIPreviewSlot{700, 400, 100, 50, 0, nullptr, kUIPreviewOscilloscope};
    ASSERT_TRUE(HeadlessExpect("menu \"Harmonic levels\"", nullptr));
    Button(Pixels(750), Pixels(420), kUIButtonRight, false);
    EXPECT_EQ(ui->previewSlots[4].mode, kUIPreviewHarmonicLevels);
    ASSERT_TRUE(HeadlessExpect("menu Panic", nullptr));
    static int panics;
    panics = 0;
    UIHooksTable.panic = [](void*, MyPlugin*) { panics++; };
    Button(Pixels(900), Pixels(600), kUIButtonRight, false);
    EXPECT_EQ(panics, 1);
    std::string transcript = HeadlessTranscript();
    EXPECT_NE(
        transcript.find("PlatformMenuShow2 at " + std::to_string(Pixels(750)) + "," + std::to_string(Pixels(420)) +
                        ": \"Oscilloscope\"*, \"Harmonic levels\"\n"
                        "  chose \"Harmonic levels\" (1)"),
        std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find(": \"Panic\"\n  chose \"Panic\" (2)"), std::string::npos);
}

TEST_P(UIInputTest, TimerTicks) {
    // Nothing asked, nothing changed and the engine idle: no frame.
    std::atomic_ref<uint8_t>(plugin->display.idle).store(1);
    EXPECT_FALSE(Tick());
    // A host value merged at the tick paints a full frame.
    au->setParameter(unit, kParameterFilterCutoff, AUScopeGlobal, 0, 0.25f, 0);
    EXPECT_TRUE(Tick());
    EXPECT_EQ(Value(kParameterFilterCutoff), 0.25f);
    EXPECT_FALSE(Tick());
    // A patch-step request raised by the audio thread steps once.
    static std::vector<uint32_t> steps;
    steps.clear();
    UIHooksTable.patchStep = [](void*, MyPlugin*, uint32_t direction) { steps.push_back(direction); };
    plugin->nextPatchRequest = 1;
    plugin->priorPatchRequest = 1;
    EXPECT_TRUE(Tick());
    EXPECT_FALSE(Tick());
    EXPECT_EQ(steps, (std::vector<uint32_t>{0, 1}));
    // While the engine runs every tick paints (partial frames).
    std::atomic_ref<uint8_t>(plugin->display.idle).store(0);
    EXPECT_TRUE(Tick());
}

TEST_P(UIInputTest, TheScaleFollowsTheBackingFactorAndNeverReachesZero) {
    EXPECT_EQ(UIScaleGet(), scale);
    uint32_t w, h;
    UIGetWindowSize(plugin, &w, &h);
    EXPECT_EQ(w, 1381u); // points, whatever the display
    EXPECT_EQ(h, 702u);
    UISetBackingScaleFactor(plugin, 0.001f); // trunc(0.1) would be 0
    UIMouseMoved(plugin, 10, 10, 0, 0, false, false);
    EXPECT_GE(UIScaleGet(), 1);
    UISetBackingScaleFactor(plugin, (float)scale / 100.0f);
    UIScaleRecompute(ui);
    EXPECT_EQ(UIScaleGet(), scale);
}

namespace {
using UIAdapterTest = UITest;
}

TEST_F(UIAdapterTest, KeyboardPathMovesTheFocusAndPressesTheFocusedElement) {
    ASSERT_TRUE(
        Open("dial: param = 'Filter Cutoff' x = 10 y = 10 w = 40 h = 40;\n"
             "box: x = 60 y = 10 w = 40 h = 40;\n"
             "toggle: param = 'Generator 1 Enable' x = 110 y = 10 w = 20 h = 20;\n"
             "dial: param = 'Filter Resonance' x = 140 y = 10 w = 40 h = 40 no_hit;\n"));
    UIElement* dial = Find("dial");
    UIElement* toggle = Find("toggle");
    UIFocusStep(plugin, kUIMessageFocusNext); // kinds 4-9 are focus stops; the box (1) and no_hit are not
    EXPECT_EQ(ui->focused, dial);
    UIFocusStep(plugin, kUIMessageFocusNext);
    EXPECT_EQ(ui->focused, toggle);
    UIFocusStep(plugin, kUIMessageFocusNext); // wraps round
    EXPECT_EQ(ui->focused, dial);
    UIFocusStep(plugin, kUIMessageFocusPrevious);
    EXPECT_EQ(ui->focused, toggle);
    plugin->synth.values[kParameterGenerator1Enable] = 0.0f;
    UIFocusStep(plugin, kUIMessageKeyPress);
    EXPECT_TRUE(toggle->flags & kUIFlagPressed);
    UIFocusStep(plugin, kUIMessageKeyRelease); // activates with zeroed data
    EXPECT_FALSE(toggle->flags & kUIFlagPressed);
    EXPECT_EQ(Value(kParameterGenerator1Enable), 1.0f);
    ui->popupId = 1;
    UIFocusStep(plugin, kUIMessageClosePopup);
    EXPECT_EQ(ui->popupId, kPopupMain);
}

TEST_F(UIAdapterTest, UserFoldersComeFromTheSettingsOrDefaultUnderHome) {
    static std::vector<int32_t> opened;
    opened.clear();
    UIHooksTable.popupOpen = [](void*, UIState* ui, int32_t id) {
        opened.push_back(id);
        ui->popupId = id;
    };
    ASSERT_TRUE(Open(""));
    // A fresh HOME: both folders default, and the storage locations open once.
    EXPECT_EQ(opened, std::vector<int32_t>({kPopupStorageLocations}));
    EXPECT_EQ(ui->folderSlots[0], nullptr);
    auto text = [](const char32_t* wide) { return std::string(wide, wide + std::char_traits<char32_t>::length(wide)); };
    ASSERT_NE(ui->folderSlots[1], nullptr);
    EXPECT_EQ(text(ui->folderSlots[1]), home + "/Library/Audio/Presets/Tessary Synthesizer/Patches");
    EXPECT_EQ(text(ui->folderSlots[2]), home + "/Library/Audio/Presets/Tessary Synthesizer/Unit Presets");
    // Folders in the settings are taken as they are, and nothing opens.
    ASSERT_TRUE(SettingsWrite(U"UserPatches", U"/srv/patches"));
    ASSERT_TRUE(SettingsWrite(U"UserUnitPresets", U"/srv/units"));
    ASSERT_TRUE(SettingsWrite(U"UserContentStore", U"/srv/samples"));
    opened.clear();
    const char32_t* homeWide = U"/ignored";
    UIResolveUserFolders(plugin, homeWide);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(text(ui->folderSlots[0]), "/srv/samples");
    EXPECT_EQ(text(ui->folderSlots[1]), "/srv/patches");
    EXPECT_EQ(text(ui->folderSlots[2]), "/srv/units");
}

TEST_F(UIAdapterTest, ElementRectanglesInPixelsAndThePatchName) {
    ASSERT_TRUE(Open("box: x = 10 y = 21 w = 33 h = 5;", 200));
    int32_t x, y, w, h;
    UIGetElementRectPixels(plugin, Find("box"), &x, &y, &w, &h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{20, 42, 66, 10}));
    Move(7, 9);
    UIGetElementRectPixels(plugin, nullptr, &x, &y, &w, nullptr);
    EXPECT_EQ((std::vector<int32_t>{x, y, w}), (std::vector<int32_t>{7, 9, 0}));
    memset(plugin->patch.name, 'A', sizeof plugin->patch.name); // a record without its terminator
    EXPECT_EQ(strlen(UIGetCurrentPatchName(plugin)), sizeof plugin->patch.name - 1);
}
