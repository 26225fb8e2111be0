// What the audio callback of tessary does, apart from the audio library: at
// the start of each block it hands the MIDI messages waiting in the inputs'
// rings to the instrument, then renders the block through the instrument's
// host interface, split into the instrument's maximum block. The xrun count
// and the render times are kept for the window and the benchmark.
//
// StandaloneRenderBlock runs on the audio thread: it allocates nothing,
// does no I/O, and locks nothing of its own (the instrument's render takes
// its parameter and engine mutexes, which the editor holds only briefly).
// Everything else is main-thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "apps/standalone/StandaloneMidiQueue.h"
#include "platform/au/AUHost.h"

constexpr int kStandaloneMidiInputLimit = 16; // the virtual port and up to 15 connected ports
// Messages handed to the instrument per block at most; the rest wait for the
// next block (the instrument queues 1024 per render).
constexpr uint32_t kStandaloneMidiPerBlock = 512;

struct StandaloneEngine {
    const AUPluginInterface* unit = nullptr;
    AUInstance* instance = nullptr;
    uint32_t maximumFrames = 0; // the largest render the instrument was prepared for
    double sampleFrame = 0;     // the time stamp of the next block
    StandaloneMidiQueue* inputs[kStandaloneMidiInputLimit] = {};
    std::atomic<int> inputCount{0};
    // Counters the main thread reads.
    std::atomic<uint64_t> xruns{0};
    std::atomic<uint64_t> blocks{0};
    std::atomic<uint64_t> renderFailures{0};
    std::atomic<uint64_t> lastRenderNanoseconds{0};
    std::atomic<uint64_t> longestRenderNanoseconds{0};
};

// Prepares the instrument for blocks of up to maximumFrames at rate (stereo)
// and renders one silent block, so that the first real block grows nothing.
// False with a message when the instrument refuses.
bool StandaloneEngineStart(StandaloneEngine* engine, const AUPluginInterface* unit, AUInstance* instance, double rate,
                           uint32_t maximumFrames, const char** message);
// Adds a MIDI input's ring before the audio starts (or while it runs: the
// count is published after the ring). False when there are too many.
bool StandaloneEngineAddInput(StandaloneEngine* engine, StandaloneMidiQueue* queue);

// The audio callback's work: underflow counts an xrun reported by the audio
// library. Fills frames samples of left and right (silence when the
// instrument fails).
void StandaloneRenderBlock(StandaloneEngine* engine, float* left, float* right, uint32_t frames, bool underflow);
