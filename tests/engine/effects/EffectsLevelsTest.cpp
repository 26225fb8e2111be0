// Every instruction-set level of the effects' sample loops agrees with the
// baseline within rounding (the wide builds fuse multiply-adds), and the
// AVX-512 build with the AVX2 build bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/ParameterTable.h"
#include "engine/ShapeData.h"
#include "engine/effects/Effects.h"

namespace {

constexpr float kRate = 44100.0f; // a fractional tap spacing at 100 BPM
constexpr uint32_t kBlock = 32;

// Renders two seconds of noise through slot value `slot` (0: a chain of
// flanger, pattern delay and delay line behind EQ and bitcrusher settings).
std::vector<float> Render(EffectsKernelLevel level, int slot) {
    float patch[kParameterCount];
    for (float& v : patch) v = 0.7f;
    patch[kParameterBypassFX] = 0.0f;
    for (int i = 0; i < 3; i++) {
        for (int p : {189, 198, 216, 231, 249, 258}) patch[p + i] = 1.0f;
        patch[255 + i] = 1.0f; // stereo pattern delay
        patch[273 + i] = 0.6f; // delay-line feedback
    }
    if (slot > 0) {
        patch[kParameterEffectSlot1] = (float)slot;
        patch[kParameterEffectSlot2] = patch[kParameterEffectSlot3] = 0.0f;
    } else {
        patch[kParameterEffectSlot1] = 4;
        patch[kParameterEffectSlot2] = 37; // pattern delay 2
        patch[kParameterEffectSlot3] = 6;
    }
    ShapeData shapes;
    std::memset(&shapes, 0, sizeof shapes);
    for (int i = 0; i < 6; i++) shapes.stepPatterns[i] = (uint16_t)(0x7575 + i);
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 32; k++) shapes.tapGains[i][k] = 0.03f * (k % 11);

    std::unique_ptr<EffectsState> state(new EffectsState());
    EngineEffectsInitialise(state.get(), kRate);
    if (!EngineEffectsUseLevel(state.get(), level)) return {};
    EffectsContext context = {patch, &shapes, kRate, kRate * 0.6, 0.0};
    const uint32_t frames = (uint32_t)(2 * kRate) / kBlock * kBlock;
    std::vector<float> out(2 * frames);
    uint32_t x = 7;
    for (uint32_t at = 0; at < frames; at += kBlock) {
        float left[kBlock], right[kBlock];
        for (uint32_t i = 0; i < kBlock; i++) {
            x = x * 1103515245u + 12345u;
            left[i] = (float)(x >> 16) / 65536.0f - 0.5f;
            right[i] = 0.5f * std::sin(0.01f * (at + i));
        }
        // Slowly moving settings, as modulation moves them.
        patch[kParameterFlangerDelay] = patch[kParameterFlangerDelay2] = 0.5f + 0.4f * std::sin(at * 1e-4f);
        patch[kParameterFiveBandEQBass] = 0.5f + 0.5f * std::sin(at * 3e-4f);
        patch[kParameterBitcrusherBits] = 0.3f + 0.2f * std::sin(at * 2e-4f);
        EngineEffectsProcess(state.get(), &context, left, right, kBlock);
        context.transportPosition += kBlock;
        for (uint32_t i = 0; i < kBlock; i++) {
            out[2 * (at + i)] = left[i];
            out[2 * (at + i) + 1] = right[i];
        }
    }
    EngineEffectsShutdown(state.get());
    return out;
}

TEST(EffectsLevels, EveryLevelAgreesWithTheBaseline) {
    const EffectsKernelLevel levels[] = {EffectsKernelAVX2, EffectsKernelAVX512};
    for (int slot : {0, 2, 3, 4, 5, 6}) {
        std::vector<float> baseline = Render(EffectsKernelBaseline, slot);
        ASSERT_FALSE(baseline.empty());
        for (EffectsKernelLevel level : levels) {
            std::vector<float> other = Render(level, slot);
            if (other.empty()) {
                GTEST_LOG_(INFO) << "level " << level << " not available here";
                continue;
            }
            double worst = 0, peak = 1;
            for (size_t i = 0; i < baseline.size(); i++) {
                ASSERT_TRUE(std::isfinite(other[i]));
                worst = std::fmax(worst, std::fabs((double)other[i] - baseline[i]));
                peak = std::fmax(peak, std::fabs((double)baseline[i]));
            }
            // Within -60 dB of the signal's peak (the low bands' poles sit near the unit
            // circle and carry rounding a while). The bitcrusher quantises: a
            // rounding difference can move a sample by one level step at a boundary.
            EXPECT_LT(worst, slot == 3 ? 0.5 : 1e-3 * peak)
                << "slot " << slot << " level " << level << " peak " << peak;
        }
    }
}

// The AVX-512 build fuses exactly where the AVX2 build does: a processor
// with both renders the same samples whichever it picks.
TEST(EffectsLevels, TheAVX512BuildGivesTheAVX2BuildsBits) {
    for (int slot : {0, 2, 3, 4, 5, 6}) {
        std::vector<float> avx2 = Render(EffectsKernelAVX2, slot);
        std::vector<float> avx512 = Render(EffectsKernelAVX512, slot);
        if (avx2.empty() || avx512.empty()) GTEST_SKIP() << "no AVX-512 here";
        ASSERT_EQ(avx2.size(), avx512.size());
        EXPECT_EQ(std::memcmp(avx2.data(), avx512.data(), avx2.size() * sizeof(float)), 0) << "slot " << slot;
    }
}

} // namespace
