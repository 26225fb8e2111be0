// Music-device bases: MIDI routing, the host's MIDI queue and the note pool.

#include "platform/au/AUInstrumentBase.h"

#include <cstring>

// Carries MIDI from the host to a fixed pool of notes. QueueMidiEvent writes messages into a ring,
// and the render side takes them out, either all at once through DrainMidiEvents or one at a time
// with MidiEventsBegin, MidiEventsNextFrame and MidiEventsDispatchNext. Both ways end in
// HandleMidiEvent, which sends note messages to the instrument's HandleNoteOn and HandleNoteOff.
// Those pick a note from the array given to SetNotes and tie it to the group element whose index
// is the MIDI channel. A note is free again once NoteEnded has run.
void SynthNote::NoteEnded(uint32_t frame) {
    state = SynthNoteFree;
    group = nullptr;
}

SynthGroupElement::SynthGroupElement(AUBase* owner, uint32_t channel, MidiControls* controls)
    : AUElement(owner), channel(channel), controls(controls) {}

// The group owns the controls passed to its constructor, so they must come from `new` and not be
// shared between groups.
SynthGroupElement::~SynthGroupElement() { delete controls; }

// ---------------------------------------------------------------- MIDI

AUStatus AUMIDIBase::HandleMidiEvent(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, uint32_t offset) {
    // A mapped controller still reaches the unit's own handling below.
    midiMapManager.Apply(status, channel, data1, data2, offset);
    // The channel is already split off: a raw 0x93 arrives as status 0x90 with channel 3.
    switch (status) {
        case 0x90:
            // In MIDI a note-on with velocity 0 means note-off, so it takes the release path.
            if (data2) return HandleNoteOn(channel, data1, data2, offset);
            return HandleNoteOff(channel, data1, 0, offset);
        case 0x80: return HandleNoteOff(channel, data1, data2, offset);
        default: return HandleNonNoteEvent(status, channel, data1, data2, offset);
    }
}

// The ring has one writer and one reader, and each side stores only its own counter, so no lock is
// needed. Counters run on without being reduced; only the slot index is. With a capacity of 1024,
// write 1030 and read 6 differ by 1024: the ring is full, and slot 6 still holds an unread
// message.
AUStatus MusicDeviceBase::QueueMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, uint32_t offset) {
    const uint32_t write = queueWrite.load(std::memory_order_relaxed);
    // Acquire pairs with the reader's release, so a slot is reused only after the reader has
    // finished copying it.
    const uint32_t read = queueRead.load(std::memory_order_acquire);
    if (write - read >= AUEventQueueCapacity) return AUStatusCannotDoInCurrentContext;
    queue[write % AUEventQueueCapacity] = {status, data1, data2, offset};
    // The slot must be filled before this store, which is what makes it visible to the reader.
    queueWrite.store(write + 1, std::memory_order_release);
    return AUStatusNoError;
}

void MusicDeviceBase::DrainMidiEvents(uint32_t frames) {
    uint32_t read = queueRead.load(std::memory_order_relaxed);
    // The end is read once, so messages queued while this loop runs wait for the next drain.
    const uint32_t write = queueWrite.load(std::memory_order_acquire);
    while (read != write) {
        QueuedEvent e = queue[read % AUEventQueueCapacity];
        read++;
        // Real-time and system messages have no channel: not ours.
        if (e.status >= 0x80 && e.status < 0xF0) {
            // An offset past the block belongs to its last frame.
            uint32_t offset = e.offset < frames ? e.offset : (frames ? frames - 1 : 0);
            HandleMidiEvent(e.status & 0xF0, e.status & 0x0F, e.data1 & 0x7F, e.data2 & 0x7F, offset);
        }
    }
    // Slots are given back together after the last handler returns, so the host sees no new room
    // during the loop.
    queueRead.store(read, std::memory_order_release);
}

// Fixes where this block's messages end. Call it before the other two in every block; later
// arrivals stay queued for the next one.
void MusicDeviceBase::MidiEventsBegin() { blockEnd = queueWrite.load(std::memory_order_acquire); }

// Looks at the next message without taking it. Messages keep arrival order and are not sorted by
// offset, so an answer can be lower than the one before. With 512 frames, offset 700 gives 511.
uint32_t MusicDeviceBase::MidiEventsNextFrame(uint32_t frames) const {
    uint32_t read = queueRead.load(std::memory_order_relaxed);
    if (read == blockEnd) return MidiNoEvent;
    uint32_t offset = queue[read % AUEventQueueCapacity].offset;
    return offset < frames ? offset : (frames ? frames - 1 : 0);
}

// The handler gets offset 0, so a caller that wants the event on its frame must first render up to
// what MidiEventsNextFrame answered.
void MusicDeviceBase::MidiEventsDispatchNext() {
    uint32_t read = queueRead.load(std::memory_order_relaxed);
    if (read == blockEnd) return;
    QueuedEvent e = queue[read % AUEventQueueCapacity];
    // The slot is free for the host as soon as the message is copied out.
    queueRead.store(read + 1, std::memory_order_release);
    // A message without a channel has still been consumed above, so a loop over the block's
    // messages moves on.
    if (e.status >= 0x80 && e.status < 0xF0)
        HandleMidiEvent(e.status & 0xF0, e.status & 0x0F, e.data1 & 0x7F, e.data2 & 0x7F, 0);
}

