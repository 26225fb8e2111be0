// Modulation: envelopes, LFOs, math modulators and the 30 fixed assignments.
//
// Every voice embeds one ModulatorState. Once per control block (at most 32
// samples) the render calls EngineModulatorsUpdate, which advances the
// modulators and adds the assignments' contributions to the parameter
// snapshot the voice then plays with; the render puts the snapshot back with
// EngineModulationRestore after the voice's block. The render keeps its
// voices' envelopes in arrays across voices (ModulationEnvelopeLanes) and
// advances them for all voices first. A copy of the newest voice's state runs
// on for the effect parameters and the editor's displays.
//
// Threads: everything here runs on the audio thread under the engine mutex
// (tests call it directly). Nothing allocates, locks or blocks.
#pragma once

#include <cstdint>

#include "engine/ParameterCount.h"

struct ShapeData;
struct DisplayFeed;

constexpr uint32_t kModulationParameterCount = kParameterCount;
constexpr uint32_t kModulationSourceCount = 24;
constexpr uint32_t kModulationAssignmentCount = 30;
constexpr uint32_t kModulationLfoCount = 3;
constexpr uint32_t kModulationEnvelopeCount = 4; // amplitude, then envelopes 1-3
constexpr uint32_t kModulationMathCount = 2;
constexpr uint32_t kModulationNoiseCount = 3;
// Parameters the modulators fetch: 30 amounts, the amplitude envelope's 5
// settings, envelopes 1-3's 27, three LFO rates, two math rates and two
// smoothings.
constexpr uint32_t kModulationSettingCount = 69;

// Source numbers: the items of the source value type minus 1.
enum ModulationSource : int32_t {
    ModulationSourceLfo1 = 0,
    ModulationSourceLfo2 = 1,
    ModulationSourceLfo3 = 2,
    ModulationSourceAmpEnvelope = 3,
    ModulationSourceEnvelope1 = 4,
    ModulationSourceEnvelope2 = 5,
    ModulationSourceEnvelope3 = 6,
    ModulationSourceKeyTrack = 7,
    ModulationSourceVelocity = 8,
    ModulationSourceModWheel = 9,
    ModulationSourcePressure = 10,
    ModulationSourcePerNoteRandom1 = 11,
    ModulationSourcePerNoteRandom2 = 12,
    ModulationSourcePerNoteRandom3 = 13,
    ModulationSourceMath1 = 14,
    ModulationSourceMath2 = 15,
    ModulationSourceLfo1Bipolar = 16,
    ModulationSourceLfo2Bipolar = 17,
    ModulationSourceLfo3Bipolar = 18,
    ModulationSourceNoise1 = 19,
    ModulationSourceNoise2 = 20,
    ModulationSourceNoise3 = 21,
    ModulationSourceNoteIsHeld = 22,
    ModulationSourceNoteHeldCount = 23,
};

// Envelope stages; the release stage is entered from any other.
enum EnvelopeStage : uint32_t {
    EnvelopeStageDelay = 0,
    EnvelopeStageAttack = 1,
    EnvelopeStageHold = 2,
    EnvelopeStageDecay = 3,
    EnvelopeStageSustain = 4,
    EnvelopeStageRelease = 5,
};

struct ModulatorLfo {
    float phase;      // 0-1
    uint32_t wrapped; // 1 once a cycle has completed (the curve's loop point applies from then on)
};

struct ModulatorEnvelope {
    float value;        // output, 0-1
    float releaseStart; // value when the release began
    float position;     // 0-1 within the current stage
    uint32_t stage;     // EnvelopeStage
    // A voice skips the shaped value of an envelope nobody reads and keeps
    // what makes it instead: `value` is then stale until the next update that
    // needs it (a release start, a reader, the display copy) works it out.
    uint32_t pending;
    float pendingCurve;
    float pendingSlope;
};

