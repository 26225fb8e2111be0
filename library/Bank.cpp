// Map: texts - the job record, cancel and linger - entry names - export -
// import: checking pass, destination and question, import pass - the job's
// start, finish and stop.
#include "library/Bank.h"

#include "engine/PluginInstance.h"
#include "library/File.h"
#include "library/LibraryDialog.h"
#include "library/Patch.h"
#include "library/PatchDatabase.h"
#include "library/SampleDatabase.h"
#include "library/Settings.h"
#include "library/Thread.h"
#include "library/WideString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

const char kBankTextInvalid[] =
    "The selected file does not contain a valid Tessary bank.\r\nMaybe it was saved by a newer version?";
const char kBankTextWriteError[] = "The files to extract could not be saved. The bank was not imported.";

static const char kBankTextNotAccessed[] = "The selected file could not be accessed.";
static const char kBankTextBankNotAccessed[] = "The bank file could not be accessed. The bank was not imported.";
static const char kBankTextOutputError[] = "The selected output file could not be accessed. The bank was not saved.";
static const char kBankTextFolderError[] = "The selected patch folder could not be accessed. The bank was not saved.";
static const char kBankTextNoPatches[] = "No patches were found in the folder. The bank was not saved.";
static const char kBankTextImporting[] = "Bank import in progress.";
static const char kBankTextExporting[] = "Bank export in progress.";
static const char kBankDefaultName[] = "Imported Bank";
static const char kBankPatchSuffix[] = ".synthpatch";

std::atomic<uint32_t> bankJobLingerMilliseconds{3000};

// --- The job record --------------------------------------------------------------

struct BankJob {
    ThreadRecord thread;
    MyPlugin* instance;
    bool exporting;
    std::string bankPath;
    std::string exportFolder;
    std::string patchesFolder; // "UserPatches" when the job started; empty when unset
    const char* progressText;
    std::mutex mutex; // guards question and the cancel wake-up
    std::condition_variable wake;
    LibraryQuestion* question; // the question being asked, or null
};

static bool BankCancelled(const BankJob* job) { return std::atomic_ref<uint8_t>(job->instance->jobCancel).load() != 0; }

// The finished job's page stays up a moment; teardown cuts the wait short.
static void BankJobLinger(BankJob* job) {
    std::unique_lock<std::mutex> lock(job->mutex);
    job->wake.wait_for(lock, std::chrono::milliseconds(bankJobLingerMilliseconds.load()),
                       [job] { return BankCancelled(job); });
}

static bool BankJobAsk(BankJob* job, const char* text) {
    LibraryQuestion* question = LibraryQuestionCreate(text);
    if (!question) return false;
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        if (BankCancelled(job)) {
            LibraryQuestionRelease(question);
            return false;
        }
        job->question = question;
    }
    bool yes = LibraryQuestionAsk(job->instance, question);
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->question = nullptr;
    }
    LibraryQuestionRelease(question);
    return yes && !BankCancelled(job);
}

// --- Entry names -----------------------------------------------------------------------

// One level of a name: a plain file name that cannot climb out of, or hide
// in, the folder it is made in.
static bool BankLevelIsValid(const char* level, size_t length) {
    if (length == 0 || level[0] == '.') return false;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)level[i];
        if (c == '/' || c < 32 || c == 127) return false;
    }
    return true;
}

bool BankEntryNameIsValid(const char name[kBankNameBytes], bool patch) {
    size_t length = strnlen(name, kBankNameBytes);
    if (length == kBankNameBytes) return false;
    int separators = 0;
    size_t levelStart = 0;
    for (size_t i = 0; i < length; i++) {
        if (name[i] != kBankSeparator) continue;
        if (!BankLevelIsValid(name + levelStart, i - levelStart) || ++separators > kBankFolderDepthLimit) return false;
        levelStart = i + 1;
    }
    size_t leafLength = length - levelStart;
    if (!BankLevelIsValid(name + levelStart, leafLength)) return false;
    size_t suffixLength = sizeof kBankPatchSuffix - 1;
    return !patch ||
           (leafLength > suffixLength && !memcmp(name + length - suffixLength, kBankPatchSuffix, suffixLength));
}

static void BankHeaderInitialise(BankEntryHeader* header, uint64_t kind, uint64_t payloadLength,
                                 const std::string& name) {
    memset(header, 0, sizeof *header);
    header->magic = kBankEntryMagic;
    header->kind = kind;
    header->payloadLength = payloadLength;
    memcpy(header->name, name.data(), name.size());
}

