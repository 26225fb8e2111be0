// The instrument class: construction and teardown of an instance, the note
// objects, parameters and properties, and the render driver.
//
// Map:
//   InstrumentVoice                 attack, release, kill of one note object
//   construction                    MyInstrument / ~MyInstrument / Initialize
//   parameters                      SetParameter, GetParameterInfo, the pending values
//   properties                      Cocoa view (31), MyPlugin address (-101)
//   render                          snapshot, block splitting, reaping, de-interleaving

#include "plugin/Instrument.h"

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/Memory.h"
#include "engine/EngineRender.h"
#include "engine/NoteTracking.h"
#include "engine/ParameterTable.h"
#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "engine/SynthState.h"
#include "engine/ValueTypeTable.h"
#include "platform/cf/CFValue.h"

InstrumentHooks InstrumentHooksTable;

MyPlugin* InstrumentPluginOf(AUInstance* instance) {
    return instance ? static_cast<MyInstrument*>(instance->unit)->plugin : nullptr;
}

static const char* const kViewFactoryClass = "tessary_ViewFactory";

static MyInstrument* InstrumentOf(MyPlugin* plugin) { return plugin->instrument; }

// ---------------------------------------------------------------- voices

static float VoiceCents(float key) { return (key - 60.0f) * 100.0f; }

void InstrumentVoice::StartNow() {
    record =
        NoteStart(plugin, (uint64_t)key, voiceId, group ? group->MidiChannel() : 0, velocity / 127.0f, VoiceCents(key));
    startDelay = 0;
}

bool InstrumentVoice::Attack() {
    MyInstrument* instrument = InstrumentOf(plugin);
    voiceId = instrument->nextVoiceId++;
    record = nullptr;
    startDelay = 0;
    if (startOffset == 0) {
        StartNow();
    } else {
        startDelay = startOffset;
    }
    return true;
}

void InstrumentVoice::Release(uint32_t frame) {
    SynthNote::Release(frame);
    if (voiceId == 0) {
        return;
    }
    if (startDelay != 0) {
        // Released in the block it was to start in: it sounds for the rest
        // of the block at most.
        StartNow();
        if (record) {
            NoteQueueRelease(&plugin->synth, record);
        }
        return;
    }
    if (record) {
        NoteRelease(plugin, record);
    }
}

void InstrumentVoice::Kill(uint32_t frame) {
    SynthNote::Kill(frame);
    if (record && !record->released) {
        NoteQueueRelease(&plugin->synth, record);
    }
    // The record stays with the engine until it ends; the reaper then finds
    // no voice holding its id.
    record = nullptr;
    startDelay = 0;
    voiceId = 0;
}

// Ends every note at once: each note object lets go of its note without a
// release, and each record leaves the engine with a removal event, which
// takes its voices away in the next engine call. Audio thread, or the main
// thread while no render runs.
static void InstrumentSilenceAll(MyInstrument* instrument) {
    for (InstrumentVoice& voice : instrument->voices) {
        if (voice.voiceId == 0) {
            continue;
        }
        voice.SynthNote::Kill(0);
        voice.record = nullptr;
        voice.startDelay = 0;
        voice.voiceId = 0;
        voice.NoteEnded(0);
    }
    if (instrument->plugin) {
        NoteRemoveWhere(
            &instrument->plugin->synth, [](const NoteRecord*, void*) { return true; }, nullptr);
    }
}

// Releases every held note as a note-off would, so the pedals still hold
// what they hold. Audio thread.
static void InstrumentReleaseAll(MyInstrument* instrument) {
    for (InstrumentVoice& voice : instrument->voices) {
        if (voice.voiceId != 0 && voice.state == SynthNoteAttacked) {
            voice.Release(0);
        }
    }
}

// ---------------------------------------------------------------- construction

MyInstrument::MyInstrument(AUInstance* instance)
    : AUMonotimbralInstrumentBase(instance, 0, 1, kInstrumentGroupCount, kInstrumentPartCount) {
    std::memset(&instrumentMutex, 0, sizeof instrumentMutex);
    CreateElements();
    Globals()->UseIndexedParameters(kParameterCount);
    SetAFactoryPresetAsCurrent(AUPreset{0, "Factory Default"});
    plugin = PluginBlockAllocate(this);
    pthread_mutex_init(&instrumentMutex, nullptr);
    if (!plugin) {
        // Without memory for the block the instance stays silent: Initialize refuses.
        return;
    }
    PluginInitialiseInstance(plugin);
    for (int i = 0; i < kParameterCount; i++) {
        Globals()->SetParameter((uint32_t)i, plugin->synth.values[i]);
    }
}

