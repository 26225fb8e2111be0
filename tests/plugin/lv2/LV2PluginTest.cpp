// The LV2 plugin driven by a lilv host: found through LV2_PATH in the build
// tree, instantiated with the features hosts give, played through its
// events port and compared with tessary-render playing the same events and
// patch.
//
// Block sizes: the plugin renders the same samples as tessary-render at the
// same block size (1, 37, 256, 4096 here), and at any sizes whose render
// boundaries all fall on the engine's grid of 32-frame control blocks
// (variable multiples of 32, a long block split into pieces of 4096).
// Across other grids the sound differs by design, not by rounding: a render
// that ends inside a control block ends that block early and the next render
// finishes it as a block of its own, so the modulation (envelopes, LFOs,
// pitch-bend smoothing, the effects' settings) steps at the extra boundary
// too. For patches without random sources the difference measured below
// -40 dB of the signal (block 1 against 512: -42.5 to -47 dB; 37: -52 to
// -58 dB; 700: -70 to -77 dB, over five factory patches); noise and
// sample-and-hold sources draw a new value every control block, so there
// the random detail itself differs (SQ Random Steps: about -22 dB).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "../../TemporaryFolder.h"
#include "LV2TestHost.h"
#include "RenderOracle.h"
#include "engine/PluginInstance.h"
#include "library/FactoryFiles.h"
#include "library/Patch.h"
#include "platform/ResPack.h"
#include "platform/au/AUHost.h"
#include "plugin/Instrument.h"

extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

constexpr double kRate = 48000.0;
// Difference energy against signal energy across block grids (see above).
constexpr double kGridDifferenceDecibels = -40.0;
// At 120 bpm a tick of 480 a quarter is 50 frames at 48 kHz; at 100 bpm, 60.
constexpr uint64_t kFramesPerTick120 = 50;
constexpr uint64_t kFramesPerTick100 = 60;

double Rms(const std::vector<float>& interleaved, size_t fromFrame, size_t toFrame) {
    double sum = 0;
    for (size_t i = 2 * fromFrame; i < 2 * toFrame && i < interleaved.size(); i++)
        sum += (double)interleaved[i] * interleaved[i];
    return toFrame > fromFrame ? std::sqrt(sum / (double)(2 * (toFrame - fromFrame))) : 0.0;
}

// The largest difference of two renders, and how many samples differ.
struct Difference {
    float largest = 0;
    size_t count = 0;
};

// The energy of the difference of two renders against that of the second, in dB.
double RelativeDifferenceDecibels(const std::vector<float>& a, const std::vector<float>& b) {
    double difference = 0, signal = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        difference += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
        signal += (double)b[i] * b[i];
    }
    return 10.0 * std::log10(difference / signal + 1e-30);
}

Difference Compare(const std::vector<float>& a, const std::vector<float>& b) {
    Difference d;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        float step = std::fabs(a[i] - b[i]);
        if (!(step <= d.largest)) d.largest = step;
        if (a[i] != b[i]) d.count++;
    }
    return d;
}

// Every kind of channel message, at frames off every block grid: notes
// overlapping and released under the sustain pedal, a pitch bend, the mod
// wheel, channel pressure, and a note-on and -off in one block.
const std::vector<RenderOracleEvent> kMusic = {
    {1, 0x90, 60, 100},  {7, 0xB0, 1, 40},     {11, 0x90, 64, 90},  {13, 0xE0, 0, 80},   {19, 0xD0, 70, 0},
    {23, 0xB0, 64, 127}, {29, 0x80, 60, 0},    {31, 0x90, 67, 110}, {37, 0xE0, 0, 64},   {41, 0x80, 64, 0},
    {43, 0xB0, 1, 100},  {47, 0xB0, 64, 0},    {53, 0x90, 72, 127}, {54, 0x80, 72, 0},   {59, 0x90, 48, 70},
    {61, 0x80, 67, 0},   {67, 0xD0, 10, 0},    {71, 0x90, 55, 60},  {79, 0x80, 48, 0},   {83, 0x80, 55, 0},
};
constexpr double kTailSeconds = 1.0;

