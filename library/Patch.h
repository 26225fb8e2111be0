// Patch files (.synthpatch) and the current patch of an instance: save, load
// from a file, the resource pack or memory, the init patch, publishing loaded
// values to the host, and the bug report.
//
// A .synthpatch file is a PatchFileBlock (16,120 bytes) followed by the curve
// stream of engine message 65.
//
// Threads: main thread. Curve data is replaced only under the instance's
// engine mutex; parameter values are copied under the global parameter mutex
// taken inside it (engine mutex, then global parameter mutex, then the
// instrument's mutex, which only the host seam takes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Stream.h"
#include "engine/PatchRecord.h"

struct MyPlugin;

constexpr uint64_t kPatchFileMagic = 0x58F2B8D640265C54ull;
constexpr uint64_t kPatchFileVersion = 24;      // written
constexpr uint64_t kPatchFileVersionLimit = 25; // accepted below this
constexpr uint64_t kPatchFileBlockBytes = 16120;
constexpr uint64_t kPatchFileSizeLimit = 16777215;  // 2^24 - 1, the largest file loaded
constexpr uint32_t kPatchCurrentRefFactory = 43;    // '+': first unit of a factory reference
constexpr size_t kPatchCurrentRefFactoryBytes = 12; // {u32 43, pointer to the row's path}

extern const char kPatchTextNotSaved[];     // "The selected file could not be written. ..."
extern const char kPatchTextNotAccessed[];  // "The selected file could not be accessed. ..."
extern const char kPatchTextNotSupported[]; // "The selected file did not contain a supported patch."
extern const char kBugReportTextUnavailable[];

// The block that opens a .synthpatch file (little-endian, no padding).
struct PatchFileBlock {
    uint64_t magic;                 // kPatchFileMagic
    uint64_t version;               // 24 written, 0-24 accepted
    char name[kPatchNameBytes];     // last byte forced to 0 when loaded
    float values[kPatchValueCount]; // 0-275 the parameters; the rest carried unchanged
    uint32_t zero;
};
static_assert(sizeof(PatchFileBlock) == kPatchFileBlockBytes, "PatchFileBlock is a 16,120-byte file format");
static_assert(offsetof(PatchFileBlock, name) == 16 && offsetof(PatchFileBlock, values) == 116 &&
                  offsetof(PatchFileBlock, zero) == 16116,
              "PatchFileBlock layout");

// How loaded values reach the host: a hook table of the shape every seam has
// (engine/PluginHooks.h), filled by the product's wiring at start-up (the
// editor fills setFromUI when it starts). Main thread.
struct PatchHostHooks {
    void* user; // handed to every entry

    // After a patch's values were made current, with no library lock held.
    // The instrument's InstrumentPublishParameters (which takes the global
    // parameter mutex, then its own, stores every value in global element 0
    // and notifies listeners). Null without an instrument (tests, tools).
    void (*publish)(void* user, MyPlugin* instance);
    // The editor's single parameter write (ParameterSetFromUI), used by the
    // randomiser and the blend. Null: the value is stored under the global
    // parameter mutex and the whole patch is published once at the end.
    void (*setFromUI)(void* user, MyPlugin* instance, int parameter, float value);
};
extern PatchHostHooks PatchHostHooksTable;

// One parameter changed by an editor command (randomise, vary, blend):
// through PatchHostHooksTable.setFromUI when installed, else stored under
// the global parameter mutex. After a run of them, PatchParameterEditsFinish
// publishes the whole patch once when there is no editor write to have done
// it.
void PatchParameterSetFromUI(MyPlugin* instance, int parameter, float value);
void PatchParameterEditsFinish(MyPlugin* instance);

bool PatchRecordIsValid(const PatchRecord* record);
bool PatchFileBlockIsValid(const PatchFileBlock* block);
// Parameters 0-275 cleaned (NaN and infinities 0, continuous clamped to
// [0, 1], discrete floored into their range); version set to 24.
void PatchRecordSanitise(PatchRecord* record);

// Message 65 / 66 with record after clearing its error flag; true when it
// stays clear. The caller holds the engine mutex around a load.
bool PatchSaveEngineState(MyPlugin* instance, StreamRecord* record);
bool PatchLoadEngineState(MyPlugin* instance, StreamRecord* record);

// The whole .synthpatch image of the current patch into out (appended).
// False, with nothing usable in out, when the curve data failed to serialise.
bool PatchBuildFileImage(MyPlugin* instance, ByteBuffer* out);

// Writes the current patch. With a path the file at path is replaced whole
// (temporary file, flush, rename), so a failed save leaves the old file
// intact; without one the image is written to fd. Shows the not-saved text
// on failure. With setName the patch is renamed after the file.
bool PatchSaveToFile(MyPlugin* instance, int fd, const char32_t* path, bool setName);
// The save-patch panel's completion: closes fd (lowering the open count) and
// updates the patch database entry on success.
void PatchSaveCallback(MyPlugin* instance, bool setName, int fd, const char32_t* path);

bool PatchLoadFromStream(MyPlugin* instance, MemoryStream* stream);
// Always closes a valid fd (lowering the count); remembers path in
// currentPatchRef on success when given.
bool PatchLoadFromFile(MyPlugin* instance, int fd, const char32_t* path, bool showErrors);
bool PatchLoadFromPath(MyPlugin* instance, const char32_t* path, bool showErrors);
// Factory patch index (0-104); returns the patch name (the instance's).
const char* PatchLoadFactory(MyPlugin* instance, uint64_t index);

// Make the patch's values current and tell the host. With unlockEngineMutex
// the caller holds the engine mutex, which is released once the values are
// copied and before the host hears of them.
void PatchPublishParameters(MyPlugin* instance, bool unlockEngineMutex);

// Reset the current patch to the init patch chosen by "CustomInitPatch".
void PatchInitialise(MyPlugin* instance);

// Editor command 7: tells that the bug reporter is not available; nothing
// of the instance is assembled, written or sent.
void BugReportCreate(MyPlugin* instance);

// The file name of a path (after the last '/' or '\') as a patch name: a
// final ".synthpatch" dropped, at most 99 characters, every unit of 128 or
// more (or below 0) replaced by '?'.
void PatchNameFromPath(const char32_t* path, char name[kPatchNameBytes]);
