// The factory patches as the program sees them: the built pack mapped, its
// table checked against it, every row probed, listed, loaded and played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "FactoryRender.h"
#include "SoundFingerprint.h"
#include "base/Hash.h"
#include "engine/EngineMessage.h"
#include "engine/EngineRender.h"
#include "engine/ParameterTable.h"
#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "engine/effects/Effects.h"
#include "library/FactoryFiles.h"
#include "library/Patch.h"
#include "library/PatchDatabase.h"
#include "platform/ResPack.h"
#include "resources/ResPackLayout.h"
#include "ui/graphics/Text.h"

namespace {

const char kBuiltPack[] = TESSARY_BINARY_DIR "/bin/Tessary.component/Contents/Resources/respack.dat";

struct CategoryExpectation {
    const char* folder;
    const char* prefix;
    int count;
};
const CategoryExpectation kCategories[] = {
    {"Factory Leads", "LD ", 30},   {"Factory Plucks", "PL ", 19}, {"Factory Basses", "BA ", 18},
    {"Factory Effects", "FX ", 15}, {"Factory Pads", "PD ", 13},   {"Factory Sequences", "SQ ", 10},
};

// The level tests play every patch in the plain build; under a sanitizer,
// which checks the code and not the levels, every fifth (the patch code and
// the engine's paths are the same for all).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint64_t kLevelTestStride = 5;
#else
constexpr uint64_t kLevelTestStride = 1;
#endif

// A chord at velocity 100 may reach this level and no more (-3 dBFS, the
// factory guide's promise).
constexpr double kPeakLimit = 0.7079;
constexpr double kHeadroomLimit = kPeakLimit;
// An effect in a slot changes the sound by at least this much (the energy
// of the difference against the sound, in dB).
constexpr double kEffectAudibleDb = -30.0;
// A trancegate on a held chord: loudest against quietest quarter step.
constexpr double kGateSwingDb = 20.0;
// Level of the held chord that no patch may fall below (-36 dBFS RMS).
constexpr double kRmsFloor = 0.0158;

std::string Narrow(const char32_t* wide) {
    std::string s;
    for (; wide && *wide; wide++) s += (char)*wide;
    return s;
}

class FactoryPatches : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* message = nullptr;
        mapped = ResPackLoadFromPath(kBuiltPack, &message);
        if (!mapped) fprintf(stderr, "%s: %s\n", kBuiltPack, message);
    }
    static void TearDownTestSuite() { ResPackUnload(); }
    void SetUp() override { ASSERT_TRUE(mapped); }
    static bool mapped;
};
bool FactoryPatches::mapped = false;

TEST_F(FactoryPatches, TablesMatchThePack) {
    ASSERT_EQ(FactoryFileCount(), kFactoryFileCount);
    EXPECT_EQ(HashFNV1a64(ResPack(0), kResPackSize), kResPackHash);
    for (uint64_t b = 0; b < kResPackBlockCount; b++)
        EXPECT_NE(ResPackRange(ResPackBlocks[b].offset, ResPackBlocks[b].size), nullptr) << ResPackBlocks[b].name;
#ifdef TESSARY_RESPACK_HAS_Font
    // The pack's layout keeps the font block at its fixed offset.
    EXPECT_EQ(kResPackBlockFontOffset, 6156759u);
    const char* message = nullptr;
    EXPECT_TRUE(TextFontInstall(ResPack(kResPackBlockFontOffset), kResPackBlockFontSize, &message)) << message;
    TextFontUninstall();
#endif
    std::string previous;
    for (uint64_t row = 0; row < FactoryFileCount(); row++) {
        const FactoryFileRow& file = *FactoryFileRowGet(row);
        uint64_t size = 0;
        const uint8_t* bytes = FactoryFileBytes(row, &size);
        ASSERT_NE(bytes, nullptr) << file.path;
        EXPECT_EQ(bytes, ResPackRange(FactoryFileOffsets[row], file.size));
        EXPECT_GT(std::string(file.path), previous) << "rows are ordered by path";
        previous = file.path;
        std::string expected = "/" + Narrow(file.displayName) + ".synthpatch";
        EXPECT_EQ(std::string(file.path).substr(std::string(file.path).size() - expected.size()), expected);
        MemoryStream stream = MemoryStreamOverBytes(bytes, size);
        uint64_t hash = 0;
        char32_t* author = PatchProbe(&stream, &hash);
        ASSERT_NE(author, nullptr) << file.path;
        EXPECT_EQ(Narrow(author), "Tessary") << file.path;
        EXPECT_EQ(hash, HashFNV1a64(bytes, size));
        free(author);
        const uint8_t* found = nullptr;
        uint64_t foundSize = 0;
        EXPECT_TRUE(FactoryFileFind(file.path, &found, &foundSize));
        EXPECT_EQ(found, bytes);
    }
}

