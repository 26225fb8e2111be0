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
// A generator at full volume (1) gets a lane gain of about 0.356. VoiceGeneratorGain squares the
// volume first, so half volume gives about 0.089.
constexpr float kGeneratorGainScale = 0.25f * 1.42234f;
// A cutoff parameter of 1 lies this many octaves above kVoiceFilterBaseHz: 40 Hz x 537.5 = 21500
// Hz.
constexpr float kFilterOctaveSpan = 9.070121f;      // log2(537.5)
// Undoes kFilterOctaveSpan for the key track: 1200 cents become about 0.11025 of the cutoff range,
// which times 9.070121 is one octave again. The two constants must change together, or full key
// tracking no longer follows the note octave for octave.
constexpr float kFilterCentsToSpan = 9.1877984e-5f; // 1 / (1200 x 9.070121)

// Returns the master coarse pitch in the parameter's own scale, where 1 stands for six octaves;
// VoiceGeneratorCoarseBase multiplies by 6. Octave step 2 therefore comes back as 2/6 and ends as
// 2 octaves, semitone step 7 as 7/72 and ends as 7/12 octave.
float VoiceMasterCoarse(const float* parameters) {
    float v = parameters[kParameterMasterCoarsePitch];
    // Compared as a float: a stored value far outside the items (or NaN) must
    // not reach a float-to-integer conversion.
    float quantise = std::floor(parameters[kParameterMasterCoarsePitchQuantize]);
    // The floor lets a fractional stored value pick the item below it: 2.7 snaps to semitones. NaN
    // fails both comparisons and falls through to the unsnapped value.
    if (quantise == 3.0f) return ParameterStep(v, kParameterCoarseOctaveSteps) / 6.0f; // Octaves
    if (quantise == 2.0f) return ParameterStep(v, kParameterCoarsePitchSteps) / 72.0f; // Semitones
    return v; // No Snap, and any value outside the items (the render already holds it in semitone steps)
}

// The pitch terms (VoicePreparePitchTerm) each parameter enters.
constexpr std::array<uint32_t, kParameterCount> kPitchTermsOfParameter = [] {
    // Starts at zero, so a parameter not named below adds no bits and leaves the pitch to the
    // block.
    std::array<uint32_t, kParameterCount> terms{};
    // The snap setting decides how the coarse pitch is rounded, so a change to either one requires
    // the coarse term to be worked out again.
    terms[kParameterMasterCoarsePitch] = terms[kParameterMasterCoarsePitchQuantize] = kVoicePitchMasterCoarse;
    terms[kParameterMasterFinePitch] = kVoicePitchMasterFine;
    // Relies on generator 2's parameter directly following generator 1's. The shift gives
    // generator 1 the bit 4 and generator 2 the bit 8.
    for (uint32_t n = 0; n < 2; n++)
        for (int p : {kParameterGenerator1CoarsePitch, kParameterGenerator1FinePitch, kParameterGenerator1KeyTrack})
            terms[p + n] = kVoicePitchGenerator << n;
    return terms;
}();