MyInstrument::~MyInstrument() {
    pthread_mutex_destroy(&instrumentMutex);
    if (plugin) {
        PluginDestroyInstance(plugin);
        PluginBlockFree(plugin);
    }
    std::free(renderBuffer);
}

static bool RenderBufferReserve(MyInstrument* instrument, uint32_t frames);

AUStatus MyInstrument::Initialize() {
    if (!plugin) {
        return AUStatusCannotDoInCurrentContext;
    }
    // Note ids start again at 1: the notes of an earlier run end here, so no
    // id can stand for two live notes (the reaper would free the wrong one).
    InstrumentSilenceAll(this);
    nextVoiceId = 1;
    for (InstrumentVoice& voice : voices) {
        voice.plugin = plugin;
    }
    AUStatus status = AUMonotimbralInstrumentBase::Initialize();
    if (status) {
        return status;
    }
    SetNotes(kInstrumentVoiceCount, kInstrumentVoiceCount, voices, sizeof(InstrumentVoice));

    // Everything a render needs, allocated and mapped now: a render may not
    // allocate, map or fault a page on the audio thread.
    SynthState* synth = &plugin->synth;
    AUOutputElement* output = GetOutput(0);
    float sampleRate = output ? (float)output->format.sampleRate : 0.0f;
    pthread_mutex_lock(&synth->engineMutex);
    bool ready = EnginePrepare(synth, sampleRate) && NoteTrackingInitialise(synth);
    pthread_mutex_unlock(&synth->engineMutex);
    ready = ready && RenderBufferReserve(this, MaximumFrames());
    if (!ready) {
        return AUStatusCannotDoInCurrentContext;
    }
    MemoryTouchPages(renderBuffer, renderBufferBytes);
    MemoryTouchPages(plugin, sizeof *plugin);
    return AUStatusNoError;
}

AUElement* MyInstrument::CreateElement(AUScopeId scope, uint32_t element) {
    return AUMonotimbralInstrumentBase::CreateElement(scope, element);
}

AUStatus MyInstrument::HandleNonNoteEvent(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2,
                                          uint32_t offset) {
    MIDIHandleMessage(plugin, (uint8_t)(status | channel), data1, data2);
    // The channel mode messages a host sends for a panic or a transport
    // stop; the instrument plays every channel alike, so they end every note.
    if ((status & 0xF0) == 0xB0 && data1 == kMIDIControllerAllNotesOff) {
        InstrumentReleaseAll(this);
    } else if ((status & 0xF0) == 0xB0 && data1 == kMIDIControllerAllSoundOff) {
        InstrumentSilenceAll(this);
        // Echoes and other effect tails are sound too.
        std::atomic_ref<uint8_t>(plugin->synth.resetRequest).store(1, std::memory_order_release);
    }
    return AUStatusNoError;
}

// ---------------------------------------------------------------- parameters

static bool PendingBitIsSet(const uint8_t* bits, int parameter) { return (bits[parameter / 8] >> (parameter % 8)) & 1; }

AUStatus MyInstrument::SetParameter(uint32_t id, AUScopeId scope, uint32_t element, float value, uint32_t offset) {
    if (id >= (uint32_t)kParameterCount) {
        return AUStatusNoError;
    }
    // A refused call changes nothing: the address is checked first.
    AUScope* found = GetScope(scope);
    if (!found) {
        return AUStatusInvalidScope;
    }
    AUElement* target = found->GetElement(element);
    if (!target) {
        return AUStatusInvalidElement;
    }
    // A NaN or an infinity from the host never reaches the engine or a
    // float-to-int conversion.
    value = ParameterValueSanitise((int)id, value);
    // The element is set with the pending value, under the same lock, so
    // that a whole-patch replacement (which clears the pending values and
    // stores the patch's in the element) leaves the host reading what the
    // engine plays whichever comes first.
    pthread_mutex_lock(&instrumentMutex);
    AUStatus status = target->SetParameter(id, value);
    if (status == AUStatusNoError) {
        pendingValues[id] = value;
        pendingBits[id / 8] |= (uint8_t)(1u << (id % 8));
        pendingAny = 1;
    }
    pthread_mutex_unlock(&instrumentMutex);
    return status;
}