struct ModulatorMath {
    float phase;       // sample-and-hold phase, 0-1
    float held;        // last sampled source value
    float smoothed;    // one-pole state
    float coefficient; // G of the smoothing filter for the last block
    uint32_t initialised;
    float coefficientRelative; // cutoff x block length / rate that `coefficient` was made for
};

// One envelope's settings, taken from the snapshot by EngineModulatorsFetch.
// Times are in seconds (32 v^5); curves are the raw 0-1 parameter values.
struct EnvelopeParameters {
    float delaySeconds, attackSeconds, holdSeconds, decaySeconds;
    float sustain;
    float releaseSeconds;
    float attackCurve, decayCurve, releaseCurve;
    // When delay, attack, hold, decay and sustain start: the running sums of
    // the times, kept with them.
    float starts[5];
};

// A voice's modulators. Plain data: the render copies it by assignment.
struct ModulatorState {
    ModulatorLfo lfos[kModulationLfoCount];
    ModulatorEnvelope envelopes[kModulationEnvelopeCount]; // [0] is the amplitude envelope
    ModulatorMath maths[kModulationMathCount];
    float amountScales[kModulationAssignmentCount]; // assignment order, 2 x amount - 1 (0 = none)
    float lfoRates[kModulationLfoCount];
    EnvelopeParameters envelopeParameters[kModulationEnvelopeCount];
    float mathSmoothing[kModulationMathCount];
    float mathRates[kModulationMathCount];
    float sources[kModulationSourceCount]; // values of the last update, by ModulationSource
    // Owned by the voice, written by the render at note-on and left alone by
    // EngineModulatorsStart: the three per-note random values (0-1) and the
    // state of the voice's noise generator.
    float perNoteRandom[3];
    uint32_t noiseState;
    uint32_t fetchSerial; // the assignments' serial of the last full fetch
};

// The envelopes of the render's voices, one array per field indexed by
// voice slot, so that one pass updates an envelope of all voices four at a
// time (ModulationEnvelopeLanesUpdate). For a voice in the render this is
// where its envelopes live; its ModulatorState keeps the settings last
// fetched (the lanes copy the ones the held stages read) and its `envelopes`
// only when ModulationEnvelopeLanesLoad fills them.
constexpr uint32_t kModulationVoiceSlots = 32;
struct alignas(32) ModulationEnvelopeLanes {
    float value[kModulationEnvelopeCount][kModulationVoiceSlots];
    float releaseStart[kModulationEnvelopeCount][kModulationVoiceSlots];
    float position[kModulationEnvelopeCount][kModulationVoiceSlots];
    uint32_t stage[kModulationEnvelopeCount][kModulationVoiceSlots];
    uint32_t pending[kModulationEnvelopeCount][kModulationVoiceSlots];
    float pendingCurve[kModulationEnvelopeCount][kModulationVoiceSlots];
    float pendingSlope[kModulationEnvelopeCount][kModulationVoiceSlots];
    // The settings of the held attack, decay and sustain and of the release,
    // as in EnvelopeParameters.
    float attackSeconds[kModulationEnvelopeCount][kModulationVoiceSlots];
    float attackCurve[kModulationEnvelopeCount][kModulationVoiceSlots];
    float attackStart[kModulationEnvelopeCount][kModulationVoiceSlots]; // starts[EnvelopeStageAttack]
    float holdStart[kModulationEnvelopeCount][kModulationVoiceSlots];   // starts[EnvelopeStageHold]
    float sustain[kModulationEnvelopeCount][kModulationVoiceSlots];
    float decaySeconds[kModulationEnvelopeCount][kModulationVoiceSlots];
    float decayCurve[kModulationEnvelopeCount][kModulationVoiceSlots];
    float decayStart[kModulationEnvelopeCount][kModulationVoiceSlots];   // starts[EnvelopeStageDecay]
    float sustainStart[kModulationEnvelopeCount][kModulationVoiceSlots]; // starts[EnvelopeStageSustain]
    float releaseSeconds[kModulationEnvelopeCount][kModulationVoiceSlots];
    float releaseCurve[kModulationEnvelopeCount][kModulationVoiceSlots];
};

