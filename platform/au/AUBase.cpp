// Elements, scopes and the base unit: argument checks of the host calls and
// the default answers of the overrides.

#include "platform/au/AUBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/au/AUMIDIMapManager.h"
#include "platform/cf/CFValue.h"

// ---------------------------------------------------------------- elements

void AUElement::UseIndexedParameters(uint32_t count) {
    // Switches the element from the sparse list to a fixed array for ids 0 to count - 1. Replacing
    // the array frees the old one, so this must not run while another thread reads or sets
    // parameters. A count of 0 leaves the sparse list in use.
    indexed.reset(new std::atomic<float>[count]);
    for (uint32_t i = 0; i < count; i++) indexed[i].store(0.0f, std::memory_order_relaxed);
    indexedCount = count;
}

// Indexed elements store through an atomic without a lock; with a count of 4, id 4 is refused.
// Sparse elements accept any id and take the mutex.
AUStatus AUElement::SetParameter(uint32_t id, float value) {
    if (indexedCount) {
        if (id >= indexedCount) return AUStatusInvalidParameter;
        indexed[id].store(value, std::memory_order_relaxed);
        return AUStatusNoError;
    }
    std::lock_guard<std::mutex> lock(sparseMutex);
    for (auto& entry : sparse) {
        if (entry.first == id) {
            entry.second = value;
            return AUStatusNoError;
        }
    }
    // The first set of an id creates its entry, which may allocate memory while the lock is held.
    sparse.emplace_back(id, value);
    return AUStatusNoError;
}

// An indexed id that was never set reads as 0, while a sparse id that was never set is an error
// and leaves value untouched.
AUStatus AUElement::GetParameter(uint32_t id, float* value) const {
    if (indexedCount) {
        if (id >= indexedCount) return AUStatusInvalidParameter;
        *value = indexed[id].load(std::memory_order_relaxed);
        return AUStatusNoError;
    }
    std::lock_guard<std::mutex> lock(sparseMutex);
    for (const auto& entry : sparse) {
        if (entry.first == id) {
            *value = entry.second;
            return AUStatusNoError;
        }
    }
    return AUStatusInvalidParameter;
}

AUOutputElement::AUOutputElement(AUBase* owner) : AUElement(owner), format{44100.0, 2} {}

// Lays the channels one after another in a single block: 512 frames of stereo take 1024 floats,
// and channel 1 starts at float 512. The buffer list points into that block, so its pointers hold
// only until the next allocation or FreeBuffers.
void AUOutputElement::AllocateBuffers(uint32_t maximumFrames) {
    storage.assign((size_t)maximumFrames * format.channelCount, 0.0f);
    allocatedFrames = maximumFrames;
    bufferList = {};
    bufferList.bufferCount = format.channelCount;
    for (uint32_t c = 0; c < format.channelCount; c++) {
        bufferList.buffers[c].channelCount = 1;
        bufferList.buffers[c].data = storage.data() + (size_t)c * maximumFrames;
    }
}

// The list is cleared with the storage so that no pointer into freed memory remains, and the empty
// storage makes PrepareBuffer fail from then on.
void AUOutputElement::FreeBuffers() {
    storage.clear();
    storage.shrink_to_fit();
    allocatedFrames = 0;
    bufferList = {};
}

// Sets only the byte sizes for this render; 256 frames give 1024 bytes for each channel. The data
// pointers stay where AllocateBuffers put them, and nothing is allocated here.
AUStatus AUOutputElement::PrepareBuffer(uint32_t frames, AUBufferList** list) {
    if (storage.empty()) return AUStatusInvalidPropertyValue;
    if (frames > allocatedFrames) return AUStatusTooManyFrames;
    for (uint32_t c = 0; c < bufferList.bufferCount; c++)
        bufferList.buffers[c].byteSize = frames * (uint32_t)sizeof(float);
    *list = &bufferList;
    return AUStatusNoError;
}

// The scope owns the elements appended to it.
AUScope::~AUScope() {
    for (AUElement* element : elements) delete element;
}

// ---------------------------------------------------------------- unit

AUBase::AUBase(AUInstance* instance, uint32_t inputCount, uint32_t outputCount, uint32_t groupCount)
    : instance(instance), inputCount(inputCount), outputCount(outputCount), groupCount(groupCount) {
    // Written once so every page is mapped; clearing keeps the capacity.
    notifications.resize(AUNotificationRecordLimit);
    notifications.clear();
}

AUBase::~AUBase() = default;

// An override must still give an AUOutputElement for the output scope, since rendering takes its
// buffers from there.
AUElement* AUBase::CreateElement(AUScopeId scope, uint32_t element) {
    if (scope == AUScopeOutput) return new AUOutputElement(this);
    return new AUElement(this);
}

