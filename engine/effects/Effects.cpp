// Effects: slot selection, the six effect kinds, the buffer pool.
//
// Map:
//   parameter numbers and limits
//   helpers                     clamping, tempo, interpolated reads
//   buffer pool                 initialise, acquire, release, reset
//   trancegate, EQ, bitcrusher, flanger, pattern delay, delay line
//   slot chain                  EngineEffectsProcess
//
// Coefficients are computed once per call (a control block); the sample
// loops do plain arithmetic on the pool's memory. Every parameter and the
// tempo are clamped on the way in, and tap gains from the patch data are
// taken as levels in [0, 1], so no setting or stored patch can make an
// effect produce NaN or infinity or read outside its buffer.
#include "engine/effects/Effects.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/ShapeData.h"

// ---------------------------------------------------------------------------
// Parameter numbers of instance 1; instance i adds i.

enum : uint32_t {
  kParamBypassEffects = 41,
  kParamEffectSlot1 = 186,
  kParamTrancegateEnable = 189,
  kParamTrancegateMix = 192,
  kParamTrancegateStereo = 195,
  kParamEqEnable = 198,
  kParamEqBass = 201,  // then Low-Mid, Mid, High-Mid, High, three apart
  kParamBitcrusherEnable = 216,
  kParamBitcrusherMix = 219,
  kParamBitcrusherBits = 222,
  kParamBitcrusherFlipper = 225,
  kParamBitcrusherRate = 228,
  kParamFlangerEnable = 231,
  kParamFlangerMix = 234,
  kParamFlangerDelay = 237,
  kParamFlangerDepth = 240,
  kParamFlangerSpeed = 243,
  kParamFlangerFeedback = 246,
  kParamPatternDelayEnable = 249,
  kParamPatternDelayMix = 252,
  kParamPatternDelayStereo = 255,
  kParamDelayLineEnable = 258,
  kParamDelayLineDry = 261,
  kParamDelayLineTime = 264,
  kParamDelayLineWet = 267,
  kParamDelayLinePan = 270,
  kParamDelayLineFeedback = 273,
};

constexpr uint32_t kSlotKindStride = 32;
constexpr int32_t kSlotLastIndex = 95;  // (v - 1) above this is skipped

// EQ bands: shapes and centre frequencies.
enum : int32_t { kEqLowShelf = 0, kEqPeaking = 1, kEqHighShelf = 2 };
static const int32_t kEqShapes[kEffectsEqBandCount] = {kEqLowShelf, kEqPeaking, kEqPeaking, kEqPeaking, kEqHighShelf};
static const float kEqFrequencies[kEffectsEqBandCount] = {140.64868f, 263.73853f, 927.3618f, 3260.8054f, 6114.526f};
constexpr float kEqAlphaScale = 0.5f;
constexpr float kRelativeFrequencyLimit = 0.48f;

constexpr float kFlangerBufferSeconds = 0.04f;
constexpr float kPatternDelayMarginSeconds = 0.006f;
constexpr float kPatternDelayHighPassHz = 140.64868f;
constexpr float kPatternDelaySweepHz = 0.19468f;
constexpr uint32_t kBufferMarginSamples = 32;
constexpr uint32_t kPatternDelayTapCount = 15;

// Beat length used when the host reports none (120 BPM), and the shortest
// beat taken from a host.
constexpr double kDefaultBeatSeconds = 0.5;
constexpr double kMinimumBeatSeconds = 0.001;

constexpr float kPi = 3.14159265f;

// ---------------------------------------------------------------------------
// Helpers

// Clamps to [0, 1]; NaN becomes 0.
static inline float Unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

static inline float OnePoleCoefficient(float frequencyHz, float sampleRate) {
  float relative = frequencyHz / sampleRate;
  float g = std::tan(kPi * (relative < kRelativeFrequencyLimit ? relative : kRelativeFrequencyLimit));
  return g / (1.0f + g);
}

// Linear read at a position `delay` samples behind `writeIndex` (0 < delay <
// length), wrapping; an index past the end reads entry 0.
static inline float BufferRead(const float* buffer, uint32_t length, uint32_t writeIndex, double delay) {
  double position = (double)writeIndex - delay;
  if (position < 0.0) position += length;
  uint32_t i0 = (uint32_t)position;
  float fraction = (float)(position - i0);
  if (i0 >= length) i0 = 0;
  uint32_t i1 = i0 + 1 < length ? i0 + 1 : 0;
  return buffer[i0] + fraction * (buffer[i1] - buffer[i0]);
}