AUStatus MyInstrument::GetParameterInfo(AUScopeId scope, uint32_t id, AUParameterInfo* info) {
    if (scope != AUScopeGlobal) {
        return AUStatusInvalidScope;
    }
    if (id >= (uint32_t)kParameterCount) {
        return AUStatusInvalidParameter;
    }
    const ParameterDescriptor* descriptor = ParameterDescriptorGet((int)id);
    const ValueType* type = ValueTypeGet(descriptor->valueType);
    std::memset(info, 0, sizeof *info);
    std::strncpy(info->name, descriptor->longName, sizeof info->name - 1);
    info->nameString = CFStringCreate(descriptor->longName);
    info->unit = AUParameterUnitGeneric;
    info->minimum = 0.0f;
    info->maximum = type->discrete ? 4095.0f : 1.0f;
    info->defaultValue = descriptor->hostDefault;
    info->flags = AUParameterFlagReadable | AUParameterFlagHasNameString | AUParameterFlagReleaseName;
    if (!type->hostReadOnly) {
        info->flags |= AUParameterFlagWritable;
    }
    return AUStatusNoError;
}

bool InstrumentSyncHostParameters(MyPlugin* plugin) {
    MyInstrument* instrument = InstrumentOf(plugin);
    GlobalParameterMutexLock();
    pthread_mutex_lock(&instrument->instrumentMutex);
    bool merged = instrument->pendingAny != 0;
    if (merged) {
        for (int i = 0; i < kParameterCount; i++) {
            if (PendingBitIsSet(instrument->pendingBits, i)) {
                plugin->synth.values[i] = instrument->pendingValues[i];
                plugin->patch.values[i] = instrument->pendingValues[i];
            }
        }
        std::memset(instrument->pendingBits, 0, sizeof instrument->pendingBits);
        instrument->pendingAny = 0;
    }
    pthread_mutex_unlock(&instrument->instrumentMutex);
    GlobalParameterMutexUnlock();
    return merged;
}

void InstrumentApplyPendingParameters(MyInstrument* instrument, float* values) {
    if (!instrument->pendingAny) {
        return;
    }
    for (int i = 0; i < kParameterCount; i++) {
        if (PendingBitIsSet(instrument->pendingBits, i)) {
            values[i] = instrument->pendingValues[i];
        }
    }
}

void InstrumentDiscardPendingParameters(MyPlugin* plugin) {
    MyInstrument* instrument = InstrumentOf(plugin);
    if (!instrument) {
        return;
    }
    pthread_mutex_lock(&instrument->instrumentMutex);
    std::memset(instrument->pendingBits, 0, sizeof instrument->pendingBits);
    instrument->pendingAny = 0;
    for (int i = 0; i < kParameterCount; i++) {
        instrument->Globals()->SetParameter((uint32_t)i, plugin->synth.values[i]);
    }
    pthread_mutex_unlock(&instrument->instrumentMutex);
}

void InstrumentPublishParameters(MyPlugin* plugin) {
    MyInstrument* instrument = InstrumentOf(plugin);
    // The values of the whole patch just replaced: host values set before it
    // are stale, and must not be laid over it by the next render or merge.
    GlobalParameterMutexLock();
    InstrumentDiscardPendingParameters(plugin);
    GlobalParameterMutexUnlock();
    // Listeners hear outside every lock (they may call back into the unit).
    for (int i = 0; i < kParameterCount; i++) {
        AUEvent event{AUEventParameterValueChange, instrument->GetComponentInstance(), (uint32_t)i, AUScopeGlobal, 0};
        AUEventListenerNotify(nullptr, &event);
    }
}

void InstrumentParameterChangedByEditor(MyPlugin* plugin, int32_t parameter, float value) {
    if (parameter < 0 || parameter >= kParameterCount) return;
    MyInstrument* instrument = InstrumentOf(plugin);
    instrument->Globals()->SetParameter((uint32_t)parameter, value);
    AUEvent event{AUEventParameterValueChange, instrument->GetComponentInstance(), (uint32_t)parameter, AUScopeGlobal,
                  0};
    AUEventListenerNotify(nullptr, &event);
}

void InstrumentParameterGesture(MyPlugin* plugin, int32_t parameter, bool begin) {
    if (parameter < 0 || parameter >= kParameterCount) return;
    MyInstrument* instrument = InstrumentOf(plugin);
    AUEvent event{begin ? (uint32_t)AUEventBeginGesture : (uint32_t)AUEventEndGesture,
                  instrument->GetComponentInstance(), (uint32_t)parameter, AUScopeGlobal, 0};
    AUEventListenerNotify(nullptr, &event);
}

void PushAllParametersToHost(MyPlugin* plugin) {
    GlobalParameterMutexLock();
    EngineRequestReset(&plugin->synth);
    GlobalParameterMutexUnlock();
    InstrumentPublishParameters(plugin);
}

// ---------------------------------------------------------------- properties

