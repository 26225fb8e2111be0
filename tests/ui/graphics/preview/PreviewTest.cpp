// Waveform and spectrum previews drawn into a small framebuffer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ui/graphics/ImageWrite.h"
#include "ui/graphics/Preview.h"

namespace {

const uint32_t black = 0xFF000000u;
const uint32_t green = 0x00FF00u;
const int32_t guardRows = 4;

// A framebuffer with guard rows below it that nothing may touch.
struct TestScreen {
    std::vector<uint32_t> storage;
    UIFramebuffer fb;
    FFTTable fft;
    WaveformContext ui;
    TestScreen(uint32_t width, uint32_t height) : storage((size_t)width * (height + guardRows), black) {
        fb = {storage.data(), width, height};
        FFTInitialise(&fft, 128);
        ui = {&fb, 100, 0, false, 0xFF202020u, &fft};
    }
    ~TestScreen() { FFTShutdown(&fft); }
    uint32_t At(int32_t x, int32_t y) const { return storage[(size_t)y * fb.width + x]; }
    bool GuardIntact() const {
        for (size_t i = (size_t)fb.width * fb.height; i < storage.size(); i++)
            if (storage[i] != black) return false;
        return true;
    }
    bool Untouched() const {
        for (uint32_t p : storage)
            if (p != black) return false;
        return true;
    }
};

std::vector<float> Constant(float v) { return std::vector<float>(128, v); }

// Green channel after blending green at alpha a over black.
uint32_t GreenAt(int a) { return black | (uint32_t)((255 * a) >> 8) << 8; }

} // namespace

// A silent trace: a line on the middle row, the glow fading in above it and
// out below it, and no "between" band.
TEST(Preview, SilentTraceIsAMiddleLineWithGlow) {
    TestScreen screen(160, 70);
    std::vector<float> zero = Constant(0.0f);
    WaveformDraw(&screen.ui, 10, 10, 128, 40, zero.data(), 0, 0, green, 0, 0.8f, 0.5f);
    // X = 10, Y = 10, H = 40, B = 20, baseline and zero row 30.
    for (int32_t x = 10; x < 138; x++) {
        ASSERT_EQ(screen.At(x, 30), 0xFF00FF00u) << x;
        EXPECT_EQ(screen.At(x, 10), black);                           // alpha 0 at the top
        EXPECT_EQ(screen.At(x, 29), GreenAt((85 * 19 / 20) / 2));     // above, just over the baseline
        EXPECT_EQ(screen.At(x, 31), GreenAt((85 - 85 * 1 / 20) / 2)); // below
        EXPECT_EQ(screen.At(x, 50), black);                           // alpha 0 at Y + H
    }
    EXPECT_EQ(screen.At(9, 30), black);
    EXPECT_EQ(screen.At(138, 30), black);
    EXPECT_TRUE(screen.GuardIntact());
}

// Full deflection: +range reaches the top row; -1 at range 1 lands on Y + H
// and is drawn one row higher.
TEST(Preview, FullDeflectionRows) {
    struct Case {
        float value, range;
        int32_t row;
    } cases[] = {{0.8f, 0.8f, 10}, {-1.0f, 1.0f, 49}, {5.0f, 1.0f, 10}, {-5.0f, 1.0f, 49}};
    for (const Case& c : cases) {
        TestScreen screen(160, 70);
        std::vector<float> values = Constant(c.value);
        WaveformDraw(&screen.ui, 10, 10, 128, 40, values.data(), 0, 0, green, 1, c.range, 0.5f);
        EXPECT_EQ(screen.At(70, c.row), 0xFF00FF00u) << c.value;
        EXPECT_NE(screen.At(70, c.row == 10 ? 11 : 48), 0xFF00FF00u) << c.value; // a one-row line
    }
}

// NaN samples are drawn as silence (never turned into a row index), in both modes.
TEST(Preview, NaNSamplesAreSilence) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values = Constant(nan), zero = Constant(0.0f);
    for (int mode : {WaveformModeOscilloscope, WaveformModeHarmonicLevels}) {
        TestScreen withNaN(160, 70), silent(160, 70);
        uint32_t colour = green;
        WaveformSlot slot = {10, 10, 128, 40, 0, &colour, mode};
        WaveformDrawPreview(&withNaN.ui, &slot, values.data(), 1, 0.8f, 0.25f, 0.5f, 1);
        WaveformDrawPreview(&silent.ui, &slot, zero.data(), 1, 0.8f, 0.25f, 0.5f, 1);
        EXPECT_TRUE(withNaN.storage == silent.storage) << "mode " << mode;
        EXPECT_TRUE(withNaN.GuardIntact());
    }
}

