// The editor's face: the page image behind everything, each dial drawn from
// its frame strips (modulation layer, then value layer, chosen by variant,
// polarity and value), the disabled images and the used indicators. A
// control's pixels must equal the same images drawn alone over the page, at
// 100 and 200 %; a placeholder kind shows its artwork.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "apps/snapshot/EditorSession.h"
#include "editor/Dial.h"
#include "editor/EditorHook.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "platform/headless/PlatformHeadless.h"
#include "tests/TemporaryFolder.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

namespace {

const char* const kPack = TESSARY_BINARY_DIR "/bin/Tessary.component/Contents/Resources/respack.dat";

class EditorArtworkTest : public testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        const char* previous = getenv("HOME");
        if (previous) savedHome = previous;
        hadHome = previous != nullptr;
        setenv("HOME", home.string().c_str(), 1);
        ASSERT_FALSE(home.string().empty());
        std::string message;
        ASSERT_TRUE(EditorSessionStart(&session, kPack, &message)) << message;
        ASSERT_TRUE(EditorSessionOpen(&session, GetParam()));
        ui = session.plugin->ui;
        ASSERT_NE(UIStyleImageVariant(UIStyleImageGet(kStylePageMain)).pixels, nullptr) << "the pack has no page";
    }
    void TearDown() override {
        EditorSessionEnd(&session);
        HeadlessReset();
        if (hadHome)
            setenv("HOME", savedHome.c_str(), 1);
        else
            unsetenv("HOME");
    }

    void Set(const char* name, float value) {
        ParameterSetFromUI(nullptr, session.plugin, ParameterFindByLongName(name), value);
    }
    UIElement* Dial(const char* name) {
        UIElement* e = EditorSessionFind(&session, "dial", name, NAN, 0);
        EXPECT_NE(e, nullptr) << name;
        return e;
    }

    // A frame of the editor's size with the page drawn opaquely.
    std::vector<uint32_t> Page(UIFramebuffer* fb) {
        std::vector<uint32_t> pixels((size_t)ui->framebuffer.width * ui->framebuffer.height, 0);
        *fb = {pixels.data(), ui->framebuffer.width, ui->framebuffer.height};
        UIDrawStyleImageOpaque(fb, UIStyleImageGet(kStylePageMain), 0, 0);
        return pixels;
    }

    // The number of pixels of the element's rectangle that differ.
    int64_t Differences(const UIFramebuffer& expected, const UIElement* e) {
        int32_t scale = UIScaleGet();
        int64_t differ = 0;
        for (int32_t y = e->y * scale / 100; y < (e->y + e->h) * scale / 100; y++)
            for (int32_t x = e->x * scale / 100; x < (e->x + e->w) * scale / 100; x++) {
                size_t at = (size_t)y * expected.width + (size_t)x;
                if (expected.pixels[at] != ui->framebuffer.pixels[at]) differ++;
            }
        return differ;
    }

    TemporaryFolder home{"tessary-artwork"};
    std::string savedHome;
    bool hadHome = false;
    EditorSession session;
    UIState* ui = nullptr;
};

TEST(DialFrameIndex, TruncatesAndClamps) {
    const struct {
        float value;
        int32_t frames, index;
    } cases[] = {{0.0f, 80, 0},  {0.5f, 80, 40}, {0.999f, 80, 79},  {1.0f, 80, 80},  {1.7f, 80, 80},
                 {-0.2f, 80, 0}, {NAN, 80, 0},   {0.505f, 100, 50}, {1.0f, 100, 100}};
    for (const auto& c : cases) EXPECT_EQ(DialFrameIndex(c.value, c.frames), c.index) << c.value;
}

