// The LV2 plugin: descriptor, instance lifecycle, ports and the run loop.
//
// Map:
//   events          bounded walk over the host's atom sequence, kinds, frames
//   run             port changes, pieces of the block, MIDI and time, render
//   lifecycle       instantiate, activate, cleanup
//   descriptor      connect_port, extension_data, lv2_descriptor

#include "plugin/lv2/LV2Plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <bit>
#include <cstring>
#include <new>

#include "engine/EngineRender.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/ValueTypeTable.h"
#include "plugin/Instrument.h"
#include "plugin/lv2/LV2Ports.h"

extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

// ---------------------------------------------------------------- events

// A walk over the host's sequence that never reads past its stated size,
// whatever the sizes inside it say. Headers and numbers are copied out
// rather than read in place: hosts hand sequences that are not 8-byte
// aligned (jalv 1.6 does), which the atom structs' 64-bit fields assume.
struct LV2EventCursor {
    const uint8_t* at;
    const uint8_t* end;
};

// One event as the walk reads it.
struct LV2Event {
    int64_t frame;
    uint32_t size, type;
    const uint8_t* body; // size bytes
};

static LV2EventCursor LV2EventCursorBegin(const LV2_Atom_Sequence* sequence) {
    if (!sequence) return LV2EventCursor{nullptr, nullptr};
    const uint8_t* start = reinterpret_cast<const uint8_t*>(sequence);
    LV2_Atom atom;
    std::memcpy(&atom, start, sizeof atom);
    if (atom.size < sizeof(LV2_Atom_Sequence_Body)) return LV2EventCursor{nullptr, nullptr};
    const uint8_t* body = start + sizeof(LV2_Atom);
    return LV2EventCursor{body + sizeof(LV2_Atom_Sequence_Body), body + atom.size};
}

// The event under the cursor; false at the end (or at a truncated event).
static bool LV2EventCursorRead(const LV2EventCursor* cursor, LV2Event* event) {
    if (!cursor->at || cursor->end - cursor->at < (ptrdiff_t)sizeof(LV2_Atom_Event)) return false;
    LV2_Atom_Event header;
    std::memcpy(&header, cursor->at, sizeof header);
    if ((uint64_t)(cursor->end - cursor->at) - sizeof(LV2_Atom_Event) < header.body.size) return false;
    *event = LV2Event{header.time.frames, header.body.size, header.body.type, cursor->at + sizeof(LV2_Atom_Event)};
    return true;
}

static void LV2EventCursorNext(LV2EventCursor* cursor) {
    LV2Event event;
    if (!LV2EventCursorRead(cursor, &event)) {
        cursor->at = cursor->end;
        return;
    }
    uint64_t step = sizeof(LV2_Atom_Event) + (((uint64_t)event.size + 7u) & ~(uint64_t)7u);
    cursor->at = (uint64_t)(cursor->end - cursor->at) <= step ? cursor->end : cursor->at + step;
}

enum LV2EventKind { kLV2EventOther, kLV2EventMidi, kLV2EventPosition };

static LV2EventKind LV2EventKindOf(const LV2Urids* urids, const LV2Event* event) {
    if (event->type == urids->midiEvent) {
        // Channel messages only: the instrument has no use for the others.
        return event->size >= 1 && event->body[0] >= 0x80 && event->body[0] < 0xF0 ? kLV2EventMidi : kLV2EventOther;
    }
    if ((event->type == urids->atomObject || event->type == urids->atomBlank) &&
        event->size >= sizeof(LV2_Atom_Object_Body)) {
        LV2_Atom_Object_Body object;
        std::memcpy(&object, event->body, sizeof object);
        if (object.otype == urids->timePosition) return kLV2EventPosition;
    }
    return kLV2EventOther;
}

// The frame an event acts at within [position, frames): a frame before the
// piece (a host out of order) acts at once, one past the block at its last.
static uint32_t LV2EventFrame(const LV2Event* event, uint32_t position, uint32_t frames) {
    int64_t at = event->frame;
    int64_t last = frames ? (int64_t)frames - 1 : 0;
    if (at > last) at = last;
    if (at < (int64_t)position) at = position;
    return (uint32_t)at;
}

