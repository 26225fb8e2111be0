// The host's MIDI mappings through the host table: matching and scaling,
// hot-map learn, list edits, and hostile property values.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/au/AUHost.h"
#include "platform/au/AUInstrumentBase.h"

namespace {

// Parameter 0 runs 0-1, 1 runs -24-24, 2 runs 0-4095.
constexpr float Minimum[] = {0.0f, -24.0f, 0.0f};
// Indexed by parameter id like the minimums, so the two arrays must stay the same length. The
// threaded test at the end uses both as its range check.
constexpr float Maximum[] = {1.0f, 24.0f, 4095.0f};
// Set before each case so an untouched parameter shows.
constexpr float Untouched[] = {0.125f, 3.0f, 7.0f};

// The smallest unit the mapping code can work on: three parameters with known ranges, and a record
// of the controller messages that are passed on to it.
class MapUnit : public AUMonotimbralInstrumentBase {
public:
    // CreateElements has to come first, because Globals() hands back one of the elements and the
    // three parameter slots, ids 0 to 2, are set up on it.
    explicit MapUnit(AUInstance* instance) : AUMonotimbralInstrumentBase(instance, 0, 1) {
        CreateElements();
        Globals()->UseIndexedParameters(3);
    }
    // Gives the range a controller is scaled to, and is where the unit says that ids from 3
    // upwards do not exist. The tests rely on that to have a mapping to parameter 3 refused.
    AUStatus GetParameterInfo(AUScopeId scope, uint32_t id, AUParameterInfo* info) override {
        if (scope != AUScopeGlobal) return AUStatusInvalidScope;
        if (id >= 3) return AUStatusInvalidParameter;
        *info = {};
        info->minimum = Minimum[id];
        info->maximum = Maximum[id];
        info->flags = AUParameterFlagReadable | AUParameterFlagWritable;
        return AUStatusNoError;
    }
    // The status arrives with its channel split off, so the two are joined again before printing.
    // Status 0xB0 on channel 3 with data 7 and 127 becomes "179 7 127", as 0xB3 is 179 in decimal.
    AUStatus HandleNonNoteEvent(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, uint32_t) override {
        controllers.push_back(std::to_string(status | channel) + " " + std::to_string(data1) + " " +
                              std::to_string(data2));
        return AUStatusNoError;
    }
    // Filled while messages are played, and read by a test once Play has returned.
    std::vector<std::string> controllers;
};

// By default a mapping spans the full range of its parameter. low and high count only when flags
// holds the sub-range bit, so a row that passes them must pass the flag too.
AUParameterMIDIMapping Mapping(uint8_t status, uint8_t data1, uint32_t parameter, uint32_t flags = 0, float low = 0.0f,
                               float high = 0.0f) {
    AUParameterMIDIMapping m{};
    m.scope = AUScopeGlobal;
    m.parameterID = parameter;
    m.flags = flags;
    m.subRangeMin = low;
    m.subRangeMax = high;
    m.status = status;
    m.data1 = data1;
    return m;
}

// Raw MIDI bytes with the channel in the low four bits of status. Kinds with one data byte, such
// as program change and channel pressure, leave data2 at 0.
struct Message {
    uint8_t status, data1, data2;
};

struct Heard {
    uint32_t parameter;
    float value;
};

void Listener(void* user, const AUEvent* event, float value) {
    static_cast<std::vector<Heard>*>(user)->push_back({event->parameterId, value});
}

// Gives each test a fresh initialised instance and wraps the host table. A typical test edits the
// list with Set, sends messages with Play, then looks at the result with Value or All.
class AUMIDIMap : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void TearDown() override { au->destroy(instance); }
    // Kept apart from SetUp so that the table-driven test can pair it with TearDown and start each
    // row on a new instance.
    void Open() {
        au = AUFactory<MapUnit>();
        instance = au->create();
        ASSERT_EQ(au->initialise(instance), 0);
        // Runs before a test can add a listener, so these writes never show up among the changes
        // it hears.
        for (uint32_t id = 0; id < 3; id++) au->setParameter(instance, id, AUScopeGlobal, 0, Untouched[id], 0);
    }
    // The cast holds because the instance was created from the AUFactory<MapUnit> table.
    MapUnit* Unit() { return static_cast<MapUnit*>(instance->unit); }
    // The property takes its length in bytes. An empty vector sends length 0, which is how a test
    // clears the whole list.
    AUStatus Set(uint32_t id, const std::vector<AUParameterMIDIMapping>& mappings) {
        return au->setProperty(instance, id, AUScopeGlobal, 0, mappings.data(),
                               (uint32_t)(mappings.size() * sizeof(AUParameterMIDIMapping)));
    }
    // As a host reads it: the size, then the list, again if a learn made it
    // grow in between.
    std::vector<AUParameterMIDIMapping> All() {
        std::vector<AUParameterMIDIMapping> all;
        AUStatus status;
        // A null buffer asks for the size alone. If the list grows before the second call, the
        // buffer is too small, the read is refused, and the loop starts again from a new size. Any
        // other status ends it and is checked below.
        do {
            uint32_t size = 0;
            EXPECT_EQ(au->getProperty(instance, AUPropertyAllParameterMIDIMappings, AUScopeGlobal, 0, nullptr, &size),
                      0);
            all.resize(size / sizeof(AUParameterMIDIMapping));
            status = au->getProperty(instance, AUPropertyAllParameterMIDIMappings, AUScopeGlobal, 0, all.data(), &size);
        } while (status == AUStatusInvalidPropertyValue);
        EXPECT_EQ(status, 0);
        return all;
    }
    // Messages are queued at frame 0 and take effect in the render that follows, so a test sees
    // their result once Play returns. The buffers carry no memory of the host's, since only the
    // status of the render matters here.
    void Play(const std::vector<Message>& messages) {
        for (const Message& m : messages) ASSERT_EQ(au->midiEvent(instance, m.status, m.data1, m.data2, 0), 0);
        AUBufferList list{};
        list.bufferCount = 2;
        ASSERT_EQ(au->render(instance, nullptr, nullptr, 64, &list), 0);
    }
    float Value(uint32_t id) {
        // Outside all three ranges, so a getter that succeeds without writing cannot pass for a
        // real value.
        float value = -1000.0f;
        EXPECT_EQ(au->getParameter(instance, id, AUScopeGlobal, 0, &value), 0);
        return value;
    }
    const AUPluginInterface* au = nullptr;
    AUInstance* instance = nullptr;
};

