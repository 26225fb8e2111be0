// The engine render: one block of interleaved stereo output for one instance
// from its SynthState, the engine's working state, and the engine-state
// services the data messages use.
//
// Threads: audio thread, with the instance's engine mutex held. Nothing in a
// render allocates, locks or logs once EnginePrepare has run for the rate
// (without it, the first render allocates the EngineState and the effect
// pool, and a change of sample rate sizes the pool again).
#pragma once

#include <cstdint>

#include "base/Stream.h"
#include "engine/DisplayFeed.h"
#include "engine/ParameterCount.h"
#include "engine/ShapeEvaluate.h"
#include "engine/Voice.h"
#include "engine/effects/Effects.h"
#include "engine/modulation/Modulation.h"

struct SynthState;

constexpr uint32_t kEngineParameterCount = kParameterCount;
constexpr uint32_t kEngineSeedStart = 0x12345678u;

// The engine's working state of one instance: allocated zeroed by its first
// render, freed by engine message 68.
struct EngineState {
    EngineVoice voices[kVoiceMaximum]; // start order: index 0 is the oldest
    uint64_t voiceCount;
    int64_t heldNotes;        // note-ons minus releases seen by the engine
    uint32_t lastBlockLength; // samples of the current 32-sample grid cell already rendered (32 = complete)
    float baseValues[kEngineParameterCount]; // the snapshot before modulation, for restoring it
    float lastGlidePitch;                    // cents of the newest voice after glide
    ModulatorState displayModulators;        // the newest voice's modulators, run on for effects and display
    uint32_t seed;                           // per-voice random values
    float tailSamples;                       // effect tail left after the last voice
    double transportA, transportB;           // timeline position in samples
    float scopePhasePre, scopePhasePost, scopeIncrement;
    float silentSamples; // rendered without any voice
    ShapeTable curveTables[kShapeGeneratorCurveCount];
    float dcState[2]; // 30 Hz high-pass, left and right
    float dcCoefficient;
    EffectsState effects;

    // Working memory of a render.
    float effectsSampleRate; // the rate the effect pool was sized for
    ModulationAssignments assignments;
    ModulationVoiceInput displayInput; // the newest voice's inputs, for the display modulators
    float blockLeft[kVoiceControlBlockLength];
    float blockRight[kVoiceControlBlockLength];
    VoiceLanes lanes;
    uint8_t voiceLane[kVoiceMaximum]; // the lane holding each voice's signal state (VoiceLanesTake)
    ModulationEnvelopeLanes envelopeLanes; // the voices' envelopes, by voice index
    // Whether the last block's voices kept their envelopes in envelopeLanes
    // (enough voices for the lanes' pass) rather than in their own state.
    bool envelopesInLanes;
    DisplayFeed scratchFeed;               // written instead of the editor's feed by an instance without one
};

// Makes everything a render needs ahead of it: the working state and the
// effect pool for the sample rate, with their pages touched. Then renders at
// that rate never allocate. Main thread, with no render running; false when
// memory is exhausted (the first render then tries again).
bool EnginePrepare(SynthState* synth, float sampleRate);

// Writes frames x 2 interleaved floats (left, right) into output. Without
// EnginePrepare the first render allocates the working state.
void EngineRender(SynthState* synth, float* output, uint32_t frames);
// The same with the processor's flush-to-zero mode set around the call.
void EngineRenderFlushToZero(SynthState* synth, float* output, uint32_t frames);

// Marks the whole patch replaced (patchChanged): the next render resets the
// effects and cuts the voices to the limit. Any thread; the flags are only
// ever exchanged atomically, so no request is lost between a writer and the
// render that takes it.
void EngineRequestReset(SynthState* synth);
// Takes patchChanged into resetRequest (the render driver, once per block).
void EngineTakeResetRequest(SynthState* synth);

// Frees the effect buffers and clears the effect states of an engine state.
void EngineEffectsReset(EngineState* engine);
// Frees an EngineState (after EngineEffectsReset). Null is allowed.
void EngineStateFree(EngineState* engine);
// Writes the whole EngineState through the record's write function, the
// voices' signal state brought up from the lanes first; false when a write
// failed.
bool EngineStateWrite(EngineState* engine, const StreamRecord* record);
