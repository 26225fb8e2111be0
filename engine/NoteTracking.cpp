// Note records, the engine's note-event queue and the MIDI channel messages
// that are not notes.

#include "engine/NoteTracking.h"

#include <atomic>
#include <cstdlib>

#include "base/Memory.h"
#include "engine/MTSClient.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "engine/SynthState.h"

// Keeps two linked stores in step: the array of live note records, drawn from a fixed pool, and a
// queue of events that point at those records. A note start pops a record, fills it, queues its
// note-on and only then enters it in the array. Key releases either mark the record as held by a
// pedal or queue a release, and controller messages later turn those marks into releases. A record
// goes back to the pool when the engine has marked it ended or when a caller removes it. The pool
// must exist before any record is handed out, so the first note creates it if nothing has done so
// earlier.
bool NoteTrackingInitialise(SynthState* synth) {
    if (!synth->notePool) {
        NotePool* pool = static_cast<NotePool*>(std::calloc(1, sizeof(NotePool)));
        NoteRecord** notes = static_cast<NoteRecord**>(std::calloc(kNotePoolSize, sizeof(NoteRecord*)));
        // Both blocks are needed or neither is kept; free accepts null, so one path covers either
        // failure and leaves synth unchanged for another try.
        if (!pool || !notes) {
            std::free(pool);
            std::free(notes);
            return false;
        }
        // Every record of a live note is in the pool, so the array never
        // holds more than the pool.
        for (uint32_t i = 0; i < kNotePoolSize; i++) {
            // Filled in reverse so that the stack hands out records[0] first: with freeCount at
            // 128 the first pop reads free[127], which is &records[127 - 127].
            pool->free[i] = &pool->records[kNotePoolSize - 1 - i];
        }
        pool->freeCount = kNotePoolSize;
        std::free(synth->notes);
        synth->notes = notes;
        synth->noteCount = 0;
        synth->notePool = pool;
        MemoryTouchPages(pool, sizeof *pool);
        MemoryTouchPages(notes, kNotePoolSize * sizeof(NoteRecord*));
    }
    if (synth->eventCapacity < kEngineEventQueueCapacity) {
        // A failed realloc leaves the old block alive and still owned by synth->events. The pool
        // made above also stays, so a repeated call retries only the queue.
        void* grown = std::realloc(synth->events, sizeof(EngineEvent) * kEngineEventQueueCapacity);
        if (!grown) {
            return false;
        }
        synth->events = static_cast<EngineEvent*>(grown);
        synth->eventCapacity = kEngineEventQueueCapacity;
    }
    MemoryTouchPages(synth->events, sizeof(EngineEvent) * synth->eventCapacity);
    return true;
}

void NoteTrackingFree(SynthState* synth) {
    std::free(synth->notePool);
    std::free(synth->notes);
    std::free(synth->events);
    synth->notePool = nullptr;
    synth->notes = nullptr;
    synth->noteCount = 0;
    synth->events = nullptr;
    synth->eventCount = 0;
    synth->eventCapacity = 0;
}

bool NoteTrackingHasRoomForMessage(const SynthState* synth) {
    // The count never exceeds the capacity, so the unsigned subtraction cannot wrap. With 1024
    // entries and 130 needed per message, the answer turns false once more than 894 events are
    // waiting.
    return synth->notePool && synth->notePool->freeCount > 0 &&
           synth->eventCapacity - synth->eventCount >= kNoteEventsPerMessage;
}

static void NoteRecordReturn(SynthState* synth, NoteRecord* record) {
    NotePool* pool = synth->notePool;
    // Each record may come back only once per pop; a second return would put it on the stack twice
    // and give two notes the same record.
    pool->free[pool->freeCount++] = record;
}

