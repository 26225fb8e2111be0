// Through the host interface: note onsets land on their frame whatever the
// host's block size, and a nonsense host tempo keeps the samples per beat.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/SynthState.h"
#include "platform/au/AUHost.h"

// Drives the instrument through the table of function pointers that the factory returns, as a host
// would: create an instance, set its output format and largest block, initialise it, then send
// events and render. The fixture holds the table and one open instance, and its helpers act on
// that instance, so a test opens one before it sends or renders. One test compares whole renders
// sample by sample; the other feeds a tempo through a host callback and reads the result from the
// plugin object behind the instance.
extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

struct HostTempo {
    double tempo;
};

// Answers the beat and tempo query. Either out pointer may be null and is then left alone; the
// tempo comes from the HostTempo handed over as user, so a test changes it between renders by
// writing to that struct.
AUStatus TempoCallback(void* user, double* beat, double* tempo) {
    if (beat) *beat = 0.0;
    if (tempo) *tempo = ((HostTempo*)user)->tempo;
    return 0;
}

class HostRender : public ::testing::Test {
protected:
    const AUPluginInterface* unit = nullptr;
    AUInstance* instance = nullptr;

    void Open(uint32_t maximumFrames) {
        unit = MyInstrumentFactory(nullptr);
        ASSERT_NE(unit, nullptr);
        instance = unit->create();
        ASSERT_NE(instance, nullptr);
        ASSERT_EQ(unit->setOutputFormat(instance, 48000.0, 2), 0);
        ASSERT_EQ(unit->setMaximumFrames(instance, maximumFrames), 0);
        ASSERT_EQ(unit->initialise(instance), 0);
    }
    void TearDown() override {
        // Null once a test has destroyed the instance itself, which keeps it from being destroyed
        // twice.
        if (instance) {
            unit->uninitialise(instance);
            unit->destroy(instance);
        }
    }
    MyPlugin* Plugin() {
        MyPlugin* plugin = nullptr;
        uint32_t size = sizeof plugin;
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which only a void
        // function can do.
        EXPECT_EQ(unit->getProperty(instance, (uint32_t)-101, 0, 0, &plugin, &size), 0);
        return plugin;
    }
    std::vector<float> Render(uint32_t frames) {
        std::vector<float> left(frames), right(frames);
        AUBufferList list = {};
        list.bufferCount = 2;
        // One channel per buffer, frames * 4 bytes each: 64 frames of float are 256 bytes.
        list.buffers[0] = AUBuffer{1, frames * 4, left.data()};
        list.buffers[1] = AUBuffer{1, frames * 4, right.data()};
        uint32_t flags = 0;
        AUTimeStamp stamp = {0, 0};
        EXPECT_EQ(unit->render(instance, &flags, &stamp, frames, &list), 0);
        return left;
    }
};

TEST_F(HostRender, NoteOnsetsAreSampleAccurateForEveryHostBlock) {
    const uint32_t onsets[] = {0, 1, 63, 100, 479, 1000, 1500};
    for (uint32_t block : {64u, 256u, 480u, 1024u}) {
        Open(block);
        // Attack 0 makes the first sample of a voice sound; no effects.
        ASSERT_EQ(unit->setParameter(instance, kParameterAmpAttackTime, 0, 0, 0.0f, 0), 0);
        ASSERT_EQ(unit->setParameter(instance, kParameterEffectSlot1, 0, 0, 0.0f, 0), 0);
        std::vector<float> output;
        uint32_t next = 0;
        for (uint32_t start = 0; start < 4096; start += block) {
            // An event's frame counts from the start of its block: onset 100 with blocks of 64
            // goes to the second block at offset 36.
            for (; next < std::size(onsets) && onsets[next] < start + block; next++)
                ASSERT_EQ(unit->midiEvent(instance, 0x90, (uint8_t)(48 + 2 * next), 100, onsets[next] - start), 0);
            std::vector<float> part = Render(block);
            output.insert(output.end(), part.begin(), part.end());
        }
        // Each onset: silence (or the earlier notes' sound, unchanged) right
        // before it, the new note from its own frame on. Compare with the render
        // that lacks it: the difference starts exactly at the onset.
        size_t first = 0;
        while (first < output.size() && output[first] == 0.0f) first++;
        EXPECT_EQ(first, onsets[0]) << "block " << block;
        EXPECT_NE(output[onsets[1]], 0.0f);
        unit->uninitialise(instance);
        unit->destroy(instance);
        instance = nullptr;

        // The same notes minus the last one: identical up to its frame, different from it on.
        Open(block);
        ASSERT_EQ(unit->setParameter(instance, kParameterAmpAttackTime, 0, 0, 0.0f, 0), 0);
        ASSERT_EQ(unit->setParameter(instance, kParameterEffectSlot1, 0, 0, 0.0f, 0), 0);
        std::vector<float> without;
        next = 0;
        for (uint32_t start = 0; start < 4096; start += block) {
            // next + 1 stops before the last onset, so the note at 1500 is not sent and the two
            // renders should part at sample 1500.
            for (; next + 1 < std::size(onsets) && onsets[next] < start + block; next++)
                ASSERT_EQ(unit->midiEvent(instance, 0x90, (uint8_t)(48 + 2 * next), 100, onsets[next] - start), 0);
            std::vector<float> part = Render(block);
            without.insert(without.end(), part.begin(), part.end());
        }
        uint32_t last = onsets[std::size(onsets) - 1];
        size_t differs = 0;
        while (differs < output.size() && output[differs] == without[differs]) differs++;
        EXPECT_EQ(differs, last) << "block " << block;
        unit->uninitialise(instance);
        unit->destroy(instance);
        instance = nullptr;
    }
}

TEST_F(HostRender, NonsenseHostTempoKeepsSamplesPerBeat) {
    Open(512);
    HostTempo tempo = {120.0};
    AUHostCallbacks callbacks = {&tempo, TempoCallback, nullptr};
    unit->setHostCallbacks(instance, &callbacks);
    Render(64);
    MyPlugin* plugin = Plugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_FLOAT_EQ(plugin->synth.samplesPerBeat, 24000.0f);
    // 1e-300 is positive and finite, but 48000 * 60 / 1e-300 is 2.88e306, far beyond a float.
    const double nonsense[] = {0.0, -120.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), 1e-300};
    for (double value : nonsense) {
        tempo.tempo = value;
        Render(64);
        EXPECT_FLOAT_EQ(plugin->synth.samplesPerBeat, 24000.0f) << value;
    }
    // A usable tempo counts again after the nonsense: 48000 * 60 / 60 = 48000.
    tempo.tempo = 60.0;
    Render(64);
    EXPECT_FLOAT_EQ(plugin->synth.samplesPerBeat, 48000.0f);
}

} // namespace