// Mapping a controller does not consume it: both messages reach the unit, while only the mapped
// one moves a parameter and is heard. Value 127 is the top of the range, -24 + 127/127 * 48 = 24.
TEST_F(AUMIDIMap, MappedControllerSetsTheParameterTellsListenersAndStillReachesTheUnit) {
    std::vector<Heard> heard;
    ASSERT_EQ(au->addParameterListener(instance, Listener, &heard), 0);
    ASSERT_EQ(Set(AUPropertyAddParameterMIDIMapping, {Mapping(0xB3, 7, 1)}), 0);
    Play({{0xB3, 7, 127}, {0xB3, 8, 0}});
    EXPECT_EQ(Value(1), 24.0f);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].parameter, 1u);
    EXPECT_EQ(heard[0].value, 24.0f);
    EXPECT_EQ(Unit()->controllers, (std::vector<std::string>{"179 7 127", "179 8 0"}));
}

TEST_F(AUMIDIMap, MatchingAndScaling) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One row: a single mapping on a new instance, the messages played in one block, and the value
    // they must leave. An expected value from Untouched means that no message applied.
    struct Case {
        const char* name;
        AUParameterMIDIMapping mapping;
        std::vector<Message> messages;
        float expected; // of the mapping's parameter
    };
    // A 7-bit value scales as value/127, so 64 on 0 to 4095 gives about 2063.6. Pitch bend joins
    // two 7-bit halves, low half first: 0x00, 0x40 is 0x40 * 128 = 8192 of 16383, about 2047.6.
    // Toggle and bipolar controllers switch between 63 and 64. A toggling note flips on each
    // press, and a note-on with velocity 0 counts as a release, so {100, 0, 1} is two presses and
    // ends at the minimum.
    const Case cases[] = {
        {"controller, full range", Mapping(0xB0, 7, 1), {{0xB0, 7, 0}}, -24.0f},
        {"controller, middle", Mapping(0xB0, 7, 2), {{0xB0, 7, 64}}, 4095.0f * 64 / 127},
        {"other controller", Mapping(0xB0, 7, 1), {{0xB0, 8, 127}}, Untouched[1]},
        {"other channel", Mapping(0xB3, 7, 1), {{0xB0, 7, 127}}, Untouched[1]},
        {"any channel", Mapping(0xB3, 7, 1, AUParameterMIDIMappingAnyChannel), {{0xBF, 7, 127}}, 24.0f},
        {"other kind", Mapping(0xB0, 7, 1), {{0x90, 7, 127}}, Untouched[1]},
        {"sub-range", Mapping(0xB0, 1, 0, AUParameterMIDIMappingSubRange, 0.25f, 0.75f), {{0xB0, 1, 127}}, 0.75f},
        {"inverted sub-range",
         Mapping(0xB0, 1, 0, AUParameterMIDIMappingSubRange, 0.75f, 0.25f),
         {{0xB0, 1, 0}},
         0.75f},
        {"sub-range clamped",
         Mapping(0xB0, 1, 1, AUParameterMIDIMappingSubRange, -100.0f, 100.0f),
         {{0xB0, 1, 127}},
         24.0f},
        {"NaN sub-range",
         Mapping(0xB0, 1, 0, AUParameterMIDIMappingSubRange, nan, nan),
         {{0xB0, 1, 127}},
         Untouched[0]},
        {"toggle controller low", Mapping(0xB0, 64, 0, AUParameterMIDIMappingToggle), {{0xB0, 64, 63}}, 0.0f},
        {"toggle controller high", Mapping(0xB0, 64, 0, AUParameterMIDIMappingToggle), {{0xB0, 64, 64}}, 1.0f},
        {"toggle note, one press",
         Mapping(0x90, 60, 0, AUParameterMIDIMappingToggle),
         {{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 60, 0}},
         1.0f},
        {"toggle note, two presses",
         Mapping(0x90, 60, 0, AUParameterMIDIMappingToggle),
         {{0x90, 60, 100}, {0x90, 60, 0}, {0x90, 60, 1}},
         0.0f},
        {"note velocity", Mapping(0x90, 60, 1), {{0x90, 60, 127}}, 24.0f},
        {"other note", Mapping(0x90, 60, 1), {{0x90, 61, 127}}, Untouched[1]},
        {"any note", Mapping(0x90, 60, 1, AUParameterMIDIMappingAnyNote), {{0x90, 61, 127}}, 24.0f},
        {"bipolar low", Mapping(0xB0, 10, 1, AUParameterMIDIMappingBipolar), {{0xB0, 10, 63}}, -24.0f},
        {"bipolar high", Mapping(0xB0, 10, 1, AUParameterMIDIMappingBipolar), {{0xB0, 10, 64}}, 24.0f},
        {"pitch bend top", Mapping(0xE2, 0, 2), {{0xE2, 0x7F, 0x7F}}, 4095.0f},
        {"pitch bend centre", Mapping(0xE2, 0, 2), {{0xE2, 0x00, 0x40}}, 4095.0f * 8192 / 16383},
        {"pitch bend fine", Mapping(0xE2, 0, 2), {{0xE2, 0x01, 0x00}}, 4095.0f / 16383},
        {"channel pressure", Mapping(0xD0, 0, 1), {{0xD0, 127, 0}}, 24.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the instance of the previous row, or the one from SetUp on the first pass. The
        // instance of the last row is left for the fixture to destroy.
        TearDown();
        Open();
        ASSERT_EQ(Set(AUPropertyAddParameterMIDIMapping, {c.mapping}), 0);
        Play(c.messages);
        // Compared as floats within a few units in the last place, because rows such as 4095 * 64
        // / 127 are not exact.
        EXPECT_FLOAT_EQ(Value(c.mapping.parameterID), c.expected);
    }
}

