// What the audio callback of tessary does, apart from the audio library:
// it hands the block's MIDI messages to the instrument, each with its frame
// in the block, and renders the block through the instrument's host
// interface, split into the instrument's maximum block (a message goes to
// the part it falls in). The instrument splits its own render at each
// message, so every message takes effect at its frame.
//
// Where the messages come from decides their frames: JACK hands them with
// their frames in the cycle (StandaloneRenderEvents); RtMidi's inputs stamp
// them on arrival and StandaloneRenderBlock places each one block after its
// arrival on a smoothed clock of the callbacks, a constant latency that
// never puts a message before its arrival and does not follow the
// callbacks' jitter. The xrun count and the render times are kept for the
// window and the benchmark.
//
// The render functions run on the audio thread: they allocate nothing, do
// no I/O, and lock nothing of their own (the instrument's render takes its
// parameter and engine mutexes, which the editor holds only briefly).
// StandaloneEnginePanic may be called from any thread; everything else is
// main-thread, while no render runs.
#pragma once

#include <atomic>
#include <cstdint>

#include "apps/standalone/StandaloneMidiQueue.h"
#include "platform/au/AUHost.h"

constexpr int kStandaloneMidiInputLimit = 16; // the virtual port and up to 15 connected ports
// Messages handed to the instrument per block at most (its queue holds 1024
// per render): the rest of an input's ring waits for the next block.
constexpr uint32_t kStandaloneMidiPerBlock = 1000;
// A note-on that waited longer than this for a block (the audio had
// stopped) is not played late; everything else still is, so nothing hangs.
constexpr uint64_t kStandaloneMidiStaleNanoseconds = 1000000000;
// How fast the callbacks' clock follows their times, in Hz.
constexpr double kStandaloneBlockClockBandwidth = 1.0;

// A message at its frame in the block; the message packs status | data1 << 8
// | data2 << 16.
struct StandaloneMidiEvent {
    uint32_t frame;
    uint32_t message;
};

// The callbacks' start times smoothed by a delay-locked loop: the time it
// gives a block follows the callbacks' mean pace, not one late wake-up.
// Starts afresh after an xrun, a change of block size or a callback far off
// its expected time.
struct StandaloneBlockClock {
    bool running = false;
    uint32_t frames = 0;
    double time = 0;   // this block's smoothed start, in nanoseconds
    double next = 0;   // the next block's expected start
    double period = 0; // the smoothed nanoseconds per block
};

// The smoothed start of the block whose callback began at now.
double StandaloneBlockClockTick(StandaloneBlockClock* clock, uint64_t now, uint32_t frames, double rate);

struct StandaloneEngine {
    const AUPluginInterface* unit = nullptr;
    AUInstance* instance = nullptr;
    double rate = 0;
    uint32_t maximumFrames = 0; // the largest render the instrument was prepared for
    double sampleFrame = 0;     // the time stamp of the next block
    StandaloneMidiQueue* inputs[kStandaloneMidiInputLimit] = {};
    std::atomic<int> inputCount{0};
    std::atomic<bool> panic{false};
    // The audio thread's own.
    StandaloneBlockClock clock;
    StandaloneMidiEvent events[kStandaloneMidiPerBlock];
    uint32_t eventCount = 0; // of the last block taken from the rings
    // Counters the main thread reads.
    std::atomic<uint64_t> xruns{0};
    std::atomic<uint64_t> blocks{0};
    std::atomic<uint64_t> renderFailures{0};
    std::atomic<uint64_t> midiDropped{0}; // messages the instrument had no room for
    std::atomic<uint64_t> lastRenderNanoseconds{0};
    std::atomic<uint64_t> longestRenderNanoseconds{0};
};

// CLOCK_MONOTONIC in nanoseconds: the clock of the MIDI inputs' stamps.
uint64_t StandaloneNanoseconds();

// Prepares the instrument for blocks of up to maximumFrames at rate (stereo)
// and renders one silent block, so that the first real block grows nothing.
// Called again (the audio reopened) it prepares the instrument afresh only
// when the rate or the block size grew. False with a message when the
// instrument refuses.
bool StandaloneEngineStart(StandaloneEngine* engine, const AUPluginInterface* unit, AUInstance* instance, double rate,
                           uint32_t maximumFrames, const char** message);
// Adds a MIDI input's ring before the audio starts (or while it runs: the
// count is published after the ring). False when there are too many.
bool StandaloneEngineAddInput(StandaloneEngine* engine, StandaloneMidiQueue* queue);
// Forgets every input (their rings may then go); only while no render runs.
void StandaloneEngineClearInputs(StandaloneEngine* engine);
// The next block begins with all-sound-off: every voice and effect tail
// stops. Any thread.
void StandaloneEnginePanic(StandaloneEngine* engine);

// The audio callback's work with the block's messages given (sorted by
// frame; frames past the block count as its last). xrun counts an xrun the
// audio library reported. Fills frames samples of left and right (silence
// when the instrument fails).
void StandaloneRenderEvents(StandaloneEngine* engine, float* left, float* right, uint32_t frames,
                            const StandaloneMidiEvent* events, uint32_t count, bool xrun);
// The audio callback's work with the messages waiting in the inputs' rings,
// for a callback that began at now (StandaloneNanoseconds): each message is
// placed one block after its arrival; one due later waits in its ring.
void StandaloneRenderBlock(StandaloneEngine* engine, float* left, float* right, uint32_t frames, bool underflow,
                           uint64_t now);
