// Per-control-block coefficients of one voice: generator increments, gains
// and pan, filter coefficients, drive and the amplitude ramp.
#include "engine/Voice.h"

#include <cmath>
#include <cstring>

#include "engine/FastMath.h"

namespace {

// Parameter numbers the voice path reads.
enum : uint32_t {
  kFilterCutoff = 1,
  kFilterResonance = 2,
  kFilterDrive = 3,
  kFilterKeyTrack = 4,
  kVelocityToAmp = 6,
  kAmpGain = 12,
  kGeneratorVolume = 15,      // + generator (0, 1)
  kGeneratorPan = 17,
  kGeneratorCoarse = 19,
  kGeneratorFine = 21,
  kGeneratorPhase = 23,
  kGeneratorSync = 25,
  kGeneratorDistortion1 = 27,
  kGeneratorDistortion2 = 29,
  kGeneratorDistortion3 = 31,
  kGeneratorInvert = 35,
  kGeneratorKeyTrack = 37,
  kMasterCoarse = 48,
  kMasterFine = 49,
  kMasterCoarseQuantize = 50,
};

// 65.406395 Hz (C2) x 2^(1/12 ...): the generator's base frequency per unit
// of sample rate, so that key 60 plays 261.63 Hz at default pitch settings.
constexpr float kGeneratorBaseHz = 4.0878997f;
constexpr float kGeneratorGainScale = 0.25f * 1.42234f;
constexpr float kAmplitudeScale = 5.4f;
constexpr float kFilterBaseHz = 40.0f;
constexpr float kFilterOctaveSpan = 9.070121f;       // log2(537.5)
constexpr float kFilterCentsToSpan = 9.1877984e-5f;  // 1 / (1200 x 9.070121)
constexpr float kFilterMaximumRelative = 0.48f;
constexpr float kResonanceScale = 3.92f;

// Close to sin(2 pi a) on [0, 1/2]: the pan law.
float VoicePanGain(float a) {
  return a * (5.3333f + a * (12.4444f + a * (-103.1111f + a * (142.2222f - 56.8889f * a))));
}

float VoiceMasterCoarse(const float* parameters) {
  float v = parameters[kMasterCoarse];
  switch ((int32_t)parameters[kMasterCoarseQuantize]) {
    case 3:  // Octaves
      return std::floor(v * 6.9993f) / 6.0f;
    case 2:  // Semitones
      return std::floor(v * 72.9927f) / 72.0f;
    default:  // No Snap (the render already holds it in semitone steps)
      return v;
  }
}

}  // namespace

float VoiceBaseOctaves(float sampleRate) { return std::log2(kGeneratorBaseHz / sampleRate) - 1.0f / 12.0f; }

float VoiceAmplitudeGain(const EngineVoice* voice, const float* parameters) {
  float velocity = voice->velocity;
  float scale = parameters[kVelocityToAmp] > 0.5f ? velocity : (velocity > 0.0f ? 0.8f : 0.0f);
  float gain = parameters[kAmpGain];
  return gain * gain * kAmplitudeScale * scale;
}

