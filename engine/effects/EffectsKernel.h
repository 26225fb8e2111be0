// The effects' sample loops, built once per instruction-set level.
//
// Effects.cpp computes each block's coefficients into the small records
// below and hands the samples to the kernel table chosen when the effect
// state is initialised. The same source (EffectsKernel.inl) is compiled for
// the baseline and, on x86-64, for AVX2 with FMA (gathered tap reads and
// fused arithmetic), so results agree within rounding.
//
// Audio thread; no allocation.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/effects/Effects.h"
#include "engine/effects/EffectsPhase.h"

struct BitcrusherBlock {
    float mix;
    float levels, levelsFloor, inverseLevels;
    float step;   // resampling phase step per sample, at most 1
    int32_t mask; // bit to flip
};

struct FlangerBlock {
    float mix, feedback;
    float d0Samples, d1Samples; // minimum delay and half the sweep, in samples
    float phaseIncrement;
    double maximumDelay;
};

struct PatternDelayBlock {
    float mix;
    float coefficient;                // the wet high-pass's G
    float sweepIncrement, sweepDepth; // triangle phase step; samples of sweep at tri = 0
    const EffectPatternDelayTaps* taps;
};

struct DelayLineBlock {
    float dry, feedback;
    float gainLeft, gainRight;
    double delay; // samples, below the buffer length
};

struct EffectsKernels {
    void (*eq)(EffectEq* eq, float* left, float* right, uint32_t count);
    void (*bitcrusher)(EffectBitcrusher* crusher, const BitcrusherBlock* block, float* left, float* right,
                       uint32_t count);
    void (*flanger)(EffectFlanger* flanger, const FlangerBlock* block, float* left, float* right, uint32_t count);
    void (*patternDelay)(EffectPatternDelay* delay, const PatternDelayBlock* block, float* left, float* right,
                         uint32_t count);
    void (*delayLine)(EffectDelayLine* line, const DelayLineBlock* block, float* left, float* right, uint32_t count);
};

// The kernels of a level; null when this processor lacks it.
const EffectsKernels* EffectsKernelsForLevel(EffectsKernelLevel level);
// The best level this processor runs (decided once).
const EffectsKernels* EffectsKernelsSelect();