std::vector<LV2TestEvent> HostEvents(const std::vector<RenderOracleEvent>& music, uint64_t framesPerTick,
                                     double beatsPerMinute) {
    // The host says the transport rolls at the file's tempo from frame 0,
    // as tessary-render's host callbacks do.
    std::vector<LV2TestEvent> events = {LV2TestPosition(0, beatsPerMinute, 1.0, 0.0)};
    for (const RenderOracleEvent& e : music)
        events.push_back(LV2TestMidi(e.tick * framesPerTick, e.status, e.data1, e.data2));
    return events;
}

// The unit's state bytes with a factory patch loaded as the editor loads it,
// from an instance of the instrument linked into the test.
std::vector<uint8_t> FactoryState(const char* name) {
    const char* message = nullptr;
    EXPECT_TRUE(ResPackLoadFromPath(TESSARY_LV2_PATH "/tessary.lv2/respack.dat", &message)) << message;
    const AUPluginInterface* unit = MyInstrumentFactory(nullptr);
    AUInstance* instance = unit->create();
    std::vector<uint8_t> bytes;
    for (uint64_t row = 0; row < FactoryFileCount(); row++) {
        std::u32string display = FactoryFileRowGet(row)->displayName;
        if (display != std::u32string(name, name + std::strlen(name))) continue;
        PatchLoadFactory(InstrumentPluginOf(instance), row);
        CFValue* data = nullptr;
        if (unit->saveStateBytes(instance, &data) == 0)
            bytes.assign(unit->dataBytes(data), unit->dataBytes(data) + unit->dataLength(data));
        unit->valueRelease(data);
    }
    unit->destroy(instance);
    EXPECT_FALSE(bytes.empty()) << "no factory patch " << name;
    return bytes;
}

class LV2Plugin : public testing::Test {
protected:
    void SetUp() override {
        // A fresh HOME: no settings (such as a custom init patch) of the user's.
        setenv("HOME", home.string().c_str(), 1);
        ASSERT_NE(host.plugin, nullptr) << "the bundle is not under " TESSARY_LV2_PATH;
    }

    // tessary-render over kMusic (or `music`) with the factory patch.
    std::vector<float> Oracle(const char* patch, uint32_t block, const std::vector<std::string>& extra = {},
                              double beatsPerMinute = 120.0, const std::vector<RenderOracleEvent>& music = kMusic) {
        std::vector<std::string> arguments = {"--factory", patch};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::string error;
        std::vector<float> out =
            RenderOracleRun(home.string(), music, beatsPerMinute, block, kTailSeconds, arguments, &error);
        EXPECT_FALSE(out.empty()) << error;
        return out;
    }

    TemporaryFolder home{"tessary-lv2"};
    LV2TestHost host{TESSARY_LV2_PATH};
};

TEST_F(LV2Plugin, TheHostFindsItsPortsAndANoteSoundsAtItsFrame) {
    EXPECT_EQ(lilv_plugin_get_num_ports(host.plugin), (uint32_t)kLV2PortCount);
    LV2TestInstance plugin(&host, kRate, 512);
    ASSERT_NE(plugin.instance, nullptr);
    std::vector<LV2TestEvent> events = {LV2TestMidi(1000, 0x90, 60, 100), LV2TestMidi(12000, 0x80, 60, 0)};
    std::vector<float> out = plugin.Play(events, 24000, [](uint64_t) { return 256u; });
    EXPECT_EQ(Rms(out, 0, 1000), 0.0) << "silence before the note";
    EXPECT_GT(Rms(out, 1000, 12000), 0.01) << "the note sounds";
}

// The same events and patch through the events port give tessary-render's
// samples at its block size, whatever the size.
TEST_F(LV2Plugin, PlaysTheSamplesOfTessaryRenderAtEveryBlockSize) {
    std::vector<uint8_t> state = FactoryState("SQ Trance Gate");
    for (uint32_t block : {1u, 37u, 256u, 4096u}) {
        std::vector<float> expected = Oracle("SQ Trance Gate", block);
        LV2TestInstance plugin(&host, kRate, block);
        ASSERT_EQ(plugin.RestoreChunk(state), LV2_STATE_SUCCESS);
        std::vector<float> out = plugin.Play(HostEvents(kMusic, kFramesPerTick120, 120.0), expected.size() / 2,
                                             [block](uint64_t) { return block; });
        Difference d = Compare(out, expected);
        EXPECT_EQ(d.count, 0u) << "block " << block << ": largest difference " << d.largest;
        EXPECT_GT(Rms(out, 0, out.size() / 2), 0.01) << "block " << block;
    }
}