enum BankCopyResult { kBankCopyDone, kBankCopyCancelled, kBankCopyReadFailed, kBankCopyWriteFailed };

// length bytes from one descriptor to the other in chunks, testing the
// cancel request before each chunk.
static BankCopyResult BankCopy(BankJob* job, int from, int to, uint64_t length) {
    uint8_t chunk[kBankCopyChunkBytes];
    while (length > 0) {
        if (BankCancelled(job)) return kBankCopyCancelled;
        uint64_t count = length < sizeof chunk ? length : sizeof chunk;
        if (!FileReadExact(from, chunk, count)) return kBankCopyReadFailed;
        if (!FileWriteExact(to, chunk, count)) return kBankCopyWriteFailed;
        length -= count;
    }
    return kBankCopyDone;
}

// --- Export ------------------------------------------------------------------------------

struct BankExportState {
    int out;
    bool outputError;
    bool folderError;
    uint64_t patchesWritten;
};

static bool BankExportStopped(BankJob* job, const BankExportState* state) {
    return state->outputError || state->folderError || BankCancelled(job);
}

static void BankExportPatch(BankJob* job, BankExportState* state, const std::string& path, const std::string& name) {
    int in = FileOpenReadBytes(path.c_str(), true);
    if (in < 0) {
        state->folderError = true;
        return;
    }
    uint64_t size = 0;
    // A file the patch loader would refuse is no patch of the bank.
    if (!FileGetSize(in, &size) || size < kPatchFileBlockBytes || size > kPatchFileSizeLimit) {
        FileClose(in);
        return;
    }
    state->patchesWritten++;
    BankEntryHeader header;
    BankHeaderInitialise(&header, kBankEntryPatch, size, name);
    if (!FileWriteExact(state->out, &header, sizeof header)) {
        state->outputError = true;
    } else {
        BankCopyResult result = BankCopy(job, in, state->out, size);
        if (result == kBankCopyReadFailed) state->folderError = true;
        if (result == kBankCopyWriteFailed) state->outputError = true;
    }
    FileClose(in);
}

static void BankExportFolder(BankJob* job, BankExportState* state, const std::string& folder, const std::string& prefix,
                             int depth) {
    char32_t* pattern = WCharStringFromCString((folder + "/*").c_str(), -1);
    FileDirectoryIterator iterator;
    FileDirectoryOpen(&iterator, pattern);
    free(pattern);
    if (!iterator.handle) state->folderError = true;
    char32_t* wideName;
    bool isFolder, isFile;
    while (!BankExportStopped(job, state) && FileDirectoryNext(&iterator, &wideName, &isFolder, &isFile)) {
        char* narrow = WCharStringNarrow(wideName);
        std::string name = narrow ? narrow : "";
        free(narrow);
        // Names the importer would refuse are left out rather than spoiling
        // the bank. So are links: a link to the folder itself or above would
        // pack the tree again and again, and any link may lead out of the
        // folder the user chose.
        if (name.empty() || name[0] == '.' || !BankLevelIsValid(name.data(), name.size()) || iterator.link) continue;
        std::string path = folder + "/" + name;
        std::string entryName = prefix + name;
        size_t suffixLength = sizeof kBankPatchSuffix - 1;
        if (isFile) {
            if (name.size() >= 12 && !name.compare(name.size() - suffixLength, suffixLength, kBankPatchSuffix) &&
                entryName.size() <= kBankNameBytes - 2)
                BankExportPatch(job, state, path, entryName);
        } else if (isFolder && depth < kBankFolderDepthLimit && entryName.size() < kBankNameBytes - 1) {
            BankEntryHeader header;
            BankHeaderInitialise(&header, kBankEntryFolder, 0, entryName);
            if (!FileWriteExact(state->out, &header, sizeof header)) {
                state->outputError = true;
                break;
            }
            BankExportFolder(job, state, path, entryName + kBankSeparator, depth + 1);
        }
    }
    FileDirectoryClose(&iterator);
}

