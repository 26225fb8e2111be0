// Effects: slot selection, the six effect kinds, the buffer pool.
//
// Map:
//   parameter numbers and limits
//   helpers                     clamping, one-pole coefficient, slot values
//   buffer pool                 initialise, acquire, release, reset
//   trancegate, EQ, bitcrusher, flanger, pattern delay, delay line
//   slot chain                  EngineEffectsProcess
//
// Coefficients are computed once per call (a control block), and the costly
// ones only when their inputs moved; the sample loops (EffectsKernel.inl,
// one build per instruction-set level) do plain arithmetic on the pool's
// memory. Every parameter and the
// tempo are clamped on the way in, and tap gains from the patch data are
// taken as levels in [0, 1], so no setting or stored patch can make an
// effect produce NaN or infinity or read outside its buffer.
#include "engine/effects/Effects.h"
#include "engine/ParameterTable.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/Memory.h"
#include "engine/ShapeData.h"
#include "engine/effects/EffectsKernel.h"

// ---------------------------------------------------------------------------
// Effect parameters are named for instance 1 (ParameterTable.h); instance i
// adds i to the number.

constexpr uint32_t kSlotKindStride = 32;
constexpr int32_t kSlotLastIndex = 95; // (v - 1) above this is skipped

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
static_assert(kEffectsTapGainCount == kShapeTapGainCount, "the taps keep a copy of the patch's gains");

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
    buffer->quiet = 0;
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
        state->patternDelay[i].coefficientSampleRate = 0.0f;
        state->patternDelay[i].taps.laidOut = false;
        BufferForget(&state->patternDelay[i].buffer);
        BufferForget(&state->delayLine[i].buffer);
    }
    for (uint32_t b = 0; b < kEffectsPoolBlockCount; b++) state->pool[b].ownerKind = -1;
}

