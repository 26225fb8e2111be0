// Per-control-block inputs of one voice: generator pitch, gains and pan,
// filter cutoff and resonance, drive and the amplitude ramp. The kernel turns
// them into coefficients (VoiceKernel.inl, KernelLanesFinish).
#include "engine/ParameterTable.h"
#include "engine/Voice.h"

#include <array>
#include <cmath>
#include <cstring>

#include "engine/FastMath.h"

namespace {

// Generator parameters come in pairs: generator g (0, 1) adds g to the
// number of generator 1's parameter.

// 65.406395 Hz (C2) x 2^(1/12 ...): the generator's base frequency per unit
// of sample rate, so that key 60 plays 261.63 Hz at default pitch settings.
constexpr float kGeneratorBaseHz = 4.0878997f;
constexpr float kGeneratorGainScale = 0.25f * 1.42234f;
constexpr float kAmplitudeScale = 5.4f;
constexpr float kFilterOctaveSpan = 9.070121f;      // log2(537.5)
constexpr float kFilterCentsToSpan = 9.1877984e-5f; // 1 / (1200 x 9.070121)

float VoiceMasterCoarse(const float* parameters) {
    float v = parameters[kParameterMasterCoarsePitch];
    // Compared as a float: a stored value far outside the items (or NaN) must
    // not reach a float-to-integer conversion.
    float quantise = std::floor(parameters[kParameterMasterCoarsePitchQuantize]);
    if (quantise == 3.0f) return ParameterStep(v, kParameterCoarseOctaveSteps) / 6.0f; // Octaves
    if (quantise == 2.0f) return ParameterStep(v, kParameterCoarsePitchSteps) / 72.0f; // Semitones
    return v; // No Snap, and any value outside the items (the render already holds it in semitone steps)
}

// The parameters the generator settings read.
constexpr std::array<bool, kParameterCount> kGeneratorReads = [] {
    std::array<bool, kParameterCount> reads{};
    for (int n = 0; n < 2; n++)
        for (int p : {kParameterGenerator1CoarsePitch, kParameterGenerator1FinePitch, kParameterGenerator1KeyTrack,
                      kParameterGenerator1SyncAmount, kParameterGenerator1Distortion3, kParameterGenerator1Distortion2,
                      kParameterGenerator1Distortion1, kParameterGenerator1Phase, kParameterGenerator1Volume,
                      kParameterGenerator1Invert, kParameterGenerator1Pan})
            reads[p + n] = true;
    for (int p : {kParameterMasterCoarsePitch, kParameterMasterFinePitch, kParameterMasterCoarsePitchQuantize})
        reads[p] = true;
    return reads;
}();

// The generators' pitch in octaves before their own settings.
float VoiceGeneratorBase(const float* parameters, float baseOctaves) {
    return baseOctaves + 6.0f * VoiceMasterCoarse(parameters) + parameters[kParameterMasterFinePitch] / 12.0f;
}

// Inlined: a call per generator and voice costs more than the work.
[[gnu::always_inline]] inline VoiceGeneratorSettings VoiceGeneratorSettingsOf(const float* parameters, float base,
                                                                             uint32_t n) {
    VoiceGeneratorSettings settings;
    settings.octaves = base + 6.0f * parameters[kParameterGenerator1CoarsePitch + n] +
                       parameters[kParameterGenerator1FinePitch + n] / 12.0f;
    settings.keyTrack = parameters[kParameterGenerator1KeyTrack + n] >= 0.5f;
    float sync = parameters[kParameterGenerator1SyncAmount + n];
    settings.syncScale = 1.0f + 7.0f * sync * sync;
    settings.distortion3 = parameters[kParameterGenerator1Distortion3 + n];
    settings.distortion2 = parameters[kParameterGenerator1Distortion2 + n];
    settings.distortion1 = parameters[kParameterGenerator1Distortion1 + n];
    settings.phaseOffset = parameters[kParameterGenerator1Phase + n];
    float volume = parameters[kParameterGenerator1Volume + n];
    float gain = volume * volume * kGeneratorGainScale;
    if (parameters[kParameterGenerator1Invert + n] > 0.5f) gain = -gain;
    settings.gain = gain;
    settings.pan = parameters[kParameterGenerator1Pan + n];
    return settings;
}

[[gnu::always_inline]] inline void VoiceLaneSetGenerator(VoiceLanes* lanes, uint32_t lane, uint32_t n,
                                                         const VoiceGeneratorSettings& settings, float tracked) {
    lanes->octaves[n][lane] = settings.keyTrack ? settings.octaves + tracked : settings.octaves;
    lanes->syncScale[n][lane] = settings.syncScale;
    lanes->distortion3[n][lane] = settings.distortion3;
    lanes->distortion2[n][lane] = settings.distortion2;
    lanes->distortion1[n][lane] = settings.distortion1;
    lanes->phaseOffset[n][lane] = settings.phaseOffset;
    lanes->gain[n][lane] = settings.gain;
    lanes->pan[n][lane] = settings.pan;
}

} // namespace

