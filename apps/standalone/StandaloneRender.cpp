/*
 * Renders the instrument in blocks and places queued MIDI messages at their frames. For each block
 * a smoothed clock gives the block's time, the input rings are merged by arrival time into one
 * event list, and that list is handed over piece by piece as the parts of the block are rendered.
 * StandaloneEngineStart must have succeeded before a block is rendered, and must not overlap one,
 * since both use the clock and the frame counter without a lock. The panic flag, the input count
 * and the statistics are atomics, so other threads can reach them meanwhile.
 */
#include "apps/standalone/StandaloneRender.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kAllSoundOff = 120;

// The low four bits are the channel and are masked off. A note-on with velocity 0 is a note-off in
// MIDI: 0x90, 60, 0 gives false, so it is not dropped as stale later.
bool IsNoteOn(uint32_t message) { return (message & 0xF0) == 0x90 && (message >> 16 & 0x7F) != 0; }

// Hands the messages of events that fall before end (all of them for the
// block's last part) to the instrument, with frames counted from start.
uint32_t HandEvents(StandaloneEngine* engine, const StandaloneMidiEvent* events, uint32_t count, uint32_t next,
                    uint32_t start, uint32_t end, bool last) {
    // Stops at the first event at or past end, so events must be sorted by frame. The returned
    // position is where the next part goes on.
    for (; next < count && (last || events[next].frame < end); next++) {
        uint32_t message = events[next].message;
        // For a part from 128 to 256, frame 200 gives offset 72; frame 300 in the last part
        // becomes 255, offset 127.
        uint32_t frame = std::min(events[next].frame, end - 1);
        uint32_t offset = frame > start ? frame - start : 0;
        if (engine->unit->midiEvent(engine->instance, (uint8_t)message, (uint8_t)(message >> 8),
                                    (uint8_t)(message >> 16), offset) != AUStatusNoError)
            engine->midiDropped.fetch_add(1, std::memory_order_relaxed);
    }
    return next;
}

// Takes from the rings, earliest first, the messages due in this block:
// one block after their arrival on the block clock.
uint32_t TakeQueued(StandaloneEngine* engine, uint32_t frames, double blockTime) {
    // Pairs with the release in StandaloneEngineAddInput: a count seen here guarantees that the
    // pointers below it are seen too.
    int inputs = engine->inputCount.load(std::memory_order_acquire);
    double framesPerNanosecond = engine->rate / 1e9;
    uint32_t count = 0, last = 0;
    // When the event list is full, the rest stays in the rings for the next block.
    while (count < kStandaloneMidiPerBlock) {
        int earliest = -1;
        uint64_t earliestTime = 0;
        uint32_t message = 0;
        // Each ring is in arrival order, so the earliest message of all is at the head of one of
        // them. Peeking leaves the others in place; on equal times the lower input goes first.
        for (int i = 0; i < inputs; i++) {
            uint32_t candidate;
            uint64_t time;
            if (StandaloneMidiQueuePeek(engine->inputs[i], &candidate, &time) &&
                (earliest < 0 || time < earliestTime)) {
                earliest = i;
                earliestTime = time;
                message = candidate;
            }
        }
        if (earliest < 0) break;
        // At 48000 Hz and 256 frames, a message that came 1 ms before blockTime lands at 256 - 48
        // = 208. The fixed delay of one block keeps the spacing between notes instead of moving
        // them to the block's start.
        double position = ((double)earliestTime - blockTime) * framesPerNanosecond + frames;
        if (position >= frames) break; // due in a later block, and so is every other
        StandaloneMidiQueuePop(engine->inputs[earliest]);
        // Already popped, so an old note-on is discarded here; note-offs and controllers are kept
        // however late they are.
        if (IsNoteOn(message) && blockTime - (double)earliestTime > (double)kStandaloneMidiStaleNanoseconds) continue;
        // Late messages go to frame 0, tested before the cast because a negative double has no
        // defined unsigned value. Taking the maximum with last keeps the list sorted for
        // HandEvents.
        uint32_t frame = std::max(last, position > 0 ? (uint32_t)position : 0u);
        engine->events[count++] = StandaloneMidiEvent{frame, message};
        last = frame;
    }
    return count;
}

} // namespace

uint64_t StandaloneNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

// Returns the predicted time of the block rather than now, so jitter in the callbacks does not
// shift notes. 256 frames at 48000 Hz make a period of about 5.33 ms; a callback 0.1 ms late still
// gets the prediction, and only the following one moves slightly. A new block size, or an error
// beyond two periods, starts again from now.
double StandaloneBlockClockTick(StandaloneBlockClock* clock, uint64_t now, uint32_t frames, double rate) {
    double period = frames * 1e9 / rate;
    double time = (double)now;
    if (clock->running && clock->frames == frames) {
        double error = time - clock->next;
        if (std::fabs(error) <= 2 * period) {
            // A second-order loop: the block's time moves a little towards
            // where the callback came, the period a little less.
            double omega = 2 * std::numbers::pi * kStandaloneBlockClockBandwidth * clock->period / 1e9;
            clock->time = clock->next;
            // Uses the period from before this correction, so the line below has to come after it.
            clock->next += std::numbers::sqrt2 * omega * error + clock->period;
            clock->period += omega * omega * error;
            return clock->time;
        }
    }
    clock->running = true;
    clock->frames = frames;
    clock->time = time;
    clock->period = period;
    clock->next = time + period;
    return time;
}

