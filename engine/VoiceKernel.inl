// The per-sample voice kernel, included once per instruction-set level
// (VoiceKernel.cpp for the baseline, VoiceKernelAVX2.cpp for AVX2,
// VoiceKernelAVX512.cpp for AVX-512). The including file opens a namespace of
// its own around it so the builds of the templates never merge at link time.
//
// Layout: samples outer, lanes inner. Each sample runs a few short loops
// across all lanes, one per stage (the two outer distortion stages, the
// last stage with the sine, the filter, the drive); the compiler vectorises
// each across voices, eight at a time, or sixteen in the AVX-512 build
// (kKernelWide). The filter's recursion runs along the sample loop and so
// stays scalar per lane. Each voice writes its stereo sample to a row per
// sample, and every eight samples the rows are added in voice order
// (KernelSumLanes), keeping the result independent of the vector width.
//
// Why short loops and paired chains: every stage is a long chain of dependent
// operations, and the processor overlaps only what lies close together in
// the instruction stream. A loop per stage puts independent lane groups
// next to each other, and within a lane the two generators or the two
// channels advance step by step side by side (KERNEL_EACH), so one chain's
// work fills the other's waits. With two whole blocks of lanes (more than
// eight voices; in the AVX-512 build 32) the drive, and the last generator
// stage when one generator sounds, also take two blocks per step
// (KernelLanes). Each written-out step is the same operation on the same
// values as in a single chain, so the results do not change.
//
// Lanes come in groups of eight (KernelShape); the AVX-512 build takes them
// sixteen at a time while sixteen whole lanes are left, and a last group of
// eight eight wide (as sixteen it would run eight silent lanes). The one to
// three lanes left after the last whole group (kVoiceLanesAlone) run one at
// a time across the samples of the block (KernelRunAlone), which is also
// the whole of a lone voice, and need no padding; four or more fill a group
// padded with silent lanes.
// Voices whose amplitude ramp is exactly zero for the block sit after the
// audible ones (the render places them so): their generators and filters
// run, since a later block needs that state, but their drive and their
// zero outputs are skipped. Adding a zero leaves a sum alone except for the
// sign of a zero sum, so that sign is the one difference this can make.
// (Skipping their generators and filters as well would not be exact: a
// sustain level raised later brings the voice back with its filter state.)
//
// Measured dead ends on a first-generation AMD EPYC (Zen, AVX2, each
// 256-bit operation two halves): hardware gathers for the curve reads
// (signed indices and the gather tuning) were 20% slower than the
// compiler's scalar loads and inserts, and two gathers of four {value, step}
// pairs 14% slower than the pairs' 64-bit loads (with 11% fewer
// instructions); rendering the generators of the whole
// block before the filters gained nothing; one table of {value, step} pairs
// stopped the vectoriser (the AVX2 build reads the pairs explicitly, one
// 64-bit load per lane, each stage in a loop of its own; with the three
// stages of a group in one loop, or the pairs rebuilt on the stack per
// block, it was 10-17% slower). Also without gain: two voice groups
// interleaved as sixteen-float vectors (slower: register spills); the voice
// outputs stored lane by lane into per-voice rows of a whole block (AVX2
// slower: the lane stores become scattered; rows per sample turned by 4 x 4
// tiles are not).
// Two lane groups per step in the filter, in the distortion stages or with
// both generators sounding were slower (4-chain bodies spill), and so was
// the paired build at eight voices or fewer.
// On that processor (four vector ports) the kernel keeps those ports about
// two thirds busy at 32 voices (its operations counted against the clock),
// so what is left is mostly arithmetic. Also measured there without gain:
// the curves' table pairs gathered through the stack by integer loads and
// stores (30-50% slower: the vector loads wait for eight narrower stores),
// the table wrap applied in integer registers, hot loops aligned to 32 or
// 64 bytes, scheduling under register pressure, and the generators of the
// next sample placed before the filter and drive of the last (4-12%
// slower). Tuning the AVX2 build for that processor (-mtune=znver1) made
// it three times slower.
// On an AMD EPYC Zen 5 (full-width AVX-512), in the AVX-512 build: gathers
// are still slower than the pairs' 64-bit loads for the curve reads (at 32
// voices with every stage distorted, two gathers of eight {value, step}
// pairs and a permute 11% slower, a gather of the values and one of the
// next values 40%; for a group of eight, one gather of its eight pairs
// 30%). The same within the 2% noise: two blocks of sixteen side by side
// (the paired shape at 32 voices) and one block at a time, also for the
// filter and for both generators; the lone lanes' curve reads sixteen or
// eight samples a step; the lane sums as sixteen-float tiles holding both
// channels and in the AVX2 form (which they keep).

#ifndef KERNEL_HAS_AVX512
#define KERNEL_HAS_AVX512 0
#endif

constexpr uint32_t kLaneGroup = kVoiceLaneGroup;
// The lanes a lane loop takes in one step: one vector of the build's widest
// (sixteen in the AVX-512 build; a last group of eight then runs eight wide).
constexpr uint32_t kKernelWide = KERNEL_HAS_AVX512 ? 2 * kLaneGroup : kLaneGroup;

// Everything per sample must inline into the lane loop, or it will not vectorise.
#define KERNEL_INLINE inline __attribute__((always_inline))
// Each lane loop stays a function of its own, with its parameters as they
// are: inlined into the dispatch or split by interprocedural optimisation,
// GCC no longer vectorises it.
#if defined(__clang__)
#define KERNEL_LOOP __attribute__((noinline))
#else
#define KERNEL_LOOP __attribute__((noipa))
#endif

// One step for each of the N independent chains, side by side; fully
// unrolled before vectorisation, so the steps of the chains interleave.
#define KERNEL_EACH(c) _Pragma("GCC unroll 4") for (int c = 0; c < N; c++)

// Lane loops with two blocks of kKernelWide lanes side by side:
// body({v, v + kKernelWide}) for the lanes of every whole pair of blocks,
// then body({v}) for the lanes left. The two lanes' chains are independent,
// and the processor overlaps only what lies close together in the
// instruction stream.
#define KERNEL_INLINE_LAMBDA __attribute__((always_inline))
#define KERNEL_EACH_OF(c, count) _Pragma("GCC unroll 8") for (int c = 0; c < (count); c++)
// How a KernelRun covers its lanes: blocks of kKernelWide lanes (with a
// last group of eight in the AVX-512 build), or pairs of blocks side by
// side first. The one to three lanes left run one by one (KernelRunAlone).
enum KernelShape { KernelShapeGroups, KernelShapePairs };

