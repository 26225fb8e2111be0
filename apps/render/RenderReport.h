// What tessary-render tells the user about a render: the level meter behind
// the automatic tail and the summary, the progress line on a terminal, and
// the closing summary.
#pragma once

#include <cstdint>
#include <string>

struct RenderLevels {
    float silenceLevel;     // a sample below this (linear) counts as silence
    float peak;             // largest magnitude so far
    uint64_t overFullScale; // samples above 1.0 (0 dBFS)
    uint64_t soundingEnd;   // one past the last frame with a sample at or above silenceLevel; 0: none yet
    float lastBlockPeak;    // largest magnitude of the block added last
};

RenderLevels RenderLevelsStart(double silenceDecibels);
// Measures frameCount interleaved stereo frames starting at frame firstFrame.
void RenderLevelsAdd(RenderLevels* levels, const float* interleaved, uint64_t frameCount, uint64_t firstFrame);
// 20 log10(level), "-inf" for 0, as text with one decimal and a sign.
std::string RenderDecibelsText(float level);

struct RenderProgress {
    bool shown;           // standard error is a terminal and -q was not given
    double nextUpdate;    // seconds on the monotonic clock
    uint64_t musicFrames; // frames up to the last MIDI event
    uint32_t rate;
};

RenderProgress RenderProgressStart(bool quiet, uint64_t musicFrames, uint32_t rate);
// A line like "rendering 12.3 s of 45.0 s (27%)", then "tail 1.2 s",
// redrawn in place a few times a second.
void RenderProgressShow(RenderProgress* progress, uint64_t frame);
// Clears the line so that what follows starts on a clean one.
void RenderProgressEnd(RenderProgress* progress);

// "OUT.wav: 11.62 s, 48000 Hz stereo 32-bit float, peak -3.2 dBFS, 0 samples
// over 0 dBFS" on standard output, and a warning when samples clip.
void RenderPrintSummary(const char* path, uint64_t frameCount, uint32_t rate, const RenderLevels* levels, bool quiet);