void VoicePrepareBlockOf(VoicePrepareBlock* block, const float* parameters, float baseOctaves,
                         const int16_t* modulated, uint32_t modulatedCount, int64_t moving) {
    bool read = moving >= 0 && moving < kParameterCount && kGeneratorReads[(size_t)moving];
    for (uint32_t i = 0; i < modulatedCount; i++)
        read = read || (modulated[i] >= 0 && modulated[i] < kParameterCount && kGeneratorReads[(size_t)modulated[i]]);
    block->shared = !read;
    if (!block->shared) return;
    float base = VoiceGeneratorBase(parameters, baseOctaves);
    for (uint32_t n = 0; n < 2; n++) block->generators[n] = VoiceGeneratorSettingsOf(parameters, base, n);
}

float VoiceBaseOctaves(float sampleRate) { return std::log2(kGeneratorBaseHz / sampleRate) - 1.0f / 12.0f; }

float VoiceAmplitudeGain(const EngineVoice* voice, const float* parameters) {
    float velocity = voice->velocity;
    float scale = parameters[kParameterVelocityToAmp] > 0.5f ? velocity : (velocity > 0.0f ? 0.8f : 0.0f);
    float gain = parameters[kParameterAmpGain];
    return gain * gain * kAmplitudeScale * scale;
}

void VoicePrepareLane(VoiceLanes* lanes, uint32_t lane, const EngineVoice* voice, const float* parameters,
                      const VoicePrepareInput* input) {
    float pitch = input->currentPitch;

    // Generators.
    float tracked = (voice->detune + pitch) / 1200.0f;
    const VoicePrepareBlock* block = input->block;
    if (block && block->shared) {
        for (uint32_t n = 0; n < 2; n++) VoiceLaneSetGenerator(lanes, lane, n, block->generators[n], tracked);
    } else {
        float base = VoiceGeneratorBase(parameters, input->baseOctaves);
        for (uint32_t n = 0; n < 2; n++)
            VoiceLaneSetGenerator(lanes, lane, n, VoiceGeneratorSettingsOf(parameters, base, n), tracked);
    }
    lanes->phase[0][lane] = voice->phase[0];
    lanes->phase[1][lane] = voice->phase[1];

    // Filter.
    float cutoff =
        parameters[kParameterFilterCutoff] + parameters[kParameterFilterKeyTrack] * pitch * kFilterCentsToSpan;
    lanes->cutoffOctaves[lane] = cutoff * kFilterOctaveSpan;
    lanes->sampleRate = input->sampleRate;
    lanes->resonance[lane] = parameters[kParameterFilterResonance];
    for (uint32_t s = 0; s < kVoiceFilterStages; s++) {
        lanes->stateLeft[s][lane] = voice->filterLeft[s];
        lanes->stateRight[s][lane] = voice->filterRight[s];
    }

    // Drive and amplitude.
    lanes->drive[lane] = parameters[kParameterFilterDrive];
    lanes->amplitudeStart[lane] = input->ramp.start;
    lanes->amplitudeStep[lane] = input->ramp.step;
}

VoiceAmplitudeRamp VoiceAmplitudeRampOf(float amplitude, const float* parameters, float envelopeStart,
                                        float envelopeEnd, uint32_t frameCount) {
    // The drive's post-gain rides on the ramp.
    float undriven = 1.0f - parameters[kParameterFilterDrive];
    float postGain = 0.3f + 1.7f * undriven * undriven * undriven;
    float gain = amplitude * postGain;
    float start = gain * envelopeStart;
    float end = gain * envelopeEnd;
    float step = (end - start) / (float)frameCount;
    return {start, frameCount ? step : 0.0f};
}

void VoiceLanesStore(const VoiceLanes* lanes, uint32_t lane, EngineVoice* voice) {
    voice->phase[0] = lanes->phase[0][lane];
    voice->phase[1] = lanes->phase[1][lane];
    for (uint32_t s = 0; s < kVoiceFilterStages; s++) {
        voice->filterLeft[s] = lanes->stateLeft[s][lane];
        voice->filterRight[s] = lanes->stateRight[s][lane];
    }
    voice->filterG = lanes->g[lane];
    voice->filterGain = lanes->G[lane];
    voice->filterK = lanes->k[lane];
}

void VoiceLanesSilence(VoiceLanes* lanes, uint32_t from, uint32_t to) {
    for (uint32_t lane = from; lane < to && lane < kVoiceMaximum; lane++) {
        for (uint32_t n = 0; n < 2; n++) {
            lanes->phase[n][lane] = 0.0f;
            lanes->octaves[n][lane] = -INFINITY; // an increment of 0
            lanes->syncScale[n][lane] = 1.0f;
            lanes->distortion3[n][lane] = lanes->distortion2[n][lane] = lanes->distortion1[n][lane] = 0.0f;
            lanes->phaseOffset[n][lane] = 0.0f;
            lanes->gain[n][lane] = lanes->pan[n][lane] = 0.0f;
        }
        lanes->cutoffOctaves[lane] = -INFINITY; // a cutoff of 0
        lanes->resonance[lane] = 0.0f;
        for (uint32_t s = 0; s < kVoiceFilterStages; s++) lanes->stateLeft[s][lane] = lanes->stateRight[s][lane] = 0.0f;
        lanes->drive[lane] = 0.0f;
        lanes->amplitudeStart[lane] = lanes->amplitudeStep[lane] = 0.0f;
    }
}
