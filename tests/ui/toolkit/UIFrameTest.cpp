// Frame paint: the fixed order, clusters, partial frames, and the overlays
// of MIDI learn, a bank job, modulation assignment, a tutorial step and a
// file drag, checked on the pixels they fix, at 100 % and 200 %.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "UITestHarness.h"
#include "engine/ParameterTable.h"
#include "engine/PluginProcess.h"
#include "library/Settings.h"
#include "ui/toolkit/UIFrame.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIPalette.h"

namespace {

// Checks whole frames in two ways: by the colour of chosen pixels and by the uiReceived log, where
// an element's entry carries its id and an application hook's entry carries id 0. The tests open a
// small layout at the scale given by the test parameter, set state directly on ui, the plugin or
// the synth values, draw, and then read both. Blend and Dimmed work out an expected colour from
// the palette, so the checks follow a palette change. Settings in PluginProcess outlive a test, so
// a test that changes one must put it back.
struct UIFrameTest : UITest, testing::WithParamInterface<int32_t> {
    // A full frame now.
    void Full() {
        // Emptied before the draw, so Paints and the order checks count this frame alone and not
        // what Open or earlier input logged.
        uiReceived.clear();
        UIInvalidate(plugin);
        Draw();
    }
    // The top byte of colour serves as its opacity: 0x80000000 blends with 128. under is a
    // by-value copy, so the caller's colour stays as it was and calls can be nested, one per
    // overlay in paint order.
    uint32_t Blend(uint32_t under, uint32_t colour) const {
        UIBlendPixel(&under, colour, colour >> 24);
        return under;
    }
    // The colour of an empty spot under one overlay. Wrap the result in Blend for each further
    // layer on top.
    uint32_t Dimmed(uint32_t colour) const { return Blend(kUITestBackground, colour); }
    // Paint messages received by an element in the last frame.
    int Paints(const UIElement* e) const {
        int n = 0;
        // The comparison yields 0 or 1, which is added to n. The count goes back to the last time
        // uiReceived was cleared, so clear it before the frame of interest.
        for (const UIReceived& r : uiReceived) n += r.elementId == e->id && r.message == kUIMessagePaint;
        return n;
    }
    // Pixels of a design row band that differ from colour (text was drawn).
    int Differing(int32_t y, int32_t h, uint32_t colour) const {
        // Takes one sample per design unit over the full width, so the text's horizontal position
        // need not be known. 0 means the band is one flat colour.
        int n = 0;
        for (int32_t yy = y; yy < y + h; yy++)
            for (int32_t x = 0; x < kUIDesignWidth; x++) n += Pixel(x, yy) != colour;
        return n;
    }
};

// The name selects the [page] section of the layout. With no build function, that section alone
// fills the page list.
const PopupDescriptor pageFromSection = {"page", 0, nullptr, nullptr};
// Neither a section nor a build function: a popup page without elements, as MIDI learn and bank
// jobs use below.
const PopupDescriptor emptyPage = {nullptr, 0, nullptr, nullptr};

} // namespace

// The suffix is the bare number, since gtest accepts just letters, digits and underscores in a
// parameter name.
INSTANTIATE_TEST_SUITE_P(Scales, UIFrameTest, testing::Values(100, 200),
                         [](const testing::TestParamInfo<int32_t>& info) { return std::to_string(info.param); });

TEST_P(UIFrameTest, BackgroundMainLayerHookPageLayerInThatOrder) {
    ASSERT_TRUE(
        Open("box: x = 10 y = 10 w = 20 h = 20 value = ff;\n"
             "[page]\nbox: x = 10 y = 10 w = 20 h = 20 value = ff00;\n",
             GetParam()));
    // The popup must be set before UIPageBuild, which fills the page list from it.
    ui->popup = &pageFromSection;
    ui->popupId = 1;
    UIPageBuild(ui);
    Full();
    UIElement* main = All(ui->mainList)[0];
    UIElement* page = All(ui->pageList)[0];
    // Hook entries are stored as 1000 plus their message, which keeps them apart from the small
    // element ids in the same list. Other element messages are left out.
    std::vector<uint64_t> order;
    for (const UIReceived& r : uiReceived)
        if (r.message == kUIMessagePaint || r.elementId == 0)
            order.push_back(r.elementId ? r.elementId : 1000 + r.message);
    EXPECT_EQ(order, (std::vector<uint64_t>{1000 + kUIAppBackground, main->id, 1000 + kUIAppAfterLayers, page->id}));
    EXPECT_EQ(Pixel(15, 15), 0xFF00FF00u); // the page layer lies over the main layer
    EXPECT_EQ(Pixel(200, 200), kUITestBackground);
    WritePicture("frame-order-" + std::to_string(GetParam()) + ".png");
}

