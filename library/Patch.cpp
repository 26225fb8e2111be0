// Map: checks and sanitiser - engine stream helpers - saving - loading from a
// stream, a file, a path and the pack - publishing - init patch - bug report.
#include "library/Patch.h"

#include "engine/EngineMessage.h"
#include "engine/EngineRender.h"
#include "engine/ParameterTable.h"
#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "engine/SynthState.h"
#include "library/FactoryFiles.h"
#include "library/File.h"
#include "library/LibraryDialog.h"
#include "library/PatchDatabase.h"
#include "library/PatchHistory.h"
#include "library/Settings.h"
#include "library/WideString.h"

#include <cstdlib>
#include <cstring>

const char kPatchTextNotSaved[] = "The selected file could not be written. The patch was not saved.";
const char kPatchTextNotAccessed[] = "The selected file could not be accessed. The patch was not loaded.";
const char kPatchTextNotSupported[] = "The selected file did not contain a supported patch.";
const char kBugReportTextUnavailable[] = "The bug reporter is not yet available on this platform.";

PatchHostHooks PatchHostHooksTable;

// Without a hook the value goes to the engine's copy and the patch's copy under one lock, so both
// change together. The index is not checked here and must be below kParameterCount.
void PatchParameterSetFromUI(MyPlugin* instance, int parameter, float value) {
    const PatchHostHooks& hooks = PatchHostHooksTable;
    if (hooks.setFromUI) {
        hooks.setFromUI(hooks.user, instance, parameter, value);
        return;
    }
    GlobalParameterMutexLock();
    instance->synth.values[parameter] = value;
    instance->patch.values[parameter] = value;
    GlobalParameterMutexUnlock();
}

// Only the direct path still has to tell the host. The engine mutex is not held here, hence false.
void PatchParameterEditsFinish(MyPlugin* instance) {
    if (!PatchHostHooksTable.setFromUI) PatchPublishParameters(instance, false);
}

bool PatchRecordIsValid(const PatchRecord* record) {
    return record->magic == kPatchRecordMagic && record->version < kPatchRecordVersionLimit;
}

bool PatchFileBlockIsValid(const PatchFileBlock* block) {
    return block->magic == kPatchFileMagic && block->version < kPatchFileVersionLimit;
}

// Stamps the current version as well, so the record no longer tells which version it was read
// from.
void PatchRecordSanitise(PatchRecord* record) {
    for (int i = 0; i < kParameterCount; i++) record->values[i] = ParameterValueSanitise(i, record->values[i]);
    record->version = kPatchRecordVersion;
}

bool PatchSaveEngineState(MyPlugin* instance, StreamRecord* record) {
    // The message's outcome is read back from this field, so an error left by an earlier run would
    // count as a failure of this one.
    record->error = 0;
    EngineMessageFlushToZero(&instance->synth, kEngineMessageShapesSave, 0, record);
    return record->error == 0;
}

// Reads curve data into the engine. PatchLoadFromStream holds the engine mutex and has freed the
// old shapes before it calls this.
bool PatchLoadEngineState(MyPlugin* instance, StreamRecord* record) {
    record->error = 0;
    EngineMessageFlushToZero(&instance->synth, kEngineMessageShapesLoad, 0, record);
    return record->error == 0;
}

// --- Saving ------------------------------------------------------------------

bool PatchBuildFileImage(MyPlugin* instance, ByteBuffer* out) {
    // Zeroed memory keeps stray heap bytes out of the file, in any field or padding that is not
    // set below.
    PatchFileBlock* block = (PatchFileBlock*)calloc(1, sizeof(PatchFileBlock));
    if (!block) return false;
    block->magic = kPatchFileMagic;
    block->version = kPatchFileVersion;
    memcpy(block->name, instance->patch.name, kPatchNameBytes);
    memcpy(block->values, instance->patch.values, sizeof block->values);
    bool ok = ByteBufferAppend(out, block, sizeof *block);
    free(block);
    // The engine's curve data is appended behind the block, the order in which PatchLoadFromStream
    // reads them. On failure out may hold a partial image, which the caller discards.
    StreamRecord record = StreamRecordForWriting(out);
    return ok && PatchSaveEngineState(instance, &record);
}

