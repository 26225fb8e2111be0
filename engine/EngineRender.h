// The engine render: one block of interleaved stereo output for one instance
// from its SynthState, the engine's working state, and the engine-state
// services the data messages use.
//
// Threads: audio thread, with the instance's engine mutex held. Nothing in a
// render allocates, locks or logs, except the first render of an instance
// (its EngineState and the effect pool) and a change of sample rate (the
// effect pool is sized again).
#pragma once

#include <cstdint>

#include "base/Stream.h"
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
  EngineVoice voices[kVoiceMaximum];  // start order: index 0 is the oldest
  uint64_t voiceCount;
  int64_t heldNotes;          // note-ons minus releases seen by the engine
  uint32_t lastBlockLength;   // samples of the current 32-sample grid cell already rendered (32 = complete)
  float baseValues[kEngineParameterCount];  // the snapshot before modulation, for restoring it
  float lastGlidePitch;       // cents of the newest voice after glide
  ModulatorState displayModulators;  // the newest voice's modulators, run on for effects and display
  uint32_t seed;              // per-voice random values
  float tailSamples;          // effect tail left after the last voice
  double transportA, transportB;  // timeline position in samples
  float scopePhasePre, scopePhasePost, scopeIncrement;
  float silentSamples;        // rendered without any voice
  ShapeTable curveTables[kShapeGeneratorCurveCount];
  float dcState[2];           // 30 Hz high-pass, left and right
  float dcCoefficient;
  EffectsState effects;

  // Working memory of a render.
  float effectsSampleRate;    // the rate the effect pool was sized for
  ModulationAssignments assignments;
  ModulationVoiceInput displayInput;  // the newest voice's inputs, for the display modulators
  float blockLeft[kVoiceControlBlockLength];
  float blockRight[kVoiceControlBlockLength];
  VoiceLanes lanes;
};

// Writes frames x 2 interleaved floats (left, right) into output.
void EngineRender(SynthState* synth, float* output, uint32_t frames);
// The same with the processor's flush-to-zero mode set around the call.
void EngineRenderFlushToZero(SynthState* synth, float* output, uint32_t frames);

// The voice limit that Master Mono and Maximum Polyphonic Voices give.
uint32_t EngineVoiceLimit(const float* parameters);

// Frees the effect buffers and clears the effect states of an engine state.
void EngineEffectsReset(EngineState* engine);
// Frees an EngineState (after EngineEffectsReset). Null is allowed.
void EngineStateFree(EngineState* engine);
// Writes the whole EngineState through the record's write function; false
// when a write failed.
bool EngineStateWrite(const EngineState* engine, const StreamRecord* record);