TEST_P(UIFrameTest, HighContrastClearsToBlackInsteadOfTheBackground) {
    ASSERT_TRUE(Open("box: x = 10 y = 10 w = 20 h = 20 value = ff;", GetParam()));
    // The skin is shared by the whole process, so it goes back right after the frame; otherwise
    // later tests would draw in high contrast.
    uint32_t skin = PluginProcess.settings.skinId;
    PluginProcess.settings.skinId = kUISkinHighContrast;
    Full();
    PluginProcess.settings.skinId = skin;
    EXPECT_EQ(Pixel(200, 200), 0xFF000000u);
    EXPECT_EQ(Pixel(15, 15), 0xFF0000FFu);
    bool background = false;
    for (const UIReceived& r : uiReceived) background |= r.elementId == 0 && r.message == kUIAppBackground;
    EXPECT_FALSE(background);
}

TEST_P(UIFrameTest, ClustersFollowTheEffectSlots) {
    // Set before Open, because the checks up to the first Full read the state and pixels that Open
    // left behind.
    plugin->synth.values[kParameterEffectSlot1] = 0;
    plugin->synth.values[kParameterEffectSlot2] = 0;
    plugin->synth.values[kParameterEffectSlot3] = 0;
    ASSERT_TRUE(
        Open("box: cluster = 98 page = 0 x = 10 y = 300 w = 20 h = 20 value = ff;\n"
             "box: cluster = 6 page = 0 x = 10 y = 300 w = 20 h = 20 value = ff00 { box: x = 12 y = 330; }\n"
             "box: cluster = 50 page = 0 x = 10 y = 400 w = 20 h = 20 value = ff0000;\n",
             GetParam()));
    // The list runs parent, child, next sibling: e[1] is cluster 6, e[2] its child and e[3]
    // cluster 50.
    auto e = All(ui->mainList);
    SynthState* synth = &plugin->synth;
    // An empty slot gets its own panel cluster: 98, 99 and 100 for slots 1 to 3.
    EXPECT_EQ(ui->clusterTable[0].cluster, 98);
    EXPECT_EQ(ui->clusterTable[1].cluster, 99);
    EXPECT_EQ(ui->clusterTable[2].cluster, 100);
    EXPECT_EQ(ui->clusterTable[1].dx, 349);
    EXPECT_TRUE(UIElementIsVisible(synth, ui, e[0]));
    EXPECT_FALSE(UIElementIsVisible(synth, ui, e[1]));
    EXPECT_FALSE(UIElementIsVisible(synth, ui, e[3])); // matches no slot: stays hidden
    EXPECT_EQ(Pixel(15, 305), 0xFF0000FFu);

    // Slot 1 on effect 5 shows cluster 6 in the same frame, the empty panel goes.
    plugin->synth.values[kParameterEffectSlot1] = 5;
    Full();
    EXPECT_FALSE(UIElementIsVisible(synth, ui, e[0]));
    EXPECT_TRUE(UIElementIsVisible(synth, ui, e[1]));
    EXPECT_EQ(Pixel(15, 305), 0xFF00FF00u);
    EXPECT_EQ(e[1]->x, 10);

    // The same panel in slot 2 sits 349 units to the right, children too.
    plugin->synth.values[kParameterEffectSlot1] = 0;
    plugin->synth.values[kParameterEffectSlot2] = 5;
    Full();
    // The slot's dx is added to the layout position: 10 + 349 = 359, and for the child 12 + 349 =
    // 361. The sample at 365 below lies inside the moved panel, which spans 359 to 379.
    EXPECT_EQ(e[1]->x, 359);
    EXPECT_EQ(e[2]->x, 361);
    EXPECT_EQ(e[0]->x, 10);
    EXPECT_TRUE(UIElementIsVisible(synth, ui, e[0]));
    EXPECT_EQ(Pixel(365, 305), 0xFF00FF00u);
    EXPECT_EQ(Pixel(15, 305), 0xFF0000FFu);
}