bool EngineEventPush(SynthState* synth, uint64_t kind, NoteRecord* record) {
    if (synth->eventCount == synth->eventCapacity) {
        // Only a block that was never initialised grows its queue here; an
        // instrument's render driver keeps room (NoteTrackingHasRoomForMessage).
        uint64_t capacity = synth->eventCount * 2 + 4;
        // The result goes to a separate pointer first, since overwriting synth->events with null
        // would lose the events already queued.
        void* grown = std::realloc(synth->events, sizeof(EngineEvent) * capacity);
        if (!grown) {
            return false;
        }
        synth->events = static_cast<EngineEvent*>(grown);
        synth->eventCapacity = capacity;
    }
    synth->events[synth->eventCount++] = EngineEvent{kind, record};
    return true;
}

NoteRecord* NoteStart(MyPlugin* plugin, uint64_t key, uint64_t voiceId, uint64_t channel, float velocity, float cents) {
    SynthState* synth = &plugin->synth;
    if (!synth->notePool && !NoteTrackingInitialise(synth)) {
        return nullptr;
    }
    NotePool* pool = synth->notePool;
    if (pool->freeCount == 0) {
        return nullptr;
    }
    NoteRecord* record = pool->free[--pool->freeCount];
    *record = NoteRecord{};
    record->velocity = velocity;
    record->key = key;
    record->voiceId = voiceId;
    record->channel = channel;
    record->cents = cents;
    record->startedUnderSostenuto = plugin->sostenutoDown ? 1 : 0;

    MTSTuning tuning = MTSClientTuningOffset(MTSClientShared(), cents, channel);
    plugin->display.tuningMaster = tuning.connected;
    record->tuningOffset = tuning.offsetCents;

    // Queue first, so a failed push leaves no record the engine never sees.
    if (!EngineEventPush(synth, kEngineEventNoteOn, record)) {
        // The record is not in the notes array yet, so returning it to the pool is all there is to
        // undo.
        NoteRecordReturn(synth, record);
        return nullptr;
    }
    synth->notes[synth->noteCount++] = record;
    return record;
}

void NoteQueueRelease(SynthState* synth, NoteRecord* record) {
    if (record->released) {
        return;
    }
    // The flag is set only after a successful push, so a release dropped for lack of memory can be
    // queued by a later call.
    if (EngineEventPush(synth, kEngineEventRelease, record)) {
        record->released = 1;
    }
}

void NoteRelease(MyPlugin* plugin, NoteRecord* record) {
    // Sustain is tested first, so with both pedals down the note is marked for sustain alone and
    // lifting that pedal releases it.
    if (plugin->sustainDown) {
        record->sustained = 1;
        return;
    }
    if (plugin->sostenutoDown && !record->startedUnderSostenuto) {
        record->sostenutoHeld = 1;
        return;
    }
    NoteQueueRelease(&plugin->synth, record);
}

// A learned controller raises its request when it crosses the middle going
// up (from 63 or below to 64 or above) or going down (from 32 or above to 31
// or below), so a switch pedal and a knob both step once per movement.
static bool ControllerIsEdge(uint8_t old, uint8_t value) {
    return (old <= 63 && value >= 64) || (old >= 32 && value <= 31);
}

