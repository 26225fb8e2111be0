/*
 * Keeps an instance's recent patches as byte buffers and puts one back on request. A snapshot is
 * the zero-terminated name, the raw parameter floats, then what PatchSaveEngineState writes, and
 * the restore reads the three parts back in that order. Name and values in the instance are
 * touched only under the global parameter mutex. A restore pushes the current state first, so it
 * can itself be undone.
 */
#include "library/PatchHistory.h"

#include "engine/EngineMessage.h"
#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "engine/SynthState.h"
#include "library/Patch.h"

#include <cstdlib>
#include <cstring>

static_assert(kPatchHistoryValueBytes == sizeof(float) * kParameterCount, "history values are the parameters");

void PatchHistoryPush(MyPlugin* instance) {
    ByteBuffer* entries = instance->history.entries;
    ByteBufferFree(&entries[kPatchHistoryLength - 1]);
    memmove(&entries[1], &entries[0], sizeof(ByteBuffer) * (kPatchHistoryLength - 1));
    // The shift leaves entry 0 naming the same bytes as entry 1; without this reset both slots
    // would free them.
    entries[0] = ByteBuffer{};

    ByteBuffer snapshot = {};
    float values[kParameterCount];
    char name[kPatchNameBytes];
    // The lock covers only the two copies into locals; the snapshot buffer is built after it is
    // released.
    GlobalParameterMutexLock();
    memcpy(values, instance->patch.values, sizeof values);
    memcpy(name, instance->patch.name, sizeof name);
    GlobalParameterMutexUnlock();
    name[kPatchNameBytes - 1] = 0;
    ByteBufferAppend(&snapshot, name, strlen(name) + 1);
    ByteBufferAppend(&snapshot, values, sizeof values);
    StreamRecord record = StreamRecordForWriting(&snapshot);
    PatchSaveEngineState(instance, &record);
    entries[0] = snapshot;
}

void PatchHistoryRestore(MyPlugin* instance, int index) {
    if (index < 0 || index >= kPatchHistoryLength) return;
    const ByteBuffer* entry = &instance->history.entries[index];
    if (!entry->data) return;
    // The push below frees or moves the entry: work on a copy.
    uint64_t length = entry->length;
    uint8_t* copy = (uint8_t*)malloc(length ? length : 1);
    if (!copy) return;
    memcpy(copy, entry->data, length);
    MemoryStream stream = MemoryStreamOverBytes(copy, length);
    PatchHistoryPush(instance);

    SynthState* synth = &instance->synth;
    pthread_mutex_lock(&synth->engineMutex);
    EngineMessageFlushToZero(synth, kEngineMessageShapesFree, 0, nullptr);
    const uint8_t* zero = (const uint8_t*)memchr(copy, 0, length);
    GlobalParameterMutexLock();
    if (zero) {
        // Counts the whole stored name even when the copy is cut to fit, so the position still
        // lands on the first parameter value.
        uint64_t nameBytes = (uint64_t)(zero - copy) + 1;
        memset(instance->patch.name, 0, kPatchNameBytes);
        memcpy(instance->patch.name, copy, nameBytes < kPatchNameBytes ? nameBytes : kPatchNameBytes - 1);
        stream.position = nameBytes;
    }
    // The position never passes the size, so the subtraction cannot wrap; a snapshot too short for
    // the values leaves the current ones.
    if (stream.size - stream.position >= kPatchHistoryValueBytes) {
        memcpy(instance->patch.values, copy + stream.position, kPatchHistoryValueBytes);
        stream.position += kPatchHistoryValueBytes;
    }
    GlobalParameterMutexUnlock();
    StreamRecord record = StreamRecordForReading(&stream);
    if (!PatchLoadEngineState(instance, &record)) {
        // A snapshot whose curves cannot be read must not leave the engine
        // with half-read data: start from the default curves instead.
        EngineMessageFlushToZero(synth, kEngineMessageShapesFree, 0, nullptr);
        EngineMessageFlushToZero(synth, kEngineMessageShapesCreate, 0, nullptr);
    }
    PatchPublishParameters(instance, true);
    free(copy);
}

int PatchHistoryCount(const MyPlugin* instance) {
    int count = 0;
    while (count < kPatchHistoryLength && instance->history.entries[count].data) count++;
    return count;
}

void PatchHistoryFree(MyPlugin* instance) {
    for (int i = 0; i < kPatchHistoryLength; i++) ByteBufferFree(&instance->history.entries[i]);
}