TEST_P(UIFrameTest, PartialFramesRepaintOnlyTheVoiceCount) {
    ASSERT_TRUE(
        Open("box: x = 10 y = 10 w = 20 h = 20 value = ff;\npolyphony: x = 50 y = 10 w = 30 h = 20;\n"
             "dial: param = 'Filter Cutoff' x = 100 y = 100 w = 40 h = 40;\n",
             GetParam()));
    UIElement* box = Find("box");
    UIElement* voices = Find("polyphony");
    // 0 means the engine is running, which makes a tick paint even when nothing has changed.
    std::atomic_ref<uint8_t>(plugin->display.idle).store(0);
    uiReceived.clear();
    EXPECT_TRUE(Tick()); // nothing changed, the engine runs: a partial frame
    // The box keeps its pixels from the earlier frame, so it must not get a paint message here.
    EXPECT_EQ(Paints(box), 0);
    EXPECT_EQ(Paints(voices), 1);
    bool background = false;
    for (const UIReceived& r : uiReceived) background |= r.elementId == 0 && r.message == kUIAppBackground;
    EXPECT_FALSE(background);
    // While a dial drags every frame is full, with its readout.
    UIElement* dial = Find("dial");
    // The button stays down across the tick to keep the drag going; the release at the end closes
    // the gesture.
    Button(CentreX(dial), CentreY(dial), kUIButtonLeft, true);
    uiReceived.clear();
    EXPECT_TRUE(Tick());
    EXPECT_EQ(Paints(box), 1);
    // For a readout entry, x holds the parameter index and not a position.
    bool readout = false;
    for (const UIReceived& r : uiReceived)
        readout |= r.elementId == 0 && r.message == kUIAppReadout && r.x == kParameterFilterCutoff;
    EXPECT_TRUE(readout);
    Button(CentreX(dial), CentreY(dial), kUIButtonLeft, false);
}

TEST_P(UIFrameTest, MIDILearnWaitsThenStoresTheController) {
    ASSERT_TRUE(Open("box: x = 10 y = 10 w = 20 h = 20 value = ff;", GetParam()));
    UIElement* box = Find("box");
    plugin->learnMode = 1;
    ui->popupId = kPopupEmpty;
    ui->popup = &emptyPage;
    // A copy of every pixel, taken to prove that the partial frame leaves the buffer untouched.
    std::vector<uint32_t> before(ui->framebuffer.pixels,
                                 ui->framebuffer.pixels + ui->framebuffer.width * ui->framebuffer.height);
    UIPaintFrame(&plugin->synth, ui, plugin, true); // a partial frame draws nothing at all
    EXPECT_EQ(memcmp(before.data(), ui->framebuffer.pixels, before.size() * 4), 0);
    Full();
    uint32_t dim = Dimmed(UIPaletteColour(PAL_POPUP_STRONG_BACKGROUND));
    EXPECT_EQ(Pixel(5, 5), dim);
    EXPECT_EQ(Pixel(15, 15), dim); // the layers are not painted
    EXPECT_EQ(Paints(box), 0);
    // Without a font there is no text to look for. The two bands adjoin, from 50 to 21 rows above
    // the middle and from 20 above to 9 below, one for each line of text.
    if (UITestFontInstall()) {
        EXPECT_GT(Differing(kUIDesignHeight / 2 - 50, 30, dim), 0);
        EXPECT_GT(Differing(kUIDesignHeight / 2 - 20, 30, dim), 0);
    }
    WritePicture("frame-midi-learn-" + std::to_string(GetParam()) + ".png");
    plugin->learnedController = 42;
    EXPECT_TRUE(UITimerPoll(plugin)); // a learned controller counts as a change
    Full();
    EXPECT_EQ(plugin->learnMode, 0);
    // The controller must reach both the live setting and the stored one.
    EXPECT_EQ(PluginProcess.settings.midiLearnPriorPatchController, 42);
    EXPECT_EQ(SettingsReadInt(U"MIDILearnCCForPriorPatch", false), 42);
    EXPECT_EQ(ui->popupId, kPopupMain);
    EXPECT_EQ(Pixel(15, 15), 0xFF0000FFu);
    EXPECT_FALSE(UITimerPoll(plugin)); // taken once
    // The live setting is process-wide; clearing it keeps controller 42 out of later tests.
    PluginProcess.settings.midiLearnPriorPatchController = 0;
}

