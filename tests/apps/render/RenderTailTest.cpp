// --tail auto over every factory patch: a short phrase renders until its
// sound has died away, and nothing above -60 dBFS follows where the file
// ends. Each patch is its own test, so CTest runs them side by side.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/ProgramRun.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(TESSARY_BINARY_DIR) + "/bin/tessary-render";
constexpr int kFactoryPatchCount = 105;
// Tails are set in seconds and beats, not samples: half the usual rate
// renders the same tails at half the cost.
constexpr int kRate = 24000;
// Rendered beyond the automatic tail's end to see that nothing comes back:
// longer than the silence it waits for (a bar at 120 beats per minute).
constexpr double kLookBeyondSeconds = 4.0;
constexpr double kCutDecibels = -60.0;

// An arpeggio of four eighth notes, then the four notes as a chord for a
// beat, at 120 beats per minute (480 ticks a quarter): 1.5 s of music.
std::vector<uint8_t> PhraseMidi() {
    const uint8_t keys[] = {60, 64, 67, 72};
    std::vector<uint8_t> track;
    for (uint8_t key : keys) track.insert(track.end(), {0x00, 0x90, key, 100, 0x81, 0x70, 0x80, key, 0});
    for (uint8_t key : keys) track.insert(track.end(), {0x00, 0x90, key, 100});
    track.insert(track.end(), {0x83, 0x60, 0x80, keys[0], 0});
    for (int i = 1; i < 4; i++) track.insert(track.end(), {0x00, 0x80, keys[i], 0});
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
                                 1,   0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, (uint8_t)track.size()};
    file.insert(file.end(), track.begin(), track.end());
    return file;
}
constexpr double kPhraseSeconds = 1.5;

std::vector<std::string> FactoryNames() {
    static std::vector<std::string> names;
    if (names.empty()) {
        std::istringstream lines(ProgramRun(kProgram, {"--list-patches"}).out);
        for (std::string line; std::getline(lines, line);) names.push_back(line);
    }
    return names;
}

std::vector<float> Samples(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    std::vector<float> samples(bytes.size() > 58 ? (bytes.size() - 58) / 4 : 0);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + 58, samples.size() * 4);
    return samples;
}

class AutoTail : public testing::TestWithParam<int> {};

TEST_P(AutoTail, EndsOnlyWhenTheSoundHasDiedAway) {
    std::vector<std::string> names = FactoryNames();
    ASSERT_EQ((int)names.size(), kFactoryPatchCount);
    const std::string name = names[GetParam()];
    fs::path folder = fs::temp_directory_path() / ("tessary-tail-" + std::to_string(getpid()));
    fs::create_directories(folder);
    {
        std::vector<uint8_t> midi = PhraseMidi();
        std::ofstream((folder / "phrase.mid").string(), std::ios::binary).write((const char*)midi.data(), midi.size());
    }
    std::vector<std::string> common = {
        "--midi", (folder / "phrase.mid").string(), "--factory", name, "--rate", std::to_string(kRate), "-q"};
    std::vector<std::string> automatic = common, longer = common;
    automatic.insert(automatic.end(), {"--out", (folder / "auto.wav").string()});
    ProgramResult result = ProgramRun(kProgram, automatic);
    ASSERT_EQ(result.status, 0) << name << ": " << result.err;
    EXPECT_EQ(result.err, "") << name << ": the tail ended by itself, not at its limit";
    std::vector<float> ended = Samples(folder / "auto.wav");
    double tail = (double)ended.size() / 2 / kRate - kPhraseSeconds;

    // The same render with a longer fixed tail: the automatic one is its
    // beginning, and what it left out stays below the cut level.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", std::max(tail, 0.0) + kLookBeyondSeconds);
    longer.insert(longer.end(), {"--out", (folder / "long.wav").string(), "--tail", seconds});
    ASSERT_EQ(ProgramRun(kProgram, longer).status, 0);
    std::vector<float> full = Samples(folder / "long.wav");
    fs::remove_all(folder);
    ASSERT_GE(full.size(), ended.size());
    EXPECT_TRUE(std::equal(ended.begin(), ended.end(), full.begin())) << name;
    double peak = 0;
    size_t at = ended.size();
    for (size_t i = ended.size(); i < full.size(); i++)
        if (std::fabs(full[i]) > peak) peak = std::fabs(full[i]), at = i;
    EXPECT_LT(20 * std::log10(peak + 1e-30), kCutDecibels)
        << name << ": the file ends at " << ended.size() / 2 / (double)kRate << " s, but the sound is at "
        << 20 * std::log10(peak) << " dBFS at " << at / 2 / (double)kRate << " s";
}

INSTANTIATE_TEST_SUITE_P(FactoryPatches, AutoTail, testing::Range(0, kFactoryPatchCount));

} // namespace
