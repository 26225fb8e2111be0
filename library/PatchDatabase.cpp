// Map: list and rating table helpers - probe and entries - factory rows and
// folder scan - the database file (parse, load with fallback, write) -
// rebuild, update and rating.
#include "library/PatchDatabase.h"

#include "base/Hash.h"
#include "engine/EngineMessage.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"
#include "library/FactoryFiles.h"
#include "library/File.h"
#include "library/LibraryDialog.h"
#include "library/Patch.h"
#include "library/Settings.h"
#include "library/WideString.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <utility>

const char kPatchDatabaseFileName[] = "Patch Database.dat";
const char kPatchDatabaseBackupName[] = "Patch Database Backup.dat";
const char kPatchDatabaseTextNotWritten[] = "The patch database could not be updated (P1).";
const char kPatchDatabaseTextNotCreated[] = "The patch database could not be updated (P2).";

PatchList patchList;
PatchRatingTable patchRatings;
PatchDatabaseHooks PatchDatabaseHooksTable;

// Kind 2 closes every file this system writes: {u64 write number, 0, 2, six
// zero bytes}, 16 bytes that readers of the format skip as an unknown kind.
// A file that ends with it was written whole, and of two such files the
// higher number is the newer; a file cut anywhere, even between two
// records, has lost it.
enum : uint8_t { PatchRecordKindRating = 0, PatchRecordKindUser = 1, PatchRecordKindWriteMark = 2 };
constexpr uint64_t kPatchUserRecordHeaderBytes = 16;

// --- List and rating table ------------------------------------------------------

static bool PatchListAppend(const PatchListEntry& entry) {
    if (patchList.count == patchList.capacity) {
        uint64_t capacity = patchList.capacity * 2 > patchList.count + 1 ? patchList.capacity * 2 : patchList.count + 1;
        void* grown = realloc(patchList.entries, capacity * sizeof(PatchListEntry));
        if (!grown) return false;
        patchList.entries = (PatchListEntry*)grown;
        patchList.capacity = capacity;
    }
    patchList.entries[patchList.count++] = entry;
    return true;
}

static int PatchListCompareHash(const void* a, const void* b) {
    uint64_t ha = ((const PatchListEntry*)a)->hash, hb = ((const PatchListEntry*)b)->hash;
    return ha < hb ? -1 : ha > hb;
}

static int PatchRatingCompareHash(const void* a, const void* b) {
    uint64_t ha = ((const PatchRatingRecord*)a)->hash, hb = ((const PatchRatingRecord*)b)->hash;
    return ha < hb ? -1 : ha > hb;
}

static void PatchListSort(void) {
    if (patchList.count > 1) qsort(patchList.entries, patchList.count, sizeof(PatchListEntry), PatchListCompareHash);
}

static void PatchRatingSort(void) {
    if (patchRatings.count > 1)
        qsort(patchRatings.records, patchRatings.count, sizeof(PatchRatingRecord), PatchRatingCompareHash);
}

static bool PatchRatingAppend(const PatchRatingRecord& record) {
    if (patchRatings.count == patchRatings.capacity) {
        uint64_t capacity =
            patchRatings.capacity * 2 > patchRatings.count + 1 ? patchRatings.capacity * 2 : patchRatings.count + 1;
        void* grown = realloc(patchRatings.records, capacity * sizeof(PatchRatingRecord));
        if (!grown) return false;
        patchRatings.records = (PatchRatingRecord*)grown;
        patchRatings.capacity = capacity;
    }
    patchRatings.records[patchRatings.count++] = record;
    return true;
}

static PatchRatingRecord* PatchRatingLookup(uint64_t hash) {
    uint64_t low = 0, high = patchRatings.count;
    while (low < high) {
        uint64_t middle = low + (high - low) / 2;
        if (patchRatings.records[middle].hash < hash)
            low = middle + 1;
        else
            high = middle;
    }
    return low < patchRatings.count && patchRatings.records[low].hash == hash ? &patchRatings.records[low] : nullptr;
}

