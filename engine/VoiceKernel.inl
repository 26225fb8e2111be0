// The per-sample voice kernel, included once per instruction-set level
// (VoiceKernel.cpp for the baseline, VoiceKernelAVX2.cpp for AVX2). The
// including file opens a namespace of its own around it so the two builds of
// the templates never merge at link time.
//
// Layout: samples outer, voices inner. The inner loop walks lanes in groups of
// eight with a constant trip count, so the compiler vectorises it across
// voices; the filter's recursion runs along the outer loop and so stays
// scalar per lane. Each voice writes its stereo sample to outLeft/outRight,
// and the voice sums are added in voice order after the inner loop, keeping
// the result independent of the vector width.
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
// stores become scattered).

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

// Light: distortions 3 and 2 are 0 in every lane, so their stages leave x as
// it is (the table values are finite) and need not be read.
template <bool Light>
static KERNEL_INLINE float KernelGenerator(float phase, float syncScale, float distortion3, float distortion2,
                                           float distortion1, float phaseOffset, const ShapeTable* curve3,
                                           const ShapeTable* curve2, const ShapeTable* curve1) {
  float x = phase * syncScale;
  float x2 = x;
  if constexpr (!Light) {
    float x1 = x + distortion3 * (ShapeTableRead(curve3, x) - x);
    x2 = x1 + distortion2 * (ShapeTableRead(curve2, x1) - x1);
  }
  float x3 = x2 + phaseOffset + distortion1 * (ShapeTableRead(curve1, x2) - x2);
  // 6.24 rather than 2 pi: the stored sound depends on it.
  return FastSin(6.24f * x3);
}

static KERNEL_INLINE float KernelOnePole(float input, float G, float& state) {
  float v = (input - state) * G;
  float y = v + state;
  state = y + v;
  return y;
}

// One channel of the four-stage filter; s are the four stage states.
template <int Mode>
static KERNEL_INLINE float KernelFilter(float x, float& s1, float& s2, float& s3, float& s4, float G, float G2,
                                 float G3, float k, float inverse, float inverse4, float kInverse,
                                 float GInverse, float norm, float outputScale) {
  if constexpr (Mode == VoiceFilterLowPass) {
    float S = G3 * s1 + G2 * s2 + G * s3 + s4;
    float u = (x - kInverse * S) * norm;
    float y1 = KernelOnePole(u, G, s1);
    float y2 = KernelOnePole(y1, G, s2);
    float y3 = KernelOnePole(y2, G, s3);
    float y4 = KernelOnePole(y3, G, s4);
    return y4 * outputScale;
  } else if constexpr (Mode == VoiceFilterHighPass) {
    float T = -(((s1 * inverse + s2) * inverse + s3) * inverse + s4) * inverse;
    float h = (x - k * T) * norm;
    float r1 = h - KernelOnePole(h, G, s1);
    float r2 = r1 - KernelOnePole(r1, G, s2);
    float r3 = r2 - KernelOnePole(r2, G, s3);
    KernelOnePole(r3, G, s4);
    return (h * inverse4 + T) * outputScale;
  } else {
    float B = (((s1 * inverse - s2) * G + s3) * inverse - s4) * inverse;
    float h = (x - k * B) * norm;
    float y1 = KernelOnePole(h, G, s1);
    float y2 = KernelOnePole(y1, G, s2);
    float v = (y1 - s3 - y2) * G;
    float y3 = v + s3;
    s3 = y3 + v;
    KernelOnePole(y3, G, s4);
    float band = (h * GInverse + B) * outputScale;
    if constexpr (Mode == VoiceFilterBandStop) return x - band;
    return band;
  }
}

