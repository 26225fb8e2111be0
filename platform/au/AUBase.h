#pragma once
// The base of every Audio Unit in this layer: scopes of elements holding
// parameter values, output elements with their stream format and buffers, and
// the virtual operations a unit overrides. The host side (AUHost.h) calls
// the Do... entries, which check arguments and then call the overrides.

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/au/AUTypes.h"

class AUBase;
class CAAUMIDIMapManager;

// The handle a host holds; the unit behind it is created by the factory.
struct AUInstance {
    AUBase* unit;
};

// One element of a scope: parameter values, indexed (a fixed array sized up
// front, set without a lock) or sparse (a list grown on first set, under the
// element's own lock). Either may be set and read from any thread.
class AUElement {
public:
    explicit AUElement(AUBase* owner) : owner(owner) {}
    virtual ~AUElement() = default;

    void UseIndexedParameters(uint32_t count);
    // Sparse ids are added on first set; an indexed element refuses ids past its count.
    AUStatus SetParameter(uint32_t id, float value);
    AUStatus GetParameter(uint32_t id, float* value) const;
    uint32_t IndexedParameterCount() const { return indexedCount; }

    AUBase* owner;

private:
    std::unique_ptr<std::atomic<float>[]> indexed;
    uint32_t indexedCount = 0;
    mutable std::mutex sparseMutex; // guards sparse: hosts set parameters from several threads
    std::vector<std::pair<uint32_t, float>> sparse;
};

struct AUStreamFormat {
    double sampleRate;
    uint32_t channelCount;
};

// An output bus: its format and the buffers the unit renders into.
class AUOutputElement : public AUElement {
public:
    explicit AUOutputElement(AUBase* owner);

    // Sizes the buffers for `maximumFrames`; called by initialisation.
    void AllocateBuffers(uint32_t maximumFrames);
    void FreeBuffers();
    bool BuffersAllocated() const { return !storage.empty(); }
    // The buffer list for a render of `frames`: -10851 without buffers, -10874
    // past the allocated size.
    AUStatus PrepareBuffer(uint32_t frames, AUBufferList** list);
    AUBufferList* BufferList() { return &bufferList; }

    AUStreamFormat format;

private:
    std::vector<float> storage;
    uint32_t allocatedFrames = 0;
    AUBufferList bufferList{};
};

class AUScope {
public:
    ~AUScope();
    uint32_t ElementCount() const { return (uint32_t)elements.size(); }
    // Null past the end.
    AUElement* GetElement(uint32_t index) const { return index < elements.size() ? elements[index] : nullptr; }
    void Append(AUElement* element) { elements.push_back(element); }

private:
    std::vector<AUElement*> elements;
};

struct AUPreset {
    int32_t number;
    const char* name;
};

class AUBase {
public:
    AUBase(AUInstance* instance, uint32_t inputCount, uint32_t outputCount, uint32_t groupCount = 0);
    virtual ~AUBase();
    AUBase(const AUBase&) = delete;
    AUBase& operator=(const AUBase&) = delete;

    // ---- overrides
    virtual AUElement* CreateElement(AUScopeId scope, uint32_t element);
    virtual AUStatus Initialize() { return AUStatusNoError; }
    virtual void Cleanup() {}
    virtual AUStatus GetPropertyInfo(uint32_t id, AUScopeId scope, uint32_t element, uint32_t* size, bool* writable);
    // `size` is the caller's buffer in bytes; an override checks it before writing.
    virtual AUStatus GetProperty(uint32_t id, AUScopeId scope, uint32_t element, void* data, uint32_t size);
    // `size` bytes at `data`, already checked against GetPropertyInfo's writable flag.
    virtual AUStatus SetProperty(uint32_t id, AUScopeId scope, uint32_t element, const void* data, uint32_t size);
    virtual AUStatus SetParameter(uint32_t id, AUScopeId scope, uint32_t element, float value, uint32_t bufferOffset);
    virtual AUStatus GetParameter(uint32_t id, AUScopeId scope, uint32_t element, float* value);
    virtual AUStatus GetParameterInfo(AUScopeId scope, uint32_t id, AUParameterInfo* info);
    virtual AUStatus Render(uint32_t* flags, const AUTimeStamp* timeStamp, uint32_t frames);
    virtual AUStatus SaveState(CFValue** state);
    virtual AUStatus RestoreState(const CFValue* state);
    virtual uint32_t Version() { return 0; }
    // Scopes from AUScopePart up; null when the unit has none.
    virtual AUScope* GetScopeExtended(AUScopeId scope) { return nullptr; }
    // Fills the extended scopes; called by CreateElements.
    virtual void CreateExtendedElements() {}
    // The host's MIDI mappings; null for a unit without MIDI input. Their
    // properties are answered here, before the unit's own property overrides.
    virtual CAAUMIDIMapManager* MIDIMapManager() { return nullptr; }