uint32_t PatchRatingFind(uint64_t hash) {
    PatchRatingRecord* record = PatchRatingLookup(hash);
    return record ? record->rating : 0;
}

void PatchListEntryFreeStrings(PatchListEntry* entry) {
    free(entry->path);
    free(entry->folder);
    free(entry->name);
    free(entry->author);
    entry->path = entry->folder = entry->name = entry->author = nullptr;
}

void PatchDatabaseFreeList(void) {
    for (uint64_t i = 0; i < patchList.count; i++) PatchListEntryFreeStrings(&patchList.entries[i]);
    free(patchList.entries);
    patchList = PatchList{};
}

// The highest write number seen in the files or written (0 = none yet).
static uint64_t patchDatabaseWriteNumber = 0;

void PatchDatabaseFreeAll(void) {
    PatchDatabaseFreeList();
    patchDatabaseWriteNumber = 0;
    free(patchRatings.records);
    patchRatings = PatchRatingTable{};
}

void PatchBrowserFree(MyPlugin* instance) {
    const PatchDatabaseHooks& hooks = PatchDatabaseHooksTable;
    if (instance->browser && hooks.browserFree) hooks.browserFree(hooks.user, instance);
}

static void PatchDatabaseRefreshBrowsers(void) {
    const PatchDatabaseHooks& hooks = PatchDatabaseHooksTable;
    if (!hooks.browserRebuildView) return;
    for (uint64_t i = 0; i < PluginProcess.instanceList.count; i++) {
        MyPlugin* instance = PluginProcess.instanceList.items[i];
        if (instance->browser) hooks.browserRebuildView(hooks.user, instance);
    }
}

void CurrentDateText(char32_t out[24]) { FileDateText((int64_t)time(nullptr), out); }

// --- Probe and entries -------------------------------------------------------------

char32_t* PatchProbe(MemoryStream* stream, uint64_t* hash) {
    uint64_t size = stream->size >= stream->position ? stream->size - stream->position : 0;
    const uint8_t* bytes = stream->base + stream->position;
    uint64_t magic;
    if (size < kPatchFileBlockBytes) return nullptr;
    memcpy(&magic, bytes, sizeof magic);
    if (magic != kPatchFileMagic) return nullptr;
    // A scratch engine state reads the curve stream exactly as a load would.
    SynthState* scratch = (SynthState*)calloc(1, sizeof(SynthState));
    if (!scratch) return nullptr;
    MemoryStream rest = MemoryStreamOverBytes(bytes + kPatchFileBlockBytes, size - kPatchFileBlockBytes);
    StreamRecord record = StreamRecordForReading(&rest);
    EngineMessageFlushToZero(scratch, kEngineMessageShapesLoad, 0, &record);
    char32_t* author = nullptr;
    if (record.error == 0 && scratch->shapes) {
        char text[kShapeAuthorBytes];
        memcpy(text, scratch->shapes->author, sizeof text);
        text[sizeof text - 1] = 0;
        author = WCharStringFromCString(strcmp(text, "author") == 0 ? "--" : text, -1);
        *hash = HashFNV1a64(bytes, size);
    }
    EngineMessageFlushToZero(scratch, kEngineMessageShapesFree, 0, nullptr);
    free(scratch);
    return author;
}

static char32_t* PatchWideSlice(const char32_t* from, const char32_t* to) {
    size_t length = (size_t)(to - from);
    char32_t* text = (char32_t*)calloc(length + 1, sizeof(char32_t));
    if (text) memcpy(text, from, length * sizeof(char32_t));
    return text;
}