// Blocks of changing size, and blocks longer than the host announced (the
// plugin renders them in pieces), give tessary-render's samples where every
// boundary falls on the 32-frame grid, and stay within the grid difference
// elsewhere.
TEST_F(LV2Plugin, VariableAndOversizedBlocksFollowTheControlGrid) {
    std::vector<uint8_t> state = FactoryState("SQ Trance Gate");
    std::vector<float> expected = Oracle("SQ Trance Gate", 512);
    std::mt19937 random(36);
    struct Case {
        const char* what;
        uint32_t announced; // the options' maximum block (0: no options)
        std::function<uint32_t(uint64_t)> blocks;
        bool sameSamples;
    } cases[] = {
        {"variable multiples of 32", 1024, [&](uint64_t) { return 32 * (1 + random() % 32); }, true},
        {"blocks of 8192 announced as 4096", 4096, [](uint64_t) { return 8192u; }, true},
        {"blocks of 8192 without options", 0, [](uint64_t) { return 8192u; }, true},
        {"variable blocks of 1-700", 1024, [&](uint64_t) { return 1 + random() % 700; }, false},
        {"blocks of 10000 announced as 4096", 4096, [](uint64_t) { return 10000u; }, false},
    };
    for (const Case& c : cases) {
        LV2TestInstance plugin(&host, kRate, c.announced);
        ASSERT_EQ(plugin.RestoreChunk(state), LV2_STATE_SUCCESS);
        std::vector<float> out =
            plugin.Play(HostEvents(kMusic, kFramesPerTick120, 120.0), expected.size() / 2, c.blocks);
        Difference d = Compare(out, expected);
        double decibels = RelativeDifferenceDecibels(out, expected);
        if (c.sameSamples)
            EXPECT_EQ(d.count, 0u) << c.what << ": largest difference " << d.largest;
        else
            EXPECT_LT(decibels, kGridDifferenceDecibels) << c.what;
        RecordProperty(c.what, std::to_string(decibels) + " dB");
    }
}

// time:Position carries the host's tempo to what the instrument syncs to:
// at 100 bpm the trance gate plays as tessary-render plays a 100 bpm file.
TEST_F(LV2Plugin, TheHostTempoReachesTheInstrument) {
    std::vector<uint8_t> state = FactoryState("SQ Trance Gate");
    std::vector<float> expected = Oracle("SQ Trance Gate", 256, {}, 100.0);
    for (double bpm : {100.0, 120.0}) {
        LV2TestInstance plugin(&host, kRate, 256);
        ASSERT_EQ(plugin.RestoreChunk(state), LV2_STATE_SUCCESS);
        std::vector<float> out = plugin.Play(HostEvents(kMusic, kFramesPerTick100, bpm), expected.size() / 2,
                                             [](uint64_t) { return 256u; });
        Difference d = Compare(out, expected);
        if (bpm == 100.0)
            EXPECT_EQ(d.count, 0u) << "largest difference " << d.largest;
        else
            EXPECT_GT(d.largest, 0.01f) << "another tempo gates elsewhere";
    }
}

