// Iterative decimation-in-time FFT. The twiddles are made by repeated complex
// multiplication in f32 from the first one, so their small errors accumulate
// along the table as the stored spectra have always shown them.
#include "ui/graphics/FFT.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Computes a forward DFT in log2(n) passes over tables prepared beforehand. FFTInitialise fills
// the twiddle factors and the bit-reversed order, FFTCompute only reads them, and FFTShutdown
// releases them. The input is first copied in bit-reversed order, so the butterflies can then work
// in place on the output.
enum { FFTMaximumPoints = 65536 };

int FFTInitialise(FFTTable* table, int32_t n) {
    // Zeroed before the checks, so a failed table can still go to FFTShutdown.
    memset(table, 0, sizeof *table);
    if (n < 0 || n > FFTMaximumPoints || (n & (n - 1))) return 0;
    int32_t halvings = 0;
    // Counts the bits of n: 8 gives 4, hence log2n 3.
    for (int32_t m = n; m; m >>= 1) halvings++;
    size_t half = (size_t)n / 2;
    // At least one element is requested, so null means only failure, even for n of 0 or 1.
    FFTComplex* twiddles = (FFTComplex*)malloc((half ? half : 1) * sizeof(FFTComplex));
    uint64_t* bitReverse = (uint64_t*)malloc((n ? (size_t)n : 1) * sizeof(uint64_t));
    if (!twiddles || !bitReverse) {
        free(twiddles);
        free(bitReverse);
        return 0;
    }
    table->n = n;
    table->log2n = halvings - 1;
    table->twiddles = twiddles;
    table->bitReverse = bitReverse;

    if (half >= 1) twiddles[0] = {1.0f, 0.0f};
    if (half >= 2) {
        float theta = (float)(-2.0 * M_PI / n);
        twiddles[1] = {cosf(theta), sinf(theta)};
        for (size_t k = 2; k < half; k++) {
            FFTComplex a = twiddles[k - 1], b = twiddles[1];
            twiddles[k] = {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
        }
    }
    int32_t bits = table->log2n;
    for (int32_t k = 0; k < n; k++) {
        uint64_t r = 0;
        for (int32_t j = 0; j < bits; j++)
            if (k & (1 << j)) r |= 1ull << (bits - 1 - j);
        bitReverse[k] = bits < 1 ? 0 : r;
    }
    return 1;
}

// Zeroing makes a second call harmless, as free accepts null.
void FFTShutdown(FFTTable* table) {
    free(table->twiddles);
    free(table->bitReverse);
    memset(table, 0, sizeof *table);
}

void FFTCompute(const FFTTable* table, const FFTComplex* input, FFTComplex* output) {
    int32_t n = table->n;
    for (int32_t k = 0; k < n; k++) output[k] = input[table->bitReverse[k]];
    uint32_t mask = (uint32_t)(n / 2 - 1);
    int32_t stage = 0;
    for (int32_t s = 1; s < n; s <<= 1, stage++) {
        int32_t shift = table->log2n - 1 - stage;
        for (int32_t i = 0; i < n; i++) {
            // With bit s set, i is the second of a pair already handled at i - s.
            if (i & s) continue;
            int32_t p = i + s;
            // For n = 8 at s = 2, shift is 1 and i = 5 gives 10 & 3 = 2, the same twiddle as i =
            // 1.
            FFTComplex t = table->twiddles[((uint32_t)i << shift) & mask];
            FFTComplex u = output[i], w = output[p];
            FFTComplex v = {w.re * t.re - w.im * t.im, w.re * t.im + w.im * t.re};
            output[i] = {u.re + v.re, u.im + v.im};
            output[p] = {u.re - v.re, u.im - v.im};
        }
    }
}