// The folder of the loaded instrument as a file URL (the bundle on macOS).
static std::string InstrumentBundleLocation() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&InstrumentBundleLocation), &info) || !info.dli_fname) {
        return std::string();
    }
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    return "file://" + path + "/";
}

AUStatus MyInstrument::GetPropertyInfo(uint32_t id, AUScopeId scope, uint32_t element, uint32_t* size, bool* writable) {
    if (id == AUPropertyCocoaUI) {
        *size = sizeof(AUCocoaViewInfo);
    } else if ((int32_t)id == kInstrumentPropertyPluginAddress) {
        *size = sizeof(MyPlugin*);
    } else {
        return AUStatusInvalidProperty;
    }
    *writable = false;
    return AUStatusNoError;
}

AUStatus MyInstrument::GetProperty(uint32_t id, AUScopeId scope, uint32_t element, void* data, uint32_t size) {
    if (id == AUPropertyCocoaUI) {
        if (!data || size < sizeof(AUCocoaViewInfo)) {
            return AUStatusInvalidPropertyValue;
        }
        AUCocoaViewInfo info{CFStringCreate(InstrumentBundleLocation().c_str()), CFStringCreate(kViewFactoryClass)};
        std::memcpy(data, &info, sizeof info);
        return AUStatusNoError;
    }
    if ((int32_t)id == kInstrumentPropertyPluginAddress) {
        if (!data || size < sizeof(MyPlugin*)) {
            return AUStatusInvalidPropertyValue;
        }
        std::memcpy(data, &plugin, sizeof plugin);
        return AUStatusNoError;
    }
    return AUStatusInvalidProperty;
}

// ---------------------------------------------------------------- render

static bool RenderBufferReserve(MyInstrument* instrument, uint32_t frames) {
    uint64_t bytes = (uint64_t)frames * 2 * sizeof(float);
    if (bytes <= instrument->renderBufferBytes) {
        return true;
    }
    void* grown = std::realloc(instrument->renderBuffer, bytes);
    if (!grown) {
        return false;
    }
    instrument->renderBuffer = static_cast<float*>(grown);
    instrument->renderBufferBytes = bytes;
    return true;
}

static void RenderReadHostTime(MyInstrument* instrument, SynthState* synth) {
    double beat = 0.0, tempo = 0.0;
    // A tempo the host cannot answer, or a nonsense one, keeps the last value.
    if (instrument->HasBeatAndTempo() && instrument->CallHostBeatAndTempo(&beat, &tempo) != -1 &&
        std::isfinite(tempo) && tempo > 0.0) {
        double samplesPerBeat = (double)synth->sampleRate / (tempo / 60.0);
        if (std::isfinite(samplesPerBeat) && samplesPerBeat <= 3.4e38) {
            synth->samplesPerBeat = (float)samplesPerBeat;
        }
    }
    uint8_t playing = 0;
    double sample = 0.0;
    if (instrument->HasTransportState() && instrument->CallHostTransportState(&playing, &sample) != -1 && playing) {
        synth->transportSample = std::isfinite(sample) ? sample : 0.0;
        synth->transportPlaying = 1;
    } else {
        synth->transportPlaying = 0;
    }
}

struct ReapContext {
    MyInstrument* instrument;
};

static void ReapVoiceOfRecord(NoteRecord* record, void* user) {
    MyInstrument* instrument = static_cast<ReapContext*>(user)->instrument;
    for (InstrumentVoice& voice : instrument->voices) {
        if (voice.voiceId == record->voiceId) {
            if (voice.group) {
                voice.NoteEnded(0);
            }
            voice.voiceId = 0;
            voice.record = nullptr;
            return;
        }
    }
}

// One engine call: the engine, or what a test put in its place.
static void RenderEngine(SynthState* synth, float* output, uint32_t frames) {
    const InstrumentHooks& hooks = InstrumentHooksTable;
    if (hooks.engineRender) {
        hooks.engineRender(hooks.user, synth, output, frames);
    } else {
        EngineRenderFlushToZero(synth, output, frames);
    }
}

// Lets the engine take the queued events now (a call of no frames), so that
// the next MIDI message finds a record and room in the queue. Only a burst of
// hundreds of messages at one instant gets here.
static void RenderFlushEvents(MyInstrument* instrument, SynthState* synth) {
    pthread_mutex_lock(&synth->engineMutex);
    RenderEngine(synth, instrument->renderBuffer, 0);
    synth->eventCount = 0;
    pthread_mutex_unlock(&synth->engineMutex);
    ReapContext context{instrument};
    NoteReapEnded(synth, ReapVoiceOfRecord, &context);
}