// Takes the part after the last slash or backslash and drops the suffix: "a/Lead.synthpatch"
// leaves 15 characters, less 11 for the suffix, so "Lead". The suffix match is case-sensitive.
void PatchNameFromPath(const char32_t* path, char name[kPatchNameBytes]) {
    const char32_t* file = path;
    for (const char32_t* p = path; *p; p++)
        if (*p == '/' || *p == '\\') file = p + 1;
    size_t length = WCharStringLength(file);
    static const char suffix[] = ".synthpatch";
    size_t suffixLength = sizeof suffix - 1;
    if (length >= suffixLength) {
        bool matches = true;
        for (size_t i = 0; i < suffixLength; i++) matches &= file[length - suffixLength + i] == (char32_t)suffix[i];
        if (matches) length -= suffixLength;
    }
    if (length > kPatchNameBytes - 1) length = kPatchNameBytes - 1;
    // Clearing the whole field terminates the name and leaves nothing of a longer earlier one
    // behind it.
    memset(name, 0, kPatchNameBytes);
    for (size_t i = 0; i < length; i++) name[i] = file[i] >= 128 ? '?' : (char)file[i];
}

// With a path the file is replaced by name and fd is not written; without one the bytes go
// straight to fd. The descriptor stays open for the caller to close.
bool PatchSaveToFile(MyPlugin* instance, int fd, const char32_t* path, bool setName) {
    ByteBuffer image = {};
    // The whole file is assembled first: curve data that fails to serialise
    // must not leave a file that looks saved but loads as the default curves.
    bool ok = PatchBuildFileImage(instance, &image);
    if (ok) {
        char* narrow = path ? WCharStringNarrow(path) : nullptr;
        if (path)
            ok = narrow && FileReplaceContents(narrow, image.data, image.length, true, nullptr);
        else
            ok = fd >= 0 && FileWriteExact(fd, image.data, image.length);
        free(narrow);
    }
    ByteBufferFree(&image);
    if (!ok) {
        LibraryShowError(instance, kPatchTextNotSaved);
        return false;
    }
    // Renamed only after a successful write, so a failed save keeps the current name.
    if (setName && path) PatchNameFromPath(path, instance->patch.name);
    return true;
}

// Owns fd and closes it whether or not the save worked. The patch database is updated only for a
// saved file with a known path.
void PatchSaveCallback(MyPlugin* instance, bool setName, int fd, const char32_t* path) {
    if (fd < 0) {
        LibraryShowError(instance, kPatchTextNotSaved);
        return;
    }
    bool saved = PatchSaveToFile(instance, fd, path, setName);
    FileClose(fd);
    if (saved && path) PatchDatabaseUpdateFile(path);
}

// --- Loading -------------------------------------------------------------------