static const char* BankExport(BankJob* job) {
    // The bank is written beside its final place and renamed over it only
    // when whole, so a failure never leaves a partial bank or harms an old one.
    static std::atomic<uint32_t> temporaryCounter;
    size_t slash = job->bankPath.rfind('/');
    std::string folder = slash == std::string::npos ? std::string("./") : job->bankPath.substr(0, slash + 1);
    char name[48];
    snprintf(name, sizeof name, ".bank-%ld-%u.tmp", (long)getpid(), temporaryCounter.fetch_add(1));
    std::string temporary = folder + name;
    FileRemoveStaleTemporaries(folder.c_str());
    BankExportState state = {};
    state.out = FileCreateExclusiveBytes(temporary.c_str());
    if (state.out < 0) {
        state.outputError = true;
    } else {
        BankExportFolder(job, &state, job->exportFolder, std::string(), 0);
        if (fsync(state.out) != 0) state.outputError = true;
        if (FileClose(state.out) != 0) state.outputError = true;
    }
    const char* error = nullptr;
    if (state.outputError)
        error = kBankTextOutputError;
    else if (state.folderError)
        error = kBankTextFolderError;
    else if (state.patchesWritten == 0)
        error = kBankTextNoPatches;
    else if (!BankCancelled(job) && rename(temporary.c_str(), job->bankPath.c_str()) != 0)
        error = kBankTextOutputError;
    if (error || BankCancelled(job)) {
        if (state.out >= 0) unlink(temporary.c_str());
        return BankCancelled(job) ? nullptr : error;
    }
    BankJobLinger(job);
    return nullptr;
}

// --- Import: checking pass ---------------------------------------------------------------

struct BankSummary {
    uint64_t patches, folders, samples;
    uint64_t patchBytes, sampleBytes;
};

static bool BankHeaderIsValid(const BankEntryHeader* header) {
    if (header->magic != kBankEntryMagic || header->payloadLength >= kBankPayloadLimit) return false;
    switch (header->kind) {
        case kBankEntryFolder: return header->payloadLength == 0 && BankEntryNameIsValid(header->name, false);
        case kBankEntryPatch: return BankEntryNameIsValid(header->name, true);
        case kBankEntrySample:
            return strnlen(header->name, kBankNameBytes) < kBankNameBytes && header->sampleId != kSampleIdNone &&
                   header->sampleId != kSampleIdPreview;
        default: return false;
    }
}

enum BankCheck { kBankCheckValid, kBankCheckInvalid, kBankCheckReadFailed };

static BankCheck BankCheckFile(BankJob* job, int fd, BankSummary* summary) {
    struct stat info;
    if (fstat(fd, &info) != 0) return kBankCheckReadFailed;
    uint64_t fileSize = (uint64_t)info.st_size;
    uint64_t position = 0;
    while (!BankCancelled(job)) {
        BankEntryHeader header;
        int64_t got = FileReadUpTo(fd, &header, sizeof header);
        if (got < 0) return kBankCheckReadFailed;
        if (got < (int64_t)sizeof header) break;
        position += sizeof header;
        if (!BankHeaderIsValid(&header)) return kBankCheckInvalid;
        // A payload running past the end would cut the import pass short.
        if (header.payloadLength > fileSize - position) return kBankCheckInvalid;
        switch (header.kind) {
            case kBankEntryPatch:
                summary->patches++;
                summary->patchBytes += header.payloadLength;
                break;
            case kBankEntrySample:
                summary->samples++;
                summary->sampleBytes += header.payloadLength;
                break;
            default: summary->folders++; break;
        }
        if (!FileSeekRelative(fd, (int64_t)header.payloadLength)) return kBankCheckReadFailed;
        position += header.payloadLength;
    }
    return kBankCheckValid;
}

// --- Import: destination and question ----------------------------------------------------

static bool BankPathExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The bank file's name (after its last '/', up to its last '.') below the
// patches folder, with " (2)", " (3)", ... while that folder exists.
static std::string BankDestination(const BankJob* job) {
    size_t slash = job->bankPath.rfind('/');
    std::string name = slash == std::string::npos ? job->bankPath : job->bankPath.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    if (!BankLevelIsValid(name.data(), name.size())) name = kBankDefaultName;
    std::string base = job->patchesFolder + "/" + name;
    std::string destination = base;
    for (int n = 2; BankPathExists(destination) && n < 100000; n++) destination = base + " (" + std::to_string(n) + ")";
    return destination;
}

static std::string BankQuestionText(const BankSummary* summary, const std::string& destination) {
    char text[512];
    snprintf(text, sizeof text, "This bank contains %d patch%s (%.2f MB), %d folder%s and %d sample%s (%.2f MB). ",
             (int)summary->patches, summary->patches == 1 ? "" : "es", (double)summary->patchBytes / 1000000.0,
             (int)(summary->folders + 1), summary->folders == 0 ? "" : "s", (int)summary->samples,
             summary->samples == 1 ? "" : "s", (double)summary->sampleBytes / 1000000.0);
    return std::string(text) + "The bank will be imported to: " + destination + "\r\nContinue?";
}

