/*
 * Measures the rendered samples and prints the progress line and the summary. RenderLevels and
 * RenderProgress are plain values that the caller gets from a Start function and hands back on
 * each later call. RenderLevelsAdd gathers the peak, the count of samples over full scale and the
 * end of the sound block by block, and RenderPrintSummary reads the first two.
 */
#include "apps/render/RenderReport.h"

#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "apps/common/AppCommandLine.h"

namespace {

constexpr double kProgressIntervalSeconds = 0.2;

// The monotonic clock does not jump when the system time is set, so the progress interval holds.
double MonotonicSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + now.tv_nsec * 1e-9;
}

} // namespace

RenderLevels RenderLevelsStart(double silenceDecibels) {
    RenderLevels levels = {};
    // Decibels become a linear amplitude once, so the sample loop needs no logarithm: -90 dB gives
    // about 0.0000316.
    levels.silenceLevel = (float)std::pow(10.0, silenceDecibels / 20.0);
    return levels;
}

// Blocks must come in playing order, because soundingEnd takes the latest block's answer without
// comparing.
void RenderLevelsAdd(RenderLevels* levels, const float* interleaved, uint64_t frameCount, uint64_t firstFrame) {
    float blockPeak = 0.0f;
    uint64_t over = 0;
    uint64_t lastSounding = UINT64_MAX;
    for (uint64_t i = 0; i < frameCount; i++) {
        float left = std::fabs(interleaved[2 * i]), right = std::fabs(interleaved[2 * i + 1]);
        float larger = left > right ? left : right;
        // Counts samples, not frames: a frame with both sides over 1.0 adds two. Exactly 1.0 is
        // not over.
        over += (left > 1.0f) + (right > 1.0f);
        if (larger > blockPeak) blockPeak = larger;
        if (larger >= levels->silenceLevel) lastSounding = i;
    }
    levels->overFullScale += over;
    levels->lastBlockPeak = blockPeak;
    if (blockPeak > levels->peak) levels->peak = blockPeak;
    // A silent block leaves soundingEnd alone. With firstFrame 512 and the last sounding frame at
    // index 99, it becomes 612.
    if (lastSounding != UINT64_MAX) levels->soundingEnd = firstFrame + lastSounding + 1;
}

std::string RenderDecibelsText(float level) {
    // Keeps zero and NaN away from the logarithm. A level of 0.5 gives "-6.0" and 1.0 gives
    // "+0.0".
    if (!(level > 0.0f)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", 20.0 * std::log10((double)level));
    return text;
}

RenderProgress RenderProgressStart(bool quiet, uint64_t musicFrames, uint32_t rate) {
    RenderProgress progress = {};
    progress.shown = !quiet && isatty(STDERR_FILENO);
    progress.nextUpdate = MonotonicSeconds(); // the first block shows the line at once
    progress.musicFrames = musicFrames;
    progress.rate = rate;
    return progress;
}

void RenderProgressShow(RenderProgress* progress, uint64_t frame) {
    if (!progress->shown) return;
    double now = MonotonicSeconds();
    if (now < progress->nextUpdate) return;
    progress->nextUpdate = now + kProgressIntervalSeconds;
    double seconds = (double)frame / progress->rate, total = (double)progress->musicFrames / progress->rate;
    // With no music frames this is false from the start, which also avoids a division by zero. The
    // trailing escape code erases what a longer previous line left behind.
    if (frame < progress->musicFrames)
        std::fprintf(stderr, "\rtessary-render: rendering %.1f s of %.1f s (%d%%)\x1b[K", seconds, total,
                     (int)(100.0 * frame / progress->musicFrames));
    else
        std::fprintf(stderr, "\rtessary-render: rendering the tail, %.1f s\x1b[K", seconds - total);
}

void RenderProgressEnd(RenderProgress* progress) {
    if (progress->shown) std::fprintf(stderr, "\r\x1b[K");
}

void RenderPrintSummary(const char* path, uint64_t frameCount, uint32_t rate, const RenderLevels* levels, bool quiet) {
    std::string peak = RenderDecibelsText(levels->peak);
    if (!quiet)
        std::printf("%s: %.2f s, %u Hz stereo 32-bit float, peak %s dBFS, %" PRIu64 " samples over 0 dBFS\n", path,
                    (double)frameCount / rate, rate, peak.c_str(), levels->overFullScale);
    // Outside the quiet test on purpose: -q drops the summary but not this warning.
    if (levels->overFullScale)
        AppWarn("tessary-render", std::to_string(levels->overFullScale) + " samples are over 0 dBFS (peak " + peak +
                                      " dBFS): the float file keeps them, but most players clip them; lower "
                                      "\"Master Volume\" with --param");
}