TEST_F(FactoryPatches, DatabaseListsThemUnderTheirCategories) {
    PatchDatabaseFreeList();
    PatchListAddFactory();
    std::map<std::string, int> counts;
    for (uint64_t i = 0; i < patchList.count; i++) {
        const PatchListEntry& entry = patchList.entries[i];
        std::string folder = Narrow(entry.folder), name = Narrow(entry.name);
        counts[folder]++;
        EXPECT_EQ(entry.path, nullptr);
        EXPECT_EQ(Narrow(entry.author), "Tessary");
        bool known = false;
        for (const CategoryExpectation& c : kCategories)
            if (folder == c.folder) {
                known = true;
                EXPECT_EQ(name.substr(0, 3), c.prefix) << name;
                EXPECT_GT(name.size(), 3u);
            }
        EXPECT_TRUE(known) << folder;
    }
    for (const CategoryExpectation& c : kCategories) EXPECT_EQ(counts[c.folder], c.count) << c.folder;
    PatchDatabaseFreeList();
}

TEST_F(FactoryPatches, EveryPatchLoadsAndPlaysAChordCleanly) {
    const bool report = getenv("TESSARY_FACTORY_REPORT") != nullptr;
    std::map<uint64_t, std::string> renderings;
    for (uint64_t row = 0; row < FactoryFileCount(); row++) {
        MyPlugin* plugin = PluginBlockAllocate(nullptr);
        PluginInitialiseInstance(plugin);
        std::string name = PatchLoadFactory(plugin, row);
        std::string display = Narrow(FactoryFileRowGet(row)->displayName);
        EXPECT_EQ(name, display);
        EXPECT_EQ(std::string(plugin->patch.name), display) << "the stored name is the file's name";
        // A four-note chord at velocity 100 (minor seventh voicing around middle C).
        FactoryRendering r = FactoryRenderChord(plugin, {48, 55, 58, 63}, 0.6, 0.4);
        double peak = FactoryPeak(r);
        double rms = FactoryRms(r, 0, r.releaseFrame);
        EXPECT_TRUE(FactoryAllFinite(r)) << display;
        EXPECT_LT(peak, kPeakLimit) << display;
        EXPECT_GT(rms, kRmsFloor) << display;
        uint64_t hash = HashFNV1a64(r.left.data(), r.left.size() * sizeof(float));
        hash = HashFNV1a64Continue(hash, r.right.data(), r.right.size() * sizeof(float));
        auto [it, fresh] = renderings.emplace(hash, display);
        EXPECT_TRUE(fresh) << display << " sounds exactly like " << it->second;
        if (report) {
            double tail = FactoryRms(r, r.releaseFrame + r.releaseFrame / 2, r.left.size());
            double highShare = 0;
            double centroid = FactoryCentroid(r, r.releaseFrame / 8, &highShare);
            printf("%-36s peak %6.1f dB  rms %6.1f dB  tail %6.1f dB  centroid %6.0f Hz  above 8 kHz %4.1f %%\n",
                   display.c_str(), 20 * log10(peak + 1e-12), 20 * log10(rms + 1e-12), 20 * log10(tail + 1e-12),
                   centroid, 100 * highShare);
        }
        PluginDestroyInstance(plugin);
        PluginBlockFree(plugin);
    }
}