void PatchListEntrySplitPath(PatchListEntry* entry) {
    free(entry->folder);
    free(entry->name);
    const char32_t* path = entry->path;
    const char32_t* end = path + WCharStringLength(path);
    const char32_t* lastSlash = nullptr;
    for (const char32_t* p = path; p < end; p++)
        if (*p == '/') lastSlash = p;
    const char32_t* file = lastSlash ? lastSlash + 1 : path;
    // The extension's '.' must lie in the file name: a folder "My.Patches"
    // or a name without '.' keeps the whole file name.
    const char32_t* dot = nullptr;
    for (const char32_t* p = file; p < end; p++)
        if (*p == '.') dot = p;
    entry->name = PatchWideSlice(file, dot ? dot : end);
    const char32_t* folderStart = path;
    if (lastSlash) {
        for (const char32_t* p = path; p < lastSlash; p++)
            if (*p == '/') folderStart = p + 1;
    }
    entry->folder = PatchWideSlice(folderStart, lastSlash ? lastSlash : folderStart);
}

PatchListAddResult PatchListAddFile(const char32_t* path, const char32_t* date) {
    int fd = FileOpenRead(path);
    if (fd < 0) return kPatchListReadFailed;
    uint64_t size = 0;
    uint8_t* data = nullptr;
    char32_t* author = nullptr;
    uint64_t hash = 0;
    PatchListAddResult result = kPatchListNotAPatch;
    if (!FileGetSize(fd, &size)) {
        result = kPatchListReadFailed;
    } else if (size >= kPatchFileBlockBytes && size <= kPatchFileSizeLimit) {
        if (!(data = (uint8_t*)malloc(size)) || !FileReadExact(fd, data, size)) {
            result = kPatchListReadFailed;
        } else {
            MemoryStream stream = MemoryStreamOverBytes(data, size);
            author = PatchProbe(&stream, &hash);
        }
    }
    free(data);
    FileClose(fd);
    if (!author) return result;
    PatchListEntry entry = {};
    entry.path = WCharStringDuplicate(path);
    entry.author = author;
    size_t i = 0;
    for (; date && date[i] && i < 23; i++) entry.date[i] = date[i];
    entry.date[i] = 0;
    entry.hash = hash;
    entry.sequence = patchList.sequence;
    entry.rating = PatchRatingFind(hash);
    if (entry.path) PatchListEntrySplitPath(&entry);
    if (!entry.path || !entry.name || !entry.folder || !PatchListAppend(entry)) {
        PatchListEntryFreeStrings(&entry);
        return kPatchListReadFailed;
    }
    return kPatchListAdded;
}

void PatchListAddFactory(void) {
    uint64_t count = FactoryFileCount();
    for (uint64_t row = 0; row < count; row++) {
        const FactoryFileRow* file = FactoryFileRowGet(row);
        PatchListEntry entry = {};
        const char* category = strncmp(file->path, "patches/", 8) == 0 ? file->path + 8 : file->path;
        const char* slash = strchr(category, '/');
        entry.folder = WCharStringFromCString(category, slash ? (int64_t)(slash - category) : -1);
        entry.name = WCharStringDuplicate(file->displayName);
        uint64_t size = 0;
        const uint8_t* bytes = FactoryFileBytes(row, &size);
        if (bytes) {
            MemoryStream stream = MemoryStreamOverBytes(bytes, size);
            entry.author = PatchProbe(&stream, &entry.hash);
        }
        entry.factoryIndex = row;
        entry.sequence = patchList.sequence++;
        entry.rating = PatchRatingFind(entry.hash);
        if (!entry.folder || !entry.name || !PatchListAppend(entry)) PatchListEntryFreeStrings(&entry);
    }
}

// --- Folder scan ---------------------------------------------------------------------

static bool PatchFileNameMatches(const char32_t* name) {
    static const char suffix[] = ".synthpatch";
    size_t length = WCharStringLength(name), suffixLength = sizeof suffix - 1;
    if (length < 12) return false;
    for (size_t i = 0; i < suffixLength; i++)
        if (name[length - suffixLength + i] != (char32_t)suffix[i]) return false;
    return true;
}

typedef std::set<std::pair<uint64_t, uint64_t>> PatchVisitedFolders;