// The lane inputs and per-voice settings (VoicePrepareInputBit) each parameter enters.
constexpr std::array<uint32_t, kParameterCount> kInputsOfParameter = [] {
    std::array<uint32_t, kParameterCount> inputs{};
    for (uint32_t n = 0; n < 2; n++) {
        // Generator 2's bits sit eight above generator 1's, so its octaves bit is 0x100 and its
        // gain bit 0x4000.
        uint32_t shift = 8 * n;
        for (int p : {kParameterGenerator1CoarsePitch, kParameterGenerator1FinePitch, kParameterGenerator1KeyTrack})
            inputs[p + n] |= kVoicePrepareOctaves << shift;
        // Master pitch feeds both generators, so over the two passes these parameters collect both
        // octaves bits, 0x101. That is why the entries are or-ed in and not assigned.
        for (int p : {kParameterMasterCoarsePitch, kParameterMasterFinePitch, kParameterMasterCoarsePitchQuantize})
            inputs[p] |= kVoicePrepareOctaves << shift;
        inputs[kParameterGenerator1SyncAmount + n] |= kVoicePrepareSync << shift;
        inputs[kParameterGenerator1Distortion3 + n] |= kVoicePrepareDistortion3 << shift;
        inputs[kParameterGenerator1Distortion2 + n] |= kVoicePrepareDistortion2 << shift;
        inputs[kParameterGenerator1Distortion1 + n] |= kVoicePrepareDistortion1 << shift;
        inputs[kParameterGenerator1Phase + n] |= kVoicePreparePhase << shift;
        // Volume and inversion share one bit because VoiceGeneratorGain folds both into a single
        // signed gain.
        inputs[kParameterGenerator1Volume + n] |= kVoicePrepareGain << shift;
        inputs[kParameterGenerator1Invert + n] |= kVoicePrepareGain << shift;
        inputs[kParameterGenerator1Pan + n] |= kVoicePreparePan << shift;
    }
    // The filter cutoff and its key track have no bit: VoicePrepareLaneInputs works the cutoff out
    // from the voice's own parameters every time, as it depends on the voice's pitch.
    inputs[kParameterFilterResonance] |= kVoicePrepareResonance;
    inputs[kParameterFilterDrive] |= kVoicePrepareDrive;
    inputs[kParameterAmpGain] |= kVoicePrepareAmplitude;
    inputs[kParameterVelocityToAmp] |= kVoicePrepareAmplitude;
    inputs[kParameterPortamentoTime] |= kVoicePrepareGlide;
    inputs[kParameterPortamentoRate] |= kVoicePrepareGlide;
    return inputs;
}();

// The generators' pitch in octaves before their own settings, and its terms.
// A voice that works out some terms itself takes the others from the block:
// each is a term of the same sums in the same order.
float VoiceGeneratorCoarseBase(const float* parameters, float baseOctaves) {
    // The coarse term is added before the fine one, so a voice whose master fine pitch alone is
    // modulated can start from the block's coarseBase.
    return baseOctaves + 6.0f * VoiceMasterCoarse(parameters);
}
[[gnu::always_inline]] inline float VoiceGeneratorMasterFine(const float* parameters) {
    // The parameter counts semitones: 0.5 is 1/24 octave, or 50 cents.
    return parameters[kParameterMasterFinePitch] / 12.0f;
}
float VoiceGeneratorBase(const float* parameters, float baseOctaves) {
    // Adds in the same order as VoicePrepareBlockOf does for block->base, so both paths round
    // alike.
    return VoiceGeneratorCoarseBase(parameters, baseOctaves) + VoiceGeneratorMasterFine(parameters);
}

// One expression per input, shared by the settings of a block and of a voice.
// Inlined: a call per generator and voice costs more than the work.
[[gnu::always_inline]] inline float VoiceGeneratorCoarse(const float* parameters, uint32_t n) {
    // The full value of 1 is six octaves; 0.25 gives 1.5 octaves, or 18 semitones.
    return 6.0f * parameters[kParameterGenerator1CoarsePitch + n];
}
[[gnu::always_inline]] inline float VoiceGeneratorFine(const float* parameters, uint32_t n) {
    return parameters[kParameterGenerator1FinePitch + n] / 12.0f;
}
[[gnu::always_inline]] inline float VoiceGeneratorOctaves(const float* parameters, float base, uint32_t n) {
    // Summed from left to right: base, coarse, fine. VoicePrepareLaneInputs repeats this order
    // with the block's stored terms. Float addition depends on grouping, so a different order in
    // one place could shift the pitch slightly between voices that should agree.
    return base + VoiceGeneratorCoarse(parameters, n) + VoiceGeneratorFine(parameters, n);
}
[[gnu::always_inline]] inline bool VoiceGeneratorKeyTrack(const float* parameters, uint32_t n) {
    return parameters[kParameterGenerator1KeyTrack + n] >= 0.5f;
}
[[gnu::always_inline]] inline float VoiceGeneratorSyncScale(const float* parameters, uint32_t n) {
    float sync = parameters[kParameterGenerator1SyncAmount + n];
    // Squaring gives finer control at the low end: sync 0 gives 1 (no change), 0.5 gives 2.75 and
    // 1 gives 8.
    return 1.0f + 7.0f * sync * sync;
}
[[gnu::always_inline]] inline float VoiceGeneratorGain(const float* parameters, uint32_t n) {
    float volume = parameters[kParameterGenerator1Volume + n];
    float gain = volume * volume * kGeneratorGainScale;
    // Inversion is carried as a negative gain, so no separate flag goes into the lanes.
    return parameters[kParameterGenerator1Invert + n] > 0.5f ? -gain : gain;
}