// Each factory patch against its stored sound fingerprint (SoundFingerprint.h).
// After an intended change to the sound (the engine, a re-levelled or
// re-voiced patch) regenerate the file with the one switch the golden files
// share, then review its diff like code:
//     TESSARY_UPDATE_GOLDEN=1 ctest --preset release -R FactoryPatches.SoundMatchesItsFingerprint
TEST_F(FactoryPatches, SoundMatchesItsFingerprint) {
    const std::string path = std::string(TESSARY_TEST_DIR) + "/golden/sound-fingerprints.txt";
    const bool update = getenv("TESSARY_UPDATE_GOLDEN") != nullptr;
    std::map<std::string, std::vector<double>> stored;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        std::getline(fields, name, '\t');
        std::vector<double> values;
        for (double v; fields >> v;) values.push_back(v);
        stored[name] = values;
    }
    ASSERT_TRUE(update || !stored.empty()) << "missing " << path << " (regenerate with TESSARY_UPDATE_GOLDEN=1)";

    std::string written =
        "# Sound fingerprints of the factory patches: a four-note chord (48 55 58 63, velocity 100) held 0.6 s and\n"
        "# released for 0.4 s at 48 kHz. Written by FactoryPatches.SoundMatchesItsFingerprint with\n"
        "# TESSARY_UPDATE_GOLDEN=1; review every change.\n# name";
    for (const SoundFingerprintField& field : kFingerprintFields) written += std::string("\t") + field.name;
    written += "\n";
    std::set<std::string> played;
    for (uint64_t row = 0; row < FactoryFileCount(); row++) {
        MyPlugin* plugin = PluginBlockAllocate(nullptr);
        PluginInitialiseInstance(plugin);
        std::string display = PatchLoadFactory(plugin, row);
        std::vector<double> values =
            SoundFingerprintValues(SoundFingerprintOf(FactoryRenderChord(plugin, {48, 55, 58, 63}, 0.6, 0.4)));
        PluginDestroyInstance(plugin);
        PluginBlockFree(plugin);
        played.insert(display);
        written += display;
        for (size_t i = 0; i < values.size(); i++) {
            char text[32];
            snprintf(text, sizeof text, kFingerprintFields[i].relative ? "\t%.0f" : "\t%.1f", values[i]);
            written += text;
        }
        written += "\n";
        if (update) continue;
        auto found = stored.find(display);
        if (found == stored.end()) {
            ADD_FAILURE() << display << " has no fingerprint (regenerate with TESSARY_UPDATE_GOLDEN=1)";
            continue;
        }
        ASSERT_EQ(found->second.size(), values.size()) << display;
        for (size_t i = 0; i < values.size(); i++) {
            const SoundFingerprintField& field = kFingerprintFields[i];
            double expected = found->second[i];
            double tolerance = field.relative ? field.tolerance * std::fabs(expected) : field.tolerance;
            EXPECT_NEAR(values[i], expected, tolerance) << display << ": " << field.name;
        }
    }
    for (const auto& [name, values] : stored)
        EXPECT_TRUE(played.count(name)) << name << " is no factory patch any more";
    if (update) std::ofstream(path, std::ios::binary) << written;
}

// Loads factory patch `row` into a new instance; the caller destroys it.
MyPlugin* FactoryInstance(uint64_t row, std::string* name) {
    MyPlugin* plugin = PluginBlockAllocate(nullptr);
    PluginInitialiseInstance(plugin);
    *name = PatchLoadFactory(plugin, row);
    return plugin;
}

