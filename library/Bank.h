// Banks (.synthbank): a folder of user patches with its sub-folders, and any
// library samples, packed into one file of entries. Export packs a folder
// below "UserPatches"; import unpacks a bank into a new folder below
// "UserPatches" and adds its samples to the sample library. Both run on a
// worker thread of the instance while the editor shows the job page; the
// import asks for confirmation from that thread through the dialog seam
// (LibraryDialog.h).
//
// Every bank is outside input: the import checks the whole file before it
// writes anything, refuses any name that could leave the destination
// folder, creates every file exclusively without following links, and
// never writes into a folder that already exists. The export walks the
// folder without following links, writes a temporary file and renames it
// over the bank only when it succeeded.
//
// Threads: BankJobStart, BankJobFinish and BankJobStop run on the main
// thread; the worker touches only its job, its own descriptors, the file
// system, the sample library through the database lock, and the instance's
// jobError and jobCancel.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct MyPlugin;

constexpr uint64_t kBankEntryMagic = 0x58F2B8D640265C53ull;
enum : uint64_t {
    kBankEntryPatch = 100,
    kBankEntrySample = 101,
    kBankEntryFolder = 102,
};
constexpr uint64_t kBankPayloadLimit = 268435456; // 2^28: payloads stay below it
constexpr size_t kBankNameBytes = 256;
constexpr char kBankSeparator = 0x1C; // between folder levels of a name
// The exporter enters sub-folders while the depth is below this, so a name
// holds at most this many separators, and the importer accepts exactly that.
constexpr int kBankFolderDepthLimit = 4;
constexpr uint64_t kBankCopyChunkBytes = 4096;

struct BankEntryHeader {
    uint64_t magic;            // kBankEntryMagic
    uint64_t kind;             // kBankEntryPatch, kBankEntrySample or kBankEntryFolder
    uint64_t payloadLength;    // bytes behind the header; 0 for a folder
    uint64_t sampleId;         // samples only
    uint32_t sampleKind;       // samples: 1 "sample", otherwise "wavetable"
    int32_t sampleSubcategory; // samples only
    char name[kBankNameBytes]; // zero-terminated; patches and folders: the path below the bank's
                               // root, levels separated by kBankSeparator; samples: the display name
};
static_assert(sizeof(BankEntryHeader) == 296, "BankEntryHeader is a 296-byte file format");

extern const char kBankTextInvalid[];    // "The selected file does not contain a valid Tessary bank. ..."
extern const char kBankTextWriteError[]; // "The files to extract could not be saved. The bank was not imported."

// How long a finished job keeps its page open (3 s; tools and tests set 0).
// The wait ends at once when the instance is torn down.
extern std::atomic<uint32_t> bankJobLingerMilliseconds;

// The completion of the bank file panels. fd is the panel's descriptor
// (negative when the open failed: the error is shown), closed here; the
// worker opens path again. exportFolder names the folder to export, or null
// for an import. Opens the job page with its progress text. False when no
// job was started (one job at a time per instance).
bool BankJobStart(MyPlugin* instance, const char32_t* exportFolder, int fd, const char32_t* path);
// The same without a panel's descriptor (tools).
bool BankJobStartPath(MyPlugin* instance, const char32_t* exportFolder, const char32_t* path);
// Polled while the job page is open: true once the job is over, after the
// sample index and patch database are reloaded and any error is shown.
// Never blocks on the worker.
bool BankJobFinish(MyPlugin* instance);
// Instance teardown: cancel (answering a pending question No), join, free.
// Leaves no message.
void BankJobStop(MyPlugin* instance);
// The job page's progress text, or null without a job.
const char* BankJobProgressText(const MyPlugin* instance);

// A patch (patch set) or folder name of a bank entry: terminated within the
// field, at most kBankFolderDepthLimit separators, every level a plain file
// name (not empty, not starting with '.', without '/' or control bytes), and
// for a patch a last level ending ".synthpatch".
bool BankEntryNameIsValid(const char name[kBankNameBytes], bool patch);