// Gathers one generator's settings from a parameter set, either the block's or a single voice's.
// `base` enters only the octaves, so a caller that ignores those may pass any value.
[[gnu::always_inline]] inline VoiceGeneratorSettings VoiceGeneratorSettingsOf(const float* parameters, float base,
                                                                              uint32_t n) {
    VoiceGeneratorSettings settings;
    settings.octaves = VoiceGeneratorOctaves(parameters, base, n);
    settings.keyTrack = VoiceGeneratorKeyTrack(parameters, n);
    settings.syncScale = VoiceGeneratorSyncScale(parameters, n);
    settings.distortion3 = parameters[kParameterGenerator1Distortion3 + n];
    settings.distortion2 = parameters[kParameterGenerator1Distortion2 + n];
    settings.distortion1 = parameters[kParameterGenerator1Distortion1 + n];
    settings.phaseOffset = parameters[kParameterGenerator1Phase + n];
    settings.gain = VoiceGeneratorGain(parameters, n);
    settings.pan = parameters[kParameterGenerator1Pan + n];
    return settings;
}

// A generator's lane inputs besides the octaves.
[[gnu::always_inline]] inline void VoiceLaneSetGeneratorInputs(VoiceLanes* lanes, uint32_t lane, uint32_t n,
                                                               const VoiceGeneratorSettings& settings) {
    // The octaves are missing here because they may include the voice's own pitch; callers write
    // them separately.
    lanes->syncScale[n][lane] = settings.syncScale;
    lanes->distortion3[n][lane] = settings.distortion3;
    lanes->distortion2[n][lane] = settings.distortion2;
    lanes->distortion1[n][lane] = settings.distortion1;
    lanes->phaseOffset[n][lane] = settings.phaseOffset;
    lanes->gain[n][lane] = settings.gain;
    lanes->pan[n][lane] = settings.pan;
}

[[gnu::always_inline]] inline void VoiceLaneSetGenerator(VoiceLanes* lanes, uint32_t lane, uint32_t n,
                                                         const VoiceGeneratorSettings& settings, float tracked) {
    // Without key track the generator ignores note, bend, glide and detune, and stays at the pitch
    // its parameters set.
    lanes->octaves[n][lane] = settings.keyTrack ? settings.octaves + tracked : settings.octaves;
    VoiceLaneSetGeneratorInputs(lanes, lane, n, settings);
}

// The inputs other than the pitch that a voice works out from its own
// parameters (`inputs` holds their bits). A generator with any of them takes
// all from its own parameters (where unmodulated they equal the block's): a
// few stores cost less than a branch per input.
[[gnu::noinline]] void VoiceLaneSetOwn(VoiceLanes* lanes, uint32_t lane, const float* parameters, uint32_t inputs) {
    // Shifting by 8n brings generator n's bits down to 0-7. With only generator 2's gain bit set
    // (0x4000), the first pass sees 0 and skips, the second sees 0x40 and stores. The settings are
    // built with a base of 0 because their octaves are not stored.
    for (uint32_t n = 0; n < 2; n++)
        if (inputs >> (8 * n) & ~kVoicePrepareOctaves & 0xFFu) // the octaves are left to the caller
            VoiceLaneSetGeneratorInputs(lanes, lane, n, VoiceGeneratorSettingsOf(parameters, 0.0f, n));
    if (inputs & kVoicePrepareResonance) lanes->resonance[lane] = parameters[kParameterFilterResonance];
    if (inputs & kVoicePrepareDrive) lanes->drive[lane] = parameters[kParameterFilterDrive];
}

// The lane inputs VoiceLaneSetOwn writes.
constexpr uint32_t kVoicePrepareOwnInputs =
    (0xFFu & ~kVoicePrepareOctaves) * 0x101u | kVoicePrepareResonance | kVoicePrepareDrive;

