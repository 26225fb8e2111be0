// Waveform and spectrum previews.
//
// The curve's zero row is Y + A with A half the slot's exact pixel height,
// so the curve always spans the whole height, while the baseline (the middle,
// or the bottom for unipolar values) decides where the glow bands fill.
#include "ui/graphics/Preview.h"

#include <cmath>

#include "ui/graphics/UIDamage.h"

// Paints 128 values as a curve in a slot, one framebuffer column at a time. WaveformDrawPreview
// skips slots of another page, then either passes the samples straight to WaveformDraw or lets
// WaveformDrawSpectrum turn them into log levels first. WaveformDraw scales design units to
// pixels, turns away rectangles outside the framebuffer, and for each column blends the glow
// before setting the opaque trace over it. The last row is carried from column to column so that
// the trace stays connected.
static const uint32_t waveformMissingColour = 0xFF00FF;
static const uint32_t waveformHighContrastColour = 0xFFFFFF;
// Written to the pixels as it stands, so it carries its own alpha byte; the two colours above get
// theirs in WaveformDraw.
static const uint32_t waveformHighContrastGrey = 0xFF808080;

// Clamps to [low, high]; NaN becomes fallback, so it never reaches a row index.
static inline float WaveformClamp(float v, float low, float high, float fallback) {
    if (std::isnan(v)) return fallback;
    return v < low ? low : v > high ? high : v;
}

static inline void WaveformBlendRow(const UIFramebuffer* fb, int32_t column, int32_t row, uint32_t colour,
                                    float alpha) {
    // The fill loops include row Y + H, which equals the framebuffer height for a slot touching
    // the bottom. Columns are not tested here: WaveformDraw has already checked X and W.
    if (row < 0 || (uint32_t)row >= fb->height) return;
    int32_t a = (int32_t)alpha;
    if (a <= 0) return;
    if (a > 255) a = 255;
    UIBlendPixel(fb->pixels + (size_t)row * fb->width + column, colour, (uint32_t)a);
}

static inline void WaveformSetRow(const UIFramebuffer* fb, int32_t column, int32_t row, uint32_t colour) {
    if (row < 0 || (uint32_t)row >= fb->height) return;
    fb->pixels[(size_t)row * fb->width + column] = colour;
}