// Separate from the constructor because a virtual call made there would not reach a derived
// class's CreateElement. The global element marks the work as done, so a second call changes
// nothing. Extended elements come last, when the basic scopes are already filled.
void AUBase::CreateElements() {
    if (GlobalScope().ElementCount()) return;
    GlobalScope().Append(CreateElement(AUScopeGlobal, 0));
    for (uint32_t i = 0; i < inputCount; i++) Inputs().Append(CreateElement(AUScopeInput, i));
    for (uint32_t i = 0; i < outputCount; i++) Outputs().Append(CreateElement(AUScopeOutput, i));
    for (uint32_t i = 0; i < groupCount; i++) Groups().Append(CreateElement(AUScopeGroup, i));
    CreateExtendedElements();
}

// Ids from AUScopePart up are left to the derived unit. Callers must be ready for null.
AUScope* AUBase::GetScope(AUScopeId scope) {
    if (scope < AUScopePart) return &scopes[scope];
    return GetScopeExtended(scope);
}

// The host calls ask here before they get or set a property, so a derived unit has to announce a
// property here or its GetProperty and SetProperty are not reached by that route.
AUStatus AUBase::GetPropertyInfo(uint32_t id, AUScopeId scope, uint32_t element, uint32_t* size, bool* writable) {
    return AUStatusInvalidProperty;
}

// Coming from DoGetProperty, data is not null and size is the caller's capacity, which may be
// larger than the size announced.
AUStatus AUBase::GetProperty(uint32_t id, AUScopeId scope, uint32_t element, void* data, uint32_t size) {
    return AUStatusInvalidProperty;
}

// DoSetProperty checks that the property is writable but does not compare size with the announced
// one, so an override has to check it before reading data.
AUStatus AUBase::SetProperty(uint32_t id, AUScopeId scope, uint32_t element, const void* data, uint32_t size) {
    return AUStatusInvalidProperty;
}

// The default applies the value at once and ignores bufferOffset; a unit that wants changes at an
// exact frame has to override this.
AUStatus AUBase::SetParameter(uint32_t id, AUScopeId scope, uint32_t element, float value, uint32_t bufferOffset) {
    AUScope* s = GetScope(scope);
    if (!s) return AUStatusInvalidScope;
    AUElement* e = s->GetElement(element);
    if (!e) return AUStatusInvalidElement;
    return e->SetParameter(id, value);
}

AUStatus AUBase::GetParameter(uint32_t id, AUScopeId scope, uint32_t element, float* value) {
    AUScope* s = GetScope(scope);
    if (!s) return AUStatusInvalidScope;
    AUElement* e = s->GetElement(element);
    if (!e) return AUStatusInvalidElement;
    return e->GetParameter(id, value);
}

AUStatus AUBase::GetParameterInfo(AUScopeId scope, uint32_t id, AUParameterInfo* info) {
    return AUStatusInvalidParameter;
}

// The default render is silence on every output. It stops at the first output whose buffers cannot
// be prepared, for instance when they are not allocated.
AUStatus AUBase::Render(uint32_t* flags, const AUTimeStamp* timeStamp, uint32_t frames) {
    for (uint32_t i = 0; i < Outputs().ElementCount(); i++) {
        AUBufferList* list;
        AUStatus status = GetOutput(i)->PrepareBuffer(frames, &list);
        if (status) return status;
        for (uint32_t c = 0; c < list->bufferCount; c++) std::memset(list->buffers[c].data, 0, frames * sizeof(float));
    }
    return AUStatusNoError;
}

AUStatus AUBase::SaveState(CFValue** state) {
    *state = CFDictionaryCreate();
    return AUStatusNoError;
}

AUStatus AUBase::RestoreState(const CFValue* state) { return AUStatusNoError; }

// Without a host callback the result is -1 and neither output is written, so callers need values
// of their own to fall back on.
AUStatus AUBase::CallHostBeatAndTempo(double* beat, double* tempo) {
    if (!hostCallbacks.beatAndTempo) return -1;
    return hostCallbacks.beatAndTempo(hostCallbacks.user, beat, tempo);
}

AUStatus AUBase::CallHostTransportState(uint8_t* playing, double* currentSample) {
    if (!hostCallbacks.transportState) return -1;
    return hostCallbacks.transportState(hostCallbacks.user, playing, currentSample);
}

// ---------------------------------------------------------------- host side