// Copies phases and filter states only. The filter coefficients travel the other way alone, in
// VoiceLaneStore, since the kernel derives a lane's coefficients from its inputs for each block.
[[gnu::always_inline]] inline void VoiceLaneLoad(VoiceLanes* lanes, uint32_t lane, const EngineVoice* voice) {
    lanes->phase[0][lane] = voice->phase[0];
    lanes->phase[1][lane] = voice->phase[1];
    for (uint32_t s = 0; s < kVoiceFilterStages; s++) {
        lanes->stateLeft[s][lane] = voice->filterLeft[s];
        lanes->stateRight[s][lane] = voice->filterRight[s];
    }
}

[[gnu::always_inline]] inline void VoiceLaneStore(const VoiceLanes* lanes, uint32_t lane, EngineVoice* voice) {
    voice->phase[0] = lanes->phase[0][lane];
    voice->phase[1] = lanes->phase[1][lane];
    for (uint32_t s = 0; s < kVoiceFilterStages; s++) {
        voice->filterLeft[s] = lanes->stateLeft[s][lane];
        voice->filterRight[s] = lanes->stateRight[s][lane];
    }
    // These are the coefficients of the last block the lane ran, so this must happen before the
    // lane is run for another voice.
    voice->filterG = lanes->g[lane];
    voice->filterGain = lanes->G[lane];
    voice->filterK = lanes->k[lane];
}

} // namespace

void VoicePrepareBlockOf(VoicePrepareBlock* block, const float* parameters, float baseOctaves, float sampleRate,
                         const int16_t* modulated, uint32_t modulatedCount, int64_t moving) {
    uint32_t perVoice = 0, perVoicePitch = 0;
    // Runs one step past the list to take in `moving` by the same path. With modulatedCount 0 the
    // list is never read. Duplicates do no harm, as the bits are or-ed together.
    for (uint32_t i = 0; i <= modulatedCount; i++) {
        int64_t parameter = i < modulatedCount ? modulated[i] : moving;
        // Drops the -1 that stands for no moving parameter, and any other number outside the
        // tables, before it is used as an index.
        if (parameter < 0 || parameter >= kParameterCount) continue;
        perVoice |= kInputsOfParameter[(size_t)parameter];
        perVoicePitch |= kPitchTermsOfParameter[(size_t)parameter];
    }
    block->perVoice = perVoice;
    block->perVoicePitch = perVoicePitch;
    // Kept apart from the base so that a voice with its own master fine pitch need not repeat the
    // coarse pitch and its snap.
    block->coarseBase = VoiceGeneratorCoarseBase(parameters, baseOctaves);
    block->base = block->coarseBase + VoiceGeneratorMasterFine(parameters);
    for (uint32_t n = 0; n < 2; n++) {
        block->generators[n] = VoiceGeneratorSettingsOf(parameters, block->base, n);
        // Already contained in the generator's octaves, but also stored singly: a voice with its
        // own master pitch adds them to its own base.
        block->coarse[n] = VoiceGeneratorCoarse(parameters, n);
        block->fine[n] = VoiceGeneratorFine(parameters, n);
    }
    block->resonance = parameters[kParameterFilterResonance];
    block->drive = parameters[kParameterFilterDrive];
    block->sampleRate = sampleRate;
}

void VoicePrepareBlockFill(VoiceLanes* lanes, const VoicePrepareBlock* block, uint32_t laneCount) {
    // Whole groups of eight: stores of whole vectors, no partial loops.
    uint32_t end = laneCount < kVoiceMaximum ? laneCount : kVoiceMaximum;
    // Rounds up to whole groups: 9 lanes fill lanes 0-15. As kVoiceMaximum is a multiple of eight,
    // the last group ends inside the arrays. In lanes past laneCount these inputs are overwritten
    // too, while octaves, cutoff, amplitude and signal state stay as they were.
    for (uint32_t group = 0; group < end; group += kVoiceLaneGroup)
        for (uint32_t lane = group; lane < group + kVoiceLaneGroup; lane++) {
            for (uint32_t n = 0; n < 2; n++) VoiceLaneSetGeneratorInputs(lanes, lane, n, block->generators[n]);
            lanes->resonance[lane] = block->resonance;
            lanes->drive[lane] = block->drive;
        }
    // One value serves all lanes, and it is written even when laneCount is 0.
    lanes->sampleRate = block->sampleRate;
}

