// The other parameter widgets through the adapter: toggles and radios, the
// modulation destination picker and the assignment it starts, the voice
// count, the xy pad, and the high-contrast decorations that never take the
// pointer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "editor/EditorHook.h"
#include "editor/Widgets.h"
#include "engine/PluginProcess.h"
#include "library/Settings.h"
#include "tests/editor/EditorFixture.h"
#include "ui/toolkit/UIPalette.h"

TEST_F(EditorTest, TogglesFlipAndRadiosChooseTheirValue) {
    UIElement* invert = Find("toggle", "Generator 1 Invert");
    Click(invert);
    EXPECT_EQ(Value("Generator 1 Invert"), 1.0f);
    Click(invert);
    EXPECT_EQ(Value("Generator 1 Invert"), 0.0f);
    // Released outside: nothing; dragged back inside before the release: a click.
    Press(invert);
    EditorSessionMove(&session, 0, 0);
    Release();
    EXPECT_EQ(Value("Generator 1 Invert"), 0.0f);

    UIElement* bandPass = Find("radio", "Filter Mode", 3.0f);
    for (float value : {1.0f, 3.0f}) {
        Set("Filter Mode", value);
        Click(bandPass);
        EXPECT_EQ(Value("Filter Mode"), 3.0f);
    }
    uint32_t kind = 0;
    bandPass->handler(nullptr, ui, plugin, bandPass, kUIMessageKindQuery, &kind);
    EXPECT_EQ(kind, 5u);
    invert->handler(nullptr, ui, plugin, invert, kUIMessageKindQuery, &kind);
    EXPECT_EQ(kind, 7u);
}

TEST_F(EditorTest, ADestinationIsPickedByClickingItsTarget) {
    UIElement* picker = Find("pick_modulation_destination", "LFO 1 Assignment 1 Destination");
    Click(picker);
    EXPECT_EQ(ui->assignParameter, P("LFO 1 Assignment 1 Destination"));
    EXPECT_EQ(ui->removeAssignX, picker->x + picker->w / 2 - 50);
    EXPECT_EQ(ui->removeAssignY, picker->y + picker->h + 4);
    Click(Find("dial", "Filter Cutoff"));
    EXPECT_EQ(Value("LFO 1 Assignment 1 Destination"), (float)(P("Filter Cutoff") + 1));
    EXPECT_EQ(ui->assignParameter, -1);

    // A second picker pressed while one waits cancels the wait.
    Click(picker);
    Click(Find("pick_modulation_destination", "LFO 1 Assignment 2 Destination"));
    EXPECT_EQ(ui->assignParameter, -1);
    // A target that is not modulatable ends the wait without assigning.
    Click(picker);
    Click(Find("toggle", "Generator 1 Retrigger"));
    EXPECT_EQ(ui->assignParameter, -1);
    EXPECT_EQ(Value("LFO 1 Assignment 1 Destination"), (float)(P("Filter Cutoff") + 1));
    EXPECT_EQ(Value("Generator 1 Retrigger"), 0.0f);
    // "Remove assign" clears it.
    Click(picker);
    int32_t x = (ui->removeAssignX + 50) * session.scale / 100, y = (ui->removeAssignY + 10) * session.scale / 100;
    EditorSessionButton(&session, x, y, kUIButtonLeft, true);
    EditorSessionButton(&session, x, y, kUIButtonLeft, false);
    EXPECT_EQ(Value("LFO 1 Assignment 1 Destination"), 0.0f);
}

TEST_F(EditorTest, ADestinationOnASwitchedOffUnitIsOutlined) {
    UIElement* picker = Find("pick_modulation_destination", "LFO 1 Assignment 1 Destination");
    Set("LFO 1 Assignment 1 Destination", (float)(P("Generator 2 Volume") + 1));
    Set("Generator 2 Enable", 1.0f);
    uint32_t outline = UIPaletteColour(PAL_ASSIGN_INVALID_OUTLINE);
    uint32_t on = Pixel(picker->x, picker->y + picker->h / 2);
    Set("Generator 2 Enable", 0.0f);
    uint32_t off = Pixel(picker->x, picker->y + picker->h / 2);
    EXPECT_NE(on, off);
    uint32_t expected = on;
    UIBlendPixel(&expected, outline, outline >> 24);
    EXPECT_EQ(off, expected);
    // A value outside the destinations draws "(assign)" and indexes nothing.
    for (float value : {-3.0f, 277.0f, 1e30f, NAN}) {
        Set("LFO 1 Assignment 1 Destination", value);
        EXPECT_EQ(Pixel(picker->x, picker->y + picker->h / 2), on) << value;
    }
}

