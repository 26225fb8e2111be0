// Parameter-bound controls: ParameterSetFromUI's clamping, stores and host
// notifications, the reset gesture, and the display helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "UITestHarness.h"
#include "engine/ParameterTable.h"
#include "engine/PluginProcess.h"
#include "engine/ValueTypeTable.h"
#include "ui/toolkit/UIParameterControl.h"

namespace {

using UIParameterControlTest = UITest;

// Reads through the audio unit's global scope, not the plugin's own arrays. The -1 it starts from
// lies outside 0-1, so a read that fails cannot pass for a stored value.
float HostValue(MyInstrument* instrument, int32_t parameter) {
    float value = -1;
    instrument->Globals()->GetParameter((uint32_t)parameter, &value);
    return value;
}

} // namespace

TEST_F(UIParameterControlTest, SetFromUIClampsStoresAndNotifiesOncePerChange) {
    const struct {
        int32_t parameter;
        float value;
        float stored;
    } cases[] = {
        {kParameterFilterCutoff, 1.5f, 1.0f}, // continuous: limited to 0-1
        {kParameterFilterCutoff, -3.0f, 0.0f},
        {kParameterFilterCutoff, 0.25f, 0.25f},
        {kParameterEffectSlot1, 1234.0f, 1234.0f}, // value type 27: stored as given
        {kParameterLFO1Assignment1Destination, 77.0f, 77.0f},
    };
    for (const auto& c : cases) {
        // Marks the end of the log, so that only this case's events are compared.
        size_t from = instrument->notifications.size();
        ParameterSetFromUI(nullptr, plugin, c.parameter, c.value);
        EXPECT_EQ(plugin->synth.values[c.parameter], c.stored);
        EXPECT_EQ(plugin->patch.values[c.parameter], c.stored);
        EXPECT_EQ(HostValue(instrument, c.parameter), c.stored);
        // The whole list is compared: a second value event, or a gesture event around it, would
        // fail too.
        EXPECT_EQ(HostEvents(from), std::vector<std::string>({"value:" + std::to_string(c.parameter)}));
    }
    // -0 becomes 0; NaN stays NaN (shown as 0, see the display helpers).
    ParameterSetFromUI(nullptr, plugin, kParameterFilterCutoff, -0.0f);
    // -0 == 0 holds for floats, so only the sign bit can tell them apart.
    EXPECT_FALSE(std::signbit(plugin->synth.values[kParameterFilterCutoff]));
    ParameterSetFromUI(nullptr, plugin, kParameterFilterCutoff, NAN);
    EXPECT_TRUE(std::isnan(plugin->synth.values[kParameterFilterCutoff]));
}

TEST_F(UIParameterControlTest, ParametersOutsideTheTableAreIgnoredEverywhere) {
    size_t from = instrument->notifications.size();
    PatchRecord before = plugin->patch;
    // All five fit in 16 bits, so the cast to element.parameter below keeps them as they are.
    for (int32_t parameter : {-1, -32768, 276, 1000, 4000}) {
        ParameterSetFromUI(nullptr, plugin, parameter, 0.5f);
        ParameterGestureBegin(plugin, parameter);
        ParameterGestureEnd(plugin, parameter);
        EXPECT_EQ(UIParameterValue(plugin, parameter), 0.0f);
        EXPECT_FALSE(UIParameterDisabled(plugin, parameter));
        UIElement element;
        UIElementInitialise(&element, nullptr);
        element.parameter = (int16_t)parameter;
        // Both start at 1, so the zeros expected below must have been written by the call.
        float value = 1, shown = 1;
        uint32_t flag = 1;
        UIParameterDisplayValue(plugin, &element, &value, &shown, &flag);
        EXPECT_EQ(value, 0.0f);
        EXPECT_EQ(shown, 0.0f);
    }
    EXPECT_TRUE(HostEvents(from).empty());
    // Comparing the whole record also catches a store that a bad index sent to another field.
    EXPECT_EQ(memcmp(&before, &plugin->patch, sizeof before), 0);
}

TEST_F(UIParameterControlTest, TheHostHearsAfterTheMutexIsReleased) {
    // Static, because the listener is a plain function pointer and its lambda can capture nothing.
    // Starting from false, it also fails the test if the listener is not called before
    // ParameterSetFromUI returns.
    static bool mutexFree;
    mutexFree = false;
    au->addParameterListener(
        unit,
        [](void*, const AUEvent*, float) {
            // trylock reports a mutex that is still held, where a plain lock could hang the test.
            mutexFree = pthread_mutex_trylock(&PluginProcess.globalParameterMutex) == 0;
            if (mutexFree) pthread_mutex_unlock(&PluginProcess.globalParameterMutex);
        },
        nullptr);
    ParameterSetFromUI(nullptr, plugin, kParameterFilterCutoff, 0.5f);
    EXPECT_TRUE(mutexFree);

    // The stores wait for the mutex a render or the host holds.
    GlobalParameterMutexLock();
    std::atomic<bool> started{false};
    std::thread writer([&] {
        started = true;
        ParameterSetFromUI(nullptr, plugin, kParameterFilterCutoff, 0.75f);
    });
    while (!started) std::this_thread::yield();
    // Gives the writer time to reach the mutex. A slow thread cannot make the test fail: while the
    // mutex is held here the value has to stay 0.5, whether or not the writer has got that far.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(plugin->synth.values[kParameterFilterCutoff], 0.5f);
    GlobalParameterMutexUnlock();
    // Joined before the last read, so the writer's store is complete and visible.
    writer.join();
    EXPECT_EQ(plugin->synth.values[kParameterFilterCutoff], 0.75f);
}

