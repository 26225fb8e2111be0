// What this processor offers the engine's instruction-set builds, for their
// choice at run time. Each check initialises the processor model first, so
// it also holds for a choice made before the program's constructors ran.
// The AVX-512 forms count only where the operating system saves their
// state: without it they read as absent. Off x86-64 every answer is no.
#pragma once

static inline bool CpuHasAVX2() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

static inline bool CpuHasFMA() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// AVX-512 with the forms the builds use: 512-bit floats (F), the same on
// 128- and 256-bit vectors (VL), and the DQ and BW integer operations.
static inline bool CpuHasAVX512() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}
