// Modulation: envelopes, LFOs, math modulators and the 30 fixed assignments.
//
// Map:
//   parameter numbers           where each modulator reads its settings
//   helpers                     clamping, discrete values, the tempo
//   assignments                 resolved once per render
//   start and fetch             note-on, settings per block
//   envelopes, LFOs, math       one control block each
//   update and restore          the per-block entry of every voice
//   display feed                amounts, history, indicators
//
// Every value read from the snapshot is clamped on the way in, and every
// division has a guarded divisor, so zero times, zero rates, a missing tempo
// or a hostile patch value never put NaN or infinity into a source.
#include "engine/modulation/Modulation.h"
#include <atomic>
#include <bit>

#include <cmath>
#include <cstring>

#include "engine/CpuFeatures.h"
#include "engine/DisplayFeed.h"
#include "engine/ParameterTable.h"
#include "engine/ValueTypeTable.h"
#include "engine/modulation/ModulationCurve.h"
#include "engine/modulation/ModulationEnvelope.h"

// ---------------------------------------------------------------------------
// Parameter families are instance-major: a field's first parameter plus the
// instance index. The assignments of one modulator step by the instance
// count of its family.
constexpr uint32_t kEnvelopeAssignmentStride = 3;
constexpr uint32_t kLfoAssignmentStride = 3;
constexpr uint32_t kMathAssignmentStride = 2;

// Curves the modulators read.
constexpr int kCurveMath1 = 13;
constexpr int kCurveLfo1 = 18;

// Fixed shapes of the amplitude envelope's attack, decay and release.
constexpr float kAmpAttackCurve = 0.5f;
constexpr float kAmpDecayCurve = 0.4f;
constexpr float kAmpReleaseCurve = 0.4f;

constexpr float kEnvelopeTimeScaleSeconds = 32.0f; // time = 32 v^5 s
constexpr float kRateScaleHz = 100.0f;             // LFO and S&H rate = 100 v^4 Hz

// Lengths in beats of the 27 tempo-sync rates ("8/1" ... "1/32T").
static const float kTempoSyncBeats[27] = {32.0f,     24.0f,     21.333334f, 16.0f,     12.0f,     10.666667f, 8.0f,
                                          6.0f,      5.333333f, 4.0f,       3.0f,      2.666667f, 2.0f,       1.5f,
                                          1.333333f, 1.0f,      0.75f,      0.666667f, 0.5f,      0.375f,     0.333333f,
                                          0.25f,     0.1875f,   0.166667f,  0.125f,    0.09375f,  0.083333f};

// Beat length used when the host reports none (120 BPM) and the fastest beat
// taken from a host (a beat shorter than 1 ms is not a tempo).
constexpr double kDefaultBeatSeconds = 0.5;
constexpr double kMinimumBeatSeconds = 0.001;

// ---------------------------------------------------------------------------
// Helpers

static inline float Unit(float v) { return ModulationUnit(v); }

// Finite value or 0.
static inline float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// A discrete parameter value as a whole number; -1 for anything that is not
// a plausible one (negative, NaN, huge).
static inline int32_t Discrete(float v) {
    if (!(v >= 0.0f && v < 65536.0f)) return -1;
    return (int32_t)(v + 0.5f);
}

static inline float EnvelopeSeconds(float v) {
    float u = Unit(v);
    float u2 = u * u;
    return kEnvelopeTimeScaleSeconds * u2 * u2 * u;
}

static inline double SafeSamplesPerBeat(double samplesPerBeat, float sampleRate) {
    double minimum = kMinimumBeatSeconds * sampleRate;
    if (!std::isfinite(samplesPerBeat) || samplesPerBeat <= 0.0) return kDefaultBeatSeconds * sampleRate;
    return samplesPerBeat < minimum ? minimum : samplesPerBeat;
}

// phase - floor(phase). A phase advances by less than one cycle per block
// at any usual rate, so the floor is mostly 0 or 1 and needs no rounding.
static inline double Fraction(double phase) {
    if (phase >= 0.0 && phase < 1.0) return phase;
    if (phase >= 1.0 && phase < 2.0) return phase - 1.0;
    return phase - std::floor(phase);
}

static inline bool SafeSampleRate(float sampleRate) { return std::isfinite(sampleRate) && sampleRate >= 1.0f; }

// 1 / sample rate, or 0 for a rate that is none (modulators then stand still).
static inline float InverseSampleRate(float sampleRate) {
    return SafeSampleRate(sampleRate) ? 1.0f / sampleRate : 0.0f;
}

// ---------------------------------------------------------------------------
// Assignments

// True for a parameter the modulators fetch: amp and envelope settings, LFO
// rates, math rates and smoothing, and the amounts of the 30 assignments.
static constexpr bool ModulationIsSetting(int32_t p) {
    if (p >= (int32_t)kParameterAmpAttackTime && p <= (int32_t)kParameterAmpSustainLevel) return true;
    if (p >= (int32_t)kParameterEnvelope1DelayTime && p <= (int32_t)kParameterEnvelope3ReleaseCurve) return true;
    if (p >= (int32_t)kParameterEnvelope1Assignment1Amount && p <= (int32_t)kParameterEnvelope3Assignment3Amount)
        return true;
    if (p >= (int32_t)kParameterLFO1Rate && p <= (int32_t)kParameterLFO3Rate) return true;
    if (p >= (int32_t)kParameterLFO1Assignment1Amount && p <= (int32_t)kParameterLFO3Assignment3Amount) return true;
    if (p >= (int32_t)kParameterMath1SHRate && p <= (int32_t)kParameterMath2Smoothing) return true;
    if (p >= (int32_t)kParameterMath1Assignment1Amount && p <= (int32_t)kParameterMath2Assignment3Amount) return true;
    int32_t m = p - (int32_t)kParameterMatrixAmount1; // matrix amounts 1, 2, 4, 5, 7, 8 sound
    return m == 0 || m == 1 || m == 3 || m == 4 || m == 6 || m == 7;
}

static constexpr bool ParameterIn(int32_t p, uint32_t first, uint32_t count) {
    return p >= (int32_t)first && p < (int32_t)(first + count);
}

// The settings behind the steps a block works out for its voices.
static constexpr bool ModulationIsStepSetting(int32_t p) {
    return ParameterIn(p, kParameterLFO1Rate, kModulationLfoCount) ||
           ParameterIn(p, kParameterMath1SHRate, kModulationMathCount) ||
           ParameterIn(p, kParameterMath1Smoothing, kModulationMathCount);
}

// The settings the modulators fetch, in parameter order.
struct SettingParameters {
    int16_t parameter[kModulationSettingCount];
};
static constexpr SettingParameters kSettingParameters = [] {
    SettingParameters list = {};
    uint32_t count = 0;
    for (int32_t p = 0; p < (int32_t)kModulationParameterCount; p++)
        if (ModulationIsSetting(p) && count < kModulationSettingCount) list.parameter[count++] = (int16_t)p;
    return list;
}();
static_assert(
    [] {
        uint32_t count = 0;
        for (int32_t p = 0; p < (int32_t)kModulationParameterCount; p++) count += ModulationIsSetting(p) ? 1 : 0;
        return count;
    }() == kModulationSettingCount,
    "kModulationSettingCount counts the settings");

