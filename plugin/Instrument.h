// The Audio Unit music device: MyInstrument owns the instance block and 64
// note objects (InstrumentVoice), answers the host's parameter, property,
// MIDI, render and state calls, and bridges parameter values between the
// host (any thread), the editor (main thread) and the engine (audio thread).
//
// Threads: Render and HandleNonNoteEvent on the audio thread; SetParameter
// on any host thread; everything else on the main thread. Lock order where
// several are held: engine mutex, global parameter mutex, instrument mutex.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "base/Version.h"
#include "engine/PluginInstance.h"
#include "engine/SynthState.h"
#include "platform/au/AUInstrumentBase.h"

constexpr int kInstrumentVoiceCount = 64;
constexpr int kInstrumentPendingBytes = (kParameterCount + 7) / 8;
constexpr uint32_t kInstrumentVersion = kTessaryVersionNumber;
constexpr int32_t kInstrumentPropertyPluginAddress = -101; // private: the MyPlugin address
constexpr uint32_t kInstrumentGroupCount = 16;
constexpr uint32_t kInstrumentPartCount = 1;
constexpr uint8_t kMIDIControllerAllSoundOff = 120;
constexpr uint8_t kMIDIControllerAllNotesOff = 123;

// What the render driver calls: a hook table of the shape every seam has
// (engine/PluginHooks.h). Only tests fill it, to watch the calls; they fill
// it before an instance renders and restore it afterwards.
struct InstrumentHooks {
    void* user; // handed to every entry

    // One engine call of Render, on the audio thread, with the snapshot and
    // the events taken. Null: EngineRenderFlushToZero.
    void (*engineRender)(void* user, SynthState* synth, float* output, uint32_t frames);
};
extern InstrumentHooks InstrumentHooksTable;

class InstrumentVoice : public SynthNote {
public:
    bool Attack() override;
    void Kill(uint32_t frame) override;
    void Release(uint32_t frame) override;
    void FastRelease(uint32_t frame) override { Release(frame); }
    float Amplitude() override { return 1.0f; }
    AUStatus Render(uint64_t, uint32_t, AUBufferList*) override { return AUStatusNoError; }

    // Starts the held note in the engine now (key, voice id, channel).
    void StartNow();

    NoteRecord* record = nullptr; // null while the start is delayed
    MyPlugin* plugin = nullptr;   // set by Initialize
    uint64_t voiceId = 0;         // 0 when the voice holds no note
    uint32_t startDelay = 0;      // frames until a delayed start; 0 once started
};

class MyInstrument : public AUMonotimbralInstrumentBase {
public:
    explicit MyInstrument(AUInstance* instance);
    ~MyInstrument() override;

    AUStatus Initialize() override;
    void Cleanup() override {}
    AUElement* CreateElement(AUScopeId scope, uint32_t element) override;
    AUStatus GetPropertyInfo(uint32_t id, AUScopeId scope, uint32_t element, uint32_t* size, bool* writable) override;
    AUStatus GetProperty(uint32_t id, AUScopeId scope, uint32_t element, void* data, uint32_t size) override;
    AUStatus SetParameter(uint32_t id, AUScopeId scope, uint32_t element, float value, uint32_t bufferOffset) override;
    AUStatus GetParameterInfo(AUScopeId scope, uint32_t id, AUParameterInfo* info) override;
    AUStatus Render(uint32_t* flags, const AUTimeStamp* timeStamp, uint32_t frames) override;
    AUStatus SaveState(CFValue** state) override;
    AUStatus RestoreState(const CFValue* state) override;
    uint32_t Version() override { return kInstrumentVersion; }
    AUStatus HandleNonNoteEvent(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2,
                                uint32_t offset) override;

    InstrumentVoice voices[kInstrumentVoiceCount];
    MyPlugin* plugin = nullptr;
    float* renderBuffer = nullptr; // interleaved stereo; grown, never shrunk
    uint64_t renderBufferBytes = 0;
    uint64_t nextVoiceId = 0; // 1 after Initialize
    float pendingValues[kParameterCount] = {};
    uint8_t pendingBits[kInstrumentPendingBytes] = {};
    uint8_t pendingAny = 0;
    pthread_mutex_t instrumentMutex;
};

// The instance block of an instance that the product's host table created,
// for the system's own programs that link the product and drive it through
// that table (tessary-render loads its patch into it as the editor would).
// Null for a null instance. Main thread.
MyPlugin* InstrumentPluginOf(AUInstance* instance);

// Merges the host values set since the last merge into the current values
// and the patch record, clearing their dirty bits; false when there were
// none. Main thread (editor timer tick, state save).
bool InstrumentSyncHostParameters(MyPlugin* plugin);
// Copies the pending host values into `values` (276 floats); bits stay set.
// Caller holds the instrument mutex.
void InstrumentApplyPendingParameters(MyInstrument* instrument, float* values);
// After a whole-patch replacement (restore, reset, patch load): forgets the
// host values still pending, which the new patch replaces, and stores every
// current value in the host's global element. Caller holds the global
// parameter mutex and has just written the new values. Main thread; a block
// without an instrument is left alone.
void InstrumentDiscardPendingParameters(MyPlugin* plugin);
// Tells the host the whole patch changed: discards the pending host values
// (above), then notifies the host's listeners of every parameter. Main thread.
void InstrumentPublishParameters(MyPlugin* plugin);
// Marks the patch replaced, then publishes every value to the host. Main thread.
void PushAllParametersToHost(MyPlugin* plugin);
// What an editor's parameter write tells the host (the UI toolkit's host
// hooks): the value on global element 0 and one value-change notification;
// or a begin- or end-gesture notification. Parameters outside 0-275 are
// ignored. Main thread (or a bank worker), no lock held.
void InstrumentParameterChangedByEditor(MyPlugin* plugin, int32_t parameter, float value);
void InstrumentParameterGesture(MyPlugin* plugin, int32_t parameter, bool begin);