// The last read of each modulator curve (LFOs 1-3, math 1-2). Voices whose
// LFOs run in step read the same position, so within one render a curve is
// evaluated once per position instead of once per voice.
struct ModulationCurveCache {
    float position[5];
    float value[5];
    uint8_t useLoop[5];
    uint8_t valid[5];
};

// What every voice's block works out alike from the same inputs: the block
// timing, each LFO's phase step and each math modulator's smoothing cutoff.
// Kept with the inputs they came from, so a hit is exactly what the voice
// would have worked out itself.
struct ModulationStepCache {
    float sampleRate; // the inputs of the timing below
    double samplesPerBeat;
    uint32_t frameCount;
    uint8_t valid; // the timing and the entries below belong to these inputs
    float inverseRate;
    double beatSamples;
    float lfoRate[3];
    uint8_t lfoSync[3];
    uint8_t lfoValid[3];
    double lfoIncrement[3];
    float mathSmoothing[2];
    uint8_t mathValid[2];
    float mathRelative[2];
};

// The 30 assignments resolved from the snapshot once per render: shared by
// all voices of that render.
struct ModulationAssignments {
    int8_t source[kModulationAssignmentCount];       // source index 0-23, or -1 for none
    int16_t destination[kModulationAssignmentCount]; // parameter 0-275, or -1 for none
    uint8_t active[kModulationAssignmentCount];      // indices with both a source and a destination, in order
    uint32_t activeCount;
    // The active assignments grouped by destination (each group in assignment
    // order), so that a destination's contributions follow each other;
    // `groupDestination` lists each destination once.
    int16_t groupDestination[kModulationAssignmentCount];
    uint8_t grouped[kModulationAssignmentCount];
    int8_t groupedSource[kModulationAssignmentCount];       // source of each entry of `grouped`
    int16_t groupedDestination[kModulationAssignmentCount]; // destination of each entry of `grouped`
    uint32_t groupCount;
    int8_t mathSource[kModulationMathCount]; // source index of each math modulator, or -1
    uint32_t readSources;                    // bit per source an active assignment or a math modulator reads
    // Modulator settings (amounts, rates, envelope and math settings) that an
    // active assignment modulates: within a render only these (and the moving
    // parameter of the context) change, so a block's fetch reads only them.
    int16_t settingDestinations[kModulationAssignmentCount];
    uint32_t settingDestinationCount;
    // Some assignment modulates a setting the block's shared steps come from
    // (an LFO's rate, a math modulator's rate or smoothing).
    bool stepsModulated;
    // Raised by a prepare that finds a setting changed (or is the first): a
    // state whose last full fetch saw an older serial fetches everything.
    uint32_t serial;
    float settingValues[kModulationSettingCount]; // the settings at the last prepare
    bool moving;                                  // the last prepare had a moving parameter
    // Cleared by ModulationAssignmentsPrepare: curves only change between renders.
    mutable ModulationCurveCache curveCache;
    mutable ModulationStepCache stepCache; // cleared with the curve cache
};

// What the modulators read besides the snapshot. Filled by the render.
struct ModulationContext {
    const ModulationAssignments* assignments;
    const ShapeData* shapes; // curves 13-14 (math remapping) and 18-20 (LFO shapes); null reads 0
    float sampleRate;
    double samplesPerBeat; // host tempo; not finite or not positive means 120 BPM
    float modWheel;        // controller 1 / 127
    float channelPressure; // channel pressure / 127
    int64_t heldNotes;     // note-ons minus releases
    // A parameter whose snapshot value moves from block to block inside the
    // render (the one the editor drags), or -1. Parameters that are no
    // modulator setting (0 included) are ignored.
    int32_t movingParameter;
    // Set for a voice's own update: it may skip envelope and LFO values that
    // no assignment and no math modulator reads. The display copy shows every
    // modulator and leaves it clear.
    bool skipUnread;
};

