/*
 * Lets a test act as the host of one instrument. SetUp installs the fake engine and creates the
 * instance, Start sets the format and initialises it, and Render pulls one block. The driver may
 * turn a block into several engine calls; each is logged in the global engineCalls, which tests
 * compare with the state reached through plugin and instrument.
 */
#pragma once
// An instrument created through the host-side table with no other subsystem
// linked in, and an engine stand-in that records what the render driver asks.

#include <gtest/gtest.h>

#include <vector>

#include "engine/EngineRender.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/SynthState.h"
#include "platform/au/AUHost.h"
#include "plugin/Instrument.h"

// The event kinds are copied out during the call, since the synth's event list belongs to that
// call alone. snapshot5 is the snapshot entry of kParameterFilterMode.
struct EngineCall {
    uint32_t frames;
    std::vector<uint64_t> eventKinds;
    float snapshot5;
};

// The log grows over all renders of a test, so tests that render repeatedly look at back().
inline std::vector<EngineCall> engineCalls;
// Notes the fake engine marks ended at its next call once released.
inline bool engineEndsReleasedNotes = false;

// Left 0.25, right -0.5 on every frame.
inline void FakeEngineRender(void*, SynthState* synth, float* output, uint32_t frames) {
    EngineCall call{frames, {}, synth->snapshot[kParameterFilterMode]};
    for (uint64_t i = 0; i < synth->eventCount; i++) call.eventKinds.push_back(synth->events[i].kind);
    engineCalls.push_back(call);
    for (uint32_t i = 0; i < frames; i++) {
        // Samples are interleaved: frame 3 fills output[6] and output[7].
        output[2 * i] = 0.25f;
        output[2 * i + 1] = -0.5f;
    }
    // Marking comes after the output, so a note released by this call's events is ended within the
    // same call.
    if (engineEndsReleasedNotes) {
        for (uint64_t i = 0; i < synth->noteCount; i++)
            if (synth->notes[i]->released) synth->notes[i]->ended = 1;
    }
}

struct InstrumentFixture : ::testing::Test {
    void SetUp() override {
        engineCalls.clear();
        engineEndsReleasedNotes = false;
        InstrumentHooksTable.engineRender = FakeEngineRender;
        au = AUFactory<MyInstrument>();
        instance = au->create();
        instrument = static_cast<MyInstrument*>(instance->unit);
        plugin = instrument->plugin;
    }
    // Some tests call TearDown and SetUp themselves for a new instance per case; the framework's
    // own TearDown then destroys the last one.
    void TearDown() override {
        au->destroy(instance);
        InstrumentHooksTable = InstrumentHooks{};
    }
    void Start(uint32_t channels = 2, double sampleRate = 48000) {
        ASSERT_EQ(au->setOutputFormat(instance, sampleRate, channels), 0);
        ASSERT_EQ(au->initialise(instance), 0);
    }
    AUStatus Render(uint32_t frames, uint32_t channels = 2) {
        // Cleared so that nothing is carried over from the previous block. The channel count
        // should match the one given to Start.
        list = {};
        list.bufferCount = channels;
        return au->render(instance, nullptr, nullptr, frames, &list);
    }
    // No note object holds a note any more.
    void ExpectEveryVoiceFree() const {
        for (const InstrumentVoice& voice : instrument->voices) {
            EXPECT_EQ(voice.voiceId, 0u);
            EXPECT_EQ(voice.state, SynthNoteFree);
        }
    }
    std::vector<uint32_t> ChunkSizes() const {
        std::vector<uint32_t> sizes;
        for (const EngineCall& call : engineCalls) sizes.push_back(call.frames);
        return sizes;
    }

    const AUPluginInterface* au = nullptr;
    AUInstance* instance = nullptr;
    MyInstrument* instrument = nullptr;
    MyPlugin* plugin = nullptr;
    AUBufferList list{};
};