TEST_P(UIFrameTest, ABankJobKeepsTheEmptyPageWithItsProgressText) {
    ASSERT_TRUE(Open("box: x = 10 y = 10 w = 20 h = 20 value = ff;", GetParam()));
    // Static, so that the lambda can read it without a capture and still convert to a plain
    // function pointer. It is reset on the next line because it would keep the value true from the
    // run at the other scale.
    static bool finished;
    finished = false;
    UIHooksTable.bankJobFinish = [](void*, MyPlugin*) { return finished; };
    ui->popupId = kPopupEmpty;
    ui->popup = &emptyPage;
    ui->jobProgressText = "Bank import in progress.";
    Full();
    uint32_t dim = Dimmed(UIPaletteColour(PAL_POPUP_STRONG_BACKGROUND));
    EXPECT_EQ(Pixel(15, 15), dim);
    if (UITestFontInstall()) {
        EXPECT_GT(Differing(kUIDesignHeight / 2 - 50, 30, dim), 0); // "Please wait..."
        EXPECT_GT(Differing(kUIDesignHeight / 2 - 20, 30, dim), 0); // the progress text
    }
    WritePicture("frame-bank-job-" + std::to_string(GetParam()) + ".png");
    // The next frame sees the job done, returns to the main page and already paints its box.
    finished = true;
    Full();
    EXPECT_EQ(ui->popupId, kPopupMain);
    EXPECT_EQ(ui->popup, nullptr);
    EXPECT_EQ(Pixel(15, 15), 0xFF0000FFu);
}

TEST_P(UIFrameTest, ModulationAssignmentDimsAndShowsTheRemoveStrip) {
    ASSERT_TRUE(
        Open("dial: param = 'Filter Cutoff' x = 100 y = 100 w = 40 h = 40;\n"
             "box: x = 300 y = 100 w = 60 h = 20;\n",
             GetParam()));
    UIElement* dial = Find("dial");
    UIElement* picker = Find("box");
    ui->assignParameter = kParameterLFO1Assignment1Destination;
    ui->assignPicker = picker;
    // The strip starts 4 units below the picker, whose bottom is at 120, and is centred on it: 280
    // + 50 = 330 = 300 + 30.
    ui->removeAssignX = 280;
    ui->removeAssignY = 124;
    ui->removeAssignW = 100;
    // Any nonzero value is a destination, stored as parameter + 1; 0 means none, and the strip is
    // then not drawn.
    plugin->synth.values[kParameterLFO1Assignment1Destination] = 3;
    Full();
    EXPECT_EQ(Paints(dial), 2); // once normally, once highlighted as a target
    EXPECT_EQ(Paints(picker), 1);
    uint32_t dim = Dimmed(UIPaletteColour(PAL_MOD_DEST_SEL_BACKGROUND));
    EXPECT_EQ(Pixel(700, 500), dim);
    EXPECT_EQ(Pixel(282, 126), Blend(dim, UIPaletteColour(PAL_REMOVE_ASSIGN_FILL)));
    WritePicture("frame-assign-" + std::to_string(GetParam()) + ".png");
    // Without a destination there is nothing to remove.
    plugin->synth.values[kParameterLFO1Assignment1Destination] = 0;
    Full();
    EXPECT_EQ(Pixel(282, 126), dim);
}