// What every voice's update of one control block shares, worked out once
// per block by ModulationBlockPrepare: the block timing, the sources that
// are alike for every voice and which sources the update may skip.
struct ModulationBlock {
    const ModulationContext* context;
    uint32_t frameCount;
    uint32_t unread;    // bit per source nobody reads (never the amplitude envelope)
    float inverseRate;  // 1 / sample rate, 0 for a rate that is none
    double beatSamples; // samples per beat of the tempo-sync rates, 0 for a rate that is none
    float dt;           // the block's length in seconds
    float modWheel;     // the shared sources' values
    float channelPressure;
    float heldCount;
    // Each LFO's phase step and each math modulator's step and smoothing
    // cutoff for the settings' unmodulated values, which most voices run at;
    // a voice whose settings differ works out its own.
    float lfoRate[kModulationLfoCount];
    uint8_t lfoSync[kModulationLfoCount];
    double lfoIncrement[kModulationLfoCount];
    float mathRate[kModulationMathCount];
    double mathStep[kModulationMathCount];
    float mathSmoothing[kModulationMathCount];
    float mathRelative[kModulationMathCount];
    int8_t mathSource[kModulationMathCount]; // as in the assignments, -1 without them
    uint32_t quietMaths;                     // bit per math modulator with no source that nobody reads
    uint8_t lfoLoop[kModulationLfoCount];
    // A voice whose settings are the render's base values (it fetched them
    // all since the assignments whose serial is `serial` were prepared) runs
    // every LFO and math modulator at the block's steps without comparing
    // its settings: nothing modulates or moves their settings.
    bool sharedAll;
    uint32_t serial;
    bool fetchSome; // a block that completes fetches some settings (modulated or moving)
};

// What the modulators read from the voice.
struct ModulationVoiceInput {
    float pitchCents;   // bend + note cents + tuning offset for this block
    float glideOffset;  // the voice's glide offset from its previous block, cents
    float velocity;     // 0-1
    float notePressure; // the note's polyphonic pressure / 127
};

// Resolves sources and destinations of the 30 assignments and the math
// modulators' sources from the snapshot. Once per render, given the
// render's moving parameter (ModulationContext::movingParameter).
void ModulationAssignmentsPrepare(ModulationAssignments* assignments, const float* snapshot,
                                  int32_t movingParameter = -1);

// Starts a voice's modulators at note-on or a mono retarget. `fresh` is true
// when no other note was held; otherwise LFOs whose Poly switch is off take
// their phase from `carry` (the oldest held voice, or the display copy).
void EngineModulatorsStart(ModulatorState* state, const float* snapshot, bool fresh, const ModulatorState* carry);

// Copies amounts, LFO rates, envelope settings and math rates from the
// snapshot. Start does it; Update does it after applying the assignments
// when `fetchAfter` is set (the block ends inside the render), so modulated
// modulator settings reach the next block. Within one render (one prepare of
// the assignments) Update fetches everything once and afterwards only the
// modulated settings and the context's moving parameter: the other base
// values do not change inside a render.
void EngineModulatorsFetch(ModulatorState* state, const float* snapshot);

// Advances every modulator by one block of `frameCount` samples and adds the
// assignments to `snapshot` (each clamped to 0-1). Returns the amplitude
// envelope's value from before the block; the new one is
// state->envelopes[0].value (the render ramps between the two).
float EngineModulatorsUpdate(ModulatorState* state, const ModulationContext* context, const ModulationVoiceInput* voice,
                             bool released, uint32_t frameCount, float* snapshot, bool fetchAfter);

// The same in two steps: the block's shared part once, then each voice.
// `snapshot` holds the block's unmodulated settings, whose steps the prepare
// works out for the voices that run at them; null when only one voice
// follows (it works out its own).
void ModulationBlockPrepare(ModulationBlock* block, const ModulationContext* context, uint32_t frameCount,
                            const float* snapshot);
