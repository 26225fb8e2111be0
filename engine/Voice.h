// One sounding voice, and the per-block lane layout the voice kernel runs on.
//
// The render keeps voices in start order (index 0 is the oldest). Once per
// control block it turns each voice's modulated parameters into the inputs of
// one lane of a VoiceLanes block (VoicePrepareLaneInputs), moves the signal
// state of voices whose lane changed (VoiceLanesTake) and runs the kernel
// once over all lanes (it derives the coefficients of every lane, then
// renders); the signal state stays in the lanes. Lanes are
// structure-of-arrays so that the per-sample loop runs across voices and
// vectorises; the recursive filter and phase state need no reordering.
#pragma once

#include <cstdint>

#include "engine/ParameterTable.h"
#include "engine/ShapeEvaluate.h"
#include "engine/modulation/Modulation.h"

struct NoteRecord;

constexpr uint32_t kVoiceMaximum = 32;
static_assert(kVoiceMaximum == kModulationVoiceSlots, "a modulation lane per voice");
constexpr uint32_t kVoiceControlBlockLength = 32;
constexpr uint32_t kVoiceFilterStages = 4;

struct EngineVoice {
    NoteRecord* record;
    float pitch;          // cents: note cents + tuning offset + pitch bend, per control block
    float velocity;       // 0-1
    float detune;         // cents, random in [-2, 2)
    float glideStart;     // cents
    float glideElapsed;   // samples
    float glideOffset;    // cents
    float scopeIncrement; // oscilloscope phase step of the note
    uint8_t released;
    uint8_t releasedSilent;
    ModulatorState modulators;
    float amplitudeEnvelope; // newest amplitude envelope value
    uint32_t noiseState;
    float phase[2];                       // generator phases, [0, 1)
    float filterLeft[kVoiceFilterStages]; // s1-s4
    float filterRight[kVoiceFilterStages];
    float filterG, filterGain, filterK; // g, G = g / (1 + g), k of the last block
};

enum VoiceFilterMode : int32_t {
    VoiceFilterLowPass = 0,
    VoiceFilterHighPass = 1,
    VoiceFilterBandPass = 2,
    VoiceFilterBandStop = 3,
    VoiceFilterSilent = 4, // any other mode value: the filter passes nothing
};

// Settings shared by every voice of a render (none of them is modulatable).
struct VoiceBlockShared {
    int32_t filterMode;
    bool generatorEnabled[2];
    const ShapeTable* curves[2][3]; // per generator: the curves of distortion stages 3, 2, 1
};

// Coefficients and signal state of up to 32 voices for one control block.
// VoicePrepareLane fills the inputs per voice; the kernel turns them into the
// coefficients for all lanes at once (vectorised, the exponentials and
// divisions included), then renders.
struct alignas(64) VoiceLanes {
    // generators
    float phase[2][kVoiceMaximum];
    float octaves[2][kVoiceMaximum];   // log2 of the phase increment
    float increment[2][kVoiceMaximum]; // 2^octaves
    float syncScale[2][kVoiceMaximum]; // 1 + 7 sync^2
    float distortion3[2][kVoiceMaximum];
    float distortion2[2][kVoiceMaximum];
    float distortion1[2][kVoiceMaximum];
    float phaseOffset[2][kVoiceMaximum];
    float gain[2][kVoiceMaximum]; // volume and inversion
    float pan[2][kVoiceMaximum];
    float gainLeft[2][kVoiceMaximum]; // gain with the pan law
    float gainRight[2][kVoiceMaximum];
    // filter inputs, states, then per-mode constants
    float cutoffOctaves[kVoiceMaximum]; // log2 of the cutoff over kVoiceFilterBaseHz
    float resonance[kVoiceMaximum];
    float stateLeft[kVoiceFilterStages][kVoiceMaximum];
    float stateRight[kVoiceFilterStages][kVoiceMaximum];
    float g[kVoiceMaximum];
    float G[kVoiceMaximum];
    float k[kVoiceMaximum];
    float G2[kVoiceMaximum], G3[kVoiceMaximum];
    float inverse[kVoiceMaximum];     // 1 / (1 + g)
    float inverse4[kVoiceMaximum];    // 1 / (1 + g)^4
    float kInverse[kVoiceMaximum];    // k / (1 + g)
    float GInverse[kVoiceMaximum];    // G / (1 + g)
    float norm[kVoiceMaximum];        // the mode's feedback normaliser
    float outputScale[kVoiceMaximum]; // 1 + k (low, high pass) or 2 + 7.84 resonance (band)
    // drive and amplitude
    float drive[kVoiceMaximum];
    float preGain[kVoiceMaximum];
    float amplitudeStart[kVoiceMaximum]; // A x envelope at the block start x the drive's post-gain
    float amplitudeStep[kVoiceMaximum];  // per sample
    float sampleRate;                    // of every lane
};