// A number atom's value (its body is `size` bytes at `body`).
static bool LV2AtomNumber(const LV2Urids* urids, uint32_t type, uint32_t size, const uint8_t* body, double* value) {
    if (type == urids->atomFloat && size >= sizeof(float)) {
        float v;
        std::memcpy(&v, body, sizeof v);
        *value = v;
    } else if (type == urids->atomDouble && size >= sizeof(double)) {
        std::memcpy(value, body, sizeof(double));
    } else if (type == urids->atomInt && size >= sizeof(int32_t)) {
        int32_t v;
        std::memcpy(&v, body, sizeof v);
        *value = v;
    } else if (type == urids->atomLong && size >= sizeof(int64_t)) {
        int64_t v;
        std::memcpy(&v, body, sizeof v);
        *value = (double)v;
    } else {
        return false;
    }
    return true;
}

// Reads a time:Position object's fields (the event's body, its size checked
// by LV2EventKindOf) and hands them to the host time.
static void LV2ApplyPosition(LV2Instance* self, const LV2Event* event) {
    const LV2Urids* urids = &self->urids;
    LV2HostTimePosition position{};
    const uint8_t* at = event->body + sizeof(LV2_Atom_Object_Body);
    const uint8_t* end = event->body + event->size;
    while (end - at >= (ptrdiff_t)sizeof(LV2_Atom_Property_Body)) {
        LV2_Atom_Property_Body property;
        std::memcpy(&property, at, sizeof property);
        uint64_t room = (uint64_t)(end - at) - sizeof(LV2_Atom_Property_Body);
        if (property.value.size > room) break;
        double value = 0.0;
        if (LV2AtomNumber(urids, property.value.type, property.value.size, at + sizeof(LV2_Atom_Property_Body),
                          &value)) {
            if (property.key == urids->timeFrame) {
                position.hasFrame = true, position.frame = value;
            } else if (property.key == urids->timeSpeed) {
                position.hasSpeed = true, position.speed = value;
            } else if (property.key == urids->timeBeatsPerMinute) {
                position.hasTempo = true, position.beatsPerMinute = value;
            } else if (property.key == urids->timeBeat) {
                position.hasBeat = true, position.beat = value;
            } else if (property.key == urids->timeBar) {
                position.hasBar = true, position.bar = value;
            } else if (property.key == urids->timeBarBeat) {
                position.hasBarBeat = true, position.barBeat = value;
            } else if (property.key == urids->timeBeatsPerBar) {
                position.hasBeatsPerBar = true, position.beatsPerBar = value;
            }
        }
        uint64_t step = sizeof(LV2_Atom_Property_Body) + (((uint64_t)property.value.size + 7u) & ~(uint64_t)7u);
        if (step >= (uint64_t)(end - at)) break;
        at += step;
    }
    LV2HostTimeApply(&self->time, &position);
}

static void LV2QueueMidi(LV2Instance* self, const LV2Event* event, uint32_t offset) {
    uint8_t data1 = event->size > 1 ? event->body[1] : 0;
    uint8_t data2 = event->size > 2 ? event->body[2] : 0;
    self->unit->midiEvent(self->instance, event->body[0], data1, data2, offset);
}

// ---------------------------------------------------------------- run

// The host's moves of the control ports since the last run, as host
// parameter changes. Parameters the host may not write (the instrument's
// own, such as the effect slots) keep the instrument's value.
static void LV2TakePortChanges(LV2Instance* self) {
    bool rebase = self->portsRebase.load(std::memory_order_acquire) &&
                  self->portsRebase.exchange(false, std::memory_order_acq_rel);
    for (int i = 0; i < kParameterCount; i++) {
        const float* port = self->parameterPorts[i];
        if (!port) continue;
        uint32_t bits = std::bit_cast<uint32_t>(*port);
        if (bits == self->portsSeen[i]) continue;
        self->portsSeen[i] = bits;
        if (rebase || ValueTypeGet(ParameterTable[i].valueType)->hostReadOnly) continue;
        self->unit->setParameter(self->instance, (uint32_t)i, AUScopeGlobal, 0, std::bit_cast<float>(bits), 0);
    }
}

