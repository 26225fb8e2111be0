// AVX-512 build of the voice kernel: the same source as the baseline,
// compiled for sixteen float lanes (avx512f, with the vl, dq and bw forms of
// the eight-lane and integer operations). Chosen at run time.
//
// Headers first, outside the target region, for the reasons the AVX2 build
// gives (VoiceKernelAVX2.cpp). AVX-512F brings fused multiply-adds of its
// own: contraction is off, so that every product is rounded before it is
// added, as in the other builds. The 512-bit preference is stated so that a
// tuning that prefers 256-bit vectors cannot halve the lane loops.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic", "no-trapping-math", "schedule-insns", \
                     "fp-contract=off")
#endif
#include "engine/FastMath.h"
#if defined(__SSE__)
// g++ 12's AVX-512 intrinsics start from a self-initialised "undefined"
// vector, which its own uninitialised-use check then reports wherever they
// inline.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h> // the curve reads, the drive clamp and the lane sums (VoiceKernel.inl)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
#include "engine/Voice.h"

#if defined(__x86_64__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512dq,avx512bw,prefer-vector-width=512")
#endif

namespace VoiceKernelAVX512Build {
#define KERNEL_HAS_FLOOR 1
#define KERNEL_HAS_AVX 1
#define KERNEL_HAS_AVX512 1
#include "engine/VoiceKernel.inl"
} // namespace VoiceKernelAVX512Build

VoiceKernelFunction VoiceKernelAVX512Entry() { return VoiceKernelAVX512Build::KernelEntry; }

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#else
VoiceKernelFunction VoiceKernelAVX512Entry() { return nullptr; }
#endif
