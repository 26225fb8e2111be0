// Radix-2 FFT with tables built once: the editor's harmonic-levels preview
// transforms 128 samples per slot and frame.
//
// FFTInitialise allocates (main thread, once); FFTCompute neither allocates
// nor blocks and may run on any thread that owns its output.
#pragma once

#include <cstdint>

struct FFTComplex {
    float re;
    float im;
};

struct FFTTable {
    int32_t n;            // number of points, a power of two
    int32_t log2n;        // bits of an index (-1 for n = 0)
    FFTComplex* twiddles; // n / 2 entries: e^(-2 pi i k / n)
    uint64_t* bitReverse; // n entries: k with its log2n low bits reversed
};

// Fills the table for n points (a power of two, at most 65536). Returns 0
// with the table zeroed when n is not such a number or memory runs out.
int FFTInitialise(FFTTable* table, int32_t n);
void FFTShutdown(FFTTable* table);

// n-point forward DFT without scaling; input and output are different arrays.
void FFTCompute(const FFTTable* table, const FFTComplex* input, FFTComplex* output);