// tanh-like saturation followed by a soft odd bend.
static KERNEL_INLINE float KernelDrive(float y, float preGain) {
  float z = y * preGain;
  z = z < -50.0f ? -50.0f : (z > 50.0f ? 50.0f : z);
  float e = FastExp2Uncut(z);
  float t = (e - 1.0f) / (e + 1.0f);
  return t + FastSinSmall(1.3f * t);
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
KERNEL_LOOP static void KernelRun(VoiceLanes* __restrict lanes, const VoiceBlockShared* shared, uint32_t laneCount,
                      uint32_t frameCount, float* __restrict left, float* __restrict right) {
  const ShapeTable* a3 = shared->curves[0][0];
  const ShapeTable* a2 = shared->curves[0][1];
  const ShapeTable* a1 = shared->curves[0][2];
  const ShapeTable* b3 = shared->curves[1][0];
  const ShapeTable* b2 = shared->curves[1][1];
  const ShapeTable* b1 = shared->curves[1][2];
  uint32_t groupCount = (laneCount + kLaneGroup - 1) / kLaneGroup;
  for (uint32_t i = 0; i < frameCount; i++) {
    float sampleIndex = (float)i;
    for (uint32_t group = 0; group < groupCount; group++) {
      VoiceLanes* __restrict L = lanes;
      // Not unrolled: a fully unrolled group is no longer a loop to vectorise.
#pragma GCC unroll 1
      for (uint32_t j = 0; j < kLaneGroup; j++) {
        uint32_t v = group * kLaneGroup + j;
        float inLeft = 0.0f, inRight = 0.0f;
        if constexpr (Generator1) {
          float phase = L->phase[0][v];
          float o = KernelGenerator<Light>(phase, L->syncScale[0][v], L->distortion3[0][v], L->distortion2[0][v],
                                    L->distortion1[0][v], L->phaseOffset[0][v], a3, a2, a1);
          inLeft += o * L->gainLeft[0][v];
          inRight += o * L->gainRight[0][v];
          phase += L->increment[0][v];
          L->phase[0][v] = phase - (float)(int32_t)phase;
        }
        if constexpr (Generator2) {
          float phase = L->phase[1][v];
          float o = KernelGenerator<Light>(phase, L->syncScale[1][v], L->distortion3[1][v], L->distortion2[1][v],
                                    L->distortion1[1][v], L->phaseOffset[1][v], b3, b2, b1);
          inLeft += o * L->gainLeft[1][v];
          inRight += o * L->gainRight[1][v];
          phase += L->increment[1][v];
          L->phase[1][v] = phase - (float)(int32_t)phase;
        }
        float yLeft = 0.0f, yRight = 0.0f;
        if constexpr (Mode != VoiceFilterSilent) {
          float G = L->G[v], G2 = L->G2[v], G3 = L->G3[v], k = L->k[v], inverse = L->inverse[v];
          float inverse4 = L->inverse4[v], kInverse = L->kInverse[v], GInverse = L->GInverse[v];
          float norm = L->norm[v], outputScale = L->outputScale[v];
          float s1 = L->stateLeft[0][v], s2 = L->stateLeft[1][v], s3 = L->stateLeft[2][v], s4 = L->stateLeft[3][v];
          yLeft = KernelFilter<Mode>(inLeft, s1, s2, s3, s4, G, G2, G3, k, inverse, inverse4, kInverse, GInverse,
                                     norm, outputScale);
          L->stateLeft[0][v] = s1;
          L->stateLeft[1][v] = s2;
          L->stateLeft[2][v] = s3;
          L->stateLeft[3][v] = s4;
          s1 = L->stateRight[0][v], s2 = L->stateRight[1][v], s3 = L->stateRight[2][v], s4 = L->stateRight[3][v];
          yRight = KernelFilter<Mode>(inRight, s1, s2, s3, s4, G, G2, G3, k, inverse, inverse4, kInverse, GInverse,
                                      norm, outputScale);
          L->stateRight[0][v] = s1;
          L->stateRight[1][v] = s2;
          L->stateRight[2][v] = s3;
          L->stateRight[3][v] = s4;
        }
        float preGain = L->preGain[v];
        float amplitude = L->amplitudeStart[v] + L->amplitudeStep[v] * sampleIndex;
        L->outLeft[v] = KernelDrive(yLeft, preGain) * amplitude;
        L->outRight[v] = KernelDrive(yRight, preGain) * amplitude;
      }
    }
    float sumLeft = left[i], sumRight = right[i];
    for (uint32_t v = 0; v < laneCount; v++) {
      sumLeft += lanes->outLeft[v];
      sumRight += lanes->outRight[v];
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
