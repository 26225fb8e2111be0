// What tessary's audio callback does without the audio library: a message
// acts at its frame in the block, through every part of a block larger than
// the instrument's; messages from the inputs' rings are placed one block
// after their arrival on a smoothed clock of the callbacks, never earlier
// and not jittered by the callbacks; the panic silences; xruns are
// counted. Also the command line, the files it names and the --state file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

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
    EXPECT_TRUE(StandaloneMidiQueuePush(queue, noteOn, 3, 7));
    EXPECT_TRUE(StandaloneMidiQueuePush(queue, program, 2, 8));
    for (auto [bytes, length] : {std::pair{clock, 1}, std::pair{shortNote, 2}, std::pair{badData, 3}})
        StandaloneMidiQueuePush(queue, bytes, (size_t)length, 9);
    uint32_t message;
    uint64_t time = 0;
    ASSERT_TRUE(StandaloneMidiQueuePeek(queue, &message, &time));
    EXPECT_EQ(message, 0x90u | 60u << 8 | 100u << 16);
    EXPECT_EQ(time, 7u);
    StandaloneMidiQueuePop(queue);
    ASSERT_TRUE(StandaloneMidiQueuePeek(queue, &message));
    EXPECT_EQ(message, 0xC2u | 5u << 8);
    StandaloneMidiQueuePop(queue);
    EXPECT_FALSE(StandaloneMidiQueuePeek(queue, &message));
    // Past the capacity the ring drops, counts, and keeps what it holds.
    for (uint32_t i = 0; i < kStandaloneMidiQueueCapacity + 3; i++) StandaloneMidiQueuePush(queue, noteOn, 3, i);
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
    uint64_t now = 1000000000; // the callbacks' clock, a block per render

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
    void RenderBlock(float* left, float* right, uint32_t frames, bool underflow = false) {
        StandaloneRenderBlock(&engine, left, right, frames, underflow, now);
        now += (uint64_t)(frames * 1e9 / engine.rate);
    }
    double RenderRms(uint32_t blocks, uint32_t frames) {
        std::vector<float> left(frames), right(frames);
        double sum = 0;
        for (uint32_t b = 0; b < blocks; b++) {
            RenderBlock(left.data(), right.data(), frames);
            for (uint32_t i = 0; i < frames; i++) sum += (double)left[i] * left[i] + (double)right[i] * right[i];
        }
        return std::sqrt(sum / (2.0 * blocks * frames));
    }
    // The first frame of a block above a level floor, or frames.
    static uint32_t FirstSound(const std::vector<float>& left, uint32_t frames) {
        for (uint32_t i = 0; i < frames; i++)
            if (std::fabs(left[i]) > 1e-5f) return i;
        return frames;
    }
};

TEST_F(StandaloneInstrument, ANoteFromAnInputSoundsThePanicSilencesAndXrunsAreCounted) {
    const char* message = nullptr;
    ASSERT_TRUE(StandaloneEngineStart(&engine, unit, instance, 48000, 256, &message));
    StandaloneMidiQueue* queue = new StandaloneMidiQueue;
    ASSERT_TRUE(StandaloneEngineAddInput(&engine, queue));
    EXPECT_LT(RenderRms(4, 256), 1e-6); // silence before the note
    const uint8_t noteOn[] = {0x90, 57, 110};
    StandaloneMidiQueuePush(queue, noteOn, 3, now);
    EXPECT_GT(RenderRms(40, 256), 0.005);
    uint32_t left;
    EXPECT_FALSE(StandaloneMidiQueuePeek(queue, &left));
    // Escape's panic: the held note and its tails fade out at once, without
    // a click, to nothing within 100 ms.
    StandaloneEnginePanic(&engine);
    RenderRms(20, 256);
    EXPECT_EQ(RenderRms(4, 256), 0.0);
    std::vector<float> l(256), r(256);
    RenderBlock(l.data(), r.data(), 256, true);
    RenderBlock(l.data(), r.data(), 256, true);
    EXPECT_EQ(engine.xruns.load(), 2u);
    EXPECT_EQ(engine.renderFailures.load(), 0u);
    EXPECT_EQ(engine.midiDropped.load(), 0u);
    delete queue;
}

