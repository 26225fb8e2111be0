// Per-control-block inputs of one voice: generator pitch, gains and pan,
// filter cutoff and resonance, drive and the amplitude ramp. The kernel turns
// them into coefficients (VoiceKernel.inl, KernelLanesFinish).
#include "engine/ParameterTable.h"
#include "engine/Voice.h"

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

} // namespace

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
    float base =
        input->baseOctaves + 6.0f * VoiceMasterCoarse(parameters) + parameters[kParameterMasterFinePitch] / 12.0f;
    float tracked = (voice->detune + pitch) / 1200.0f;
    for (uint32_t n = 0; n < 2; n++) {
        float octaves = base + 6.0f * parameters[kParameterGenerator1CoarsePitch + n] +
                        parameters[kParameterGenerator1FinePitch + n] / 12.0f;
        if (parameters[kParameterGenerator1KeyTrack + n] >= 0.5f) octaves += tracked;
        lanes->phase[n][lane] = voice->phase[n];
        lanes->octaves[n][lane] = octaves;
        float sync = parameters[kParameterGenerator1SyncAmount + n];
        lanes->syncScale[n][lane] = 1.0f + 7.0f * sync * sync;
        lanes->distortion3[n][lane] = parameters[kParameterGenerator1Distortion3 + n];
        lanes->distortion2[n][lane] = parameters[kParameterGenerator1Distortion2 + n];
        lanes->distortion1[n][lane] = parameters[kParameterGenerator1Distortion1 + n];
        lanes->phaseOffset[n][lane] = parameters[kParameterGenerator1Phase + n];
        float volume = parameters[kParameterGenerator1Volume + n];
        float gain = volume * volume * kGeneratorGainScale;
        if (parameters[kParameterGenerator1Invert + n] > 0.5f) gain = -gain;
        lanes->gain[n][lane] = gain;
        lanes->pan[n][lane] = parameters[kParameterGenerator1Pan + n];
    }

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