// The filter cutoff in Hz is kVoiceFilterBaseHz x 2^cutoffOctaves, at most
// kVoiceFilterMaximumRelative of the sample rate.
constexpr float kVoiceFilterBaseHz = 40.0f;
constexpr float kVoiceFilterMaximumRelative = 0.48f;

// A voice's gain over one block: A x the amplitude envelope x the drive's
// post-gain, ramping linearly from `start` by `step` per sample.
struct VoiceAmplitudeRamp {
    float start, step;
};

// The amplitude settings of a block's parameters: A before the velocity,
// whether the velocity scales it, and the drive's post-gain, which rides on
// the ramp. Unmodulated, they are worked out once for all voices.
struct VoiceAmplitudeSettings {
    float level;
    bool velocityScales;
    float postGain;
};
constexpr float kVoiceAmplitudeScale = 5.4f;
inline float VoiceAmplitudePostGain(const float* parameters) {
    float undriven = 1.0f - parameters[kParameterFilterDrive];
    return 0.3f + 1.7f * undriven * undriven * undriven;
}
inline VoiceAmplitudeSettings VoiceAmplitudeSettingsOf(const float* parameters) {
    float gain = parameters[kParameterAmpGain];
    return {gain * gain * kVoiceAmplitudeScale, parameters[kParameterVelocityToAmp] > 0.5f,
            VoiceAmplitudePostGain(parameters)};
}
// A, whose being 0 at the block start (with the envelope) lets a released
// voice end.
inline float VoiceAmplitudeGainOf(const VoiceAmplitudeSettings* settings, float velocity) {
    float scale = settings->velocityScales ? velocity : (velocity > 0.0f ? 0.8f : 0.0f);
    return settings->level * scale;
}

// The ramp of a block of frameCount samples from the voice's amplitude A
// (VoiceAmplitudeGainOf) and the amplitude envelope's values before and
// after the block. A ramp of exactly zero (start and step 0) makes the
// voice's output exactly zero for the block: the kernel then renders the
// voice's state only (see VoiceKernelFunction).
// Inline: the render takes it per voice and block, where a call costs as
// much as the work.
inline VoiceAmplitudeRamp VoiceAmplitudeRampOf(float amplitude, const VoiceAmplitudeSettings* settings,
                                               float envelopeStart, float envelopeEnd, uint32_t frameCount) {
    float gain = amplitude * settings->postGain;
    float start = gain * envelopeStart;
    float end = gain * envelopeEnd;
    float step = (end - start) / (float)frameCount;
    return {start, frameCount ? step : 0.0f};
}
static inline bool VoiceAmplitudeRampSilent(VoiceAmplitudeRamp ramp) { return ramp.start == 0.0f && ramp.step == 0.0f; }

// A generator's lane inputs that depend on the parameters alone.
struct VoiceGeneratorSettings {
    float octaves; // before the key track
    bool keyTrack;
    float syncScale, distortion3, distortion2, distortion1, phaseOffset, gain, pan;
};

// The lane inputs of a block's parameters, worked out once for all voices.
// An input that reads a parameter an assignment modulates (or the editor
// moves) differs between voices: its bit in `perVoice` is set, and each
// voice works it out from its own parameters.
struct VoicePrepareBlock {
    uint32_t perVoice;      // VoicePrepareInputBit of the inputs each voice works out
    uint32_t perVoicePitch; // the pitch terms (VoicePreparePitchTerm) each voice works out
    VoiceGeneratorSettings generators[2];
    // The terms of the generators' octaves: coarseBase + fine / 12 is the
    // base, base + coarse[n] + fine[n] generator n's octaves.
    float coarseBase, base, coarse[2], fine[2];
    float resonance, drive, sampleRate;
};
// The inputs of generator n (0, 1) take bits n x 8 + 0..7; the filter's two after them.
enum VoicePrepareInputBit : uint32_t {
    kVoicePrepareOctaves = 1u << 0, // with the key track
    kVoicePrepareSync = 1u << 1,
    kVoicePrepareDistortion3 = 1u << 2,
    kVoicePrepareDistortion2 = 1u << 3,
    kVoicePrepareDistortion1 = 1u << 4,
    kVoicePreparePhase = 1u << 5,
    kVoicePrepareGain = 1u << 6, // volume and inversion
    kVoicePreparePan = 1u << 7,
    kVoicePrepareResonance = 1u << 16,
    kVoicePrepareDrive = 1u << 17,
    // Not lane inputs: settings the render reads per voice.
    kVoicePrepareAmplitude = 1u << 18, // VoiceAmplitudeSettingsOf besides the drive's post-gain
    kVoicePrepareGlide = 1u << 19,     // the portamento time and rate
};
// Which of the octaves' terms read a modulated parameter: the master coarse
// pitch with its snap, the master fine pitch, generator n's coarse and fine
// pitch and key track.
enum VoicePreparePitchTerm : uint32_t {
    kVoicePitchMasterCoarse = 1u << 0,
    kVoicePitchMasterFine = 1u << 1,
    kVoicePitchGenerator = 1u << 2, // generator n: shifted by n
};
// `modulated` lists the parameters the voices' assignments change (entries
// outside the parameters are ignored); `moving` is the parameter the editor
// moves, or -1.
void VoicePrepareBlockOf(VoicePrepareBlock* block, const float* parameters, float baseOctaves, float sampleRate,
                         const int16_t* modulated, uint32_t modulatedCount, int64_t moving);