// A note acts at its own frame, wherever the block is split into the
// instrument's 64-frame renders: silence before the frame, sound from it (a
// note's first sample may be zero: a few frames are allowed).
TEST_F(StandaloneInstrument, AMessageActsAtItsFrameInEveryPartOfALargerBlock) {
    const char* message = nullptr;
    ASSERT_TRUE(StandaloneEngineStart(&engine, unit, instance, 48000, 64, &message));
    constexpr uint32_t kFrames = 256;
    std::vector<float> left(2 * kFrames), right(2 * kFrames);
    // The block with the event and the one after it, and the first frame of
    // the two above a level floor.
    auto firstSound = [&](StandaloneMidiEvent event) {
        StandaloneRenderEvents(&engine, left.data(), right.data(), kFrames, &event, 1, false);
        StandaloneRenderEvents(&engine, left.data() + kFrames, right.data() + kFrames, kFrames, nullptr, 0, false);
        return FirstSound(left, 2 * kFrames);
    };
    auto silence = [&] {
        StandaloneEnginePanic(&engine);
        for (int b = 0; b < 20; b++)
            StandaloneRenderEvents(&engine, left.data(), right.data(), kFrames, nullptr, 0, false);
        return FirstSound(left, kFrames) == kFrames;
    };
    for (uint32_t frame : {0u, 1u, 37u, 63u, 64u, 100u, 200u, 255u}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        uint32_t first = firstSound(StandaloneMidiEvent{frame, 0x90u | 60u << 8 | 127u << 16});
        EXPECT_GE(first, frame);
        EXPECT_LE(first, frame + 4);
        ASSERT_TRUE(silence()) << "the panic left sound";
    }
    // A frame past the block counts as its last.
    uint32_t first = firstSound(StandaloneMidiEvent{kFrames + 500, 0x90u | 62u << 8 | 127u << 16});
    EXPECT_GE(first, kFrames - 1);
    EXPECT_LE(first, kFrames + 3);
    EXPECT_EQ(engine.renderFailures.load(), 0u);
}

// Callbacks that wake up to 40 % of a block early or late, messages that
// arrive at random times between them: every message lands one block
// after its arrival on the stream's frame clock, never before it, and off
// that by no more than a callback's earliness (not by a block). One that
// waited for a block a second long (the audio had stopped) is a note-on
// not played late; other messages still are.
TEST_F(StandaloneInstrument, QueuedMessagesArePlacedOneBlockAfterTheirArrival) {
    const char* message = nullptr;
    constexpr uint32_t kFrames = 256;
    constexpr double kRate = 48000;
    ASSERT_TRUE(StandaloneEngineStart(&engine, unit, instance, kRate, kFrames, &message));
    StandaloneMidiQueue* queues[2] = {new StandaloneMidiQueue, new StandaloneMidiQueue};
    for (StandaloneMidiQueue* queue : queues) ASSERT_TRUE(StandaloneEngineAddInput(&engine, queue));
    const double period = kFrames / kRate * 1e9;
    const double start = 5e9;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> jitter(-0.4 * period, 0.4 * period);
    // Controller 1 carries each message's number; they arrive on either input.
    std::vector<double> arrivals;
    for (double t = start + period; arrivals.size() < 120; t += period * 0.37 * (1 + (double)(random() % 5)))
        arrivals.push_back(t);
    std::vector<int64_t> placed(arrivals.size(), -1);
    std::vector<float> left(kFrames), right(kFrames);
    size_t pushed = 0;
    for (uint32_t block = 0; block < 400; block++) {
        double callback = start + block * period + (block ? jitter(random) : 0.0);
        for (; pushed < arrivals.size() && arrivals[pushed] <= callback; pushed++) {
            const uint8_t controller[] = {0xB0, 1, (uint8_t)pushed};
            StandaloneMidiQueuePush(queues[pushed % 2], controller, 3, (uint64_t)arrivals[pushed]);
        }
        StandaloneRenderBlock(&engine, left.data(), right.data(), kFrames, false, (uint64_t)callback);
        for (uint32_t i = 0; i < engine.eventCount; i++)
            placed[engine.events[i].message >> 16] = (int64_t)block * kFrames + engine.events[i].frame;
    }
    double earliest = 1e9, latest = -1e9;
    for (size_t i = 0; i < arrivals.size(); i++) {
        ASSERT_GE(placed[i], 0) << "message " << i << " was never placed";
        // Frame f of the stream sounds at start + f / rate at the soonest.
        double arrivalFrame = (arrivals[i] - start) * kRate / 1e9;
        double delay = (double)placed[i] - arrivalFrame;
        EXPECT_GE(delay, 0) << "message " << i << " placed before it arrived";
        earliest = std::min(earliest, delay);
        latest = std::max(latest, delay);
    }
    RecordProperty("delay_frames_min", std::to_string(earliest));
    RecordProperty("delay_frames_max", std::to_string(latest));
    EXPECT_NEAR(earliest, kFrames, 0.45 * kFrames);
    EXPECT_LT(latest - earliest, 0.45 * kFrames) << "placed with the callbacks' jitter";

    // A second without blocks: the stale note-on goes, its controller stays.
    const uint8_t noteOn[] = {0x90, 60, 100}, pedal[] = {0xB0, 64, 0};
    uint64_t arrived = (uint64_t)(start + 400 * period);
    StandaloneMidiQueuePush(queues[0], noteOn, 3, arrived);
    StandaloneMidiQueuePush(queues[1], pedal, 3, arrived + 1);
    StandaloneRenderBlock(&engine, left.data(), right.data(), kFrames, false, arrived + 1500000000);
    ASSERT_EQ(engine.eventCount, 1u);
    EXPECT_EQ(engine.events[0].message, 0xB0u | 64u << 8);
    EXPECT_EQ(engine.events[0].frame, 0u);
    for (StandaloneMidiQueue* queue : queues) delete queue;
}

