/*
 * Checks the instrument from the host's side: MIDI, parameter values and host time go in through
 * the function table, and results are read from the engine call log, the synth state and the
 * instrument's own fields. MIDI is queued and reaches the engine at the next Render, so tests
 * queue, render and then look. Host parameter values reach the engine's snapshot in the same way,
 * but enter the synth's values and the patch only when InstrumentSyncHostParameters merges them.
 * The concurrent tests run these paths together, and the last test follows the state that
 * instances share.
 */
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "InstrumentFixture.h"
#include "engine/ParameterTable.h"
#include "engine/PatchRecord.h"
#include "engine/PluginHooks.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "engine/SynthState.h"
#include "engine/ValueTypeTable.h"
#include "platform/cf/CFValue.h"

namespace {

using Instrument = InstrumentFixture;

// Each row: MIDI of one 512-frame block (status, key, velocity, frame) and
// the engine calls the driver makes, with the events each call sees.
TEST_F(Instrument, BlockIsSplitWhereDelayedNotesStart) {
    struct Midi {
        uint8_t status, key, velocity;
        uint32_t frame;
    };
    struct Case {
        const char* what;
        std::vector<Midi> midi;
        std::vector<uint32_t> chunks;
        std::vector<std::vector<uint64_t>> events;
    };
    // In the events, 1 is a note start and 2 a release. The chunks of a row add up to 512. A
    // note-off splits the block even when the pedal holds the note, which is why the pedal row has
    // an empty call from frame 10 to 300. Events keep their queue order: with offsets 300 then
    // 100, the second waits for the first and both start at 300. An offset of 9000 is pulled back
    // to the last frame, 511, leaving a chunk of one frame.
    const std::vector<Case> cases = {
        {"no notes", {}, {512}, {{}}},
        {"at once", {{0x90, 60, 100, 0}}, {512}, {{1}}},
        {"one delayed", {{0x90, 60, 100, 100}}, {100, 412}, {{}, {1}}},
        {"three starts",
         {{0x90, 60, 100, 0}, {0x90, 64, 100, 100}, {0x90, 67, 100, 300}},
         {100, 200, 212},
         {{1}, {1}, {1}}},
        // A note shorter than the block sounds for its length; the release
        // lands on its own frame, not at the start of the block.
        {"on and off in one block", {{0x90, 60, 100, 100}, {0x80, 60, 0, 200}}, {100, 100, 312}, {{}, {1}, {2}}},
        {"off late in the block", {{0x90, 60, 100, 0}, {0x80, 60, 0, 500}}, {500, 12}, {{1}, {2}}},
        // A pedal let go at its frame releases what it held there.
        {"pedal up at its frame",
         {{0xB0, 64, 127, 0}, {0x90, 60, 100, 0}, {0x80, 60, 0, 10}, {0xB0, 64, 0, 300}},
         {10, 290, 212},
         {{1}, {}, {2}}},
        {"offsets out of order", {{0x90, 60, 100, 300}, {0x90, 62, 100, 100}}, {300, 212}, {{}, {1, 1}}},
        {"offset past the block", {{0x90, 60, 100, 9000}}, {511, 1}, {{}, {1}}},
    };
    for (const Case& c : cases) {
        // A new instance per row keeps notes and pedal state from leaking into the next one, and
        // SetUp empties the call log so that it covers a single block.
        TearDown();
        SetUp();
        Start();
        for (const Midi& m : c.midi) au->midiEvent(instance, m.status, m.key, m.velocity, m.frame);
        ASSERT_EQ(Render(512), 0) << c.what;
        EXPECT_EQ(ChunkSizes(), c.chunks) << c.what;
        std::vector<std::vector<uint64_t>> events;
        for (const EngineCall& call : engineCalls) events.push_back(call.eventKinds);
        EXPECT_EQ(events, c.events) << c.what;
    }
}

TEST_F(Instrument, VoicesCarryKeyChannelVelocityAndCents) {
    Start();
    // The low half of the status byte is the channel, so 0x93 is a note-on on channel 3. Velocity
    // 127 scales to 1.0, and cents count from key 60: (72 - 60) * 100 = 1200. Voice ids start at 1
    // because 0 marks a free voice.
    au->midiEvent(instance, 0x93, 72, 127, 0);
    ASSERT_EQ(Render(64), 0);
    ASSERT_EQ(plugin->synth.noteCount, 1u);
    const NoteRecord* record = plugin->synth.notes[0];
    EXPECT_EQ(record->key, 72u);
    EXPECT_EQ(record->channel, 3u);
    EXPECT_FLOAT_EQ(record->velocity, 1.0f);
    EXPECT_FLOAT_EQ(record->cents, 1200.0f);
    EXPECT_EQ(record->voiceId, 1u);
}

TEST_F(Instrument, EndedNotesAreReapedAndTheirVoicesFreed) {
    Start();
    engineEndsReleasedNotes = true;
    au->midiEvent(instance, 0x90, 60, 100, 0);
    ASSERT_EQ(Render(64), 0);
    au->midiEvent(instance, 0x80, 60, 0, 0);
    // One render is enough: the engine call receives the release and marks the note ended, and the
    // driver removes it before the render returns.
    ASSERT_EQ(Render(64), 0);
    EXPECT_EQ(plugin->synth.noteCount, 0u);
    ExpectEveryVoiceFree();
}

// With all 64 note objects busy the oldest is stolen: its note is released
// in the engine and, once ended, reaped without touching the voice's new note.
TEST_F(Instrument, StolenVoiceKeepsItsNewNote) {
    Start();
    // Keys 30 to 94, all at frame 0, so a single engine call receives every event.
    for (int i = 0; i < 65; i++) au->midiEvent(instance, 0x90, (uint8_t)(30 + i), 100, 0);
    ASSERT_EQ(Render(64), 0);
    // The engine's note list can be longer than the 64 voices, because a stolen note stays in it
    // until the engine ends it.
    ASSERT_EQ(plugin->synth.noteCount, 65u);
    EXPECT_EQ(plugin->synth.notes[0]->released, 1);
    EXPECT_EQ(engineCalls[0].eventKinds.size(), 66u); // 65 note-ons and the stolen note's release
    engineEndsReleasedNotes = true;
    ASSERT_EQ(Render(64), 0);
    ASSERT_EQ(plugin->synth.noteCount, 64u);
    int holdingNewest = 0;
    // Ids count up from 1, so the 65th note has id 65. The sum would be 0 if reaping the stolen
    // note had also cleared the voice that now holds the new one.
    for (const InstrumentVoice& voice : instrument->voices) holdingNewest += voice.voiceId == 65;
    EXPECT_EQ(holdingNewest, 1);
    au->midiEvent(instance, 0x80, 94, 0, 0); // the newest note still releases normally
    ASSERT_EQ(Render(64), 0);
    EXPECT_EQ(plugin->synth.noteCount, 63u);
}

// A host that re-initialises with a key held: the notes of the old run end,
// and the new run's ids (from 1 again) never meet them.
TEST_F(Instrument, ReinitialisingEndsTheNotesOfTheOldRun) {
    Start();
    engineEndsReleasedNotes = true;
    au->midiEvent(instance, 0x90, 60, 100, 0);
    ASSERT_EQ(Render(64), 0);
    // Uninitialising with the key held leaves the old note to be removed by the first render of
    // the next run.
    au->uninitialise(instance);
    ASSERT_EQ(au->initialise(instance), 0);
    au->midiEvent(instance, 0x90, 62, 100, 0);
    ASSERT_EQ(Render(64), 0);
    // The order matters: both notes carry voice id 1, so the removal has to come before the start
    // for the new note to survive it.
    ASSERT_EQ(engineCalls.back().eventKinds, (std::vector<uint64_t>{3, 1})); // the old note goes, the new one starts
    ASSERT_EQ(plugin->synth.noteCount, 1u);
    EXPECT_EQ(plugin->synth.notes[0]->key, 62u);
    EXPECT_EQ(plugin->synth.notes[0]->voiceId, 1u);
    au->midiEvent(instance, 0x80, 62, 0, 0);
    ASSERT_EQ(Render(64), 0);
    ASSERT_EQ(Render(64), 0);
    EXPECT_EQ(plugin->synth.noteCount, 0u);
    ExpectEveryVoiceFree();
}

// A host's panic and transport stop: all notes off releases as note-offs do
// (the sustain pedal keeps what it holds), all sound off ends every note at
// once and clears the effects.
TEST_F(Instrument, AllNotesOffAndAllSoundOff) {
    Start();
    au->midiEvent(instance, 0x90, 60, 100, 0);
    au->midiEvent(instance, 0x91, 64, 100, 0);
    ASSERT_EQ(Render(64), 0);
    // Sent on channel 0, yet the notes on channels 0 and 1 are both released.
    au->midiEvent(instance, 0xB0, 123, 0, 0);
    ASSERT_EQ(Render(64), 0);
    EXPECT_EQ(engineCalls.back().eventKinds, (std::vector<uint64_t>{2, 2}));

    au->midiEvent(instance, 0xB0, 64, 127, 0);
    au->midiEvent(instance, 0x90, 67, 100, 0);
    // Frame 10 splits the block into 10 and 54 frames. The note starts in the first call, so the
    // last call shows only what the all notes off did.
    au->midiEvent(instance, 0xB0, 123, 0, 10);
    ASSERT_EQ(Render(64), 0);
    EXPECT_EQ(engineCalls.back().eventKinds, std::vector<uint64_t>{}); // held by the pedal
    au->midiEvent(instance, 0xB0, 64, 0, 0);
    ASSERT_EQ(Render(64), 0);
    // A single release, for key 67; the first two notes were released earlier and are not released
    // again.
    EXPECT_EQ(engineCalls.back().eventKinds, std::vector<uint64_t>{2});

    au->midiEvent(instance, 0x90, 72, 100, 0);
    ASSERT_EQ(Render(64), 0);
    // Released notes are still listed, because the fake engine is not ending them in this test:
    // keys 60, 64 and 67 are released and 72 is sounding, which makes four.
    const uint64_t notes = plugin->synth.noteCount;
    // Channel 5 has no notes, so this also shows that all sound off ignores the channel.
    au->midiEvent(instance, 0xB5, 120, 0, 0);
    ASSERT_EQ(Render(64), 0);
    const std::vector<uint64_t>& kinds = engineCalls.back().eventKinds;
    ASSERT_EQ(kinds.size(), notes);
    for (uint64_t kind : kinds) EXPECT_EQ(kind & 0xFF, 3u); // removed at once, no release
    EXPECT_EQ(plugin->synth.noteCount, 0u);
    // The fake engine leaves the request alone, so it can still be read after the render.
    EXPECT_EQ(plugin->synth.resetRequest, 1);
    ExpectEveryVoiceFree();
}

TEST_F(Instrument, OutputChannels) {
    // The engine writes two channels in either case. Mono takes the left one as it is: 0.25, where
    // an average of both would give -0.125.
    for (uint32_t channels : {1u, 2u}) {
        TearDown();
        SetUp();
        Start(channels);
        ASSERT_EQ(Render(32, channels), 0);
        for (uint32_t i = 0; i < 32; i++) {
            EXPECT_EQ(list.buffers[0].data[i], 0.25f) << channels;
            if (channels == 2) {
                EXPECT_EQ(list.buffers[1].data[i], -0.5f);
            }
        }
    }
}

TEST_F(Instrument, HostValuesArePendingUntilTheMerge) {
    Start();
    const float current = plugin->synth.values[kParameterFilterMode];
    EXPECT_EQ(au->setParameter(instance, kParameterFilterMode, AUScopeGlobal, 0, 2.0f, 0), 0);
    ASSERT_EQ(Render(16), 0);
    // The second render shows that a pending value is not used up by the first: it is applied to
    // the snapshot of each block until it is merged.
    ASSERT_EQ(Render(16), 0);
    ASSERT_EQ(engineCalls.size(), 2u);
    EXPECT_EQ(engineCalls[0].snapshot5, 2.0f);
    EXPECT_EQ(engineCalls[1].snapshot5, 2.0f);
    // Rendering alone leaves the synth's own value as it was; the merge below writes it to both
    // the synth and the patch.
    EXPECT_EQ(plugin->synth.values[kParameterFilterMode], current);
    EXPECT_TRUE(InstrumentSyncHostParameters(plugin));
    EXPECT_EQ(plugin->synth.values[kParameterFilterMode], 2.0f);
    EXPECT_EQ(plugin->patch.values[kParameterFilterMode], 2.0f);
    // Nothing is pending after the merge, so a second one reports no change.
    EXPECT_FALSE(InstrumentSyncHostParameters(plugin));
}

TEST_F(Instrument, HostValuesAreCleanedAndUnknownIdsIgnored) {
    Start();
    float before[kParameterCount];
    std::memcpy(before, plugin->synth.values, sizeof before);
    // An unknown id is accepted with status 0 but leaves nothing pending, unlike a bad scope or
    // element, which returns an error.
    EXPECT_EQ(au->setParameter(instance, 300, AUScopeGlobal, 0, 1.0f, 0), 0);
    EXPECT_EQ(instrument->pendingAny, 0);
    EXPECT_EQ(std::memcmp(before, plugin->synth.values, sizeof before), 0);

    struct Case {
        int parameter;
        float value, expected;
    };
    // Values that are not finite become 0 rather than the nearest limit: infinity gives 0 for the
    // cutoff, while 1.7 gives 1. Finite values are clamped, and a discrete parameter drops its
    // fraction, so 3.6 becomes 3 and not 4.
    const Case cases[] = {
        {kParameterFilterCutoff, NAN, 0.0f},  {kParameterFilterCutoff, INFINITY, 0.0f},
        {kParameterFilterCutoff, 1.7f, 1.0f}, {kParameterFilterCutoff, -0.2f, 0.0f},
        {kParameterFilterMode, 3.6f, 3.0f},   {kParameterFilterMode, -INFINITY, 0.0f},
    };
    for (const Case& c : cases) {
        au->setParameter(instance, c.parameter, AUScopeGlobal, 0, c.value, 0);
        // Starts outside the expected results, so a getParameter that writes nothing fails the
        // comparison even where 0 is expected.
        float stored = -1;
        au->getParameter(instance, c.parameter, AUScopeGlobal, 0, &stored);
        EXPECT_EQ(stored, c.expected) << c.parameter << " " << c.value;
        EXPECT_EQ(instrument->pendingValues[c.parameter], c.expected);
    }
}

// A call refused with an error changes nothing: not the engine, not the
// saved state. Group and part scopes take the value like the global one.
TEST_F(Instrument, RefusedParameterCallsChangeNothing) {
    Start();
    // The three refusals differ: a group element out of range, a scope that does not exist, and a
    // known scope without such an element.
    EXPECT_EQ(au->setParameter(instance, kParameterFilterMode, AUScopeGroup, 16, 3.0f, 0), AUStatusInvalidElement);
    EXPECT_EQ(au->setParameter(instance, kParameterFilterMode, 9, 0, 3.0f, 0), AUStatusInvalidScope);
    EXPECT_EQ(au->setParameter(instance, kParameterFilterMode, AUScopeInput, 0, 3.0f, 0), AUStatusInvalidElement);
    EXPECT_EQ(instrument->pendingAny, 0);
    ASSERT_EQ(Render(16), 0);
    // With nothing pending, the engine's snapshot equals the synth's own value.
    EXPECT_EQ(engineCalls.back().snapshot5, plugin->synth.values[kParameterFilterMode]);
    EXPECT_FALSE(InstrumentSyncHostParameters(plugin));

    EXPECT_EQ(au->setParameter(instance, kParameterFilterMode, AUScopeGroup, 3, 2.0f, 0), 0);
    ASSERT_EQ(Render(16), 0);
    EXPECT_EQ(engineCalls.back().snapshot5, 2.0f);
    // All accepted scopes lead to the same parameter, so the part's 3.0 replaces the group's 2.0.
    EXPECT_EQ(au->setParameter(instance, kParameterFilterMode, AUScopePart, 0, 3.0f, 0), 0);
    ASSERT_EQ(Render(16), 0);
    EXPECT_EQ(engineCalls.back().snapshot5, 3.0f);
    float value = 0;
    EXPECT_EQ(au->getParameter(instance, kParameterFilterMode, AUScopePart, 0, &value), 0);
    EXPECT_EQ(value, 3.0f);
}

// Hosts call parameters from several threads at once, on any scope: every
// round a new instance, whose group and part elements take their first
// values from four threads at the same moment.
TEST_F(Instrument, ParameterCallsFromSeveralThreadsOnEveryScope) {
    const AUScopeId scopes[] = {AUScopeGroup, AUScopePart, AUScopeOutput, AUScopeGlobal};
    for (int round = 0; round < 20; round++) {
        // The instance is not started here: parameter calls have to work before the host
        // initialises it.
        TearDown();
        SetUp();
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; t++) {
            threads.emplace_back([&, t] {
                ready++;
                // Each thread spins until all four have arrived, so that their first calls
                // overlap.
                while (ready < 4) {}
                for (int i = 0; i < 2 * kParameterCount; i++) {
                    // Strides of 7, 14, 21 and 28 take the threads through the table in different
                    // orders, so they meet on the same ids at different times.
                    uint32_t id = (uint32_t)((i * (t + 1) * 7) % kParameterCount);
                    AUScopeId scope = scopes[(i + t) % 4];
                    au->setParameter(instance, id, scope, 0, (float)(i % 100) / 100.0f, 0);
                    float value;
                    // Reads use the scope after the one just written: thread 0 first sets on the
                    // group scope and reads on the part scope, so both are touched from the start.
                    au->getParameter(instance, id, scopes[(i + t + 1) % 4], 0, &value);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        // Merging waits for the joins, and the values set above must still be pending then.
        EXPECT_TRUE(InstrumentSyncHostParameters(plugin));
    }
}

// The render, a host thread setting values and queuing MIDI, and the main
// thread merging them, all at once (the thread sanitizer build checks it).
TEST_F(Instrument, HostThreadsMeetTheRenderThread) {
    Start();
    // Only this thread touches the fixture's buffer list and the engine call log until it is
    // joined, so neither needs a lock.
    std::thread render([&] {
        for (int i = 0; i < 300; i++) ASSERT_EQ(Render(64), 0);
    });
    std::thread host([&] {
        for (int i = 0; i < 3000; i++) {
            au->setParameter(instance, (uint32_t)(i % kParameterCount), AUScopeGlobal, 0, (float)(i % 100) / 100.0f, 0);
            // Every tenth step sends MIDI for key 60, alternating note-on and note-off: 150 of
            // each over the 3000 steps.
            if (i % 10 == 0) au->midiEvent(instance, (uint8_t)(i % 20 == 0 ? 0x90 : 0x80), 60, 100, (uint32_t)(i % 64));
        }
    });
    for (int i = 0; i < 300; i++) InstrumentSyncHostParameters(plugin);
    host.join();
    render.join();
    // Picks up values that were set after the loop above made its last merge.
    InstrumentSyncHostParameters(plugin);
    // The final step of the host thread, i = 2999, is the last write to this id, so the result
    // does not depend on timing: 2999 % 100 gives 0.99, passed through the same sanitising as any
    // host value.
    const int last = (3000 - 1) % kParameterCount;
    EXPECT_EQ(plugin->synth.values[last], ParameterValueSanitise(last, (float)((3000 - 1) % 100) / 100.0f));
}

TEST_F(Instrument, ParameterInfo) {
    AUParameterInfo info;
    EXPECT_EQ(au->getParameterInfo(instance, AUScopeOutput, 0, &info), AUStatusInvalidScope);
    EXPECT_EQ(au->getParameterInfo(instance, AUScopeGlobal, 276, &info), AUStatusInvalidParameter);
    for (int p = 0; p < kParameterCount; p++) {
        ASSERT_EQ(au->getParameterInfo(instance, AUScopeGlobal, p, &info), 0);
        const ParameterDescriptor* row = ParameterDescriptorGet(p);
        const ValueType* type = ValueTypeGet(row->valueType);
        EXPECT_EQ(info.minimum, 0.0f);
        // The range depends on the value type alone: 0 to 4095 for discrete types and 0 to 1 for
        // the others.
        EXPECT_EQ(info.maximum, type->discrete ? 4095.0f : 1.0f) << p;
        EXPECT_EQ(info.defaultValue, row->hostDefault);
        EXPECT_STREQ(au->stringText(info.nameString), row->longName);
        // The fixed array holds the name cut to leave room for the terminator; nameString carries
        // the full text.
        EXPECT_EQ(std::string(info.name), std::string(row->longName).substr(0, sizeof info.name - 1));
        const bool readOnly = row->valueType == 3 || row->valueType == 4 || row->valueType == 8 || row->valueType == 27;
        EXPECT_EQ((info.flags & AUParameterFlagWritable) == 0, readOnly) << p;
        EXPECT_NE(info.flags & AUParameterFlagReadable, 0u);
        EXPECT_NE(info.flags & AUParameterFlagReleaseName, 0u);
        // The release-name flag hands the string to the caller, so each one is released here.
        au->valueRelease(info.nameString);
    }
}

TEST_F(Instrument, Properties) {
    uint32_t size = 0;
    // Starts at 1 so that the 0 expected below proves the call wrote it.
    uint8_t writable = 1;
    EXPECT_EQ(au->getPropertyInfo(instance, AUPropertyCocoaUI, AUScopeGlobal, 0, &size, &writable), 0);
    // Two pointers, the bundle location and the class name. The property at -101 is a single
    // pointer, hence 8.
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(writable, 0);
    EXPECT_EQ(au->getPropertyInfo(instance, (uint32_t)-101, AUScopeGlobal, 0, &size, &writable), 0);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(au->getPropertyInfo(instance, 12, AUScopeGlobal, 0, &size, &writable), AUStatusInvalidProperty);

    MyPlugin* address = nullptr;
    size = 4; // too small: nothing is written
    EXPECT_EQ(au->getProperty(instance, (uint32_t)-101, AUScopeGlobal, 0, &address, &size),
              AUStatusInvalidPropertyValue);
    EXPECT_EQ(address, nullptr);
    // The unit checks the size itself too, whoever calls it.
    EXPECT_EQ(instrument->GetProperty((uint32_t)-101, AUScopeGlobal, 0, &address, 7), AUStatusInvalidPropertyValue);
    size = 8;
    EXPECT_EQ(au->getProperty(instance, (uint32_t)-101, AUScopeGlobal, 0, &address, &size), 0);
    EXPECT_EQ(address, plugin);

    AUCocoaViewInfo view{};
    // One byte short of the 16 needed, so the view must stay untouched.
    size = 15;
    EXPECT_EQ(au->getProperty(instance, AUPropertyCocoaUI, AUScopeGlobal, 0, &view, &size),
              AUStatusInvalidPropertyValue);
    EXPECT_EQ(view.className, nullptr);
    size = sizeof view;
    ASSERT_EQ(au->getProperty(instance, AUPropertyCocoaUI, AUScopeGlobal, 0, &view, &size), 0);
    EXPECT_STREQ(au->stringText(view.className), "tessary_ViewFactory");
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this prefix.
    EXPECT_EQ(std::string(au->stringText(view.bundleLocation)).rfind("file://", 0), 0u);
    // Both values belong to the caller once getProperty succeeds.
    au->valueRelease(view.bundleLocation);
    au->valueRelease(view.className);
}

// What the two callbacks report. They get its address as user data, so a test changes the host's
// time by assigning to it, without registering the callbacks again.
struct HostTime {
    double tempo;
    uint8_t playing;
    double sample;
};

// Reports only the tempo and leaves the beat unwritten.
AUStatus HostTempo(void* user, double* beat, double* tempo) {
    *tempo = static_cast<HostTime*>(user)->tempo;
    return 0;
}

AUStatus HostTransport(void* user, uint8_t* playing, double* sample) {
    *playing = static_cast<HostTime*>(user)->playing;
    *sample = static_cast<HostTime*>(user)->sample;
    return 0;
}

TEST_F(Instrument, HostTempoAndTransport) {
    Start(2, 48000);
    ASSERT_EQ(Render(64), 0);
    // Without callbacks the tempo is 150: 48000 * 60 / 150 = 19200 samples per beat. The host's
    // 120 below gives 24000.
    EXPECT_EQ(plugin->synth.samplesPerBeat, 19200.0f);
    EXPECT_EQ(plugin->synth.transportPlaying, 0);
    EXPECT_EQ(plugin->synth.sampleRate, 48000.0f);

    HostTime time{120.0, 1, 1000.0};
    AUHostCallbacks callbacks{&time, HostTempo, HostTransport};
    au->setHostCallbacks(instance, &callbacks);
    au->midiEvent(instance, 0x90, 60, 100, 10); // splits the block: the position still advances by all of it
    ASSERT_EQ(Render(64), 0);
    EXPECT_EQ(plugin->synth.samplesPerBeat, 24000.0f);
    EXPECT_EQ(plugin->synth.transportPlaying, 1);
    // The position read after a render is that of the block's end: 1000 + 64, even though the
    // engine ran 10 and then 54 frames.
    EXPECT_EQ(plugin->synth.transportSample, 1064.0);

    time = {NAN, 1, INFINITY}; // nonsense from the host keeps the tempo and gives position 0
    ASSERT_EQ(Render(64), 0);
    EXPECT_EQ(plugin->synth.samplesPerBeat, 24000.0f);
    EXPECT_EQ(plugin->synth.transportSample, 64.0);
    // A tempo of 0 is rejected like NAN, since it would give no finite beat length, but the
    // stopped transport is still taken over.
    time = {0.0, 0, 0};
    ASSERT_EQ(Render(64), 0);
    EXPECT_EQ(plugin->synth.samplesPerBeat, 24000.0f);
    EXPECT_EQ(plugin->synth.transportPlaying, 0);
}

TEST_F(Instrument, ConstructorPublishesTheCurrentValues) {
    // Read without Start, so the values must be in place as soon as the constructor has run.
    for (int p = 0; p < kParameterCount; p++) {
        float value = -1;
        ASSERT_EQ(au->getParameter(instance, p, AUScopeGlobal, 0, &value), 0);
        EXPECT_EQ(value, plugin->synth.values[p]);
    }
    EXPECT_EQ(instrument->Version(), 0x00010100u);
    EXPECT_EQ(plugin->synth.samplesPerBeat, 19200.0f);
}

TEST_F(Instrument, PushAllParametersNotifiesEveryParameter) {
    // Drops whatever creation may have queued, so that the count below is that of the push alone.
    instrument->notifications.clear();
    // Written past the host's interface; the push is what makes getParameter return it.
    plugin->synth.values[kParameterAmpAttackTime] = 0.125f;
    PushAllParametersToHost(plugin);
    EXPECT_EQ(plugin->synth.patchChanged, 1);
    ASSERT_EQ(instrument->notifications.size(), (size_t)kParameterCount);
    // Notifications are queued in id order, so index and id agree.
    EXPECT_EQ(instrument->notifications[7].parameterId, 7u);
    float value = 0;
    au->getParameter(instance, kParameterAmpAttackTime, AUScopeGlobal, 0, &value);
    EXPECT_EQ(value, 0.125f);
    Start();
    ASSERT_EQ(Render(16), 0);
    // The render turns patchChanged into a reset request for the engine and clears it, so one push
    // causes one reset.
    EXPECT_EQ(plugin->synth.resetRequest, 1);
    EXPECT_EQ(plugin->synth.patchChanged, 0);
}

// The first instance starts the process-wide state, the last frees it.
int packLoads = 0;
// The counters are globals because the hooks below are lambdas without captures.
int packUnloads = 0;

// Uses no fixture, because an instance made by SetUp would already have loaded the shared state
// and upset the counts.
TEST(InstrumentLifecycle, ProcessStateFollowsTheInstances) {
    // A copy of the whole table, put back at the end so that later tests do not run with the
    // counting hooks.
    PluginHooks saved = PluginHooksTable;
    PluginHooksTable.resPackLoad = [](void*) { packLoads++; };
    PluginHooksTable.resPackUnload = [](void*) { packUnloads++; };
    const AUPluginInterface* au = AUFactory<MyInstrument>();

    AUInstance* first = au->create();
    AUInstance* second = au->create();
    EXPECT_EQ(packLoads, 1);
    EXPECT_EQ(PluginProcess.instanceList.count, 2u);
    au->destroy(first);
    // The second instance still relies on the pack, so destroying the first must not unload it.
    EXPECT_EQ(packUnloads, 0);
    // The second still works.
    ASSERT_EQ(au->initialise(second), 0);
    AUBufferList list{};
    list.bufferCount = 2;
    au->midiEvent(second, 0x90, 60, 100, 0);
    EXPECT_EQ(au->render(second, nullptr, nullptr, 128, &list), 0);
    au->destroy(second);
    EXPECT_EQ(packUnloads, 1);
    EXPECT_EQ(PluginProcess.instanceList.count, 0u);

    // The shared state can start again after the count has dropped to zero, with a second load
    // matched by a second unload.
    AUInstance* third = au->create();
    EXPECT_EQ(packLoads, 2);
    au->destroy(third);
    EXPECT_EQ(packUnloads, 2);
    PluginHooksTable = saved;
}

} // namespace