// Source parameter (or -1 for a fixed source), destination and amount
// parameter of each assignment, in the order they are applied.
struct AssignmentLayout {
    int16_t sourceParameter;
    int8_t fixedSource;
    int16_t destinationParameter;
    int16_t amountParameter;
};

static AssignmentLayout AssignmentAt(uint32_t k) {
    static const uint8_t kMatrixSlot[6] = {0, 1, 3, 4, 6, 7}; // destinations/amounts 1, 2, 4, 5, 7, 8
    if (k < 6) {
        return {(int16_t)(kParameterMatrixSource1 + k / 2), -1,
                (int16_t)(kParameterMatrixDestination1 + kMatrixSlot[k]),
                (int16_t)(kParameterMatrixAmount1 + kMatrixSlot[k])};
    }
    if (k < 15) {
        uint32_t n = (k - 6) / 3, j = (k - 6) % 3;
        return {-1, (int8_t)(ModulationSourceLfo1 + n),
                (int16_t)(kParameterLFO1Assignment1Destination + kLfoAssignmentStride * j + n),
                (int16_t)(kParameterLFO1Assignment1Amount + kLfoAssignmentStride * j + n)};
    }
    if (k < 24) {
        uint32_t n = (k - 15) / 3, j = (k - 15) % 3;
        return {-1, (int8_t)(ModulationSourceEnvelope1 + n),
                (int16_t)(kParameterEnvelope1Assignment1Destination + kEnvelopeAssignmentStride * j + n),
                (int16_t)(kParameterEnvelope1Assignment1Amount + kEnvelopeAssignmentStride * j + n)};
    }
    uint32_t n = (k - 24) / 3, j = (k - 24) % 3;
    return {-1, (int8_t)(ModulationSourceMath1 + n),
            (int16_t)(kParameterMath1Assignment1Destination + kMathAssignmentStride * j + n),
            (int16_t)(kParameterMath1Assignment1Amount + kMathAssignmentStride * j + n)};
}

// A source value v of the source value type: index v - 1, valid 0-23.
static int8_t SourceFromValue(float v) {
    int32_t index = Discrete(v) - 1;
    return (index >= 0 && index < (int32_t)kModulationSourceCount) ? (int8_t)index : (int8_t)-1;
}

void ModulationAssignmentsPrepare(ModulationAssignments* assignments, const float* snapshot, int32_t movingParameter) {
    // What makes a voice's fetched settings differ from the base values: the
    // modulated ones and the moving one (see the serial below).
    int16_t previousDestinations[kModulationAssignmentCount];
    uint32_t previousDestinationCount = assignments->settingDestinationCount;
    std::memcpy(previousDestinations, assignments->settingDestinations, sizeof previousDestinations);
    bool previouslyMoving = assignments->moving;
    assignments->moving = movingParameter >= 0 && ModulationIsSetting(movingParameter);

    assignments->activeCount = 0;
    for (uint32_t k = 0; k < kModulationAssignmentCount; k++) {
        AssignmentLayout layout = AssignmentAt(k);
        int8_t source =
            layout.sourceParameter >= 0 ? SourceFromValue(snapshot[layout.sourceParameter]) : layout.fixedSource;
        int32_t destination = Discrete(snapshot[layout.destinationParameter]) - 1;
        if (destination < 0 || destination >= (int32_t)kModulationParameterCount) destination = -1;
        assignments->source[k] = source;
        assignments->destination[k] = (int16_t)destination;
        if (source >= 0 && destination >= 0) assignments->active[assignments->activeCount++] = (uint8_t)k;
    }
    assignments->readSources = 0;
    for (uint32_t i = 0; i < assignments->activeCount; i++)
        assignments->readSources |= 1u << assignments->source[assignments->active[i]];
    for (uint32_t n = 0; n < kModulationMathCount; n++) {
        assignments->mathSource[n] = SourceFromValue(snapshot[kParameterMath1Source + n]);
        if (assignments->mathSource[n] >= 0) assignments->readSources |= 1u << assignments->mathSource[n];
    }
    // An LFO whose bipolar value is read computes its value: mark it once here.
    static_assert(ModulationSourceLfo1 == 0, "LFO sources first");
    assignments->readSources |= (assignments->readSources >> ModulationSourceLfo1Bipolar) & 7u;
    // Group by destination: a destination's contributions still add up in
    // assignment order, each clamped as it is added.
    // Groups in the order their destinations first appear: count each
    // group's entries, then place them from each group's start on.
    int8_t groupOf[kModulationParameterCount];
    std::memset(groupOf, -1, sizeof groupOf);
    uint8_t groupSize[kModulationAssignmentCount] = {};
    assignments->groupCount = 0;
    for (uint32_t i = 0; i < assignments->activeCount; i++) {
        int16_t d = assignments->destination[assignments->active[i]];
        if (groupOf[d] < 0) {
            groupOf[d] = (int8_t)assignments->groupCount;
            assignments->groupDestination[assignments->groupCount++] = d;
        }
        groupSize[groupOf[d]] += 1;
    }
    uint8_t place[kModulationAssignmentCount];
    for (uint32_t g = 0, start = 0; g < assignments->groupCount; g++) {
        place[g] = (uint8_t)start;
        start += groupSize[g];
    }
    for (uint32_t i = 0; i < assignments->activeCount; i++) {
        uint8_t k = assignments->active[i];
        int16_t d = assignments->destination[k];
        uint32_t at = place[groupOf[d]]++;
        assignments->groupedSource[at] = assignments->source[k];
        assignments->groupedDestination[at] = d;
        assignments->grouped[at] = k;
    }

    assignments->settingDestinationCount = 0;
    for (uint32_t i = 0; i < assignments->activeCount; i++) {
        int16_t d = assignments->destination[assignments->active[i]];
        if (!ModulationIsSetting(d)) continue;
        bool seen = false;
        for (uint32_t j = 0; j < assignments->settingDestinationCount; j++)
            seen |= assignments->settingDestinations[j] == d;
        if (!seen) assignments->settingDestinations[assignments->settingDestinationCount++] = d;
    }
    assignments->stepsModulated = false;
    for (uint32_t i = 0; i < assignments->settingDestinationCount; i++)
        assignments->stepsModulated |= ModulationIsStepSetting(assignments->settingDestinations[i]);
    // A new serial makes every voice fetch all settings again. Between two
    // prepares a voice's settings are the base values except the modulated
    // and the moving ones, which the blocks fetch anyway; so a full fetch is
    // needed only when a setting's base value changed, when the modulated
    // settings are others, or when a setting is or was moving (and at first).
    bool settingsChanged = assignments->serial == 0 || previouslyMoving || assignments->moving ||
                           previousDestinationCount != assignments->settingDestinationCount ||
                           std::memcmp(previousDestinations, assignments->settingDestinations,
                                       previousDestinationCount * sizeof previousDestinations[0]) != 0;
    for (uint32_t i = 0; i < kModulationSettingCount; i++) {
        float value = snapshot[kSettingParameters.parameter[i]];
        settingsChanged |= std::memcmp(&value, &assignments->settingValues[i], sizeof value) != 0;
        assignments->settingValues[i] = value;
    }
    if (settingsChanged) assignments->serial += 1;
    std::memset(&assignments->curveCache, 0, sizeof assignments->curveCache);
    std::memset(&assignments->stepCache, 0, sizeof assignments->stepCache);
}

