// The plug-in instance block (MyPlugin), the engine's interface block inside
// it (SynthState), the current patch record (PatchRecord, a storage format),
// the note-tracking records, and the process-wide state that all instances
// of the process share.
//
// Map:
//   limits and constants
//   NoteRecord, EngineEvent          one sounding note, one queued note event
//   SynthState                       everything the engine sees of an instance
//   PatchRecord                      16,120 bytes, little-endian, stored in host state
//   PatchHistory                     ten recent-patch snapshots
//   MyPlugin                         the instance block
//   PluginProcessState               instance list, global parameter mutex, settings
//   lifecycle                        PluginInitialiseInstance / PluginDestroyInstance
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "engine/DisplayFeed.h"
#include "engine/ParameterCount.h"
#include "library/Stream.h"

class MyInstrument;        // the Audio Unit instrument that owns the block
struct EngineState;        // the engine's working state (EngineRender.h)
struct ShapeData;          // curve, pattern and author data (ShapeData.h)
struct UIState;            // the editor's UI state (owned by the UI toolkit)
struct PlatformRecord;     // per-editor platform record (owned by the platform layer)
struct PatchBrowserState;  // an open patch browser (owned by the editor)
struct NotePool;           // the note records' pool (NoteTracking.h)

constexpr int kPatchValueCount = 4000;  // values stored in a PatchRecord; 0-275 are the parameters
constexpr int kPatchNameBytes = 100;
constexpr uint64_t kPatchRecordMagic = 0x58F2B8D640265C53ull;
constexpr uint64_t kPatchRecordVersion = 24;          // written
constexpr uint64_t kPatchRecordVersionLimit = 25;     // a restored record is accepted below this
constexpr int kPatchHistoryLength = 10;
constexpr int kMIDIControllerCount = 256;             // 0-127 used
constexpr float kSamplesPerBeatDefault = 19200.0f;   // until the host reports a tempo

// ---------------------------------------------------------------------------
// Note tracking (filled by the MIDI and note code, read by the engine).

struct NoteRecord {
    uint8_t released;               // a release event has been queued
    uint8_t ended;                  // set by the engine: released and no voice holds it
    uint8_t sustained;              // release waits for the sustain pedal
    uint8_t sostenutoHeld;          // release waits for the sostenuto pedal
    uint8_t startedUnderSostenuto;  // started while sostenuto was down
    uint64_t key;
    uint64_t voiceId;               // id of the instrument's note object
    uint64_t channel;
    float velocity;                 // 0-1
    float cents;                    // (key - 60) x 100
    float tuningOffset;             // MTS-ESP offset in cents, 0 without a master
    float polyPressure;             // last polyphonic key pressure / 127
};

enum EngineEventKind : uint64_t {
    kEngineEventNoteOn = 1,
    kEngineEventRelease = 2,
    kEngineEventRemove = 3,  // the note's released flag in bits 8-15
};

struct EngineEvent {
    uint64_t kind;
    NoteRecord* record;
};
static_assert(sizeof(EngineEvent) == 16, "an engine event is 16 bytes in the queue");

// ---------------------------------------------------------------------------
// The engine's whole interface: every engine entry receives this, and the
// engine reaches the instance only through it.

struct SynthState {
    NoteRecord** notes;       // sounding notes' records
    uint64_t noteCount;
    EngineEvent* events;      // note events for the next render
    uint64_t eventCount;      // cleared by the render driver after every engine call
    uint64_t eventCapacity;   // grows to twice the count plus 4
    NotePool* notePool;       // the records (NoteTracking.h); sized with the queue when the instrument is initialised
    float modWheel;           // controller 1 / 127
    float pitchBendTarget;    // [-1, 1)
    float channelPressure;    // / 127
    float pitchBend;          // smoothed towards the target by the engine
    float sampleRate;         // written by the render driver before every render
    float samplesPerBeat;     // 19200 until the host reports a tempo
    double transportSample;   // host timeline position while the host plays
    uint8_t transportPlaying;
    uint32_t* progress;       // optional: the render writes 1363 / 1548 into progress[1]; stays null
    uint8_t resetRequest;     // copied from patchChanged by every render
    uint8_t patchChanged;     // set under the global parameter mutex when the whole patch is replaced
    EngineState* engine;      // null until the first render
    DisplayFeed* display;     // the feed embedded in the same MyPlugin
    ShapeData* shapes;        // never null between start and teardown
    pthread_mutex_t engineMutex;
    float values[kParameterCount];    // current values: the editor's and host's working copy
    float snapshot[kParameterCount];  // render snapshot: the engine reads only these
};

// ---------------------------------------------------------------------------
// The current patch. Stored byte for byte in the instance state, so its
// layout is a storage format (little-endian, no padding).

