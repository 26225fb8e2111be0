// Fast single-precision approximations for the voice path.
//
// Everything here is inline, branch-light and free of library calls so that
// the per-sample voice loop can be vectorised. The polynomials are fixed:
// curves, pitches and the drive shape of stored patches depend on their
// exact values, so change none of the constants.
#pragma once

#include <cstdint>
#include <cstring>

static inline uint32_t FastFloatBits(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

static inline float FastFloatFromBits(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// floor(x) as an integer, by truncation and a correction (no libm call).
static inline int32_t FastFloorToInt(float x) {
    int32_t n = (int32_t)x;
    return n - (x < (float)n ? 1 : 0);
}

static inline float FastExp2Polynomial(float f) {
    return ((((0.0018965006f * f + 0.008942246f) * f + 0.055867314f) * f + 0.24013901f) * f + 0.69315493f) * f +
           0.9999999f;
}

// 2^x without the lower cut-off: the caller keeps x above -126.
static inline float FastExp2Uncut(float x) {
    int32_t n = FastFloorToInt(x);
    float p = FastExp2Polynomial(x - (float)n);
    return FastFloatFromBits(FastFloatBits(p) + ((uint32_t)n << 23));
}

// 2^x for every exponential of the voice path. Below 2^-126 the result would
// be denormal (flushed to zero anyway) or, under -127, wrap into the sign bit,
// so it is 0; exponents above 127 would wrap too, so they give +infinity.
static inline float FastExp2(float x) {
    if (x < -126.0f) return 0.0f;
    if (x >= 128.0f) return FastFloatFromBits(0x7F800000u);
    return FastExp2Uncut(x);
}

// log2(x) for x > 0.
static inline float FastLog2(float x) {
    uint32_t bits = FastFloatBits(x);
    int32_t exponent = (int32_t)((bits >> 23) & 0xFF);
    float m = FastFloatFromBits((bits & 0x807FFFFFu) | 0x3F800000u);
    float polynomial =
        ((((((((-0.009099126f * m + 0.12405455f) * m - 0.7499014f) * m + 2.6447005f) * m - 6.0268226f) * m +
            9.304538f) *
               m -
           10.022685f) *
              m +
          8.162054f) *
         m);
    return polynomial + (float)(exponent - 127) - 3.4268389f;
}

static inline float FastPow(float x, float y) { return FastExp2(y * FastLog2(x)); }

// atan(x) for x in [-1, 1].
static inline float FastAtan(float x) {
    float x2 = x * x;
    return x * ((((0.066598296f * x2 - 0.13309622f) * x2 + 0.19901109f) * x2 - 0.3332919f) * x2 + 0.9999995f);
}

// atan(x) for any x >= 0: 1/x above 1, and a shift by atan(0.5) for the upper
// half of the reduced range, where the plain polynomial is weakest.
static inline float FastAtanPositive(float x) {
    bool inverted = x > 1.0f;
    float v = inverted ? 1.0f / x : x;
    float angle = v >= 0.5f ? 0.4636476f + FastAtan((2.0f * v - 1.0f) / (v + 2.0f)) : FastAtan(v);
    return inverted ? 1.5707963f - angle : angle;
}

// sin(x) in single precision for any moderate x: reduce by multiples of pi to
// [-pi/2, pi/2], then an odd polynomial (error below 1e-6).
static inline float FastSin(float x) {
    float q = x * 0.31830988618f;
    int32_t k = (int32_t)(q + (q >= 0.0f ? 0.5f : -0.5f));
    float r = x - (float)k * 3.140625f;
    r -= (float)k * 9.67653589793e-4f;
    float r2 = r * r;
    float s = r + r * r2 *
                      (-0.16666667f +
                       r2 * (0.0083333310f + r2 * (-1.9840874e-4f + r2 * (2.7525562e-6f - r2 * 2.3889859e-8f))));
    return FastFloatFromBits(FastFloatBits(s) ^ ((uint32_t)k << 31));
}

// tan(pi r) for r in [0, 0.49]: sine over sine of the complement, both by
// the polynomial below. The complement is formed in double so that its small
// values near r = 1/2 keep their relative precision (about 1e-6 in all).
static inline float FastTanPi(float r) {
    float x = 3.14159265f * r;
    float c = (float)(1.5707963267948966 - (double)x);
    float x2 = x * x, c2 = c * c;
    float s = x + x * x2 *
                      (-0.16666667f +
                       x2 * (0.0083333310f + x2 * (-1.9840874e-4f + x2 * (2.7525562e-6f - x2 * 2.3889859e-8f))));
    float k = c + c * c2 *
                      (-0.16666667f +
                       c2 * (0.0083333310f + c2 * (-1.9840874e-4f + c2 * (2.7525562e-6f - c2 * 2.3889859e-8f))));
    return s / k;
}

// sin(x) for |x| <= 1.6 without range reduction.
static inline float FastSinSmall(float x) {
    float x2 = x * x;
    return x + x * x2 *
                   (-0.16666667f +
                    x2 * (0.0083333310f + x2 * (-1.9840874e-4f + x2 * (2.7525562e-6f - x2 * 2.3889859e-8f))));
}