// Cache slot of each modulator curve: LFOs 1-3 are 0-2, math 1-2 are 3-4.
constexpr int kCacheLfo1 = 0;
constexpr int kCacheMath1 = 3;

// A modulator curve read through the render's cache (exact: same position,
// same value).
static float CurveRead(const ModulationContext* context, int slot, int curve, bool useLoop, float x) {
    if (context->assignments == nullptr) return ModulationCurveReadInline(context->shapes, curve, useLoop, x);
    ModulationCurveCache* cache = &context->assignments->curveCache;
    if (cache->valid[slot] && cache->position[slot] == x && cache->useLoop[slot] == useLoop) return cache->value[slot];
    float value = ModulationCurveReadInline(context->shapes, curve, useLoop, x);
    cache->position[slot] = x;
    cache->useLoop[slot] = useLoop;
    cache->value[slot] = value;
    cache->valid[slot] = 1;
    return value;
}

// ---------------------------------------------------------------------------
// Start and fetch

// Amount parameter of each assignment, in order (Fetch runs every block).
struct AmountTable {
    int16_t parameter[kModulationAssignmentCount];
    constexpr AmountTable() : parameter() {
        const int16_t matrix[6] = {kParameterMatrixAmount1, kParameterMatrixAmount2, kParameterMatrixAmount4,
                                   kParameterMatrixAmount5, kParameterMatrixAmount7, kParameterMatrixAmount8};
        for (uint32_t k = 0; k < 6; k++) parameter[k] = matrix[k];
        for (uint32_t k = 6; k < 15; k++)
            parameter[k] =
                (int16_t)(kParameterLFO1Assignment1Amount + kLfoAssignmentStride * ((k - 6) % 3) + (k - 6) / 3);
        for (uint32_t k = 15; k < 24; k++)
            parameter[k] = (int16_t)(kParameterEnvelope1Assignment1Amount + kEnvelopeAssignmentStride * ((k - 15) % 3) +
                                     (k - 15) / 3);
        for (uint32_t k = 24; k < 30; k++)
            parameter[k] =
                (int16_t)(kParameterMath1Assignment1Amount + kMathAssignmentStride * ((k - 24) % 3) + (k - 24) / 3);
    }
};
static constexpr AmountTable kAmountParameters;

// The assignment whose amount each parameter is, or -1: a block's fetch of a
// modulated amount looks it up instead of searching the 30.
struct AmountIndexTable {
    int8_t assignment[kModulationParameterCount];
    constexpr AmountIndexTable() : assignment() {
        for (uint32_t p = 0; p < kModulationParameterCount; p++) assignment[p] = -1;
        for (uint32_t k = 0; k < kModulationAssignmentCount; k++)
            assignment[kAmountParameters.parameter[k]] = (int8_t)k;
    }
};
static constexpr AmountIndexTable kAmountIndex;
static_assert(
    [] {
        for (uint32_t k = 0; k < kModulationAssignmentCount; k++)
            if (kAmountIndex.assignment[kAmountParameters.parameter[k]] != (int8_t)k) return false;
        return true;
    }(),
    "every assignment has an amount parameter of its own");

// An amount as the factor of its source: 0.5 is none, 0 and 1 the full
// negative and positive range.
static inline float AmountScale(float v) { return 2.0f * Unit(v) - 1.0f; }

// The stage starts of the times just fetched, summed in stage order.
static void EnvelopeStartsUpdate(EnvelopeParameters* p) {
    p->starts[0] = 0.0f;
    p->starts[1] = p->delaySeconds;
    p->starts[2] = p->delaySeconds + p->attackSeconds;
    p->starts[3] = p->delaySeconds + p->attackSeconds + p->holdSeconds;
    p->starts[4] = p->delaySeconds + p->attackSeconds + p->holdSeconds + p->decaySeconds;
}

static void FetchAmpEnvelope(ModulatorState* state, const float* snapshot) {
    EnvelopeParameters* amp = &state->envelopeParameters[0];
    float ampSustain = Unit(snapshot[kParameterAmpSustainLevel]);
    amp->delaySeconds = 0.0f;
    amp->attackSeconds = EnvelopeSeconds(snapshot[kParameterAmpAttackTime]);
    amp->holdSeconds = EnvelopeSeconds(snapshot[kParameterAmpHoldTime]);
    amp->decaySeconds = EnvelopeSeconds(snapshot[kParameterAmpDecayTime]);
    amp->sustain = ampSustain * ampSustain;
    amp->releaseSeconds = EnvelopeSeconds(snapshot[kParameterAmpReleaseTime]);
    amp->attackCurve = kAmpAttackCurve;
    amp->decayCurve = kAmpDecayCurve;
    amp->releaseCurve = kAmpReleaseCurve;
    EnvelopeStartsUpdate(amp);
}

static void FetchEnvelope(ModulatorState* state, const float* snapshot, uint32_t n) {
    EnvelopeParameters* p = &state->envelopeParameters[n + 1];
    p->delaySeconds = EnvelopeSeconds(snapshot[kParameterEnvelope1DelayTime + n]);
    p->attackSeconds = EnvelopeSeconds(snapshot[kParameterEnvelope1AttackTime + n]);
    p->holdSeconds = EnvelopeSeconds(snapshot[kParameterEnvelope1HoldTime + n]);
    p->decaySeconds = EnvelopeSeconds(snapshot[kParameterEnvelope1DecayTime + n]);
    p->sustain = Unit(snapshot[kParameterEnvelope1SustainLevel + n]);
    p->releaseSeconds = EnvelopeSeconds(snapshot[kParameterEnvelope1ReleaseTime + n]);
    p->attackCurve = Unit(snapshot[kParameterEnvelope1AttackCurve + n]);
    p->decayCurve = Unit(snapshot[kParameterEnvelope1DecayCurve + n]);
    p->releaseCurve = Unit(snapshot[kParameterEnvelope1ReleaseCurve + n]);
    EnvelopeStartsUpdate(p);
}

void EngineModulatorsFetch(ModulatorState* state, const float* snapshot) {
    for (uint32_t k = 0; k < kModulationAssignmentCount; k++) {
        state->amountScales[k] = AmountScale(snapshot[kAmountParameters.parameter[k]]);
    }
    for (uint32_t n = 0; n < kModulationLfoCount; n++) state->lfoRates[n] = Unit(snapshot[kParameterLFO1Rate + n]);

    FetchAmpEnvelope(state, snapshot);
    for (uint32_t n = 0; n < 3; n++) FetchEnvelope(state, snapshot, n);
    for (uint32_t n = 0; n < kModulationMathCount; n++) {
        state->mathRates[n] = Unit(snapshot[kParameterMath1SHRate + n]);
        state->mathSmoothing[n] = Unit(snapshot[kParameterMath1Smoothing + n]);
    }
}