// Runs body over lanes [first, end) in blocks of fixed size: the vectoriser
// then needs no remainder loop and knows each block's alignment. Lane
// indices are signed and address-sized: an unsigned first + j may wrap,
// which made the lane accesses opaque to the vectoriser, and a 32-bit one
// costs a widening per access.
typedef int64_t KernelLane;
template <KernelShape Shape, typename Body>
static KERNEL_INLINE void KernelLanes(KernelLane first, KernelLane end, Body body) {
    // (Loop bounds worked out before the loops: one counter running on from
    // the paired loop into the single one stopped the vectoriser.)
    constexpr KernelLane group = kLaneGroup, wide = kKernelWide;
    KernelLane paired = Shape == KernelShapePairs ? first + ((end - first) & ~(2 * wide - 1)) : first;
    for (KernelLane block = first; block < paired; block += 2 * wide)
        for (KernelLane j = 0; j < wide; j++) {
            const KernelLane v[2] = {block + j, block + wide + j};
            body.template operator()<2>(v);
        }
    KernelLane wholeWide = wide == group ? end : paired + ((end - paired) & ~(wide - 1));
    for (KernelLane block = paired; block < wholeWide; block += wide)
        for (KernelLane j = 0; j < wide; j++) {
            const KernelLane v[1] = {block + j};
            body.template operator()<1>(v);
        }
    if constexpr (wide != group)
        for (KernelLane block = wholeWide; block < end; block += group)
            for (KernelLane j = 0; j < group; j++) {
                const KernelLane v[1] = {block + j};
                body.template operator()<1>(v);
            }
}

// floor(x) as a float, for |x| well inside the int range: one rounding
// instruction where the build has SSE4.1, else truncation and a correction.
// Both are the exact floor, so every build computes the same values.
static KERNEL_INLINE float KernelFloor(float x) {
#if KERNEL_HAS_FLOOR
    return __builtin_floorf(x);
#else
    return (float)FastFloorToInt(x);
#endif
}

// FastExp2 without branches, so that a lane loop taking it vectorises: the
// same value for every x (the exponent of an x outside the range is worked
// out from a clamped x and then not used).
static KERNEL_INLINE float KernelExp2(float x) {
    float inside = x < -126.0f ? -126.0f : (x >= 128.0f ? 127.0f : x);
    float whole = KernelFloor(inside);
    float e = FastFloatFromBits(FastFloatBits(FastExp2Polynomial(inside - whole)) + ((uint32_t)(int32_t)whole << 23));
    return x < -126.0f ? 0.0f : (x >= 128.0f ? FastFloatFromBits(0x7F800000u) : e);
}

// ShapeTableRead with its floor as KernelFloor: the same value for every x
// whose table position fits an int32 (any other would overflow the
// conversion there), in fewer instructions where the build can round.
static KERNEL_INLINE float KernelShapeRead(const ShapeTable* shape, float x) {
    float p = x * (float)kShapeTableLength;
    float fraction = p - KernelFloor(p);
    uint32_t i = (uint32_t)(int32_t)p & (kShapeTableLength - 1);
    float t = shape->table[i];
    return t + fraction * (shape->next[i] - t);
}

// One distortion stage: x moved towards the curve's value at x.
static KERNEL_INLINE float KernelStage(const ShapeTable* curve, float distortion, float x) {
    return x + distortion * (KernelShapeRead(curve, x) - x);
}