void VoicePrepareLane(VoiceLanes* lanes, uint32_t lane, const EngineVoice* voice, const float* parameters,
                      const VoicePrepareInput* input) {
  float sampleRate = input->sampleRate;
  float pitch = input->currentPitch;

  // Generators.
  float base = input->baseOctaves + 6.0f * VoiceMasterCoarse(parameters) + parameters[kMasterFine] / 12.0f;
  for (uint32_t n = 0; n < 2; n++) {
    float octaves = base + 6.0f * parameters[kGeneratorCoarse + n] + parameters[kGeneratorFine + n] / 12.0f;
    if (parameters[kGeneratorKeyTrack + n] >= 0.5f) octaves += (voice->detune + pitch) / 1200.0f;
    lanes->phase[n][lane] = voice->phase[n];
    lanes->increment[n][lane] = FastExp2(octaves);
    float sync = parameters[kGeneratorSync + n];
    lanes->syncScale[n][lane] = 1.0f + 7.0f * sync * sync;
    lanes->distortion3[n][lane] = parameters[kGeneratorDistortion3 + n];
    lanes->distortion2[n][lane] = parameters[kGeneratorDistortion2 + n];
    lanes->distortion1[n][lane] = parameters[kGeneratorDistortion1 + n];
    lanes->phaseOffset[n][lane] = parameters[kGeneratorPhase + n];
    float volume = parameters[kGeneratorVolume + n];
    float gain = volume * volume * kGeneratorGainScale;
    if (parameters[kGeneratorInvert + n] > 0.5f) gain = -gain;
    float pan = parameters[kGeneratorPan + n];
    lanes->gainLeft[n][lane] = gain * VoicePanGain(pan * 0.25f + 0.25f);
    lanes->gainRight[n][lane] = gain * VoicePanGain(pan * 0.25f);
  }

  // Filter.
  float cutoff = parameters[kFilterCutoff] + parameters[kFilterKeyTrack] * pitch * kFilterCentsToSpan;
  float frequency = kFilterBaseHz * FastExp2(cutoff * kFilterOctaveSpan);
  float relative = frequency / sampleRate;
  relative = relative > kFilterMaximumRelative ? kFilterMaximumRelative : (relative > 0.0f ? relative : 0.0f);
  float g = FastTanPi(relative);
  float G = g / (1.0f + g);
  float resonance = parameters[kFilterResonance];
  float k = kResonanceScale * resonance;
  float inverse = 1.0f / (1.0f + g);
  float inverse4 = inverse * inverse * inverse * inverse;
  float G2 = G * G;
  lanes->g[lane] = g;
  lanes->G[lane] = G;
  lanes->k[lane] = k;
  lanes->G2[lane] = G2;
  lanes->G3[lane] = G2 * G;
  lanes->inverse[lane] = inverse;
  lanes->inverse4[lane] = inverse4;
  lanes->kInverse[lane] = k * inverse;
  lanes->GInverse[lane] = G * inverse;
  switch (input->filterMode) {
    case VoiceFilterLowPass:
      lanes->norm[lane] = 1.0f / (1.0f + k * G2 * G2);
      lanes->outputScale[lane] = 1.0f + k;
      break;
    case VoiceFilterHighPass:
      lanes->norm[lane] = 1.0f / (1.0f + k * inverse4);
      lanes->outputScale[lane] = 1.0f + k;
      break;
    default:  // band pass and band stop
      lanes->norm[lane] = 1.0f / (1.0f + k * G * inverse);
      lanes->outputScale[lane] = 2.0f + 7.84f * resonance;
      break;
  }
  for (uint32_t s = 0; s < kVoiceFilterStages; s++) {
    lanes->stateLeft[s][lane] = voice->filterLeft[s];
    lanes->stateRight[s][lane] = voice->filterRight[s];
  }

  // Drive and amplitude: the post-gain rides on the amplitude ramp.
  float drive = parameters[kFilterDrive];
  float undriven = 1.0f - drive;
  float postGain = 0.3f + 1.7f * undriven * undriven * undriven;
  lanes->preGain[lane] = 1.0f + 20.0f * drive * drive;
  float amplitude = VoiceAmplitudeGain(voice, parameters) * postGain;
  float start = amplitude * input->envelopeStart;
  float end = amplitude * input->envelopeEnd;
  lanes->amplitudeStart[lane] = start;
  lanes->amplitudeStep[lane] = input->frameCount ? (end - start) / (float)input->frameCount : 0.0f;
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
      lanes->increment[n][lane] = 0.0f;
      lanes->syncScale[n][lane] = 1.0f;
      lanes->distortion3[n][lane] = lanes->distortion2[n][lane] = lanes->distortion1[n][lane] = 0.0f;
      lanes->phaseOffset[n][lane] = 0.0f;
      lanes->gainLeft[n][lane] = lanes->gainRight[n][lane] = 0.0f;
    }
    for (uint32_t s = 0; s < kVoiceFilterStages; s++) lanes->stateLeft[s][lane] = lanes->stateRight[s][lane] = 0.0f;
    lanes->g[lane] = lanes->G[lane] = lanes->k[lane] = 0.0f;
    lanes->G2[lane] = lanes->G3[lane] = lanes->inverse[lane] = lanes->inverse4[lane] = 0.0f;
    lanes->kInverse[lane] = lanes->GInverse[lane] = lanes->norm[lane] = lanes->outputScale[lane] = 0.0f;
    lanes->preGain[lane] = 1.0f;
    lanes->amplitudeStart[lane] = lanes->amplitudeStep[lane] = 0.0f;
  }
}