// "Click target..." is wider than a picker: it must not run over the tab
// column on the left or the amount dial on the right. The frame waiting on
// a shown picker differs from one waiting on a hidden picker only inside
// the shown picker's column.
TEST_P(EditorScaleTest, TheClickTargetHintStaysInItsPickersColumn) {
    UIElement* picker = Find("pick_modulation_destination", "LFO 1 Assignment 1 Destination");
    ASSERT_NE(picker, nullptr);
    auto frameWaitingOn = [&](const char* parameter) {
        ui->assignParameter = P(parameter);
        EditorSessionDraw(&session);
        const UIFramebuffer& fb = ui->framebuffer;
        return std::vector<uint32_t>(fb.pixels, fb.pixels + (size_t)fb.width * fb.height);
    };
    std::vector<uint32_t> hidden = frameWaitingOn("LFO 2 Assignment 1 Destination");
    std::vector<uint32_t> shown = frameWaitingOn("LFO 1 Assignment 1 Destination");
    ui->assignParameter = -1;
    const UIFramebuffer& fb = ui->framebuffer;
    int32_t left = picker->x * session.scale / 100, right = (picker->x + picker->w) * session.scale / 100;
    int32_t inside = 0, outside = 0;
    for (uint32_t y = 0; y < fb.height; y++)
        for (uint32_t x = 0; x < fb.width; x++) {
            bool differs = shown[(size_t)y * fb.width + x] != hidden[(size_t)y * fb.width + x];
            ((int32_t)x >= left && (int32_t)x < right ? inside : outside) += differs;
        }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

TEST(PolyphonyText, VoicesAndTheLimit) {
    const struct {
        uint32_t sounding;
        float mono, limit, legato;
        const char* text;
    } cases[] = {
        {7, 0, 17, 0, "7/16"}, {7, 1, 17, 0, "7/1"},  {12, 0, 0, 0, "12/32"}, {3, 1, 0, 1, "3/1*"},
        {0, 0, 3, 0, "0/2"},   {5, 0, 34, 0, "5/32"}, {7, 0, 17, 1, "7/1*"},  {120, 0, NAN, 0, "99/32"},
    };
    for (const auto& c : cases) {
        char text[8];
        PolyphonyText(c.sounding, c.mono, c.limit, c.legato, text);
        EXPECT_STREQ(text, c.text) << c.sounding << " " << c.limit;
    }
}

TEST_P(EditorScaleTest, TheXYPadMovesBothParametersByTheMotion) {
    UIElement* pad = Find("xy_pad", "Filter Cutoff");
    Set("Filter Cutoff", 0.2f);
    Set("Filter Resonance", 0.2f);
    Press(pad);
    EditorSessionMoveRelative(&session, 100, -100);
    EXPECT_NEAR(Value("Filter Cutoff"), 0.7f, 1e-5f);
    EXPECT_NEAR(Value("Filter Resonance"), 0.7f, 1e-5f);
    EditorSessionMoveRelative(&session, 100, 0); // past the end, and back
    EditorSessionMoveRelative(&session, -20, 0);
    EXPECT_NEAR(Value("Filter Cutoff"), 0.9f, 1e-5f);
    Release();
    EXPECT_EQ(EditorSessionTakeGestures(&session), "begin:1 begin:2 end:2 end:1");
}

// The pad's two lines meet under a handle: the same handle wherever they
// meet, and gone from where they met before.
TEST_P(EditorScaleTest, TheXYPadWearsAHandleWhereItsLinesCross) {
    UIElement* pad = Find("xy_pad", "Filter Cutoff");
    auto crossing = [&](float x, float y) {
        Set("Filter Cutoff", x);
        Set("Filter Resonance", y);
        int32_t column = pad->x + 5 + (int32_t)(x * (float)(pad->w - 12));
        int32_t row = pad->y + 5 + (int32_t)((1.0f - y) * (float)(pad->h - 12));
        return std::pair<int32_t, int32_t>{column + 1, row + 1};
    };
    auto [x1, y1] = crossing(0.5f, 0.5f);
    uint32_t handle = Pixel(x1, y1);
    EXPECT_NE(handle, UIPaletteColour(PAL_XY_PAD_INDICATOR_LINES) | 0xFF000000u);
    auto [x2, y2] = crossing(0.2f, 0.8f);
    EXPECT_EQ(Pixel(x2, y2), handle);
    EXPECT_NE(Pixel(x1, y1), handle);
}

TEST_P(EditorScaleTest, EveryControlTakesThePointerAtItsCentre) {
    // Nothing lies over a control: no group, background or neighbour. (A
    // decoration that names a parameter, to dim with its unit, takes no
    // pointer.)
    auto shown = [&](const UIElement* e) {
        for (; e; e = e->parentList ? e->parentList->owner : nullptr)
            if (!UIElementIsVisible(&plugin->synth, ui, e)) return false;
        return true;
    };
    for (UIElement* e : EditorSessionElements(&session)) {
        const char* kind = EditorKindName(e);
        if (!kind || e->parameter < 0 || e->disabled || (e->flags & kUIFlagNoHit) || !shown(e)) continue;
        UIElement* hit = UIHitTestLayers(e->x + e->w / 2, e->y + e->h / 2, ui, &plugin->synth);
        EXPECT_EQ(hit, e) << kind << " " << ParameterTable[e->parameter].longName << " lies under "
                          << (hit ? EditorKindName(hit) : "nothing");
    }
}

// Check boxes, the menu buttons and the voice count's ground are the skin's
// images, composed here over the page the way the widgets paint them.
TEST_P(EditorScaleTest, SwitchesAndMenuButtonsWearTheirImages) {
    Set("Generator 1 Invert", 0.0f);
    Set("Generator 1 Key Track", 1.0f);
    Set("Generator 2 Enable", 0.0f);
    Set("Generator 2 Retrigger", 1.0f);
    EditorSessionDraw(&session);
    EditorSessionDraw(&session); // the first paint marks switched-off units
    std::vector<uint32_t> pixels;
    UIFramebuffer expected = PageCanvas(&pixels);
    const struct {
        UIElement* e;
        UIStyleImageId image;
        int32_t dx;
        uint32_t alpha;
    } cases[] = {
        {Find("toggle", "Generator 1 Invert"), kStyleCheckboxOff, 0, 255},
        {Find("toggle", "Generator 1 Key Track"), kStyleCheckboxOn, 0, 255},
        {Find("toggle", "Generator 2 Retrigger"), kStyleCheckboxOn, 0, kWidgetDisabledCheckboxOpacity},
        {Find("button_pitch_bend"), kStylePitchBendButton, -4, 255},
        {Find("button_grid_settings", nullptr, 0.0f), kStyleGridButton, -4, 255},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.e, nullptr);
        UIStyleImage* image = UIStyleImageGet(c.image);
        if (c.alpha < 255)
            UIDrawStyleImageAlpha(&expected, image, c.e->x + c.dx, c.e->y, c.alpha);
        else
            UIDrawStyleImage(&expected, image, c.e->x + c.dx, c.e->y, true);
        EXPECT_EQ(DifferingPixels(expected, c.e->x + c.dx, c.e->y, (int32_t)image->width, c.e->h), 0) << image->name;
    }
    // Right of its centred text the voice count shows the page under it.
    UIElement* voices = Find("polyphony");
    ASSERT_NE(voices, nullptr);
    EXPECT_EQ(DifferingPixels(expected, voices->x + voices->w - 14, voices->y, 12, voices->h), 0);
}