AUStatus AUBase::DoInitialise() {
    // A repeated call succeeds without running Initialize again.
    if (initialised) return AUStatusNoError;
    // Buffers exist before Initialize runs, so it can already use them. Their size stays right
    // afterwards because format and maximum frames cannot change while the unit is initialised.
    for (uint32_t i = 0; i < Outputs().ElementCount(); i++) GetOutput(i)->AllocateBuffers(maximumFrames);
    AUStatus status = Initialize();
    if (status) {
        // A failed Initialize leaves no buffers behind and the unit uninitialised, so the host can
        // change settings and try again.
        for (uint32_t i = 0; i < Outputs().ElementCount(); i++) GetOutput(i)->FreeBuffers();
        return status;
    }
    initialised = true;
    return AUStatusNoError;
}

// Undoes DoInitialise in reverse: Cleanup runs while the buffers still exist. Memory lent out by
// DoRender is no longer valid after this.
void AUBase::DoUninitialise() {
    if (!initialised) return;
    Cleanup();
    for (uint32_t i = 0; i < Outputs().ElementCount(); i++) GetOutput(i)->FreeBuffers();
    initialised = false;
}

AUStatus AUBase::DoSetOutputFormat(double sampleRate, uint32_t channelCount) {
    if (initialised) return AUStatusInitialised;
    // NaN would pass both range comparisons, since each is false for it; isfinite is what refuses
    // it.
    if (!std::isfinite(sampleRate) || sampleRate < 1000.0 || sampleRate > 768000.0) return AUStatusFormatNotSupported;
    if (channelCount < 1 || channelCount > 2) return AUStatusFormatNotSupported;
    for (uint32_t i = 0; i < Outputs().ElementCount(); i++) GetOutput(i)->format = {sampleRate, channelCount};
    return AUStatusNoError;
}

// Fixes how many frames the next DoInitialise allocates for, and the most that one DoRender may
// ask.
AUStatus AUBase::DoSetMaximumFrames(uint32_t frames) {
    if (initialised) return AUStatusInitialised;
    if (frames < 1 || frames > AUMaximumFramesLimit) return AUStatusInvalidPropertyValue;
    maximumFrames = frames;
    return AUStatusNoError;
}

// Renders into the unit's own buffers first, then hands output 0 over to the caller's list. All
// checks on the list come before Render, so a refused call does not advance the unit.
AUStatus AUBase::DoRender(uint32_t* flags, const AUTimeStamp* timeStamp, uint32_t frames, AUBufferList* list) {
    if (!initialised) return AUStatusUninitialised;
    if (!list || list->bufferCount == 0) return AUStatusNoBuffers;
    if (list->bufferCount > AUMaximumChannels) return AUStatusInvalidPropertyValue;
    if (frames > maximumFrames) return AUStatusTooManyFrames;
    const uint32_t bytes = frames * (uint32_t)sizeof(float);
    // Each buffer that brings memory must hold the whole render: 512 frames need 2048 bytes.
    // Buffers without data are exempt because they are pointed at ours.
    for (uint32_t c = 0; c < list->bufferCount; c++)
        if (list->buffers[c].data && list->buffers[c].byteSize < bytes) return AUStatusInvalidPropertyValue;
    uint32_t unusedFlags = 0;
    AUTimeStamp zero{};
    AUStatus status = Render(flags ? flags : &unusedFlags, timeStamp ? timeStamp : &zero, frames);
    if (status) return status;
    AUOutputElement* output = GetOutput(0);
    if (!output) return AUStatusInvalidElement;
    AUBufferList* own = output->BufferList();
    // A buffer without data borrows ours until the next render; one with data
    // gets a copy. Buffers beyond our channels are silent.
    for (uint32_t c = 0; c < list->bufferCount; c++) {
        AUBuffer& buffer = list->buffers[c];
        if (c < own->bufferCount) {
            if (!buffer.data)
                buffer.data = own->buffers[c].data;
            else
                std::memcpy(buffer.data, own->buffers[c].data, bytes);
        } else if (buffer.data) {
            // A mono unit rendered into a stereo list fills buffer 0 and clears buffer 1 here.
            std::memset(buffer.data, 0, bytes);
        }
        // A buffer beyond our channels that came without data stays null and reports 0 bytes.
        buffer.byteSize = buffer.data ? bytes : 0;
    }
    return AUStatusNoError;
}

// Mapping properties go to the MIDI map manager when the unit has one; otherwise they take the
// ordinary route like any other id. DoGetProperty and DoSetProperty split the same way, so the
// three must agree.
AUStatus AUBase::DoGetPropertyInfo(uint32_t id, AUScopeId scope, uint32_t element, uint32_t* size, bool* writable) {
    CAAUMIDIMapManager* mappings = MIDIMapManager();
    if (mappings && CAAUMIDIMapManager::IsMappingProperty(id))
        return mappings->GetPropertyInfo(id, scope, element, size, writable);
    return GetPropertyInfo(id, scope, element, size, writable);
}