// --- Import: import pass -------------------------------------------------------------------

// The folder of a name's parent levels below the destination, made as
// needed; each level is opened without following links. -1 on failure.
static int BankOpenParent(int destination, const char* name, const char** leaf, bool makeLeafFolder) {
    int folder = dup(destination);
    const char* levelStart = name;
    for (const char* p = name; folder >= 0; p++) {
        if (*p != kBankSeparator && *p != 0) continue;
        std::string level(levelStart, p);
        if (*p == 0 && !makeLeafFolder) {
            *leaf = levelStart;
            return folder;
        }
        if (mkdirat(folder, level.c_str(), 0775) != 0 && errno != EEXIST) {
            close(folder);
            return -1;
        }
        int next = openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(folder);
        folder = next;
        if (*p == 0) break;
        levelStart = p + 1;
    }
    return folder;
}

struct BankSampleLibrary {
    char* folder;           // the sample library folder, once needed
    SampleIndex known;      // this worker's own copy of the library's ids
    struct stat indexStamp; // index.ini as it was when known was read
    bool stamped;
};

// Rereads the ids when index.ini changed since the last read (another
// instance or process imported meanwhile). Under the database lock.
static void BankSampleLibraryRefresh(BankSampleLibrary* library) {
    struct stat info = {};
    bool present = stat((std::string(library->folder) + "/index.ini").c_str(), &info) == 0;
    bool same = library->stamped && present && info.st_size == library->indexStamp.st_size &&
                info.st_ino == library->indexStamp.st_ino &&
                info.st_mtim.tv_sec == library->indexStamp.st_mtim.tv_sec &&
                info.st_mtim.tv_nsec == library->indexStamp.st_mtim.tv_nsec;
    if (same) return;
    SampleIndexLoadFolder(&library->known, library->folder);
    library->indexStamp = info;
    library->stamped = present;
}

// The library folder (made when it is the default and missing) and the ids
// it holds, when the first sample entry comes.
static bool BankSampleLibraryOpen(BankSampleLibrary* library) {
    library->folder = SampleDatabaseFolder(true);
    if (!library->folder) return false;
    SampleDatabaseLock(library->folder);
    BankSampleLibraryRefresh(library);
    SampleDatabaseUnlock();
    return true;
}

// Copies a sample entry's payload into the library. An orphan file left by
// an interrupted import is replaced: the copy goes to a temporary file that
// is renamed over it.
static const char* BankImportSample(BankJob* job, BankSampleLibrary* library, int fd, const BankEntryHeader* header) {
    static std::atomic<uint32_t> temporaryCounter;
    char suffix[64];
    snprintf(suffix, sizeof suffix, "/.bank-sample-%ld-%u.tmp", (long)getpid(), temporaryCounter.fetch_add(1));
    std::string temporary = library->folder + std::string(suffix);
    int out = FileCreateExclusiveBytes(temporary.c_str());
    if (out < 0) return kBankTextWriteError;
    BankCopyResult copied = BankCopy(job, fd, out, header->payloadLength);
    if (FileClose(out) != 0 && copied == kBankCopyDone) copied = kBankCopyWriteFailed;
    if (copied != kBankCopyDone) {
        unlink(temporary.c_str());
        return copied == kBankCopyCancelled ? nullptr : kBankTextWriteError;
    }
    const char* error = nullptr;
    SampleDatabaseLock(library->folder);
    BankSampleLibraryRefresh(library);
    char name[kBankNameBytes];
    memcpy(name, header->name, sizeof name);
    char fileName[kSampleFileNameBytes];
    SampleFileName(header->sampleId, fileName);
    if (SampleIndexFind(&library->known, header->sampleId)) {
        unlink(temporary.c_str()); // imported by someone else meanwhile
    } else if (rename(temporary.c_str(), (std::string(library->folder) + "/" + fileName).c_str()) != 0) {
        unlink(temporary.c_str());
        error = kBankTextWriteError;
    } else if (SampleDatabaseAppendSection(library->folder, header->sampleId,
                                           header->sampleKind == 1 ? kSampleKindSample : kSampleKindWavetable,
                                           header->sampleSubcategory, name)) {
        error = kBankTextWriteError;
    }
    SampleDatabaseUnlock();
    return error;
}