// In the high-contrast skin the names on a switched-off generator dim with
// its controls: the curves' names as the dials' and switches' labels.
TEST_P(EditorScaleTest, HighContrastNamesDimWithTheirGenerator) {
    struct NormalSkinAtTheEnd {
        ~NormalSkinAtTheEnd() { SettingsSetScaleAndSkin(0, 1); }
    } restore;
    SettingsSetScaleAndSkin(0, kUISkinHighContrast);
    struct Name {
        const char* what;
        UIElement* e;
        int32_t x, y, w, h; // the text's row, from the element
    };
    auto curveName = [&](int32_t nth) {
        UIElement* e = Find("hc_label", "Generator 2 Enable", NAN, nth);
        return e ? Name{"curve name", e, e->x, e->y, e->w, 12} : Name{"curve name", nullptr, 0, 0, 0, 0};
    };
    UIElement* dial = Find("dial", "Generator 2 Volume");
    UIElement* toggle = Find("toggle", "Generator 2 Retrigger");
    ASSERT_TRUE(dial && toggle);
    const Name names[] = {
        curveName(0),
        curveName(1),
        curveName(2),
        {"dial label", dial, dial->x, dial->y + dial->h + 1, dial->w, 12},
        {"switch label", toggle, toggle->x + 19, toggle->y, toggle->w - 19, 15},
    };
    // The brightest channel of the text's row.
    auto brightest = [&](const Name& n) {
        EditorSessionDraw(&session);
        const UIFramebuffer& fb = ui->framebuffer;
        int32_t scale = session.scale;
        uint32_t most = 0;
        for (int32_t y = n.y * scale / 100; y < (n.y + n.h) * scale / 100; y++)
            for (int32_t x = n.x * scale / 100; x < (n.x + n.w) * scale / 100; x++) {
                uint32_t p = fb.pixels[(size_t)y * fb.width + x];
                most = std::max({most, p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF});
            }
        return most;
    };
    for (const Name& n : names) {
        ASSERT_NE(n.e, nullptr) << n.what;
        Set("Generator 2 Enable", 1.0f);
        EXPECT_EQ(brightest(n), 0xFFu) << n.what;
        Set("Generator 2 Enable", 0.0f);
        uint32_t dimmed = brightest(n);
        EXPECT_GE(dimmed, 0x80u) << n.what; // still legible
        EXPECT_LE(dimmed, 0xCCu) << n.what;
    }
}

