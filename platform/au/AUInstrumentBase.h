#pragma once
// Music-device base classes: MIDI routing, the MIDI event queue filled by the
// host and emptied at the start of each render, the note-object pool with
// its per-channel group elements, and the monotimbral instrument base.

#include <atomic>
#include <cstdint>

#include "platform/au/AUBase.h"
#include "platform/au/AUMIDIMapManager.h"

class SynthGroupElement;

enum SynthNoteState : uint8_t {
    SynthNoteFree = 0,
    SynthNoteAttacked = 1, // sounding, key held
    SynthNoteReleased = 2, // key up, may still sound
    SynthNoteKilled = 3,   // cut; waits for NoteEnded
};

// One note object of the pool. The unit's note class overrides Attack and
// may extend Release and Kill (calling these first).
class SynthNote {
public:
    virtual ~SynthNote() = default;
    virtual bool Attack() = 0;
    virtual void Release(uint32_t frame) { state = SynthNoteReleased; }
    virtual void FastRelease(uint32_t frame) { Release(frame); }
    virtual void Kill(uint32_t frame) { state = SynthNoteKilled; }
    virtual float Amplitude() = 0;
    virtual AUStatus Render(uint64_t absoluteFrame, uint32_t frames, AUBufferList* output) { return AUStatusNoError; }
    // The note is over: back to the pool, no longer in its group.
    void NoteEnded(uint32_t frame);

    // Set by the pool before Attack.
    float key = 0.0f;      // MIDI key
    float velocity = 0.0f; // 0-127
    SynthGroupElement* group = nullptr;
    uint32_t startOffset = 0; // frames into the block; 0 starts at once
    SynthNoteState state = SynthNoteFree;
    uint64_t attackOrder = 0; // larger is younger
};

// The last value of each controller a channel has seen (kept for hosts and
// mappings; the instrument keeps its own).
struct MidiControls {
    uint8_t controllers[128] = {};
    uint16_t pitchBend = 0x2000;
    uint8_t channelPressure = 0;
};

// One MIDI channel.
class SynthGroupElement : public AUElement {
public:
    SynthGroupElement(AUBase* owner, uint32_t channel, MidiControls* controls);
    ~SynthGroupElement() override;
    uint32_t MidiChannel() const { return channel; }
    MidiControls* Controls() { return controls; }

private:
    uint32_t channel;
    MidiControls* controls;
};

class SynthPartElement : public AUElement {
public:
    using AUElement::AUElement;
};

// MIDI byte routing: the host's mappings first, then notes to the note
// handlers and the rest to HandleNonNoteEvent.
class AUMIDIBase {
public:
    explicit AUMIDIBase(AUBase* unit) : midiMapManager(unit) {}
    virtual ~AUMIDIBase() = default;
    // One channel message; `offset` is the frame within the block. Render thread.
    virtual AUStatus HandleMidiEvent(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, uint32_t offset);
    virtual AUStatus HandleNoteOn(uint8_t channel, uint8_t key, uint8_t velocity, uint32_t offset) { return 0; }
    virtual AUStatus HandleNoteOff(uint8_t channel, uint8_t key, uint8_t velocity, uint32_t offset) { return 0; }
    virtual AUStatus HandleNonNoteEvent(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2,
                                        uint32_t offset) {
        return 0;
    }

protected:
    CAAUMIDIMapManager midiMapManager;
};

class MusicDeviceBase : public AUBase, public AUMIDIBase {
public:
    MusicDeviceBase(AUInstance* instance, uint32_t inputCount, uint32_t outputCount, uint32_t groupCount)
        : AUBase(instance, inputCount, outputCount, groupCount), AUMIDIBase(this) {}

    CAAUMIDIMapManager* MIDIMapManager() override { return &midiMapManager; }

    // Host side, on the render thread (or the thread that then renders): queue
    // one MIDI message for the next render. Fails with -10863 when the queue is full.
    AUStatus QueueMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, uint32_t offset);

    // Frame of a render that stands for "no message waits".
    static constexpr uint32_t MidiNoEvent = 0xFFFFFFFFu;

    // Render thread. Sample-accurate taking, for a render that runs its block
    // in pieces:
    // MidiEventsBegin fixes the messages of this block (those queued before
    // it); MidiEventsNextFrame gives the frame of the next one (offsets past
    // the block count as its last frame) or MidiNoEvent; MidiEventsDispatchNext
    // hands that one to HandleMidiEvent as happening now (offset 0).
    void MidiEventsBegin();
    uint32_t MidiEventsNextFrame(uint32_t frames) const;
    void MidiEventsDispatchNext();

protected:
    // Takes every queued message, in order, for a block of `frames`.
    void DrainMidiEvents(uint32_t frames);

private:
    struct QueuedEvent {
        uint8_t status, data1, data2;
        uint32_t offset;
    };
    // Zeroed with the unit, so its pages are mapped before the first render.
    QueuedEvent queue[AUEventQueueCapacity] = {};
    std::atomic<uint32_t> queueRead{0};
    std::atomic<uint32_t> queueWrite{0};
    uint32_t blockEnd = 0; // write position when the block began
};

class AUInstrumentBase : public MusicDeviceBase {
public:
    AUInstrumentBase(AUInstance* instance, uint32_t inputCount, uint32_t outputCount, uint32_t groupCount,
                     uint32_t partCount);
    ~AUInstrumentBase() override;

    AUElement* CreateElement(AUScopeId scope, uint32_t element) override;
    AUScope* GetScopeExtended(AUScopeId scope) override { return scope == AUScopePart ? &parts : nullptr; }
    AUStatus Initialize() override { return AUStatusNoError; }
    AUStatus Render(uint32_t* flags, const AUTimeStamp* timeStamp, uint32_t frames) override;

    // The pool: `count` objects of `noteBytes` each, laid out from `notes`.
    void SetNotes(uint32_t count, uint32_t maximumActive, SynthNote* notes, size_t noteBytes);
    uint32_t NoteCount() const { return noteCount; }
    SynthNote* GetNote(uint32_t index) const { return (SynthNote*)((uint8_t*)noteBase + (size_t)index * noteStride); }

    // Dispatches the queued MIDI of this block: notes reach the pool at once
    // (a later start is the note's own affair through its offset).
    void PerformEvents(const AUTimeStamp* timeStamp, uint32_t frames);

    AUStatus HandleNoteOn(uint8_t channel, uint8_t key, uint8_t velocity, uint32_t offset) override;
    AUStatus HandleNoteOff(uint8_t channel, uint8_t key, uint8_t velocity, uint32_t offset) override;

    // Frames rendered since initialisation; an override of Render advances it.
    double absoluteSampleFrame = 0.0;

    void CreateExtendedElements() override;

private:
    uint32_t partCount;
    AUScope parts;
    SynthNote* noteBase = nullptr;
    size_t noteStride = 0;
    uint32_t noteCount = 0;
    uint32_t maximumActive = 0;
    uint64_t nextAttackOrder = 1;
};

class AUMonotimbralInstrumentBase : public AUInstrumentBase {
public:
    AUMonotimbralInstrumentBase(AUInstance* instance, uint32_t inputCount, uint32_t outputCount,
                                uint32_t groupCount = 16, uint32_t partCount = 1)
        : AUInstrumentBase(instance, inputCount, outputCount, groupCount, partCount) {}
};