// Fetches the one setting parameter p (nothing for any other parameter).
// Returns the envelope whose settings it fetched, or -1.
static int32_t FetchParameter(ModulatorState* state, const float* snapshot, int32_t p) {
    if (p >= (int32_t)kParameterAmpAttackTime && p <= (int32_t)kParameterAmpSustainLevel) {
        FetchAmpEnvelope(state, snapshot);
        return 0;
    } else if (p >= (int32_t)kParameterEnvelope1DelayTime && p <= (int32_t)kParameterEnvelope3ReleaseCurve) {
        uint32_t n = (uint32_t)(p - kParameterEnvelope1DelayTime) % 3;
        FetchEnvelope(state, snapshot, n);
        return (int32_t)n + 1;
    } else if (p >= (int32_t)kParameterLFO1Rate && p <= (int32_t)kParameterLFO3Rate) {
        state->lfoRates[p - kParameterLFO1Rate] = Unit(snapshot[p]);
    } else if (p >= (int32_t)kParameterMath1SHRate && p <= (int32_t)kParameterMath2SHRate) {
        state->mathRates[p - kParameterMath1SHRate] = Unit(snapshot[p]);
    } else if (p >= (int32_t)kParameterMath1Smoothing && p <= (int32_t)kParameterMath2Smoothing) {
        state->mathSmoothing[p - kParameterMath1Smoothing] = Unit(snapshot[p]);
    } else if (p >= 0 && p < (int32_t)kModulationParameterCount) {
        int32_t k = kAmountIndex.assignment[p];
        if (k >= 0) state->amountScales[k] = AmountScale(snapshot[p]);
    }
    return -1;
}

void EngineModulatorsStart(ModulatorState* state, const float* snapshot, bool fresh, const ModulatorState* carry) {
    std::memset(state->lfos, 0, sizeof state->lfos);
    std::memset(state->envelopes, 0, sizeof state->envelopes);
    std::memset(state->maths, 0, sizeof state->maths);
    if (!fresh && carry != nullptr) {
        for (uint32_t n = 0; n < kModulationLfoCount; n++) {
            if (snapshot[kParameterLFO1Poly + n] < 0.5f) state->lfos[n].phase = Unit(carry->lfos[n].phase);
        }
    }
    EngineModulatorsFetch(state, snapshot);
    for (uint32_t e = 0; e < kModulationEnvelopeCount; e++) {
        const EnvelopeParameters* p = &state->envelopeParameters[e];
        if (p->delaySeconds == 0.0f && p->attackSeconds == 0.0f) {
            state->envelopes[e].stage = EnvelopeStageHold;
            state->envelopes[e].value = 1.0f;
        }
    }
}

// ---------------------------------------------------------------------------
// Envelopes

// ---------------------------------------------------------------------------
// Envelope lanes: the render's voices, one envelope of four voices a step

static void EnvelopeLanesSettings(ModulationEnvelopeLanes* lanes, uint32_t slot, const ModulatorState* state,
                                  uint32_t e) {
    const EnvelopeParameters* p = &state->envelopeParameters[e];
    lanes->attackSeconds[e][slot] = p->attackSeconds;
    lanes->attackCurve[e][slot] = p->attackCurve;
    lanes->attackStart[e][slot] = p->starts[EnvelopeStageAttack];
    lanes->holdStart[e][slot] = p->starts[EnvelopeStageHold];
    lanes->sustain[e][slot] = p->sustain;
    lanes->decaySeconds[e][slot] = p->decaySeconds;
    lanes->decayCurve[e][slot] = p->decayCurve;
    lanes->decayStart[e][slot] = p->starts[EnvelopeStageDecay];
    lanes->sustainStart[e][slot] = p->starts[EnvelopeStageSustain];
    lanes->releaseSeconds[e][slot] = p->releaseSeconds;
    lanes->releaseCurve[e][slot] = p->releaseCurve;
}

static inline void EnvelopeLaneSet(ModulationEnvelopeLanes* lanes, uint32_t e, uint32_t slot,
                                   const ModulatorEnvelope* envelope) {
    lanes->value[e][slot] = envelope->value;
    lanes->releaseStart[e][slot] = envelope->releaseStart;
    lanes->position[e][slot] = envelope->position;
    lanes->stage[e][slot] = envelope->stage;
    lanes->pending[e][slot] = envelope->pending;
    lanes->pendingCurve[e][slot] = envelope->pendingCurve;
    lanes->pendingSlope[e][slot] = envelope->pendingSlope;
}

static inline void EnvelopeLaneGet(const ModulationEnvelopeLanes* lanes, uint32_t e, uint32_t slot,
                                   ModulatorEnvelope* envelope) {
    envelope->value = lanes->value[e][slot];
    envelope->releaseStart = lanes->releaseStart[e][slot];
    envelope->position = lanes->position[e][slot];
    envelope->stage = lanes->stage[e][slot];
    envelope->pending = lanes->pending[e][slot];
    envelope->pendingCurve = lanes->pendingCurve[e][slot];
    envelope->pendingSlope = lanes->pendingSlope[e][slot];
}

void ModulationEnvelopeLanesStore(ModulationEnvelopeLanes* lanes, uint32_t slot, const ModulatorState* state) {
    if (slot >= kModulationVoiceSlots) return;
    for (uint32_t e = 0; e < kModulationEnvelopeCount; e++) {
        EnvelopeLaneSet(lanes, e, slot, &state->envelopes[e]);
        EnvelopeLanesSettings(lanes, slot, state, e);
    }
}

void ModulationEnvelopeLanesLoad(const ModulationEnvelopeLanes* lanes, uint32_t slot, ModulatorState* state) {
    if (slot >= kModulationVoiceSlots) return;
    for (uint32_t e = 0; e < kModulationEnvelopeCount; e++) EnvelopeLaneGet(lanes, e, slot, &state->envelopes[e]);
}

void ModulationEnvelopeLanesRemove(ModulationEnvelopeLanes* lanes, uint32_t slot, uint32_t count) {
    // Every field is a row of 32 four-byte values per envelope.
    constexpr uint32_t kRows = sizeof(ModulationEnvelopeLanes) / (kModulationVoiceSlots * sizeof(uint32_t));
    static_assert(sizeof(ModulationEnvelopeLanes) == kRows * kModulationVoiceSlots * sizeof(uint32_t), "whole rows");
    if (count > kModulationVoiceSlots) count = kModulationVoiceSlots;
    if (slot + 1 >= count) return;
    uint32_t(*rows)[kModulationVoiceSlots] = reinterpret_cast<uint32_t(*)[kModulationVoiceSlots]>(lanes);
    for (uint32_t r = 0; r < kRows; r++)
        std::memmove(&rows[r][slot], &rows[r][slot + 1], (count - 1 - slot) * sizeof(uint32_t));
}

// The lanes' update in the build the processor runs best (chosen once when
// the program loads); a lane outside the held decay and sustain steps
// through EnvelopeUpdate.
ModulationEnvelopeLanesFunction ModulationEnvelopeLanesBaselineEntry(); // ModulationLanes.cpp
ModulationEnvelopeLanesFunction ModulationEnvelopeLanesAVX2Entry();     // ModulationLanesAVX2.cpp
ModulationEnvelopeLanesFunction ModulationEnvelopeLanesAVX512Entry();   // ModulationLanesAVX512.cpp

ModulationEnvelopeLanesFunction ModulationEnvelopeLanesForLevel(int32_t level) {
    if (level == 0) return ModulationEnvelopeLanesBaselineEntry();
    if (level == 1 && CpuHasAVX2()) return ModulationEnvelopeLanesAVX2Entry();
    if (level == 2 && CpuHasAVX512()) return ModulationEnvelopeLanesAVX512Entry();
    return nullptr;
}

