// Baseline build of the voice kernel and the choice of variant.
//
// The kernel must vectorise across voices whatever the build type: -O2 alone
// uses a cost model too cautious for its gathers, and without
// no-trapping-math the float selects (clamps, floor corrections) stay
// branches. Neither changes a computed value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic", "no-trapping-math")
#endif
#include "engine/CpuFeatures.h"
#include "engine/FastMath.h"
#include "engine/Voice.h"
#if defined(__SSE__)
#include <immintrin.h> // the drive clamp and the lane sums (VoiceKernel.inl)
#endif

namespace VoiceKernelBaselineBuild {
#define KERNEL_HAS_FLOOR 0
#define KERNEL_HAS_AVX 0
#include "engine/VoiceKernel.inl"
} // namespace VoiceKernelBaselineBuild

VoiceKernelFunction VoiceKernelAVX2Entry();   // VoiceKernelAVX2.cpp
VoiceKernelFunction VoiceKernelAVX512Entry(); // VoiceKernelAVX512.cpp

VoiceKernelFunction VoiceKernelForLevel(VoiceKernelLevel level) {
    switch (level) {
        case VoiceKernelBaseline: return VoiceKernelBaselineBuild::KernelEntry;
        case VoiceKernelAVX2: return CpuHasAVX2() ? VoiceKernelAVX2Entry() : nullptr;
        case VoiceKernelAVX512: return CpuHasAVX512() ? VoiceKernelAVX512Entry() : nullptr;
    }
    return nullptr;
}

// Chosen once when the program loads, so the audio thread never waits on a
// first-use guard.
static VoiceKernelFunction VoiceKernelChoose() {
    for (VoiceKernelLevel level : {VoiceKernelAVX512, VoiceKernelAVX2})
        if (VoiceKernelFunction best = VoiceKernelForLevel(level)) return best;
    return VoiceKernelForLevel(VoiceKernelBaseline);
}

static const VoiceKernelFunction gVoiceKernel = VoiceKernelChoose();

VoiceKernelFunction VoiceKernelSelect() { return gVoiceKernel ? gVoiceKernel : VoiceKernelChoose(); }
