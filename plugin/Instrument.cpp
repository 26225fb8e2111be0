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

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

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

MyPlugin* InstrumentPluginOf(AUInstance* instance)
{
    return instance ? static_cast<MyInstrument*>(instance->unit)->plugin : nullptr;
}

static const char* const kViewFactoryClass = "tessary_ViewFactory";

static MyInstrument* InstrumentOf(MyPlugin* plugin)
{
    return plugin->instrument;
}

// ---------------------------------------------------------------- voices

static float VoiceCents(float key)
{
    return (key - 60.0f) * 100.0f;
}

void InstrumentVoice::StartNow()
{
    record = NoteStart(plugin, (uint64_t)key, voiceId, group ? group->MidiChannel() : 0, velocity / 127.0f,
                       VoiceCents(key));
    startDelay = 0;
}

bool InstrumentVoice::Attack()
{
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

void InstrumentVoice::Release(uint32_t frame)
{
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

void InstrumentVoice::Kill(uint32_t frame)
{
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

// ---------------------------------------------------------------- construction

MyInstrument::MyInstrument(AUInstance* instance)
    : AUMonotimbralInstrumentBase(instance, 0, 1, kInstrumentGroupCount, kInstrumentPartCount)
{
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

MyInstrument::~MyInstrument()
{
    pthread_mutex_destroy(&instrumentMutex);
    if (plugin) {
        PluginDestroyInstance(plugin);
        PluginBlockFree(plugin);
    }
    std::free(renderBuffer);
}

AUStatus MyInstrument::Initialize()
{
    if (!plugin) {
        return AUStatusCannotDoInCurrentContext;
    }
    nextVoiceId = 1;
    for (InstrumentVoice& voice : voices) {
        voice.plugin = plugin;
    }
    AUStatus status = AUMonotimbralInstrumentBase::Initialize();
    if (status) {
        return status;
    }
    SetNotes(kInstrumentVoiceCount, kInstrumentVoiceCount, voices, sizeof(InstrumentVoice));
    return AUStatusNoError;
}

AUElement* MyInstrument::CreateElement(AUScopeId scope, uint32_t element)
{
    return AUMonotimbralInstrumentBase::CreateElement(scope, element);
}

AUStatus MyInstrument::HandleNonNoteEvent(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2,
                                          uint32_t offset)
{
    MIDIHandleMessage(plugin, (uint8_t)(status | channel), data1, data2);
    return AUStatusNoError;
}

// ---------------------------------------------------------------- parameters

static bool PendingBitIsSet(const uint8_t* bits, int parameter)
{
    return (bits[parameter / 8] >> (parameter % 8)) & 1;
}

AUStatus MyInstrument::SetParameter(uint32_t id, AUScopeId scope, uint32_t element, float value, uint32_t offset)
{
    if (id >= (uint32_t)kParameterCount) {
        return AUStatusNoError;
    }
    // A NaN, infinity or out-of-range value from the host never reaches the
    // engine or a float-to-int conversion.
    value = ParameterValueSanitise((int)id, value);
    pthread_mutex_lock(&instrumentMutex);
    pendingValues[id] = value;
    pendingBits[id / 8] |= (uint8_t)(1u << (id % 8));
    pendingAny = 1;
    pthread_mutex_unlock(&instrumentMutex);

    AUScope* found = GetScope(scope);
    if (!found) {
        return AUStatusInvalidScope;
    }
    AUElement* target = found->GetElement(element);
    if (!target) {
        return AUStatusInvalidElement;
    }
    return target->SetParameter(id, value);
}

AUStatus MyInstrument::GetParameterInfo(AUScopeId scope, uint32_t id, AUParameterInfo* info)
{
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

bool InstrumentSyncHostParameters(MyPlugin* plugin)
{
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

void InstrumentApplyPendingParameters(MyInstrument* instrument, float* values)
{
    if (!instrument->pendingAny) {
        return;
    }
    for (int i = 0; i < kParameterCount; i++) {
        if (PendingBitIsSet(instrument->pendingBits, i)) {
            values[i] = instrument->pendingValues[i];
        }
    }
}

void InstrumentPublishParameters(MyPlugin* plugin)
{
    MyInstrument* instrument = InstrumentOf(plugin);
    float values[kParameterCount];
    GlobalParameterMutexLock();
    std::memcpy(values, plugin->synth.values, sizeof values);
    GlobalParameterMutexUnlock();
    for (int i = 0; i < kParameterCount; i++) {
        instrument->Globals()->SetParameter((uint32_t)i, values[i]);
        AUEvent event{AUEventParameterValueChange, instrument->GetComponentInstance(), (uint32_t)i, AUScopeGlobal, 0};
        AUEventListenerNotify(nullptr, &event);
    }
}

void InstrumentParameterChangedByEditor(MyPlugin* plugin, int32_t parameter, float value)
{
    if (parameter < 0 || parameter >= kParameterCount) return;
    MyInstrument* instrument = InstrumentOf(plugin);
    instrument->Globals()->SetParameter((uint32_t)parameter, value);
    AUEvent event{AUEventParameterValueChange, instrument->GetComponentInstance(), (uint32_t)parameter, AUScopeGlobal, 0};
    AUEventListenerNotify(nullptr, &event);
}

void InstrumentParameterGesture(MyPlugin* plugin, int32_t parameter, bool begin)
{
    if (parameter < 0 || parameter >= kParameterCount) return;
    MyInstrument* instrument = InstrumentOf(plugin);
    AUEvent event{begin ? (uint32_t)AUEventBeginGesture : (uint32_t)AUEventEndGesture,
                  instrument->GetComponentInstance(), (uint32_t)parameter, AUScopeGlobal, 0};
    AUEventListenerNotify(nullptr, &event);
}

void PushAllParametersToHost(MyPlugin* plugin)
{
    GlobalParameterMutexLock();
    plugin->synth.patchChanged = 1;
    GlobalParameterMutexUnlock();
    InstrumentPublishParameters(plugin);
}

// ---------------------------------------------------------------- properties

// The folder of the loaded instrument as a file URL (the bundle on macOS).
static std::string InstrumentBundleLocation()
{
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&InstrumentBundleLocation), &info) || !info.dli_fname) {
        return std::string();
    }
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    return "file://" + path + "/";
}

AUStatus MyInstrument::GetPropertyInfo(uint32_t id, AUScopeId scope, uint32_t element, uint32_t* size,
                                       bool* writable)
{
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

AUStatus MyInstrument::GetProperty(uint32_t id, AUScopeId scope, uint32_t element, void* data, uint32_t size)
{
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

static bool RenderBufferReserve(MyInstrument* instrument, uint32_t frames)
{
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

static void RenderReadHostTime(MyInstrument* instrument, SynthState* synth)
{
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

static void ReapVoiceOfRecord(NoteRecord* record, void* user)
{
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

// The engine runs the block in chunks that end where a delayed note starts.
static void RenderEngineBlock(MyInstrument* instrument, SynthState* synth, uint32_t frames)
{
    uint32_t remaining = frames;
    float* write = instrument->renderBuffer;
    while (remaining > 0) {
        uint32_t chunk = remaining;
        for (const InstrumentVoice& voice : instrument->voices) {
            if (voice.voiceId != 0 && voice.startDelay != 0 && voice.startDelay < chunk) {
                chunk = voice.startDelay;
            }
        }
        const InstrumentHooks& hooks = InstrumentHooksTable;
        if (hooks.engineRender) {
            hooks.engineRender(hooks.user, synth, write, chunk);
        } else {
            EngineRenderFlushToZero(synth, write, chunk);
        }
        synth->eventCount = 0;
        for (InstrumentVoice& voice : instrument->voices) {
            if (voice.voiceId != 0 && voice.startDelay != 0) {
                voice.startDelay = voice.startDelay > chunk ? voice.startDelay - chunk : 0;
                if (voice.startDelay == 0) {
                    voice.StartNow();
                }
            }
        }
        remaining -= chunk;
        if (synth->transportPlaying) {
            synth->transportSample += chunk;
        }
        write += (size_t)chunk * 2;
    }
}

AUStatus MyInstrument::Render(uint32_t* flags, const AUTimeStamp* timeStamp, uint32_t frames)
{
    PerformEvents(timeStamp, frames);
    if (!RenderBufferReserve(this, frames)) {
        return AUStatusTooManyFrames;
    }
    AUOutputElement* output = GetOutput(0);
    if (!output) {
        return AUStatusInvalidElement;
    }
    SynthState* synth = &plugin->synth;
    synth->sampleRate = (float)output->format.sampleRate;
    RenderReadHostTime(this, synth);

    GlobalParameterMutexLock();
    pthread_mutex_lock(&instrumentMutex);
    std::memcpy(synth->snapshot, synth->values, sizeof synth->snapshot);
    InstrumentApplyPendingParameters(this, synth->snapshot);
    synth->resetRequest = synth->patchChanged;
    synth->patchChanged = 0;
    pthread_mutex_unlock(&instrumentMutex);
    GlobalParameterMutexUnlock();

    pthread_mutex_lock(&synth->engineMutex);
    RenderEngineBlock(this, synth, frames);
    pthread_mutex_unlock(&synth->engineMutex);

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
