// Engine data messages 63-72: create, free, save and load the curve data,
// reset the effects, dump the engine state, and build or destroy a separate
// engine instance. Each takes an integer and a stream record (or null).
//
// Threads: main thread. Messages 63, 64, 66 and 68 replace data the audio
// thread reads: the sender holds the instance's engine mutex around them.
// 65 only reads. Any number other than 63-72 does nothing.
#pragma once

#include <cstdint>

#include "base/Stream.h"

struct SynthState;

enum EngineMessageNumber : int {
    kEngineMessageShapesCreate = 63, // create default ShapeData and attach it
    kEngineMessageShapesFree = 64,   // free the ShapeData and detach it
    kEngineMessageShapesSave = 65,   // write the curve data through record->write
    kEngineMessageShapesLoad = 66,   // replace the ShapeData by one read through record->read
    kEngineMessageNothing67 = 67,
    kEngineMessageEngineReset = 68, // reset effects and free the EngineState (sender clears the pointer)
    kEngineMessageNothing69 = 69,
    kEngineMessageEngineStateWrite = 70, // write the whole EngineState, when it exists
    kEngineMessageInstanceCreate = 71,   // build a separate engine instance from a patch-file image
    kEngineMessageInstanceDestroy = 72,  // destroy an instance made by 71 (the SynthState passed)
};

// Message 66 mends a failed load itself: a short or invalid stream leaves the
// default curve data attached (never none) with the record's error flag set.
//
// Message 71 returns the new SynthState in the record's read-function slot
// (reinterpret it with EngineMessageInstanceFromRecord); null on failure.
void EngineMessage(SynthState* synth, int message, int64_t integer, StreamRecord* record);
// The same with the processor's flush-to-zero mode set around the call.
void EngineMessageFlushToZero(SynthState* synth, int message, int64_t integer, StreamRecord* record);

// The SynthState that message 71 left in the record, or null.
SynthState* EngineMessageInstanceFromRecord(const StreamRecord* record);

// Flush-to-zero (and denormals-are-zero on x86-64) for the calling thread;
// returns the previous mode for FloatModeRestore. Every engine entry runs
// inside such a pair. No allocation, no lock: safe on the audio thread.
uint64_t FloatModeEnterFlushToZero();
void FloatModeRestore(uint64_t previous);
