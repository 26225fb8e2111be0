#pragma once
// The host side of our Audio Unit layer: a table of plain C functions on an
// opaque instance handle. A plug-in's exported factory hands the table out;
// programs and tests drive an instrument only through it, whether they load
// the shared library with dlopen or link the unit statically.
//
// Threads: render, midiEvent and setParameter may run on the audio thread;
// everything else belongs to the host's main thread. Nothing here may be
// called for one instance from two threads at once except setParameter.

#include "platform/au/AUBase.h"
#include "platform/au/AUTypes.h"

extern "C" {

enum : uint32_t { AUPluginInterfaceVersion = 1 };

struct AUPluginInterface {
    uint32_t version; // AUPluginInterfaceVersion

    // Lifecycle. `create` gives a new uninitialised instance (null on failure).
    AUInstance* (*create)(void);
    void (*destroy)(AUInstance* instance);
    // Format and limits, before initialise: 1 or 2 channels, 1000-768000 Hz,
    // 1-16384 frames per render (4096 until set). -10849 once initialised.
    AUStatus (*setOutputFormat)(AUInstance* instance, double sampleRate, uint32_t channelCount);
    AUStatus (*setMaximumFrames)(AUInstance* instance, uint32_t frames);
    AUStatus (*initialise)(AUInstance* instance);
    void (*uninitialise)(AUInstance* instance);

    // One channel MIDI message for the next render; `frameOffset` is its frame
    // within that render. -10863 when 1024 messages already wait.
    AUStatus (*midiEvent)(AUInstance* instance, uint8_t status, uint8_t data1, uint8_t data2, uint32_t frameOffset);
    // Renders `frames` into `list`: a buffer with null data borrows the unit's
    // own (valid until the next render), one with data receives a copy.
    // Statuses: -10867 uninitialised, -1 no buffers, -10874 too many frames,
    // -10851 a buffer smaller than the block, or others from the unit.
    AUStatus (*render)(AUInstance* instance, uint32_t* flags, const AUTimeStamp* timeStamp, uint32_t frames,
                       AUBufferList* list);

    // Parameters. The info's nameString, when ReleaseName is set, is released
    // with valueRelease.
    AUStatus (*getParameterInfo)(AUInstance* instance, AUScopeId scope, uint32_t id, AUParameterInfo* info);
    AUStatus (*getParameter)(AUInstance* instance, uint32_t id, AUScopeId scope, uint32_t element, float* value);
    AUStatus (*setParameter)(AUInstance* instance, uint32_t id, AUScopeId scope, uint32_t element, float value,
                             uint32_t bufferOffset);
    AUStatus (*addParameterListener)(AUInstance* instance, AUParameterListener listener, void* user);
    AUStatus (*removeParameterListener)(AUInstance* instance, AUParameterListener listener, void* user);

    // Properties. getProperty with null data answers the size; otherwise *size
    // is the caller's buffer in bytes (too small: -10851) and becomes the size written.
    AUStatus (*getPropertyInfo)(AUInstance* instance, uint32_t id, AUScopeId scope, uint32_t element, uint32_t* size,
                                uint8_t* writable);
    AUStatus (*getProperty)(AUInstance* instance, uint32_t id, AUScopeId scope, uint32_t element, void* data,
                            uint32_t* size);

    // State as a dictionary value (released by the caller with valueRelease)...
    AUStatus (*saveState)(AUInstance* instance, CFValue** state);
    AUStatus (*restoreState)(AUInstance* instance, const CFValue* state);
    // ...or as bytes a host can keep in a file: saveStateBytes gives a data
    // value; restoreStateBytes refuses malformed bytes with -10851.
    AUStatus (*saveStateBytes)(AUInstance* instance, CFValue** data);
    AUStatus (*restoreStateBytes)(AUInstance* instance, const void* bytes, size_t length);

    // The host's beat-and-tempo and transport callbacks (null: none).
    void (*setHostCallbacks)(AUInstance* instance, const AUHostCallbacks* callbacks);

    // Values handed out by the unit.
    void (*valueRelease)(CFValue* value);
    const uint8_t* (*dataBytes)(const CFValue* value);
    size_t (*dataLength)(const CFValue* value);
    const char* (*stringText)(const CFValue* value);

    // Sets a writable property from `size` bytes at `data` (never read past
    // them): -10865 not writable, -10851 a value the unit refuses. Added last
    // so older callers keep their offsets.
    AUStatus (*setProperty)(AUInstance* instance, uint32_t id, AUScopeId scope, uint32_t element, const void* data,
                            uint32_t size);
};

// The factory a plug-in exports: its table, or null when `description` is
// given and names another component.
typedef const AUPluginInterface* (*AUFactoryFunction)(const AUComponentDescription* description);

} // extern "C"

// The table whose `create` is the given function.
const AUPluginInterface* AUPluginInterfaceFor(AUInstance* (*create)(), AUPluginInterface* storage);

// A new instance handle holding a new Unit (constructed with the handle).
template <class Unit>
AUInstance* AUCreate() {
    AUInstance* instance = new AUInstance{nullptr};
    instance->unit = new Unit(instance);
    return instance;
}

template <class Unit>
const AUPluginInterface* AUFactory() {
    static AUPluginInterface table;
    static const AUPluginInterface* made = AUPluginInterfaceFor(&AUCreate<Unit>, &table);
    return made;
}
