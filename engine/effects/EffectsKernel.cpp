// Baseline build of the effects' sample loops and the choice of level.
#include "engine/effects/EffectsKernel.h"

namespace EffectsKernelBaselineBuild {
#include "engine/effects/EffectsKernel.inl"
}

#if defined(__x86_64__)
const EffectsKernels* EffectsKernelsAVX2();
#endif

const EffectsKernels* EffectsKernelsForLevel(EffectsKernelLevel level) {
    switch (level) {
        case EffectsKernelBaseline: return &EffectsKernelBaselineBuild::kKernels;
        case EffectsKernelAVX2:
#if defined(__x86_64__)
            if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return EffectsKernelsAVX2();
#endif
            return nullptr;
    }
    return nullptr;
}

const EffectsKernels* EffectsKernelsSelect() {
    static const EffectsKernels* const best = [] {
        const EffectsKernels* avx2 = EffectsKernelsForLevel(EffectsKernelAVX2);
        return avx2 ? avx2 : EffectsKernelsForLevel(EffectsKernelBaseline);
    }();
    return best;
}
