#include "apps/standalone/StandaloneRender.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

static uint64_t Nanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

bool StandaloneEngineStart(StandaloneEngine* engine, const AUPluginInterface* unit, AUInstance* instance, double rate,
                           uint32_t maximumFrames, const char** message) {
    engine->unit = unit;
    engine->instance = instance;
    engine->maximumFrames = maximumFrames;
    AUStatus status = unit->setOutputFormat(instance, rate, 2);
    if (status == AUStatusNoError) status = unit->setMaximumFrames(instance, maximumFrames);
    if (status == AUStatusNoError) status = unit->initialise(instance);
    if (status != AUStatusNoError) {
        *message = "the instrument refused the sample rate or the block size";
        return false;
    }
    // One block now grows the instrument's buffers and starts its engine
    // here rather than on the audio thread.
    std::vector<float> left(maximumFrames), right(maximumFrames);
    StandaloneRenderBlock(engine, left.data(), right.data(), maximumFrames, false);
    engine->blocks.store(0);
    engine->sampleFrame = 0;
    return true;
}

bool StandaloneEngineAddInput(StandaloneEngine* engine, StandaloneMidiQueue* queue) {
    int count = engine->inputCount.load(std::memory_order_relaxed);
    if (count >= kStandaloneMidiInputLimit) return false;
    engine->inputs[count] = queue;
    engine->inputCount.store(count + 1, std::memory_order_release);
    return true;
}

static void HandMidiToInstrument(StandaloneEngine* engine) {
    uint32_t handed = 0;
    int count = engine->inputCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; i++) {
        StandaloneMidiQueue* queue = engine->inputs[i];
        uint32_t message;
        while (handed < kStandaloneMidiPerBlock && StandaloneMidiQueuePeek(queue, &message)) {
            AUStatus status = engine->unit->midiEvent(engine->instance, (uint8_t)message, (uint8_t)(message >> 8),
                                                      (uint8_t)(message >> 16), 0);
            if (status != AUStatusNoError) return; // the instrument's queue is full: next block
            StandaloneMidiQueuePop(queue);
            handed++;
        }
    }
}

void StandaloneRenderBlock(StandaloneEngine* engine, float* left, float* right, uint32_t frames, bool underflow) {
    uint64_t start = Nanoseconds();
    if (underflow) engine->xruns.fetch_add(1, std::memory_order_relaxed);
    HandMidiToInstrument(engine);
    uint32_t done = 0;
    while (done < frames) {
        uint32_t chunk = std::min(frames - done, engine->maximumFrames);
        AUBufferList list = {};
        list.bufferCount = 2;
        list.buffers[0] = AUBuffer{1, chunk * (uint32_t)sizeof(float), left + done};
        list.buffers[1] = AUBuffer{1, chunk * (uint32_t)sizeof(float), right + done};
        uint32_t flags = 0;
        AUTimeStamp stamp = {engine->sampleFrame, 0};
        if (engine->unit->render(engine->instance, &flags, &stamp, chunk, &list) != AUStatusNoError) {
            memset(left + done, 0, chunk * sizeof(float));
            memset(right + done, 0, chunk * sizeof(float));
            engine->renderFailures.fetch_add(1, std::memory_order_relaxed);
        }
        engine->sampleFrame += chunk;
        done += chunk;
    }
    uint64_t took = Nanoseconds() - start;
    engine->lastRenderNanoseconds.store(took, std::memory_order_relaxed);
    if (took > engine->longestRenderNanoseconds.load(std::memory_order_relaxed))
        engine->longestRenderNanoseconds.store(took, std::memory_order_relaxed);
    engine->blocks.fetch_add(1, std::memory_order_relaxed);
}