TEST(StandaloneBlockClockTest, FollowsTheCallbacksMeanPaceAndStartsAfreshFarOffIt) {
    StandaloneBlockClock clock;
    constexpr double kPeriod = 256 / 48000.0 * 1e9;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> jitter(-0.3 * kPeriod, 0.3 * kPeriod);
    double worst = 0;
    for (int block = 0; block < 2000; block++) {
        double grid = 1e9 + block * kPeriod;
        double time = StandaloneBlockClockTick(&clock, (uint64_t)(grid + (block ? jitter(random) : 0)), 256, 48000);
        if (block >= 1000) worst = std::max(worst, std::fabs(time - grid));
    }
    // Settled, the clock is far steadier than the callbacks.
    EXPECT_LT(worst, 0.1 * kPeriod);
    // A callback three blocks late: the clock takes its time as it is.
    EXPECT_EQ(StandaloneBlockClockTick(&clock, (uint64_t)(1e9 + 2003 * kPeriod), 256, 48000),
              (double)(uint64_t)(1e9 + 2003 * kPeriod));
}

TEST(StandaloneOptionsTest, TheFilesNamedAreCheckedBeforeAnythingStarts) {
    TemporaryFolder folder("tessary-files");
    std::string base = folder.string();
    std::ofstream(base + "/a.synthpatch") << "x";
    std::ofstream(base + "/file") << "x";
    mkdir((base + "/elsewhere").c_str(), 0755);
    std::ofstream(base + "/elsewhere/state.dat") << "x";
    ASSERT_EQ(symlink((base + "/elsewhere/state.dat").c_str(), (base + "/link.dat").c_str()), 0);
    struct Case {
        const char* patch;
        const char* state;
        const char* message; // empty: accepted
    } cases[] = {
        {"a.synthpatch", "new.dat", ""},
        {nullptr, "link.dat", ""},
        {"missing.synthpatch", nullptr, "missing.synthpatch: the file does not exist"},
        {"elsewhere", nullptr, "elsewhere: is a folder, not a patch file"},
        {nullptr, "no/such/folder/s.dat",
         "cannot save the state in %/no/such/folder/s.dat: the folder "
         "%/no/such/folder does not exist"},
        {nullptr, "file/s.dat", "cannot save the state in %/file/s.dat: the folder %/file cannot be written"},
        {nullptr, "elsewhere", "elsewhere: is a folder; --state takes a file"},
    };
    for (const Case& c : cases) {
        std::string patch = c.patch ? base + "/" + c.patch : "", state = c.state ? base + "/" + c.state : "";
        StandaloneOptions options;
        options.patchPath = c.patch ? patch.c_str() : nullptr;
        options.statePath = c.state ? state.c_str() : nullptr;
        std::string message, expected = c.message;
        for (size_t at; (at = expected.find('%')) != std::string::npos;) expected.replace(at, 1, base);
        bool accepted = StandaloneCheckFiles(options, &message);
        EXPECT_EQ(accepted, expected.empty()) << message;
        EXPECT_NE(message.find(expected), std::string::npos) << message;
    }
    // The check leaves nothing behind.
    size_t entries = 0;
    for (auto& entry : std::filesystem::directory_iterator(base + "/elsewhere")) entries += !entry.is_directory();
    EXPECT_EQ(entries, 1u);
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