// One render of the unit into the output ports from `offset`; silence when
// the unit refuses.
static void LV2RenderPiece(LV2Instance* self, uint32_t offset, uint32_t frames) {
    AUBufferList list{};
    list.bufferCount = 2;
    for (uint32_t c = 0; c < 2; c++) {
        // A port the host left unconnected borrows the unit's own buffer.
        float* out = self->audio[c] ? self->audio[c] + offset : nullptr;
        list.buffers[c] = AUBuffer{1, frames * (uint32_t)sizeof(float), out};
    }
    uint32_t flags = 0;
    AUTimeStamp stamp{(double)self->sampleTime, 0};
    AUStatus status = self->unit->render(self->instance, &flags, &stamp, frames, &list);
    if (status != AUStatusNoError) {
        for (uint32_t c = 0; c < 2; c++)
            if (self->audio[c]) std::memset(self->audio[c] + offset, 0, frames * sizeof(float));
    }
    LV2HostTimeAdvance(&self->time, frames);
    self->sampleTime += frames;
}

// The block is rendered in pieces, each one render of the unit: a piece
// ends at the unit's largest render, at a time:Position after its start
// (the instrument reads host time once a render), and before the MIDI
// message that would not fit the unit's queue. Within a piece every MIDI
// message goes to the queue at its frame and the unit's render splits the
// piece there, as it does for an Audio Unit host. A burst of more messages
// at one frame than the queue holds is taken by renders of no frames.
static void LV2Run(LV2_Handle handle, uint32_t frames) {
    LV2Instance* self = static_cast<LV2Instance*>(handle);
    LV2TakePortChanges(self);
    LV2EventCursor cursor = LV2EventCursorBegin(self->events);
    LV2Event event;
    uint32_t position = 0;
    while (position < frames || LV2EventCursorRead(&cursor, &event)) {
        uint32_t end = frames - position < self->maximumFrames ? frames : position + self->maximumFrames;
        uint32_t midiCount = 0;
        for (LV2EventCursor scan = cursor; LV2EventCursorRead(&scan, &event); LV2EventCursorNext(&scan)) {
            uint32_t at = LV2EventFrame(&event, position, frames);
            if (at >= end) break;
            LV2EventKind kind = LV2EventKindOf(&self->urids, &event);
            if (kind == kLV2EventPosition && at > position) {
                end = at;
                break;
            }
            if (kind == kLV2EventMidi && ++midiCount > AUEventQueueCapacity) {
                end = at;
                break;
            }
        }
        uint32_t queued = 0;
        while (LV2EventCursorRead(&cursor, &event)) {
            uint32_t at = LV2EventFrame(&event, position, frames);
            if (at >= end && !(end == position && at == position)) break;
            LV2EventKind kind = LV2EventKindOf(&self->urids, &event);
            if (kind == kLV2EventMidi) {
                if (queued == AUEventQueueCapacity) break;
                LV2QueueMidi(self, &event, at - position);
                queued++;
            } else if (kind == kLV2EventPosition) {
                LV2ApplyPosition(self, &event);
            }
            LV2EventCursorNext(&cursor);
        }
        LV2RenderPiece(self, position, end - position);
        position = end;
    }
}

// ---------------------------------------------------------------- lifecycle

static void LV2MapUrids(LV2Urids* urids, const LV2_URID_Map* map) {
    auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    urids->atomSequence = m(LV2_ATOM__Sequence);
    urids->atomChunk = m(LV2_ATOM__Chunk);
    urids->atomObject = m(LV2_ATOM__Object);
    urids->atomBlank = m(LV2_ATOM__Blank);
    urids->atomInt = m(LV2_ATOM__Int);
    urids->atomLong = m(LV2_ATOM__Long);
    urids->atomFloat = m(LV2_ATOM__Float);
    urids->atomDouble = m(LV2_ATOM__Double);
    urids->midiEvent = m(LV2_MIDI__MidiEvent);
    urids->timePosition = m(LV2_TIME__Position);
    urids->timeFrame = m(LV2_TIME__frame);
    urids->timeSpeed = m(LV2_TIME__speed);
    urids->timeBeatsPerMinute = m(LV2_TIME__beatsPerMinute);
    urids->timeBeat = m(LV2_TIME__beat);
    urids->timeBar = m(LV2_TIME__bar);
    urids->timeBarBeat = m(LV2_TIME__barBeat);
    urids->timeBeatsPerBar = m(LV2_TIME__beatsPerBar);
    urids->bufSizeMaxBlockLength = m(LV2_BUF_SIZE__maxBlockLength);
    urids->stateChunk = m(kLV2StateChunkURI);
}