// Taken relative to the sample rate, so that 2^octaves is directly the phase step in cycles per
// sample. The final term lowers the base by one semitone. The sample rate must be above 0 for a
// finite result.
float VoiceBaseOctaves(float sampleRate) { return std::log2(kGeneratorBaseHz / sampleRate) - 1.0f / 12.0f; }

// `__restrict` promises that the lanes do not overlap the voice, the parameters or the input, so a
// caller must not pass parameters that lie within the lanes.
void VoicePrepareLaneInputs(VoiceLanes* __restrict lanes, uint32_t lane, const EngineVoice* voice,
                            const float* parameters, const VoicePrepareInput* input) {
    // The detune is added for the generators only; the filter's key track below uses this pitch
    // without it. At 6000 cents and a detune of 2, the generators track 5.0017 octaves.
    float pitch = input->currentPitch;

    // Generators.
    float tracked = (voice->detune + pitch) / 1200.0f;
    const VoicePrepareBlock* block = input->block;
    if (block) {
        uint32_t perVoice = block->perVoice, terms = block->perVoicePitch;
        // Begins with the block's results; only terms that differ for this voice replace them
        // below. With no pitch term modulated, they are used as they are.
        float octaves[2] = {block->generators[0].octaves, block->generators[1].octaves};
        bool keyTrack[2] = {block->generators[0].keyTrack, block->generators[1].keyTrack};
        if (terms) {
            // input->baseOctaves must be the value VoicePrepareBlockOf was given, or voices with a
            // modulated coarse pitch would be tuned apart from the rest.
            float coarseBase = terms & kVoicePitchMasterCoarse
                                   ? VoiceGeneratorCoarseBase(parameters, input->baseOctaves)
                                   : block->coarseBase;
            bool master = terms & (kVoicePitchMasterCoarse | kVoicePitchMasterFine);
            // The fine term is read from the voice even if only the coarse pitch is modulated; it
            // then equals the block's.
            float base = master ? coarseBase + VoiceGeneratorMasterFine(parameters) : block->base;
            for (uint32_t n = 0; n < 2; n++) {
                // The shift binds before the `&`, so this tests bit 4 for generator 1 and bit 8
                // for generator 2.
                if (terms & kVoicePitchGenerator << n) {
                    octaves[n] = VoiceGeneratorOctaves(parameters, base, n);
                    keyTrack[n] = VoiceGeneratorKeyTrack(parameters, n);
                } else if (master) {
                    // Only the base changed, so the block's coarse and fine terms still hold, and
                    // so does its key track setting.
                    octaves[n] = base + block->coarse[n] + block->fine[n];
                }
            }
        }
        // Written for every voice, modulated or not, because VoicePrepareBlockFill leaves the
        // octaves out.
        for (uint32_t n = 0; n < 2; n++) lanes->octaves[n][lane] = keyTrack[n] ? octaves[n] + tracked : octaves[n];
        // The octaves bits are not in this mask, so a voice with nothing but its pitch modulated
        // skips the call.
        if (perVoice & kVoicePrepareOwnInputs) VoiceLaneSetOwn(lanes, lane, parameters, perVoice);
    } else {
        // With no block, nothing was filled in beforehand, so every input comes from the voice's
        // own parameters, and the shared sample rate is written as well.
        float base = VoiceGeneratorBase(parameters, input->baseOctaves);
        for (uint32_t n = 0; n < 2; n++)
            VoiceLaneSetGenerator(lanes, lane, n, VoiceGeneratorSettingsOf(parameters, base, n), tracked);
        lanes->sampleRate = input->sampleRate;
        lanes->resonance[lane] = parameters[kParameterFilterResonance];
        lanes->drive[lane] = parameters[kParameterFilterDrive];
    }

    // Filter.
    float cutoff =
        parameters[kParameterFilterCutoff] + parameters[kParameterFilterKeyTrack] * pitch * kFilterCentsToSpan;
    // Turns the 0-1 scale into octaves above 40 Hz: a cutoff of 0.5 without key track gives 4.535
    // octaves, about 927 Hz. Key tracking can push the value above 1 or below 0; it is not limited
    // here.
    lanes->cutoffOctaves[lane] = cutoff * kFilterOctaveSpan;

    // Amplitude.
    lanes->amplitudeStart[lane] = input->ramp.start;
    lanes->amplitudeStep[lane] = input->ramp.step;
}