// Whatever a host says of its time (no tempo, a nonsense tempo, a timeline
// before zero or far out, running backwards), the tempo-synced sound stays
// a finite signal.
TEST_F(LV2Plugin, NonsenseHostTimeKeepsTheSoundFinite) {
    std::vector<uint8_t> state = FactoryState("SQ Trance Gate");
    const double nan = std::nan("");
    struct Case {
        const char* what;
        double beatsPerMinute, speed, timelineFrame;
    } cases[] = {
        {"no tempo", nan, 1.0, 0.0},       {"zero tempo", 0.0, 1.0, 0.0},   {"huge tempo", 1e9, 1.0, 0.0},
        {"before zero", 120.0, 1.0, -1e6}, {"far out", 120.0, 1.0, 1e18}, {"backwards", 120.0, -1.0, 48000.0},
        {"no speed", 120.0, nan, nan},
    };
    for (const Case& c : cases) {
        LV2TestInstance plugin(&host, kRate, 256);
        ASSERT_EQ(plugin.RestoreChunk(state), LV2_STATE_SUCCESS);
        std::vector<LV2TestEvent> events = HostEvents(kMusic, kFramesPerTick120, 120.0);
        events[0] = LV2TestPosition(0, c.beatsPerMinute, c.speed, c.timelineFrame);
        events.push_back(LV2TestPosition(3001, c.beatsPerMinute, c.speed, c.timelineFrame));
        std::stable_sort(events.begin(), events.end(),
                  [](const LV2TestEvent& a, const LV2TestEvent& b) { return a.frame < b.frame; });
        std::vector<float> out = plugin.Play(events, 48000, [](uint64_t) { return 256u; });
        bool finite = std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v) && std::fabs(v) < 4; });
        EXPECT_TRUE(finite) << c.what;
        EXPECT_GT(Rms(out, 0, 48000), 0.001) << c.what;
    }
}

// A port the host moves is a host parameter change: the sound is
// tessary-render's with --param. A parameter the host may not write (an
// effect slot) keeps the instrument's value whatever its port says. The
// ports move after the first block: the first run after a restore takes the
// ports as they stand (see PortValuesWrittenBackAroundARestoreDoNotUndoIt),
// so the music starts later, at frame 1050.
TEST_F(LV2Plugin, AMovedPortIsAHostParameterChange) {
    std::vector<RenderOracleEvent> later = kMusic;
    for (RenderOracleEvent& e : later) e.tick += 20;
    std::vector<uint8_t> state = FactoryState("LD Mod Wheel Vibe");
    std::vector<float> plain = Oracle("LD Mod Wheel Vibe", 256, {}, 120.0, later);
    std::vector<float> darker = Oracle("LD Mod Wheel Vibe", 256, {"--param", "Filter Cutoff=0.25"}, 120.0, later);
    struct Case {
        const char* what;
        int parameter;
        float value;
        const std::vector<float>* expected;
    } cases[] = {
        {"Filter Cutoff moved", kParameterFilterCutoff, 0.25f, &darker},
        {"Effect Slot 1 written", kParameterEffectSlot1, 0.0f, &plain},
    };
    for (const Case& c : cases) {
        LV2TestInstance plugin(&host, kRate, 256);
        ASSERT_EQ(plugin.RestoreChunk(state), LV2_STATE_SUCCESS);
        std::vector<LV2TestEvent> events = HostEvents(later, kFramesPerTick120, 120.0);
        size_t next = 0;
        std::vector<float> out;
        for (uint64_t frame = 0; frame < c.expected->size() / 2; frame += 256) {
            if (frame == 256) plugin.ports[c.parameter] = c.value;
            plugin.RunBlock(events, &next, frame, (uint32_t)std::min<uint64_t>(256, c.expected->size() / 2 - frame),
                            &out);
        }
        Difference d = Compare(out, *c.expected);
        EXPECT_EQ(d.count, 0u) << c.what << ": largest difference " << d.largest;
    }
    EXPECT_GT(Compare(plain, darker).largest, 0.01f) << "the cutoff is heard";
}

// A host saves the state (the chunk and its port values) and restores it
// into a fresh instance: the same chunk, the same sound.
TEST_F(LV2Plugin, SavedStateRestoresTheSameStateAndSound) {
    std::vector<float> expected = Oracle("PL Crystal Echo", 256, {"--param", "Filter Resonance=0.6"});
    LV2TestInstance first(&host, kRate, 256);
    ASSERT_EQ(first.RestoreChunk(FactoryState("PL Crystal Echo")), LV2_STATE_SUCCESS);
    first.Play({}, 256, [](uint64_t) { return 256u; });
    first.ports[kParameterFilterResonance] = 0.6f;
    first.Play(HostEvents(kMusic, kFramesPerTick120, 120.0), 20000, [](uint64_t) { return 256u; });
    LilvState* saved = first.SaveState();
    ASSERT_NE(saved, nullptr);

    LV2TestInstance second(&host, kRate, 256);
    second.RestoreState(saved);
    lilv_state_free(saved);
    EXPECT_EQ(second.StateChunk(), first.StateChunk());
    std::vector<float> out = second.Play(HostEvents(kMusic, kFramesPerTick120, 120.0), expected.size() / 2,
                                         [](uint64_t) { return 256u; });
    Difference d = Compare(out, expected);
    EXPECT_EQ(d.count, 0u) << "largest difference " << d.largest;
}

