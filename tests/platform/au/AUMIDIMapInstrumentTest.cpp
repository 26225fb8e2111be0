// The host's MIDI mappings on the instrument itself, as a host's MIDI learn uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/ParameterTable.h"
#include "platform/au/AUHost.h"

// C linkage makes this declaration refer to the unmangled symbol. The test passes a null
// description and then drives the instrument only through the returned table.
extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

// Copies of what one listener call reported, so nothing points back into the event after the call
// returns.
struct Heard {
    uint32_t parameter;
    float value;
};

// user is the address of the test's vector, which therefore has to outlive the instance that
// reports into it.
void Listener(void* user, const AUEvent* event, float value) {
    static_cast<std::vector<Heard>*>(user)->push_back({event->parameterId, value});
}

// Flags stay zero from the value-initialisation, so a mapping covers the full range of its
// parameter on exactly the channel in the low four bits of status, unless the caller edits it.
AUParameterMIDIMapping Mapping(uint8_t status, uint8_t data1, uint32_t parameter) {
    AUParameterMIDIMapping m{};
    m.scope = AUScopeGlobal;
    m.parameterID = parameter;
    m.status = status;
    m.data1 = data1;
    return m;
}

TEST(AUMIDIMapInstrument, MappedControllersDriveParametersAndListeners) {
    const AUPluginInterface* unit = MyInstrumentFactory(nullptr);
    ASSERT_NE(unit, nullptr);
    AUInstance* instance = unit->create();
    ASSERT_EQ(unit->setOutputFormat(instance, 48000.0, 2), 0);
    ASSERT_EQ(unit->initialise(instance), 0);
    std::vector<Heard> heard;
    ASSERT_EQ(unit->addParameterListener(instance, Listener, &heard), 0);

    AUParameterMIDIMapping mappings[2] = {Mapping(0xB0, 7, kParameterMasterVolume),
                                          Mapping(0xB1, 74, kParameterFilterCutoff)};
    // With the sub-range flag the controller spans 0.25 to 0.75 instead of the whole parameter, so
    // 127 gives 0.25 + 127/127 * 0.5 = 0.75.
    mappings[1].flags = AUParameterMIDIMappingSubRange;
    mappings[1].subRangeMin = 0.25f;
    mappings[1].subRangeMax = 0.75f;
    ASSERT_EQ(
        unit->setProperty(instance, AUPropertyAddParameterMIDIMapping, AUScopeGlobal, 0, mappings, sizeof mappings), 0);
    // A parameter the instrument does not have.
    AUParameterMIDIMapping missing = Mapping(0xB0, 8, kParameterCount);
    EXPECT_EQ(
        unit->setProperty(instance, AUPropertyAddParameterMIDIMapping, AUScopeGlobal, 0, &missing, sizeof missing),
        AUStatusInvalidPropertyValue);
    uint32_t size = 0;
    uint8_t writable = 0;
    ASSERT_EQ(unit->getPropertyInfo(instance, AUPropertyAllParameterMIDIMappings, AUScopeGlobal, 0, &size, &writable),
              0);
    // Two entries: the refused mapping above must not have been added to the list.
    EXPECT_EQ(size, sizeof mappings);
    EXPECT_EQ(writable, 1);

    ASSERT_EQ(unit->midiEvent(instance, 0xB0, 7, 0, 0), 0);
    ASSERT_EQ(unit->midiEvent(instance, 0xB1, 74, 127, 10), 0);
    ASSERT_EQ(unit->midiEvent(instance, 0xB2, 74, 0, 20), 0); // another channel: not mapped
    // One mono buffer for each channel, 256 floats of 4 bytes. The same list serves the note
    // further down.
    std::vector<float> left(256), right(256);
    AUBufferList list{};
    list.bufferCount = 2;
    list.buffers[0] = AUBuffer{1, 256 * 4, left.data()};
    list.buffers[1] = AUBuffer{1, 256 * 4, right.data()};
    // The messages above are queued for this block, so the parameters are read back only after it
    // has been rendered.
    ASSERT_EQ(unit->render(instance, nullptr, nullptr, 256, &list), 0);

    // No expected value is -1, so a getter that reports success without writing fails the checks
    // below.
    float volume = -1.0f, cutoff = -1.0f;
    ASSERT_EQ(unit->getParameter(instance, kParameterMasterVolume, AUScopeGlobal, 0, &volume), 0);
    ASSERT_EQ(unit->getParameter(instance, kParameterFilterCutoff, AUScopeGlobal, 0, &cutoff), 0);
    EXPECT_EQ(volume, 0.0f);
    EXPECT_EQ(cutoff, 0.75f);
    // The third message, on an unmapped channel, reports nothing, and the other two are heard in
    // the order they were sent.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].parameter, (uint32_t)kParameterMasterVolume);
    EXPECT_EQ(heard[0].value, 0.0f);
    EXPECT_EQ(heard[1].parameter, (uint32_t)kParameterFilterCutoff);
    EXPECT_EQ(heard[1].value, 0.75f);
    // The mapped master volume silences a note.
    ASSERT_EQ(unit->midiEvent(instance, 0x90, 60, 100, 0), 0);
    float peak = 0.0f;
    // Eight blocks of 256 frames are 2048 frames, about 43 ms at 48 kHz, so the note is followed
    // past its first block.
    for (int block = 0; block < 8; block++) {
        ASSERT_EQ(unit->render(instance, nullptr, nullptr, 256, &list), 0);
        for (float sample : left) peak = std::max(peak, std::fabs(sample));
    }
    EXPECT_EQ(peak, 0.0f);

    // The vector given to the listener is still alive here, whatever these two calls report.
    unit->uninitialise(instance);
    unit->destroy(instance);
}

} // namespace