void VoicePrepareLane(VoiceLanes* lanes, uint32_t lane, const EngineVoice* voice, const float* parameters,
                      const VoicePrepareInput* input) {
    // Writes the inputs only; the load after it replaces the lane's signal state with the voice's
    // fields. If the lane holds newer state for this voice, call VoiceLanesStoreVoices first, or
    // the voice jumps back to older phases and filter states.
    VoicePrepareLaneInputs(lanes, lane, voice, parameters, input);
    VoiceLaneLoad(lanes, lane, voice);
}

void VoiceLanesTake(VoiceLanes* lanes, uint8_t* held, const uint8_t* laneOf, EngineVoice* voices, uint32_t count) {
    uint32_t moving = 0;
    // One bit per voice, which limits count to 32. A new voice holds kVoiceLaneNone, which differs
    // from any real lane, so it counts as moving and gets loaded.
    for (uint32_t v = 0; v < count; v++) moving |= (uint32_t)(held[v] != laneOf[v]) << v;
    if (!moving) return;
    // All stores come before any load. If voices 0 and 1 trade lanes 0 and 1, loading voice 0 into
    // lane 1 first would destroy the only current copy of voice 1. A new voice is skipped, as its
    // own fields are already current.
    for (uint32_t v = 0; v < count; v++)
        if (moving >> v & 1 && held[v] != kVoiceLaneNone) VoiceLaneStore(lanes, held[v], &voices[v]);
    for (uint32_t v = 0; v < count; v++)
        if (moving >> v & 1) {
            // laneOf[v] must be a real lane here, and no two voices may share one, or the later
            // load would overwrite the earlier voice's state.
            VoiceLaneLoad(lanes, laneOf[v], &voices[v]);
            held[v] = laneOf[v];
        }
}

// held is left unchanged, so the lanes still count as the newest copy and the next VoiceLanesTake
// goes on from them.
void VoiceLanesStoreVoices(const VoiceLanes* lanes, const uint8_t* held, EngineVoice* voices, uint32_t count) {
    for (uint32_t v = 0; v < count; v++)
        if (held[v] != kVoiceLaneNone) VoiceLaneStore(lanes, held[v], &voices[v]);
}

void VoiceLanesSilence(VoiceLanes* lanes, uint32_t from, uint32_t to) {
    // The range is half-open and cut off at kVoiceMaximum; if from is not below to, nothing is
    // written.
    for (uint32_t lane = from; lane < to && lane < kVoiceMaximum; lane++) {
        for (uint32_t n = 0; n < 2; n++) {
            lanes->phase[n][lane] = 0.0f;
            lanes->octaves[n][lane] = -INFINITY; // an increment of 0
            // The scale for a sync of 0, as VoiceGeneratorSyncScale gives it; its neutral value is
            // 1, not 0.
            lanes->syncScale[n][lane] = 1.0f;
            lanes->distortion3[n][lane] = lanes->distortion2[n][lane] = lanes->distortion1[n][lane] = 0.0f;
            lanes->phaseOffset[n][lane] = 0.0f;
            lanes->gain[n][lane] = lanes->pan[n][lane] = 0.0f;
        }
        lanes->cutoffOctaves[lane] = -INFINITY; // a cutoff of 0
        lanes->resonance[lane] = 0.0f;
        // Cleared along with the inputs, since a filter state left by an earlier voice could
        // otherwise keep ringing in the lane.
        for (uint32_t s = 0; s < kVoiceFilterStages; s++) lanes->stateLeft[s][lane] = lanes->stateRight[s][lane] = 0.0f;
        lanes->drive[lane] = 0.0f;
        // Start and step both exactly 0 are what VoiceAmplitudeRampSilent tests for.
        lanes->amplitudeStart[lane] = lanes->amplitudeStep[lane] = 0.0f;
    }
}