// A bipolar mapping remembers which side its controller was last on and reports it as an extra
// flag. The host sends the mapping without that bit; 100 sets it and 10 clears it again.
TEST_F(AUMIDIMap, BipolarStateShowsInTheList) {
    ASSERT_EQ(Set(AUPropertyAllParameterMIDIMappings, {Mapping(0xB0, 10, 1, AUParameterMIDIMappingBipolar)}), 0);
    Play({{0xB0, 10, 100}});
    EXPECT_EQ(All().at(0).flags, (uint32_t)(AUParameterMIDIMappingBipolar | AUParameterMIDIMappingBipolar_On));
    Play({{0xB0, 10, 10}});
    EXPECT_EQ(All().at(0).flags, (uint32_t)AUParameterMIDIMappingBipolar);
}

// Follows one learn from start to finish: nothing pending, a pending request, the message that
// completes it, and the learned mapping turning up in the ordinary list.
TEST_F(AUMIDIMap, HotMappingLearnsTheNextMessage) {
    // Status and data1 are placeholders that the learned message fills in. The parameter is what
    // the host chooses.
    AUParameterMIDIMapping hot = Mapping(0, 0, 0);
    uint32_t size = 0;
    // With no learn pending the property still reads successfully, but with size 0.
    ASSERT_EQ(au->getProperty(instance, AUPropertyHotMapParameterMIDIMapping, AUScopeGlobal, 0, nullptr, &size), 0);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(Set(AUPropertyHotMapParameterMIDIMapping, {hot}), 0);
    AUParameterMIDIMapping pending{};
    size = sizeof pending;
    ASSERT_EQ(au->getProperty(instance, AUPropertyHotMapParameterMIDIMapping, AUScopeGlobal, 0, &pending, &size), 0);
    EXPECT_EQ(size, sizeof pending);
    EXPECT_EQ(pending.parameterID, 0u);
    // A note-off and a program change teach nothing; the controller is learned
    // and applies at once, another controller does not, and before a property
    // call folds it into the list the learned mapping still applies.
    Play({{0x80, 60, 0}, {0xC0, 5, 0}, {0xB5, 20, 127}, {0xB5, 21, 0}});
    // 127 on controller 20 gives 1. Had controller 21 matched as well, its 0 later in the same
    // block would have pulled the value down.
    EXPECT_EQ(Value(0), 1.0f);
    Play({{0xB5, 20, 0}});
    EXPECT_EQ(Value(0), 0.0f);
    // A wrong size on purpose: the call must write 0 itself to show that the learn is no longer
    // pending.
    size = 99;
    ASSERT_EQ(au->getProperty(instance, AUPropertyHotMapParameterMIDIMapping, AUScopeGlobal, 0, &pending, &size), 0);
    EXPECT_EQ(size, 0u);
    std::vector<AUParameterMIDIMapping> all = All();
    ASSERT_EQ(all.size(), 1u);
    // The learned status keeps its channel, so the mapping answers on that channel alone.
    EXPECT_EQ(all[0].status, 0xB5);
    EXPECT_EQ(all[0].data1, 20);
    // Learned into the list: still applied after the fold.
    Play({{0xB5, 20, 127}});
    EXPECT_EQ(Value(0), 1.0f);
}

