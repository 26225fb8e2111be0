// The engine's whole interface: every engine entry receives a SynthState, and
// the engine reaches the instance only through it. Also the note records the
// MIDI and note code fill and the engine reads, and the note events queued
// for the next render.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "engine/ParameterCount.h"

struct EngineState; // the engine's working state (EngineRender.h)
struct ShapeData;   // curve, pattern and author data (ShapeData.h)
struct DisplayFeed; // what the audio side writes for the editor (DisplayFeed.h)
struct NotePool;    // the note records' pool (NoteTracking.h)

constexpr float kSamplesPerBeatDefault = 19200.0f; // until the host reports a tempo

// One sounding note (filled by the MIDI and note code, read by the engine).
struct NoteRecord {
    uint8_t released;              // a release event has been queued
    uint8_t ended;                 // set by the engine: released and no voice holds it
    uint8_t sustained;             // release waits for the sustain pedal
    uint8_t sostenutoHeld;         // release waits for the sostenuto pedal
    uint8_t startedUnderSostenuto; // started while sostenuto was down
    uint64_t key;
    uint64_t voiceId; // id of the instrument's note object
    uint64_t channel;
    float velocity;     // 0-1
    float cents;        // (key - 60) x 100
    float tuningOffset; // MTS-ESP offset in cents, 0 without a master
    float polyPressure; // last polyphonic key pressure / 127
};

enum EngineEventKind : uint64_t {
    kEngineEventNoteOn = 1,
    kEngineEventRelease = 2,
    kEngineEventRemove = 3, // the note's released flag in bits 8-15
};

struct EngineEvent {
    uint64_t kind;
    NoteRecord* record;
};
static_assert(sizeof(EngineEvent) == 16, "an engine event is 16 bytes in the queue");

struct SynthState {
    NoteRecord** notes; // sounding notes' records
    uint64_t noteCount;
    EngineEvent* events;    // note events for the next render
    uint64_t eventCount;    // cleared by the render driver after every engine call
    uint64_t eventCapacity; // grows to twice the count plus 4
    NotePool* notePool;     // the records (NoteTracking.h); sized with the queue when the instrument is initialised
    float modWheel;         // controller 1 / 127
    float pitchBendTarget;  // [-1, 1)
    float channelPressure;  // / 127
    float pitchBend;        // smoothed towards the target by the engine
    float sampleRate;       // written by the render driver before every render
    float samplesPerBeat;   // 19200 until the host reports a tempo
    double transportSample; // host timeline position while the host plays
    uint8_t transportPlaying;
    uint32_t* progress;   // optional: the render writes 1363 / 1548 into progress[1]; stays null
    uint8_t resetRequest; // copied from patchChanged by every render
    uint8_t patchChanged; // set under the global parameter mutex when the whole patch is replaced
    EngineState* engine;  // null until the first render
    DisplayFeed* display; // the feed embedded in the same MyPlugin
    ShapeData* shapes;    // never null between start and teardown
    pthread_mutex_t engineMutex;
    float values[kParameterCount];   // current values: the editor's and host's working copy
    float snapshot[kParameterCount]; // render snapshot: the engine reads only these
};
