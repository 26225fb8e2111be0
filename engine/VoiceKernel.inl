// The per-sample voice kernel, included once per instruction-set level
// (VoiceKernel.cpp for the baseline, VoiceKernelAVX2.cpp for AVX2). The
// including file opens a namespace of its own around it so the two builds of
// the templates never merge at link time.
//
// Layout: samples outer, lanes inner. Each sample runs a few short loops
// across all lanes, one per stage (the two outer distortion stages, the
// last stage with the sine, the filter with the drive); the compiler
// vectorises each across voices, eight at a time. The filter's recursion runs
// along the sample loop and so stays scalar per lane. Each voice writes its
// stereo sample to outLeft/outRight, and the voice sums are added in voice
// order after the lanes, keeping the result independent of the vector width.
//
// Why short loops and paired chains: every stage is a long chain of dependent
// operations, and the processor overlaps only what lies close together in
// the instruction stream. A loop per stage puts four independent lane groups
// next to each other, and within a lane the two generators or the two
// channels advance step by step side by side (KERNEL_EACH), so one chain's
// work fills the other's waits. Each written-out step is the same operation
// on the same values as in a single chain, so the results do not change.
//
// Measured dead ends (AMD EPYC, AVX2): hardware gathers for the curve reads
// (signed indices and the gather tuning) were 20% slower than the
// compiler's scalar loads and inserts; rendering the generators of the whole
// block before the filters gained nothing; one table of {value, step} pairs
// stopped the vectoriser. Also without gain: an explicit eight-float AVX2
// loop fetching {value, next} with one 64-bit load per lane (fewer loads,
// more instructions elsewhere, same time); two voice groups interleaved as
// sixteen-float vectors (slower: register spills); the voice outputs of a
// whole block summed at its end (baseline 8% faster, AVX2 slower: the lane
// stores become scattered); the drive in a loop of its own after the filter.

constexpr uint32_t kLaneGroup = 8;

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

// One distortion stage: x moved towards the curve's value at x.
static KERNEL_INLINE float KernelStage(const ShapeTable* curve, float distortion, float x) {
  return x + distortion * (ShapeTableRead(curve, x) - x);
}

template <int N>
static KERNEL_INLINE void KernelOnePole(const float* input, float G, float* state, float* y) {
  float v[N];
  KERNEL_EACH(c) v[c] = (input[c] - state[c]) * G;
  KERNEL_EACH(c) y[c] = v[c] + state[c];
  KERNEL_EACH(c) state[c] = y[c] + v[c];
}

// The filter's per-lane constants.
struct KernelFilterLane {
  float G, G2, G3, k, inverse, inverse4, kInverse, GInverse, norm, outputScale;
};