#if KERNEL_HAS_AVX
// KernelShapeRead for eight lanes: the same floor, fraction, index and
// interpolation, each lane's value and step fetched by one 64-bit load from
// the table's pairs (the step is the subtraction KernelShapeRead makes).
static KERNEL_INLINE __m256 KernelCurveRead8(const ShapeTable* curve, __m256 x) {
    const __m256 p = _mm256_mul_ps(x, _mm256_set1_ps((float)kShapeTableLength));
    const __m256 fraction = _mm256_sub_ps(p, _mm256_round_ps(p, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
    const __m256i whole = _mm256_and_si256(_mm256_cvttps_epi32(p), _mm256_set1_epi32((int32_t)kShapeTableLength - 1));
    const __m128i lower = _mm256_castsi256_si128(whole), upper = _mm256_extracti128_si256(whole, 1);
    // The eight table positions leave the vector as four 64-bit pairs split
    // by shifts: a 32-bit extract costs two operations on the vector ports,
    // which the curve reads keep busy, a shift one on the integer ports.
    // (Unsigned: the halves need no sign extension for the address.)
    const uint64_t quad[4] = {(uint64_t)_mm_cvtsi128_si64(lower), (uint64_t)_mm_extract_epi64(lower, 1),
                              (uint64_t)_mm_cvtsi128_si64(upper), (uint64_t)_mm_extract_epi64(upper, 1)};
    const uint32_t index[8] = {(uint32_t)quad[0],         (uint32_t)(quad[0] >> 32), (uint32_t)quad[1],
                               (uint32_t)(quad[1] >> 32), (uint32_t)quad[2],         (uint32_t)(quad[2] >> 32),
                               (uint32_t)quad[3],         (uint32_t)(quad[3] >> 32)};
    auto two = [&](int l) {
        __m128 pairs = _mm_castpd_ps(_mm_load_sd((const double*)curve->pair[index[l]]));
        return _mm_loadh_pi(pairs, (const __m64*)curve->pair[index[l + 1]]);
    };
    // {t0 d0 t1 d1 | t4 d4 t5 d5} and {t2 d2 t3 d3 | t6 d6 t7 d7}
    const __m256 low = _mm256_insertf128_ps(_mm256_castps128_ps256(two(0)), two(4), 1);
    const __m256 high = _mm256_insertf128_ps(_mm256_castps128_ps256(two(2)), two(6), 1);
    const __m256 t = _mm256_shuffle_ps(low, high, 0x88), d = _mm256_shuffle_ps(low, high, 0xDD);
    return _mm256_add_ps(t, _mm256_mul_ps(fraction, d));
}

#if KERNEL_HAS_AVX512
// KernelCurveRead8 for sixteen lanes, the pairs fetched the same way.
static KERNEL_INLINE __m512 KernelCurveRead16(const ShapeTable* curve, __m512 x) {
    const __m512 p = _mm512_mul_ps(x, _mm512_set1_ps((float)kShapeTableLength));
    const __m512 fraction = _mm512_sub_ps(p, _mm512_roundscale_ps(p, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
    const __m512i whole = _mm512_and_si512(_mm512_cvttps_epi32(p), _mm512_set1_epi32((int32_t)kShapeTableLength - 1));
    const __m128i part[4] = {_mm512_castsi512_si128(whole), _mm512_extracti32x4_epi32(whole, 1),
                             _mm512_extracti32x4_epi32(whole, 2), _mm512_extracti32x4_epi32(whole, 3)};
    uint64_t quad[8];
    for (int q = 0; q < 4; q++)
        quad[2 * q] = (uint64_t)_mm_cvtsi128_si64(part[q]), quad[2 * q + 1] = (uint64_t)_mm_extract_epi64(part[q], 1);
    auto two = [&](int l) {
        const uint64_t indices = quad[l / 2];
        __m128 pairs = _mm_castpd_ps(_mm_load_sd((const double*)curve->pair[(uint32_t)indices]));
        return _mm_loadh_pi(pairs, (const __m64*)curve->pair[(uint32_t)(indices >> 32)]);
    };
    auto four = [&](int l0, int l1) { return _mm256_insertf128_ps(_mm256_castps128_ps256(two(l0)), two(l1), 1); };
    // Quarter q of low holds lanes 4q and 4q + 1, of high 4q + 2 and 4q + 3.
    const __m512 low = _mm512_insertf32x8(_mm512_castps256_ps512(four(0, 4)), four(8, 12), 1);
    const __m512 high = _mm512_insertf32x8(_mm512_castps256_ps512(four(2, 6)), four(10, 14), 1);
    const __m512 t = _mm512_shuffle_ps(low, high, 0x88), d = _mm512_shuffle_ps(low, high, 0xDD);
    return _mm512_add_ps(t, _mm512_mul_ps(fraction, d));
}
#endif

// The curve reads and stages as vectors of eight or sixteen lanes:
// KernelShapeRead and KernelStage, lane for lane.
static KERNEL_INLINE __m256 KernelCurveReadVector(const ShapeTable* curve, __m256 x) {
    return KernelCurveRead8(curve, x);
}
#if KERNEL_HAS_AVX512
static KERNEL_INLINE __m512 KernelCurveReadVector(const ShapeTable* curve, __m512 x) {
    return KernelCurveRead16(curve, x);
}
#endif
template <typename Vector>
static KERNEL_INLINE Vector KernelStageVector(const ShapeTable* curve, Vector distortion, Vector x) {
    return x + distortion * (KernelCurveReadVector(curve, x) - x);
}
template <typename Vector>
static KERNEL_INLINE Vector KernelLoad(const float* p) {
    return *(const Vector*)p; // aligned: the lanes and chunks start at whole vectors
}
template <typename Vector>
static KERNEL_INLINE void KernelStore(float* p, Vector x) {
    *(Vector*)p = x;
}
template <typename Vector>
static KERNEL_INLINE Vector KernelBroadcast(float x) {
#if KERNEL_HAS_AVX512
    if constexpr (sizeof(Vector) == sizeof(__m512))
        return _mm512_set1_ps(x);
    else
#endif
        return _mm256_set1_ps(x);
}

// Runs body.operator()<Vector>(v) for v over [first, end) a vector at a
// time: sixteen lanes where the build has them, then eight.
template <typename Body>
static KERNEL_INLINE void KernelVectorLanes(KernelLane first, KernelLane end, Body body) {
    KernelLane v = first;
#if KERNEL_HAS_AVX512
    for (; v + (KernelLane)kKernelWide <= end; v += kKernelWide) body.template operator()<__m512>(v);
#endif
    for (; v < end; v += kLaneGroup) body.template operator()<__m256>(v);
}
#endif

template <int N>
static KERNEL_INLINE void KernelOnePole(const float* input, const float* G, float* state, float* y) {
    float v[N];
    KERNEL_EACH(c) v[c] = (input[c] - state[c]) * G[c];
    KERNEL_EACH(c) y[c] = v[c] + state[c];
    KERNEL_EACH(c) state[c] = y[c] + v[c];
}

// The filter's per-lane constants.
struct KernelFilterLane {
    float G, G2, G3, k, inverse, inverse4, kInverse, GInverse, norm, outputScale;
};

// The four-stage filter on N chains, the left and right channels of N / 2
// lanes (chain c is a channel of lane c / 2, whose constants are f[c / 2]);
// s1-s4 are the chains' stage states.
template <int Mode, int N>
static KERNEL_INLINE void KernelFilter(const float* x, float* s1, float* s2, float* s3, float* s4,
                                       const KernelFilterLane* f, float* out) {
    float G[N];
    KERNEL_EACH(c) G[c] = f[c / 2].G;
    if constexpr (Mode == VoiceFilterLowPass) {
        float S[N], u[N], y1[N], y2[N], y3[N], y4[N];
        KERNEL_EACH(c) S[c] = f[c / 2].G3 * s1[c] + f[c / 2].G2 * s2[c] + G[c] * s3[c] + s4[c];
        KERNEL_EACH(c) u[c] = (x[c] - f[c / 2].kInverse * S[c]) * f[c / 2].norm;
        KernelOnePole<N>(u, G, s1, y1);
        KernelOnePole<N>(y1, G, s2, y2);
        KernelOnePole<N>(y2, G, s3, y3);
        KernelOnePole<N>(y3, G, s4, y4);
        KERNEL_EACH(c) out[c] = y4[c] * f[c / 2].outputScale;
    } else if constexpr (Mode == VoiceFilterHighPass) {
        float T[N], h[N], y[N], r1[N], r2[N], r3[N];
        KERNEL_EACH(c) {
            float inverse = f[c / 2].inverse;
            T[c] = -(((s1[c] * inverse + s2[c]) * inverse + s3[c]) * inverse + s4[c]) * inverse;
        }
        KERNEL_EACH(c) h[c] = (x[c] - f[c / 2].k * T[c]) * f[c / 2].norm;
        KernelOnePole<N>(h, G, s1, y);
        KERNEL_EACH(c) r1[c] = h[c] - y[c];
        KernelOnePole<N>(r1, G, s2, y);
        KERNEL_EACH(c) r2[c] = r1[c] - y[c];
        KernelOnePole<N>(r2, G, s3, y);
        KERNEL_EACH(c) r3[c] = r2[c] - y[c];
        KernelOnePole<N>(r3, G, s4, y);
        KERNEL_EACH(c) out[c] = (h[c] * f[c / 2].inverse4 + T[c]) * f[c / 2].outputScale;
    } else {
        float B[N], h[N], y1[N], y2[N], v[N], y3[N], y4[N];
        KERNEL_EACH(c) {
            float inverse = f[c / 2].inverse;
            B[c] = (((s1[c] * inverse - s2[c]) * G[c] + s3[c]) * inverse - s4[c]) * inverse;
        }
        KERNEL_EACH(c) h[c] = (x[c] - f[c / 2].k * B[c]) * f[c / 2].norm;
        KernelOnePole<N>(h, G, s1, y1);
        KernelOnePole<N>(y1, G, s2, y2);
        KERNEL_EACH(c) v[c] = (y1[c] - s3[c] - y2[c]) * G[c];
        KERNEL_EACH(c) y3[c] = v[c] + s3[c];
        KERNEL_EACH(c) s3[c] = y3[c] + v[c];
        KernelOnePole<N>(y3, G, s4, y4);
        KERNEL_EACH(c) out[c] = (h[c] * f[c / 2].GInverse + B[c]) * f[c / 2].outputScale;
        if constexpr (Mode == VoiceFilterBandStop) KERNEL_EACH(c) out[c] = x[c] - out[c];
    }
}

// Drive: tanh-like saturation (2^z, z clamped to [-50, 50]) followed by a
// soft odd bend. 2^z is FastExp2Uncut with KernelFloor.
//
// The clamp runs as explicit min and max instructions over whole lane rows
// (KernelDriveClamp): written as selects inside a lane loop, GCC merged them
// with each other and into the exponent's floor, a dozen compares and
// blends per channel. x86's max(-50, z) and min(50, z) keep a NaN z as the
// selects did. Both channels take one pass, a vector of lanes a step where
// the build has AVX (count is a whole number of lane groups: sixteen lanes
// a step while they last, then eight).
static KERNEL_INLINE void KernelDriveClamp(float* left, float* right, uint32_t count) {
#if KERNEL_HAS_AVX
    // (An address-sized index: a 32-bit one costs a widening per step.)
    size_t v = 0;
#if KERNEL_HAS_AVX512
    const __m512 low16 = _mm512_set1_ps(-50.0f), high16 = _mm512_set1_ps(50.0f);
    for (; v + kKernelWide <= count; v += kKernelWide) {
        _mm512_store_ps(left + v, _mm512_min_ps(high16, _mm512_max_ps(low16, _mm512_load_ps(left + v))));
        _mm512_store_ps(right + v, _mm512_min_ps(high16, _mm512_max_ps(low16, _mm512_load_ps(right + v))));
    }
#endif
    const __m256 low = _mm256_set1_ps(-50.0f), high = _mm256_set1_ps(50.0f);
    for (; v < count; v += kLaneGroup) {
        _mm256_store_ps(left + v, _mm256_min_ps(high, _mm256_max_ps(low, _mm256_load_ps(left + v))));
        _mm256_store_ps(right + v, _mm256_min_ps(high, _mm256_max_ps(low, _mm256_load_ps(right + v))));
    }
#elif defined(__SSE__)
    const __m128 low = _mm_set1_ps(-50.0f), high = _mm_set1_ps(50.0f);
    for (uint32_t v = 0; v < count; v += 4) {
        _mm_store_ps(left + v, _mm_min_ps(high, _mm_max_ps(low, _mm_load_ps(left + v))));
        _mm_store_ps(right + v, _mm_min_ps(high, _mm_max_ps(low, _mm_load_ps(right + v))));
    }
#else
    for (float* z : {left, right})
        for (uint32_t v = 0; v < count; v++) {
            float x = z[v] < -50.0f ? -50.0f : z[v];
            z[v] = x > 50.0f ? 50.0f : x;
        }
#endif
}

template <int N>
static KERNEL_INLINE void KernelDrive(const float* z, float* out) {
    float whole[N], e[N], t[N];
    KERNEL_EACH(c) whole[c] = KernelFloor(z[c]);
    KERNEL_EACH(c)
    e[c] = FastFloatFromBits(FastFloatBits(FastExp2Polynomial(z[c] - whole[c])) + ((uint32_t)(int32_t)whole[c] << 23));
    KERNEL_EACH(c) t[c] = (e[c] - 1.0f) / (e[c] + 1.0f);
    KERNEL_EACH(c) out[c] = t[c] + FastSinSmall(1.3f * t[c]);
}

// Close to sin(2 pi a) on [0, 1/2]: the pan law.
static KERNEL_INLINE float KernelPanGain(float a) {
    return a * (5.3333f + a * (12.4444f + a * (-103.1111f + a * (142.2222f - 56.8889f * a))));
}

constexpr float kKernelResonanceScale = 3.92f;

static KERNEL_INLINE void KernelGeneratorFinish(VoiceLanes* __restrict L, uint32_t n, uint32_t v) {
    L->increment[n][v] = KernelExp2(L->octaves[n][v]);
    float gain = L->gain[n][v], pan = L->pan[n][v];
    L->gainLeft[n][v] = gain * KernelPanGain(pan * 0.25f + 0.25f);
    L->gainRight[n][v] = gain * KernelPanGain(pan * 0.25f);
}

// The coefficients of every lane from the inputs VoicePrepareLane stored,
// once per block: a loop across lanes that vectorises like the kernel.
template <int Mode>
KERNEL_LOOP static void KernelLanesFinish(VoiceLanes* __restrict L, uint32_t laneCount) {
    // A padded group runs its silent lanes too.
    uint32_t end = VoiceLanesPadded(laneCount);
    const float sampleRate = L->sampleRate;
    for (uint32_t v = 0; v < end; v++) {
        KernelGeneratorFinish(L, 0, v);
        KernelGeneratorFinish(L, 1, v);

        float relative = kVoiceFilterBaseHz * KernelExp2(L->cutoffOctaves[v]) / sampleRate;
        relative =
            relative > kVoiceFilterMaximumRelative ? kVoiceFilterMaximumRelative : (relative > 0.0f ? relative : 0.0f);
        float g = FastTanPi(relative);
        float G = g / (1.0f + g);
        float resonance = L->resonance[v];
        float k = kKernelResonanceScale * resonance;
        float inverse = 1.0f / (1.0f + g);
        float inverse4 = inverse * inverse * inverse * inverse;
        float G2 = G * G;
        L->g[v] = g;
        L->G[v] = G;
        L->k[v] = k;
        L->G2[v] = G2;
        L->G3[v] = G2 * G;
        L->inverse[v] = inverse;
        L->inverse4[v] = inverse4;
        L->kInverse[v] = k * inverse;
        L->GInverse[v] = G * inverse;
        if constexpr (Mode == VoiceFilterLowPass) {
            L->norm[v] = 1.0f / (1.0f + k * G2 * G2);
            L->outputScale[v] = 1.0f + k;
        } else if constexpr (Mode == VoiceFilterHighPass) {
            L->norm[v] = 1.0f / (1.0f + k * inverse4);
            L->outputScale[v] = 1.0f + k;
        } else { // band pass and band stop (and the silent mode, which reads none)
            L->norm[v] = 1.0f / (1.0f + k * G * inverse);
            L->outputScale[v] = 2.0f + 7.84f * resonance;
        }

        L->preGain[v] = 1.0f + 20.0f * L->drive[v] * L->drive[v];
    }
}

// Adds lanes [0, laneCount) of each sample's row to sum[i], in lane order,
// for samples [0, frameCount). Added sample by sample, every voice's output
// waits on the one before it; here 4 x 4 tiles of rows turned into columns
// add one lane to eight samples' sums in a step, both channels side by side:
// the same additions in the same order, eight samples at once.
constexpr uint32_t kKernelSumRows = 8;
typedef float KernelRows[kKernelSumRows][kVoiceMaximum];
static KERNEL_INLINE void KernelSumLanes(const KernelRows& rowsLeft, const KernelRows& rowsRight, uint32_t laneCount,
                                         uint32_t frameCount, float* __restrict left, float* __restrict right) {
    uint32_t i = 0;
    // Lanes are taken four at a time; the rows are written up to the
    // drive's whole lane groups, so a last partial four reads written lanes.
#if KERNEL_HAS_AVX
    // Eight samples a step: rows i + k and i + 4 + k share a register, and
    // the tile turns within each half.
    for (; i + 8 <= frameCount; i += 8) {
        __m256 sum[2] = {_mm256_loadu_ps(left + i), _mm256_loadu_ps(right + i)};
        for (uint32_t v = 0; v < laneCount; v += 4) {
            __m256 column[2][4];
            for (int t = 0; t < 2; t++) {
                const KernelRows& rows = t ? rowsRight : rowsLeft;
                __m256 r[4];
                for (int k = 0; k < 4; k++)
                    r[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(&rows[i + k][v])),
                                                _mm_load_ps(&rows[i + 4 + k][v]), 1);
                const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
                const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
                column[t][0] = _mm256_shuffle_ps(t0, t2, 0x44), column[t][1] = _mm256_shuffle_ps(t0, t2, 0xEE);
                column[t][2] = _mm256_shuffle_ps(t1, t3, 0x44), column[t][3] = _mm256_shuffle_ps(t1, t3, 0xEE);
            }
            const uint32_t count = laneCount - v < 4 ? laneCount - v : 4;
            for (uint32_t l = 0; l < count; l++)
                for (int t = 0; t < 2; t++) sum[t] = _mm256_add_ps(sum[t], column[t][l]);
        }
        _mm256_storeu_ps(left + i, sum[0]);
        _mm256_storeu_ps(right + i, sum[1]);
    }
#elif defined(__SSE__)
    for (; i + 8 <= frameCount; i += 8) {
        __m128 sum[4] = {_mm_loadu_ps(left + i), _mm_loadu_ps(left + i + 4), _mm_loadu_ps(right + i),
                         _mm_loadu_ps(right + i + 4)};
        for (uint32_t v = 0; v < laneCount; v += 4) {
            __m128 column[4][4];
            for (int t = 0; t < 4; t++) {
                const KernelRows& rows = t < 2 ? rowsLeft : rowsRight;
                const uint32_t row = i + 4 * (t & 1);
                __m128 r0 = _mm_load_ps(&rows[row][v]), r1 = _mm_load_ps(&rows[row + 1][v]);
                __m128 r2 = _mm_load_ps(&rows[row + 2][v]), r3 = _mm_load_ps(&rows[row + 3][v]);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                column[t][0] = r0, column[t][1] = r1, column[t][2] = r2, column[t][3] = r3;
            }
            const uint32_t count = laneCount - v < 4 ? laneCount - v : 4;
            for (uint32_t l = 0; l < count; l++)
                for (int t = 0; t < 4; t++) sum[t] = _mm_add_ps(sum[t], column[t][l]);
        }
        _mm_storeu_ps(left + i, sum[0]);
        _mm_storeu_ps(left + i + 4, sum[1]);
        _mm_storeu_ps(right + i, sum[2]);
        _mm_storeu_ps(right + i + 4, sum[3]);
    }
#endif
    for (; i < frameCount; i++) {
        float sumLeft = left[i], sumRight = right[i];
        for (uint32_t v = 0; v < laneCount; v++) {
            sumLeft += rowsLeft[i][v];
            sumRight += rowsRight[i][v];
        }
        left[i] = sumLeft;
        right[i] = sumRight;
    }
}

// Renders lanes [0, end), drives lanes [0, driveEnd) and adds the
// outputs of lanes [0, sumEnd) to each sample's sums, in lane order
// (sumEnd <= driveEnd <= end; the lanes past sumEnd sound nothing).
template <int Mode, bool Generator1, bool Generator2, bool Light, KernelShape Shape>
KERNEL_LOOP static void KernelRun(VoiceLanes* __restrict L, const VoiceBlockShared* shared, uint32_t end,
                                  uint32_t driveEnd, uint32_t sumEnd, uint32_t frameCount, float* __restrict left,
                                  float* __restrict right) {
    // Runs of groups start at lane 0: said as a constant, the lane loops
    // need fewer checks.
    constexpr uint32_t first = 0;
    // The sounding generators are the chains of the generator steps: chain c
    // is generator g[c].
    constexpr int N = (Generator1 ? 1 : 0) + (Generator2 ? 1 : 0);
    constexpr int g[2] = {Generator1 ? 0 : 1, 1};
    const ShapeTable* curve3[2] = {shared->curves[g[0]][0], shared->curves[g[1]][0]};
    const ShapeTable* curve2[2] = {shared->curves[g[0]][1], shared->curves[g[1]][1]};
    const ShapeTable* curve1[2] = {shared->curves[g[0]][2], shared->curves[g[1]][2]};
    constexpr KernelShape Single = Shape == KernelShapePairs ? KernelShapeGroups : Shape;
    // Each generator's phase after stages 3 and 2, and the channel inputs.
    alignas(64) float bent[2][kVoiceMaximum];
    alignas(64) float inputLeft[kVoiceMaximum], inputRight[kVoiceMaximum];
    alignas(64) float driveLeft[kVoiceMaximum], driveRight[kVoiceMaximum];
    // Every sample's lane outputs, summed every kKernelSumRows samples (a
    // smaller buffer than a whole block's was faster with the effects busy).
    alignas(64) KernelRows outLeft, outRight;
    // The last stage's curve read of generator chain c at lane v and x.
#if KERNEL_HAS_AVX
    alignas(64) float shaped[2][kVoiceMaximum]; // read ahead from the pair tables
    auto Read1 = [&](int c, KernelLane v, float) KERNEL_INLINE_LAMBDA { return shaped[c][v]; };
#else
    auto Read1 = [&](int c, KernelLane, float x) KERNEL_INLINE_LAMBDA { return KernelShapeRead(curve1[c], x); };
#endif
    for (uint32_t i = 0; i < frameCount; i++) {
        const uint32_t row = i % kKernelSumRows;
        float sampleIndex = (float)i;
        // Chain c of a body over K lanes is generator g[c % N] of lane v[c / N].
#if KERNEL_HAS_AVX
        // The curves are read a vector of lanes a step from their pair
        // tables: the values of stages 3 and 2 go to bent, the last stage's
        // reads to shaped. A loop per stage, as in the lane loops: each
        // group's chain of reads is long, and the next group's independent
        // work must lie close to it.
        if constexpr (N > 0) {
            if constexpr (!Light) {
                auto stage3 = [&]<typename V>(KernelLane v) KERNEL_INLINE_LAMBDA {
                    KERNEL_EACH(c) {
                        const int n = g[c];
                        V x = KernelLoad<V>(&L->phase[n][v]) * KernelLoad<V>(&L->syncScale[n][v]);
                        KernelStore(&bent[c][v], KernelStageVector(curve3[c], KernelLoad<V>(&L->distortion3[n][v]), x));
                    }
                };
                auto stage2 = [&]<typename V>(KernelLane v) KERNEL_INLINE_LAMBDA {
                    KERNEL_EACH(c) {
                        const int n = g[c];
                        V x = KernelLoad<V>(&bent[c][v]);
                        KernelStore(&bent[c][v], KernelStageVector(curve2[c], KernelLoad<V>(&L->distortion2[n][v]), x));
                    }
                };
                KernelVectorLanes((KernelLane)first, (KernelLane)end, stage3);
                KernelVectorLanes((KernelLane)first, (KernelLane)end, stage2);
            }
            auto stage1 = [&]<typename V>(KernelLane v) KERNEL_INLINE_LAMBDA {
                KERNEL_EACH(c) {
                    const int n = g[c];
                    const V x = Light ? KernelLoad<V>(&L->phase[n][v]) * KernelLoad<V>(&L->syncScale[n][v])
                                      : KernelLoad<V>(&bent[c][v]);
                    KernelStore(&shaped[c][v], KernelCurveReadVector(curve1[c], x));
                }
            };
            KernelVectorLanes((KernelLane)first, (KernelLane)end, stage1);
        }
#else
        if constexpr (N > 0 && !Light) {
            auto stage3 = [&]<int K>(const KernelLane(&v)[K]) KERNEL_INLINE_LAMBDA {
                constexpr int C = K * N;
                float x[C];
                KERNEL_EACH_OF(c, C) x[c] = L->phase[g[c % N]][v[c / N]] * L->syncScale[g[c % N]][v[c / N]];
                KERNEL_EACH_OF(c, C)
                bent[c % N][v[c / N]] = KernelStage(curve3[c % N], L->distortion3[g[c % N]][v[c / N]], x[c]);
            };
            auto stage2 = [&]<int K>(const KernelLane(&v)[K]) KERNEL_INLINE_LAMBDA {
                constexpr int C = K * N;
                KERNEL_EACH_OF(c, C)
                bent[c % N][v[c / N]] =
                    KernelStage(curve2[c % N], L->distortion2[g[c % N]][v[c / N]], bent[c % N][v[c / N]]);
            };
            KernelLanes<Single>((KernelLane)first, (KernelLane)end, stage3);
            KernelLanes<Single>((KernelLane)first, (KernelLane)end, stage2);
        }
#endif
        auto generate = [&]<int K>(const KernelLane(&v)[K]) KERNEL_INLINE_LAMBDA {
            float inLeft[K], inRight[K];
            KERNEL_EACH_OF(l, K) inLeft[l] = inRight[l] = 0.0f;
            if constexpr (N > 0) {
                constexpr int C = K * N;
                float x2[C], x3[C], o[C], phase[C];
                if constexpr (Light) {
                    KERNEL_EACH_OF(c, C) x2[c] = L->phase[g[c % N]][v[c / N]] * L->syncScale[g[c % N]][v[c / N]];
                } else {
                    KERNEL_EACH_OF(c, C) x2[c] = bent[c % N][v[c / N]];
                }
                KERNEL_EACH_OF(c, C)
                x3[c] = x2[c] + L->phaseOffset[g[c % N]][v[c / N]] +
                        L->distortion1[g[c % N]][v[c / N]] * (Read1(c % N, v[c / N], x2[c]) - x2[c]);
                // 6.24 rather than 2 pi: the stored sound depends on it.
                KERNEL_EACH_OF(c, C) x3[c] = 6.24f * x3[c];
                KERNEL_EACH_OF(c, C) o[c] = FastSin(x3[c]);
                KERNEL_EACH_OF(c, C) { // each lane's generators in order
                    inLeft[c / N] += o[c] * L->gainLeft[g[c % N]][v[c / N]];
                    inRight[c / N] += o[c] * L->gainRight[g[c % N]][v[c / N]];
                }
                KERNEL_EACH_OF(c, C) phase[c] = L->phase[g[c % N]][v[c / N]] + L->increment[g[c % N]][v[c / N]];
                KERNEL_EACH_OF(c, C) L->phase[g[c % N]][v[c / N]] = phase[c] - (float)(int32_t)phase[c];
            }
            KERNEL_EACH_OF(l, K) {
                inputLeft[v[l]] = inLeft[l];
                inputRight[v[l]] = inRight[l];
            }
        };
        KernelLanes<N == 1 ? Shape : Single>((KernelLane)first, (KernelLane)end, generate);
        // Chain c of the filter and drive over K lanes is channel c % 2 of lane v[c / 2].
        auto filter = [&]<int K>(const KernelLane(&v)[K]) KERNEL_INLINE_LAMBDA {
            constexpr int C = 2 * K;
            float y[C];
            KERNEL_EACH_OF(c, C) y[c] = 0.0f;
            if constexpr (Mode != VoiceFilterSilent) {
                KernelFilterLane f[K];
                KERNEL_EACH_OF(l, K)
                f[l] = {L->G[v[l]],        L->G2[v[l]],       L->G3[v[l]],       L->k[v[l]],    L->inverse[v[l]],
                        L->inverse4[v[l]], L->kInverse[v[l]], L->GInverse[v[l]], L->norm[v[l]], L->outputScale[v[l]]};
                float x[C], s1[C], s2[C], s3[C], s4[C];
                KERNEL_EACH_OF(c, C) {
                    const float(*states)[kVoiceMaximum] = c % 2 ? L->stateRight : L->stateLeft;
                    x[c] = (c % 2 ? inputRight : inputLeft)[v[c / 2]];
                    s1[c] = states[0][v[c / 2]], s2[c] = states[1][v[c / 2]];
                    s3[c] = states[2][v[c / 2]], s4[c] = states[3][v[c / 2]];
                }
                KernelFilter<Mode, C>(x, s1, s2, s3, s4, f, y);
                KERNEL_EACH_OF(c, C) {
                    float(*states)[kVoiceMaximum] = c % 2 ? L->stateRight : L->stateLeft;
                    states[0][v[c / 2]] = s1[c], states[1][v[c / 2]] = s2[c];
                    states[2][v[c / 2]] = s3[c], states[3][v[c / 2]] = s4[c];
                }
            }
            KERNEL_EACH_OF(l, K) {
                driveLeft[v[l]] = y[2 * l] * L->preGain[v[l]];
                driveRight[v[l]] = y[2 * l + 1] * L->preGain[v[l]];
            }
        };
        KernelLanes<Single>((KernelLane)first, (KernelLane)end, filter);
        KernelDriveClamp(driveLeft + first, driveRight + first, driveEnd - first);
        auto drive = [&]<int K>(const KernelLane(&v)[K]) KERNEL_INLINE_LAMBDA {
            constexpr int C = 2 * K;
            float z[C], driven[C];
            KERNEL_EACH_OF(l, K) {
                z[2 * l] = driveLeft[v[l]];
                z[2 * l + 1] = driveRight[v[l]];
            }
            KernelDrive<C>(z, driven);
            KERNEL_EACH_OF(l, K) {
                float amplitude = L->amplitudeStart[v[l]] + L->amplitudeStep[v[l]] * sampleIndex;
                outLeft[row][v[l]] = driven[2 * l] * amplitude;
                outRight[row][v[l]] = driven[2 * l + 1] * amplitude;
            }
        };
        KernelLanes<Shape>((KernelLane)first, (KernelLane)driveEnd, drive);
        if (row + 1 == kKernelSumRows || i + 1 == frameCount) {
            const uint32_t start = i - row;
            KernelSumLanes(outLeft, outRight, sumEnd, row + 1, left + start, right + start);
        }
    }
}

// One lane through a whole block, for the one to three lanes the groups
// leave: sample by sample only where the recursions are (the phase and the
// filter). Across lanes a lone voice waits on its own chain of operations
// every sample; across samples its generators and its drive vectorise, a
// vector of samples at a time, and only the filter stays serial. Every
// value is the same operation on the same inputs as in a lane loop, and
// each sample's sum still takes the lanes in order (the caller runs them
// so).
constexpr uint32_t kKernelChunk = kVoiceControlBlockLength;

template <int Mode, bool Generator1, bool Generator2, bool Light>
KERNEL_LOOP static void KernelRunAlone(VoiceLanes* __restrict L, const VoiceBlockShared* shared, uint32_t lane,
                                       bool audible, uint32_t frameCount, float* __restrict left,
                                       float* __restrict right) {
    constexpr int N = (Generator1 ? 1 : 0) + (Generator2 ? 1 : 0);
    constexpr int g[2] = {Generator1 ? 0 : 1, 1};
    const KernelFilterLane f[1] = {{L->G[lane], L->G2[lane], L->G3[lane], L->k[lane], L->inverse[lane],
                                    L->inverse4[lane], L->kInverse[lane], L->GInverse[lane], L->norm[lane],
                                    L->outputScale[lane]}};
    float s1[2], s2[2], s3[2], s4[2];
    for (int c = 0; c < 2; c++) {
        const float(*states)[kVoiceMaximum] = c ? L->stateRight : L->stateLeft;
        s1[c] = states[0][lane], s2[c] = states[1][lane], s3[c] = states[2][lane], s4[c] = states[3][lane];
    }
    const float preGain = L->preGain[lane];
    const float amplitudeStart = L->amplitudeStart[lane], amplitudeStep = L->amplitudeStep[lane];
    // The loops across samples always run a whole chunk, so that they need no
    // remainder: the samples past the block compute zeros and are never used.
    alignas(64) float inputLeft[kKernelChunk], inputRight[kKernelChunk];
    alignas(64) float driveLeft[kKernelChunk], driveRight[kKernelChunk];
    for (uint32_t done = 0; done < frameCount; done += kKernelChunk) {
        const uint32_t count = frameCount - done < kKernelChunk ? frameCount - done : kKernelChunk;
        for (uint32_t i = 0; i < kKernelChunk; i++) inputLeft[i] = inputRight[i] = 0.0f;
        for (int c = 0; c < N; c++) {
            const int n = g[c];
            const ShapeTable* curve3 = shared->curves[n][0];
            const ShapeTable* curve2 = shared->curves[n][1];
            const ShapeTable* curve1 = shared->curves[n][2];
            const float distortion3 = L->distortion3[n][lane], distortion2 = L->distortion2[n][lane];
            const float distortion1 = L->distortion1[n][lane], phaseOffset = L->phaseOffset[n][lane];
            const float gainLeft = L->gainLeft[n][lane], gainRight = L->gainRight[n][lane];
            const float increment = L->increment[n][lane], syncScale = L->syncScale[n][lane];
            alignas(64) float x[kKernelChunk];
            float phase = L->phase[n][lane];
            for (uint32_t i = 0; i < count; i++) {
                x[i] = phase * syncScale;
                float next = phase + increment;
                phase = next - (float)(int32_t)next;
            }
            for (uint32_t i = count; i < kKernelChunk; i++) x[i] = 0.0f;
            L->phase[n][lane] = phase;
#if KERNEL_HAS_AVX
            // The curves read a vector of samples at once from their pair
            // tables: x takes the values after stages 3 and 2, shaped the
            // last stage's reads.
            alignas(64) float shaped[kKernelChunk];
            auto stages = [&]<typename V>(KernelLane i) KERNEL_INLINE_LAMBDA {
                V x2 = KernelLoad<V>(x + i);
                if constexpr (!Light) {
                    x2 = KernelStageVector(curve3, KernelBroadcast<V>(distortion3), x2);
                    x2 = KernelStageVector(curve2, KernelBroadcast<V>(distortion2), x2);
                    KernelStore(x + i, x2);
                }
                KernelStore(shaped + i, KernelCurveReadVector(curve1, x2));
            };
            KernelVectorLanes(0, kKernelChunk, stages);
            auto Read1 = [&](uint32_t i, float) KERNEL_INLINE_LAMBDA { return shaped[i]; };
#else
            if constexpr (!Light)
                for (uint32_t i = 0; i < kKernelChunk; i++)
                    x[i] = KernelStage(curve2, distortion2, KernelStage(curve3, distortion3, x[i]));
            auto Read1 = [&](uint32_t, float x2) KERNEL_INLINE_LAMBDA { return KernelShapeRead(curve1, x2); };
#endif
            for (uint32_t i = 0; i < kKernelChunk; i++) {
                float x2 = x[i];
                float x3 = x2 + phaseOffset + distortion1 * (Read1(i, x2) - x2);
                x3 = 6.24f * x3;
                float o = FastSin(x3);
                inputLeft[i] += o * gainLeft;
                inputRight[i] += o * gainRight;
            }
        }
        for (uint32_t i = 0; i < count; i++) {
            float y[2] = {0.0f, 0.0f};
            if constexpr (Mode != VoiceFilterSilent) {
                const float input[2] = {inputLeft[i], inputRight[i]};
                KernelFilter<Mode, 2>(input, s1, s2, s3, s4, f, y);
            }
            driveLeft[i] = y[0] * preGain;
            driveRight[i] = y[1] * preGain;
        }
        // A lane that sounds nothing needs no drive: its outputs are zeros
        // that no sum takes.
        if (!audible) continue;
        for (uint32_t i = count; i < kKernelChunk; i++) driveLeft[i] = driveRight[i] = 0.0f;
        KernelDriveClamp(driveLeft, driveRight, kKernelChunk);
        for (uint32_t i = 0; i < kKernelChunk; i++) {
            float drivenLeft, drivenRight;
            KernelDrive<1>(&driveLeft[i], &drivenLeft);
            KernelDrive<1>(&driveRight[i], &drivenRight);
            float amplitude = amplitudeStart + amplitudeStep * (float)(int32_t)(done + i);
            driveLeft[i] = drivenLeft * amplitude;
            driveRight[i] = drivenRight * amplitude;
        }
        for (uint32_t i = 0; i < count; i++) {
            left[done + i] += driveLeft[i];
            right[done + i] += driveRight[i];
        }
    }
    for (int c = 0; c < 2; c++) {
        float(*states)[kVoiceMaximum] = c ? L->stateRight : L->stateLeft;
        states[0][lane] = s1[c], states[1][lane] = s2[c], states[2][lane] = s3[c], states[3][lane] = s4[c];
    }
}

// Whether every lane's distortions 3 and 2 are 0. Without an early exit
// within a generator the scan vectorises (a light patch reads every lane
// anyway).
static bool KernelLight(const VoiceLanes* lanes, uint32_t laneCount) {
    uint32_t padded = VoiceLanesPadded(laneCount);
    for (uint32_t n = 0; n < 2; n++) {
        int32_t distorted = 0;
        for (uint32_t v = 0; v < padded; v++)
            distorted |= (lanes->distortion3[n][v] != 0.0f) | (lanes->distortion2[n][v] != 0.0f);
        if (distorted) return false;
    }
    return true;
}

template <int Mode, bool Light, KernelShape Shape>
static void KernelRunGenerators(VoiceLanes* lanes, const VoiceBlockShared* shared, uint32_t end, uint32_t driveEnd,
                                uint32_t sumEnd, uint32_t frameCount, float* left, float* right) {
    bool one = shared->generatorEnabled[0], two = shared->generatorEnabled[1];
    if (one && two)
        KernelRun<Mode, true, true, Light, Shape>(lanes, shared, end, driveEnd, sumEnd, frameCount, left, right);
    else if (one)
        KernelRun<Mode, true, false, Light, Shape>(lanes, shared, end, driveEnd, sumEnd, frameCount, left, right);
    else if (two)
        KernelRun<Mode, false, true, Light, Shape>(lanes, shared, end, driveEnd, sumEnd, frameCount, left, right);
    else
        KernelRun<Mode, false, false, Light, Shape>(lanes, shared, end, driveEnd, sumEnd, frameCount, left, right);
}

// The groups of eight first (the paired build was slower at eight voices or
// fewer), then the up to three lanes the voices leave, one after another.
// Every sample's sums still take the voices in order. The drive covers the
// audible lanes in whole groups.
template <int Mode, bool Light>
static void KernelRunLanes(VoiceLanes* lanes, const VoiceBlockShared* shared, uint32_t laneCount, uint32_t audibleCount,
                           uint32_t frameCount, float* left, float* right) {
    uint32_t padded = VoiceLanesPadded(laneCount);
    uint32_t whole = padded & ~(kLaneGroup - 1);
    uint32_t audible = audibleCount < laneCount ? audibleCount : laneCount;
    uint32_t driveGroups = (audible + kLaneGroup - 1) & ~(kLaneGroup - 1);
    uint32_t driveEnd = driveGroups < whole ? driveGroups : whole;
    uint32_t sumEnd = audible < whole ? audible : whole;
    if (whole >= 2 * kKernelWide)
        KernelRunGenerators<Mode, Light, KernelShapePairs>(lanes, shared, whole, driveEnd, sumEnd, frameCount, left,
                                                           right);
    else if (whole > 0)
        KernelRunGenerators<Mode, Light, KernelShapeGroups>(lanes, shared, whole, driveEnd, sumEnd, frameCount, left,
                                                            right);
    bool one = shared->generatorEnabled[0], two = shared->generatorEnabled[1];
    for (uint32_t lane = whole; lane < laneCount; lane++) {
        bool sounds = lane < audible;
        if (one && two)
            KernelRunAlone<Mode, true, true, Light>(lanes, shared, lane, sounds, frameCount, left, right);
        else if (one)
            KernelRunAlone<Mode, true, false, Light>(lanes, shared, lane, sounds, frameCount, left, right);
        else if (two)
            KernelRunAlone<Mode, false, true, Light>(lanes, shared, lane, sounds, frameCount, left, right);
        else
            KernelRunAlone<Mode, false, false, Light>(lanes, shared, lane, sounds, frameCount, left, right);
    }
}

template <int Mode>
static void KernelRunMode(VoiceLanes* lanes, const VoiceBlockShared* shared, uint32_t laneCount, uint32_t audibleCount,
                          uint32_t frameCount, float* left, float* right) {
    KernelLanesFinish<Mode>(lanes, laneCount);
    if (KernelLight(lanes, laneCount))
        KernelRunLanes<Mode, true>(lanes, shared, laneCount, audibleCount, frameCount, left, right);
    else
        KernelRunLanes<Mode, false>(lanes, shared, laneCount, audibleCount, frameCount, left, right);
}

static void KernelEntry(VoiceLanes* lanes, const VoiceBlockShared* shared, uint32_t laneCount, uint32_t audibleCount,
                        uint32_t frameCount, float* left, float* right) {
    switch (shared->filterMode) {
        case VoiceFilterLowPass:
            KernelRunMode<VoiceFilterLowPass>(lanes, shared, laneCount, audibleCount, frameCount, left, right);
            break;
        case VoiceFilterHighPass:
            KernelRunMode<VoiceFilterHighPass>(lanes, shared, laneCount, audibleCount, frameCount, left, right);
            break;
        case VoiceFilterBandPass:
            KernelRunMode<VoiceFilterBandPass>(lanes, shared, laneCount, audibleCount, frameCount, left, right);
            break;
        case VoiceFilterBandStop:
            KernelRunMode<VoiceFilterBandStop>(lanes, shared, laneCount, audibleCount, frameCount, left, right);
            break;
        default:
            KernelRunMode<VoiceFilterSilent>(lanes, shared, laneCount, audibleCount, frameCount, left, right);
            break;
    }
}