bool StandaloneEngineStart(StandaloneEngine* engine, const AUPluginInterface* unit, AUInstance* instance, double rate,
                           uint32_t maximumFrames, const char** message) {
    bool prepared = engine->unit == unit && engine->instance == instance;
    // A smaller block fits what is prepared: after a start with 1024 frames, asking for 256 at the
    // same rate changes nothing.
    if (prepared && engine->rate == rate && maximumFrames <= engine->maximumFrames) return true;
    if (prepared) unit->uninitialise(instance);
    engine->unit = unit;
    engine->instance = instance;
    engine->rate = rate;
    engine->maximumFrames = maximumFrames;
    AUStatus status = unit->setOutputFormat(instance, rate, 2);
    if (status == AUStatusNoError) status = unit->setMaximumFrames(instance, maximumFrames);
    if (status == AUStatusNoError) status = unit->initialise(instance);
    if (status != AUStatusNoError) {
        // Forgetting the pair makes the next call set everything up again instead of treating it
        // as prepared.
        engine->unit = nullptr;
        engine->instance = nullptr;
        *message = "the instrument refused the sample rate or the block size";
        return false;
    }
    // One block now grows the instrument's buffers and starts its engine
    // here rather than on the audio thread.
    std::vector<float> left(maximumFrames), right(maximumFrames);
    StandaloneRenderEvents(engine, left.data(), right.data(), maximumFrames, nullptr, 0, false);
    // Undoes the trial block's traces, so playback counts from frame 0, and drops a clock period
    // that belonged to the old rate.
    engine->blocks.store(0);
    engine->sampleFrame = 0;
    engine->clock = StandaloneBlockClock{};
    return true;
}

bool StandaloneEngineAddInput(StandaloneEngine* engine, StandaloneMidiQueue* queue) {
    int count = engine->inputCount.load(std::memory_order_relaxed);
    if (count >= kStandaloneMidiInputLimit) return false;
    // The pointer is stored before the count that reveals it. Reading and writing the count are
    // separate steps, so only one thread may add inputs.
    engine->inputs[count] = queue;
    engine->inputCount.store(count + 1, std::memory_order_release);
    return true;
}

// Call it with no block in progress: one that has already read the old count would go on using the
// pointers.
void StandaloneEngineClearInputs(StandaloneEngine* engine) {
    engine->inputCount.store(0, std::memory_order_release);
    std::fill(std::begin(engine->inputs), std::end(engine->inputs), nullptr);
}

void StandaloneEnginePanic(StandaloneEngine* engine) { engine->panic.store(true, std::memory_order_release); }

void StandaloneRenderEvents(StandaloneEngine* engine, float* left, float* right, uint32_t frames,
                            const StandaloneMidiEvent* events, uint32_t count, bool xrun) {
    uint64_t start = StandaloneNanoseconds();
    if (xrun) engine->xruns.fetch_add(1, std::memory_order_relaxed);
    // The exchange clears the flag, so several requests before a block act once. It goes ahead of
    // the block's events, so notes in this block still sound.
    if (engine->panic.exchange(false, std::memory_order_acquire))
        engine->unit->midiEvent(engine->instance, kControlChange, kAllSoundOff, 0, 0);
    uint32_t done = 0, next = 0;
    while (done < frames) {
        // With a maximum of 512, a block of 1000 frames is rendered as 512 and 488. A maximum of 0
        // would never finish.
        uint32_t chunk = std::min(frames - done, engine->maximumFrames);
        next = HandEvents(engine, events, count, next, done, done + chunk, done + chunk == frames);
        AUBufferList list = {};
        list.bufferCount = 2;
        list.buffers[0] = AUBuffer{1, chunk * (uint32_t)sizeof(float), left + done};
        list.buffers[1] = AUBuffer{1, chunk * (uint32_t)sizeof(float), right + done};
        uint32_t flags = 0;
        AUTimeStamp stamp = {engine->sampleFrame, 0};
        if (engine->unit->render(engine->instance, &flags, &stamp, chunk, &list) != AUStatusNoError) {
            // A failed part becomes silence, and the frame counter still advances, so later parts
            // keep their place in time.
            memset(left + done, 0, chunk * sizeof(float));
            memset(right + done, 0, chunk * sizeof(float));
            engine->renderFailures.fetch_add(1, std::memory_order_relaxed);
        }
        engine->sampleFrame += chunk;
        done += chunk;
    }
    uint64_t took = StandaloneNanoseconds() - start;
    engine->lastRenderNanoseconds.store(took, std::memory_order_relaxed);
    if (took > engine->longestRenderNanoseconds.load(std::memory_order_relaxed))
        engine->longestRenderNanoseconds.store(took, std::memory_order_relaxed);
    engine->blocks.fetch_add(1, std::memory_order_relaxed);
}

// The clock must tick before the rings are read, since the events are placed by its result. now
// has to be on the same clock as the messages' stamps, that of StandaloneNanoseconds.
void StandaloneRenderBlock(StandaloneEngine* engine, float* left, float* right, uint32_t frames, bool underflow,
                           uint64_t now) {
    // An xrun breaks the callbacks' pace: the clock starts afresh.
    if (underflow) engine->clock.running = false;
    double blockTime = StandaloneBlockClockTick(&engine->clock, now, frames, engine->rate);
    engine->eventCount = TakeQueued(engine, frames, blockTime);
    StandaloneRenderEvents(engine, left, right, frames, engine->events, engine->eventCount, underflow);
}