EffectSlotSelection EffectSlotSelect(float slotValue) {
  if (!(slotValue >= 1.0f && slotValue < 65536.0f)) return {-1, 0};
  int32_t index = (int32_t)(slotValue + 0.5f) - 1;
  int32_t kind = index % (int32_t)kSlotKindStride;
  if (index > kSlotLastIndex || kind >= (int32_t)kEffectsKindCount) return {-1, 0};
  return {kind, index / (int32_t)kSlotKindStride};
}

// ---------------------------------------------------------------------------
// Buffer pool

static EffectBuffer* BufferOf(EffectsState* state, int32_t kind, int32_t instance) {
  switch (kind) {
    case EffectKindFlanger: return &state->flanger[instance].buffer;
    case EffectKindPatternDelay: return &state->patternDelay[instance].buffer;
    case EffectKindDelayLine: return &state->delayLine[instance].buffer;
    default: return nullptr;
  }
}

static void BufferForget(EffectBuffer* buffer) {
  buffer->left = nullptr;
  buffer->right = nullptr;
  buffer->length = 0;
  buffer->writeIndex = 0;
  buffer->poolBlock = -1;
}

static void BufferRelease(EffectsState* state, EffectBuffer* buffer) {
  if (buffer->poolBlock >= 0) state->pool[buffer->poolBlock].ownerKind = -1;
  BufferForget(buffer);
}

static void PoolFree(EffectsState* state) {
  for (uint32_t b = 0; b < kEffectsPoolBlockCount; b++) {
    std::free(state->pool[b].samples);
    state->pool[b].samples = nullptr;
    state->pool[b].ownerKind = -1;
  }
  state->poolCapacity = 0;
  state->poolSampleRate = 0.0f;
}

void EngineEffectsReset(EffectsState* state) {
  std::memset(state->eq, 0, sizeof state->eq);
  std::memset(state->bitcrusher, 0, sizeof state->bitcrusher);
  for (uint32_t i = 0; i < kEffectsInstanceCount; i++) {
    state->flanger[i].phase = 0.0f;
    BufferForget(&state->flanger[i].buffer);
    state->patternDelay[i].phase = 0.0f;
    state->patternDelay[i].highPassState[0] = state->patternDelay[i].highPassState[1] = 0.0f;
    state->patternDelay[i].coefficient = 0.0f;
    BufferForget(&state->patternDelay[i].buffer);
    BufferForget(&state->delayLine[i].buffer);
  }
  for (uint32_t b = 0; b < kEffectsPoolBlockCount; b++) state->pool[b].ownerKind = -1;
}

bool EngineEffectsInitialise(EffectsState* state, float sampleRate) {
  float rate = sampleRate >= kEffectsMinSampleRate ? (sampleRate <= kEffectsMaxSampleRate ? sampleRate : kEffectsMaxSampleRate)
                                                   : kEffectsMinSampleRate;
  if (state->poolCapacity > 0 && state->poolSampleRate == rate) return true;
  PoolFree(state);
  EngineEffectsReset(state);
  // A block holds the longest user of any kind: the pattern delay's bar,
  // sweep margin and guard samples.
  uint32_t capacity =
      (uint32_t)std::ceil(rate * (kEffectsMaxBarSeconds + kPatternDelayMarginSeconds)) + 2 * kBufferMarginSamples;
  for (uint32_t b = 0; b < kEffectsPoolBlockCount; b++) {
    state->pool[b].samples = (float*)std::calloc((size_t)capacity * 2, sizeof(float));
    if (state->pool[b].samples == nullptr) {
      PoolFree(state);
      return false;
    }
  }
  state->poolCapacity = capacity;
  state->poolSampleRate = rate;
  return true;
}

void EngineEffectsShutdown(EffectsState* state) {
  PoolFree(state);
  EngineEffectsReset(state);
}

