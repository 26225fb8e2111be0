// Note tracking between the instrument's note objects and the engine: one
// NoteRecord per started note, note events queued for the next engine
// render, releases deferred by the sustain (64) and sostenuto (66) pedals,
// and the channel messages that are not notes (controllers, pressure, pitch
// bend, the MIDI-learned patch-step controllers).
//
// Threads: the audio thread, inside the render's event processing and the
// render driver. NoteStart and EngineEventPush allocate when an array must
// grow (the only allocations of a render besides the render buffer).
#pragma once

#include <cstdint>

struct MyPlugin;
struct NoteRecord;
struct SynthState;

// Appends one event to the queue, which grows to twice its count plus 4 when
// full. False when memory is exhausted (the event is dropped).
bool EngineEventPush(SynthState* synth, uint64_t kind, NoteRecord* record);

// Starts a note: a new zeroed record in the note array, its tuning offset
// from the MTS-ESP client, and a note-on event. `velocity` is 0-1, `cents`
// is (key - 60) x 100. Null when memory is exhausted (nothing is queued).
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
// << 8, record} and is freed at once, the last record taking its place. The
// event's record pointer is an identity only, never to be dereferenced.
void NoteRemoveWhere(SynthState* synth, bool (*select)(const NoteRecord* record, void* user), void* user);

// Frees the records the engine marked ended, in array order, keeping the
// order of the others; `ended` (may be null) sees each record first.
void NoteReapEnded(SynthState* synth, void (*ended)(NoteRecord* record, void* user), void* user);

// Queues the release of every note and forgets sustain deferrals.
void NoteReleaseAll(SynthState* synth);
