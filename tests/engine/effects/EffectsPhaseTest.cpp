// The sweeps' phase moved on many samples at once, and the phases of a run
// worked out at once, land on the very floats the sample-by-sample stepping
// gives: across binades and wraps, for the rates the
// effects use, for increments exactly halfway between two units of a binade,
// for zero and for increments too small to move the phase.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/EngineMessage.h"
#include "engine/effects/EffectsPhase.h"

namespace {

float Stepped(float phase, float increment, uint32_t count) {
    for (uint32_t n = 0; n < count; n++) phase = EffectsPhaseStep(phase, increment);
    return phase;
}

uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

TEST(EffectsPhase, ManyStepsAtOnceLandOnTheSteppedPhase) {
    std::vector<float> increments = {0.0f, 1e-12f, 0x1p-30f, 1.0f / 3.0f, 0.999f};
    for (float rate : {8000.0f, 44100.0f, 48000.0f, 96000.0f, 384000.0f}) {
        increments.push_back(0.19468f / rate);        // pattern delay sweep
        increments.push_back(2.0f * 0.3f * 5 / rate); // flanger sweeps
        increments.push_back(2.0f * 50.0f / rate);
    }
    // Halfway between two units of [0.5, 1) and of [0.25, 0.5): the rounding
    // to even makes the step depend on the phase.
    for (float units : {0.5f, 1.5f, 7.5f, 68.5f}) {
        increments.push_back(units * 0x1p-24f);
        increments.push_back(units * 0x1p-25f);
    }
    // Exact multiples of a unit of [0.5, 1) land on 1 itself, which wraps.
    increments.push_back(0x1p-22f);
    const float edges[] = {0.0f, 0x1p-70f, 0.5f, 0.25f, 1.0f - 0x1p-24f, 0.5f - 0x1p-25f, 0x1p-20f, 1.0f - 0x1p-21f};
    const int edgeCount = (int)(sizeof edges / sizeof edges[0]);
    uint32_t x = 12345;
    uint64_t previous = FloatModeEnterFlushToZero();
    for (float increment : increments) {
        for (int trial = 0; trial < 200; trial++) {
            x = x * 1664525u + 1013904223u;
            float phase = trial < edgeCount ? edges[trial] : (float)(x >> 8) * 0x1p-24f; // [0, 1)
            for (uint32_t count : {1u, 2u, 31u, 32u, 37u, 4096u}) {
                float expected = Stepped(phase, increment, count);
                float actual = EffectsPhaseAfter(phase, increment, count);
                ASSERT_EQ(Bits(actual), Bits(expected))
                    << "phase " << phase << " (" << std::hexfloat << phase << "), increment " << increment << ", "
                    << std::defaultfloat << count << " steps";
                // Every phase on the way, as a run of the pattern delay reads them.
                if (count > 37) continue;
                float phases[37];
                ASSERT_EQ(Bits(EffectsPhaseRun(phase, increment, phases, count)), Bits(expected));
                float stepped = phase;
                for (uint32_t n = 0; n < count; n++) {
                    ASSERT_EQ(Bits(phases[n]), Bits(stepped)) << "phase " << std::hexfloat << phase << ", increment "
                                                              << increment << ", step " << std::defaultfloat << n;
                    stepped = EffectsPhaseStep(stepped, increment);
                }
            }
        }
    }
    FloatModeRestore(previous);
}

} // namespace