// Hosts keep their port values in the project beside the state and write
// them back around the restore, stale ones included (the instrument changed
// the patch without the ports moving): the restored sound stands, and the
// next move of a port is heard.
TEST_F(LV2Plugin, PortValuesWrittenBackAroundARestoreDoNotUndoIt) {
    std::vector<float> expected = Oracle("PD Dreamy Echo", 256);
    std::vector<float> moved = Oracle("PD Dreamy Echo", 256, {"--param", "Master Volume=0.3"});
    LV2TestInstance first(&host, kRate, 256);
    // The host moves the cutoff; then the patch changes under the ports (as
    // a patch loaded in the editor does when no UI tells the host).
    first.ports[kParameterFilterCutoff] = 0.1f;
    first.Play({}, 256, [](uint64_t) { return 256u; });
    ASSERT_EQ(first.RestoreChunk(FactoryState("PD Dreamy Echo")), LV2_STATE_SUCCESS);
    first.Play({}, 256, [](uint64_t) { return 256u; });
    LilvState* saved = first.SaveState();
    ASSERT_NE(saved, nullptr);
    std::vector<uint8_t> chunk = first.StateChunk();

    enum { kPortsAfterRestore, kPortsBeforeRestore, kPortsAfterThenMoved } orders[] = {
        kPortsAfterRestore, kPortsBeforeRestore, kPortsAfterThenMoved};
    for (auto order : orders) {
        LV2TestInstance plugin(&host, kRate, 256);
        if (order == kPortsBeforeRestore) {
            plugin.ports[kParameterFilterCutoff] = 0.1f; // a host's stale value, written before
            ASSERT_EQ(plugin.RestoreChunk(chunk), LV2_STATE_SUCCESS);
        } else {
            plugin.RestoreState(saved); // lilv writes the saved port values after the state
        }
        std::vector<LV2TestEvent> events = HostEvents(kMusic, kFramesPerTick120, 120.0);
        size_t next = 0;
        std::vector<float> out;
        plugin.RunBlock(events, &next, 0, 256, &out);
        if (order == kPortsAfterThenMoved) plugin.ports[kParameterMasterVolume] = 0.3f;
        for (uint64_t frame = 256; frame < expected.size() / 2; frame += 256)
            plugin.RunBlock(events, &next, frame, (uint32_t)std::min<uint64_t>(256, expected.size() / 2 - frame),
                            &out);
        Difference d = Compare(out, order == kPortsAfterThenMoved ? moved : expected);
        if (order == kPortsAfterThenMoved) {
            // The move acts from the second block on.
            Difference tail = Compare(std::vector<float>(out.begin() + 512, out.end()),
                                      std::vector<float>(moved.begin() + 512, moved.end()));
            EXPECT_EQ(tail.count, 0u) << "the move is heard: largest difference " << tail.largest;
        } else {
            EXPECT_EQ(d.count, 0u) << "order " << order << ": largest difference " << d.largest;
        }
    }
    lilv_state_free(saved);
}

