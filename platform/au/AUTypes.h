#pragma once
// Plain C types shared by our Audio Unit layer and the programs that host an
// instrument through it: statuses, scopes, buffer lists, parameter info,
// events and the host's musical-time callbacks.

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int32_t AUStatus;

// Statuses returned by the dispatch (the values hosts know).
enum : int32_t {
    AUStatusNoError = 0,
    AUStatusNoBuffers = -1, // a buffer list without buffers
    AUStatusInvalidProperty = -10879,
    AUStatusInvalidParameter = -10878,
    AUStatusInvalidElement = -10877,
    AUStatusTooManyFrames = -10874,
    AUStatusFormatNotSupported = -10868,
    AUStatusUninitialised = -10867,
    AUStatusInvalidScope = -10866,
    AUStatusPropertyNotWritable = -10865,
    AUStatusCannotDoInCurrentContext = -10863,
    AUStatusInvalidPropertyValue = -10851, // also: output buffers not allocated, caller's buffer too small
    AUStatusInitialised = -10849,          // the change needs an uninitialised unit
};

typedef uint32_t AUScopeId;
enum : uint32_t {
    AUScopeGlobal = 0,
    AUScopeInput = 1,
    AUScopeOutput = 2,
    AUScopeGroup = 3,
    AUScopePart = 4, // the first extended scope: reached through GetScopeExtended
};

enum : uint32_t {
    AUPropertyCocoaUI = 31,
    // The host's MIDI mappings, on global scope, element 0, as arrays of
    // AUParameterMIDIMapping.
    AUPropertyAllParameterMIDIMappings = 41,   // get every mapping; set replaces the list
    AUPropertyHotMapParameterMIDIMapping = 42, // set one to learn from the next message; get the pending one
    AUPropertyAddParameterMIDIMapping = 43,    // set only
    AUPropertyRemoveParameterMIDIMapping = 44, // set only
};

enum : uint32_t {
    AUParameterMIDIMappingAnyChannel = 1,  // any channel of the status's message kind
    AUParameterMIDIMappingAnyNote = 2,     // any key (notes and key pressure)
    AUParameterMIDIMappingSubRange = 4,    // scale onto subRangeMin-subRangeMax
    AUParameterMIDIMappingToggle = 8,      // values from 64 up give the top, below the bottom; notes flip on each press
    AUParameterMIDIMappingBipolar = 16,    // above 63 the top and the on state, else the bottom
    AUParameterMIDIMappingBipolar_On = 32, // the on state of a bipolar mapping
};

// One MIDI message kind and channel (or controller, key) driving one parameter.
struct AUParameterMIDIMapping {
    AUScopeId scope;
    uint32_t element;
    uint32_t parameterID;
    uint32_t flags;
    float subRangeMin;
    float subRangeMax;
    uint8_t status; // message kind in the high nibble, channel in the low one
    uint8_t data1;  // controller number or key
    uint8_t reserved1;
    uint8_t reserved2;
};

// Limits the host side enforces.
enum : uint32_t {
    AUMaximumChannels = 8,         // buffers in one buffer list
    AUDefaultMaximumFrames = 4096, // frames per render until the host says otherwise
    AUMaximumFramesLimit = 16384,
    AUEventQueueCapacity = 1024, // MIDI events queued between two renders
};

// One non-interleaved channel.
struct AUBuffer {
    uint32_t channelCount; // always 1 here
    uint32_t byteSize;
    float* data;
};

struct AUBufferList {
    uint32_t bufferCount;
    AUBuffer buffers[AUMaximumChannels];
};

struct AUTimeStamp {
    double sampleTime;
    uint32_t flags;
};

enum : uint32_t {
    AUParameterUnitGeneric = 0,
};

enum : uint32_t {
    AUParameterFlagReleaseName = 1u << 4, // the host releases `nameString`
    AUParameterFlagHasNameString = 1u << 27,
    AUParameterFlagReadable = 1u << 30,
    AUParameterFlagWritable = 1u << 31,
};

struct CFValue;

struct AUParameterInfo {
    char name[52];       // the name, cut to fit
    CFValue* nameString; // a string value the host releases when ReleaseName is set
    uint32_t unit;
    float minimum;
    float maximum;
    float defaultValue;
    uint32_t flags;
};

// Value of the Cocoa view property: where the view code lives and the class
// that makes the view. The host releases both values.
struct AUCocoaViewInfo {
    CFValue* bundleLocation;
    CFValue* className;
};

// Tells listeners about a parameter.
enum : uint32_t {
    AUEventParameterValueChange = 0,
    AUEventBeginGesture = 1,
    AUEventEndGesture = 2,
};

struct AUInstance;

struct AUEvent {
    uint32_t type;
    AUInstance* instance;
    uint32_t parameterId;
    AUScopeId scope;
    uint32_t element;
};

// Called on the thread that changed the parameter, with its value after the change.
typedef void (*AUParameterListener)(void* user, const AUEvent* event, float value);

// The host's musical time. Either function may be null when the host does
// not offer it; a call that cannot answer returns -1.
struct AUHostCallbacks {
    void* user;
    AUStatus (*beatAndTempo)(void* user, double* currentBeat, double* tempoInBeatsPerMinute);
    AUStatus (*transportState)(void* user, uint8_t* isPlaying, double* currentSampleInTimeline);
};

// Identifies the component a factory is asked for.
struct AUComponentDescription {
    uint32_t type;
    uint32_t subtype;
    uint32_t manufacturer;
};

} // extern "C"

constexpr uint32_t AUFourCharCode(const char (&code)[5]) {
    return (uint32_t)(uint8_t)code[0] << 24 | (uint32_t)(uint8_t)code[1] << 16 | (uint32_t)(uint8_t)code[2] << 8 |
           (uint32_t)(uint8_t)code[3];
}