// Writes the block's inputs that depend on the parameters alone into lanes
// [0, laneCount) and on to the next whole group of eight, the per-voice ones
// included (VoicePrepareLane then overwrites those): across lanes, ahead of
// the voices.
void VoicePrepareBlockFill(VoiceLanes* lanes, const VoicePrepareBlock* block, uint32_t laneCount);

// What VoicePrepareLane needs besides the voice's modulated parameters.
struct VoicePrepareInput {
    float sampleRate;
    float baseOctaves;              // VoiceBaseOctaves(sampleRate), once per render
    float currentPitch;             // cents with bend, glide and tuning
    VoiceAmplitudeRamp ramp;        // VoiceAmplitudeRampOf for the block
    const VoicePrepareBlock* block; // VoicePrepareBlockOf the block's parameters, or null
};

// Fills the inputs of lane `lane` from the voice's state and the modulated
// `parameters`; the kernel derives the coefficients from them. With a block,
// the lane must hold VoicePrepareBlockFill's inputs: only the voice's own
// are written. VoicePrepareLane also loads the voice's signal state into
// the lane; VoicePrepareLaneInputs leaves that to VoiceLanesTake.
void VoicePrepareLane(VoiceLanes* lanes, uint32_t lane, const EngineVoice* voice, const float* parameters,
                      const VoicePrepareInput* input);
void VoicePrepareLaneInputs(VoiceLanes* lanes, uint32_t lane, const EngineVoice* voice, const float* parameters,
                            const VoicePrepareInput* input);
// log2 of the generator's base frequency relative to the sample rate.
float VoiceBaseOctaves(float sampleRate);
// Between blocks a voice's signal state (phases, filter states and
// coefficients) stays in the lane that last ran it, held[v], and its own
// fields are behind: a voice keeping its lane needs no copy either way.
// kVoiceLaneNone: the voice's own fields hold its state (a new voice).
constexpr uint8_t kVoiceLaneNone = 0xFF;
// Puts voices [0, count) into their lanes of this block, laneOf[v]: the
// states of voices that change lanes go to their voices first (lanes may
// trade places), then into their new lanes; held[v] becomes laneOf[v].
void VoiceLanesTake(VoiceLanes* lanes, uint8_t* held, const uint8_t* laneOf, EngineVoice* voices, uint32_t count);
// Writes the signal state of voices [0, count) held in lanes back into the
// voices (their lanes keep it).
void VoiceLanesStoreVoices(const VoiceLanes* lanes, const uint8_t* held, EngineVoice* voices, uint32_t count);

// The per-sample kernel: renders `frameCount` samples of `laneCount` lanes
// and adds each sample's sum of lanes [0, audibleCount) to left[i] and
// right[i], in lane order. Lanes [audibleCount, laneCount) must have a
// silent amplitude ramp (VoiceAmplitudeRampSilent): their output is exactly
// zero, so the kernel advances their generators and filters (the state a
// later block needs) and skips their drive and sum. Lanes beyond laneCount
// up to VoiceLanesPadded(laneCount) must hold silent inputs
// (VoiceLanesSilence).
typedef void (*VoiceKernelFunction)(VoiceLanes* lanes, const VoiceBlockShared* shared, uint32_t laneCount,
                                    uint32_t audibleCount, uint32_t frameCount, float* left, float* right);

enum VoiceKernelLevel : int32_t {
    VoiceKernelBaseline = 0,
    VoiceKernelAVX2 = 1,
    VoiceKernelAVX512 = 2,
};

// The kernel for the best instruction set this processor has (chosen once).
VoiceKernelFunction VoiceKernelSelect();
// A given variant (tests); null when the processor lacks it.
VoiceKernelFunction VoiceKernelForLevel(VoiceKernelLevel level);
// The kernel runs lanes in groups of eight; up to kVoiceLanesAlone lanes
// left after the last whole group run one at a time, more fill a group of
// their own (four lanes alone take longer than a group of eight, three
// less). Lanes beyond laneCount up to VoiceLanesPadded(laneCount), the rest
// of such a group, must hold silent inputs; lanes that run alone need none.
constexpr uint32_t kVoiceLaneGroup = 8;
constexpr uint32_t kVoiceLanesAlone = 3;
constexpr uint32_t VoiceLanesPadded(uint32_t laneCount) {
    return laneCount % kVoiceLaneGroup > kVoiceLanesAlone ? (laneCount + kVoiceLaneGroup - 1) & ~(kVoiceLaneGroup - 1)
                                                          : laneCount;
}
// Clears the inputs and states of lanes [from, to) so that they add silence.
void VoiceLanesSilence(VoiceLanes* lanes, uint32_t from, uint32_t to);
