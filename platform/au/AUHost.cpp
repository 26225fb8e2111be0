// The host-side function table: argument checks, then the unit's Do... entries.

#include "platform/au/AUHost.h"

#include "platform/au/AUBase.h"
#include "platform/au/AUInstrumentBase.h"
#include "platform/cf/CFValue.h"

// Puts a unit behind plain C entry points: AUPluginInterfaceFor fills a table with the static
// functions here, and the host reaches the unit only through the handle's `unit` pointer. An entry
// checks the output pointers it must write itself, then forwards to the unit and hands its status
// back unchanged. Destroying accepts a null handle or a handle without a unit; the other entries
// dereference both at once, so they need a live instance. State travels either as a value or as
// bytes, the byte form being built on the same SaveState and RestoreState calls.
static void HostDestroy(AUInstance* instance) {
    if (!instance) return;
    // Uninitialising comes before the delete, while the unit is still whole: virtual calls made
    // from a base destructor no longer reach the derived class's overrides.
    if (instance->unit) instance->unit->DoUninitialise();
    delete instance->unit;
    delete instance;
}

static AUStatus HostSetOutputFormat(AUInstance* instance, double sampleRate, uint32_t channelCount) {
    return instance->unit->DoSetOutputFormat(sampleRate, channelCount);
}

static AUStatus HostSetMaximumFrames(AUInstance* instance, uint32_t frames) {
    return instance->unit->DoSetMaximumFrames(frames);
}

static AUStatus HostInitialise(AUInstance* instance) { return instance->unit->DoInitialise(); }

static void HostUninitialise(AUInstance* instance) { instance->unit->DoUninitialise(); }

static AUStatus HostMidiEvent(AUInstance* instance, uint8_t status, uint8_t data1, uint8_t data2,
                              uint32_t frameOffset) {
    // The handle only knows an AUBase, so the cast finds out at run time whether this unit takes
    // MIDI. A unit that doesn't gets the same status as a full queue.
    MusicDeviceBase* device = dynamic_cast<MusicDeviceBase*>(instance->unit);
    if (!device) return AUStatusCannotDoInCurrentContext;
    // The message is only queued here; its handler runs later, when a render takes it out.
    return device->QueueMidiEvent(status, data1, data2, frameOffset);
}

static AUStatus HostRender(AUInstance* instance, uint32_t* flags, const AUTimeStamp* timeStamp, uint32_t frames,
                           AUBufferList* list) {
    return instance->unit->DoRender(flags, timeStamp, frames, list);
}

static AUStatus HostGetParameterInfo(AUInstance* instance, AUScopeId scope, uint32_t id, AUParameterInfo* info) {
    // This goes straight to the virtual override, so the null check here is what lets an override
    // write through `info`.
    if (!info) return AUStatusInvalidPropertyValue;
    return instance->unit->GetParameterInfo(scope, id, info);
}

static AUStatus HostGetParameter(AUInstance* instance, uint32_t id, AUScopeId scope, uint32_t element, float* value) {
    if (!value) return AUStatusInvalidPropertyValue;
    return instance->unit->GetParameter(id, scope, element, value);
}

static AUStatus HostSetParameter(AUInstance* instance, uint32_t id, AUScopeId scope, uint32_t element, float value,
                                 uint32_t bufferOffset) {
    return instance->unit->SetParameter(id, scope, element, value, bufferOffset);
}

static AUStatus HostAddParameterListener(AUInstance* instance, AUParameterListener listener, void* user) {
    if (!listener) return AUStatusInvalidPropertyValue;
    instance->unit->AddParameterListener(listener, user);
    return AUStatusNoError;
}

static AUStatus HostRemoveParameterListener(AUInstance* instance, AUParameterListener listener, void* user) {
    // Removal has no result to pass on, so a pair that was never added also reports success.
    instance->unit->RemoveParameterListener(listener, user);
    return AUStatusNoError;
}