// Gives the whole file at temporary in folder its name, which must not
// exist yet: an existing file is never replaced.
static bool BankRenameNew(int folder, const char* temporary, const char* name) {
    if (renameat2(folder, temporary, folder, name, RENAME_NOREPLACE) == 0) return true;
    // A file system without the exclusive rename: a hard link fails as
    // exclusively when the name exists.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (linkat(folder, temporary, folder, name, 0) != 0) return false;
    unlinkat(folder, temporary, 0);
    return true;
}

// A patch entry's payload as the file leaf in folder. It is written under a
// temporary name (created exclusively, never through a link) and named only
// when whole, so a full disk or a cut-off bank leaves no truncated patch
// that would look like one. Null on success or when cancelled.
static const char* BankExtractPatch(BankJob* job, int fd, int folder, const char* leaf, uint64_t length) {
    static std::atomic<uint32_t> temporaryCounter;
    char temporary[48];
    snprintf(temporary, sizeof temporary, ".bank-%ld-%u.tmp", (long)getpid(), temporaryCounter.fetch_add(1));
    int out = openat(folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) return kBankTextWriteError;
    outstandingFileHandleCount.fetch_add(1);
    BankCopyResult copied = BankCopy(job, fd, out, length);
    if (FileClose(out) != 0 && copied == kBankCopyDone) copied = kBankCopyWriteFailed;
    if (copied == kBankCopyDone && BankRenameNew(folder, temporary, leaf)) return nullptr;
    unlinkat(folder, temporary, 0);
    return copied == kBankCopyCancelled ? nullptr : kBankTextWriteError;
}

static const char* BankExtract(BankJob* job, int fd, int destination) {
    if (!FileSeekStart(fd)) return kBankTextWriteError;
    BankSampleLibrary library = {};
    const char* error = nullptr;
    while (!error && !BankCancelled(job)) {
        BankEntryHeader header;
        int64_t got = FileReadUpTo(fd, &header, sizeof header);
        if (got < 0) error = kBankTextWriteError;
        if (got < (int64_t)sizeof header) break;
        // Checked again: the file may have changed since the checking pass.
        if (!BankHeaderIsValid(&header)) {
            error = kBankTextInvalid;
            break;
        }
        const char* leaf = nullptr;
        if (header.kind == kBankEntryFolder) {
            int folder = BankOpenParent(destination, header.name, &leaf, true);
            if (folder < 0)
                error = kBankTextWriteError;
            else
                close(folder);
        } else if (header.kind == kBankEntryPatch) {
            int folder = BankOpenParent(destination, header.name, &leaf, false);
            error = folder < 0 ? kBankTextWriteError : BankExtractPatch(job, fd, folder, leaf, header.payloadLength);
            if (folder >= 0) close(folder);
        } else {
            if (!library.folder && !BankSampleLibraryOpen(&library)) {
                error = kBankTextWriteError;
                break;
            }
            if (SampleIndexFind(&library.known, header.sampleId)) {
                if (!FileSeekRelative(fd, (int64_t)header.payloadLength)) error = kBankTextWriteError;
            } else {
                error = BankImportSample(job, &library, fd, &header);
            }
        }
    }
    SampleIndexFree(&library.known);
    free(library.folder);
    return error;
}

static const char* BankImport(BankJob* job) {
    if (job->patchesFolder.empty()) return kBankTextWriteError;
    int fd = FileOpenReadBytes(job->bankPath.c_str(), true);
    if (fd < 0) return kBankTextBankNotAccessed;
    BankSummary summary = {};
    BankCheck check = BankCheckFile(job, fd, &summary);
    const char* error = nullptr;
    if (check == kBankCheckReadFailed) {
        error = kBankTextBankNotAccessed;
    } else if (check == kBankCheckInvalid) {
        error = kBankTextInvalid;
    } else if (!BankCancelled(job)) {
        std::string destination = BankDestination(job);
        std::string question = BankQuestionText(&summary, destination);
        if (BankJobAsk(job, question.c_str())) {
            FolderCreateAll(job->patchesFolder.c_str());
            int folder = -1;
            // A folder made by someone else since the question is not ours to fill.
            if (mkdir(destination.c_str(), 0775) == 0)
                folder = open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (folder < 0) {
                error = kBankTextWriteError;
            } else {
                error = BankExtract(job, fd, folder);
                close(folder);
                if (!error && !BankCancelled(job)) BankJobLinger(job);
            }
        }
    }
    FileClose(fd);
    return BankCancelled(job) ? nullptr : error;
}

