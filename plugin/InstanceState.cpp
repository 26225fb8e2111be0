// Instance state save and restore.

#include "plugin/InstanceState.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "base/Stream.h"
#include "engine/EngineMessage.h"
#include "engine/EngineRender.h"
#include "engine/ParameterTable.h"
#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"
#include "platform/cf/CFValue.h"
#include "plugin/Instrument.h"

static void DictionarySetNumber(CFValue* dictionary, const char* key, int64_t value) {
    CFValue* number = CFNumberCreateInt64(value);
    CFDictionarySetValue(dictionary, key, number);
    CFRelease(number);
}

AUStatus InstanceStateSave(MyPlugin* plugin, CFValue** state) {
    *state = nullptr;
    InstrumentSyncHostParameters(plugin);

    ByteBuffer blob{};
    const uint64_t zero = 0;
    bool written = ByteBufferAppend(&blob, &zero, sizeof zero);
    GlobalParameterMutexLock();
    written = written && ByteBufferAppend(&blob, &plugin->patch, sizeof(PatchRecord));
    GlobalParameterMutexUnlock();
    // Only the main thread replaces the curve data, so reading it here needs
    // no engine mutex.
    StreamRecord record = StreamRecordForWriting(&blob);
    if (written) {
        EngineMessageFlushToZero(&plugin->synth, kEngineMessageShapesSave, 0, &record);
    }
    if (!written || record.error) {
        ByteBufferFree(&blob);
        return AUStatusInvalidPropertyValue;
    }

    CFValue* dictionary = CFDictionaryCreate();
    CFValue* data = CFDataCreate(blob.data, blob.length);
    ByteBufferFree(&blob);
    CFDictionarySetValue(dictionary, "data", data);
    CFRelease(data);
    DictionarySetNumber(dictionary, "version", kInstanceStateVersion);
    DictionarySetNumber(dictionary, "type", (int32_t)AUFourCharCode("aumu"));
    DictionarySetNumber(dictionary, "subtype", (int32_t)AUFourCharCode("tssy"));
    DictionarySetNumber(dictionary, "manufacturer", (int32_t)AUFourCharCode("Obln"));
    CFValue* name = CFStringCreate("User Patch");
    CFDictionarySetValue(dictionary, "name", name);
    CFRelease(name);
    *state = dictionary;
    return AUStatusNoError;
}

void InstrumentResetToDefaults(MyPlugin* plugin) {
    SynthState* synth = &plugin->synth;
    pthread_mutex_lock(&synth->engineMutex);
    EngineMessageFlushToZero(synth, kEngineMessageShapesFree, 0, nullptr);
    EngineMessageFlushToZero(synth, kEngineMessageShapesCreate, 0, nullptr);
    pthread_mutex_unlock(&synth->engineMutex);

    GlobalParameterMutexLock();
    EngineRequestReset(synth);
    for (int i = 0; i < kParameterCount; i++) {
        synth->values[i] = ParameterTable[i].hostDefault;
        plugin->patch.values[i] = ParameterTable[i].hostDefault;
    }
    std::memset(plugin->patch.name, 0, sizeof plugin->patch.name);
    std::strcpy(plugin->patch.name, "init");
    InstrumentDiscardPendingParameters(plugin);
    GlobalParameterMutexUnlock();

    InstrumentPublishParameters(plugin);
}

// The blob of a usable state, or null.
static const uint8_t* StateBlob(const CFValue* state, uint64_t* length) {
    const CFValue* data = state ? CFDictionaryGetValue(state, "data") : nullptr;
    const uint8_t* bytes = CFDataGetBytes(data);
    *length = CFDataGetLength(data);
    if (!bytes || *length < kInstanceStateMinimumBytes) {
        return nullptr;
    }
    uint64_t first;
    std::memcpy(&first, bytes, sizeof first);
    return first == 0 ? bytes : nullptr;
}

static bool RecordIsAcceptable(const PatchRecord* record) {
    return record->magic == kPatchRecordMagic && record->version < kPatchRecordVersionLimit;
}

// Makes a stored record safe to use: a terminated name, slot 0 (the record
// holds only slot 0, and later accesses go through the index), and clean
// parameter values.
static void RecordClean(PatchRecord* record) {
    record->name[kPatchNameBytes - 1] = 0;
    record->slotIndex = 0;
    for (int i = 0; i < kParameterCount; i++) {
        record->values[i] = ParameterValueSanitise(i, record->values[i]);
    }
    record->version = kPatchRecordVersion;
}

AUStatus InstanceStateRestore(MyPlugin* plugin, const CFValue* state) {
    SynthState* synth = &plugin->synth;
    uint64_t length = 0;
    const uint8_t* blob = StateBlob(state, &length);
    bool accepted = false;
    if (blob) {
        // Worked on in a copy: a refused blob leaves nothing of itself behind.
        PatchRecord* record = static_cast<PatchRecord*>(std::malloc(sizeof(PatchRecord)));
        if (record) {
            std::memcpy(record, blob + kInstanceStateBlobHeaderBytes, sizeof(PatchRecord));
            MemoryStream stream =
                MemoryStreamOverBytes(blob + kInstanceStateMinimumBytes, length - kInstanceStateMinimumBytes);
            // The curves are read (and hashed) before the engine mutex is
            // taken: 32 curves of 20,000 points would keep the render
            // waiting for milliseconds. Under the lock they are only swapped in.
            StreamRecord curves = StreamRecordForReading(&stream);
            ShapeData* shapes = ShapeDataRead(&curves);
            // The engine never renders without curve data.
            ShapeData* replacement = shapes ? shapes : ShapeDataCreateDefault();
            pthread_mutex_lock(&synth->engineMutex);
            ShapeData* replaced = synth->shapes;
            if (replacement) {
                synth->shapes = replacement;
            }
            accepted = shapes && RecordIsAcceptable(record);
            if (accepted) {
                RecordClean(record);
                // The snapshot is the engine's: written with the engine mutex held.
                GlobalParameterMutexLock();
                std::memcpy(&plugin->patch, record, sizeof(PatchRecord));
                std::memcpy(synth->values, record->values, sizeof synth->values);
                std::memcpy(synth->snapshot, record->values, sizeof synth->snapshot);
                // Host values set before the restore must not be laid over it.
                InstrumentDiscardPendingParameters(plugin);
                GlobalParameterMutexUnlock();
            }
            pthread_mutex_unlock(&synth->engineMutex);
            if (replacement) {
                ShapeDataFree(replaced);
            }
            std::free(record);
        }
    }
    if (accepted) {
        InstrumentPublishParameters(plugin);
        return AUStatusNoError;
    }

    GlobalParameterMutexLock();
    PatchRecordWriteHeader(&plugin->patch);
    for (int i = 0; i < kParameterCount; i++) {
        plugin->patch.values[i] = ParameterTable[i].initDefault;
    }
    std::memset(plugin->patch.name, 0, sizeof plugin->patch.name);
    std::strcpy(plugin->patch.name, "init");
    GlobalParameterMutexUnlock();
    InstrumentResetToDefaults(plugin);
    return AUStatusInvalidPropertyValue;
}

AUStatus MyInstrument::SaveState(CFValue** state) {
    *state = nullptr;
    return plugin ? InstanceStateSave(plugin, state) : AUStatusCannotDoInCurrentContext;
}

AUStatus MyInstrument::RestoreState(const CFValue* state) {
    return plugin ? InstanceStateRestore(plugin, state) : AUStatusCannotDoInCurrentContext;
}