float EngineModulatorsUpdateBlock(ModulatorState* state, const ModulationBlock* block,
                                  const ModulationVoiceInput* voice, bool released, float* snapshot, bool fetchAfter);

// The render's voices: each slot's envelopes in the lanes. Store puts a
// state's envelopes and their settings into slot `slot`, Load takes the
// envelopes back into a state, Remove closes the gap a removed slot leaves
// (slots above it move down one, as the voices do).
void ModulationEnvelopeLanesStore(ModulationEnvelopeLanes* lanes, uint32_t slot, const ModulatorState* state);
void ModulationEnvelopeLanesLoad(const ModulationEnvelopeLanes* lanes, uint32_t slot, ModulatorState* state);
void ModulationEnvelopeLanesRemove(ModulationEnvelopeLanes* lanes, uint32_t slot, uint32_t count);

// From this many voices on the lanes' pass costs less than stepping each
// voice's envelopes in its own state (measured in instructions and time).
constexpr uint32_t kModulationEnvelopeLanesMinimum = 3;

// Advances the four envelopes of slots 0 to count-1 by one block, as each
// voice's update would (the same operations per voice), and writes each
// envelope's value from before the block into before[envelope][slot]. Bit
// `slot` of `releasedBits` is the voice's release flag; `states[slot]` its
// state, whose settings the stages other than a held attack, decay or
// sustain and a running release read.
void ModulationEnvelopeLanesUpdate(ModulationEnvelopeLanes* lanes, uint32_t count, const ModulationBlock* block,
                                   uint32_t releasedBits, const ModulatorState* const* states,
                                   float before[kModulationEnvelopeCount][kModulationVoiceSlots]);

// The same in a given build (0 baseline, 1 AVX2, 2 AVX-512; null where the
// processor has none): `unreadBits` has bit e for an envelope nobody reads.
typedef void (*ModulationEnvelopeLanesFunction)(ModulationEnvelopeLanes* lanes, uint32_t count, float dt,
                                                uint32_t unreadBits, uint32_t releasedBits,
                                                const ModulatorState* const* states,
                                                float before[kModulationEnvelopeCount][kModulationVoiceSlots]);
ModulationEnvelopeLanesFunction ModulationEnvelopeLanesForLevel(int32_t level);
// One envelope's update of a block as a voice's own update makes it: what
// every lane of the lanes' builds must equal.
float ModulationEnvelopeStep(ModulatorEnvelope* envelope, const EnvelopeParameters* parameters, bool released, float dt,
                             bool unread);

// EngineModulatorsUpdateBlock for the render's voice in `slot`, whose
// envelopes ModulationEnvelopeLanesUpdate advanced (their values from before
// the block in `before`); a fetch copies the envelope settings into the lanes.
float EngineModulatorsUpdateLane(ModulatorState* state, const ModulationBlock* block, const ModulationVoiceInput* voice,
                                 bool released, float* snapshot, bool fetchAfter, ModulationEnvelopeLanes* lanes,
                                 uint32_t slot, const float before[kModulationEnvelopeCount][kModulationVoiceSlots]);

// Puts back the assigned destinations from `baseValues` into `snapshot`.
void EngineModulationRestore(const ModulationAssignments* assignments, const float* baseValues, float* snapshot);

// Display feed (editor open). Amounts: modulated minus unmodulated value of
// every parameter. History: one entry per sample rate / 64 samples for the
// envelope, math and LFO slots, then the in-use flags. Indicators: math
// smoothed values, LFO phases and wrap flags, at the end of every render.
void EngineModulationDisplayAmounts(DisplayFeed* feed, const float* modulated, const float* baseValues);
void EngineModulationDisplayHistory(DisplayFeed* feed, const ModulatorState* state,
                                    const ModulationAssignments* assignments, float sampleRate, uint32_t frameCount);
void EngineModulationDisplayIndicators(DisplayFeed* feed, const ModulatorState* state);