void FactoryInstanceFree(MyPlugin* plugin) {
    PluginDestroyInstance(plugin);
    PluginBlockFree(plugin);
}

// The engine starts afresh (random values, voices and effects as at the
// first render), so two renderings differ only by what the test changed.
void FactoryEngineRestart(MyPlugin* plugin) {
    EngineMessageFlushToZero(&plugin->synth, kEngineMessageEngineReset, 0, nullptr);
}

double Decibels(double level) { return 20 * std::log10(level + 1e-12); }

// The factory guide's promise: a four-note chord at velocity 100 peaks below
// -3 dBFS, in any register, held long enough for slow attacks, sweeps and
// echoes to build (the latest peaks come at 1.5 s). The four registers play
// at once, each in its own instance.
TEST_F(FactoryPatches, AnyChordKeepsThreeDecibelsOfHeadroom) {
    const bool report = getenv("TESSARY_FACTORY_REPORT") != nullptr;
    const std::vector<std::vector<int>> chords = {
        {36, 43, 46, 51}, {48, 55, 58, 63}, {60, 64, 67, 72}, {72, 76, 79, 84}};
    for (uint64_t row = 0; row < FactoryFileCount(); row += kLevelTestStride) {
        std::string name;
        std::vector<MyPlugin*> plugins;
        for (size_t c = 0; c < chords.size(); c++) plugins.push_back(FactoryInstance(row, &name));
        std::vector<double> peaks(chords.size());
        std::vector<std::thread> threads;
        for (size_t c = 0; c < chords.size(); c++)
            threads.emplace_back(
                [&, c] { peaks[c] = FactoryPeak(FactoryRenderChord(plugins[c], chords[c], 1.5, 0.25)); });
        for (std::thread& thread : threads) thread.join();
        for (MyPlugin* plugin : plugins) FactoryInstanceFree(plugin);
        double worst = *std::max_element(peaks.begin(), peaks.end());
        EXPECT_LT(worst, kHeadroomLimit) << name << " peaks at " << Decibels(worst) << " dBFS";
        if (report) printf("%-26s worst chord peak %6.2f dBFS\n", name.c_str(), Decibels(worst));
    }
}

// Short-window levels (RMS over `window` frames, one per window) of the mono
// sum over [from, to).
std::vector<double> WindowLevels(const FactoryRendering& r, size_t from, size_t to, size_t window) {
    std::vector<double> levels;
    for (size_t at = from; at + window <= to; at += window) levels.push_back(FactoryRms(r, at, at + window));
    return levels;
}