static void BankJobWorker(uint64_t argument) {
    BankJob* job = (BankJob*)argument;
    const char* error = job->exporting ? BankExport(job) : BankImport(job);
    // Read by the main thread only after the join.
    job->instance->jobError = error;
}

// --- Start, finish, stop ------------------------------------------------------------------

bool BankJobStart(MyPlugin* instance, const char32_t* exportFolder, int fd, const char32_t* path) {
    if (fd < 0) {
        LibraryShowError(instance, kBankTextNotAccessed);
        return false;
    }
    FileClose(fd);
    return BankJobStartPath(instance, exportFolder, path);
}

bool BankJobStartPath(MyPlugin* instance, const char32_t* exportFolder, const char32_t* path) {
    if (instance->jobStarted) return false;
    char* bankPath = WCharStringNarrow(path);
    char* folder = exportFolder ? WCharStringNarrow(exportFolder) : nullptr;
    char32_t* patches = SettingsReadString(U"UserPatches", 0);
    char* patchesNarrow = patches ? WCharStringNarrow(patches) : nullptr;
    free(patches);
    bool ok = bankPath && (!exportFolder || folder);
    BankJob* job = ok ? new (std::nothrow) BankJob : nullptr;
    if (job) {
        job->instance = instance;
        job->exporting = exportFolder != nullptr;
        job->bankPath = bankPath;
        if (folder) job->exportFolder = folder;
        if (patchesNarrow) job->patchesFolder = patchesNarrow;
        while (job->patchesFolder.size() > 1 && job->patchesFolder.back() == '/') job->patchesFolder.pop_back();
        job->progressText = job->exporting ? kBankTextExporting : kBankTextImporting;
        job->question = nullptr;
        job->thread = ThreadRecord{};
    }
    free(bankPath);
    free(folder);
    free(patchesNarrow);
    if (!job) {
        if (!ok) LibraryShowError(instance, kBankTextNotAccessed);
        return false;
    }
    std::atomic_ref<uint8_t>(instance->jobCancel).store(0);
    instance->jobError = nullptr;
    if (ThreadCreate(&job->thread, BankJobWorker, (uint64_t)job) != 0) {
        ThreadRelease(&job->thread);
        delete job;
        LibraryShowError(instance, kBankTextNotAccessed);
        return false;
    }
    instance->jobRecord = job;
    instance->jobThread = (pthread_t)job->thread.thread;
    instance->jobStarted = 1;
    instance->jobJoined = 0;
    LibraryOpenJobPage(instance, job->progressText);
    return true;
}

static void BankJobRelease(MyPlugin* instance) {
    BankJob* job = (BankJob*)instance->jobRecord;
    ThreadRelease(&job->thread);
    delete job;
    instance->jobRecord = nullptr;
    instance->jobJoined = 0;
    instance->jobStarted = 0;
}

bool BankJobFinish(MyPlugin* instance) {
    BankJob* job = (BankJob*)instance->jobRecord;
    if (!job) return true;
    if (!instance->jobJoined) {
        if (!ThreadTryJoin(&job->thread)) return false;
        instance->jobJoined = 1;
    }
    BankJobRelease(instance);
    SampleDatabaseReloadIndex();
    PatchDatabaseRebuild(instance);
    if (instance->jobError) {
        const char* error = instance->jobError;
        instance->jobError = nullptr;
        LibraryShowError(instance, error);
    }
    return true;
}

void BankJobStop(MyPlugin* instance) {
    BankJob* job = (BankJob*)instance->jobRecord;
    if (!job) {
        instance->jobStarted = 0;
        instance->jobJoined = 0;
        return;
    }
    // A question already posted is answered No and its alert closed; one the
    // worker posts after the cancel is dropped once the worker is joined.
    LibraryCancelQuestions(instance);
    {
        // Under the job's mutex, so a worker about to wait cannot miss it.
        std::lock_guard<std::mutex> lock(job->mutex);
        std::atomic_ref<uint8_t>(instance->jobCancel).store(1);
        if (job->question) LibraryQuestionCancel(job->question);
        job->wake.notify_all();
    }
    ThreadJoin(&job->thread);
    LibraryCancelQuestions(instance);
    BankJobRelease(instance);
    instance->jobError = nullptr;
}

const char* BankJobProgressText(const MyPlugin* instance) {
    const BankJob* job = (const BankJob*)instance->jobRecord;
    return job ? job->progressText : nullptr;
}