bool PatchLoadFromStream(MyPlugin* instance, MemoryStream* stream) {
    // Runs before any check and before anything changes, so a stream that is then refused has
    // passed through here too.
    PatchHistoryPush(instance);
    // Comparing size with position first keeps the subtraction from going below zero. A return
    // here or on failed allocation leaves the engine untouched and its mutex free.
    if (stream->size < stream->position || stream->size - stream->position < kPatchFileBlockBytes) return false;
    PatchFileBlock* block = (PatchFileBlock*)malloc(sizeof(PatchFileBlock));
    if (!block) return false;
    MemoryStreamReadBytes(stream, block, sizeof *block);
    SynthState* synth = &instance->synth;
    // Held from freeing the old curves until new ones are in place. On success
    // PatchPublishParameters unlocks it, on failure the end of this function does; a new exit in
    // between must unlock it too.
    pthread_mutex_lock(&synth->engineMutex);
    // The old curves go before the block is validated, so a refused block also ends with default
    // curves, while the patch's name and values stay as they were.
    EngineMessageFlushToZero(synth, kEngineMessageShapesFree, 0, nullptr);
    bool ok = false;
    if (PatchFileBlockIsValid(block)) {
        StreamRecord record = StreamRecordForReading(stream);
        ok = PatchLoadEngineState(instance, &record);
    }
    if (ok) {
        // The name comes from the file and may fill its field without a zero.
        block->name[kPatchNameBytes - 1] = 0;
        // Values are sanitised in the private block, so other threads cannot see a raw value from
        // the file in the patch.
        for (int i = 0; i < kParameterCount; i++) block->values[i] = ParameterValueSanitise(i, block->values[i]);
        GlobalParameterMutexLock();
        memcpy(instance->patch.name, block->name, kPatchNameBytes);
        memcpy(instance->patch.values, block->values, sizeof block->values);
        GlobalParameterMutexUnlock();
        free(block);
        PatchPublishParameters(instance, true);
        return true;
    }
    // The engine never renders without curve data: fresh defaults replace
    // whatever the failed read left.
    EngineMessageFlushToZero(synth, kEngineMessageShapesFree, 0, nullptr);
    EngineMessageFlushToZero(synth, kEngineMessageShapesCreate, 0, nullptr);
    pthread_mutex_unlock(&synth->engineMutex);
    free(block);
    return false;
}

// The instance owns its reference and releases it with free, so reference must be a malloc-family
// block, or null for none.
static void PatchReplaceCurrentRef(MyPlugin* instance, void* reference) {
    free(instance->currentPatchRef);
    instance->currentPatchRef = reference;
}

// Takes ownership of fd and closes it on every path once it is valid. Success is simply that error
// stayed null; showErrors affects the alert alone, not the result.
bool PatchLoadFromFile(MyPlugin* instance, int fd, const char32_t* path, bool showErrors) {
    if (fd < 0) {
        if (showErrors) LibraryShowError(instance, kPatchTextNotAccessed);
        return false;
    }
    const char* error = nullptr;
    uint64_t size = 0;
    uint8_t* data = nullptr;
    if (!FileGetSize(fd, &size))
        error = kPatchTextNotAccessed;
    else if (size < kPatchFileBlockBytes || size > kPatchFileSizeLimit)
        error = kPatchTextNotSupported;
    else if (!(data = (uint8_t*)malloc(size)) || !FileReadExact(fd, data, size))
        error = kPatchTextNotAccessed;
    else {
        // The stream reads directly from data, which therefore must not be freed until the load is
        // over.
        MemoryStream stream = MemoryStreamOverBytes(data, size);
        if (!PatchLoadFromStream(instance, &stream))
            error = kPatchTextNotSupported;
        else if (path)
            PatchReplaceCurrentRef(instance, WCharStringDuplicate(path));
    }
    free(data);
    FileClose(fd);
    if (error && showErrors) LibraryShowError(instance, error);
    return error == nullptr;
}

bool PatchLoadFromPath(MyPlugin* instance, const char32_t* path, bool showErrors) {
    return PatchLoadFromFile(instance, FileOpenRead(path), path, showErrors);
}