// ---------------------------------------------------------------- instrument

AUInstrumentBase::AUInstrumentBase(AUInstance* instance, uint32_t inputCount, uint32_t outputCount, uint32_t groupCount,
                                   uint32_t partCount)
    : MusicDeviceBase(instance, inputCount, outputCount, groupCount), partCount(partCount) {}

AUInstrumentBase::~AUInstrumentBase() = default;

AUElement* AUInstrumentBase::CreateElement(AUScopeId scope, uint32_t element) {
    // The element index becomes the group's channel, which is how note events find their group.
    if (scope == AUScopeGroup) return new SynthGroupElement(this, element, new MidiControls());
    if (scope == AUScopePart) return new SynthPartElement(this);
    return AUBase::CreateElement(scope, element);
}

void AUInstrumentBase::CreateExtendedElements() {
    for (uint32_t i = 0; i < partCount; i++) parts.Append(CreateElement(AUScopePart, i));
}

// The array is not copied and must outlive its use here. `noteBytes` is the distance between
// notes, since a derived note can be larger than SynthNote.
void AUInstrumentBase::SetNotes(uint32_t count, uint32_t active, SynthNote* notes, size_t noteBytes) {
    noteBase = notes;
    noteStride = noteBytes;
    noteCount = count;
    maximumActive = active < count ? active : count;
}

void AUInstrumentBase::PerformEvents(const AUTimeStamp* timeStamp, uint32_t frames) { DrainMidiEvents(frames); }

AUStatus AUInstrumentBase::Render(uint32_t* flags, const AUTimeStamp* timeStamp, uint32_t frames) {
    PerformEvents(timeStamp, frames);
    AUStatus status = AUBase::Render(flags, timeStamp, frames);
    // Advanced after rendering, so during a block it holds the block's first frame. It moves on
    // even when the render fails.
    absoluteSampleFrame += frames;
    return status;
}

AUStatus AUInstrumentBase::HandleNoteOn(uint8_t channel, uint8_t key, uint8_t velocity, uint32_t offset) {
    if (!noteCount) return AUStatusNoError;
    SynthGroupElement* group = static_cast<SynthGroupElement*>(Groups().GetElement(channel));
    if (!group) return AUStatusInvalidElement;
    // A free object first; else steal the oldest released one, else the oldest.
    SynthNote* chosen = nullptr;
    SynthNote* oldestReleased = nullptr;
    SynthNote* oldest = nullptr;
    uint32_t active = 0;
    for (uint32_t i = 0; i < noteCount; i++) {
        SynthNote* note = GetNote(i);
        if (note->state == SynthNoteFree) {
            if (!chosen) chosen = note;
            continue;
        }
        active++;
        if (!oldest || note->attackOrder < oldest->attackOrder) oldest = note;
        // Any note neither free nor attacked counts as released here.
        if (note->state != SynthNoteAttacked && (!oldestReleased || note->attackOrder < oldestReleased->attackOrder))
            oldestReleased = note;
    }
    // The active limit applies even when a free object exists: with 32 notes, a limit of 16 and 16
    // sounding, one is stolen and the count stays at 16.
    if (!chosen || active >= maximumActive) {
        SynthNote* victim = oldestReleased ? oldestReleased : oldest;
        // Reached with a limit of 0 and nothing sounding: the note is dropped without an error.
        if (!victim) return AUStatusNoError;
        // Kill runs before NoteEnded, while the note still has its group and state.
        victim->Kill(offset);
        victim->NoteEnded(offset);
        chosen = victim;
    }
    chosen->key = key;
    chosen->velocity = velocity;
    chosen->group = group;
    chosen->startOffset = offset;
    chosen->state = SynthNoteAttacked;
    // A lower number means an older note; both stealing and note-off compare it.
    chosen->attackOrder = nextAttackOrder++;
    // The fields are set first so that Attack can read them. If it declines, the note goes
    // straight back to the pool.
    if (!chosen->Attack()) chosen->NoteEnded(offset);
    return AUStatusNoError;
}

AUStatus AUInstrumentBase::HandleNoteOff(uint8_t channel, uint8_t key, uint8_t velocity, uint32_t offset) {
    SynthGroupElement* group = static_cast<SynthGroupElement*>(Groups().GetElement(channel));
    if (!group) return AUStatusInvalidElement;
    SynthNote* oldest = nullptr;
    for (uint32_t i = 0; i < noteCount; i++) {
        SynthNote* note = GetNote(i);
        // Only a note still held matches. If key 60 sounds twice on a channel with orders 4 and 9,
        // one note-off releases order 4.
        if (note->state == SynthNoteAttacked && note->group == group && note->key == (float)key &&
            (!oldest || note->attackOrder < oldest->attackOrder))
            oldest = note;
    }
    // A note-off without a match, as after its note was stolen, is not an error.
    if (oldest) oldest->Release(offset);
    return AUStatusNoError;
}
