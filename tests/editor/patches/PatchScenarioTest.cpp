// The patch scenario, run as tessary-snapshot runs it, at both scales:
// save through the panel, find and rate in the browser, step from the
// header, reopen from the recent patches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/snapshot/Scenario.h"
#include "tests/TemporaryFolder.h"

#define PATCH_TEST_PACK TESSARY_BINARY_DIR "/bin/Tessary.component/Contents/Resources/respack.dat"

namespace {

class PatchScenarioTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(PatchScenarioTest, SaveBrowseRateStepAndReopen) {
    TemporaryFolder home("tessary-scenario"), shots("tessary-scenario-shots");
    const char* previous = getenv("HOME");
    std::string saved = previous ? previous : "";
    setenv("HOME", home.string().c_str(), 1);
    ScenarioOptions options;
    options.scale = GetParam();
    options.outFolder = shots.string();
    options.packPath = PATCH_TEST_PACK;
    options.home = home.string();
    ScenarioResult result =
        ScenarioRunFile(TESSARY_SOURCE_DIR "/tests/editor/patches/scenarios/save-browse-rate-step.txt", options);
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.shots.size(), 5u);
    EXPECT_TRUE(std::filesystem::exists(home.string() + "/Patches/Patch Database.dat"));
    if (previous)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

INSTANTIATE_TEST_SUITE_P(Scales, PatchScenarioTest, ::testing::Values(100, 200));

} // namespace