// The host's largest block from its options, within what the unit renders
// at once; without the option, the unit's default (longer blocks are split).
static uint32_t LV2MaximumFrames(const LV2Urids* urids, const LV2_Options_Option* options) {
    for (const LV2_Options_Option* o = options; o && o->key; o++) {
        if (o->key != urids->bufSizeMaxBlockLength || o->type != urids->atomInt || o->size < sizeof(int32_t) ||
            !o->value)
            continue;
        int32_t frames = *static_cast<const int32_t*>(o->value);
        if (frames < 1) break;
        return frames < (int32_t)AUMaximumFramesLimit ? (uint32_t)frames : AUMaximumFramesLimit;
    }
    return AUDefaultMaximumFrames;
}

static void LV2Cleanup(LV2_Handle handle) {
    LV2Instance* self = static_cast<LV2Instance*>(handle);
    if (self->instance) {
        self->unit->uninitialise(self->instance);
        self->unit->destroy(self->instance);
    }
    delete self;
}

static LV2_Handle LV2Instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                                 const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (int i = 0; features && features[i]; i++) {
        if (!std::strcmp(features[i]->URI, LV2_URID__map)) map = static_cast<const LV2_URID_Map*>(features[i]->data);
        if (!std::strcmp(features[i]->URI, LV2_OPTIONS__options))
            options = static_cast<const LV2_Options_Option*>(features[i]->data);
    }
    if (!map) return nullptr;
    LV2Instance* self = new (std::nothrow) LV2Instance{};
    if (!self) return nullptr;
    LV2MapUrids(&self->urids, map);
    self->sampleRate = sampleRate;
    self->maximumFrames = LV2MaximumFrames(&self->urids, options);
    for (int i = 0; i < kParameterCount; i++) self->portsSeen[i] = std::bit_cast<uint32_t>(ParameterTable[i].hostDefault);
    LV2HostTimeReset(&self->time, sampleRate);
    self->hostCallbacks = LV2HostTimeCallbacks(&self->time);

    self->unit = MyInstrumentFactory(nullptr);
    self->instance = self->unit ? self->unit->create() : nullptr;
    if (!self->instance) {
        LV2Cleanup(self);
        return nullptr;
    }
    AUStatus status = self->unit->setOutputFormat(self->instance, sampleRate, 2);
    if (status == AUStatusNoError) status = self->unit->setMaximumFrames(self->instance, self->maximumFrames);
    if (status == AUStatusNoError) status = self->unit->initialise(self->instance);
    self->plugin = InstrumentPluginOf(self->instance);
    if (status != AUStatusNoError || !self->plugin) {
        LV2Cleanup(self);
        return nullptr;
    }
    self->unit->setHostCallbacks(self->instance, &self->hostCallbacks);
    return self;
}

// A second activation starts afresh, as after instantiation: the notes of
// the earlier run end, the effect tails are cut and host time is forgotten.
// The patch stays.
static void LV2Activate(LV2_Handle handle) {
    LV2Instance* self = static_cast<LV2Instance*>(handle);
    if (self->activatedBefore) {
        self->unit->uninitialise(self->instance);
        self->unit->initialise(self->instance);
        EngineRequestReset(&self->plugin->synth);
    }
    self->activatedBefore = true;
    self->sampleTime = 0;
    LV2HostTimeReset(&self->time, self->sampleRate);
}

static void LV2Deactivate(LV2_Handle) {}

// ---------------------------------------------------------------- descriptor

static void LV2ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
    LV2Instance* self = static_cast<LV2Instance*>(handle);
    switch (port) {
        case kLV2PortEvents: self->events = static_cast<const LV2_Atom_Sequence*>(data); break;
        case kLV2PortAudioLeft: self->audio[0] = static_cast<float*>(data); break;
        case kLV2PortAudioRight: self->audio[1] = static_cast<float*>(data); break;
        default: {
            int parameter = LV2ParameterOfPort(port);
            if (parameter >= 0) self->parameterPorts[parameter] = static_cast<const float*>(data);
        }
    }
}

// The interfaces a host (or the plugin UI, for the editor) asks for.
static const void* LV2ExtensionData(const char* uri) {
    if (!std::strcmp(uri, LV2_STATE__interface)) return LV2StateInterface();
    return nullptr;
}

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    static const LV2_Descriptor descriptor = {
        kLV2PluginURI, LV2Instantiate, LV2ConnectPort, LV2Activate,
        LV2Run,        LV2Deactivate,  LV2Cleanup,     LV2ExtensionData,
    };
    return index == 0 ? &descriptor : nullptr;
}
