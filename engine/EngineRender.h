// The engine render: one block of interleaved stereo output for one instance
// from its SynthState, and the engine-state services the data messages use.
//
// Threads: audio thread, with the instance's engine mutex held; no
// allocation except the first EngineState and effect buffers.
#pragma once

#include <cstdint>

#include "library/Stream.h"

struct SynthState;
struct EngineState;

// Writes frames x 2 interleaved floats (left, right) into output.
void EngineRender(SynthState* synth, float* output, uint32_t frames);
// The same with the processor's flush-to-zero mode set around the call.
void EngineRenderFlushToZero(SynthState* synth, float* output, uint32_t frames);

// Frees the effect buffers and clears the effect states of an engine state.
void EngineEffectsReset(EngineState* engine);
// Frees an EngineState (after EngineEffectsReset). Null is allowed.
void EngineStateFree(EngineState* engine);
// Writes the whole EngineState through the record's write function; false
// when a write failed.
bool EngineStateWrite(const EngineState* engine, const StreamRecord* record);