// The entry of the list before a rescan for path, moved into the new list:
// a file that could not be read this time keeps what was known of it.
static void PatchListKeepEntry(PatchList* previous, const std::u32string& path) {
    char* narrow = WCharStringNarrow(path.c_str());
    struct stat info;
    bool present = narrow && stat(narrow, &info) == 0 && S_ISREG(info.st_mode);
    free(narrow);
    for (uint64_t i = 0; present && previous && i < previous->count; i++) {
        PatchListEntry* entry = &previous->entries[i];
        if (!entry->path || path != entry->path) continue;
        PatchListEntry kept = *entry;
        kept.sequence = patchList.sequence;
        kept.rating = PatchRatingFind(kept.hash);
        if (PatchListAppend(kept)) *entry = PatchListEntry{};
        return;
    }
}

static void PatchDatabaseScanFolderAt(const std::u32string& folder, int depth, PatchVisitedFolders* visited,
                                      PatchList* previous) {
    if (depth > kPatchDatabaseScanDepthLimit) return;
    FileDirectoryIterator iterator;
    std::u32string pattern = folder + U"/*";
    FileDirectoryOpen(&iterator, pattern.c_str());
    char32_t* name;
    bool isFolder, isFile;
    while (FileDirectoryNext(&iterator, &name, &isFolder, &isFile)) {
        if (name[0] == '.') continue;
        std::u32string path = folder + U"/" + name;
        if (isFolder) {
            // A symlink back up the tree (or two links to one folder) would
            // otherwise be walked again and again.
            if (visited->insert({iterator.device, iterator.inode}).second)
                PatchDatabaseScanFolderAt(path, depth + 1, visited, previous);
        } else if (isFile && PatchFileNameMatches(name)) {
            char32_t date[24];
            memcpy(date, iterator.date, sizeof date);
            if (PatchListAddFile(path.c_str(), date) == kPatchListReadFailed) PatchListKeepEntry(previous, path);
        }
    }
    FileDirectoryClose(&iterator);
}

static void PatchDatabaseScanFolderKeeping(const char32_t* folder, PatchList* previous) {
    PatchVisitedFolders visited;
    char* narrow = WCharStringNarrow(folder);
    struct stat info;
    if (narrow && stat(narrow, &info) == 0) visited.insert({(uint64_t)info.st_dev, (uint64_t)info.st_ino});
    free(narrow);
    PatchDatabaseScanFolderAt(folder, 0, &visited, previous);
}

void PatchDatabaseScanFolder(const char32_t* folder) { PatchDatabaseScanFolderKeeping(folder, nullptr); }

// --- The database file -----------------------------------------------------------------

enum PatchDatabaseParseResult {
    PatchParseUnusable,     // missing or shorter than the version
    PatchParseComplete,     // every record read
    PatchParseTruncated,    // a record ran past the end: the rest is lost
    PatchParseOtherVersion, // not read at all
};

enum PatchParseMode { PatchParseDry, PatchParseRatings, PatchParseEverything };