    // ---- for the unit
    void CreateElements();
    AUScope& GlobalScope() { return scopes[AUScopeGlobal]; }
    AUScope& Inputs() { return scopes[AUScopeInput]; }
    AUScope& Outputs() { return scopes[AUScopeOutput]; }
    AUScope& Groups() { return scopes[AUScopeGroup]; }
    AUElement* Globals() { return scopes[AUScopeGlobal].GetElement(0); }
    AUOutputElement* GetOutput(uint32_t index) { return static_cast<AUOutputElement*>(Outputs().GetElement(index)); }
    // Null for an unknown scope (extended ones included).
    AUScope* GetScope(AUScopeId scope);
    AUInstance* GetComponentInstance() const { return instance; }
    bool IsInitialised() const { return initialised; }
    uint32_t MaximumFrames() const { return maximumFrames; }
    void SetAFactoryPresetAsCurrent(const AUPreset& preset) { currentPreset = preset; }
    const AUPreset& CurrentPreset() const { return currentPreset; }

    // Host musical time, -1 when the host did not offer the callback.
    bool HasBeatAndTempo() const { return hostCallbacks.beatAndTempo != nullptr; }
    bool HasTransportState() const { return hostCallbacks.transportState != nullptr; }
    AUStatus CallHostBeatAndTempo(double* beat, double* tempo);
    AUStatus CallHostTransportState(uint8_t* playing, double* currentSample);

    // ---- for the host side
    AUStatus DoInitialise();
    void DoUninitialise();
    AUStatus DoSetOutputFormat(double sampleRate, uint32_t channelCount);
    AUStatus DoSetMaximumFrames(uint32_t frames);
    AUStatus DoRender(uint32_t* flags, const AUTimeStamp* timeStamp, uint32_t frames, AUBufferList* list);
    AUStatus DoGetPropertyInfo(uint32_t id, AUScopeId scope, uint32_t element, uint32_t* size, bool* writable);
    AUStatus DoGetProperty(uint32_t id, AUScopeId scope, uint32_t element, void* data, uint32_t* size);
    // -10865 for a property that is not writable, -10851 for null data with a size.
    AUStatus DoSetProperty(uint32_t id, AUScopeId scope, uint32_t element, const void* data, uint32_t size);
    void SetHostCallbacks(const AUHostCallbacks* callbacks);
    void AddParameterListener(AUParameterListener listener, void* user);
    void RemoveParameterListener(AUParameterListener listener, void* user);

    // What AUEventListenerNotify told about this unit, oldest first (kept up
    // to AUNotificationRecordLimit entries; `notificationCount` counts all).
    // Its memory is taken and mapped with the unit: mapped MIDI notifies from
    // the render thread, which must not allocate.
    static constexpr size_t AUNotificationRecordLimit = 4096;
    std::vector<AUEvent> notifications;
    uint64_t notificationCount = 0;

protected:
    AUInstance* instance;
    uint32_t inputCount;
    uint32_t outputCount;
    uint32_t groupCount;

private:
    friend void AUEventListenerNotify(void* sender, const AUEvent* event);
    AUScope scopes[4];
    bool initialised = false;
    uint32_t maximumFrames = AUDefaultMaximumFrames;
    AUPreset currentPreset{-1, ""};
    AUHostCallbacks hostCallbacks{};
    std::mutex listenerMutex; // guards listeners and the notification record
    std::vector<std::pair<AUParameterListener, void*>> listeners;
};

// Tells the listeners of the event's instance, on the calling thread, and
// records the event. `sender` is the object that caused it (may be null).
void AUEventListenerNotify(void* sender, const AUEvent* event);