// Every effect a patch puts in a slot is switched on and changes the sound
// (an effect that does nothing is a mistake in the patch); a trancegate
// gates: its held chord swings by tens of decibels.
TEST_F(FactoryPatches, EveryEffectInUseIsOnAndHeard) {
    const bool report = getenv("TESSARY_FACTORY_REPORT") != nullptr;
    const int enableOfKind[kEffectsKindCount] = {189, 198, 216, 231, 249, 258};
    const char* kindNames[kEffectsKindCount] = {"Trancegate",    "EQ",        "Bitcrusher", "Flanger",
                                                "Pattern Delay", "Delay Line"};
    const std::vector<int> chord = {48, 55, 58, 63};
    for (uint64_t row = 0; row < FactoryFileCount(); row += kLevelTestStride) {
        std::string name;
        MyPlugin* plugin = FactoryInstance(row, &name);
        FactoryRendering whole;
        for (uint32_t slot = 0; slot < kEffectsSlotCount; slot++) {
            float value = plugin->synth.values[kParameterEffectSlot1 + slot];
            EffectSlotSelection selection = EffectSlotSelect(value);
            if (selection.kind < 0) continue;
            if (whole.left.empty()) whole = FactoryRenderChord(plugin, chord, 1.0, 0.5);
            int enable = enableOfKind[selection.kind] + selection.instance;
            EXPECT_GT(plugin->synth.values[enable], 0.5f)
                << name << ": " << kindNames[selection.kind] << " in slot " << slot + 1 << " is switched off";
            // The same chord without this slot: what the effect adds or takes away.
            FactoryEngineRestart(plugin);
            plugin->synth.values[kParameterEffectSlot1 + slot] = 0.0f;
            FactoryRendering without = FactoryRenderChord(plugin, chord, 1.0, 0.5);
            plugin->synth.values[kParameterEffectSlot1 + slot] = value;
            FactoryEngineRestart(plugin);
            double difference = 0, energy = 0;
            for (size_t i = 0; i < whole.left.size(); i++) {
                double dl = (double)whole.left[i] - without.left[i], dr = (double)whole.right[i] - without.right[i];
                difference += dl * dl + dr * dr;
                energy += (double)whole.left[i] * whole.left[i] + (double)whole.right[i] * whole.right[i];
            }
            double changeDb = 10 * std::log10(difference / energy + 1e-30);
            EXPECT_GT(changeDb, kEffectAudibleDb) << name << ": " << kindNames[selection.kind] << " in slot "
                                                  << slot + 1 << " changes the sound by only " << changeDb << " dB";
            double swingDb = 0;
            if (selection.kind == EffectKindTrancegate) {
                // Windows of a quarter step (750 frames at 120 beats per minute)
                // over the held chord once its attack is over.
                std::vector<double> levels = WindowLevels(whole, 12000, whole.releaseFrame, 750);
                double loudest = *std::max_element(levels.begin(), levels.end());
                double quietest = *std::min_element(levels.begin(), levels.end());
                swingDb = Decibels(loudest) - Decibels(quietest);
                EXPECT_GT(swingDb, kGateSwingDb) << name << ": the trancegate in slot " << slot + 1 << " does not gate";
            }
            if (report)
                printf("%-26s slot %u %-14s change %6.1f dB%s\n", name.c_str(), slot + 1, kindNames[selection.kind],
                       changeDb,
                       selection.kind == EffectKindTrancegate ? (" swing " + std::to_string(swingDb) + " dB").c_str()
                                                              : "");
        }
        FactoryInstanceFree(plugin);
    }
}

// A monophonic patch changes notes inside its one voice: a phrase played
// legato (each note taken over from the one still held) and one played
// detached (50 ms between the notes) change notes without a
// click, whether the voice glides there, restarts or is taken over.
TEST_F(FactoryPatches, MonophonicNoteChangesDoNotClick) {
    const int keys[] = {48, 52, 55, 60, 55, 52, 48, 43};
    std::vector<FactoryNote> legato, detached;
    for (int i = 0; i < 8; i++) {
        legato.push_back({keys[i], 0.05 + 0.22 * i, 0.05 + 0.22 * i + 0.25}); // 30 ms over the next note
        detached.push_back({keys[i], 0.05 + 0.3 * i, 0.05 + 0.3 * i + 0.25}); // 50 ms before the next
    }
    int monophonic = 0;
    for (uint64_t row = 0; row < FactoryFileCount(); row++) {
        std::string name;
        MyPlugin* plugin = FactoryInstance(row, &name);
        if (plugin->synth.values[kParameterMasterMono] > 0.5f) {
            monophonic++;
            for (const auto* phrase : {&legato, &detached}) {
                FactoryEngineRestart(plugin);
                FactoryRendering r = FactoryRenderNotes(plugin, *phrase, 2.6);
                std::vector<size_t> clicks = FactoryClicks(r.left);
                EXPECT_TRUE(clicks.empty())
                    << name << ", " << (phrase == &legato ? "legato" : "detached") << ": " << clicks.size()
                    << " clicks, the first at " << (clicks.empty() ? 0 : clicks[0]) / 48.0 << " ms";
            }
        }
        FactoryInstanceFree(plugin);
    }
    EXPECT_GE(monophonic, 5);
}

} // namespace
