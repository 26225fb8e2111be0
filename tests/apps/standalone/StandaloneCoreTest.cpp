// What tessary's audio callback does without the audio library: MIDI from
// the inputs' rings reaches the instrument at the start of a block and a
// note sounds; xruns are counted; blocks larger than the instrument's are
// split. Also the command line and the --state file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "../../TemporaryFolder.h"
#include "apps/standalone/StandaloneMidiQueue.h"
#include "apps/standalone/StandaloneOptions.h"
#include "apps/standalone/StandaloneRender.h"
#include "apps/standalone/StandaloneState.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "platform/au/AUHost.h"
#include "plugin/Instrument.h"

extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

// The options keep pointers into the words, as into argv: words outlive them.
StandaloneParse Parse(std::vector<std::string>& words, StandaloneOptions* options, std::string* message) {
    words.insert(words.begin(), "tessary");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return StandaloneParseOptions((int)words.size(), argv.data(), options, message);
}

TEST(StandaloneOptionsTest, ValuesAreCheckedAndNamedInTheirMessages) {
    struct Case {
        std::vector<std::string> words;
        StandaloneParse expected;
        const char* message; // a part of it, for usage errors
    } cases[] = {
        {{}, kStandaloneParseRun, ""},
        {{"--audio-api", "jack", "--buffer", "128", "--rate=44100"}, kStandaloneParseRun, ""},
        {{"--audio-api", "oss"}, kStandaloneParseUsageError, "--audio-api takes alsa, pulse or jack, not 'oss'"},
        {{"--buffer", "8"}, kStandaloneParseUsageError, "--buffer takes 16-8192 frames, not '8'"},
        {{"--buffer", "8193"}, kStandaloneParseUsageError, "--buffer takes 16-8192 frames"},
        {{"--rate", "-48000"}, kStandaloneParseUsageError, "--rate takes 8000-384000 Hz"},
        {{"--exit-after-ms", "0"}, kStandaloneParseUsageError, "--exit-after-ms takes 1-86400000"},
        {{"--no-window", "--dump-framebuffer", "x.png"}, kStandaloneParseUsageError, "needs the window"},
        {{"--buffer"}, kStandaloneParseUsageError, "--buffer"},
        {{"stray"}, kStandaloneParseUsageError, "unexpected argument 'stray'"},
    };
    for (Case& c : cases) {
        StandaloneOptions options;
        std::string message;
        EXPECT_EQ(Parse(c.words, &options, &message), c.expected) << c.message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    StandaloneOptions options;
    std::string message;
    std::vector<std::string> words = {"--midi-port", "1",    "--midi-port=Keystation", "--audio-device", "hw:1",
                                      "--state",     "s.dat"};
    ASSERT_EQ(Parse(words, &options, &message), kStandaloneParseRun);
    EXPECT_EQ(options.midiPorts.size(), 2u);
    EXPECT_STREQ(options.midiPorts[1], "Keystation");
    EXPECT_STREQ(options.audioDevice, "hw:1");
    EXPECT_EQ(options.buffer, kStandaloneDefaultBuffer);
}

TEST(StandaloneMidiQueueTest, OnlyChannelMessagesPassAndAFullRingDrops) {
    StandaloneMidiQueue* queue = new StandaloneMidiQueue;
    const uint8_t noteOn[] = {0x90, 60, 100}, program[] = {0xC2, 5}, clock[] = {0xF8}, shortNote[] = {0x90, 60},
                  badData[] = {0x90, 0x80, 1};
    EXPECT_TRUE(StandaloneMidiQueuePush(queue, noteOn, 3));
    EXPECT_TRUE(StandaloneMidiQueuePush(queue, program, 2));
    for (auto [bytes, length] : {std::pair{clock, 1}, std::pair{shortNote, 2}, std::pair{badData, 3}})
        StandaloneMidiQueuePush(queue, bytes, (size_t)length);
    uint32_t message;
    ASSERT_TRUE(StandaloneMidiQueuePeek(queue, &message));
    EXPECT_EQ(message, 0x90u | 60u << 8 | 100u << 16);
    StandaloneMidiQueuePop(queue);
    ASSERT_TRUE(StandaloneMidiQueuePeek(queue, &message));
    EXPECT_EQ(message, 0xC2u | 5u << 8);
    StandaloneMidiQueuePop(queue);
    EXPECT_FALSE(StandaloneMidiQueuePeek(queue, &message));
    // Past the capacity the ring drops, counts, and keeps what it holds.
    for (uint32_t i = 0; i < kStandaloneMidiQueueCapacity + 3; i++) StandaloneMidiQueuePush(queue, noteOn, 3);
    EXPECT_EQ(queue->dropped.load(), 3u);
    uint32_t held = 0;
    while (StandaloneMidiQueuePeek(queue, &message)) {
        StandaloneMidiQueuePop(queue);
        held++;
    }
    EXPECT_EQ(held, kStandaloneMidiQueueCapacity);
    delete queue;
}

// A fresh instrument under a temporary HOME.
struct StandaloneInstrument : testing::Test {
    TemporaryFolder home{"tessary-standalone"};
    std::string savedHome;
    const AUPluginInterface* unit = nullptr;
    AUInstance* instance = nullptr;
    StandaloneEngine engine;

    void SetUp() override {
        const char* old = getenv("HOME");
        savedHome = old ? old : "";
        setenv("HOME", home.string().c_str(), 1);
        unit = MyInstrumentFactory(nullptr);
        instance = unit->create();
        ASSERT_NE(instance, nullptr);
    }
    void TearDown() override {
        if (instance) unit->destroy(instance);
        setenv("HOME", savedHome.c_str(), 1);
    }
    double RenderRms(uint32_t blocks, uint32_t frames) {
        std::vector<float> left(frames), right(frames);
        double sum = 0;
        for (uint32_t b = 0; b < blocks; b++) {
            StandaloneRenderBlock(&engine, left.data(), right.data(), frames, false);
            for (uint32_t i = 0; i < frames; i++) sum += (double)left[i] * left[i] + (double)right[i] * right[i];
        }
        return std::sqrt(sum / (2.0 * blocks * frames));
    }
};

TEST_F(StandaloneInstrument, ANoteFromAnInputSoundsAndXrunsAreCounted) {
    const char* message = nullptr;
    ASSERT_TRUE(StandaloneEngineStart(&engine, unit, instance, 48000, 256, &message));
    StandaloneMidiQueue* queue = new StandaloneMidiQueue;
    ASSERT_TRUE(StandaloneEngineAddInput(&engine, queue));
    EXPECT_LT(RenderRms(4, 256), 1e-6); // silence before the note
    const uint8_t noteOn[] = {0x90, 57, 110};
    StandaloneMidiQueuePush(queue, noteOn, 3);
    EXPECT_GT(RenderRms(40, 256), 0.005);
    uint32_t left;
    EXPECT_FALSE(StandaloneMidiQueuePeek(queue, &left)); // taken at the start of the block
    std::vector<float> l(256), r(256);
    StandaloneRenderBlock(&engine, l.data(), r.data(), 256, true);
    StandaloneRenderBlock(&engine, l.data(), r.data(), 256, true);
    EXPECT_EQ(engine.xruns.load(), 2u);
    EXPECT_EQ(engine.renderFailures.load(), 0u);
    // A block larger than the instrument's is rendered in parts.
    std::vector<float> bigLeft(1000), bigRight(1000);
    StandaloneRenderBlock(&engine, bigLeft.data(), bigRight.data(), 1000, false);
    EXPECT_EQ(engine.renderFailures.load(), 0u);
    EXPECT_NE(bigLeft[999], 0.0f);
    delete queue;
}

TEST_F(StandaloneInstrument, TheStateFileRoundTripsAndABadOneIsNeverOverwritten) {
    std::string path = home.string() + "/state.dat";
    std::string message;
    EXPECT_EQ(StandaloneStateLoad(unit, instance, path.c_str(), &message), kStandaloneStateMissing);
    int cutoff = ParameterFindByLongName("Filter Cutoff");
    ASSERT_GE(cutoff, 0);
    ASSERT_EQ(unit->setParameter(instance, (uint32_t)cutoff, AUScopeGlobal, 0, 0.25f, 0), AUStatusNoError);
    ASSERT_TRUE(StandaloneStateSave(unit, instance, path.c_str(), &message)) << message;

    AUInstance* second = unit->create();
    ASSERT_EQ(StandaloneStateLoad(unit, second, path.c_str(), &message), kStandaloneStateLoaded) << message;
    EXPECT_FLOAT_EQ(InstrumentPluginOf(second)->synth.values[cutoff], 0.25f);
    unit->destroy(second);

    // Malformed and truncated files are refused with their name.
    std::ifstream in(path, std::ios::binary);
    std::string good((std::istreambuf_iterator<char>(in)), {});
    for (const std::string& bad : {std::string("not a state"), good.substr(0, good.size() / 2), std::string()}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
        EXPECT_EQ(StandaloneStateLoad(unit, instance, path.c_str(), &message), kStandaloneStateRefused);
        EXPECT_NE(message.find(path), std::string::npos) << message;
    }
}

} // namespace