// The best build at most `level`.
static ModulationEnvelopeLanesFunction EnvelopeLanesChoose(int32_t level) {
    for (; level > 0; level--)
        if (ModulationEnvelopeLanesFunction best = ModulationEnvelopeLanesForLevel(level)) return best;
    return ModulationEnvelopeLanesForLevel(0);
}

// Up to eight voices fill one group of the AVX2 build, while the AVX-512
// build's group of sixteen runs half empty: measured slower there.
constexpr uint32_t kEnvelopeLanesNarrowCount = 8;
static const ModulationEnvelopeLanesFunction gEnvelopeLanes = EnvelopeLanesChoose(2);
static const ModulationEnvelopeLanesFunction gEnvelopeLanesNarrow = EnvelopeLanesChoose(1);

float ModulationEnvelopeStep(ModulatorEnvelope* envelope, const EnvelopeParameters* parameters, bool released, float dt,
                             bool unread) {
    return EnvelopeUpdate(ModulatorEnvelopeOfState{envelope}, parameters, released, dt, unread);
}

void ModulationEnvelopeLanesUpdate(ModulationEnvelopeLanes* lanes, uint32_t count, const ModulationBlock* block,
                                   uint32_t releasedBits, const ModulatorState* const* states,
                                   float before[kModulationEnvelopeCount][kModulationVoiceSlots]) {
    ModulationEnvelopeLanesFunction run = count <= kEnvelopeLanesNarrowCount ? gEnvelopeLanesNarrow : gEnvelopeLanes;
    if (run == nullptr) run = EnvelopeLanesChoose(count <= kEnvelopeLanesNarrowCount ? 1 : 2); // before static init
    run(lanes, count > kModulationVoiceSlots ? kModulationVoiceSlots : count, block->dt,
        block->unread >> ModulationSourceAmpEnvelope, releasedBits, states, before);
}

// ---------------------------------------------------------------------------
// LFOs

// The step cache of the render, or null without assignments.
static inline ModulationStepCache* StepCacheOf(const ModulationContext* context) {
    return context->assignments != nullptr ? &context->assignments->stepCache : nullptr;
}

// The block timing of `block` (frame count, inverse rate, beat samples).
static void BlockTimingOf(ModulationBlock* block, const ModulationContext* context, uint32_t frameCount) {
    block->frameCount = frameCount;
    ModulationStepCache* cache = StepCacheOf(context);
    if (cache != nullptr && cache->valid && cache->frameCount == frameCount &&
        std::memcmp(&cache->sampleRate, &context->sampleRate, sizeof cache->sampleRate) == 0 &&
        std::memcmp(&cache->samplesPerBeat, &context->samplesPerBeat, sizeof cache->samplesPerBeat) == 0) {
        block->inverseRate = cache->inverseRate;
        block->beatSamples = cache->beatSamples;
        return;
    }
    block->inverseRate = InverseSampleRate(context->sampleRate);
    block->beatSamples =
        SafeSampleRate(context->sampleRate) ? SafeSamplesPerBeat(context->samplesPerBeat, context->sampleRate) : 0.0;
    if (cache != nullptr) {
        // Steps worked out for other inputs no longer apply.
        std::memset(cache, 0, sizeof *cache);
        cache->sampleRate = context->sampleRate;
        cache->samplesPerBeat = context->samplesPerBeat;
        cache->frameCount = frameCount;
        cache->inverseRate = block->inverseRate;
        cache->beatSamples = block->beatSamples;
        cache->valid = 1;
    }
}

// Phase advance over the block of an LFO at `rate`.
static double LfoIncrement(float rate, const ModulationBlock* timing, bool sync) {
    if (sync) {
        int32_t index = (int32_t)ParameterStep(rate, kValueTypeSyncRateCount);
        if (index < 0) index = 0;
        if (index > 26) index = 26;
        if (timing->beatSamples == 0.0) return 0.0;
        double period = timing->beatSamples * kTempoSyncBeats[index];
        return timing->frameCount / period;
    }
    float rate2 = rate * rate;
    return (double)timing->frameCount * kRateScaleHz * rate2 * rate2 * timing->inverseRate;
}

// The same through the render's step cache: voices whose rates agree share
// one division.
static double LfoIncrementCached(float rate, bool sync, uint32_t n, const ModulationContext* context,
                                 const ModulationBlock* timing) {
    ModulationStepCache* cache = StepCacheOf(context);
    if (cache == nullptr) return LfoIncrement(rate, timing, sync);
    if (cache->lfoValid[n] && cache->lfoRate[n] == rate && cache->lfoSync[n] == (uint8_t)sync)
        return cache->lfoIncrement[n];
    double increment = LfoIncrement(rate, timing, sync);
    cache->lfoRate[n] = rate;
    cache->lfoSync[n] = (uint8_t)sync;
    cache->lfoIncrement[n] = increment;
    cache->lfoValid[n] = 1;
    return increment;
}

// The value is skipped when nobody reads it (`unread`): the phase does not
// depend on it.
[[gnu::always_inline]] static inline void LfoUpdate(ModulatorState* state, uint32_t n, const ModulationContext* context,
                                                    const float* snapshot, const ModulationBlock* timing, bool unread,
                                                    bool shared) {
    ModulatorLfo* lfo = &state->lfos[n];
    if (!unread) {
        float value = Unit(CurveRead(context, kCacheLfo1 + (int)n, kCurveLfo1 + (int)n, lfo->wrapped != 0, lfo->phase));
        state->sources[ModulationSourceLfo1 + n] = value;
        state->sources[ModulationSourceLfo1Bipolar + n] = 2.0f * value - 1.0f;
    }

    // The block worked out the step of the unmodulated rate: most voices run at it.
    double increment;
    bool loop;
    if (shared) {
        increment = timing->lfoIncrement[n];
        loop = timing->lfoLoop[n];
    } else {
        bool sync = snapshot[kParameterLFO1RateTempoSync + n] > 0.5f;
        float rate = state->lfoRates[n];
        increment = rate == timing->lfoRate[n] && (uint8_t)sync == timing->lfoSync[n]
                        ? timing->lfoIncrement[n]
                        : LfoIncrementCached(rate, sync, n, context, timing);
        loop = snapshot[kParameterLFO1Loop + n] > 0.5f;
    }
    double phase = (double)lfo->phase + increment;
    if (phase > 1.0) {
        lfo->wrapped = 1;
        phase = loop ? Fraction(phase) : 1.0;
    }
    lfo->phase = (float)phase;
}

// ---------------------------------------------------------------------------
// Math modulators

// G = g / (1 + g) of the one-pole smoothing, g = tan(pi r) with r the cutoff
// relative to the block rate (at most 0.48). Written as sin / (sin + cos)
// with Taylor series, exact to float rounding (within 2e-7) on that range,
// so the block update calls no library function.
static float SmoothingCoefficient(float relative) {
    float x = 3.14159265f * (relative < 0.48f ? relative : 0.48f);
    float x2 = x * x;
    float s =
        x * (1.0f + x2 * (-1.6666667e-1f +
                          x2 * (8.3333333e-3f + x2 * (-1.9841270e-4f + x2 * (2.7557319e-6f + x2 * -2.5052108e-8f)))));
    float c =
        1.0f +
        x2 * (-0.5f + x2 * (4.1666667e-2f +
                            x2 * (-1.3888889e-3f + x2 * (2.4801587e-5f + x2 * (-2.7557319e-7f + x2 * 2.0876757e-9f)))));
    return s / (s + c);
}

