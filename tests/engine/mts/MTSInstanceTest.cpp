// The tuning client as instances use it: one load and registration for two
// instances, and a connected master retunes the notes they play.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/MTSClient.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "platform/au/AUHost.h"
#include "tests/engine/render/EngineFixture.h"

// Opens two plug-in instances through the factory's function table, checks that they share one
// library load and registration, then plays a note on the second and measures its pitch. The
// library path is set before the first instance opens, and the master is switched on before the
// note starts. Closing the first instance must add no event; closing the second brings deregister
// and unload.
extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

static std::vector<std::string> gEvents;

extern "C" __attribute__((visibility("default"))) void FakeMTSTestEvent(const char* what) { gEvents.push_back(what); }

namespace {

// The 48 kHz stereo format is set before initialise; the two render buffers and the rate passed to
// SignalFrequency rely on it.
AUInstance* OpenInstance(const AUPluginInterface* unit) {
    AUInstance* instance = unit->create();
    EXPECT_NE(instance, nullptr);
    EXPECT_EQ(unit->setOutputFormat(instance, 48000.0, 2), 0);
    EXPECT_EQ(unit->initialise(instance), 0);
    return instance;
}

TEST(MTSInstances, TwoInstancesShareOneRegistrationAndNotesFollowTheMaster) {
    gEvents.clear();
    MTSClientSetLibraryPathForTesting(FAKE_MTS_PATH);
    const AUPluginInterface* unit = MyInstrumentFactory(nullptr);
    ASSERT_NE(unit, nullptr);
    AUInstance* first = OpenInstance(unit);
    AUInstance* second = OpenInstance(unit);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"load", "register"}));

    // Master connected, key 69 tuned an octave up; no effects, no key random detune matters at 880 Hz.
    void* fake = dlopen(FAKE_MTS_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(fake, nullptr);
    reinterpret_cast<void (*)(bool)>(dlsym(fake, "FakeMTSSetMaster"))(true);
    reinterpret_cast<void (*)(int, double)>(dlsym(fake, "FakeMTSSetFrequency"))(69, 880.0);
    // This drops just the reference taken above. The instances keep the library loaded, so its
    // master and table settings survive.
    dlclose(fake);
    ASSERT_EQ(unit->setParameter(second, kParameterEffectSlot1, 0, 0, 0.0f, 0), 0);
    ASSERT_EQ(unit->midiEvent(second, 0x90, 69, 100, 0), 0);
    std::vector<float> left;
    // 40 blocks of 512 make 20480 samples, about 0.43 s. Measuring from sample 4800 skips the
    // first 0.1 s and leaves roughly 287 periods of 880 Hz.
    for (int block = 0; block < 40; block++) {
        std::vector<float> l(512), r(512);
        AUBufferList list = {};
        list.bufferCount = 2;
        list.buffers[0] = AUBuffer{1, 512 * 4, l.data()};
        list.buffers[1] = AUBuffer{1, 512 * 4, r.data()};
        uint32_t flags = 0;
        AUTimeStamp stamp = {0, 0};
        ASSERT_EQ(unit->render(second, &flags, &stamp, 512, &list), 0);
        left.insert(left.end(), l.begin(), l.end());
    }
    // The tolerance is 2.5 cents, about 1.27 Hz, which leaves room for the voice's random detune;
    // an untuned key 69 would measure near 440 Hz.
    EXPECT_NEAR(SignalFrequency(left, 4800, left.size(), 48000.0), 880.0, 880.0 * (std::exp2(2.5 / 1200.0) - 1.0));
    MyPlugin* plugin = nullptr;
    // The property delivers a pointer, so the size is that of the pointer and not of MyPlugin.
    uint32_t size = sizeof plugin;
    ASSERT_EQ(unit->getProperty(second, (uint32_t)-101, 0, 0, &plugin, &size), 0);
    EXPECT_EQ(plugin->display.tuningMaster, 1);

    unit->uninitialise(first);
    unit->destroy(first);
    EXPECT_EQ(gEvents.size(), 2u) << "the second instance still holds the library";
    unit->uninitialise(second);
    unit->destroy(second);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"load", "register", "deregister", "unload"}));
    MTSClientSetLibraryPathForTesting(nullptr);
}

} // namespace
