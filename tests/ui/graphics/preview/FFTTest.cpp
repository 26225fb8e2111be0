// The FFT against a direct DFT in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "ui/graphics/FFT.h"

// Checks the FFT in two ways: known table entries for 128 points, and whole transforms compared
// with a sum computed straight from the definition. The second test reuses one table for several
// inputs of the same length and covers sizes from 1 to 1024, with real and complex input.
TEST(FFT, TableFor128Points) {
    FFTTable table;
    ASSERT_EQ(FFTInitialise(&table, 128), 1);
    EXPECT_EQ(table.n, 128);
    EXPECT_EQ(table.log2n, 7);
    EXPECT_FLOAT_EQ(table.twiddles[0].re, 1.0f);
    EXPECT_FLOAT_EQ(table.twiddles[0].im, 0.0f);
    EXPECT_NEAR(table.twiddles[32].re, 0.0f, 1e-5); // e^(-i pi/2)
    EXPECT_NEAR(table.twiddles[32].im, -1.0f, 1e-5);
    // With 7 bits, 0000001 reversed is 1000000 = 64, and 0000110 becomes 0110000 = 48.
    EXPECT_EQ(table.bitReverse[1], 64u);
    EXPECT_EQ(table.bitReverse[6], 48u);
    EXPECT_EQ(table.bitReverse[127], 127u);
    FFTShutdown(&table);
    EXPECT_EQ(FFTInitialise(&table, 100), 0); // not a power of two
}

TEST(FFT, MatchesDirectTransform) {
    // A fixed seed gives the same inputs on every run.
    uint32_t seed = 99;
    for (int32_t n : {1, 2, 4, 8, 16, 64, 128, 1024}) {
        FFTTable table;
        ASSERT_EQ(FFTInitialise(&table, n), 1);
        for (int trial = 0; trial < 5; trial++) {
            std::vector<FFTComplex> input(n), output(n);
            double magnitude = 0;
            for (auto& c : input) {
                seed = seed * 1664525u + 1013904223u;
                // The shift leaves 24 bits; dividing by 2^23 gives 0 up to 2, so values lie in
                // [-1, 1).
                c.re = (float)((seed >> 8) / 8388608.0 - 1.0);
                seed = seed * 1664525u + 1013904223u;
                c.im = trial % 2 ? (float)((seed >> 8) / 8388608.0 - 1.0) : 0.0f; // real and complex input
                // The sum of magnitudes bounds every output bin, so the tolerance scales with it.
                magnitude += std::hypot(c.re, c.im);
            }
            FFTCompute(&table, input.data(), output.data());
            for (int32_t k = 0; k < n; k++) {
                std::complex<double> sum = 0;
                for (int32_t j = 0; j < n; j++)
                    sum += std::complex<double>(input[j].re, input[j].im) * std::polar(1.0, -2.0 * M_PI * j * k / n);
                // f32 twiddles made by repeated multiplication: error grows with n.
                EXPECT_NEAR(output[k].re, sum.real(), 2e-6 * magnitude * std::log2(n + 1) + 1e-6) << n << " " << k;
                EXPECT_NEAR(output[k].im, sum.imag(), 2e-6 * magnitude * std::log2(n + 1) + 1e-6) << n << " " << k;
            }
        }
        FFTShutdown(&table);
    }
}
