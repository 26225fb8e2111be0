// The LV2 plugin driven by a lilv host: found through LV2_PATH in the build
// tree, instantiated with the features hosts give, played through its
// events port.
#include <gtest/gtest.h>

#include <cmath>

#include "../../TemporaryFolder.h"
#include "LV2TestHost.h"

namespace {

constexpr double kRate = 48000.0;

double Rms(const std::vector<float>& interleaved, size_t fromFrame, size_t toFrame) {
    double sum = 0;
    for (size_t i = 2 * fromFrame; i < 2 * toFrame && i < interleaved.size(); i++)
        sum += (double)interleaved[i] * interleaved[i];
    return toFrame > fromFrame ? std::sqrt(sum / (double)(2 * (toFrame - fromFrame))) : 0.0;
}

class LV2Plugin : public testing::Test {
protected:
    void SetUp() override {
        // A fresh HOME: no settings (such as a custom init patch) of the user's.
        setenv("HOME", home.string().c_str(), 1);
        ASSERT_NE(host.plugin, nullptr) << "the bundle is not under " TESSARY_LV2_PATH;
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

} // namespace