// Two mappings are the same when their kind, channel, data byte and parameter agree; flags are not
// compared. That decides what an add replaces and what a remove takes out.
TEST_F(AUMIDIMap, AddReplacesTheSameMappingRemoveAndReplaceAll) {
    ASSERT_EQ(Set(AUPropertyAddParameterMIDIMapping, {Mapping(0xB0, 1, 0), Mapping(0xB0, 2, 1)}), 0);
    ASSERT_EQ(Set(AUPropertyAddParameterMIDIMapping, {Mapping(0xB0, 1, 0, AUParameterMIDIMappingToggle)}), 0);
    std::vector<AUParameterMIDIMapping> all = All();
    ASSERT_EQ(all.size(), 2u);
    // The replacement takes the place of the old entry, so the order of the list is kept.
    EXPECT_EQ(all[0].flags, (uint32_t)AUParameterMIDIMappingToggle);
    // The first entry goes although it was stored with the toggle flag and is named here without
    // it. The second was never in the list, and that is not an error.
    ASSERT_EQ(Set(AUPropertyRemoveParameterMIDIMapping, {Mapping(0xB0, 1, 0), Mapping(0xB9, 9, 2)}), 0);
    all = All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].data1, 2);
    Play({{0xB0, 1, 127}});
    EXPECT_EQ(Value(0), Untouched[0]);
    // Writing the whole list drops what was there before. One parameter may be driven by several
    // controllers.
    ASSERT_EQ(Set(AUPropertyAllParameterMIDIMappings, {Mapping(0xB1, 3, 2), Mapping(0xB1, 4, 2)}), 0);
    EXPECT_EQ(All().size(), 2u);
    ASSERT_EQ(Set(AUPropertyAllParameterMIDIMappings, {}), 0);
    EXPECT_EQ(All().size(), 0u);
}