// Each variant and polarity takes its own strips; the modulation layer goes
// under the value layer; the indicator shows whether the value is used.
TEST_P(EditorArtworkTest, DialsAreTheirFrames) {
    const struct {
        const char* parameter;
        float value;
        float variant; // 0: as the layout has it
        UIStyleFamily modulation, strip;
        int32_t index;
        UIStyleImageId indicator;
        int32_t indicatorShift; // placed at (5, 6) from the element's corner moved by this
        bool onEnvelope;        // over the envelope unit's background
    } cases[] = {
        {"Filter Cutoff", 0.5f, 0, kStyleFamilyDialNormalUniModLayer, kStyleFamilyDialNormalUniMainLayer, 40,
         kStyleUsedIndicator, -2, false},
        {"Filter Cutoff", 0.0f, 0, kStyleFamilyDialNormalUniModLayer, kStyleFamilyDialNormalUniMainLayer, 0,
         kStyleUnusedIndicator, 1, false},
        {"Generator 1 Pan", 0.5f, 0, kStyleFamilyDialNormalBiModLayer, kStyleFamilyDialNormalBiMainLayer, 40,
         kStyleUnusedIndicator, 1, false},
        {"Envelope 1 Attack Curve", 0.75f, 0, kStyleFamilyDialSmallBiModLayer, kStyleFamilyDialSmallBiMainLayer, 60,
         kStyleUsedIndicator, -4, true},
        {"Filter Drive", 0.3f, kDialVariantSlider, kStyleFamilySliderModLayer, kStyleFamilySlider, 30,
         kStyleUsedIndicator, -2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.parameter) + " at " + std::to_string(c.value));
        UIElement* e = Dial(c.parameter);
        ASSERT_NE(e, nullptr);
        float variant = UIElementValueFloat(e);
        if (c.variant) UIElementSetValueFloat(e, c.variant);
        Set(c.parameter, c.value);
        DisplayFeed& feed = session.plugin->display;
        feed.active = 1;
        feed.modulationAmounts[e->parameter] = 0.125f;
        EditorSessionDraw(&session);
        feed.modulationAmounts[e->parameter] = 0.0f;
        feed.active = 0;
        UIFramebuffer expected;
        std::vector<uint32_t> pixels = Page(&expected);
        if (c.onEnvelope)
            UIDrawStyleImage(&expected, UIStyleImageGet(kStyleBackgroundEnvelopeModulator), 88, 298, true);
        // The modulation layer shows the value plus what the feed adds.
        int32_t frames = c.variant == kDialVariantSlider ? 100 : 80;
        int32_t modulationIndex = DialFrameIndex(c.value + 0.125f, frames);
        UIDrawStyleImage(&expected, UIStyleStrip(c.modulation) + modulationIndex, e->x, e->y, true);
        UIDrawStyleImage(&expected, UIStyleStrip(c.strip) + c.index, e->x, e->y, true);
        UIDrawStyleImage(&expected, UIStyleImageGet(c.indicator), e->x + 5 + c.indicatorShift,
                         e->y + 6 + c.indicatorShift, true);
        EXPECT_EQ(Differences(expected, e), 0);
        // Another frame of the same strip is not what was drawn.
        UIDrawStyleImage(&expected, UIStyleStrip(c.strip) + (c.index + 20) % 80, e->x, e->y, true);
        EXPECT_GT(Differences(expected, e), 0);
        UIElementSetValueFloat(e, variant);
    }
}

// A switched-off unit's dials show the disabled image and a faint indicator.
TEST_P(EditorArtworkTest, DisabledDialsShowTheDisabledImage) {
    Set("Generator 2 Enable", 0.0f);
    Set("Generator 2 Volume", 0.0f);
    EditorSessionDraw(&session);
    UIElement* e = Dial("Generator 2 Volume");
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->disabled);
    UIFramebuffer expected;
    std::vector<uint32_t> pixels = Page(&expected);
    UIDrawStyleImage(&expected, UIStyleImageGet(kStyleDialDisabledNormal), e->x, e->y, true);
    UIDrawStyleImageAlpha(&expected, UIStyleImageGet(kStyleUnusedIndicator), e->x + 6, e->y + 7, 96);
    EXPECT_EQ(Differences(expected, e), 0);
}

// Where nothing is drawn over it, the frame is the page.
TEST_P(EditorArtworkTest, ThePageIsBehindEverything) {
    EditorSessionDraw(&session);
    UIFramebuffer expected;
    std::vector<uint32_t> pixels = Page(&expected);
    UIElement corner = {};
    corner.x = 0;
    corner.y = 0;
    corner.w = 180; // the name printed in the header's left corner
    corner.h = 44;
    EXPECT_EQ(Differences(expected, &corner), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorArtworkTest, testing::Values(100, 200),
                         [](const testing::TestParamInfo<int32_t>& info) { return std::to_string(info.param); });

} // namespace