// Harmonic levels of silence: ln(0) clamps to -0.99, a line near the bottom.
TEST(Preview, SilentSpectrumNearTheBottom) {
    TestScreen screen(160, 70);
    std::vector<float> zero = Constant(0.0f);
    uint32_t colour = green;
    WaveformSlot slot = {10, 10, 128, 40, 0, &colour, WaveformModeHarmonicLevels};
    WaveformDrawPreview(&screen.ui, &slot, zero.data(), 0, 0.8f, 0.25f, 0.5f, 0);
    // A = 20: row Y + trunc(20 + trunc(0.99 * 20)) = 10 + 39.
    for (int32_t x = 10; x < 138; x++) ASSERT_EQ(screen.At(x, 49), 0xFF00FF00u) << x;
    // A pure tone in bin 8 rises at positions 32-35.
    std::vector<float> tone(128);
    for (int i = 0; i < 128; i++) tone[i] = sinf(2.0f * (float)M_PI * 8 * i / 128);
    TestScreen toned(160, 70);
    WaveformDrawPreview(&toned.ui, &slot, tone.data(), 0, 0.8f, 0.25f, 0.5f, 0);
    EXPECT_EQ(toned.At(10 + 33, 11), 0xFF00FF00u); // ln(64^2) / 4 - 1 > 0.99: 10 + trunc(20 - 19)
    EXPECT_EQ(toned.At(10 + 20, 49), 0xFF00FF00u);
}

// A slot on another page, a slot past the framebuffer and a slot under one
// pixel high draw nothing.
TEST(Preview, NothingDrawn) {
    std::vector<float> values = Constant(0.3f);
    uint32_t colour = green;
    {
        TestScreen screen(160, 70);
        WaveformSlot slot = {10, 10, 128, 40, 3, &colour, 0};
        WaveformDrawPreview(&screen.ui, &slot, values.data(), 1, 0.8f, 0.25f, 0.5f, 0);
        EXPECT_TRUE(screen.Untouched());
    }
    struct Case {
        int32_t x, y, w, h;
    } cases[] = {{40, 10, 128, 40}, {10, 40, 128, 40}, {-1, 10, 128, 40}, {10, 10, 128, 0}};
    for (const Case& c : cases) {
        TestScreen screen(160, 70);
        WaveformDraw(&screen.ui, c.x, c.y, c.w, c.h, values.data(), 0, 0, green, 0, 0.8f, 0.5f);
        EXPECT_TRUE(screen.Untouched()) << c.x << " " << c.y << " " << c.w << " " << c.h;
    }
}

// A slot whose bottom edge is the framebuffer's: the glow below reaches
// Y + H, one row past the framebuffer, and must be cut there.
TEST(Preview, SlotFlushWithTheBottomEdge) {
    for (int32_t scale : {100, 150, 200}) {
        TestScreen screen(300, 120);
        screen.ui.scale = scale;
        int32_t h = 40, y = (int32_t)(120 * 100 / scale) - h; // Y + H == 120
        std::vector<float> values(128);
        for (int i = 0; i < 128; i++) values[i] = i % 2 ? -1.0f : 1.0f;
        uint32_t colour = green;
        WaveformSlot slot = {0, y, 128, h, 0, &colour, 0};
        WaveformDrawPreview(&screen.ui, &slot, values.data(), 1, 1.0f, 0.25f, 1.0f, 1);
        slot.mode = WaveformModeHarmonicLevels;
        WaveformDrawPreview(&screen.ui, &slot, values.data(), 1, 1.0f, 0.25f, 1.0f, 1);
        EXPECT_FALSE(screen.Untouched());
        EXPECT_TRUE(screen.GuardIntact()) << "scale " << scale;
    }
}

// High contrast: a grey zero line instead of the glow, and a white trace.
TEST(Preview, HighContrast) {
    TestScreen screen(160, 70);
    screen.ui.highContrast = true;
    std::vector<float> values = Constant(0.4f);
    WaveformDraw(&screen.ui, 10, 10, 128, 40, values.data(), 0, 0, green, 0, 0.8f, 0.5f);
    EXPECT_EQ(screen.At(50, 30), 0xFF808080u);
    EXPECT_EQ(screen.At(50, 20), 0xFFFFFFFFu); // 0.4 / 0.8 of A = 20 above the middle
    EXPECT_EQ(screen.At(50, 25), black);       // no glow
}

