#pragma once
// The host's MIDI mappings (MIDI learn): which controller, note, pressure or
// pitch-bend message drives which parameter, applied to each incoming message
// before the unit's own MIDI handling.
//
// Threads: the property calls belong to the host's main thread; Apply runs on
// the render thread and never blocks on or allocates for the list. The main
// thread publishes each change as a new immutable list through an atomic
// pointer; the render marks the list it is reading, and a replaced list is
// freed once the render no longer holds it. A mapping learned on the render
// thread waits in one preallocated slot until the next property call folds it
// into the list; meanwhile the render applies it from the slot.

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/au/AUTypes.h"

class AUBase;

// Mappings one unit holds at most.
constexpr uint32_t AUMIDIMappingLimit = 1024;

// A mapping as the render applies it: the host's record, its parameter's
// range, and its toggle or bipolar state (the only part the render changes).
struct AUMIDIMapEntry {
    AUParameterMIDIMapping mapping{};
    float parameterMinimum = 0.0f;
    float parameterMaximum = 0.0f;
    std::atomic<uint8_t> on{0};
};

struct AUMIDIMapList;

class CAAUMIDIMapManager {
public:
    explicit CAAUMIDIMapManager(AUBase* unit);
    ~CAAUMIDIMapManager();
    CAAUMIDIMapManager(const CAAUMIDIMapManager&) = delete;
    CAAUMIDIMapManager& operator=(const CAAUMIDIMapManager&) = delete;

    static bool IsMappingProperty(uint32_t id) {
        return id >= AUPropertyAllParameterMIDIMappings && id <= AUPropertyRemoveParameterMIDIMapping;
    }

    // Main thread. `size` as for AUBase::DoGetProperty: in, the caller's buffer
    // (ignored without data); out, the bytes the answer takes.
    AUStatus GetPropertyInfo(uint32_t id, AUScopeId scope, uint32_t element, uint32_t* size, bool* writable);
    AUStatus GetProperty(uint32_t id, AUScopeId scope, uint32_t element, void* data, uint32_t* size);
    // Reads exactly `size` bytes of whole mappings; refuses the lot (-10851)
    // for a ragged size, an unknown parameter, or a list past the limit.
    AUStatus SetProperty(uint32_t id, AUScopeId scope, uint32_t element, const void* data, uint32_t size);

    // Render thread: sets the parameter of every mapping the channel message
    // matches (and learns a pending hot mapping from it).
    void Apply(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, uint32_t offset);

    uint32_t MappingCount() const;

private:
    AUMIDIMapList* Acquire();
    void Release() { hazard.store(nullptr, std::memory_order_seq_cst); }
    void Publish(AUMIDIMapList* list);
    void FoldLearned();
    void ApplyEntry(AUMIDIMapEntry& entry, uint8_t kind, uint8_t data1, uint8_t data2, uint32_t offset);
    AUStatus CheckMapping(const AUParameterMIDIMapping& mapping, AUMIDIMapEntry* entry);

    AUBase* unit;
    std::atomic<AUMIDIMapList*> published{nullptr};
    std::atomic<AUMIDIMapList*> hazard{nullptr}; // the list the render is reading
    std::vector<AUMIDIMapList*> retired;         // main thread: replaced, maybe still read
    uint32_t nextHotSerial = 1;

    // The learn handoff: the render fills `learned` while `learnedSerial` is 0
    // and then stores the hot mapping's serial; the main thread folds it in
    // and stores 0.
    AUMIDIMapEntry learned;
    std::atomic<uint32_t> learnedSerial{0};
};
