/*
 * Drives note tracking by hand: tests start notes, feed raw MIDI bytes to one plugin instance,
 * then check which events landed in the synth's queue and which flags changed on the note records.
 * Pedals sit between a release request and its event, so most pedal tests drain the queue first
 * and then look only at what the next step added. The expected lists use raw event kinds: 1 for a
 * note on, 2 for a release, 3 for a removal. Learned controllers and channel messages are checked
 * through plugin and synth fields instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/NoteTracking.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "engine/SynthState.h"
#include "tests/AddressSpaceLimit.h"

namespace {

// A bare instance block: note tracking needs nothing else.
struct NoteTracking : ::testing::Test {
    void SetUp() override {
        // The zeroed block is the starting state the tests count on: no notes, an empty queue,
        // pedals up and every controller last seen at 0. No constructor runs.
        plugin = static_cast<MyPlugin*>(std::calloc(1, sizeof(MyPlugin)));
        // PluginProcess outlives each test, so its settings are put back in TearDown; otherwise a
        // learned controller would leak into later tests.
        savedSettings = PluginProcess.settings;
    }
    void TearDown() override {
        // Must come before the free, because the synth lives inside the plugin block.
        NoteTrackingFree(&plugin->synth);
        std::free(plugin);
        PluginProcess.settings = savedSettings;
    }
    void Controller(uint8_t number, uint8_t value, uint8_t channel = 0) {
        // The low four bits of the status byte carry the channel, so channel 1 sends 0xB1.
        MIDIHandleMessage(plugin, (uint8_t)(0xB0 | channel), number, value);
    }
    // Kinds of the queued events, then the queue is emptied as a render would.
    std::vector<uint64_t> TakeEvents() {
        std::vector<uint64_t> kinds;
        for (uint64_t i = 0; i < plugin->synth.eventCount; i++) kinds.push_back(plugin->synth.events[i].kind);
        // Only the count is reset. The slots keep their contents until the next push, which lets a
        // test still read events[0].record after taking the events.
        plugin->synth.eventCount = 0;
        return kinds;
    }
    MyPlugin* plugin;
    PluginSettings savedSettings;
};

TEST_F(NoteTracking, StartQueuesANoteOn) {
    NoteRecord* record = NoteStart(plugin, 64, 9, 2, 0.5f, 400.0f);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->voiceId, 9u);
    EXPECT_EQ(record->tuningOffset, 0.0f); // no tuning library here
    EXPECT_EQ(plugin->display.tuningMaster, 0);
    ASSERT_EQ(plugin->synth.eventCount, 1u);
    EXPECT_EQ(plugin->synth.events[0].record, record);
    EXPECT_EQ(TakeEvents(), (std::vector<uint64_t>{1}));
}

// Events queued between two renders come out in the order they went in,
// however many there are.
TEST_F(NoteTracking, QueueKeepsEveryEventInOrder) {
    // Sized up front so the records never move: the queue holds their addresses, and those are
    // compared below.
    std::vector<NoteRecord> records(300);
    for (NoteRecord& record : records) ASSERT_TRUE(EngineEventPush(&plugin->synth, kEngineEventRelease, &record));
    ASSERT_EQ(plugin->synth.eventCount, records.size());
    for (size_t i = 0; i < records.size(); i++) EXPECT_EQ(plugin->synth.events[i].record, &records[i]) << i;
}

// When the queue cannot grow, the new event is dropped and reported, and the
// events already queued stay as they were. The child process runs with its
// address space capped just above what it uses, so growth fails for real.
TEST_F(NoteTracking, AnEventThatCannotBeQueuedIsDroppedAndTheQueueKept) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space limit does not mix with the sanitizer's shadow memory";
#else
    int status = RunWithAddressSpaceLimit(8 << 20, [this] {
        SynthState* synth = &plugin->synth;
        // These pointers are only compared, never dereferenced. Each push gets a different one, so
        // a lost or shifted event shows up as a mismatch at its index.
        NoteRecord* marker = reinterpret_cast<NoteRecord*>(uintptr_t{16});
        // The bound only stops a runaway loop. With 8-byte record pointers alone, 2^26 events need
        // 512 MiB, far beyond the 8 MiB of headroom.
        for (uint64_t pushed = 0; pushed < (uint64_t{1} << 26); pushed++) {
            uint64_t before = synth->eventCount;
            if (EngineEventPush(synth, kEngineEventNoteOn, marker + pushed)) continue;
            // Dropped: the count is unchanged and every queued event intact.
            if (synth->eventCount != before || before != pushed) return 2;
            for (uint64_t i = 0; i < before; i++)
                if (synth->events[i].record != marker + i || synth->events[i].kind != kEngineEventNoteOn) return 3;
            return 0;
        }
        return 1; // the cap never bit
    });
    // The lambda's return value comes back as the status: 1 means growth never failed, 2 a wrong
    // count, 3 a damaged event.
    ASSERT_NE(status, -1) << "the queue crashed when it could not grow";
    EXPECT_EQ(status, 0);
#endif
}

TEST_F(NoteTracking, SustainDefersTheReleaseToPedalUp) {
    NoteRecord* note = NoteStart(plugin, 60, 1, 0, 1, 0);
    TakeEvents();
    Controller(64, 127);
    NoteRelease(plugin, note);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(note->sustained, 1);
    Controller(64, 10, 1); // another channel's pedal does not free it
    EXPECT_TRUE(TakeEvents().empty());
    // Pressing a pedal that is already down must not release the note; the single event expected
    // after the pedal lifts covers both messages.
    Controller(64, 127);
    Controller(64, 0);
    EXPECT_EQ(TakeEvents(), (std::vector<uint64_t>{2}));
    EXPECT_EQ(note->sustained, 0);
    // The pedal is up here, so the empty queue shows that the note counts as already released, not
    // that its release was deferred again.
    Controller(64, 0);
    NoteRelease(plugin, note); // released once only
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(NoteTracking, SostenutoHoldsOnlyNotesSoundingWhenPressed) {
    NoteRecord* c = NoteStart(plugin, 60, 1, 0, 1, 0);
    Controller(66, 127);
    NoteRecord* e = NoteStart(plugin, 64, 2, 0, 1, 400);
    TakeEvents();
    NoteRelease(plugin, e);
    EXPECT_EQ(TakeEvents(), (std::vector<uint64_t>{2}));
    NoteRelease(plugin, c);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(c->sostenutoHeld, 1);
    Controller(66, 0);
    EXPECT_EQ(TakeEvents(), (std::vector<uint64_t>{2}));
    EXPECT_EQ(plugin->synth.events[0].record, c);
    EXPECT_EQ(e->startedUnderSostenuto, 0);
}

TEST_F(NoteTracking, KillIgnoresThePedals) {
    NoteRecord* note = NoteStart(plugin, 60, 1, 0, 1, 0);
    TakeEvents();
    Controller(64, 127);
    // Takes the synth rather than the plugin and queues the release at once, even with the sustain
    // pedal down.
    NoteQueueRelease(&plugin->synth, note);
    EXPECT_EQ(TakeEvents(), (std::vector<uint64_t>{2}));
}

// Each row: the values a learned controller sends and the requests raised.
TEST_F(NoteTracking, LearnedControllersRaiseRequestsOnEdges) {
    struct Case {
        uint8_t controller;
        std::vector<uint8_t> values;
        int requests;
    };
    const Case cases[] = {
        {20, {127, 0}, 2},                                // up, then down
        {20, {127, 70, 90}, 1},                           // 70 and 90 stay high
        {20, {40, 63}, 0},                                // never crosses
        {20, {64}, 1},          {20, {0, 31, 32, 31}, 1}, // 32 then 31 is a falling edge
        {0, {127, 0}, 0},                                 // controller 0 never requests
        {21, {127, 0}, 2},                                // the next-patch controller
    };
    for (const Case& c : cases) {
        // Each row needs a fresh instance, since edges depend on the controller's previous value.
        // TearDown also restores the settings, so the learned numbers are assigned after SetUp.
        TearDown();
        SetUp();
        PluginProcess.settings.midiLearnPriorPatchController = 20;
        PluginProcess.settings.midiLearnNextPatchController = 21;
        if (c.controller == 0) PluginProcess.settings.midiLearnPriorPatchController = 0;
        int requests = 0;
        for (uint8_t v : c.values) {
            Controller(c.controller, v);
            uint8_t& flag = c.controller == 21 ? plugin->nextPatchRequest : plugin->priorPatchRequest;
            requests += flag; // the editor takes it
            // The flag stays set until taken. Without this reset, 127, 70, 90 would count as three
            // requests instead of one.
            flag = 0;
        }
        EXPECT_EQ(requests, c.requests) << (int)c.controller << " " << c.values.size();
    }
}

TEST_F(NoteTracking, LearnModeCatchesTheControllerInstead) {
    PluginProcess.settings.midiLearnPriorPatchController = 20;
    plugin->learnMode = 1;
    Controller(20, 127);
    EXPECT_EQ(plugin->learnedController, 20);
    EXPECT_EQ(plugin->priorPatchRequest, 0);
    Controller(0, 127);
    EXPECT_EQ(plugin->learnedController, 20);
}

TEST_F(NoteTracking, ChannelMessages) {
    struct Case {
        uint8_t status, data1, data2;
        // A member pointer lets one loop check a different synth field per row.
        float SynthState::*field;
        float expected;
    };
    const Case cases[] = {
        {0xE0, 0x00, 0x40, &SynthState::pitchBendTarget, 0.0f},
        {0xE0, 0, 0, &SynthState::pitchBendTarget, -1.0f},
        {0xE0, 0x7F, 0x7F, &SynthState::pitchBendTarget, 8191.0f / 8192.0f},
        {0xE5, 0xFF, 0xFF, &SynthState::pitchBendTarget, 8191.0f / 8192.0f}, // stray high bits are masked
        {0xD0, 127, 0, &SynthState::channelPressure, 1.0f},
        {0xD0, 0xFF, 0, &SynthState::channelPressure, 1.0f},
        {0xB0, 1, 127, &SynthState::modWheel, 1.0f},
        {0xB0, 1, 0xC0, &SynthState::modWheel, 64.0f / 127.0f},
    };
    for (const Case& c : cases) {
        MIDIHandleMessage(plugin, c.status, c.data1, c.data2);
        const float value = plugin->synth.*c.field;
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_FLOAT_EQ(value, c.expected) << std::hex << (int)c.status << " " << (int)c.data1;
    }
    MIDIHandleMessage(plugin, 0xB0, 7, 99);
    EXPECT_EQ(plugin->controllerValues[7], 99);
    MIDIHandleMessage(plugin, 0xC0, 5, 0); // program change is ignored
    EXPECT_EQ(plugin->synth.eventCount, 0u);
}

TEST_F(NoteTracking, PolyPressureReachesTheMatchingNotes) {
    NoteRecord* a = NoteStart(plugin, 60, 1, 0, 1, 0);
    NoteRecord* b = NoteStart(plugin, 60, 2, 1, 1, 0);
    // Status 0xA1 addresses channel 1, so of two notes on key 60 only the one started there
    // changes.
    MIDIHandleMessage(plugin, 0xA1, 60, 127);
    EXPECT_EQ(a->polyPressure, 0.0f);
    EXPECT_EQ(b->polyPressure, 1.0f);
}

TEST_F(NoteTracking, ReapRemoveAndReleaseAll) {
    NoteRecord* notes[4];
    for (int i = 0; i < 4; i++) notes[i] = NoteStart(plugin, 60 + i, i + 1, 0, 1, 0);
    TakeEvents();
    notes[1]->ended = 1;
    std::vector<uint64_t> reaped;
    NoteReapEnded(
        &plugin->synth,
        [](NoteRecord* r, void* user) { static_cast<std::vector<uint64_t>*>(user)->push_back(r->voiceId); }, &reaped);
    EXPECT_EQ(reaped, std::vector<uint64_t>{2});
    ASSERT_EQ(plugin->synth.noteCount, 3u);
    EXPECT_EQ(plugin->synth.notes[1]->voiceId, 3u); // order kept

    notes[2]->released = 1;
    NoteRemoveWhere(
        &plugin->synth, [](const NoteRecord* r, void*) { return r->voiceId == 1 || r->voiceId == 3; }, nullptr);
    // A removal carries a flag in bit 8 when the note was already released: voice 1 gives 3, voice
    // 3 gives 3 + 256 = 259.
    EXPECT_EQ(TakeEvents(), (std::vector<uint64_t>{3, 3 | 1 << 8}));
    ASSERT_EQ(plugin->synth.noteCount, 1u);
    EXPECT_EQ(plugin->synth.notes[0]->voiceId, 4u);

    // Releasing everything overrides the pedal hold and clears the mark, so a later pedal-up has
    // nothing left to release.
    plugin->synth.notes[0]->sustained = 1;
    NoteReleaseAll(&plugin->synth);
    EXPECT_EQ(TakeEvents(), (std::vector<uint64_t>{2}));
    EXPECT_EQ(plugin->synth.notes[0]->sustained, 0);
}

} // namespace