// The smoothing cutoff relative to the block rate.
static float MathRelative(float smoothing, const ModulationBlock* timing) {
    float m = 1.5f * smoothing;
    float m2 = m * m;
    float cutoffHz = 200.0f / (1.0f + 399.0f * m2 * m2);
    return (float)timing->frameCount * cutoffHz * timing->inverseRate;
}

// The same through the render's step cache.
static float MathRelativeCached(float smoothing, uint32_t n, const ModulationContext* context,
                                const ModulationBlock* timing) {
    ModulationStepCache* cache = StepCacheOf(context);
    if (cache == nullptr) return MathRelative(smoothing, timing);
    if (cache->mathValid[n] && cache->mathSmoothing[n] == smoothing) return cache->mathRelative[n];
    float relative = MathRelative(smoothing, timing);
    cache->mathSmoothing[n] = smoothing;
    cache->mathRelative[n] = relative;
    cache->mathValid[n] = 1;
    return relative;
}

// Sample-and-hold phase advance over the block at `rate`.
static double MathStep(float rate, const ModulationBlock* timing) {
    float rate2 = rate * rate;
    return (double)timing->frameCount * kRateScaleHz * rate2 * rate2 * timing->inverseRate;
}

// The held and smoothed values always move on (a reader may come later); the
// mapped value is skipped when nobody reads it (`unread`). The block worked
// out the step and the cutoff of the unmodulated settings.
[[gnu::always_inline]] static inline void MathUpdate(ModulatorState* state, uint32_t n,
                                                     const ModulationContext* context, const ModulationBlock* timing,
                                                     bool unread, bool quiet, bool shared) {
    ModulatorMath* math = &state->maths[n];
    float rate = shared ? timing->mathRate[n] : state->mathRates[n];
    double step = shared || rate == timing->mathRate[n] ? timing->mathStep[n] : MathStep(rate, timing);
    double phase = (double)math->phase + step;
    bool sample = rate >= 1.0f || phase >= 1.0 || !math->initialised;
    if (quiet) {
        // With no source the held value is 0. With no reader either, held
        // and smoothed values settle at zero, where the smoothing step gives
        // +0 whatever its coefficient (worked out again when next needed).
        if (sample) {
            math->held = 0.0f;
            phase = Fraction(phase);
            if (!math->initialised) {
                math->smoothed = 0.0f;
                math->initialised = 1;
            }
        }
        math->phase = (float)phase;
        if (((std::bit_cast<uint32_t>(math->held) | std::bit_cast<uint32_t>(math->smoothed)) << 1) == 0) {
            math->smoothed = 0.0f;
            return;
        }
    } else {
        if (sample) {
            int8_t source = timing->mathSource[n];
            math->held = source >= 0 ? state->sources[source] : 0.0f;
            phase = Fraction(phase);
            if (!math->initialised) {
                math->smoothed = math->held;
                math->initialised = 1;
            }
        }
        math->phase = (float)phase;
    }

    // The coefficient changes only with the smoothing, the block length or
    // the rate: keep the tangent out of the common block.
    float smoothing = shared ? timing->mathSmoothing[n] : state->mathSmoothing[n];
    float relative = shared || smoothing == timing->mathSmoothing[n]
                         ? timing->mathRelative[n]
                         : MathRelativeCached(smoothing, n, context, timing);
    if (relative != math->coefficientRelative || math->coefficient == 0.0f) {
        math->coefficient = SmoothingCoefficient(relative);
        math->coefficientRelative = relative;
    }
    float G = math->coefficient;
    float v = (math->held - math->smoothed) * G;
    float y = v + math->smoothed;
    math->smoothed = y + v;
    if (unread) return;

    float magnitude = std::fabs(y);
    float mapped = CurveRead(context, kCacheMath1 + (int)n, kCurveMath1 + (int)n, false, magnitude);
    state->sources[ModulationSourceMath1 + n] = y >= 0.0f ? mapped : -mapped;
}

// ---------------------------------------------------------------------------
// Update and restore

constexpr uint32_t kNoiseMultiplier = 1103515245u;
constexpr uint32_t kNoiseIncrement = 12345u;

static inline float NoiseDraw(uint32_t* x) {
    *x = *x * kNoiseMultiplier + kNoiseIncrement;
    return (float)(*x % 65536u) / 65536.0f;
}

// The state after the three draws of a block, in one step: x -> a^3 x + c (a^2 + a + 1).
static inline uint32_t NoiseSkip(uint32_t x) {
    constexpr uint32_t a = kNoiseMultiplier, c = kNoiseIncrement;
    static_assert(kModulationNoiseCount == 3, "one step of three draws");
    return x * (a * a * a) + c * (a * a + a + 1u);
}

void ModulationBlockPrepare(ModulationBlock* block, const ModulationContext* context, uint32_t frameCount,
                            const float* snapshot) {
    const ModulationAssignments* assignments = context->assignments;
    block->context = context;
    // Sources a voice may skip: the values of its modulators nobody reads
    // (the render always reads the amplitude envelope).
    uint32_t unread = context->skipUnread && assignments != nullptr ? ~assignments->readSources : 0u;
    block->unread = unread & ~(1u << ModulationSourceAmpEnvelope);
    BlockTimingOf(block, context, frameCount);
    block->dt = (float)frameCount * block->inverseRate;
    for (uint32_t n = 0; n < kModulationMathCount; n++)
        block->mathSource[n] = assignments != nullptr ? assignments->mathSource[n] : (int8_t)-1;
    block->quietMaths = 0;
    for (uint32_t n = 0; n < kModulationMathCount; n++)
        if (block->mathSource[n] < 0 && ((block->unread >> (ModulationSourceMath1 + n)) & 1u))
            block->quietMaths |= 1u << n;
    block->sharedAll = false;
    block->fetchSome =
        assignments != nullptr && (assignments->settingDestinationCount > 0 || context->movingParameter > 0);
    if (snapshot == nullptr) {
        // No voice takes a shared step: no setting is NaN.
        for (uint32_t n = 0; n < kModulationLfoCount; n++) block->lfoRate[n] = NAN;
        for (uint32_t n = 0; n < kModulationMathCount; n++) block->mathRate[n] = block->mathSmoothing[n] = NAN;
    } else {
        // A voice reads the same snapshot values as the block here, but for
        // the moving one, which may change before the voice loop.
        int32_t moving = context->movingParameter;
        bool movingStep = ModulationIsStepSetting(moving) ||
                          ParameterIn(moving, kParameterLFO1RateTempoSync, kModulationLfoCount) ||
                          ParameterIn(moving, kParameterLFO1Loop, kModulationLfoCount);
        for (uint32_t n = 0; n < kModulationLfoCount; n++) {
            bool sync = snapshot[kParameterLFO1RateTempoSync + n] > 0.5f;
            block->lfoRate[n] = Unit(snapshot[kParameterLFO1Rate + n]);
            block->lfoSync[n] = (uint8_t)sync;
            block->lfoLoop[n] = (uint8_t)(snapshot[kParameterLFO1Loop + n] > 0.5f);
            block->lfoIncrement[n] = LfoIncrementCached(block->lfoRate[n], sync, n, context, block);
        }
        block->sharedAll = assignments != nullptr && !assignments->stepsModulated && !movingStep;
        block->serial = assignments != nullptr ? assignments->serial : 0;
        for (uint32_t n = 0; n < kModulationMathCount; n++) {
            block->mathRate[n] = Unit(snapshot[kParameterMath1SHRate + n]);
            block->mathStep[n] = MathStep(block->mathRate[n], block);
            block->mathSmoothing[n] = Unit(snapshot[kParameterMath1Smoothing + n]);
            block->mathRelative[n] = MathRelativeCached(block->mathSmoothing[n], n, context, block);
        }
    }
    block->modWheel = Unit(context->modWheel);
    block->channelPressure = Finite(context->channelPressure);
    int64_t held = context->heldNotes > 0 ? context->heldNotes : 0;
    // 1 - 2^-held; 2^-held built from its exponent bits.
    float power = held >= 126 ? 0.0f : FastFloatFromBits((uint32_t)(127 - held) << 23);
    block->heldCount = 1.0f - power;
}

