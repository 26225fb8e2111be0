// The scenarios under scenarios/ run as tessary-snapshot runs them, at UI
// scale 100 and 200, each under a fresh temporary HOME; their screenshots
// land in <build>/test-pictures/editor/<scale>/ to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/snapshot/Scenario.h"
#include "tests/TemporaryFolder.h"
#include "tests/editor/EditorFixture.h"

namespace {

// Makes one test for each .txt file in the scenarios folder and each scale, with the file's stem
// as the parameter, so a new scenario needs no code here. The names are collected while the tests
// are registered, and sorted because a directory listing has no fixed order. Each test points HOME
// at its own folder, runs the file and puts HOME back.
std::vector<std::string> Scenarios() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(TESSARY_TEST_DIR "/scenarios"))
        if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct ScenarioTest : ::testing::TestWithParam<std::tuple<std::string, int32_t>> {};

} // namespace

TEST_P(ScenarioTest, Runs) {
    auto [name, scale] = GetParam();
    TemporaryFolder home("tessary-scenario");
    ASSERT_FALSE(home.string().empty());
    // Copied to a string, since the pointer from getenv may not survive the setenv below.
    std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.string().c_str(), 1);
    ScenarioOptions options;
    options.scale = scale;
    options.packPath = EDITOR_TEST_PACK;
    options.home = home.string();
    options.outFolder = std::string(TESSARY_BINARY_DIR) + "/test-pictures/editor/" + std::to_string(scale);
    std::filesystem::create_directories(options.outFolder);
    ScenarioResult result = ScenarioRunFile(std::string(TESSARY_TEST_DIR) + "/scenarios/" + name + ".txt", options);
    // An EXPECT, so that a failed scenario still reaches the line that restores HOME.
    EXPECT_TRUE(result.ok) << name << ": " << result.message;
    setenv("HOME", savedHome.c_str(), 1);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest,
                         ::testing::Combine(::testing::ValuesIn(Scenarios()), ::testing::Values(100, 200)),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // names must be unique: stems differing only in punctuation would
                             // clash.
                             std::string name = std::get<0>(info.param);
                             for (char& c : name)
                                 if (!isalnum((unsigned char)c)) c = '_';
                             return name + "_" + std::to_string(std::get<1>(info.param));
                         });
