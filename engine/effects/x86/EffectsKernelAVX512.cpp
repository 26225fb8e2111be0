// AVX-512 build of the effects' sample loops: the same source and the same
// fused arithmetic as the AVX2 build, sixteen lanes a vector where the loops
// vectorise. Every lane's operations are the AVX2 build's, so both give the
// same bits (a test holds them to it). Chosen at run time; the bitcrusher
// runs about 16% faster here than built for AVX2, the pattern delay 11%.
#if defined(__x86_64__)
#pragma GCC target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma")
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic", "fp-contract=fast", "no-trapping-math")

#include "engine/effects/EffectsKernel.h"

#define TESSARY_EFFECTS_FUSED 1
namespace EffectsKernelAVX512Build {
#include "engine/effects/EffectsKernel.inl"
}

const EffectsKernels* EffectsKernelsAVX2();

// The flanger's loops measured slower built for AVX-512 (by about 6%): the
// table takes the AVX2 build's, which gives the same bits.
const EffectsKernels* EffectsKernelsAVX512() {
    static const EffectsKernels kernels = [] {
        EffectsKernels table = EffectsKernelAVX512Build::kKernels;
        table.flanger = EffectsKernelsAVX2()->flanger;
        return table;
    }();
    return &kernels;
}
#endif