float EngineModulatorsUpdate(ModulatorState* state, const ModulationContext* context, const ModulationVoiceInput* voice,
                             bool released, uint32_t frameCount, float* snapshot, bool fetchAfter) {
    ModulationBlock block;
    ModulationBlockPrepare(&block, context, frameCount, nullptr); // one voice: nothing to share
    return EngineModulatorsUpdateBlock(state, &block, voice, released, snapshot, fetchAfter);
}

// A voice of the lanes (`lanes` given) takes its envelope values from the
// lanes' pass and copies the envelope settings it fetches into them.
template <bool kLanes, bool kShared>
static inline float UpdateBlock(ModulatorState* state, const ModulationBlock* block, const ModulationVoiceInput* voice,
                                bool released, float* snapshot, bool fetchAfter, ModulationEnvelopeLanes* lanes,
                                uint32_t slot, const float (*envelopeBefore)[kModulationVoiceSlots]) {
    float* sources = state->sources;
    const ModulationContext* context = block->context;
    const ModulationAssignments* assignments = context->assignments;
    uint32_t unread = block->unread;

    constexpr uint32_t kNoiseBits = 7u << ModulationSourceNoise1;
    if ((unread & kNoiseBits) == kNoiseBits)
        state->noiseState = NoiseSkip(state->noiseState); // the generator moves on as if drawn
    else
        for (uint32_t k = 0; k < kModulationNoiseCount; k++)
            sources[ModulationSourceNoise1 + k] = NoiseDraw(&state->noiseState);

    // The note's own sources, each only where somebody reads it: it is
    // written afresh in every block before any reader.
    constexpr uint32_t kNoteSourceBits = (1u << ModulationSourceKeyTrack) | (1u << ModulationSourceVelocity) |
                                         (1u << ModulationSourceModWheel) | (1u << ModulationSourcePressure) |
                                         (7u << ModulationSourcePerNoteRandom1) | (1u << ModulationSourceNoteIsHeld) |
                                         (1u << ModulationSourceNoteHeldCount);
    if ((unread & kNoteSourceBits) != kNoteSourceBits) {
        // In three groups: what moves with the voice's pitch and pressure,
        // what stays for the note, what the block shares.
        constexpr uint32_t kVoiceBits = (1u << ModulationSourceKeyTrack) | (1u << ModulationSourcePressure);
        constexpr uint32_t kNoteBits = (1u << ModulationSourceVelocity) | (7u << ModulationSourcePerNoteRandom1);
        if ((unread & kVoiceBits) != kVoiceBits) {
            sources[ModulationSourceKeyTrack] = Finite(0.5f + (voice->pitchCents + voice->glideOffset) / 9600.0f);
            sources[ModulationSourcePressure] = block->channelPressure + Finite(voice->notePressure);
        }
        if ((unread & kNoteBits) != kNoteBits) {
            sources[ModulationSourceVelocity] = Unit(voice->velocity);
            for (uint32_t k = 0; k < 3; k++)
                sources[ModulationSourcePerNoteRandom1 + k] = Unit(state->perNoteRandom[k]);
        }
        constexpr uint32_t kBlockBits = kNoteSourceBits & ~kVoiceBits & ~kNoteBits;
        if ((unread & kBlockBits) != kBlockBits) {
            sources[ModulationSourceModWheel] = block->modWheel;
            sources[ModulationSourceNoteIsHeld] = released ? 0.0f : 1.0f;
            sources[ModulationSourceNoteHeldCount] = block->heldCount;
        }
    }

    float dt = block->dt;
    // The amplitude envelope and envelopes 1-3 are consecutive sources. One
    // call site lets the compiler inline the envelope update.
    static_assert(ModulationSourceEnvelope1 == ModulationSourceAmpEnvelope + 1, "envelope sources in a row");
    if constexpr (kLanes) {
        sources[ModulationSourceAmpEnvelope] = envelopeBefore[0][slot];
        constexpr uint32_t kEnvelopeBits = 7u << ModulationSourceEnvelope1;
        if ((unread & kEnvelopeBits) != kEnvelopeBits) {
#pragma GCC unroll 3
            for (uint32_t e = 1; e < kModulationEnvelopeCount; e++)
                sources[ModulationSourceAmpEnvelope + e] = envelopeBefore[e][slot];
        }
    } else {
#pragma GCC unroll 4 // unrolled, each envelope's skip test folds to a constant bit
        for (uint32_t e = 0; e < kModulationEnvelopeCount; e++) {
            sources[ModulationSourceAmpEnvelope + e] =
                EnvelopeUpdate(ModulatorEnvelopeOfState{&state->envelopes[e]}, &state->envelopeParameters[e], released,
                               dt, (unread >> (ModulationSourceAmpEnvelope + e)) & 1u);
        }
    }
    float ampBefore = sources[ModulationSourceAmpEnvelope];
    // A voice whose settings are the base values (see UpdateShared) takes
    // every LFO's and math modulator's steps from the block.
    bool current = kShared || (assignments != nullptr && state->fetchSerial == assignments->serial);
    constexpr uint32_t sharedLfos = kShared ? (1u << kModulationLfoCount) - 1 : 0u;
    constexpr uint32_t sharedMaths = kShared ? (1u << kModulationMathCount) - 1 : 0u;
    for (uint32_t n = 0; n < kModulationLfoCount; n++) {
        LfoUpdate(state, n, context, snapshot, block, (unread >> (ModulationSourceLfo1 + n)) & 1u,
                  (sharedLfos >> n) & 1u);
    }
    // A math modulator reading a math value marks it read as an assignment
    // does, so an unread math value has no reader.
    for (uint32_t n = 0; n < kModulationMathCount; n++)
        MathUpdate(state, n, context, block, (unread >> (ModulationSourceMath1 + n)) & 1u,
                   (block->quietMaths >> n) & 1u, (sharedMaths >> n) & 1u);

    if (assignments != nullptr) {
        // Entry by entry in group order: a destination's contributions follow
        // each other, each added to the value the one before wrote.
        for (uint32_t j = 0; j < assignments->activeCount; j++) {
            float* destination = &snapshot[assignments->groupedDestination[j]];
            *destination = Unit(*destination +
                                state->amountScales[assignments->grouped[j]] * sources[assignments->groupedSource[j]]);
        }
    }
    if (fetchAfter) {
        // The base values change only between renders: a full fetch once per
        // render, then only the settings that are modulated or moving.
        if (!current) {
            EngineModulatorsFetch(state, snapshot);
            if (assignments != nullptr) state->fetchSerial = assignments->serial;
            if constexpr (kLanes)
                for (uint32_t e = 0; e < kModulationEnvelopeCount; e++) EnvelopeLanesSettings(lanes, slot, state, e);
        } else if (block->fetchSome) {
            for (uint32_t i = 0; i < assignments->settingDestinationCount; i++) {
                int32_t e = FetchParameter(state, snapshot, assignments->settingDestinations[i]);
                if constexpr (kLanes)
                    if (e >= 0) EnvelopeLanesSettings(lanes, slot, state, (uint32_t)e);
            }
            if (context->movingParameter > 0) {
                int32_t e = FetchParameter(state, snapshot, context->movingParameter);
                if constexpr (kLanes)
                    if (e >= 0) EnvelopeLanesSettings(lanes, slot, state, (uint32_t)e);
            }
        }
    }
    return ampBefore;
}