// Unusable state, or none (a host resetting the plugin), gives the built-in
// defaults: the sound of a fresh instance.
TEST_F(LV2Plugin, UnusableStateFallsBackToTheDefaults) {
    std::vector<LV2TestEvent> events = HostEvents(kMusic, kFramesPerTick120, 120.0);
    auto play = [&](LV2TestInstance* plugin) { return plugin->Play(events, 96000, [](uint64_t) { return 256u; }); };
    LV2TestInstance fresh(&host, kRate, 256);
    std::vector<float> expected = play(&fresh);
    std::vector<uint8_t> good = FactoryState("BA Reese");
    std::vector<uint8_t> truncated(good.begin(), good.begin() + (ptrdiff_t)good.size() / 2);
    std::vector<uint8_t> garbage(5000, 0xA5);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* type;
        LV2_State_Status status;
    } cases[] = {
        {"no state property", {}, LV2_ATOM__Chunk, LV2_STATE_SUCCESS},
        {"bytes that are no state", garbage, LV2_ATOM__Chunk, LV2_STATE_ERR_UNKNOWN},
        {"a truncated state", truncated, LV2_ATOM__Chunk, LV2_STATE_ERR_UNKNOWN},
        {"a state of another type", good, LV2_ATOM__String, LV2_STATE_ERR_BAD_TYPE},
    };
    for (const Case& c : cases) {
        LV2TestInstance plugin(&host, kRate, 256);
        ASSERT_EQ(plugin.RestoreChunk(good), LV2_STATE_SUCCESS);
        EXPECT_EQ(plugin.RestoreChunk(c.bytes, c.type), c.status) << c.what;
        Difference d = Compare(play(&plugin), expected);
        EXPECT_EQ(d.count, 0u) << c.what << ": largest difference " << d.largest;
    }
}

// More MIDI in one block than the unit's queue holds loses nothing: a burst
// of 1500 mod-wheel messages at one frame ends where its last one says, and
// the note after it plays at its frame.
TEST_F(LV2Plugin, ABurstLargerThanTheQueueLosesNothing) {
    std::vector<uint8_t> state = FactoryState("LD Mod Wheel Vibe");
    std::vector<LV2TestEvent> burst = {LV2TestPosition(0, 120, 1, 0)}, single = burst;
    for (int i = 0; i < 1500; i++) burst.push_back(LV2TestMidi(100, 0xB0, 1, (uint8_t)(i == 1499 ? 127 : i % 100)));
    single.push_back(LV2TestMidi(100, 0xB0, 1, 127));
    for (std::vector<LV2TestEvent>* events : {&burst, &single}) {
        events->push_back(LV2TestMidi(101, 0x90, 69, 100));
        events->push_back(LV2TestMidi(30000, 0x80, 69, 0));
    }
    std::vector<float> outs[2];
    int n = 0;
    for (std::vector<LV2TestEvent>* events : {&burst, &single}) {
        LV2TestInstance plugin(&host, kRate, 512);
        ASSERT_EQ(plugin.RestoreChunk(state), LV2_STATE_SUCCESS);
        outs[n++] = plugin.Play(*events, 48000, [](uint64_t) { return 512u; });
    }
    Difference d = Compare(outs[0], outs[1]);
    EXPECT_EQ(d.count, 0u) << "largest difference " << d.largest;
    EXPECT_EQ(Rms(outs[0], 0, 101), 0.0);
    EXPECT_GT(Rms(outs[0], 101, 30000), 0.01);
}

// A deactivation and a new activation end what was sounding, notes and
// effect tails, within a few milliseconds of fading (the instrument's own
// way of cutting a voice without a click); the patch stays.
TEST_F(LV2Plugin, ANewActivationStartsFromSilence) {
    LV2TestInstance plugin(&host, kRate, 256);
    ASSERT_EQ(plugin.RestoreChunk(FactoryState("PD Dreamy Echo")), LV2_STATE_SUCCESS);
    std::vector<uint8_t> chunk = plugin.StateChunk();
    std::vector<float> before = plugin.Play({LV2TestMidi(0, 0x90, 60, 100)}, 24000, [](uint64_t) { return 256u; });
    ASSERT_GT(Rms(before, 23000, 24000), 0.01);
    lilv_instance_deactivate(plugin.instance);
    lilv_instance_activate(plugin.instance);
    std::vector<float> after = plugin.Play({}, 8192, [](uint64_t) { return 256u; });
    EXPECT_LT(Rms(after, 1024, 2048), 0.001) << "fading";
    EXPECT_EQ(Rms(after, 4096, 8192), 0.0) << "silent after 85 ms";
    EXPECT_EQ(plugin.StateChunk(), chunk);
}

} // namespace