static void ControllerChange(MyPlugin* plugin, uint64_t channel, uint8_t number, uint8_t value) {
    SynthState* synth = &plugin->synth;
    if (number == 66) {
        plugin->sostenutoDown = value > 63;
        if (value <= 63) {
            for (uint64_t i = 0; i < synth->noteCount; i++) {
                NoteRecord* record = synth->notes[i];
                if (record->channel == channel && record->sostenutoHeld) {
                    NoteQueueRelease(synth, record);
                    record->sostenutoHeld = 0;
                }
            }
            for (uint64_t i = 0; i < synth->noteCount; i++) {
                // Cleared on every channel, because sostenutoDown is one flag for the whole
                // plugin; notes sounding now can then be caught by the next press.
                synth->notes[i]->startedUnderSostenuto = 0;
            }
        }
    }
    if (number == 64) {
        plugin->sustainDown = value >= 64;
        if (value < 64) {
            for (uint64_t i = 0; i < synth->noteCount; i++) {
                NoteRecord* record = synth->notes[i];
                if (record->channel == channel && record->sustained) {
                    NoteQueueRelease(synth, record);
                    record->sustained = 0;
                }
            }
        }
    }
    if (number == 1) {
        synth->modWheel = value / 127.0f;
    }
    // Read before the store at the end of the function, because the edge test needs the previous
    // value.
    uint8_t old = plugin->controllerValues[number];
    if (number != 0 && ControllerIsEdge(old, value)) {
        // The main thread sets the learn mode and takes the requests.
        uint8_t learnMode = std::atomic_ref<uint8_t>(plugin->learnMode).load(std::memory_order_relaxed);
        if (learnMode != 0) {
            std::atomic_ref<uint8_t>(plugin->learnedController).store(number, std::memory_order_relaxed);
        } else if (number == PluginProcess.settings.midiLearnPriorPatchController) {
            std::atomic_ref<uint8_t>(plugin->priorPatchRequest).store(1, std::memory_order_release);
        } else if (number == PluginProcess.settings.midiLearnNextPatchController) {
            std::atomic_ref<uint8_t>(plugin->nextPatchRequest).store(1, std::memory_order_release);
        }
    }
    plugin->controllerValues[number] = value;
}

void MIDIHandleMessage(MyPlugin* plugin, uint8_t status, uint8_t data1, uint8_t data2) {
    SynthState* synth = &plugin->synth;
    const uint64_t channel = status & 15;
    // Data bytes carry seven bits; masking keeps every value below in range.
    const uint8_t value1 = data1 & 127;
    const uint8_t value2 = data2 & 127;
    switch (status & 0xF0) {
        case 0xA0:
            for (uint64_t i = 0; i < synth->noteCount; i++) {
                NoteRecord* record = synth->notes[i];
                if (record->key == value1 && record->channel == channel) {
                    record->polyPressure = value2 / 127.0f;
                }
            }
            break;
        case 0xB0: ControllerChange(plugin, channel, value1, value2); break;
        case 0xD0: synth->channelPressure = value1 / 127.0f; break;
        // The two data bytes form a 14-bit number, low byte first, centred on 8192: bytes 0 and 64
        // give 0.0, 0 and 0 give -1.0, and 127 and 127 give 8191/8192, just below 1.
        case 0xE0: synth->pitchBendTarget = (float)(value1 + 128 * value2 - 8192) / 8192.0f; break;
        default: // program change and the rest are ignored
            break;
    }
}

void NoteRemoveWhere(SynthState* synth, bool (*select)(const NoteRecord* record, void* user), void* user) {
    uint64_t i = 0;
    while (i < synth->noteCount) {
        NoteRecord* record = synth->notes[i];
        if (!select(record, user)) {
            i++;
            continue;
        }
        // The shift binds tighter than the or, so a note already released is queued as 3 | 256 =
        // 259 and any other as 3.
        EngineEventPush(synth, kEngineEventRemove | (uint64_t)record->released << 8, record);
        NoteRecordReturn(synth, record);
        // The last record moves into this slot and i stays put, so the moved record is tested
        // next.
        synth->notes[i] = synth->notes[--synth->noteCount];
    }
}

void NoteReapEnded(SynthState* synth, void (*ended)(NoteRecord* record, void* user), void* user) {
    // Write position for closing the gaps in place; it never passes i, so no record is overwritten
    // before it is read.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < synth->noteCount; i++) {
        NoteRecord* record = synth->notes[i];
        if (!record->ended) {
            synth->notes[kept++] = record;
            continue;
        }
        if (ended) {
            ended(record, user);
        }
        NoteRecordReturn(synth, record);
    }
    synth->noteCount = kept;
}

void NoteReleaseAll(SynthState* synth) {
    for (uint64_t i = 0; i < synth->noteCount; i++) {
        // The records stay in the array here; they leave it only through NoteReapEnded or
        // NoteRemoveWhere.
        NoteQueueRelease(synth, synth->notes[i]);
        synth->notes[i]->sustained = 0;
    }
}