// Where the normal skins' artwork draws a well, prints a name or a button,
// the high-contrast skin draws its own: the xy pad's outline, an empty
// effect slot's name, label boxes for the effect slots' buttons.
TEST_P(EditorScaleTest, HighContrastDrawsWhatTheArtworkWould) {
    struct NormalSkinAtTheEnd {
        ~NormalSkinAtTheEnd() { SettingsSetScaleAndSkin(0, 1); }
    } restore;
    SettingsSetScaleAndSkin(0, kUISkinHighContrast);
    UIElement* pad = Find("xy_pad");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(Pixel(pad->x, pad->y) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(Pixel(pad->x + pad->w / 2, pad->y) & 0xFFFFFF, 0xFFFFFFu);
    // The second slot's name, in white, while it is empty.
    Set("Effect Slot 2", 0.0f);
    EditorSessionDraw(&session);
    const UIFramebuffer& fb = ui->framebuffer;
    int32_t scale = session.scale, white = 0;
    for (int32_t y = 622 * scale / 100; y < 638 * scale / 100; y++)
        for (int32_t x = (349 + 18) * scale / 100; x < (349 + 118) * scale / 100; x++)
            white += (fb.pixels[(size_t)y * fb.width + x] & 0xFFFFFF) == 0xFFFFFFu;
    EXPECT_GT(white, 0);
    // The shown effect's Move and Remove buttons as label boxes, green edged.
    int32_t boxes = 0;
    for (UIElement* e : EditorSessionElements(&session)) {
        const char* kind = EditorKindName(e);
        bool shown = true;
        for (const UIElement* at = e; at; at = at->parentList ? at->parentList->owner : nullptr)
            shown = shown && UIElementIsVisible(&plugin->synth, ui, at);
        if (!kind || !shown || (strcmp(kind, "button_move_unit") != 0 && strcmp(kind, "button_delete_unit") != 0))
            continue;
        boxes++;
        EXPECT_EQ(fb.pixels[(size_t)(e->y * scale / 100) * fb.width + (size_t)(e->x * scale / 100)] & 0xFFFFFF,
                  0x00FF00u)
            << kind;
    }
    EXPECT_GT(boxes, 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorScaleTest, ::testing::Values(100, 200));