// Hands the block's MIDI messages due at `frame` to the note objects and the
// channel-message handling; returns the frame of the next one.
static uint32_t RenderDispatchMidi(MyInstrument* instrument, SynthState* synth, uint32_t frame, uint32_t frames) {
    uint32_t next;
    while ((next = instrument->MidiEventsNextFrame(frames)) <= frame) {
        if (!NoteTrackingHasRoomForMessage(synth)) {
            RenderFlushEvents(instrument, synth);
        }
        instrument->MidiEventsDispatchNext();
    }
    return next;
}

// The engine runs the block in chunks that end where a MIDI message of the
// block falls (a note starting or ending, a pedal, a bend) or a delayed note
// starts, so every message takes effect at its own frame whatever the host's
// block size.
static void RenderEngineBlock(MyInstrument* instrument, SynthState* synth, uint32_t frames, uint32_t nextMessage) {
    uint32_t position = 0;
    float* write = instrument->renderBuffer;
    while (position < frames) {
        uint32_t chunk = (nextMessage < frames ? nextMessage : frames) - position;
        for (const InstrumentVoice& voice : instrument->voices) {
            if (voice.voiceId != 0 && voice.startDelay != 0 && voice.startDelay < chunk) {
                chunk = voice.startDelay;
            }
        }
        pthread_mutex_lock(&synth->engineMutex);
        RenderEngine(synth, write, chunk);
        synth->eventCount = 0;
        for (InstrumentVoice& voice : instrument->voices) {
            if (voice.voiceId != 0 && voice.startDelay != 0) {
                voice.startDelay = voice.startDelay > chunk ? voice.startDelay - chunk : 0;
                if (voice.startDelay == 0) {
                    voice.StartNow();
                }
            }
        }
        pthread_mutex_unlock(&synth->engineMutex);
        position += chunk;
        if (synth->transportPlaying) {
            synth->transportSample += chunk;
        }
        write += (size_t)chunk * 2;
        if (position < frames && nextMessage <= position) {
            nextMessage = RenderDispatchMidi(instrument, synth, position, frames);
        }
    }
}

AUStatus MyInstrument::Render(uint32_t* flags, const AUTimeStamp* timeStamp, uint32_t frames) {
    SynthState* synth = &plugin->synth;
    // Sized for the host's largest block by Initialize; grows only for a
    // host that renders more than it said it would.
    if (!RenderBufferReserve(this, frames)) {
        return AUStatusTooManyFrames;
    }
    // The messages at the block's first frame come first, as the base's
    // event pass would take them; the later ones wait for their frame.
    MidiEventsBegin();
    uint32_t nextMessage = RenderDispatchMidi(this, synth, 0, frames);
    AUOutputElement* output = GetOutput(0);
    if (!output) {
        return AUStatusInvalidElement;
    }
    synth->sampleRate = (float)output->format.sampleRate;
    RenderReadHostTime(this, synth);

    GlobalParameterMutexLock();
    pthread_mutex_lock(&instrumentMutex);
    std::memcpy(synth->snapshot, synth->values, sizeof synth->snapshot);
    InstrumentApplyPendingParameters(this, synth->snapshot);
    EngineTakeResetRequest(synth);
    pthread_mutex_unlock(&instrumentMutex);
    GlobalParameterMutexUnlock();

    RenderEngineBlock(this, synth, frames, nextMessage);

    ReapContext context{this};
    NoteReapEnded(synth, ReapVoiceOfRecord, &context);

    for (uint32_t e = 0; e < Outputs().ElementCount(); e++) {
        AUBufferList* list;
        AUStatus status = GetOutput(e)->PrepareBuffer(frames, &list);
        if (status) {
            return status;
        }
        if (list->bufferCount == 0) {
            return AUStatusNoBuffers;
        }
        uint32_t first = 0;
        if (e == 0) {
            const float* source = renderBuffer;
            float* left = list->buffers[0].data;
            if (list->bufferCount == 1) {
                for (uint32_t i = 0; i < frames; i++) {
                    left[i] = source[2 * i];
                }
                first = 1;
            } else {
                float* right = list->buffers[1].data;
                for (uint32_t i = 0; i < frames; i++) {
                    left[i] = source[2 * i];
                    right[i] = source[2 * i + 1];
                }
                first = 2;
            }
        }
        for (uint32_t c = first; c < list->bufferCount; c++) {
            std::memset(list->buffers[c].data, 0, frames * sizeof(float));
        }
    }
    absoluteSampleFrame += frames;
    return AUStatusNoError;
}
