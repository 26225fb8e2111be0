// AVX2 build of the envelope lanes' update: eight lanes a step, the same
// operations per lane as the baseline (no fused multiply-adds), so both give
// the same bits. Chosen at run time.
//
// The headers come first, outside the target region, so that no inline
// function with outside linkage is compiled for AVX2 here and then shared
// with the baseline code by the linker.
#include <cstring>
#if defined(__SSE__)
#include <immintrin.h>
#endif

#include "engine/modulation/Modulation.h"
#include "engine/modulation/ModulationEnvelope.h"

#if defined(__x86_64__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace ModulationLanesAVX2Build {
#define MODULATION_LANE_WIDTH 8
#include "engine/modulation/ModulationLanes.inl"
#undef MODULATION_LANE_WIDTH
} // namespace ModulationLanesAVX2Build

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

ModulationEnvelopeLanesFunction ModulationEnvelopeLanesAVX2Entry() { return ModulationLanesAVX2Build::LanesRun; }
#else
ModulationEnvelopeLanesFunction ModulationEnvelopeLanesAVX2Entry() { return nullptr; }
#endif
