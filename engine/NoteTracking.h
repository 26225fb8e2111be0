// Note tracking between the instrument's note objects and the engine: one
// NoteRecord per started note, note events queued for the next engine
// render, releases deferred by the sustain (64) and sostenuto (66) pedals,
// and the channel messages that are not notes (controllers, pressure, pitch
// bend, the MIDI-learned patch-step controllers).
//
// Memory: the records come from a fixed pool and the note array and event
// queue are sized up front, by NoteTrackingInitialise when the instrument is
// initialised, so that the audio thread never allocates for a note. A block
// that was never initialised gets them at its first note instead.
//
// Threads: the audio thread, inside the render's event processing and the
// render driver; Initialise and Free on the main thread while no render runs.
#pragma once

#include <cstdint>

#include "engine/SynthState.h"

struct MyPlugin;

// Records alive at once: the 64 notes the instrument's note objects hold,
// the released notes the engine's 32 voices may still sound, and room for
// the notes started since the engine last ran.
constexpr uint32_t kNotePoolSize = 128;
// Events the queue holds between two engine calls.
constexpr uint64_t kEngineEventQueueCapacity = 1024;
// Most events one MIDI message can queue: a release for every record (a
// pedal let go, all notes off, all sound off), or a stolen note's release and
// a note-on.
constexpr uint64_t kNoteEventsPerMessage = kNotePoolSize + 2;

struct NotePool {
    NoteRecord records[kNotePoolSize];
    NoteRecord* free[kNotePoolSize]; // a stack of the records not in use
    uint32_t freeCount;
};

// Allocates the record pool, the note array and the event queue at their
// sizes and touches their pages. False when memory is exhausted. Main thread.
bool NoteTrackingInitialise(SynthState* synth);
// Frees every record, the pool, the note array and the event queue.
void NoteTrackingFree(SynthState* synth);
// True when the next MIDI message cannot run out of records or event room
// (the render driver otherwise lets the engine take the queue first).
bool NoteTrackingHasRoomForMessage(const SynthState* synth);

// Appends one event to the queue, which grows to twice its count plus 4 when
// full. False when memory is exhausted (the event is dropped).
bool EngineEventPush(SynthState* synth, uint64_t kind, NoteRecord* record);

// Starts a note: a zeroed record from the pool in the note array, its tuning
// offset from the MTS-ESP client, and a note-on event. `velocity` is 0-1,
// `cents` is (key - 60) x 100. Null when no record or event room is left
// (nothing is queued).
NoteRecord* NoteStart(MyPlugin* plugin, uint64_t key, uint64_t voiceId, uint64_t channel, float velocity, float cents);

// Releases a started note as the key goes up: deferred while the sustain
// pedal is down, or while the sostenuto pedal holds a note that was sounding
// when it went down; otherwise the release is queued.
void NoteRelease(MyPlugin* plugin, NoteRecord* record);

// Queues the note's release once (later calls do nothing); ignores the pedals.
void NoteQueueRelease(SynthState* synth, NoteRecord* record);

// One channel message other than a note: status byte with its channel, and
// the two data bytes (only their low seven bits count).
void MIDIHandleMessage(MyPlugin* plugin, uint8_t status, uint8_t data1, uint8_t data2);

// Removes the records `select` picks: each gets a removal event {3 | released
// << 8, record} and goes back to the pool at once, the last record taking its
// place. The event's record pointer is an identity only, never to be
// dereferenced.
void NoteRemoveWhere(SynthState* synth, bool (*select)(const NoteRecord* record, void* user), void* user);

// Returns the records the engine marked ended to the pool, in array order,
// keeping the order of the others; `ended` (may be null) sees each record
// first.
void NoteReapEnded(SynthState* synth, void (*ended)(NoteRecord* record, void* user), void* user);

// Queues the release of every note and forgets sustain deferrals.
void NoteReleaseAll(SynthState* synth);
