/*
 * Drives a small test instrument through the plug-in's function table, as a host would. MIDI
 * events wait in a queue until render hands them to the unit, whose notes and event handler append
 * lines of text to the shared list "seen" for the tests to compare. The fixture clears that list
 * and creates a new unit before each test, and destroys the unit afterwards. Rendering is refused
 * until initialise has run, while parameters, listeners, host callbacks and saved state are
 * exercised without it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/au/AUHost.h"
#include "platform/au/AUInstrumentBase.h"
#include "platform/cf/CFValue.h"

namespace {

// What the test unit saw, in order.
std::vector<std::string> seen;

// Writes down what the pool does to a note. Release and Kill call the base class first, so the
// note's own state still changes as it would in a real instrument.
class TestNote : public SynthNote {
public:
    bool Attack() override {
        seen.push_back("on " + std::to_string((int)key) + " v" + std::to_string((int)velocity) + " ch" +
                       std::to_string(group->MidiChannel()) + " @" + std::to_string(startOffset));
        return true;
    }
    void Release(uint32_t frame) override {
        SynthNote::Release(frame);
        seen.push_back("off " + std::to_string((int)key));
    }
    void Kill(uint32_t frame) override {
        SynthNote::Kill(frame);
        seen.push_back("kill " + std::to_string((int)key));
    }
    float Amplitude() override { return 1.0f; }
};

class TestUnit : public AUMonotimbralInstrumentBase {
public:
    explicit TestUnit(AUInstance* instance) : AUMonotimbralInstrumentBase(instance, 0, 1, 16, 1) {
        // The elements have to exist before Globals() can be used on the next line.
        CreateElements();
        // Four parameters, with ids 0 to 3; a later test expects id 4 to be refused.
        Globals()->UseIndexedParameters(4);
    }
    AUStatus Initialize() override {
        // The base class sees the notes only as SynthNote, so it needs the size of TestNote to
        // step from one to the next. With four notes in the pool, a fifth one has to steal.
        SetNotes(4, 4, notes, sizeof(TestNote));
        return AUStatusNoError;
    }
    AUStatus HandleNonNoteEvent(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, uint32_t) override {
        // Joins the two halves of the status byte again: 0xB0 | 3 is 0xB3, printed as 179.
        seen.push_back("other " + std::to_string(status | channel) + " " + std::to_string(data1) + " " +
                       std::to_string(data2));
        return AUStatusNoError;
    }
    TestNote notes[4];
};

struct AUInstrumentBaseTest : ::testing::Test {
    void SetUp() override {
        seen.clear();
        au = AUFactory<TestUnit>();
        instance = au->create();
    }
    void TearDown() override { au->destroy(instance); }
    // Renders into a cleared list, whose null data pointers ask the unit to supply its own memory.
    // It overwrites "list", so a test with its own buffers must call au->render directly.
    AUStatus Render(uint32_t frames, uint32_t channels = 2) {
        list = {};
        list.bufferCount = channels;
        return au->render(instance, nullptr, nullptr, frames, &list);
    }
    const AUPluginInterface* au;
    AUInstance* instance;
    AUBufferList list;
};

TEST_F(AUInstrumentBaseTest, MidiIsRoutedAtTheStartOfTheRender) {
    ASSERT_EQ(au->initialise(instance), 0);
    au->midiEvent(instance, 0x92, 60, 100, 10);
    au->midiEvent(instance, 0x92, 60, 0, 20); // velocity 0 is a note-off
    au->midiEvent(instance, 0x80, 61, 64, 0); // no such note: nothing
    au->midiEvent(instance, 0xB3, 64, 127, 0);
    au->midiEvent(instance, 0xF8, 0, 0, 0);     // clock: not a channel message
    au->midiEvent(instance, 0x90, 62, 1, 5000); // offset past the block: its last frame
    // Sending only queues the events; nothing reaches the notes before the render.
    EXPECT_TRUE(seen.empty());
    ASSERT_EQ(Render(256), 0);
    // Events come out in the order they were sent, not by offset: the controller event at offset 0
    // follows the note at offset 10.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"on 60 v100 ch2 @10", "off 60", "other 179 64 127", "on 62 v1 ch0 @255"}));
}

TEST_F(AUInstrumentBaseTest, PoolStealsTheOldestReleasedThenTheOldest) {
    ASSERT_EQ(au->initialise(instance), 0);
    for (int key = 60; key < 64; key++) au->midiEvent(instance, 0x90, (uint8_t)key, 100, 0);
    au->midiEvent(instance, 0x80, 61, 0, 0);
    au->midiEvent(instance, 0x90, 70, 100, 0); // takes 61's object
    au->midiEvent(instance, 0x90, 71, 100, 0); // takes 60's
    ASSERT_EQ(Render(64), 0);
    // Nine lines are expected in all: four notes on, one off, then a kill and an attack for each
    // of the two steals. Only the last four matter here.
    std::vector<std::string> tail(seen.end() - 4, seen.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"kill 61", "on 70 v100 ch0 @0", "kill 60", "on 71 v100 ch0 @0"}));
}

TEST_F(AUInstrumentBaseTest, QueueRefusesWhenFull) {
    // The unit is never initialised or rendered here, so nothing drains the queue and the next
    // event is one too many.
    for (uint32_t i = 0; i < AUEventQueueCapacity; i++) ASSERT_EQ(au->midiEvent(instance, 0xB0, 1, 1, 0), 0);
    EXPECT_EQ(au->midiEvent(instance, 0xB0, 1, 1, 0), AUStatusCannotDoInCurrentContext);
}

TEST_F(AUInstrumentBaseTest, RenderChecksItsArguments) {
    EXPECT_EQ(Render(64), AUStatusUninitialised);
    ASSERT_EQ(au->initialise(instance), 0);
    EXPECT_EQ(Render(64, 0), AUStatusNoBuffers);
    EXPECT_EQ(Render(AUDefaultMaximumFrames + 1), AUStatusTooManyFrames);
    // Eight floats are 32 bytes, but 64 frames need 256. The render must refuse the buffer instead
    // of writing past its end.
    float small[8];
    list = {};
    list.bufferCount = 1;
    list.buffers[0] = {1, sizeof small, small};
    EXPECT_EQ(au->render(instance, nullptr, nullptr, 64, &list), AUStatusInvalidPropertyValue);
    EXPECT_EQ(Render(64), 0);
    EXPECT_NE(list.buffers[0].data, nullptr);
    // Each channel has a buffer of its own, so the size counts one float per frame.
    EXPECT_EQ(list.buffers[1].byteSize, 64 * sizeof(float));
}

TEST_F(AUInstrumentBaseTest, FormatAndLimitsOnlyBeforeInitialise) {
    EXPECT_EQ(au->setOutputFormat(instance, 48000, 3), AUStatusFormatNotSupported);
    // 0.0 / 0.0 is NaN. Every ordered comparison with NaN is false, so a test for "too low or too
    // high" alone would let it through.
    EXPECT_EQ(au->setOutputFormat(instance, 0.0 / 0.0, 2), AUStatusFormatNotSupported);
    EXPECT_EQ(au->setMaximumFrames(instance, AUMaximumFramesLimit + 1), AUStatusInvalidPropertyValue);
    EXPECT_EQ(au->setOutputFormat(instance, 48000, 1), 0);
    EXPECT_EQ(au->setMaximumFrames(instance, 128), 0);
    ASSERT_EQ(au->initialise(instance), 0);
    EXPECT_EQ(au->setOutputFormat(instance, 44100, 2), AUStatusInitialised);
    // The limit set above is 128 frames, so 129 is the first count refused.
    EXPECT_EQ(Render(129, 1), AUStatusTooManyFrames);
    EXPECT_EQ(Render(128, 2), 0); // the second host buffer has nothing of ours
    EXPECT_EQ(list.buffers[1].data, nullptr);
}

TEST_F(AUInstrumentBaseTest, ParametersScopesAndProperties) {
    EXPECT_EQ(au->setParameter(instance, 2, AUScopeGlobal, 0, 0.5f, 0), 0);
    float value = 0;
    EXPECT_EQ(au->getParameter(instance, 2, AUScopeGlobal, 0, &value), 0);
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(au->setParameter(instance, 4, AUScopeGlobal, 0, 1, 0), AUStatusInvalidParameter);
    // The global scope has only element 0, and the 16 groups are elements 0 to 15, so 1 and 16 are
    // the first invalid ones.
    EXPECT_EQ(au->setParameter(instance, 0, AUScopeGlobal, 1, 1, 0), AUStatusInvalidElement);
    EXPECT_EQ(au->setParameter(instance, 0, AUScopeGroup, 16, 1, 0), AUStatusInvalidElement);
    EXPECT_EQ(au->setParameter(instance, 0, AUScopePart, 0, 1, 0), 0);
    EXPECT_EQ(au->setParameter(instance, 0, 5, 0, 1, 0), AUStatusInvalidScope);
    uint32_t size = 0;
    EXPECT_EQ(au->getPropertyInfo(instance, 31, AUScopeGlobal, 0, &size, nullptr), AUStatusInvalidProperty);
}

void CountEvents(void* user, const AUEvent* event, float value) {
    // The user pointer is the test's own vector, which must outlive the registration.
    auto* values = static_cast<std::vector<float>*>(user);
    values->push_back(value);
}

TEST_F(AUInstrumentBaseTest, ListenersHearNotificationsAndTheyAreRecorded) {
    std::vector<float> heard;
    au->addParameterListener(instance, CountEvents, &heard);
    au->setParameter(instance, 1, AUScopeGlobal, 0, 0.25f, 0);
    // The event carries no value, so the 0.25 that is heard comes from the parameter set just
    // before. Setting it did not call the listener by itself, or the value would be heard twice.
    AUEvent event{AUEventParameterValueChange, instance, 1, AUScopeGlobal, 0};
    AUEventListenerNotify(nullptr, &event);
    au->removeParameterListener(instance, CountEvents, &heard);
    AUEventListenerNotify(nullptr, &event);
    EXPECT_EQ(heard, std::vector<float>{0.25f});
    // Both notifications are recorded, including the one sent after the listener was removed.
    ASSERT_EQ(instance->unit->notifications.size(), 2u);
    EXPECT_EQ(instance->unit->notifications[0].parameterId, 1u);
}

// Fills in the tempo only, so the test must not read the beat.
AUStatus Tempo(void*, double* beat, double* tempo) {
    *tempo = 120;
    return 0;
}

TEST_F(AUInstrumentBaseTest, HostCallbacksMayBeAbsent) {
    AUBase* unit = instance->unit;
    double beat, tempo = 0, sample;
    uint8_t playing;
    EXPECT_EQ(unit->CallHostBeatAndTempo(&beat, &tempo), -1);
    AUHostCallbacks callbacks{nullptr, Tempo, nullptr};
    au->setHostCallbacks(instance, &callbacks);
    EXPECT_EQ(unit->CallHostBeatAndTempo(&beat, &tempo), 0);
    EXPECT_EQ(tempo, 120);
    // The callbacks are set, but the transport entry is null, so this call still answers -1.
    EXPECT_EQ(unit->CallHostTransportState(&playing, &sample), -1);
    au->setHostCallbacks(instance, nullptr);
    EXPECT_FALSE(unit->HasBeatAndTempo());
}

TEST_F(AUInstrumentBaseTest, StateBytesRefuseMalformedInput) {
    const uint8_t junk[] = {'T', 'C', 'F', 'P', 1, 5, 9};
    EXPECT_EQ(au->restoreStateBytes(instance, junk, sizeof junk), AUStatusInvalidPropertyValue);
    CFValue* bytes = nullptr;
    ASSERT_EQ(au->saveStateBytes(instance, &bytes), 0);
    // State just saved must restore without error. The bytes belong to the test and are released
    // only after this last use.
    EXPECT_EQ(au->restoreStateBytes(instance, au->dataBytes(bytes), au->dataLength(bytes)), 0);
    au->valueRelease(bytes);
}

} // namespace