// Settings fetched whole since the assignments' last prepare are the base
// values wherever nothing modulates or moves them: a voice with such
// settings, in a block where no LFO's and no math modulator's settings are
// modulated or moving, runs them all at the block's steps.
static inline bool UpdateShared(const ModulatorState* state, const ModulationBlock* block) {
    return block->sharedAll && state->fetchSerial == block->serial;
}

float EngineModulatorsUpdateBlock(ModulatorState* state, const ModulationBlock* block,
                                  const ModulationVoiceInput* voice, bool released, float* snapshot, bool fetchAfter) {
    if (UpdateShared(state, block))
        return UpdateBlock<false, true>(state, block, voice, released, snapshot, fetchAfter, nullptr, 0, nullptr);
    return UpdateBlock<false, false>(state, block, voice, released, snapshot, fetchAfter, nullptr, 0, nullptr);
}

float EngineModulatorsUpdateLane(ModulatorState* state, const ModulationBlock* block, const ModulationVoiceInput* voice,
                                 bool released, float* snapshot, bool fetchAfter, ModulationEnvelopeLanes* lanes,
                                 uint32_t slot, const float before[kModulationEnvelopeCount][kModulationVoiceSlots]) {
    if (UpdateShared(state, block))
        return UpdateBlock<true, true>(state, block, voice, released, snapshot, fetchAfter, lanes, slot, before);
    return UpdateBlock<true, false>(state, block, voice, released, snapshot, fetchAfter, lanes, slot, before);
}

void EngineModulationRestore(const ModulationAssignments* assignments, const float* baseValues, float* snapshot) {
    for (uint32_t g = 0; g < assignments->groupCount; g++) {
        int16_t d = assignments->groupDestination[g];
        snapshot[d] = baseValues[d];
    }
}

// ---------------------------------------------------------------------------
// Display feed

// Display slot (unit id - 8) of a modulation source, or -1 (the amplitude
// envelope and the note sources have none).
static int32_t DisplaySlotOfSource(int32_t source) {
    if (source >= ModulationSourceLfo1 && source <= ModulationSourceLfo3) return kDisplaySlotLFO1 + source;
    if (source >= ModulationSourceLfo1Bipolar && source <= ModulationSourceLfo3Bipolar)
        return kDisplaySlotLFO1 + source - ModulationSourceLfo1Bipolar;
    if (source >= ModulationSourceEnvelope1 && source <= ModulationSourceEnvelope3)
        return kDisplaySlotEnvelope1 + source - ModulationSourceEnvelope1;
    if (source >= ModulationSourceMath1 && source <= ModulationSourceMath2)
        return kDisplaySlotMath1 + source - ModulationSourceMath1;
    return -1;
}

void EngineModulationDisplayAmounts(DisplayFeed* feed, const float* modulated, const float* baseValues) {
    // The editor reads the amounts while the render writes them.
    for (uint32_t p = 0; p < kModulationParameterCount; p++)
        std::atomic_ref<float>(feed->modulationAmounts[p])
            .store(modulated[p] - baseValues[p], std::memory_order_relaxed);
}

// More entries than the history holds would only overwrite each other.
constexpr int32_t kHistoryEntriesPerRenderLimit = kDisplayHistoryLength;

void EngineModulationDisplayHistory(DisplayFeed* feed, const ModulatorState* state,
                                    const ModulationAssignments* assignments, float sampleRate, uint32_t frameCount) {
    float perEntry = SafeSampleRate(sampleRate) ? sampleRate / 64.0f : 1.0f;
    int32_t interval = perEntry < 1.0f ? 1 : (perEntry > 1e7f ? 10000000 : (int32_t)perEntry);
    int64_t countdown = (int64_t)feed->historyCountdown - frameCount;
    int32_t entries = 0;
    while (countdown < 0) {
        countdown += interval;
        if (entries++ >= kHistoryEntriesPerRenderLimit) {
            countdown = countdown < 0 ? interval + countdown % interval : countdown;
            continue;
        }
        uint32_t index = feed->historyIndex % kDisplayHistoryLength;
        for (int slot = 0; slot < kDisplayUnitSlotCount; slot++) feed->modulatorHistory[slot][index] = 0.0f;
        for (int n = 0; n < 3; n++) {
            feed->modulatorHistory[kDisplaySlotEnvelope1 + n][index] = state->sources[ModulationSourceEnvelope1 + n];
            feed->modulatorHistory[kDisplaySlotLFO1 + n][index] = state->sources[ModulationSourceLfo1 + n];
        }
        for (int n = 0; n < 2; n++)
            feed->modulatorHistory[kDisplaySlotMath1 + n][index] = state->sources[ModulationSourceMath1 + n];
        feed->historyIndex = (index + 1) % kDisplayHistoryLength;
    }
    feed->historyCountdown = (int32_t)countdown;

    uint8_t inUse[kDisplayUnitSlotCount] = {};
    for (uint32_t i = 0; i < assignments->activeCount; i++) {
        int32_t slot = DisplaySlotOfSource(assignments->source[assignments->active[i]]);
        if (slot >= 0) inUse[slot] = 1;
    }
    for (uint32_t n = 0; n < kModulationMathCount; n++) {
        int32_t slot = DisplaySlotOfSource(assignments->mathSource[n]);
        if (slot >= 0) inUse[slot] = 1;
    }
    std::memcpy(feed->modulatorInUse, inUse, sizeof inUse);
}

void EngineModulationDisplayIndicators(DisplayFeed* feed, const ModulatorState* state) {
    for (uint32_t n = 0; n < kModulationMathCount; n++) {
        feed->indicatorValues[kDisplaySlotMath1 + n] = state->maths[n].smoothed;
        feed->indicatorValid[kDisplaySlotMath1 + n] = 1;
    }
    for (uint32_t n = 0; n < kModulationLfoCount; n++) {
        feed->indicatorValues[kDisplaySlotLFO1 + n] = state->lfos[n].phase;
        feed->indicatorValid[kDisplaySlotLFO1 + n] = 1;
        feed->lfoWrapped[kDisplaySlotLFO1 + n] = state->lfos[n].wrapped ? 1 : 0;
    }
}