TEST_P(UIFrameTest, FileDragHighlightsTheTargets) {
    ASSERT_TRUE(Open("drop_target: x = 100 y = 100 w = 40 h = 40;\nbox: x = 200 y = 100 w = 40 h = 40;", GetParam()));
    // Passed in place of coordinates, the kUIDragEnter pair marks the start of a drag, and
    // kUIDragEnter with kUIDragLeave its end.
    UIDragUpdate(plugin, kUIDragEnter, kUIDragEnter);
    Draw();
    uint32_t dim = Dimmed(UIPaletteColour(PAL_POPUP_MEDIUM_BACKGROUND));
    uint32_t border = Blend(dim, UIPaletteColour(PAL_TARGET_HINT_BORDER));
    // The border reaches outside the target, which starts at 100. Inside it the fill lies over the
    // border colour, so the pixel at 101 takes three blends in all.
    EXPECT_EQ(Pixel(98, 98), border);
    EXPECT_EQ(Pixel(101, 101), Blend(border, UIPaletteColour(PAL_TARGET_HINT_FILL)));
    // The same distance outside the box, which is no drop target, shows just the dimming.
    EXPECT_EQ(Pixel(198, 98), dim);
    EXPECT_EQ(Pixel(500, 500), dim);
    UIDragUpdate(plugin, kUIDragEnter, kUIDragLeave);
    Draw();
    EXPECT_EQ(Pixel(500, 500), kUITestBackground);
}

TEST_P(UIFrameTest, PressedHighlightAndFocusRing) {
    ASSERT_TRUE(
        Open("toggle: param = 'Generator 1 Enable' x = 100 y = 100 w = 20 h = 20;\n"
             "box: x = 300 y = 100 w = 40 h = 20 value = ff;\n",
             GetParam()));
    UIElement* toggle = Find("toggle");
    plugin->synth.values[kParameterGenerator1Enable] = 1;
    Button(CentreX(toggle), CentreY(toggle), kUIButtonLeft, true);
    Draw();
    // The toggle still shows its on colour under the overlay, since the value changes on release
    // and not on press.
    EXPECT_EQ(Pixel(105, 105), Blend(0xFF00C000u, UIPaletteColour(PAL_BUTTON_PRESSED_OVERLAY)));
    Button(CentreX(toggle), CentreY(toggle), kUIButtonLeft, false);
    UIFocusSet(ui, Find("box"));
    Full();
    EXPECT_EQ(Pixel(105, 105), 0xFF400000u); // released: switched off, no overlay
    // The ring is measured in framebuffer pixels, so Pixel, which takes design units, will not do.
    // At 100 % columns 299 and 297 are ring and 296 is background: three pixels wide, and the same
    // at 200 %.
    int32_t left = Pixels(300) - 1, top = Pixels(100);
    EXPECT_EQ(ui->framebuffer.pixels[top * ui->framebuffer.width + left], kUIFocusRingColour);
    EXPECT_EQ(ui->framebuffer.pixels[top * ui->framebuffer.width + left - 2], kUIFocusRingColour);
    EXPECT_EQ(ui->framebuffer.pixels[top * ui->framebuffer.width + left - 3], kUITestBackground);
}

TEST_P(UIFrameTest, TutorialStepDimsAllButItsTarget) {
    ASSERT_TRUE(Open("box: x = 100 y = 100 w = 40 h = 40 value = ff;", GetParam()));
    TutorialStep* step = (TutorialStep*)calloc(1, sizeof(TutorialStep));
    // The target spans 90 to 150, 10 units beyond the box on each side, so the sample at 95 shows
    // undimmed background and those at 80 and 160 fall just outside.
    step->targetX = 90;
    step->targetY = 90;
    step->targetW = 60;
    step->targetH = 60;
    strcpy(step->text, "Turn this dial to change the cutoff frequency of the filter.");
    ui->tutorialStep = step;
    ui->tutorialBox = TutorialBox{400, 12, 250, 30, 200};
    Full();
    uint32_t dim = Dimmed(UIPaletteColour(PAL_POPUP_MEDIUM_BACKGROUND));
    EXPECT_EQ(Pixel(95, 95), kUITestBackground); // inside the target
    EXPECT_EQ(Pixel(105, 105), 0xFF0000FFu);
    EXPECT_EQ(Pixel(80, 120), dim);                                               // left of it
    EXPECT_EQ(Pixel(120, 80), dim);                                               // above
    EXPECT_EQ(Pixel(160, 120), dim);                                              // right
    EXPECT_EQ(Pixel(120, 160), dim);                                              // below
    EXPECT_EQ(Pixel(360, 195), Blend(dim, UIPaletteColour(PAL_MENU_BACKGROUND))); // the text box
    WritePicture("frame-tutorial-" + std::to_string(GetParam()) + ".png");
}
