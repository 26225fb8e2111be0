// Baseline build of the effects' sample loops and the choice of level.
#include "engine/effects/EffectsKernel.h"

#include <initializer_list>

#include "engine/CpuFeatures.h"

namespace EffectsKernelBaselineBuild {
#include "engine/effects/EffectsKernel.inl"
}

#if defined(__x86_64__)
// Neither function tests the processor itself, so call them only behind the checks below.
const EffectsKernels* EffectsKernelsAVX2();
const EffectsKernels* EffectsKernelsAVX512();
#endif

const EffectsKernels* EffectsKernelsForLevel(EffectsKernelLevel level) {
    switch (level) {
        case EffectsKernelBaseline: return &EffectsKernelBaselineBuild::kKernels;
        case EffectsKernelAVX2:
#if defined(__x86_64__)
            // FMA is a separate processor feature, and this build is compiled to use both.
            if (CpuHasAVX2() && CpuHasFMA()) return EffectsKernelsAVX2();
#endif
            return nullptr;
        case EffectsKernelAVX512:
#if defined(__x86_64__)
            // AVX2 and FMA are required too: this table borrows its flanger loop from the AVX2
            // build.
            if (CpuHasAVX512() && CpuHasAVX2() && CpuHasFMA()) return EffectsKernelsAVX512();
#endif
            return nullptr;
    }
    return nullptr;
}

const EffectsKernels* EffectsKernelsSelect() {
    static const EffectsKernels* const best = [] {
        // Widest first, since a processor that passes the AVX-512 test would also pass the AVX2
        // one.
        for (EffectsKernelLevel level : {EffectsKernelAVX512, EffectsKernelAVX2})
            if (const EffectsKernels* kernels = EffectsKernelsForLevel(level)) return kernels;
        // The baseline case has no processor test, so the result is never null.
        return EffectsKernelsForLevel(EffectsKernelBaseline);
    }();
    return best;
}