// Gives `buffer` `length` samples per channel of pool memory, clearing it when
// newly taken or when the length changed. False when there is no memory.
static bool BufferAcquire(EffectsState* state, EffectBuffer* buffer, int32_t kind, int32_t instance,
                          uint32_t length, const EffectSlotSelection* selections) {
  if (state->poolCapacity == 0 || length == 0) return false;
  if (length > state->poolCapacity) length = state->poolCapacity;
  if (buffer->poolBlock < 0) {
    int32_t chosen = -1;
    for (uint32_t b = 0; b < kEffectsPoolBlockCount && chosen < 0; b++) {
      if (state->pool[b].ownerKind < 0) chosen = (int32_t)b;
    }
    // No free block: take one whose owner sits in no slot now. At most three
    // instances run at once, so one always exists.
    for (uint32_t b = 0; b < kEffectsPoolBlockCount && chosen < 0; b++) {
      bool selected = false;
      for (uint32_t s = 0; s < kEffectsSlotCount; s++) {
        selected |= selections[s].kind == state->pool[b].ownerKind && selections[s].instance == state->pool[b].ownerInstance;
      }
      if (!selected) {
        EffectBuffer* previous = BufferOf(state, state->pool[b].ownerKind, state->pool[b].ownerInstance);
        if (previous != nullptr) BufferForget(previous);
        chosen = (int32_t)b;
      }
    }
    if (chosen < 0) return false;
    state->pool[chosen].ownerKind = kind;
    state->pool[chosen].ownerInstance = instance;
    buffer->poolBlock = chosen;
    buffer->left = state->pool[chosen].samples;
    buffer->right = state->pool[chosen].samples + state->poolCapacity;
    buffer->length = 0;
  }
  if (buffer->length != length) {
    std::memset(buffer->left, 0, length * sizeof(float));
    std::memset(buffer->right, 0, length * sizeof(float));
    buffer->length = length;
    buffer->writeIndex = 0;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Trancegate

static void TrancegateProcess(const EffectsContext* context, double samplesPerBeat, int32_t instance,
                              float* left, float* right, uint32_t frameCount) {
  const float* p = context->parameters;
  float mix = Unit(p[kParamTrancegateMix + instance]);
  uint16_t patternLeft = 0, patternRight = 0;
  if (context->shapes != nullptr) {
    patternLeft = context->shapes->stepPatterns[2 * instance];
    patternRight = p[kParamTrancegateStereo + instance] >= 0.5f ? context->shapes->stepPatterns[2 * instance + 1]
                                                                : patternLeft;
  }
  float levelsLeft[16], levelsRight[16];
  for (int s = 0; s < 16; s++) {
    levelsLeft[s] = (patternLeft >> s) & 1 ? 1.0f : 1.0f - mix;
    levelsRight[s] = (patternRight >> s) & 1 ? 1.0f : 1.0f - mix;
  }
  // Sixteen steps per two beats.
  double transport = std::isfinite(context->transportPosition) ? context->transportPosition : 0.0;
  double x = std::fmod(transport, 2.0 * samplesPerBeat) * 8.0 / samplesPerBeat;
  if (x < 0.0) x += 16.0;
  double increment = 8.0 / samplesPerBeat;
  for (uint32_t n = 0; n < frameCount; n++) {
    int32_t s = (int32_t)x;
    float f = (float)(x - s);
    s &= 15;
    int32_t previous = (s + 15) & 15;
    float gainLeft = levelsLeft[s], gainRight = levelsRight[s];
    if (f < 0.03f) {
      gainLeft = levelsLeft[previous] + (gainLeft - levelsLeft[previous]) * f * 33.333336f;
      gainRight = levelsRight[previous] + (gainRight - levelsRight[previous]) * f * 33.333336f;
    }
    left[n] *= gainLeft;
    right[n] *= gainRight;
    x += increment;
    if (x >= 16.0) x -= 16.0;
  }
}

// ---------------------------------------------------------------------------
// Five-band EQ

void EQBandDesign(EffectEqBand* band, int32_t shape, float relativeFrequency, float alphaScale, float gainValue) {
  float f = relativeFrequency > 0.0f ? (relativeFrequency < kRelativeFrequencyLimit ? relativeFrequency
                                                                                     : kRelativeFrequencyLimit)
                                     : 0.0f;
  float w0 = 6.28318f * f;
  float c = std::cos(w0);
  float A = std::pow(10.0f, Unit(gainValue) - 0.5f);
  float alpha = std::sin(w0) * alphaScale;
  float r = 2.0f * std::sqrt(A) * alpha;
  float a0, a1, a2, b0, b1, b2;
  if (shape == kEqLowShelf) {
    a0 = (A + 1) + (A - 1) * c + r;
    a1 = -2 * ((A - 1) + (A + 1) * c);
    a2 = (A + 1) + (A - 1) * c - r;
    b0 = A * ((A + 1) - (A - 1) * c + r);
    b1 = 2 * A * ((A - 1) - (A + 1) * c);
    b2 = A * ((A + 1) - (A - 1) * c - r);
  } else if (shape == kEqHighShelf) {
    a0 = (A + 1) - (A - 1) * c + r;
    a1 = 2 * ((A - 1) - (A + 1) * c);
    a2 = (A + 1) - (A - 1) * c - r;
    b0 = A * ((A + 1) + (A - 1) * c + r);
    b1 = -2 * A * ((A - 1) + (A + 1) * c);
    b2 = A * ((A + 1) + (A - 1) * c - r);
  } else {
    a0 = 1 + alpha / A;
    b0 = 1 + alpha * A;
    b1 = a1 = -2 * c;
    b2 = 1 - alpha * A;
    a2 = 1 - alpha / A;
  }
  // a0 is at least 1 for a peaking band and (A + 1) - |A - 1| > 0 for the
  // shelves, so the division is safe for every gain.
  band->b0 = b0 / a0;
  band->b1 = b1 / a0;
  band->b2 = b2 / a0;
  band->a1 = a1 / a0;
  band->a2 = a2 / a0;
}

static void EqProcess(EffectEq* eq, const EffectsContext* context, int32_t instance, float* left, float* right,
                      uint32_t frameCount) {
  const float* p = context->parameters;
  for (uint32_t b = 0; b < kEffectsEqBandCount; b++) {
    EQBandDesign(&eq->bands[b], kEqShapes[b], kEqFrequencies[b] / context->sampleRate, kEqAlphaScale,
                 p[kParamEqBass + 3 * b + instance]);
  }
  float* channels[2] = {left, right};
  for (int ch = 0; ch < 2; ch++) {
    float* io = channels[ch];
    for (uint32_t b = 0; b < kEffectsEqBandCount; b++) {
      EffectEqBand* band = &eq->bands[b];
      float b0 = band->b0, b1 = band->b1, b2 = band->b2, a1 = band->a1, a2 = band->a2;
      float x1 = band->x1[ch], x2 = band->x2[ch], y1 = band->y1[ch], y2 = band->y2[ch];
      for (uint32_t n = 0; n < frameCount; n++) {
        float x = io[n];
        float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        io[n] = y;
      }
      band->x1[ch] = x1;
      band->x2[ch] = x2;
      band->y1[ch] = y1;
      band->y2[ch] = y2;
    }
  }
}

// ---------------------------------------------------------------------------
// Bitcrusher

static void BitcrusherProcess(EffectBitcrusher* crusher, const EffectsContext* context, int32_t instance,
                              float* left, float* right, uint32_t frameCount) {
  const float* p = context->parameters;
  float mix = Unit(p[kParamBitcrusherMix + instance]);
  float bits = Unit(p[kParamBitcrusherBits + instance]);
  float bits7 = bits * bits * bits * bits * bits * bits * bits;
  float levels = 1.5f + 2048.0f * bits7;
  float levelsFloor = std::floor(levels);
  float inverseLevels = 1.0f / levels;
  float step = 80.0f * std::pow(537.5f, Unit(p[kParamBitcrusherRate + instance])) / context->sampleRate;
  if (step > 1.0f) step = 1.0f;
  int32_t mask = 1 << (int32_t)(Unit(p[kParamBitcrusherFlipper + instance]) * 15.9984f);

  float phase = crusher->phase, heldLeft = crusher->heldLeft, heldRight = crusher->heldRight;
  for (uint32_t n = 0; n < frameCount; n++) {
    phase += step;
    if (phase >= 1.0f) {
      phase -= 1.0f;
      heldLeft = left[n];
      heldRight = right[n];
    }
    float held[2] = {heldLeft, heldRight};
    float* io[2] = {left, right};
    for (int ch = 0; ch < 2; ch++) {
      float h = held[ch] > -1.0f ? (held[ch] < 1.0f ? held[ch] : 1.0f) : -1.0f;  // NaN holds -1
      int32_t q = (int32_t)(h * 32767.0f);
      int32_t flipped = q == 0 ? 0 : (int32_t)(int16_t)(uint16_t)(q ^ mask);
      float y = std::floor(levels * (1.0f + flipped / 32767.0f)) * inverseLevels - levelsFloor * inverseLevels;
      io[ch][n] = y * mix + io[ch][n] * (1.0f - mix);
    }
  }
  crusher->phase = phase;
  crusher->heldLeft = heldLeft;
  crusher->heldRight = heldRight;
}

// ---------------------------------------------------------------------------
// Flanger

static void FlangerProcess(EffectsState* state, const EffectsContext* context, int32_t instance,
                           const EffectSlotSelection* selections, float* left, float* right, uint32_t frameCount) {
  EffectFlanger* flanger = &state->flanger[instance];
  float sampleRate = context->sampleRate;
  uint32_t length = (uint32_t)(sampleRate * kFlangerBufferSeconds + kBufferMarginSamples);
  if (!BufferAcquire(state, &flanger->buffer, EffectKindFlanger, instance, length, selections)) return;
  length = flanger->buffer.length;

  const float* p = context->parameters;
  float mix = Unit(p[kParamFlangerMix + instance]);
  float delay = Unit(p[kParamFlangerDelay + instance]);
  float depth = Unit(p[kParamFlangerDepth + instance]);
  float speed = Unit(p[kParamFlangerSpeed + instance]);
  float delay2 = delay * delay, depth2 = depth * depth;
  float d0 = 0.0001f + 0.0199f * delay2 * delay2;
  float d1 = 0.00005f + 0.00995f * depth2 * depth2;
  float feedback = 1.8f * Unit(p[kParamFlangerFeedback + instance]) - 0.9f;
  float speedHz = speed >= 0.5f ? 95.0f * speed - 45.0f : 5.0f * speed;
  float phaseIncrement = 2.0f * speedHz / sampleRate;
  // A delay that outgrew a smaller buffer (pool sized for a lower rate) stays inside it.
  double maximumDelay = (double)length - 2.0;

  float* bufferLeft = flanger->buffer.left;
  float* bufferRight = flanger->buffer.right;
  uint32_t write = flanger->buffer.writeIndex;
  float phase = flanger->phase;
  for (uint32_t n = 0; n < frameCount; n++) {
    float tri = phase >= 0.5f ? 3.0f - 4.0f * phase : 4.0f * phase - 1.0f;
    phase += phaseIncrement;
    if (phase >= 1.0f) phase -= 1.0f;
    double delaySamples = (double)(d0 + d1 * (1.0f + tri)) * sampleRate;
    if (delaySamples > maximumDelay) delaySamples = maximumDelay;
    float readLeft = BufferRead(bufferLeft, length, write, delaySamples);
    float readRight = BufferRead(bufferRight, length, write, 0.75 * delaySamples);
    float inLeft = left[n], inRight = right[n];
    bufferLeft[write] = inLeft + readLeft * feedback;
    bufferRight[write] = inRight + readRight * feedback;
    if (++write >= length) write = 0;
    left[n] = readLeft * mix + inLeft * (1.0f - mix);
    right[n] = readRight * mix + inRight * (1.0f - mix);
  }
  flanger->buffer.writeIndex = write;
  flanger->phase = phase;
}

// ---------------------------------------------------------------------------
// Pattern delay

static void PatternDelayProcess(EffectsState* state, const EffectsContext* context, double samplesPerBeat,
                                int32_t instance, const EffectSlotSelection* selections, float* left, float* right,
                                uint32_t frameCount) {
  EffectPatternDelay* delay = &state->patternDelay[instance];
  const float* p = context->parameters;
  float mix = Unit(p[kParamPatternDelayMix + instance]);
  if (mix == 0.0f) return;
  float sampleRate = context->sampleRate;
  uint32_t length =
      (uint32_t)(sampleRate * kPatternDelayMarginSeconds + samplesPerBeat * 4.0 + kBufferMarginSamples);
  if (!BufferAcquire(state, &delay->buffer, EffectKindPatternDelay, instance, length, selections)) return;
  length = delay->buffer.length;

  // Tap gains are levels in [0, 1]; anything else in the patch data reads as 0 or 1.
  float gainsLeft[kPatternDelayTapCount + 1], gainsRight[kPatternDelayTapCount + 1];
  bool stereo = p[kParamPatternDelayStereo + instance] > 0.5f;
  for (uint32_t k = 0; k <= kPatternDelayTapCount; k++) {
    float gl = 0.0f, gr = 0.0f;
    if (context->shapes != nullptr) {
      gl = Unit(context->shapes->tapGains[instance][2 * k]);
      gr = stereo ? Unit(context->shapes->tapGains[instance][2 * k + 1]) : gl;
    }
    gainsLeft[k] = gl;
    gainsRight[k] = gr;
  }
  float G = OnePoleCoefficient(kPatternDelayHighPassHz, sampleRate);
  delay->coefficient = G;
  double tapSpacing = samplesPerBeat / 4.0;
  double maximumDelay = (double)length - 2.0;
  float sweepIncrement = kPatternDelaySweepHz / sampleRate;
  float sweepDepth = 0.001f * sampleRate;

  float* bufferLeft = delay->buffer.left;
  float* bufferRight = delay->buffer.right;
  uint32_t write = delay->buffer.writeIndex;
  float phase = delay->phase;
  float stateLeft = delay->highPassState[0], stateRight = delay->highPassState[1];
  for (uint32_t n = 0; n < frameCount; n++) {
    float inLeft = left[n], inRight = right[n];
    bufferLeft[write] = inLeft;
    bufferRight[write] = inRight;
    if (++write >= length) write = 0;
    float tri = phase >= 0.5f ? 3.0f - 4.0f * phase : 4.0f * phase - 1.0f;
    phase += sweepIncrement;
    if (phase >= 1.0f) phase -= 1.0f;
    double sweep = (1.0f + tri) * sweepDepth;

    float wetLeft = gainsLeft[0] * inLeft, wetRight = gainsRight[0] * inRight;
    for (uint32_t k = 1; k <= kPatternDelayTapCount; k++) {
      if (gainsLeft[k] == 0.0f && gainsRight[k] == 0.0f) continue;
      double at = k * tapSpacing + sweep;
      if (at > maximumDelay) at = maximumDelay;
      if (gainsLeft[k] != 0.0f) wetLeft += gainsLeft[k] * BufferRead(bufferLeft, length, write, at);
      if (gainsRight[k] != 0.0f) wetRight += gainsRight[k] * BufferRead(bufferRight, length, write, at);
    }
    float v = (wetLeft - stateLeft) * G;
    float low = v + stateLeft;
    stateLeft = low + v;
    float highLeft = wetLeft - low;
    v = (wetRight - stateRight) * G;
    low = v + stateRight;
    stateRight = low + v;
    float highRight = wetRight - low;
    left[n] = inLeft * (1.0f - mix) + highLeft * mix;
    right[n] = inRight * (1.0f - mix) + highRight * mix;
  }
  delay->buffer.writeIndex = write;
  delay->phase = phase;
  delay->highPassState[0] = stateLeft;
  delay->highPassState[1] = stateRight;
}

// ---------------------------------------------------------------------------
// Delay line

static void DelayLineProcess(EffectsState* state, const EffectsContext* context, double samplesPerBeat,
                             int32_t instance, const EffectSlotSelection* selections, float* left, float* right,
                             uint32_t frameCount) {
  EffectDelayLine* line = &state->delayLine[instance];
  uint32_t length = (uint32_t)(samplesPerBeat * 4.0 + kBufferMarginSamples);
  if (!BufferAcquire(state, &line->buffer, EffectKindDelayLine, instance, length, selections)) return;
  length = line->buffer.length;

  const float* p = context->parameters;
  float dry = Unit(p[kParamDelayLineDry + instance]);
  float wet = Unit(p[kParamDelayLineWet + instance]);
  float pan = Unit(p[kParamDelayLinePan + instance]);
  float feedback = Unit(p[kParamDelayLineFeedback + instance]);
  double delay = 4.0 + Unit(p[kParamDelayLineTime + instance]) * 4.0 * samplesPerBeat;
  if (delay > (double)length - 2.0) delay = (double)length - 2.0;
  float gainLeft = wet * (pan >= 0.5f ? 2.0f - 2.0f * pan : 1.0f);
  float gainRight = wet * (pan > 0.5f ? 1.0f : 2.0f * pan);

  float* bufferLeft = line->buffer.left;
  float* bufferRight = line->buffer.right;
  uint32_t write = line->buffer.writeIndex;
  for (uint32_t n = 0; n < frameCount; n++) {
    float wetLeft = gainLeft * BufferRead(bufferLeft, length, write, delay);
    float wetRight = gainRight * BufferRead(bufferRight, length, write, delay);
    float inLeft = left[n], inRight = right[n];
    left[n] = dry * inLeft + wetLeft;
    right[n] = dry * inRight + wetRight;
    bufferLeft[write] = inLeft + feedback * wetLeft;
    bufferRight[write] = inRight + feedback * wetRight;
    if (++write >= length) write = 0;
  }
  line->buffer.writeIndex = write;
}

// ---------------------------------------------------------------------------
// Slot chain

bool EngineEffectsProcess(EffectsState* state, const EffectsContext* context, float* left, float* right,
                          uint32_t frameCount) {
  const float* p = context->parameters;
  if (p[kParamBypassEffects] >= 0.5f) return false;
  float sampleRate = context->sampleRate;
  if (!(sampleRate >= 1.0f && sampleRate < 1e7f)) return false;

  // The host's tempo: a missing or absurd one reads as 120 BPM or the
  // shortest beat; the buffered effects clamp it further so that a bar fits
  // the pool (a bar at 20 BPM plays as a bar at the slowest tempo that fits).
  double samplesPerBeat = context->samplesPerBeat;
  if (!std::isfinite(samplesPerBeat) || samplesPerBeat <= 0.0) samplesPerBeat = kDefaultBeatSeconds * sampleRate;
  if (samplesPerBeat < kMinimumBeatSeconds * sampleRate) samplesPerBeat = kMinimumBeatSeconds * sampleRate;
  double bufferedBeat = samplesPerBeat;
  double beatLimit = ((double)state->poolCapacity - 2.0 * kBufferMarginSamples -
                      (double)sampleRate * kPatternDelayMarginSeconds) / 4.0;
  if (bufferedBeat > beatLimit) bufferedBeat = beatLimit;

  EffectSlotSelection selections[kEffectsSlotCount];
  for (uint32_t s = 0; s < kEffectsSlotCount; s++) selections[s] = EffectSlotSelect(p[kParamEffectSlot1 + s]);

  bool delayRan = false;
  for (uint32_t s = 0; s < kEffectsSlotCount; s++) {
    int32_t instance = selections[s].instance;
    switch (selections[s].kind) {
      case EffectKindTrancegate:
        if (p[kParamTrancegateEnable + instance] > 0.5f)
          TrancegateProcess(context, samplesPerBeat, instance, left, right, frameCount);
        break;
      case EffectKindEq:
        if (p[kParamEqEnable + instance] > 0.5f) EqProcess(&state->eq[instance], context, instance, left, right, frameCount);
        break;
      case EffectKindBitcrusher:
        if (p[kParamBitcrusherEnable + instance] > 0.5f)
          BitcrusherProcess(&state->bitcrusher[instance], context, instance, left, right, frameCount);
        break;
      case EffectKindFlanger:
        if (p[kParamFlangerEnable + instance] > 0.5f)
          FlangerProcess(state, context, instance, selections, left, right, frameCount);
        break;
      case EffectKindPatternDelay:
        if (p[kParamPatternDelayEnable + instance] > 0.5f) {
          delayRan = true;
          if (bufferedBeat >= 1.0)
            PatternDelayProcess(state, context, bufferedBeat, instance, selections, left, right, frameCount);
        } else {
          BufferRelease(state, &state->patternDelay[instance].buffer);
        }
        break;
      case EffectKindDelayLine:
        if (p[kParamDelayLineEnable + instance] > 0.5f) {
          delayRan = true;
          if (bufferedBeat >= 1.0)
            DelayLineProcess(state, context, bufferedBeat, instance, selections, left, right, frameCount);
        } else {
          BufferRelease(state, &state->delayLine[instance].buffer);
        }
        break;
      default: break;
    }
  }
  return delayRan;
}