// The four-stage filter on N channels; s1-s4 are the channels' stage states.
template <int Mode, int N>
static KERNEL_INLINE void KernelFilter(const float* x, float* s1, float* s2, float* s3, float* s4,
                                       const KernelFilterLane& f, float* out) {
  if constexpr (Mode == VoiceFilterLowPass) {
    float S[N], u[N], y1[N], y2[N], y3[N], y4[N];
    KERNEL_EACH(c) S[c] = f.G3 * s1[c] + f.G2 * s2[c] + f.G * s3[c] + s4[c];
    KERNEL_EACH(c) u[c] = (x[c] - f.kInverse * S[c]) * f.norm;
    KernelOnePole<N>(u, f.G, s1, y1);
    KernelOnePole<N>(y1, f.G, s2, y2);
    KernelOnePole<N>(y2, f.G, s3, y3);
    KernelOnePole<N>(y3, f.G, s4, y4);
    KERNEL_EACH(c) out[c] = y4[c] * f.outputScale;
  } else if constexpr (Mode == VoiceFilterHighPass) {
    float T[N], h[N], y[N], r1[N], r2[N], r3[N];
    KERNEL_EACH(c) T[c] = -(((s1[c] * f.inverse + s2[c]) * f.inverse + s3[c]) * f.inverse + s4[c]) * f.inverse;
    KERNEL_EACH(c) h[c] = (x[c] - f.k * T[c]) * f.norm;
    KernelOnePole<N>(h, f.G, s1, y);
    KERNEL_EACH(c) r1[c] = h[c] - y[c];
    KernelOnePole<N>(r1, f.G, s2, y);
    KERNEL_EACH(c) r2[c] = r1[c] - y[c];
    KernelOnePole<N>(r2, f.G, s3, y);
    KERNEL_EACH(c) r3[c] = r2[c] - y[c];
    KernelOnePole<N>(r3, f.G, s4, y);
    KERNEL_EACH(c) out[c] = (h[c] * f.inverse4 + T[c]) * f.outputScale;
  } else {
    float B[N], h[N], y1[N], y2[N], v[N], y3[N], y4[N];
    KERNEL_EACH(c) B[c] = (((s1[c] * f.inverse - s2[c]) * f.G + s3[c]) * f.inverse - s4[c]) * f.inverse;
    KERNEL_EACH(c) h[c] = (x[c] - f.k * B[c]) * f.norm;
    KernelOnePole<N>(h, f.G, s1, y1);
    KernelOnePole<N>(y1, f.G, s2, y2);
    KERNEL_EACH(c) v[c] = (y1[c] - s3[c] - y2[c]) * f.G;
    KERNEL_EACH(c) y3[c] = v[c] + s3[c];
    KERNEL_EACH(c) s3[c] = y3[c] + v[c];
    KernelOnePole<N>(y3, f.G, s4, y4);
    KERNEL_EACH(c) out[c] = (h[c] * f.GInverse + B[c]) * f.outputScale;
    if constexpr (Mode == VoiceFilterBandStop) KERNEL_EACH(c) out[c] = x[c] - out[c];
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

// Drive: tanh-like saturation (2^z, z clamped to [-50, 50]) followed by a
// soft odd bend. 2^z is FastExp2Uncut with KernelFloor.
//
// The clamp runs as explicit min and max instructions over whole lane rows
// (KernelDriveClamp): written as selects inside a lane loop, GCC merged them
// with each other and into the exponent's floor, a dozen compares and
// blends per channel. x86's max(-50, z) and min(50, z) keep a NaN z as the
// selects did.
static void KernelDriveClamp(float* z, uint32_t count) {
#if defined(__SSE__)
  const __m128 low = _mm_set1_ps(-50.0f), high = _mm_set1_ps(50.0f);
  for (uint32_t v = 0; v < count; v += 4) {
    __m128 x = _mm_load_ps(z + v);
    _mm_store_ps(z + v, _mm_min_ps(high, _mm_max_ps(low, x)));
  }
#else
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
  KERNEL_EACH(c) e[c] = FastFloatFromBits(FastFloatBits(FastExp2Polynomial(z[c] - whole[c])) +
                                          ((uint32_t)(int32_t)whole[c] << 23));
  KERNEL_EACH(c) t[c] = (e[c] - 1.0f) / (e[c] + 1.0f);
  KERNEL_EACH(c) out[c] = t[c] + FastSinSmall(1.3f * t[c]);
}

// Close to sin(2 pi a) on [0, 1/2]: the pan law.
static KERNEL_INLINE float KernelPanGain(float a) {
  return a * (5.3333f + a * (12.4444f + a * (-103.1111f + a * (142.2222f - 56.8889f * a))));
}

constexpr float kKernelResonanceScale = 3.92f;

static KERNEL_INLINE void KernelGeneratorFinish(VoiceLanes* __restrict L, uint32_t n, uint32_t v) {
  float gain = L->gain[n][v], pan = L->pan[n][v];
  L->gainLeft[n][v] = gain * KernelPanGain(pan * 0.25f + 0.25f);
  L->gainRight[n][v] = gain * KernelPanGain(pan * 0.25f);
}

// The coefficients of every lane from the inputs VoicePrepareLane stored,
// once per block: a loop across lanes that vectorises like the kernel.
template <int Mode>
KERNEL_LOOP static void KernelLanesFinish(VoiceLanes* __restrict L, uint32_t laneCount, uint32_t frameCount) {
  uint32_t padded = (laneCount + kLaneGroup - 1) / kLaneGroup * kLaneGroup;
  float frames = (float)frameCount;
  for (uint32_t v = 0; v < padded; v++) {
    KernelGeneratorFinish(L, 0, v);
    KernelGeneratorFinish(L, 1, v);

    float g = FastTanPi(L->cutoffRelative[v]);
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
    } else {  // band pass and band stop (and the silent mode, which reads none)
      L->norm[v] = 1.0f / (1.0f + k * G * inverse);
      L->outputScale[v] = 2.0f + 7.84f * resonance;
    }

    // Drive; its post-gain rides on the amplitude ramp.
    float drive = L->drive[v];
    float undriven = 1.0f - drive;
    float postGain = 0.3f + 1.7f * undriven * undriven * undriven;
    L->preGain[v] = 1.0f + 20.0f * drive * drive;
    float amplitude = L->amplitude[v] * postGain;
    float start = amplitude * L->envelopeStart[v];
    float end = amplitude * L->envelopeEnd[v];
    L->amplitudeStart[v] = start;
    float step = (end - start) / frames;
    L->amplitudeStep[v] = frameCount ? step : 0.0f;
  }
}

template <int Mode, bool Generator1, bool Generator2, bool Light>
KERNEL_LOOP static void KernelRun(VoiceLanes* __restrict L, const VoiceBlockShared* shared, uint32_t laneCount,
                                  uint32_t frameCount, float* __restrict left, float* __restrict right) {
  // The sounding generators are the chains of the generator steps: chain c
  // is generator g[c].
  constexpr int N = (Generator1 ? 1 : 0) + (Generator2 ? 1 : 0);
  constexpr int g[2] = {Generator1 ? 0 : 1, 1};
  const ShapeTable* curve3[2] = {shared->curves[g[0]][0], shared->curves[g[1]][0]};
  const ShapeTable* curve2[2] = {shared->curves[g[0]][1], shared->curves[g[1]][1]};
  const ShapeTable* curve1[2] = {shared->curves[g[0]][2], shared->curves[g[1]][2]};
  uint32_t padded = (laneCount + kLaneGroup - 1) / kLaneGroup * kLaneGroup;
  // Each generator's phase after stages 3 and 2, and the channel inputs.
  alignas(64) float bent[2][kVoiceMaximum];
  alignas(64) float inputLeft[kVoiceMaximum], inputRight[kVoiceMaximum];
  alignas(64) float driveLeft[kVoiceMaximum], driveRight[kVoiceMaximum];
  for (uint32_t i = 0; i < frameCount; i++) {
    float sampleIndex = (float)i;
    if constexpr (N > 0 && !Light) {
      for (uint32_t v = 0; v < padded; v++) {
        float x[N];
        KERNEL_EACH(c) x[c] = L->phase[g[c]][v] * L->syncScale[g[c]][v];
        KERNEL_EACH(c) bent[c][v] = KernelStage(curve3[c], L->distortion3[g[c]][v], x[c]);
      }
      for (uint32_t v = 0; v < padded; v++) {
        KERNEL_EACH(c) bent[c][v] = KernelStage(curve2[c], L->distortion2[g[c]][v], bent[c][v]);
      }
    }
    for (uint32_t v = 0; v < padded; v++) {
      float inLeft = 0.0f, inRight = 0.0f;
      if constexpr (N > 0) {
        float x2[N], x3[N], o[N], phase[N];
        if constexpr (Light) {
          KERNEL_EACH(c) x2[c] = L->phase[g[c]][v] * L->syncScale[g[c]][v];
        } else {
          KERNEL_EACH(c) x2[c] = bent[c][v];
        }
        KERNEL_EACH(c) x3[c] = x2[c] + L->phaseOffset[g[c]][v] + L->distortion1[g[c]][v] *
                                                                       (ShapeTableRead(curve1[c], x2[c]) - x2[c]);
        // 6.24 rather than 2 pi: the stored sound depends on it.
        KERNEL_EACH(c) x3[c] = 6.24f * x3[c];
        KERNEL_EACH(c) o[c] = FastSin(x3[c]);
        KERNEL_EACH(c) {
          inLeft += o[c] * L->gainLeft[g[c]][v];
          inRight += o[c] * L->gainRight[g[c]][v];
        }
        KERNEL_EACH(c) phase[c] = L->phase[g[c]][v] + L->increment[g[c]][v];
        KERNEL_EACH(c) L->phase[g[c]][v] = phase[c] - (float)(int32_t)phase[c];
      }
      inputLeft[v] = inLeft;
      inputRight[v] = inRight;
    }
    for (uint32_t v = 0; v < padded; v++) {
      constexpr int N = 2;  // the channels
      float y[N] = {0.0f, 0.0f};
      if constexpr (Mode != VoiceFilterSilent) {
        KernelFilterLane f = {L->G[v],        L->G2[v],       L->G3[v],       L->k[v],    L->inverse[v],
                              L->inverse4[v], L->kInverse[v], L->GInverse[v], L->norm[v], L->outputScale[v]};
        float x[N] = {inputLeft[v], inputRight[v]};
        float s1[N] = {L->stateLeft[0][v], L->stateRight[0][v]}, s2[N] = {L->stateLeft[1][v], L->stateRight[1][v]};
        float s3[N] = {L->stateLeft[2][v], L->stateRight[2][v]}, s4[N] = {L->stateLeft[3][v], L->stateRight[3][v]};
        KernelFilter<Mode, N>(x, s1, s2, s3, s4, f, y);
        L->stateLeft[0][v] = s1[0], L->stateLeft[1][v] = s2[0], L->stateLeft[2][v] = s3[0], L->stateLeft[3][v] = s4[0];
        L->stateRight[0][v] = s1[1], L->stateRight[1][v] = s2[1], L->stateRight[2][v] = s3[1];
        L->stateRight[3][v] = s4[1];
      }
      driveLeft[v] = y[0] * L->preGain[v];
      driveRight[v] = y[1] * L->preGain[v];
    }
    KernelDriveClamp(driveLeft, padded);
    KernelDriveClamp(driveRight, padded);
    for (uint32_t v = 0; v < padded; v++) {
      constexpr int N = 2;
      float z[N] = {driveLeft[v], driveRight[v]}, driven[N];
      KernelDrive<N>(z, driven);
      float amplitude = L->amplitudeStart[v] + L->amplitudeStep[v] * sampleIndex;
      L->outLeft[v] = driven[0] * amplitude;
      L->outRight[v] = driven[1] * amplitude;
    }
    float sumLeft = left[i], sumRight = right[i];
    for (uint32_t v = 0; v < laneCount; v++) {
      sumLeft += L->outLeft[v];
      sumRight += L->outRight[v];
    }
    left[i] = sumLeft;
    right[i] = sumRight;
  }
}

static bool KernelLight(const VoiceLanes* lanes, uint32_t laneCount) {
  uint32_t padded = (laneCount + kLaneGroup - 1) / kLaneGroup * kLaneGroup;
  for (uint32_t n = 0; n < 2; n++)
    for (uint32_t v = 0; v < padded; v++)
      if (lanes->distortion3[n][v] != 0.0f || lanes->distortion2[n][v] != 0.0f) return false;
  return true;
}

template <int Mode, bool Light>
static void KernelRunGenerators(VoiceLanes* lanes, const VoiceBlockShared* shared, uint32_t laneCount,
                                uint32_t frameCount, float* left, float* right) {
  bool first = shared->generatorEnabled[0], second = shared->generatorEnabled[1];
  if (first && second)
    KernelRun<Mode, true, true, Light>(lanes, shared, laneCount, frameCount, left, right);
  else if (first)
    KernelRun<Mode, true, false, Light>(lanes, shared, laneCount, frameCount, left, right);
  else if (second)
    KernelRun<Mode, false, true, Light>(lanes, shared, laneCount, frameCount, left, right);
  else
    KernelRun<Mode, false, false, Light>(lanes, shared, laneCount, frameCount, left, right);
}

template <int Mode>
static void KernelRunMode(VoiceLanes* lanes, const VoiceBlockShared* shared, uint32_t laneCount,
                          uint32_t frameCount, float* left, float* right) {
  KernelLanesFinish<Mode>(lanes, laneCount, frameCount);
  if (KernelLight(lanes, laneCount))
    KernelRunGenerators<Mode, true>(lanes, shared, laneCount, frameCount, left, right);
  else
    KernelRunGenerators<Mode, false>(lanes, shared, laneCount, frameCount, left, right);
}

static void KernelEntry(VoiceLanes* lanes, const VoiceBlockShared* shared, uint32_t laneCount, uint32_t frameCount,
                        float* left, float* right) {
  switch (shared->filterMode) {
    case VoiceFilterLowPass:
      KernelRunMode<VoiceFilterLowPass>(lanes, shared, laneCount, frameCount, left, right);
      break;
    case VoiceFilterHighPass:
      KernelRunMode<VoiceFilterHighPass>(lanes, shared, laneCount, frameCount, left, right);
      break;
    case VoiceFilterBandPass:
      KernelRunMode<VoiceFilterBandPass>(lanes, shared, laneCount, frameCount, left, right);
      break;
    case VoiceFilterBandStop:
      KernelRunMode<VoiceFilterBandStop>(lanes, shared, laneCount, frameCount, left, right);
      break;
    default:
      KernelRunMode<VoiceFilterSilent>(lanes, shared, laneCount, frameCount, left, right);
      break;
  }
}
