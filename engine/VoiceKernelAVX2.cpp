// AVX2 build of the voice kernel: the same source as the baseline, compiled
// for eight float lanes and hardware gathers. Chosen at run time.
#if defined(__x86_64__)
#pragma GCC target("avx2")
#endif
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic", "no-trapping-math")

#include "engine/Voice.h"
#include "engine/FastMath.h"

namespace VoiceKernelAVX2Build {
#include "engine/VoiceKernel.inl"
}

VoiceKernelFunction VoiceKernelAVX2Entry() { return VoiceKernelAVX2Build::KernelEntry; }