// Starts from a list with one known entry, sends each writable mapping property values it must
// refuse, and checks at the end that the entry is still alone and unchanged.
TEST_F(AUMIDIMap, HostileValuesAreRefusedWithoutReadingPastThem) {
    ASSERT_EQ(Set(AUPropertyAddParameterMIDIMapping, {Mapping(0xB0, 1, 0)}), 0);
    const AUParameterMIDIMapping good = Mapping(0xB0, 2, 0);
    for (uint32_t id : {AUPropertyAllParameterMIDIMappings, AUPropertyHotMapParameterMIDIMapping,
                        AUPropertyAddParameterMIDIMapping, AUPropertyRemoveParameterMIDIMapping}) {
        SCOPED_TRACE(id);
        // Exactly the bytes given, on the heap, so a read past them is caught.
        for (uint32_t size :
             {1u, (uint32_t)sizeof good - 1, (uint32_t)sizeof good + 1, 2 * (uint32_t)sizeof good - 3}) {
            // None of the four sizes is a whole number of mappings; the last lies between one and
            // two.
            std::vector<uint8_t> bytes(size);
            // Copies one mapping at most. In the longer buffers the remaining bytes stay zero.
            std::memcpy(bytes.data(), &good, std::min<size_t>(size, sizeof good));
            EXPECT_EQ(au->setProperty(instance, id, AUScopeGlobal, 0, bytes.data(), size),
                      AUStatusInvalidPropertyValue);
        }
        EXPECT_EQ(au->setProperty(instance, id, AUScopeGlobal, 0, nullptr, sizeof good), AUStatusInvalidPropertyValue);
        EXPECT_EQ(au->setProperty(instance, id, AUScopeInput, 0, &good, sizeof good), AUStatusInvalidScope);
        EXPECT_EQ(au->setProperty(instance, id, AUScopeGlobal, 1, &good, sizeof good), AUStatusInvalidElement);
        // Removing a mapping that is not in the list succeeds, so the refusals below do not hold
        // for this property.
        if (id == AUPropertyRemoveParameterMIDIMapping) continue;
        AUParameterMIDIMapping bad = Mapping(0xB0, 2, 3); // no parameter 3
        // A valid entry ahead of the bad one must not slip in: the call is refused as a whole, as
        // the list check after the loop shows.
        EXPECT_EQ(Set(id, {good, bad}), AUStatusInvalidPropertyValue);
        bad = Mapping(0xB0, 2, 0);
        bad.scope = AUScopeOutput;
        EXPECT_EQ(Set(id, {bad}), AUStatusInvalidPropertyValue);
    }
    // One learn can be pending at a time, so this property takes exactly one mapping, even when
    // both are valid.
    EXPECT_EQ(Set(AUPropertyHotMapParameterMIDIMapping, {good, good}), AUStatusInvalidPropertyValue);
    std::vector<AUParameterMIDIMapping> all = All();
    ASSERT_EQ(all.size(), 1u); // nothing refused changed the list
    EXPECT_EQ(all[0].data1, 1);

    // Reading: too small a buffer, and add and remove have no value to read.
    AUParameterMIDIMapping one{};
    // One byte short of the single mapping in the list.
    uint32_t size = sizeof one - 1;
    EXPECT_EQ(au->getProperty(instance, AUPropertyAllParameterMIDIMappings, AUScopeGlobal, 0, &one, &size),
              AUStatusInvalidPropertyValue);
    size = sizeof one;
    EXPECT_EQ(au->getProperty(instance, AUPropertyAddParameterMIDIMapping, AUScopeGlobal, 0, &one, &size),
              AUStatusInvalidProperty);
    uint8_t writable = 0;
    // A property without a value to read still reports the size of one mapping, so a host can
    // learn what to write.
    EXPECT_EQ(au->getPropertyInfo(instance, AUPropertyRemoveParameterMIDIMapping, AUScopeGlobal, 0, &size, &writable),
              0);
    EXPECT_EQ(size, sizeof one);
    EXPECT_EQ(writable, 1);
    // Properties nobody offers, or that cannot be written.
    EXPECT_EQ(au->setProperty(instance, 45, AUScopeGlobal, 0, &one, sizeof one), AUStatusInvalidProperty);
}