static AUStatus HostGetPropertyInfo(AUInstance* instance, uint32_t id, AUScopeId scope, uint32_t element,
                                    uint32_t* size, uint8_t* writable) {
    // Locals take the answer so that the host may pass null for either pointer, and so that
    // neither output is touched when the unit fails.
    uint32_t s = 0;
    bool w = false;
    AUStatus status = instance->unit->DoGetPropertyInfo(id, scope, element, &s, &w);
    if (status) return status;
    if (size) *size = s;
    if (writable) *writable = w;
    return AUStatusNoError;
}

static AUStatus HostGetProperty(AUInstance* instance, uint32_t id, AUScopeId scope, uint32_t element, void* data,
                                uint32_t* size) {
    return instance->unit->DoGetProperty(id, scope, element, data, size);
}

static AUStatus HostSetProperty(AUInstance* instance, uint32_t id, AUScopeId scope, uint32_t element, const void* data,
                                uint32_t size) {
    return instance->unit->DoSetProperty(id, scope, element, data, size);
}

static AUStatus HostSaveState(AUInstance* instance, CFValue** state) {
    if (!state) return AUStatusInvalidPropertyValue;
    *state = nullptr;
    return instance->unit->SaveState(state);
}

static AUStatus HostRestoreState(AUInstance* instance, const CFValue* state) {
    return instance->unit->RestoreState(state);
}

static AUStatus HostSaveStateBytes(AUInstance* instance, CFValue** data) {
    // Clearing the output first means a failed save leaves null rather than a stale pointer. Null
    // can also come with a success status, when the unit saved without giving a state.
    if (!data) return AUStatusInvalidPropertyValue;
    *data = nullptr;
    CFValue* state = nullptr;
    AUStatus status = instance->unit->SaveState(&state);
    if (status == AUStatusNoError && state) *data = CFValueSerialise(state);
    // The intermediate state belongs to this function; the host receives only the serialised data
    // and releases that itself.
    CFRelease(state);
    return status;
}

static AUStatus HostRestoreStateBytes(AUInstance* instance, const void* bytes, size_t length) {
    const char* error = nullptr;
    CFValue* state = CFValueDeserialise(bytes, length, &error);
    // The parser's error text is dropped: the host sees one status for malformed bytes, and the
    // unit's current state is untouched because RestoreState was never called.
    if (!state) return AUStatusInvalidPropertyValue;
    AUStatus status = instance->unit->RestoreState(state);
    CFRelease(state);
    return status;
}

static void HostSetHostCallbacks(AUInstance* instance, const AUHostCallbacks* callbacks) {
    instance->unit->SetHostCallbacks(callbacks);
}

// The initialiser is positional, so its order must match AUPluginInterface exactly. Some
// neighbours share a signature, such as adding and removing a listener, and the compiler would
// accept them swapped. New entries go at the end, as HostSetProperty does.
const AUPluginInterface* AUPluginInterfaceFor(AUInstance* (*create)(), AUPluginInterface* table) {
    *table = AUPluginInterface{
        AUPluginInterfaceVersion,
        create,
        HostDestroy,
        HostSetOutputFormat,
        HostSetMaximumFrames,
        HostInitialise,
        HostUninitialise,
        HostMidiEvent,
        HostRender,
        HostGetParameterInfo,
        HostGetParameter,
        HostSetParameter,
        HostAddParameterListener,
        HostRemoveParameterListener,
        HostGetPropertyInfo,
        HostGetProperty,
        HostSaveState,
        HostRestoreState,
        HostSaveStateBytes,
        HostRestoreStateBytes,
        HostSetHostCallbacks,
        CFRelease,
        CFDataGetBytes,
        CFDataGetLength,
        CFStringGetCString,
        HostSetProperty,
    };
    // This is the caller's own storage, which must outlive every host using the table; AUFactory
    // passes a static one.
    return table;
}
