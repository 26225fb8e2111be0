// State restored and saved from a host thread while the audio thread runs
// the plugin (the plugin declares thread-safe restore), and a second
// instance plays on an audio thread of its own: every block stays
// whole and finite, every restore and save succeeds, and afterwards the
// instance restores and saves as a fresh one does. Run it in the tsan build
// too, where a data race or a lock taken in the wrong order fails it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "../../TemporaryFolder.h"
#include "LV2TestHost.h"
#include "engine/PluginInstance.h"
#include "library/FactoryFiles.h"
#include "library/Patch.h"
#include "platform/ResPack.h"
#include "platform/au/AUHost.h"
#include "plugin/Instrument.h"

extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

// The unit's state bytes of the factory patch at `row`.
std::vector<uint8_t> FactoryStateAt(uint64_t row) {
    const char* message = nullptr;
    EXPECT_TRUE(ResPackLoadFromPath(TESSARY_LV2_PATH "/tessary.lv2/respack.dat", &message)) << message;
    const AUPluginInterface* unit = MyInstrumentFactory(nullptr);
    AUInstance* instance = unit->create();
    PatchLoadFactory(InstrumentPluginOf(instance), row);
    CFValue* data = nullptr;
    std::vector<uint8_t> bytes;
    if (unit->saveStateBytes(instance, &data) == 0)
        bytes.assign(unit->dataBytes(data), unit->dataBytes(data) + unit->dataLength(data));
    unit->valueRelease(data);
    unit->destroy(instance);
    return bytes;
}

TEST(LV2StateThreads, RestoreAndSaveBesideTheRenderNeverRaceIt) {
    TemporaryFolder home("tessary-lv2-threads");
    setenv("HOME", home.string().c_str(), 1);
    LV2TestHost host(TESSARY_LV2_PATH);
    ASSERT_NE(host.plugin, nullptr);
    std::vector<uint8_t> states[2] = {FactoryStateAt(0), FactoryStateAt(60)};
    ASSERT_FALSE(states[0].empty());
    ASSERT_FALSE(states[1].empty());
    // Two instances, each on an audio thread of its own (as a host runs two
    // tracks in parallel); states are restored into the first.
    LV2TestInstance plugin(&host, 48000, 256), neighbour(&host, 48000, 256);
    ASSERT_NE(plugin.instance, nullptr);
    ASSERT_NE(neighbour.instance, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> blocks{0};
    std::atomic<bool> allFinite{true};
    auto play = [&](LV2TestInstance* instance, bool count) {
        // Chords come and go, and the host moves the cutoff port every block.
        std::vector<LV2TestEvent> events;
        for (uint64_t frame = 0; frame < 48000 * 60; frame += 4096) {
            for (uint8_t key : {48, 55, 60, 64, 67})
                events.push_back(LV2TestMidi(frame + key, 0x90, key, 100));
            for (uint8_t key : {48, 55, 60, 64, 67})
                events.push_back(LV2TestMidi(frame + 3000 + key, 0x80, key, 0));
        }
        size_t next = 0;
        std::vector<float> out;
        for (uint64_t frame = 0; !stop.load() && frame < 48000 * 60; frame += 256) {
            instance->ports[kParameterFilterCutoff] = 0.5f + 0.5f * (float)((frame / 256) % 2);
            out.clear();
            instance->RunBlock(events, &next, frame, 256, &out);
            for (float sample : out)
                if (!std::isfinite(sample) || std::fabs(sample) > 4.0f) allFinite.store(false);
            if (count) blocks.fetch_add(1);
        }
    };
    std::thread audio(play, &plugin, true), otherAudio(play, &neighbour, false);
    auto started = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (blocks.load() < 8 && std::chrono::steady_clock::now() < started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // At least 200 restores, and on until the render has run 100 blocks
    // beside them (a loaded machine may hold the audio thread back a while).
    uint64_t before = blocks.load();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<uint8_t> saved;
    for (int i = 0; i < 200 || (blocks.load() - before < 100 && std::chrono::steady_clock::now() < deadline); i++) {
        EXPECT_EQ(plugin.RestoreChunk(states[i % 2]), LV2_STATE_SUCCESS);
        if (i % 5 == 0) saved = plugin.StateChunk();
        EXPECT_FALSE(saved.empty());
    }
    uint64_t during = blocks.load() - before;
    stop.store(true);
    audio.join();
    otherAudio.join();

    EXPECT_TRUE(allFinite.load()) << "a block held a sample that is not a finite level";
    EXPECT_GE(during, 100u) << "the render did not run 100 blocks beside the restores within 60 s";
    // Afterwards a restore is what a save gives back, as in a fresh instance.
    LV2TestInstance reference(&host, 48000, 256);
    ASSERT_EQ(reference.RestoreChunk(states[1]), LV2_STATE_SUCCESS);
    EXPECT_EQ(plugin.RestoreChunk(states[1]), LV2_STATE_SUCCESS);
    EXPECT_EQ(plugin.StateChunk(), reference.StateChunk());
}

} // namespace