// Reads a database image: with PatchParseRatings its rating records (kind 0)
// go to the rating table, with PatchParseEverything also its user patch
// records (kind 1, paths under folder) to the list; PatchParseDry only
// tells what the image holds.
static PatchDatabaseParseResult PatchDatabaseParse(const uint8_t* data, uint64_t size, const std::string& folder,
                                                   PatchParseMode mode, uint64_t* writeNumber = nullptr) {
    if (writeNumber) *writeNumber = 0;
    if (!data || size < 8) return PatchParseUnusable;
    uint64_t version;
    memcpy(&version, data, 8);
    if (version != kPatchDatabaseVersion) return PatchParseOtherVersion;
    uint64_t at = 8;
    while (size - at >= kPatchUserRecordHeaderBytes) {
        const uint8_t* record = data + at;
        uint8_t kind = record[9];
        // Only the last record of the file counts as its write mark.
        if (writeNumber) *writeNumber = 0;
        if (kind == PatchRecordKindWriteMark && writeNumber) memcpy(writeNumber, record, 8);
        if (kind == PatchRecordKindUser) {
            uint16_t pathLength;
            memcpy(&pathLength, record + 12, 2);
            uint64_t body = (uint64_t)pathLength + record[14] + record[15];
            if (body > size - at - kPatchUserRecordHeaderBytes) return PatchParseTruncated;
            if (mode == PatchParseEverything) {
                const char* text = (const char*)record + kPatchUserRecordHeaderBytes;
                std::string path = folder + std::string(text, pathLength);
                PatchListEntry entry = {};
                memcpy(&entry.hash, record, 8);
                entry.rating = record[8];
                entry.path = WCharStringFromCString(path.c_str(), (int64_t)path.size());
                entry.author = WCharStringFromCString(text + pathLength, record[14]);
                if (record[15] <= 23) {
                    const char* date = text + pathLength + record[14];
                    for (int i = 0; i < record[15]; i++) entry.date[i] = WCharFromByte(date[i]);
                }
                entry.sequence = patchList.sequence++;
                if (entry.path) PatchListEntrySplitPath(&entry);
                if (!entry.path || !entry.author || !entry.name || !entry.folder || !PatchListAppend(entry))
                    PatchListEntryFreeStrings(&entry);
            }
            at += kPatchUserRecordHeaderBytes + body;
        } else {
            if (kind == PatchRecordKindRating && mode != PatchParseDry) {
                PatchRatingRecord rating;
                memcpy(&rating, record, sizeof rating);
                PatchRatingAppend(rating);
            }
            at += 16;
        }
    }
    return at == size ? PatchParseComplete : PatchParseTruncated;
}

static std::string PatchDatabaseFolderNarrow(const char32_t* folder) {
    char* narrow = WCharStringNarrow(folder);
    std::string text = narrow ? narrow : "";
    free(narrow);
    return text;
}

// Sorts the rating table by hash; of two records with one hash the earlier
// one (from the file that was chosen) is kept.
static void PatchRatingSortUnique(void) {
    std::stable_sort(patchRatings.records, patchRatings.records + patchRatings.count,
                     [](const PatchRatingRecord& a, const PatchRatingRecord& b) { return a.hash < b.hash; });
    uint64_t kept = 0;
    for (uint64_t i = 0; i < patchRatings.count; i++)
        if (kept == 0 || patchRatings.records[kept - 1].hash != patchRatings.records[i].hash)
            patchRatings.records[kept++] = patchRatings.records[i];
    patchRatings.count = kept;
}

// True when the backup file was written after the main file.
static bool PatchDatabaseBackupIsNewer(const std::string& folder) {
    struct stat main, backup;
    if (stat((folder + "/" + kPatchDatabaseFileName).c_str(), &main) != 0 ||
        stat((folder + "/" + kPatchDatabaseBackupName).c_str(), &backup) != 0)
        return false;
    if (backup.st_mtim.tv_sec != main.st_mtim.tv_sec) return backup.st_mtim.tv_sec > main.st_mtim.tv_sec;
    return backup.st_mtim.tv_nsec > main.st_mtim.tv_nsec;
}

static void PatchDatabaseRecoverRatings(const std::string& folder);
static const char* PatchDatabaseRebuildFiles(void);

// The failure of the last load's write that nobody has shown yet.
static const char* patchDatabaseLoadError = nullptr;

const char* PatchDatabaseTakeLoadError(void) {
    const char* error = patchDatabaseLoadError;
    patchDatabaseLoadError = nullptr;
    return error;
}

