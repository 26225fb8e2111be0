// The plug-in instance block (MyPlugin): one zeroed allocation per instance,
// handed by pointer to every subsystem, and its lifecycle. The block holds
// the engine's interface (SynthState), the current patch (PatchRecord), the
// display feed and the recent-patch snapshots.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "base/Stream.h"
#include "engine/DisplayFeed.h"
#include "engine/PatchRecord.h"
#include "engine/SynthState.h"

class MyInstrument;       // the Audio Unit instrument that owns the block
struct UIState;           // the editor's UI state (owned by the UI toolkit)
struct PlatformRecord;    // per-editor platform record (owned by the platform layer)
struct PatchBrowserState; // an open patch browser (owned by the editor)

constexpr int kPatchHistoryLength = 10;
constexpr int kMIDIControllerCount = 256; // 0-127 used

// Ten recent-patch snapshots, newest first; an entry with null data is empty
// and the first empty entry ends the list. The history code fills them;
// instance teardown frees them.
struct PatchHistory {
    ByteBuffer entries[kPatchHistoryLength];
};

// Fields shared between the audio and main threads (priorPatchRequest,
// nextPatchRequest, learnMode, learnedController, jobCancel, jobError) are
// plain so the block stays one zeroed allocation; access them across threads
// with std::atomic_ref.
struct MyPlugin {
    MyInstrument* instrument; // the owning instrument
    SynthState synth;
    UIState* ui;              // created and destroyed through PluginHooks (null without the UI)
    int32_t tutorial[4];      // resource index, current step, step count, advance popup
    const char* jobError;     // pending bank-job error text
    PlatformRecord* platform; // per-editor platform record
    pthread_t jobThread;      // bank worker thread
    uint8_t jobJoined;
    uint8_t jobStarted;
    void* jobRecord;           // the bank worker's runner record
    void* currentPatchRef;     // where the current patch came from (malloc'd; freed at teardown)
    uint8_t jobCancel;         // cancel request to the bank worker
    PatchRecord patch;         // the current patch
    DisplayFeed display;       // what the audio side writes for the editor
    PatchHistory history;      // ten recent-patch snapshots
    uint8_t sustainDown;       // controller 64 held
    uint8_t sostenutoDown;     // controller 66 held
    uint8_t priorPatchRequest; // set by a learned controller; the editor takes it with CAS 1 -> 0
    uint8_t nextPatchRequest;
    uint8_t controllerValues[kMIDIControllerCount]; // last value per controller number
    uint8_t learnMode;                              // 0 off, 1 learning prior-patch controller, 2 next-patch
    uint8_t learnedController;                      // caught while learnMode was set
    PatchBrowserState* browser;                     // open patch browser or null
};

// Allocates the zeroed block with its back pointer and the default samples
// per beat, as the instrument's constructor does before
// PluginInitialiseInstance. Null when memory is exhausted. Main thread.
MyPlugin* PluginBlockAllocate(MyInstrument* instrument);
// Frees a block after PluginDestroyInstance. Null is allowed.
void PluginBlockFree(MyPlugin* plugin);

// ---------------------------------------------------------------------------
// Lifecycle. Main thread; may allocate and block.

// Called once per instance after PluginBlockAllocate (or the equivalent
// zeroing). The first instance of the process performs the process start-up
// through PluginHooks.
void PluginInitialiseInstance(MyPlugin* plugin);
// Called once by the instrument's destructor; true when this was the last
// instance and the process-wide state has been freed. The caller frees the
// block afterwards.
bool PluginDestroyInstance(MyPlugin* plugin);