TEST_F(AUMIDIMap, ListIsCappedAtItsLimit) {
    std::vector<AUParameterMIDIMapping> many;
    // The low four bits of i pick the channel and the next seven the controller, so entries stay
    // distinct for up to 16 * 128 = 2048 of them. For i = 37 that is channel 5, controller 2,
    // parameter 1. Equal entries would weaken the test, as an add replaces its match.
    for (uint32_t i = 0; i < AUMIDIMappingLimit; i++) many.push_back(Mapping(0xB0 | (i & 15), i >> 4 & 127, i % 3));
    // Exactly the limit is still accepted.
    ASSERT_EQ(Set(AUPropertyAllParameterMIDIMappings, many), 0);
    // No entry has status 0xA0, so this cannot replace one and would need a new place.
    EXPECT_EQ(Set(AUPropertyAddParameterMIDIMapping, {Mapping(0xA0, 0, 0)}), AUStatusInvalidPropertyValue);
    EXPECT_EQ(Set(AUPropertyAddParameterMIDIMapping, {many[5]}), 0); // replaces: no growth
    many.push_back(Mapping(0xA0, 0, 0));
    // One over the limit refuses the whole list and leaves the stored one as it was.
    EXPECT_EQ(Set(AUPropertyAllParameterMIDIMappings, many), AUStatusInvalidPropertyValue);
    EXPECT_EQ(All().size(), AUMIDIMappingLimit);
}

// One thread edits the list while another queues controllers and renders.
TEST_F(AUMIDIMap, EditsWhileRendering) {
    std::atomic<bool> done{false};
    std::thread render([&] {
        AUBufferList list{};
        // Runs until the edits are done and for at least 200 blocks, whichever takes longer, so
        // the edits overlap with rendering even when they finish quickly.
        for (int block = 0; !done.load() || block < 200; block++) {
            for (uint8_t c = 0; c < 4; c++) au->midiEvent(instance, (uint8_t)(0xB0 | c), c, (uint8_t)(block & 127), 0);
            // Set again for each block, because a render may leave its own count and pointers in
            // the list.
            list.bufferCount = 2;
            list.buffers[0].data = list.buffers[1].data = nullptr;
            ASSERT_EQ(au->render(instance, nullptr, nullptr, 32, &list), 0);
        }
    });
    for (int i = 0; i < 300; i++) {
        const uint8_t c = (uint8_t)(i & 3);
        // EXPECT, not ASSERT: the render thread must be joined.
        EXPECT_EQ(Set(AUPropertyAddParameterMIDIMapping, {Mapping((uint8_t)(0xB0 | c), c, c % 3)}), 0);
        // The next controller from the render thread can complete this learn, so the list may grow
        // from that side too, between the two reads in All.
        if (i % 7 == 0) {
            EXPECT_EQ(Set(AUPropertyHotMapParameterMIDIMapping, {Mapping(0, 0, 2)}), 0);
        }
        if (i % 5 == 0) {
            EXPECT_EQ(Set(AUPropertyRemoveParameterMIDIMapping, {Mapping((uint8_t)(0xB0 | c), c, c % 3)}), 0);
        }
        All();
    }
    // Ends the render loop. The values are read after the join, when no other thread is using the
    // instance.
    done.store(true);
    render.join();
    for (uint32_t id = 0; id < 3; id++) {
        // Which edit and controller came last depends on timing, so the test asks only that each
        // value lies in its range. A NaN would fail both comparisons.
        const float value = Value(id);
        EXPECT_TRUE(value >= Minimum[id] && value <= Maximum[id]) << value;
    }
}

} // namespace