const char* PatchDatabaseLoad(void) {
    patchRatings.count = 0;
    patchDatabaseLoadError = nullptr;
    char32_t* folderWide = SettingsReadString(U"UserPatches", 0);
    if (!folderWide) return nullptr;
    std::string folder = PatchDatabaseFolderNarrow(folderWide);
    free(folderWide);
    if (folder.empty()) return nullptr;
    uint64_t mainSize = 0, backupSize = 0;
    int lock = FileLockFolderOf((folder + "/x").c_str(), false);
    uint8_t* main =
        FileReadAllBytes((folder + "/" + kPatchDatabaseFileName).c_str(), kPatchDatabaseReadLimit, &mainSize, true);
    uint8_t* backup =
        FileReadAllBytes((folder + "/" + kPatchDatabaseBackupName).c_str(), kPatchDatabaseReadLimit, &backupSize, true);
    FileUnlockFolder(lock);
    // The backup is written in full before the main file, and each is
    // replaced whole, so normally both hold the same. When the main file is
    // missing, short or cut the backup stands in; when both read completely
    // but differ, the newer is taken (a backup newer than the main file holds
    // a write whose main file never came; size says nothing of age): by
    // their write marks, a file without one being cut or older, and by
    // their modification times when neither has one (files of an older build).
    // Ratings only the other file holds are taken over.
    uint64_t mainNumber = 0, backupNumber = 0;
    PatchDatabaseParseResult mainResult = PatchDatabaseParse(main, mainSize, folder, PatchParseDry, &mainNumber);
    PatchDatabaseParseResult backupResult =
        PatchDatabaseParse(backup, backupSize, folder, PatchParseDry, &backupNumber);
    if (mainResult != PatchParseComplete) mainNumber = 0;
    if (backupResult != PatchParseComplete) backupNumber = 0;
    patchDatabaseWriteNumber = std::max(mainNumber, backupNumber);
    bool mainIsNewer = (mainNumber || backupNumber) ? mainNumber >= backupNumber : !PatchDatabaseBackupIsNewer(folder);
    const uint8_t* chosen = nullptr;
    const uint8_t* other = nullptr;
    uint64_t chosenSize = 0, otherSize = 0;
    PatchDatabaseParseResult result = PatchParseUnusable;
    bool useMain = mainResult == PatchParseComplete && (backupResult != PatchParseComplete || mainIsNewer);
    if (mainResult == PatchParseOtherVersion) {
        result = mainResult;
    } else if (useMain || (mainResult == PatchParseTruncated && backupResult != PatchParseComplete)) {
        chosen = main, chosenSize = mainSize, other = backup, otherSize = backupSize, result = mainResult;
    } else if (backupResult == PatchParseComplete) {
        chosen = backup, chosenSize = backupSize, other = main, otherSize = mainSize, result = backupResult;
    }
    if (chosen) {
        PatchDatabaseParse(chosen, chosenSize, folder, PatchParseEverything);
        PatchDatabaseParse(other, otherSize, folder, PatchParseRatings);
    }
    free(main);
    free(backup);
    if (result == PatchParseUnusable) {
        // Nothing is shown here: the first instance loads before any window
        // exists, and an alert then would stop the program before it starts.
        patchDatabaseLoadError = PatchDatabaseRebuildFiles();
        PatchDatabaseRefreshBrowsers();
        return patchDatabaseLoadError;
    }
    PatchRatingSortUnique();
    PatchListAddFactory();
    PatchListSort();
    return nullptr;
}

// Ratings still readable from the files on disk, for a table that is empty.
static void PatchDatabaseRecoverRatings(const std::string& folder) {
    for (const char* name : {kPatchDatabaseFileName, kPatchDatabaseBackupName}) {
        uint64_t size = 0;
        uint8_t* data = FileReadAllBytes((folder + "/" + name).c_str(), kPatchDatabaseReadLimit, &size, true);
        PatchDatabaseParse(data, size, folder, PatchParseRatings);
        free(data);
        if (patchRatings.count) break;
    }
    PatchRatingSortUnique();
}

