// Effects: three slots, each running one instance of one of six kinds
// (Trancegate, Five-band EQ, Bitcrusher, Flanger, Pattern Delay, Delay Line)
// on the summed stereo block after the voices.
//
// Memory: the delay buffers come from a pool of three blocks (one per slot,
// since at most three instances run at once) allocated by
// EngineEffectsInitialise, the only call here that allocates, and mapped by
// EngineEffectsTouchMemory. A block holds
// a bar at kEffectsMaxBarSeconds, so a slow host tempo clamps the delay length
// instead of asking for unbounded memory. An instance takes a pool block the
// first time it needs one and keeps it until it is disabled, reset, or the
// block is needed by an instance in a slot while it is in none.
//
// Threads: Initialise and Shutdown wherever the engine state is created or
// freed; Process and Reset on the audio thread (no allocation, no lock).
#pragma once

#include <cstdint>

struct ShapeData;
struct EffectsKernels;

constexpr uint32_t kEffectsSlotCount = 3;
constexpr uint32_t kEffectsKindCount = 6;
constexpr uint32_t kEffectsInstanceCount = 3;
constexpr uint32_t kEffectsEqBandCount = 5;
constexpr uint32_t kEffectsPoolBlockCount = 3;
constexpr uint32_t kEffectsTapLanes = 16;     // the pattern delay's 15 taps, padded
constexpr uint32_t kEffectsTapGainCount = 32; // direct and 15 taps, left and right
constexpr uint32_t kEffectsKernelRun = 32;    // samples the sample loops take at once
// Longest bar a delay buffer holds (a bar at 30 BPM); slower tempi clamp to it.
constexpr double kEffectsMaxBarSeconds = 8.0;
// Sample rates outside this range are clamped when sizing the pool.
constexpr float kEffectsMinSampleRate = 8000.0f;
constexpr float kEffectsMaxSampleRate = 384000.0f;

enum EffectKind : int32_t {
    EffectKindTrancegate = 0,
    EffectKindEq = 1,
    EffectKindBitcrusher = 2,
    EffectKindFlanger = 3,
    EffectKindPatternDelay = 4,
    EffectKindDelayLine = 5,
};

// Instruction-set builds of the effects' sample loops.
enum EffectsKernelLevel : int32_t {
    EffectsKernelBaseline = 0,
    EffectsKernelAVX2 = 1,   // x86-64 with AVX2 and FMA
    EffectsKernelAVX512 = 2, // x86-64 with AVX-512 (F, VL, DQ, BW): the AVX2 build's bits
};

// Kind and instance selected by an effect-slot value; kind -1 for an empty
// or invalid slot.
struct EffectSlotSelection {
    int32_t kind;
    int32_t instance;
};

// A stereo delay buffer borrowed from the pool. length 0 = none.
struct EffectBuffer {
    float* left;
    float* right;
    uint32_t length; // samples per channel in use (at most the pool block's capacity)
    uint32_t writeIndex;
    int32_t poolBlock; // -1 = none
    uint32_t quiet;    // the latest writes that were all +0.0 (from `length` on: the whole buffer)
};

struct EffectEqBand {
    float b0, b1, b2, a1, a2;
    float x1[2], x2[2], y1[2], y2[2];      // per channel
    float designedFrequency, designedGain; // what the coefficients were made for (0, 0 = never)
};

struct EffectEq {
    EffectEqBand bands[kEffectsEqBandCount];
};

struct EffectBitcrusher {
    float phase;
    float heldLeft, heldRight;
    float step, stepRate, stepSampleRate; // resampling step and what it was computed from
    // What a run of +0.0 in with zeros held gave (it depends on nothing but
    // the crushing settings and the run's length), and for what; 0 samples =
    // nothing kept.
    uint32_t silentCount;
    float silentSettings[4]; // mix, levels, levels' floor, their inverse
    int32_t silentMask;
    float silentLeft[kEffectsKernelRun], silentRight[kEffectsKernelRun];
};

struct EffectFlanger {
    float phase;
    EffectBuffer buffer;
};