// On entry size is the caller's capacity, on success the property's real size. With 8 bytes
// needed, a capacity of 16 comes back as 8 and one of 4 is refused. Null data only asks for the
// size.
AUStatus AUBase::DoGetProperty(uint32_t id, AUScopeId scope, uint32_t element, void* data, uint32_t* size) {
    if (!size) return AUStatusInvalidPropertyValue;
    CAAUMIDIMapManager* mappings = MIDIMapManager();
    if (mappings && CAAUMIDIMapManager::IsMappingProperty(id))
        return mappings->GetProperty(id, scope, element, data, size);
    uint32_t needed = 0;
    bool writable = false;
    AUStatus status = GetPropertyInfo(id, scope, element, &needed, &writable);
    if (status) return status;
    if (!data) {
        *size = needed;
        return AUStatusNoError;
    }
    if (*size < needed) return AUStatusInvalidPropertyValue;
    status = GetProperty(id, scope, element, data, *size);
    if (status == AUStatusNoError) *size = needed;
    return status;
}

AUStatus AUBase::DoSetProperty(uint32_t id, AUScopeId scope, uint32_t element, const void* data, uint32_t size) {
    if (size && !data) return AUStatusInvalidPropertyValue;
    CAAUMIDIMapManager* mappings = MIDIMapManager();
    if (mappings && CAAUMIDIMapManager::IsMappingProperty(id))
        return mappings->SetProperty(id, scope, element, data, size);
    uint32_t unused = 0;
    bool writable = false;
    AUStatus status = GetPropertyInfo(id, scope, element, &unused, &writable);
    if (status) return status;
    if (!writable) return AUStatusPropertyNotWritable;
    return SetProperty(id, scope, element, data, size);
}

// Keeps a copy, so the caller's struct need not outlive the call. Null removes all callbacks.
void AUBase::SetHostCallbacks(const AUHostCallbacks* callbacks) {
    hostCallbacks = callbacks ? *callbacks : AUHostCallbacks{};
}

// Duplicates are kept: a pair added twice is called twice for each event.
void AUBase::AddParameterListener(AUParameterListener listener, void* user) {
    std::lock_guard<std::mutex> lock(listenerMutex);
    listeners.emplace_back(listener, user);
}

// Removes one matching entry, so each add needs its own remove. An unknown pair is ignored.
void AUBase::RemoveParameterListener(AUParameterListener listener, void* user) {
    std::lock_guard<std::mutex> lock(listenerMutex);
    for (size_t i = 0; i < listeners.size(); i++) {
        if (listeners[i].first == listener && listeners[i].second == user) {
            listeners.erase(listeners.begin() + (ptrdiff_t)i);
            return;
        }
    }
}

// Events without an instance or unit are dropped. Listeners get the parameter's current value for
// a value change and 0 for other event types.
void AUEventListenerNotify(void* sender, const AUEvent* event) {
    if (!event || !event->instance || !event->instance->unit) return;
    AUBase* unit = event->instance->unit;
    float value = 0.0f;
    if (event->type == AUEventParameterValueChange)
        unit->GetParameter(event->parameterId, event->scope, event->element, &value);
    // Listeners are called outside the lock (one may add or remove another).
    // A few are copied on the stack: mapped MIDI notifies from the render thread.
    constexpr size_t InlineListenerCount = 16;
    std::pair<AUParameterListener, void*> inlineCopy[InlineListenerCount];
    std::vector<std::pair<AUParameterListener, void*>> spilled;
    const std::pair<AUParameterListener, void*>* listeners = inlineCopy;
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(unit->listenerMutex);
        // The counter goes on past the record limit, while the record keeps only the first events.
        // The constructor reserved room for all of them, so this push does not allocate on the
        // render thread.
        unit->notificationCount++;
        if (unit->notifications.size() < AUBase::AUNotificationRecordLimit) unit->notifications.push_back(*event);
        count = unit->listeners.size();
        // Up to 16 listeners fit on the stack; a 17th makes the whole list go to the heap, and the
        // pointer must then follow it.
        if (count <= InlineListenerCount) {
            std::copy(unit->listeners.begin(), unit->listeners.end(), inlineCopy);
        } else {
            spilled = unit->listeners;
            listeners = spilled.data();
        }
    }
    // Runs over the copy, so a listener added or removed by one of these calls counts from the
    // next event on.
    for (size_t i = 0; i < count; i++) listeners[i].first(listeners[i].second, event, value);
}