bool EngineEffectsInitialise(EffectsState* state, float sampleRate) {
    float rate = sampleRate >= kEffectsMinSampleRate
                     ? (sampleRate <= kEffectsMaxSampleRate ? sampleRate : kEffectsMaxSampleRate)
                     : kEffectsMinSampleRate;
    if (state->kernels == nullptr) state->kernels = EffectsKernelsSelect();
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

void EngineEffectsTouchMemory(EffectsState* state) {
    // calloc's pages read as zero without being mapped (and a memset of zeros
    // after it is dropped by the compiler): each is written once here.
    for (uint32_t b = 0; b < kEffectsPoolBlockCount; b++)
        MemoryTouchPages(state->pool[b].samples, (size_t)state->poolCapacity * 2 * sizeof(float));
}

bool EngineEffectsUseLevel(EffectsState* state, EffectsKernelLevel level) {
    const EffectsKernels* kernels = EffectsKernelsForLevel(level);
    if (kernels == nullptr) return false;
    state->kernels = kernels;
    return true;
}

void EngineEffectsShutdown(EffectsState* state) {
    PoolFree(state);
    EngineEffectsReset(state);
}

// Gives `buffer` `length` samples per channel of pool memory, clearing it when
// newly taken or when the length changed. False when there is no memory.
static bool BufferAcquire(EffectsState* state, EffectBuffer* buffer, int32_t kind, int32_t instance, uint32_t length,
                          const EffectSlotSelection* selections) {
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
                selected |= selections[s].kind == state->pool[b].ownerKind &&
                            selections[s].instance == state->pool[b].ownerInstance;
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
        buffer->quiet = length;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Trancegate

static void TrancegateProcess(const EffectsContext* context, double samplesPerBeat, int32_t instance, float* left,
                              float* right, uint32_t frameCount) {
    const float* p = context->parameters;
    float mix = Unit(p[kParameterTrancegateMix + instance]);
    uint16_t patternLeft = 0, patternRight = 0;
    if (context->shapes != nullptr) {
        patternLeft = context->shapes->stepPatterns[2 * instance];
        patternRight = p[kParameterTrancegateStereo + instance] >= 0.5f
                           ? context->shapes->stepPatterns[2 * instance + 1]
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
    float f = relativeFrequency > 0.0f
                  ? (relativeFrequency < kRelativeFrequencyLimit ? relativeFrequency : kRelativeFrequencyLimit)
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

static void EqProcess(EffectsState* state, const EffectsContext* context, int32_t instance, float* left, float* right,
                      uint32_t frameCount) {
    EffectEq* eq = &state->eq[instance];
    const float* p = context->parameters;
    // A design costs a cosine, sine, power and root: only when a gain or the rate moved.
    for (uint32_t b = 0; b < kEffectsEqBandCount; b++) {
        EffectEqBand* band = &eq->bands[b];
        float frequency = kEqFrequencies[b] / context->sampleRate;
        float gain = Unit(p[kParameterFiveBandEQBass + 3 * b + instance]);
        if (frequency == band->designedFrequency && gain == band->designedGain) continue;
        EQBandDesign(band, kEqShapes[b], frequency, kEqAlphaScale, gain);
        band->designedFrequency = frequency;
        band->designedGain = gain;
    }
    state->kernels->eq(eq, left, right, frameCount);
}

// ---------------------------------------------------------------------------
// Bitcrusher

static void BitcrusherProcess(EffectsState* state, const EffectsContext* context, int32_t instance, float* left,
                              float* right, uint32_t frameCount) {
    const float* p = context->parameters;
    float bits = Unit(p[kParameterBitcrusherBits + instance]);
    float bits2 = bits * bits;
    BitcrusherBlock block;
    block.mix = Unit(p[kParameterBitcrusherMix + instance]);
    block.levels = 1.5f + 2048.0f * bits2 * bits2 * bits2 * bits;
    block.levelsFloor = std::floor(block.levels);
    block.inverseLevels = 1.0f / block.levels;
    EffectBitcrusher* crusher = &state->bitcrusher[instance];
    float rate = Unit(p[kParameterBitcrusherRateReducer + instance]);
    if (rate != crusher->stepRate || context->sampleRate != crusher->stepSampleRate || crusher->step == 0.0f) {
        float step = 80.0f * std::pow(537.5f, rate) / context->sampleRate;
        crusher->step = step < 1.0f ? step : 1.0f;
        crusher->stepRate = rate;
        crusher->stepSampleRate = context->sampleRate;
    }
    block.step = crusher->step;
    block.mask = 1 << (int32_t)(Unit(p[kParameterBitcrusherFlipper + instance]) * 15.9984f);
    state->kernels->bitcrusher(crusher, &block, left, right, frameCount);
}

// ---------------------------------------------------------------------------
// Flanger

static void FlangerProcess(EffectsState* state, const EffectsContext* context, int32_t instance,
                           const EffectSlotSelection* selections, float* left, float* right, uint32_t frameCount) {
    EffectFlanger* flanger = &state->flanger[instance];
    float sampleRate = context->sampleRate;
    uint32_t length = (uint32_t)(sampleRate * kFlangerBufferSeconds + kBufferMarginSamples);
    if (!BufferAcquire(state, &flanger->buffer, EffectKindFlanger, instance, length, selections)) return;

    const float* p = context->parameters;
    float delay = Unit(p[kParameterFlangerDelay + instance]);
    float depth = Unit(p[kParameterFlangerDepth + instance]);
    float speed = Unit(p[kParameterFlangerSpeed + instance]);
    float delay2 = delay * delay, depth2 = depth * depth;
    float speedHz = speed >= 0.5f ? 95.0f * speed - 45.0f : 5.0f * speed;
    FlangerBlock block;
    block.mix = Unit(p[kParameterFlangerMix + instance]);
    block.feedback = 1.8f * Unit(p[kParameterFlangerFeedback + instance]) - 0.9f;
    block.d0Samples = (0.0001f + 0.0199f * delay2 * delay2) * sampleRate;
    block.d1Samples = (0.00005f + 0.00995f * depth2 * depth2) * sampleRate;
    block.phaseIncrement = 2.0f * speedHz / sampleRate;
    // A delay that outgrew a smaller buffer (pool sized for a lower rate) stays inside it.
    block.maximumDelay = (double)flanger->buffer.length - 2.0;
    state->kernels->flanger(flanger, &block, left, right, frameCount);
}

// ---------------------------------------------------------------------------
// Pattern delay

// Lays the taps out from the patch's gains, the beat and the buffer, unless
// they are what the taps were last laid out from.
static void PatternDelayLayTaps(EffectPatternDelayTaps* taps, const float* gains, bool stereo, double samplesPerBeat,
                                uint32_t length, float sampleRate, float sweepDepth) {
    bool hasGains = gains != nullptr;
    if (taps->laidOut && taps->hasGains == hasGains && taps->stereo == stereo &&
        taps->samplesPerBeat == samplesPerBeat && taps->length == length && taps->sampleRate == sampleRate &&
        (!hasGains || std::memcmp(taps->gains, gains, sizeof taps->gains) == 0))
        return;
    taps->laidOut = true;
    taps->hasGains = hasGains;
    taps->stereo = stereo;
    taps->samplesPerBeat = samplesPerBeat;
    taps->length = length;
    taps->sampleRate = sampleRate;
    if (hasGains) std::memcpy(taps->gains, gains, sizeof taps->gains);
    taps->behindRun = -1;
    // Tap gains are levels in [0, 1]; anything else in the patch data reads as 0 or 1.
    taps->directLeft = gains ? Unit(gains[0]) : 0.0f;
    taps->directRight = gains ? (stereo ? Unit(gains[1]) : taps->directLeft) : 0.0f;
    // The longest read (tap delay plus the full sweep) stays two samples inside the buffer.
    double longest = (double)length - 2.0 - 2.0 * sweepDepth - 1.0;
    taps->tapCount = 0;
    // The kernel works out positions for whole vectors of taps: the unused ones read as zero.
    std::memset(taps->tapWhole, 0, sizeof taps->tapWhole);
    std::memset(taps->tapFraction, 0, sizeof taps->tapFraction);
    for (uint32_t k = 1; gains != nullptr && k <= kPatternDelayTapCount; k++) {
        float gl = Unit(gains[2 * k]);
        float gr = stereo ? Unit(gains[2 * k + 1]) : gl;
        if (gl == 0.0f && gr == 0.0f) continue;
        double at = k * samplesPerBeat / 4.0;
        if (at > longest) at = longest > 0.0 ? longest : 0.0;
        double whole = std::floor(at);
        uint32_t t = taps->tapCount++;
        taps->tapWhole[t] = (int32_t)whole;
        taps->tapFraction[t] = (float)(at - whole);
        taps->gainLeft[t] = gl;
        taps->gainRight[t] = gr;
    }
}

static void PatternDelayProcess(EffectsState* state, const EffectsContext* context, double samplesPerBeat,
                                int32_t instance, const EffectSlotSelection* selections, float* left, float* right,
                                uint32_t frameCount) {
    EffectPatternDelay* delay = &state->patternDelay[instance];
    const float* p = context->parameters;
    float mix = Unit(p[kParameterPatternDelayMix + instance]);
    if (mix == 0.0f) return;
    float sampleRate = context->sampleRate;
    uint32_t length = (uint32_t)(sampleRate * kPatternDelayMarginSeconds + samplesPerBeat * 4.0 + kBufferMarginSamples);
    if (!BufferAcquire(state, &delay->buffer, EffectKindPatternDelay, instance, length, selections)) return;
    length = delay->buffer.length;

    PatternDelayBlock block;
    block.mix = mix;
    if (delay->coefficientSampleRate != sampleRate) {
        delay->coefficient = OnePoleCoefficient(kPatternDelayHighPassHz, sampleRate);
        delay->coefficientSampleRate = sampleRate;
    }
    block.coefficient = delay->coefficient;
    block.sweepIncrement = kPatternDelaySweepHz / sampleRate;
    block.sweepDepth = 0.001f * sampleRate;
    bool stereo = p[kParameterPatternDelayStereo + instance] > 0.5f;
    const float* gains = context->shapes != nullptr ? context->shapes->tapGains[instance] : nullptr;
    PatternDelayLayTaps(&delay->taps, gains, stereo, samplesPerBeat, length, sampleRate, block.sweepDepth);
    state->kernels->patternDelay(delay, &block, left, right, frameCount);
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
    float wet = Unit(p[kParameterDelayLineWet + instance]);
    float pan = Unit(p[kParameterDelayLinePan + instance]);
    DelayLineBlock block;
    block.dry = Unit(p[kParameterDelayLineDry + instance]);
    block.feedback = Unit(p[kParameterDelayLineFeedback + instance]);
    block.delay = 4.0 + Unit(p[kParameterDelayLineTime + instance]) * 4.0 * samplesPerBeat;
    if (block.delay > (double)length - 2.0) block.delay = (double)length - 2.0;
    block.gainLeft = wet * (pan >= 0.5f ? 2.0f - 2.0f * pan : 1.0f);
    block.gainRight = wet * (pan > 0.5f ? 1.0f : 2.0f * pan);
    state->kernels->delayLine(line, &block, left, right, frameCount);
}

// ---------------------------------------------------------------------------
// Slot chain

bool EngineEffectsProcess(EffectsState* state, const EffectsContext* context, float* left, float* right,
                          uint32_t frameCount) {
    const float* p = context->parameters;
    if (p[kParameterBypassFX] >= 0.5f) return false;
    if (state->kernels == nullptr) state->kernels = EffectsKernelsForLevel(EffectsKernelBaseline);
    float sampleRate = context->sampleRate;
    if (!(sampleRate >= 1.0f && sampleRate < 1e7f)) return false;

    // The host's tempo: a missing or absurd one reads as 120 BPM or the
    // shortest beat; the buffered effects clamp it further so that a bar fits
    // the pool (a bar at 20 BPM plays as a bar at the slowest tempo that fits).
    double samplesPerBeat = context->samplesPerBeat;
    if (!std::isfinite(samplesPerBeat) || samplesPerBeat <= 0.0) samplesPerBeat = kDefaultBeatSeconds * sampleRate;
    if (samplesPerBeat < kMinimumBeatSeconds * sampleRate) samplesPerBeat = kMinimumBeatSeconds * sampleRate;
    double bufferedBeat = samplesPerBeat;
    double beatLimit =
        ((double)state->poolCapacity - 2.0 * kBufferMarginSamples - (double)sampleRate * kPatternDelayMarginSeconds) /
        4.0;
    if (bufferedBeat > beatLimit) bufferedBeat = beatLimit;

    EffectSlotSelection selections[kEffectsSlotCount];
    for (uint32_t s = 0; s < kEffectsSlotCount; s++) selections[s] = EffectSlotSelect(p[kParameterEffectSlot1 + s]);

    bool delayRan = false;
    for (uint32_t s = 0; s < kEffectsSlotCount; s++) {
        int32_t instance = selections[s].instance;
        // An instance with state runs once a block, in the first slot that
        // selects it: run again on its own output it feeds its state back into
        // itself every block, and an EQ boost or a delay's echo then grows
        // without bound. The stateless trancegate may gate twice.
        bool repeated = false;
        for (uint32_t earlier = 0; earlier < s; earlier++)
            repeated |= selections[earlier].kind == selections[s].kind && selections[earlier].instance == instance;
        if (repeated && selections[s].kind != EffectKindTrancegate) continue;
        switch (selections[s].kind) {
            case EffectKindTrancegate:
                if (p[kParameterTrancegateEnable + instance] > 0.5f)
                    TrancegateProcess(context, samplesPerBeat, instance, left, right, frameCount);
                break;
            case EffectKindEq:
                if (p[kParameterFiveBandEQEnable + instance] > 0.5f)
                    EqProcess(state, context, instance, left, right, frameCount);
                break;
            case EffectKindBitcrusher:
                if (p[kParameterBitcrusherEnable + instance] > 0.5f)
                    BitcrusherProcess(state, context, instance, left, right, frameCount);
                break;
            case EffectKindFlanger:
                if (p[kParameterFlangerEnable + instance] > 0.5f)
                    FlangerProcess(state, context, instance, selections, left, right, frameCount);
                break;
            case EffectKindPatternDelay:
                if (p[kParameterPatternDelayEnable + instance] > 0.5f) {
                    delayRan = true;
                    if (bufferedBeat >= 1.0)
                        PatternDelayProcess(state, context, bufferedBeat, instance, selections, left, right,
                                            frameCount);
                } else {
                    BufferRelease(state, &state->patternDelay[instance].buffer);
                }
                break;
            case EffectKindDelayLine:
                if (p[kParameterDelayLineEnable + instance] > 0.5f) {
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
