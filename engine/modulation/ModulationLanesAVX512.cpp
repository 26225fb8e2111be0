// AVX-512 build of the envelope lanes' update: sixteen lanes a step, the
// same operations per lane as the baseline. AVX-512 brings fused
// multiply-adds with it, so contraction is off: every lane rounds as the
// scalar update does and all builds give the same bits. Chosen at run time.
//
// The headers come first, outside the target region, so that no inline
// function with outside linkage is compiled for AVX-512 here and then shared
// with the baseline code by the linker.
#include <cstring>
#if defined(__SSE__)
#include <immintrin.h>
#endif

#include "engine/modulation/Modulation.h"
#include "engine/modulation/ModulationEnvelope.h"

#if defined(__x86_64__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#pragma clang fp contract(off)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC optimize("fp-contract=off")
#endif

namespace ModulationLanesAVX512Build {
#define MODULATION_LANE_WIDTH 16
#include "engine/modulation/ModulationLanes.inl"
#undef MODULATION_LANE_WIDTH
} // namespace ModulationLanesAVX512Build

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

ModulationEnvelopeLanesFunction ModulationEnvelopeLanesAVX512Entry() { return ModulationLanesAVX512Build::LanesRun; }
#else
ModulationEnvelopeLanesFunction ModulationEnvelopeLanesAVX512Entry() { return nullptr; }
#endif
