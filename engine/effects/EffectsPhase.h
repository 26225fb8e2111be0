// The sweeps' phase stepping: phase += increment, less 1 at 1, sample by
// sample. A silent run only moves the phase on, and a run of the pattern
// delay waits on its phases before anything else: that chain of dependent
// additions costs more than the rest, so most of it is worked out at once
// here, to the same bits.
//
// Between 2^(e-1) and 2^e every float is a multiple of the unit u = 2^(e-24),
// so a sum that stays there rounds to the nearest multiple: the step adds the
// increment rounded to a multiple of u, the same amount from every phase
// (unless the increment lies exactly halfway between two, when the rounding
// goes to the even neighbour and the step depends on the phase). The steps
// that stay below the next power of two (and so below 1: no wrap) are one
// exact multiply-add; the others go one at a time.
#pragma once

#include <cstdint>
#include <cstring>

// Static: the sample loops include this in builds for several instruction
// sets, each keeping its own copy.

// One step as the sample loops take it.
__attribute__((always_inline)) static inline float EffectsPhaseStep(float phase, float increment) {
    phase += increment;
    if (phase >= 1.0f) phase -= 1.0f;
    return phase;
}

// How many steps from `phase` (at most `count`) each add the same exact
// `*step` and stay below the next power of two; 0 when none can go at once.
static inline uint32_t EffectsPhaseStraight(float phase, float increment, uint32_t count, float* step) {
    uint32_t bits;
    std::memcpy(&bits, &phase, sizeof bits);
    int32_t exponent = (int32_t)(bits >> 23) - 127; // phase in [2^exponent, 2^(exponent + 1))
    // Normal phases below 1, well above the smallest normal unit.
    if (exponent < -64 || exponent >= 0 || (bits >> 31) != 0) return 0;
    float next = phase + increment;
    float top; // 2^(exponent + 1)
    uint32_t topBits = (uint32_t)(exponent + 1 + 127) << 23;
    std::memcpy(&top, &topBits, sizeof top);
    if (!(next >= phase && next < top)) return 0;
    // In units of u: where the phase is, the step and the increment twice.
    const int32_t scale = 23 - exponent; // phase * 2^scale counts units
    uint32_t unitBits = (uint32_t)(127 - scale) << 23;
    float unit;
    std::memcpy(&unit, &unitBits, sizeof unit);
    *step = next - phase; // exact: both in one binade
    float twice = (increment + increment) / unit;
    if (twice < 0x1p24f && twice == (float)(int32_t)twice && ((int32_t)twice & 1) != 0) return 0; // halfway
    uint32_t at = (uint32_t)(phase / unit), size = (uint32_t)(*step / unit);
    uint32_t room = (1u << 24) - 1 - at; // units up to the last below `top`
    uint32_t steps = size == 0 ? count : room / size;
    return steps < count ? steps : count;
}

// Takes `count` steps from `phase`, writing the phase before each into
// `phases` when kRecord; returns the phase after them.
template <bool kRecord>
static inline float EffectsPhaseWalk(float phase, float increment, float* phases, uint32_t count) {
    uint32_t n = 0;
    while (n < count) {
        float step;
        uint32_t steps = EffectsPhaseStraight(phase, increment, count - n, &step);
        if (steps > 0) {
            if constexpr (kRecord) {
                float* at = phases + n;
                for (int32_t k = 0; k < (int32_t)steps; k++) at[k] = phase + (float)k * step; // signed: converts in vectors
            }
            phase += (float)steps * step; // a multiple of u below `top`: exact
            n += steps;
        } else {
            if constexpr (kRecord) phases[n] = phase;
            phase = EffectsPhaseStep(phase, increment);
            n++;
        }
    }
    return phase;
}

static inline float EffectsPhaseAfter(float phase, float increment, uint32_t count) {
    return EffectsPhaseWalk<false>(phase, increment, nullptr, count);
}

// The phase before each of `count` steps into `phases`; returns the phase
// after them.
static inline float EffectsPhaseRun(float phase, float increment, float* phases, uint32_t count) {
    return EffectsPhaseWalk<true>(phase, increment, phases, count);
}