struct PatchRecord {
    uint64_t magic;                 // kPatchRecordMagic
    uint64_t version;               // 24 written
    uint16_t slotIndex;             // always 0: only slot 0 exists
    uint16_t unused;                // 0
    char name[kPatchNameBytes];     // zero-terminated
    float values[kPatchValueCount]; // 0-275 the parameters; the rest kept as stored
};
static_assert(sizeof(PatchRecord) == 16120, "PatchRecord is a 16,120-byte storage format");
static_assert(offsetof(PatchRecord, magic) == 0);
static_assert(offsetof(PatchRecord, version) == 8);
static_assert(offsetof(PatchRecord, slotIndex) == 16);
static_assert(offsetof(PatchRecord, unused) == 18);
static_assert(offsetof(PatchRecord, name) == 20);
static_assert(offsetof(PatchRecord, values) == 120);

// Writes the 16-byte header template (magic, version 24, slot 0) and clears
// the unused word.
void PatchRecordWriteHeader(PatchRecord* record);

// ---------------------------------------------------------------------------

// Ten recent-patch snapshots, newest first; an entry with null data is empty
// and the first empty entry ends the list. The history code fills them;
// instance teardown frees them.
struct PatchHistory {
    ByteBuffer entries[kPatchHistoryLength];
};

// ---------------------------------------------------------------------------
// The instance block: one zeroed allocation per instance, handed by pointer
// to every subsystem. Fields shared between the audio and main threads
// (priorPatchRequest, nextPatchRequest, learnMode, learnedController,
// jobCancel, jobError) are plain so the block stays one zeroed allocation;
// access them across threads with std::atomic_ref.

struct MyPlugin {
    MyInstrument* instrument;  // the owning instrument
    SynthState synth;
    UIState* ui;               // created and destroyed through PluginHooks (null without the UI)
    int32_t tutorial[4];       // resource index, current step, step count, advance popup
    const char* jobError;      // pending bank-job error text
    PlatformRecord* platform;  // per-editor platform record
    pthread_t jobThread;       // bank worker thread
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
    uint8_t controllerValues[kMIDIControllerCount];  // last value per controller number
    uint8_t learnMode;         // 0 off, 1 learning prior-patch controller, 2 next-patch
    uint8_t learnedController; // caught while learnMode was set
    PatchBrowserState* browser;  // open patch browser or null
};

// Allocates the zeroed block with its back pointer and the default samples
// per beat, as the instrument's constructor does before
// PluginInitialiseInstance. Null when memory is exhausted. Main thread.
MyPlugin* PluginBlockAllocate(MyInstrument* instrument);
// Frees a block after PluginDestroyInstance. Null is allowed.
void PluginBlockFree(MyPlugin* plugin);

// ---------------------------------------------------------------------------
// Process-wide state, shared by every instance of the process. It exists
// while the instance list is not empty: created by the first instance,
// freed by the last, rebuilt when a new instance comes after that.

struct PluginInstanceList {
    MyPlugin** items;
    uint64_t count;
    uint64_t capacity;  // grows to the larger of count + 1 and twice the old capacity
};

// Settings read once by the first instance (the settings file code keeps
// them current afterwards).
struct PluginSettings {
    uint32_t refreshIntervalMs;      // "UIRefresh": 0 becomes 50
    uint32_t skinId;                 // "UISkin": 0 becomes 1
    uint32_t dialSmoothing;          // "DialSmoothing": 0 becomes 2 (2 on, 1 off)
    uint32_t lfoPhaseIndicator;      // "LFOPhaseIndicator": 0 becomes 2
    uint8_t midiLearnPriorPatchController;  // "MIDILearnCCForPriorPatch": 0 none
    uint8_t midiLearnNextPatchController;   // "MIDILearnCCForNextPatch": 0 none
};

constexpr uint32_t kSettingsRefreshIntervalDefaultMs = 50;
constexpr uint32_t kSettingsSkinDefault = 1;
constexpr uint32_t kSettingsDialSmoothingDefault = 2;
constexpr uint32_t kSettingsLFOPhaseIndicatorDefault = 2;
constexpr int32_t kUIScaleStart = 100;

struct PluginProcessState {
    PluginInstanceList instanceList;
    // Guards the values of every instance and the parameter values of every
    // PatchRecord. Lock order: engine mutex, then this, then the
    // instrument's mutex.
    pthread_mutex_t globalParameterMutex;
    PluginSettings settings;
    int32_t uiScale;    // percent; process-wide
    int32_t baseScale;  // percent, in view points
};

// Main thread only for the list and settings (the host does not construct or
// destroy instances concurrently).
extern PluginProcessState PluginProcess;

void GlobalParameterMutexLock();
void GlobalParameterMutexUnlock();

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