// The pattern delay's sounding taps, packed (delay = whole + fraction +
// sweep samples), and what they were laid out from: they change only with the
// patch's tap gains, the tempo or the rate, not from block to block.
struct EffectPatternDelayTaps {
    uint32_t tapCount;
    int32_t tapWhole[kEffectsTapLanes]; // unused lanes zero
    float tapFraction[kEffectsTapLanes];
    float gainLeft[kEffectsTapLanes];
    float gainRight[kEffectsTapLanes];
    float directLeft, directRight;
    int8_t behindRun; // every tap reads behind a whole run's writes: 1 yes, 0 no, -1 not yet known
    // The inputs of the layout above; `laidOut` false = none yet.
    bool laidOut, hasGains, stereo;
    uint32_t length;
    float sampleRate;
    double samplesPerBeat;
    float gains[kEffectsTapGainCount];
};

struct EffectPatternDelay {
    float phase;
    float highPassState[2];
    float coefficient;
    float coefficientSampleRate; // the rate `coefficient` was computed for
    EffectBuffer buffer;
    EffectPatternDelayTaps taps;
};

struct EffectDelayLine {
    EffectBuffer buffer;
};

struct EffectsPoolBlock {
    float* samples;    // 2 x capacity floats: left, then right
    int32_t ownerKind; // -1 = free
    int32_t ownerInstance;
};

// The effect states of one engine instance. Zero it, then Initialise.
struct EffectsState {
    EffectEq eq[kEffectsInstanceCount];
    EffectBitcrusher bitcrusher[kEffectsInstanceCount];
    EffectFlanger flanger[kEffectsInstanceCount];
    EffectPatternDelay patternDelay[kEffectsInstanceCount];
    EffectDelayLine delayLine[kEffectsInstanceCount];
    EffectsPoolBlock pool[kEffectsPoolBlockCount];
    uint32_t poolCapacity;         // samples per channel of each pool block; 0 = no memory
    float poolSampleRate;          // the rate the pool was sized for
    const EffectsKernels* kernels; // sample loops of the level chosen at initialisation
};

// What the effects read for one block.
struct EffectsContext {
    const float* parameters; // the snapshot with the newest voice's modulation applied
    const ShapeData* shapes; // step patterns and tap gains; null = none
    float sampleRate;
    double samplesPerBeat;    // host tempo; not finite or not positive means 120 BPM
    double transportPosition; // timeline position in samples at the block start
};

// Kind and instance of an effect-slot value (0 empty; kind (v-1) mod 32 and
// instance (v-1) div 32; beyond 96 or kinds above 5 are skipped).
EffectSlotSelection EffectSlotSelect(float slotValue);

// Sizes the buffer pool for `sampleRate` and picks the best instruction-set
// level of the sample loops for this processor. Allocates; returns false (and
// leaves no memory, every delay effect passing its dry signal) on failure.
// Calling again with another rate replaces the pool.
bool EngineEffectsInitialise(EffectsState* state, float sampleRate);
// Maps every page of the pool now, so that a delay switched in later does
// not fault its memory in on the audio thread. Main thread.
void EngineEffectsTouchMemory(EffectsState* state);
// Frees the pool. The state may be initialised again.
void EngineEffectsShutdown(EffectsState* state);

// Runs the state on the sample loops of `level` (tests compare the levels);
// false, leaving the choice as it was, when this processor lacks the level.
bool EngineEffectsUseLevel(EffectsState* state, EffectsKernelLevel level);

// Forgets every buffer (length 0, pool blocks free) and clears the EQ
// histories and the other effect states. Keeps the pool memory.
void EngineEffectsReset(EffectsState* state);

// Runs slots 1-3 in order on `left` and `right` in place (nothing when
// Bypass FX is on); a slot that selects an instance with state which an
// earlier slot already ran is passed over. Returns true when a pattern delay
// or delay line ran (the render then clears the feed's idle flag).
bool EngineEffectsProcess(EffectsState* state, const EffectsContext* context, float* left, float* right,
                          uint32_t frameCount);

// Biquad coefficients of one EQ band. shape: 0 low shelf, 1 peaking, 2 high
// shelf; frequency relative to the sample rate; gain value v gives 40 v - 20 dB.
void EQBandDesign(EffectEqBand* band, int32_t shape, float relativeFrequency, float alphaScale, float gainValue);
