// The synth panel through the real editor: tab switchers, the effect slots
// (add, remove, move with its popup, enable sync), the copy menus of the
// envelope and generator panels, and copies by long-name pattern.
#include <cstring>

#include "editor/EffectMenus.h"
#include "editor/Popups.h"
#include "editor/SynthPanel.h"
#include "editor/UnitCopy.h"
#include "tests/editor/PanelTestSupport.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIStyleImage.h"

namespace {

class SynthPanelTest : public PanelTest {
protected:
    std::vector<int32_t> UnitParameters(int32_t unit) {
        std::vector<int32_t> out;
        for (int32_t p = 0; p < kParameterCount; p++)
            if (ParameterTable[p].unit == unit) out.push_back(p);
        return out;
    }
    // Gives every parameter of a unit a distinct value of its own range.
    void Scatter(int32_t unit) {
        float v = 0.05f;
        for (int32_t p : UnitParameters(unit)) {
            ParameterSetFromUI(nullptr, Plugin(), p, ParameterValueSanitise(p, v));
            v += 0.037f;
            if (v > 0.95f) v -= 0.9f;
        }
    }
};

TEST_P(SynthPanelTest, TabPressesShowOnePanelPerArea) {
    const struct {
        float which;
        int32_t tab;
        uint32_t before, after;
    } cases[] = {
        {1.0f, 1, 0x40100, 0x80100},   // LFO 2: envelope bits stay
        {3.0f, 2, 0x40200, 0x48000},   // Matrix while Envelope 2 shows: 8-17 cleared
        {2.0f, 2, 0x42000, 0x40400},   // Envelope 3 hides Math 1
        {2.0f, 0, 0x100200, 0x100100}, // Envelope 1; LFO 3 stays
    };
    for (const auto& c : cases) {
        UI()->tabMask = c.before;
        EditorSessionDraw(&session);
        UIElement* switcher = Find("tab_switcher", c.which);
        ASSERT_NE(switcher, nullptr);
        ClickAt(switcher, kTabWidth / 2, kTabHeight * c.tab + kTabHeight / 2);
        EXPECT_EQ(UI()->tabMask, c.after) << std::hex << c.before << " which " << c.which;
    }
}

// A full frame starts from a kept ground (the page with the unit panels
// shown): after every change of tabs and effect slots the frame must be
// the one a fresh ground gives, and the panels must be there.
TEST_P(SynthPanelTest, TheKeptGroundFollowsTabsAndEffectSlots) {
    auto frame = [&](bool fresh) {
        if (fresh) UI()->editor->ground.key = 0;
        UI()->dirty = 1;
        EditorSessionDraw(&session);
        const UIFramebuffer& fb = UI()->framebuffer;
        return std::vector<uint32_t>(fb.pixels, fb.pixels + (size_t)fb.width * fb.height);
    };
    int32_t slot2 = ParameterFindByLongName("Effect Slot 2");
    const struct {
        uint32_t tabMask;
        float slot2;
    } states[] = {{0x40100, 0}, {0x48000, 0}, {0x48000, 4}, {0x102000, 4}, {0x102000, 6}, {0x40100, 0}};
    std::vector<uint32_t> previous;
    for (const auto& state : states) {
        UI()->tabMask = state.tabMask;
        ParameterSetFromUI(nullptr, Plugin(), slot2, state.slot2);
        std::vector<uint32_t> kept = frame(false);
        EXPECT_TRUE(kept == frame(true)) << std::hex << state.tabMask << " slot 2 at " << state.slot2;
        EXPECT_FALSE(kept == previous) << std::hex << state.tabMask << " slot 2 at " << state.slot2;
        previous = kept;
    }
}

// While MIDI learn waits, the frame is the bare page under the dimming:
// no panel of the kept ground shows through.
TEST_P(SynthPanelTest, AFrameWaitingForMIDILearnShowsTheBarePage) {
    EditorSessionDraw(&session); // the ground with the panels is made
    Plugin()->learnMode = 1;
    Plugin()->learnedController = 0;
    UI()->dirty = 1;
    EditorSessionDraw(&session);
    const UIFramebuffer& fb = UI()->framebuffer;
    UIImage page = UIStyleImageVariant(UIStyleImageGet(kStylePageMain));
    uint32_t dim = UIPaletteColour(PAL_POPUP_STRONG_BACKGROUND);
    for (auto [x, y] : {std::pair{300, 380}, std::pair{300, 540}, std::pair{100, 660}}) {
        size_t at = (size_t)Pixels(y) * fb.width + (size_t)Pixels(x);
        uint32_t expected = page.pixels[(size_t)Pixels(y) * page.width + (size_t)Pixels(x)];
        UIBlendPixel(&expected, dim, dim >> 24);
        EXPECT_EQ(fb.pixels[at], expected) << x << ", " << y;
    }
    Plugin()->learnMode = 0;
}

TEST_P(SynthPanelTest, AnEffectGoesIntoTheFirstFreeInstanceAndIsSwitchedOn) {
    Set(kParameterEffectSlot1, 3.0f); // Bitcrusher 1
    Set(kParameterEffectSlot2, 0.0f);
    Set(kParameterEffectSlot3, 0.0f);
    Set(kParameterBitcrusherEnable + 1, 0.0f);
    Expect("menu \"Bitcrusher\"");
    ClickAt(Find("button_add_effect", NAN, "Effect Slot 3"));
    EXPECT_EQ(Value(kParameterEffectSlot3), 35.0f);
    EXPECT_EQ(Value(kParameterBitcrusherEnable + 1), 1.0f);

    // Removing instance 2 from slot 3 empties it and switches it off.
    EditorSessionDraw(&session);
    ClickAt(Find("button_delete_unit", (float)(kEffectUnitFirst + 34)));
    EXPECT_EQ(Value(kParameterEffectSlot3), 0.0f);
    EXPECT_EQ(Value(kParameterBitcrusherEnable + 1), 0.0f);
    EXPECT_EQ(Value(kParameterEffectSlot1), 3.0f);
}

TEST_P(SynthPanelTest, AnEffectMovesThroughThePopup) {
    Set(kParameterEffectSlot1, 4.0f); // Flanger 1
    Set(kParameterEffectSlot2, 1.0f); // Trancegate 1
    Set(kParameterEffectSlot3, 0.0f);
    ClickAt(Find("button_move_unit", (float)(kEffectUnitFirst + 3)));
    EXPECT_EQ(UI()->popupId, kPopupMoveEffect);
    EditorSessionDraw(&session);
    // The add buttons are not drawn while the popup is open; the page dims.
    ClickAt(Find("button_move_here", 2.0f));
    EXPECT_EQ(UI()->popupId, 0);
    EXPECT_EQ(Value(kParameterEffectSlot1), 0.0f);
    EXPECT_EQ(Value(kParameterEffectSlot3), 4.0f);
    EXPECT_EQ(Value(kParameterEffectSlot2), 1.0f);
}

// While a target slot is chosen, the "Move here" buttons cover none of the
// slots' controls, whichever effects the slots hold.
TEST_P(SynthPanelTest, MoveHereButtonsCoverNoControl) {
    const float slotValues[][3] = {{1, 5, 4}, {2, 3, 6}, {5, 0, 6}};
    for (const auto& values : slotValues) {
        for (int32_t k = 0; k < 3; k++) Set(kParameterEffectSlot1 + k, values[k]);
        EditorSessionDraw(&session);
        UIElement* move = nullptr;
        for (UIElement* e : EditorSessionElements(&session))
            if (e->handler == MoveUnitButtonMessage && UIElementIsVisible(&Plugin()->synth, UI(), e)) move = e;
        ASSERT_NE(move, nullptr);
        ClickAt(move);
        ASSERT_EQ(UI()->popupId, kPopupMoveEffect);
        EditorSessionDraw(&session);
        std::vector<const UIElement*> buttons, controls;
        for (int32_t k = 0; k < 3; k++) buttons.push_back(Find("button_move_here", (float)k));
        UIElementList* main = UI()->mainList;
        std::vector<UIElementList*> lists = {main};
        while (!lists.empty()) {
            UIElementList* list = lists.back();
            lists.pop_back();
            for (uint64_t i = 0; list && i < list->count; i++) {
                UIElement* e = list->elements[i];
                if (!e || !UIElementIsVisible(&Plugin()->synth, UI(), e)) continue;
                const char* kind = EditorKindName(e);
                bool control = e->parameter >= 0 || (kind && (!strcmp(kind, "trancegate") ||
                                                              !strcmp(kind, "pattern_delay_editor") ||
                                                              !strcmp(kind, "button_move_unit") ||
                                                              !strcmp(kind, "button_delete_unit")));
                if (control) controls.push_back(e);
                lists.push_back(e->childList);
            }
        }
        for (const UIElement* b : buttons) {
            ASSERT_NE(b, nullptr);
            for (const UIElement* c : controls) {
                bool apart = b->x + b->w <= c->x || c->x + c->w <= b->x || b->y + b->h <= c->y || c->y + c->h <= b->y;
                EXPECT_TRUE(apart) << "slots " << values[0] << " " << values[1] << " " << values[2] << ": button "
                                   << UIElementValueFloat(b) << " over " << (EditorKindName(c) ? EditorKindName(c) : "?")
                                   << " at " << c->x << ", " << c->y;
            }
        }
        PopupOpen(UI(), kPopupMain);
    }
}

TEST_P(SynthPanelTest, EnableSyncFollowsTheSlots) {
    Set(kParameterEffectSlot1, 1.0f); // Trancegate 1, enabled below
    Set(kParameterEffectSlot2, 0.0f);
    Set(kParameterEffectSlot3, 0.0f);
    Set(kParameterTrancegateEnable, 0.7f);
    Set(kParameterTrancegateEnable + 1, 1.0f); // held by no slot
    Set(kParameterFlangerEnable, 0.2f);
    EffectEnableSync(Synth(), Plugin());
    EXPECT_EQ(Value(kParameterTrancegateEnable), 1.0f);
    EXPECT_EQ(Value(kParameterTrancegateEnable + 1), 0.0f);
    EXPECT_EQ(Value(kParameterFlangerEnable), 0.0f);
}

TEST_P(SynthPanelTest, AnEnvelopeCopiesAnother) {
    Scatter(10);
    Expect("menu \"Copy from Envelope 3\"");
    ClickAt(Find("button_copy", 8.0f));
    std::vector<int32_t> from = UnitParameters(10), to = UnitParameters(8);
    ASSERT_EQ(from.size(), to.size());
    ASSERT_FALSE(from.empty());
    for (size_t i = 0; i < from.size(); i++) EXPECT_EQ(Value(to[i]), Value(from[i])) << ParameterTable[to[i]].longName;
    EXPECT_NE(Transcript().find("\"Copy from Envelope 2\""), std::string::npos);
    EXPECT_EQ(Transcript().find("\"Copy from Envelope 1\""), std::string::npos);
}

TEST_P(SynthPanelTest, AGeneratorCopiesTheOtherWithItsCurves) {
    Scatter(1);
    for (int32_t c = 3; c < 6; c++)
        SetCurve(c, {{0.0f, 0.1f * (float)c, 0}, {0.4f, 0.9f, 1.5f}, {1.0f, 0.3f, -2.0f}}, 1);
    Expect("menu \"Copy from Generator 2\"");
    ClickAt(Find("button_copy", 0.0f));
    std::vector<int32_t> from = UnitParameters(1), to = UnitParameters(0);
    ASSERT_EQ(from.size(), to.size());
    for (size_t i = 0; i < from.size(); i++) EXPECT_EQ(Value(to[i]), Value(from[i])) << ParameterTable[to[i]].longName;
    for (int32_t c = 0; c < 3; c++) {
        std::vector<ShapePoint> copy = Points(c), source = Points(c + 3);
        ASSERT_EQ(copy.size(), source.size());
        for (size_t i = 0; i < copy.size(); i++) {
            EXPECT_EQ(copy[i].x, source[i].x);
            EXPECT_EQ(copy[i].y, source[i].y);
            EXPECT_EQ(copy[i].curvature, source[i].curvature);
        }
        EXPECT_EQ(Curve(c).loopPoint, 1);
    }
}

TEST_P(SynthPanelTest, ParametersCopyByLongNamePattern) {
    int32_t volume1 = ParameterFindByLongName("Generator 1 Volume"),
            volume2 = ParameterFindByLongName("Generator 2 Volume");
    int32_t pan1 = ParameterFindByLongName("Generator 1 Pan"), pan2 = ParameterFindByLongName("Generator 2 Pan");
    ASSERT_GE(volume1, 0);
    ASSERT_GE(pan1, 0);
    Set(volume1, 0.3f);
    Set(pan1, 0.8f);
    EXPECT_GT(UnitCopyParametersByPattern(Synth(), Plugin(), "Generator 1 *", "Generator 2 *"), 2);
    EXPECT_EQ(Value(volume2), 0.3f);
    EXPECT_EQ(Value(pan2), 0.8f);

    // Without '*' a pattern needs a longer name, so its own never matches.
    Set(volume1, 0.6f);
    EXPECT_EQ(UnitCopyParametersByPattern(Synth(), Plugin(), "Generator 1 Volume", "Generator 2 Volume"), 0);
    EXPECT_EQ(Value(volume2), 0.3f);
}

TEST_P(SynthPanelTest, PickersShowTheirItemAndOfferTheirMenus) {
    UI()->tabMask = 0x48000;            // the matrix and LFO 1
    Set(kParameterMatrixSource1, 0.0f); // and a frame, which shows it
    UIElement* source = Find("pick_modulation_source", NAN, "Matrix Source 1");
    ASSERT_NE(source, nullptr);
    // 24 sources in natural order, none checked; choosing one sets its index + 1.
    Expect("menu \"LFO 1\"");
    ClickAt(source);
    std::string shown = Transcript();
    EXPECT_EQ(shown.find("\"*"), std::string::npos) << shown;
    EXPECT_GE(Value(kParameterMatrixSource1), 1.0f);

    int32_t quantize = ParameterFindByLongName("Master Coarse Pitch Quantize");
    Set(quantize, 2.0f);
    HeadlessTranscriptClear();
    Expect("menu \"Snap pitch to octaves after modulation\"");
    ClickAt(Find("pick_pitch_quantize", NAN));
    EXPECT_NE(Transcript().find("\"Snap pitch to semitones after modulation\"*"), std::string::npos) << Transcript();
    EXPECT_EQ(Value(quantize), 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Scales, SynthPanelTest, testing::Values(100, 200), PanelScaleName);

} // namespace