// The gesture goes to the default and remembers the value it left; a second one in a row brings
// that value back. The test can tell the two apart only while the host default is neither 0.3 nor
// 0.9.
TEST_F(UIParameterControlTest, ResetGestureTogglesBetweenDefaultAndTheEarlierValue) {
    ASSERT_TRUE(Open("dial: param = 'Filter Cutoff' x = 10 y = 10 w = 40 h = 40;"));
    UIElement* dial = Find("dial");
    float hostDefault = ParameterTable[kParameterFilterCutoff].hostDefault;
    ParameterSetFromUI(dial, plugin, kParameterFilterCutoff, 0.3f);
    ParameterResetGesture(plugin, dial);
    EXPECT_EQ(Value(kParameterFilterCutoff), hostDefault);
    ParameterResetGesture(plugin, dial);
    EXPECT_EQ(Value(kParameterFilterCutoff), 0.3f);
    ParameterResetGesture(plugin, dial);
    EXPECT_EQ(Value(kParameterFilterCutoff), hostDefault);
    // A change between two resets: the second goes to the default again.
    ParameterSetFromUI(dial, plugin, kParameterFilterCutoff, 0.9f);
    ParameterResetGesture(plugin, dial);
    EXPECT_EQ(Value(kParameterFilterCutoff), hostDefault);
    // Through the adapter: the middle button.
    Button(CentreX(dial), CentreY(dial), kUIButtonOther, true);
    // The value brought back is the 0.9 left by the latest reset, not the older 0.3.
    EXPECT_EQ(Value(kParameterFilterCutoff), 0.9f);
}

TEST_F(UIParameterControlTest, DisplayValues) {
    UIElement element;
    UIElementInitialise(&element, nullptr);
    float value, shown;
    uint32_t flag;
    // Stores straight into the synth's values, past ParameterSetFromUI and its limits, which is
    // how the infinities further down get in. The three results are overwritten by each call.
    auto display = [&](int32_t parameter, float stored) {
        element.parameter = (int16_t)parameter;
        plugin->synth.values[parameter] = stored;
        UIParameterDisplayValue(plugin, &element, &value, &shown, &flag);
    };
    display(kParameterMasterCoarsePitch, 0.5f); // 73 steps: floor(0.5 × 73 × 0.9999) / 72 = 36 / 72
    EXPECT_EQ(value, 0.5f);
    display(kParameterFilterCutoff, 0.3f);
    EXPECT_EQ(value, 0.3f);
    EXPECT_EQ(flag, 0u);
    element.flags = kUIFlagInvertDial;
    // The inverted dial shows 1 - 0.25.
    display(kParameterFilterCutoff, 0.25f);
    EXPECT_EQ(value, 0.75f);
    element.flags = 0;
    // An LFO rate in tempo sync steps by the sync rates (27 steps).
    plugin->synth.values[kParameterLFO1RateTempoSync] = 1.0f;
    // The rate's value type is not fixed: it follows the LFO's tempo sync parameter, and the
    // number of steps follows the type.
    EXPECT_EQ(UIParameterValueType(&plugin->synth, kParameterLFO1Rate), kValueTypeSyncRate);
    display(kParameterLFO1Rate, 0.5f);
    // 0.5 × 27 × 0.9999 is 13.49, so step 13 of 0 to 26, shown as 0.5. The factor 0.9999 keeps a
    // stored 1 in the last step: 26.99 gives 26 / 26, where 27 / 26 would pass the end.
    EXPECT_FLOAT_EQ(value, std::floor(0.5f * 27 * 0.9999f) / 26);
    plugin->synth.values[kParameterLFO1RateTempoSync] = 0.0f;
    EXPECT_EQ(UIParameterValueType(&plugin->synth, kParameterLFO1Rate), kValueTypeLFORate);
    // The modulated value counts while the engine is active.
    plugin->display.modulationAmounts[kParameterFilterCutoff] = 0.125f;
    // With the engine not yet active the amount of 0.125 is left out; once it is active, shown
    // becomes 0.5 + 0.125. These fractions are exact in binary, so EXPECT_EQ is enough.
    display(kParameterFilterCutoff, 0.5f);
    EXPECT_EQ(shown, 0.5f);
    plugin->display.active = 1;
    display(kParameterFilterCutoff, 0.5f);
    EXPECT_EQ(shown, 0.625f);
    // Non-finite values are shown as 0, the stored value untouched.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        display(kParameterMasterCoarsePitch, bad);
        EXPECT_EQ(value, 0.0f);
        EXPECT_TRUE(std::isfinite(shown));
        EXPECT_FALSE(std::isfinite(plugin->synth.values[kParameterMasterCoarsePitch]));
    }
    // Infinity gives 0, not the upper limit, whereas a finite 1e30 is limited to 80. The limits
    // have to come before the conversion, since turning a float beyond int's range into an int is
    // undefined in C++. Within the range the fraction is cut off: 41.9 gives 41.
    EXPECT_EQ(UIDisplayWhole(NAN, 0, 80), 0);
    EXPECT_EQ(UIDisplayWhole(INFINITY, 0, 80), 0);
    EXPECT_EQ(UIDisplayWhole(1e30f, 0, 80), 80);
    EXPECT_EQ(UIDisplayWhole(-1e30f, 0, 80), 0);
    EXPECT_EQ(UIDisplayWhole(41.9f, 0, 80), 41);
}