void WaveformDraw(const WaveformContext* ui, int32_t x, int32_t y, int32_t w, int32_t h, const float* values,
                  int unipolar, int fillBackground, uint32_t colour, int startFromFirst, float range, float fillAlpha) {
    UIFramebuffer* fb = ui->framebuffer;
    if (!fb || !fb->pixels) return;
    int64_t s = ui->scale;
    if (ui->highContrast) colour = waveformHighContrastColour;
    colour |= 0xFF000000u;
    int32_t X = (int32_t)(x * s / 100), Y = (int32_t)(y * s / 100);
    int32_t W = (int32_t)(w * s / 100), H = (int32_t)(h * s / 100);
    if (fillBackground) UIFillRectangle(fb, X, Y, W, H, ui->previewBackground);
    // Division truncates towards zero, so x * s from -99 to -1 still lands on pixel 0 and passes.
    // Heights under one pixel stop here, which leaves H at least 1 below.
    if (x * s < -99 || y * s < -99 || W < 0 || (int64_t)X + W > fb->width || (int64_t)Y + H > fb->height || h * s < 100)
        return;

    // One extra row, because the lower glow runs through Y + H.
    UIDamageMark(fb, X, Y, (int64_t)X + W, (int64_t)Y + H + 1);
    int32_t B = unipolar ? H : H / 2;
    int32_t Yb = Y + B;
    float A = (float)(h * s) / 200.0f;
    // Y + A + integer part of (v × A); v is already clamped, so this lies in [Y, Y + H].
    auto rowOf = [&](float v) { return Y + (int32_t)(A + (float)(int32_t)(v * A)); };
    int32_t previous = Yb;
    // Starting on the first value's row avoids a vertical stroke from the baseline in the first
    // column.
    if (startFromFirst) previous = rowOf(WaveformClamp(-values[0] / range, -1.0f, 1.0f, 0.0f));
    int32_t zeroRow = Y + (int32_t)A;

    for (int32_t i = 0; i < W; i++) {
        int32_t column = X + i;
        // Position among the values: with W = 256, column 3 gives t = 1.5, halfway between values
        // 1 and 2. Column 255 gives 127.5, whose upper neighbour 128 is clamped to 127.
        float t = (float)i * (float)WaveformValueCount / (float)W;
        float f = fmodf(t, 1.0f);
        int32_t i0 = (int32_t)floorf(t), i1 = (int32_t)ceilf(t);
        i0 = i0 < 0 ? 0 : i0 > WaveformValueCount - 1 ? WaveformValueCount - 1 : i0;
        i1 = i1 < 0 ? 0 : i1 > WaveformValueCount - 1 ? WaveformValueCount - 1 : i1;
        // Negated because rows grow downwards, so positive values rise.
        float v = WaveformClamp(-(values[i0] / range) * (1.0f - f) - f * values[i1] / range, -1.0f, 1.0f, 0.0f);
        int32_t yv = rowOf(v);
        // A full negative swing can land one row below the slot; pull it back inside.
        if (yv == Y + H) yv--;

        if (ui->highContrast) {
            WaveformSetRow(fb, column, zeroRow, waveformHighContrastGrey);
        } else {
            if (B >= 1 && Y <= yv) {
                int32_t last = yv < Yb ? yv : Yb;
                // Alpha climbs from 0 at the slot's top to 85 at the baseline, before fillAlpha:
                // with B = 50, row Y + 25 gets 42.
                for (int32_t row = Y; row <= last; row++)
                    WaveformBlendRow(fb, column, row, colour, (float)(85 * (row - Y) / B) * fillAlpha);
            }
            if (!unipolar && H > B) {
                for (int32_t row = yv > Yb ? yv : Yb; row <= Y + H; row++)
                    WaveformBlendRow(fb, column, row, colour, (float)(85 - 85 * (row - Yb) / (H - B)) * fillAlpha);
            }
            if (yv != Yb && B >= 1) {
                int32_t low = yv < Yb ? yv : Yb, high = yv < Yb ? Yb : yv;
                // Between curve and baseline alpha grows with distance from the baseline, from 90
                // up: with B = 50, 25 rows away gives 80 + 90 = 170.
                for (int32_t row = low; row <= high; row++) {
                    int32_t distance = row > Yb ? row - Yb : Yb - row;
                    WaveformBlendRow(fb, column, row, colour, (float)(160 * distance / B + 90) * fillAlpha);
                }
            }
        }
        // Fill all rows between the previous column's row and this one, so steep curves show no
        // gaps.
        int32_t low = yv < previous ? yv : previous, high = yv < previous ? previous : yv;
        for (int32_t row = low; row <= high; row++) WaveformSetRow(fb, column, row, colour);
        previous = yv;
    }
}

void WaveformDrawSpectrum(const WaveformContext* ui, const WaveformSlot* slot, const float* samples, int fillBackground,
                          float spectrumScale, float fillAlpha) {
    if (!ui->fft || ui->fft->n != WaveformValueCount) return;
    FFTComplex input[WaveformValueCount], spectrum[WaveformValueCount];
    for (int i = 0; i < WaveformValueCount; i++) input[i] = {samples[i], 0.0f};
    FFTCompute(ui->fft, input, spectrum);
    float values[WaveformValueCount];
    for (int i = 0; i < WaveformValueCount; i++) {
        // The first 32 bins are spread over the 128 values, four values to a bin.
        FFTComplex bin = spectrum[i / 4];
        // A silent bin gives minus infinity, which the clamp raises to -0.99. At scale 0.25 a
        // power of about 55 gives level 0, the middle of the slot.
        float level = logf(bin.re * bin.re + bin.im * bin.im) * spectrumScale - 1.0f;
        values[i] = WaveformClamp(level, -0.99f, 0.99f, -0.99f); // NaN: drawn as silence
    }
    uint32_t colour = slot->colour ? *slot->colour : waveformMissingColour;
    WaveformDraw(ui, slot->x, slot->y, slot->w, slot->h, values, 1, fillBackground, colour, 1, 1.0f, fillAlpha);
}

void WaveformDrawPreview(const WaveformContext* ui, const WaveformSlot* slot, const float* samples, int fillBackground,
                         float scopeRange, float spectrumScale, float fillAlpha, int startFlag) {
    if (slot->page != ui->currentPage) return;
    if (slot->mode == WaveformModeHarmonicLevels) {
        WaveformDrawSpectrum(ui, slot, samples, fillBackground, spectrumScale, fillAlpha);
        return;
    }
    uint32_t colour = slot->colour ? *slot->colour : waveformMissingColour;
    WaveformDraw(ui, slot->x, slot->y, slot->w, slot->h, samples, 0, fillBackground, colour, startFlag != 0, scopeRange,
                 fillAlpha);
}