static bool PatchDatabaseAppendUserRecord(ByteBuffer* out, const PatchListEntry* entry, const std::string& folder) {
    char* path = WCharStringNarrow(entry->path);
    if (!path) return true;
    // Only paths below the folder are stored: the loader puts the folder in
    // front of every stored path, so any other path would come back wrong.
    size_t folderLength = folder.size();
    bool below = strncmp(path, folder.c_str(), folderLength) == 0 &&
                 (path[folderLength] == '/' || (folderLength && folder[folderLength - 1] == '/'));
    char* author = entry->author ? WCharStringNarrow(entry->author) : nullptr;
    char* date = WCharStringNarrow(entry->date);
    const char* relative = path + folderLength;
    size_t pathLength = strlen(relative), authorLength = author ? strlen(author) : 0;
    size_t dateLength = date ? strlen(date) : 0;
    bool ok = true;
    if (below && pathLength <= 0xFFFF) {
        uint8_t header[16] = {};
        memcpy(header, &entry->hash, 8);
        header[8] = (uint8_t)entry->rating;
        header[9] = PatchRecordKindUser;
        uint16_t p = (uint16_t)pathLength;
        memcpy(header + 12, &p, 2);
        header[14] = (uint8_t)(authorLength > 255 ? 255 : authorLength);
        header[15] = (uint8_t)(dateLength > 255 ? 255 : dateLength);
        ok = ByteBufferAppend(out, header, 16) && ByteBufferAppend(out, relative, pathLength) &&
             ByteBufferAppend(out, author ? author : "", header[14]) &&
             ByteBufferAppend(out, date ? date : "", header[15]);
    }
    free(path);
    free(author);
    free(date);
    return ok;
}

// The write number a database file ends with, 0 when it ends otherwise.
static uint64_t PatchDatabaseFileWriteNumber(const std::string& path) {
    int fd = FileOpenReadBytes(path.c_str(), true);
    if (fd < 0) return 0;
    uint64_t size = 0, number = 0;
    uint8_t last[16];
    if (FileGetSize(fd, &size) && size >= 8 + sizeof last && FileSeekStart(fd) &&
        FileSeekRelative(fd, (int64_t)(size - sizeof last)) && FileReadExact(fd, last, sizeof last) &&
        last[9] == PatchRecordKindWriteMark)
        memcpy(&number, last, 8);
    FileClose(fd);
    return number;
}

// Writes both files; null or the failure text, shown by the caller. With
// no "UserPatches" there is nothing to write: null, *written false.
static const char* PatchDatabaseWriteFiles(bool* written) {
    *written = false;
    char32_t* folderWide = SettingsReadString(U"UserPatches", 0);
    if (!folderWide) return nullptr;
    std::string folder = PatchDatabaseFolderNarrow(folderWide);
    free(folderWide);
    if (folder.empty()) return nullptr;
    // A folder named in the settings that is not there yet (set by hand, or
    // removed since) is made, as choosing it on the storage page would.
    FolderCreateAll(folder.c_str());
    int lock = FileLockFolderOf((folder + "/x").c_str(), true);
    if (patchRatings.count == 0) PatchDatabaseRecoverRatings(folder);

    ByteBuffer image = {};
    uint64_t version = kPatchDatabaseVersion;
    bool assembled = ByteBufferAppend(&image, &version, 8);
    if (patchRatings.count) assembled &= ByteBufferAppend(&image, patchRatings.records, patchRatings.count * 16);
    for (uint64_t i = 0; i < patchList.count && assembled; i++)
        if (patchList.entries[i].path)
            assembled &= PatchDatabaseAppendUserRecord(&image, &patchList.entries[i], folder);
    // Above every number written so far, by this process or (the files on
    // disk) by another one sharing the folder.
    uint64_t number =
        std::max({patchDatabaseWriteNumber, PatchDatabaseFileWriteNumber(folder + "/" + kPatchDatabaseFileName),
                  PatchDatabaseFileWriteNumber(folder + "/" + kPatchDatabaseBackupName)}) +
        1;
    uint8_t mark[16] = {};
    memcpy(mark, &number, 8);
    mark[9] = PatchRecordKindWriteMark;
    assembled &= ByteBufferAppend(&image, mark, sizeof mark);
    if (assembled) patchDatabaseWriteNumber = number;

    const char* error = nullptr;
    for (const char* name : {kPatchDatabaseBackupName, kPatchDatabaseFileName}) {
        bool createFailed = false;
        bool ok = assembled && FileReplaceContents((folder + "/" + name).c_str(), image.data, image.length, true,
                                                   nullptr, &createFailed);
        if (!ok) {
            error = createFailed ? kPatchDatabaseTextNotCreated : kPatchDatabaseTextNotWritten;
            // The main file is replaced only after a good backup exists.
            break;
        }
    }
    FileUnlockFolder(lock);
    ByteBufferFree(&image);
    *written = error == nullptr;
    return error;
}