// Narrow and wide slots: every column carries the trace, and consecutive
// columns connect (the vertical runs overlap or touch).
TEST(Preview, TraceIsConnectedAtAnyWidth) {
    std::vector<float> sine(128);
    for (int i = 0; i < 128; i++) sine[i] = 0.7f * sinf(2.0f * (float)M_PI * 3 * i / 128);
    for (int32_t w : {37, 64, 128, 200, 300}) {
        TestScreen screen(320, 70);
        WaveformDraw(&screen.ui, 5, 10, w, 40, sine.data(), 0, 0, green, 1, 0.8f, 0.0f);
        int32_t previousLow = -1, previousHigh = -1;
        for (int32_t x = 5; x < 5 + w; x++) {
            int32_t low = -1, high = -1;
            for (int32_t y = 0; y < 70; y++)
                if (screen.At(x, y) == 0xFF00FF00u) {
                    if (low < 0) low = y;
                    high = y;
                }
            ASSERT_GE(low, 0) << "width " << w << " column " << x;
            if (previousLow >= 0) {
                EXPECT_TRUE(low <= previousHigh && high >= previousLow) << w << " " << x;
            }
            previousLow = low, previousHigh = high;
        }
    }
}

// Wider than 128 columns interpolates linearly between values; narrower
// samples every other value.
TEST(Preview, SamplingPositions) {
    std::vector<float> values(128, 0.0f);
    values[1] = 0.8f;
    values[2] = -0.8f;
    TestScreen wide(300, 70);
    WaveformDraw(&wide.ui, 0, 10, 256, 40, values.data(), 0, 0, green, 0, 0.8f, 0.0f);
    // Column 1 sits half way between values 0 and 1: v = -0.5, row 10 + 20 - 10.
    EXPECT_EQ(wide.At(1, 20), 0xFF00FF00u);
    EXPECT_NE(wide.At(1, 19), 0xFF00FF00u);
    // Column 2 is value 1 itself: the top row.
    EXPECT_EQ(wide.At(2, 10), 0xFF00FF00u);
    TestScreen narrow(300, 70);
    WaveformDraw(&narrow.ui, 0, 10, 64, 40, values.data(), 0, 0, green, 0, 0.8f, 0.0f);
    // Column 1 is value 2 (+1 down from the middle): row 10 + 20 + 20, one row up.
    EXPECT_EQ(narrow.At(1, 49), 0xFF00FF00u);
    EXPECT_NE(narrow.At(1, 10), 0xFF00FF00u); // value 1 is skipped
}

// A picture of the previews for a person to look at (not compared):
// TESSARY_BINARY_DIR/preview-sheet.png.
TEST(Preview, ContactSheet) {
    TestScreen screen(420, 200);
    std::vector<float> saw(128), noise(128), tone(128);
    uint32_t seed = 1;
    for (int i = 0; i < 128; i++) {
        saw[i] = 0.8f * (i / 64.0f - 1.0f);
        seed = seed * 1664525u + 1013904223u;
        noise[i] = 0.5f * sinf(2.0f * (float)M_PI * i / 128) + ((float)(seed >> 9) / 8388608.0f - 0.5f) * 0.3f;
        tone[i] = sinf(2.0f * (float)M_PI * 5 * i / 128) + 0.3f * sinf(2.0f * (float)M_PI * 17 * i / 128);
    }
    uint32_t pink = 0xFF9292u, violet = 0xA953ECu;
    WaveformSlot a = {10, 10, 190, 80, 0, &pink, WaveformModeOscilloscope};
    WaveformSlot b = {220, 10, 190, 80, 0, &violet, WaveformModeOscilloscope};
    WaveformSlot c = {10, 110, 190, 80, 0, &pink, WaveformModeHarmonicLevels};
    WaveformSlot d = {220, 110, 190, 90, 0, &violet, WaveformModeOscilloscope}; // flush with the bottom
    WaveformDrawPreview(&screen.ui, &a, saw.data(), 1, 0.8f, 0.25f, 0.5f, 0);
    WaveformDrawPreview(&screen.ui, &b, noise.data(), 1, 0.8f, 0.25f, 0.5f, 0);
    WaveformDrawPreview(&screen.ui, &c, tone.data(), 1, 0.8f, 0.25f, 0.5f, 0);
    WaveformDrawPreview(&screen.ui, &d, tone.data(), 1, 1.3f, 0.25f, 0.5f, 0);
    EXPECT_TRUE(screen.GuardIntact());
    const char* message = nullptr;
    std::string path = std::string(TESSARY_BINARY_DIR) + "/preview-sheet.png";
    EXPECT_TRUE(ImageWritePNG(path.c_str(), screen.fb.pixels, 420, 200, 420, kImageOrderARGB, &message)) << message;
}
