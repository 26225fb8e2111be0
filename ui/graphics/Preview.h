// Waveform and spectrum previews: one trace of 128 samples drawn into a
// preview slot as a filled curve (oscilloscope) or as the log-magnitude
// spectrum of those samples (harmonic levels).
//
// Main thread only; no allocation. Every write is clipped to the
// framebuffer, and a NaN sample is drawn as silence.
#pragma once

#include <cstdint>

#include "ui/graphics/FFT.h"
#include "ui/graphics/UIPainter.h"

enum { WaveformValueCount = 128 };
enum { WaveformModeOscilloscope = 0, WaveformModeHarmonicLevels = 1 };

// What the drawing needs of the UI state and the palette.
struct WaveformContext {
    UIFramebuffer* framebuffer;
    int32_t scale; // UI scale in percent
    int32_t currentPage;
    bool highContrast;
    uint32_t previewBackground; // PAL_PREVIEW_BACKGROUND_NORMAL
    const FFTTable* fft;        // 128 points, for harmonic levels
};

// A preview area (design units) on a page.
struct WaveformSlot {
    int32_t x, y, w, h;
    int32_t page;
    const uint32_t* colour; // palette entry; null draws magenta
    int32_t mode;           // WaveformMode*
};

// The editor hook passes fillBackground 0, scopeRange 0.8, spectrumScale
// 0.25, fillAlpha 0.5, startFlag 0.
void WaveformDrawPreview(const WaveformContext* ui, const WaveformSlot* slot, const float* samples, int fillBackground,
                         float scopeRange, float spectrumScale, float fillAlpha, int startFlag);

// The harmonic-levels half of WaveformDrawPreview.
void WaveformDrawSpectrum(const WaveformContext* ui, const WaveformSlot* slot, const float* samples, int fillBackground,
                          float spectrumScale, float fillAlpha);

// 128 values as a filled curve in a design-unit rectangle.
void WaveformDraw(const WaveformContext* ui, int32_t x, int32_t y, int32_t w, int32_t h, const float* values,
                  int unipolar, int fillBackground, uint32_t colour, int startFromFirst, float range, float fillAlpha);
