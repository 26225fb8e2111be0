// AVX2 build of the voice kernel: the same source as the baseline, compiled
// for eight float lanes. Chosen at run time.
//
// The headers come first, outside the target region, so that no inline
// function with outside linkage is ever compiled for AVX2 here and then
// shared with the baseline code by the linker. The optimisation options
// (see VoiceKernel.cpp) must cover the inline helpers too. Scheduling before
// register allocation lets the independent chains of a lane loop (two
// generators, two channels) interleave, so one chain's work fills the
// other's waits; it moves operations, never changes one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic", "no-trapping-math", "schedule-insns")
#endif
#include "engine/FastMath.h"
#if defined(__SSE__)
#include <immintrin.h> // the drive clamp and the lane sums (VoiceKernel.inl)
#endif
#include "engine/Voice.h"

#if defined(__x86_64__) && defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#elif defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace VoiceKernelAVX2Build {
#define KERNEL_HAS_FLOOR 1 // AVX implies SSE4.1's rounding instructions
#define KERNEL_HAS_AVX 1
#include "engine/VoiceKernel.inl"
} // namespace VoiceKernelAVX2Build

VoiceKernelFunction VoiceKernelAVX2Entry() { return VoiceKernelAVX2Build::KernelEntry; }

#if defined(__x86_64__) && defined(__clang__)
#pragma clang attribute pop
#elif defined(__x86_64__)
#pragma GCC pop_options
#endif