const char* PatchLoadFactory(MyPlugin* instance, uint64_t index) {
    uint64_t size = 0;
    const uint8_t* bytes = FactoryFileBytes(index, &size);
    // Without bytes the stream has length 0, which PatchLoadFromStream refuses before it locks the
    // engine.
    MemoryStream stream = MemoryStreamOverBytes(bytes, bytes ? size : 0);
    PatchLoadFromStream(instance, &stream);
    const FactoryFileRow* row = FactoryFileRowGet(index);
    if (!row) return instance->patch.name;
    const char* path = row->path;
    // The reference is a 4-byte marker followed by the path pointer itself, not its text, so the
    // row's string must outlive it. memcpy is used because offset 4 need not be aligned for a
    // pointer.
    uint8_t* reference = (uint8_t*)malloc(kPatchCurrentRefFactoryBytes);
    if (reference) {
        uint32_t marker = kPatchCurrentRefFactory;
        memcpy(reference, &marker, 4);
        memcpy(reference + 4, &path, sizeof path);
    }
    // When the allocation failed this stores null, so the previous patch's reference does not
    // linger.
    PatchReplaceCurrentRef(instance, reference);
    const char* file = strrchr(path, '/');
    file = file ? file + 1 : path;
    // Cuts at the first dot, unlike PatchNameFromPath: "Bass/Deep.v2.synthpatch" becomes "Deep",
    // not "Deep.v2".
    size_t length = strcspn(file, ".");
    if (length > kPatchNameBytes - 1) length = kPatchNameBytes - 1;
    GlobalParameterMutexLock();
    memset(instance->patch.name, 0, kPatchNameBytes);
    memcpy(instance->patch.name, file, length);
    GlobalParameterMutexUnlock();
    // Points into the instance, so the text changes with the next load or rename.
    return instance->patch.name;
}

// --- Publishing ------------------------------------------------------------------

void PatchPublishParameters(MyPlugin* instance, bool unlockEngineMutex) {
    // The reset request and the copy of the values share one hold of the lock. Callers that pass
    // true already hold the engine mutex, so the order is engine mutex first, then this lock;
    // taking them the other way round could deadlock.
    GlobalParameterMutexLock();
    EngineRequestReset(&instance->synth);
    memcpy(instance->synth.values, instance->patch.values, sizeof instance->synth.values);
    GlobalParameterMutexUnlock();
    if (unlockEngineMutex) pthread_mutex_unlock(&instance->synth.engineMutex);
    // Host listeners may call back into the instrument: no library lock is
    // held while they hear of the new values.
    const PatchHostHooks& hooks = PatchHostHooksTable;
    if (hooks.publish) hooks.publish(hooks.user, instance);
}

// --- Init patch --------------------------------------------------------------------

void PatchInitialise(MyPlugin* instance) {
    char32_t* choice = SettingsReadString(U"CustomInitPatch", 0);
    bool empty = choice && choice[0] == 'e' && choice[1] == 0;
    // No setting or "!" means the built-in init, "e" the empty patch, and anything else is a path
    // to a patch file.
    bool builtIn = !choice || (choice[0] == '!' && choice[1] == 0);
    if (!empty && !builtIn) {
        // A custom init patch fails silently and is not remembered as the
        // patch's file; the built-in init takes its place when it fails.
        bool loaded = PatchLoadFromFile(instance, FileOpenRead(choice), nullptr, false);
        // Freed only now, because choice served as the path for the open above.
        free(choice);
        if (loaded) return;
    } else {
        free(choice);
    }
    SynthState* synth = &instance->synth;
    // Same sequence as a load: lock, free the old curves, create defaults, then publish, which
    // releases this mutex.
    pthread_mutex_lock(&synth->engineMutex);
    EngineMessageFlushToZero(synth, kEngineMessageShapesFree, 0, nullptr);
    EngineMessageFlushToZero(synth, kEngineMessageShapesCreate, 0, nullptr);
    GlobalParameterMutexLock();
    memset(instance->patch.name, 0, kPatchNameBytes);
    strcpy(instance->patch.name, "init");
    // The empty choice takes each parameter's hostDefault. The built-in init takes initDefault,
    // and so does a custom patch that failed to load, since empty is false then.
    for (int i = 0; i < kParameterCount; i++)
        instance->patch.values[i] = empty ? ParameterTable[i].hostDefault : ParameterTable[i].initDefault;
    GlobalParameterMutexUnlock();
    PatchPublishParameters(instance, true);
}

// --- Bug report ----------------------------------------------------------------------

void BugReportCreate(MyPlugin* instance) {
    // A message only: no report is assembled, so nothing of the instance
    // (its engine state, pointers or paths) can be written or sent.
    LibraryShowError(instance, kBugReportTextUnavailable);
}
