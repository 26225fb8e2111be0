// AVX2 and FMA build of the effects' sample loops: the same source as the
// baseline, with gathered tap reads in the pattern delay. Chosen at run time.
#if defined(__x86_64__)
#pragma GCC target("avx2,fma")
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=fast", "no-trapping-math")

#include "engine/effects/EffectsKernel.h"

// Loops that spell out their roundings fuse where this build does.
#define TESSARY_EFFECTS_FUSED 1
namespace EffectsKernelAVX2Build {
#include "engine/effects/EffectsKernel.inl"
}

const EffectsKernels* EffectsKernelsAVX2() { return &EffectsKernelAVX2Build::kKernels; }
#endif