bool PatchDatabaseWrite(MyPlugin* instance) {
    bool written = false;
    const char* error = PatchDatabaseWriteFiles(&written);
    if (error) LibraryShowError(instance, error);
    return written;
}

// --- Rebuild, update, rating ---------------------------------------------------------------

// The list rebuilt and written; null or the write's failure text.
static const char* PatchDatabaseRebuildFiles(void) {
    // The list before the scan stays until it is over: a file that cannot
    // be read now keeps its row.
    PatchList previous = patchList;
    patchList = PatchList{};
    struct PreviousFree {
        PatchList* list;
        ~PreviousFree() {
            for (uint64_t i = 0; i < list->count; i++) PatchListEntryFreeStrings(&list->entries[i]);
            free(list->entries);
        }
    } previousFree{&previous};
    char32_t* folder = SettingsReadString(U"UserPatches", 0);
    // Ratings still readable on disk come back before the list is built:
    // every entry takes its rating from the table as it is added.
    std::string narrow = folder ? PatchDatabaseFolderNarrow(folder) : std::string();
    if (patchRatings.count == 0 && !narrow.empty()) {
        int lock = FileLockFolderOf((narrow + "/x").c_str(), false);
        PatchDatabaseRecoverRatings(narrow);
        FileUnlockFolder(lock);
    }
    PatchListAddFactory();
    if (!folder) return nullptr;
    PatchDatabaseScanFolderKeeping(folder, &previous);
    free(folder);
    PatchListSort();
    bool written = false;
    return PatchDatabaseWriteFiles(&written);
}

bool PatchDatabaseRebuild(MyPlugin* instance) {
    const char* error = PatchDatabaseRebuildFiles();
    if (error) LibraryShowError(instance, error);
    PatchDatabaseRefreshBrowsers();
    return error == nullptr;
}

void PatchDatabaseUpdateFile(const char32_t* path) {
    for (uint64_t i = 0; i < patchList.count; i++) {
        PatchListEntry* entry = &patchList.entries[i];
        if (!entry->path || WCharStringLength(entry->path) != WCharStringLength(path) ||
            memcmp(entry->path, path, WCharStringLength(path) * sizeof(char32_t)) != 0)
            continue;
        PatchListEntryFreeStrings(entry);
        memmove(entry, entry + 1, (patchList.count - i - 1) * sizeof(PatchListEntry));
        patchList.count--;
        break;
    }
    char32_t date[24];
    CurrentDateText(date);
    PatchListAddFile(path, date);
    PatchListSort();
    PatchDatabaseWrite(nullptr);
    PatchDatabaseRefreshBrowsers();
}

void PatchDatabaseRate(MyPlugin* instance, uint64_t hash, uint8_t rating) {
    for (uint64_t i = 0; i < patchList.count; i++)
        if (patchList.entries[i].hash == hash) patchList.entries[i].rating = rating;
    PatchRatingRecord* record = PatchRatingLookup(hash);
    if (record) {
        record->rating = rating;
    } else {
        PatchRatingRecord added = {};
        added.hash = hash;
        added.rating = rating;
        PatchRatingAppend(added);
        PatchRatingSort();
    }
    PatchDatabaseWrite(instance);
}
