// Map: texts - the library folder and its files - the database lock - loading
// the index - appending a section - the import driver - backup, rewrite and
// the three edits.
#include "library/SampleDatabase.h"

#include "base/Hash.h"
#include "library/FactoryFiles.h"
#include "library/File.h"
#include "library/INI.h"
#include "library/LibraryDialog.h"
#include "library/Settings.h"
#include "library/SfzImport.h"
#include "library/WavImport.h"
#include "library/WideString.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

const char kSampleTextAlreadyImported[] = "The sample has already been imported into the library.";
const char kSampleTextNotCreated[] = "The sample library has not been created yet. (I2)";
const char kSampleTextNotSfz[] = "The file is not in the standard SFZ format. (SC)";
const char kSampleTextSettingsNotRead[] =
    "The settings file could not be read, so the sample library could not be found.\r\nNothing was changed.";

static const char kSampleTextNotModified[] = "The sample library could not be modified. (I1)";
// I4 means the finished scratch file could not be reopened for measuring; I5 below means its
// rename to the final name failed.
static const char kSampleTextNotMovedI4[] = "The imported sample could not be moved into the library. (I4)";
static const char kSampleTextNotMovedI5[] = "The imported sample could not be moved into the library. (I5)";
static const char kSampleTextTooLarge[] = "The imported sample is too large (more than 512 MB).";
static const char kSampleTextIndexNotModified[] = "The sample library index could not be modified.";
static const char kSampleTextIndexNotUpdated[] =
    "The sample library index could not be updated.\r\nTry checking if your drive is low on free space.";
static const char kSampleTextDatabaseNotUpdated[] = "The sample database could not be updated.";
static const char kSampleTextNoBackup[] = "A backup of the original database index could not be made.";
static const char kSampleTextDeleteQuestion[] = "Delete the sample?\r\nAll patches that use it will break.";
static const char kSampleTextRenamePrompt[] = "Enter the name for the sample in the database:";
static const char kSampleTextDeleted[] = "This sample has been deleted.";
static const char kSampleTextAlreadyDeleted[] = "This sample has already been deleted.";
static const char kSampleTextFactoryMove[] = "This sample is in the factory ROM and cannot be moved.";
static const char kSampleTextFactoryRename[] = "This sample is in the factory ROM and cannot be renamed.";
static const char kSampleTextFactoryDelete[] = "This sample is in the factory ROM and cannot be deleted.";
static const char kSampleTextInternalError[] = "Internal error.";
static const char kSampleTextNotAccessed[] = "The selected file could not be accessed.";
static const char kSampleTextFileTooSmall[] = "The file is too small to import.";
static const char kSampleTextSfzTooLarge[] =
    "The file is too large to import.\r\nOnly SFZ files less than 4 MB are supported.";
static const char kSampleTextFileTooLarge[] = "The file is too large to import.\r\nSamples must be less than 256 MB.";
static const char kSampleTextNotRead[] = "The selected file could not be read.";

// Appended to HOME as it stands, so it has to begin with a slash.
static const char kSampleDefaultFolder[] = "/Library/Audio/Presets/Tessary Synthesizer/Samples";

// Writes the id as 16 upper-case hex digits, highest four bits first, padded with zeros: id 0x1A
// becomes 000000000000001A.dat. The last copy takes 5 bytes to include the terminator, so the
// buffer needs 21.
void SampleFileName(uint64_t id, char name[kSampleFileNameBytes]) {
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; i++) name[i] = digits[(id >> (60 - 4 * i)) & 15];
    memcpy(name + 16, ".dat", 5);
}

static std::string SampleFolderFile(const char* folder, const char* file) { return std::string(folder) + "/" + file; }

static std::string SampleFilePath(const char* folder, uint64_t id) {
    char name[kSampleFileNameBytes];
    SampleFileName(id, name);
    return SampleFolderFile(folder, name);
}

// --- The database lock -----------------------------------------------------------

static std::recursive_mutex sampleDatabaseMutex;
// Counts nested holds by the thread that owns the mutex, so that just the outermost hold takes and
// drops the folder lock.
static int sampleDatabaseDepth; // guarded by the mutex
// Negative while no folder lock is held, which includes the case where taking it failed and the
// mutex alone protects this process.
static int sampleDatabaseFolderLock = -1;

// Takes the in-process mutex first and then the lock between processes. The mutex is recursive
// because the import and the rewrite call helpers that lock again; a nested call returns early and
// ignores its folder, so nested holds must concern the same library.
void SampleDatabaseLock(const char* folder) {
    sampleDatabaseMutex.lock();
    if (sampleDatabaseDepth++ > 0) return;
    sampleDatabaseFolderLock = FileLockFolderOf(SampleFolderFile(folder, "index.ini").c_str(), true);
    // Whoever holds the lock is the only one writing the library, so what
    // killed writers left is theirs no longer: the scratch file of an
    // import (made and renamed under the lock) and temporary files whose
    // process is gone. Without the folder lock another process may be
    // importing: its scratch file stays.
    if (sampleDatabaseFolderLock >= 0) unlink(SampleFolderFile(folder, "import.dat").c_str());
    FileRemoveStaleTemporaries(folder);
}

void SampleDatabaseUnlock(void) {
    // The folder lock goes before the mutex, since the depth and the lock's descriptor may be
    // touched only while the mutex is held. Each call must match one SampleDatabaseLock on the
    // same thread.
    if (--sampleDatabaseDepth == 0) {
        FileUnlockFolder(sampleDatabaseFolderLock);
        sampleDatabaseFolderLock = -1;
    }
    sampleDatabaseMutex.unlock();
}

// Ties a hold to a block, so that the early error returns of the functions below release it too.
struct SampleDatabaseLockScope {
    explicit SampleDatabaseLockScope(const char* folder) { SampleDatabaseLock(folder); }
    ~SampleDatabaseLockScope() { SampleDatabaseUnlock(); }
};

// --- The library folder ------------------------------------------------------------

char* SampleDatabaseFolder(bool create, const char** error) {
    // Cleared first, so that a null folder with a text means unreadable settings and a null folder
    // without one means no folder is set or it could not be made. The caller frees the returned
    // path.
    if (error) *error = nullptr;
    SettingsReadResult result;
    char32_t* wide = SettingsReadStringResult(U"UserContentStore", 0, &result);
    char* folder = wide ? WCharStringNarrow(wide) : nullptr;
    free(wide);
    if (folder && folder[0]) {
        // Trailing slashes go because file paths are built as folder, slash, name: "/a/b//"
        // becomes "/a/b". A lone "/" is kept.
        size_t length = strlen(folder);
        while (length > 1 && folder[length - 1] == '/') folder[--length] = 0;
        return folder;
    }
    free(folder);
    // An unread file is no absent setting: a default written now would
    // replace the user's folder with an empty library.
    if (result == kSettingsUnreadable) {
        if (error) *error = kSampleTextSettingsNotRead;
        return nullptr;
    }
    // Callers that merely look for the library stop here, so reading or editing the index does not
    // create a folder or a setting as a side effect.
    if (!create) return nullptr;
    const char* home = getenv("HOME");
    if (!home || !home[0]) return nullptr;
    std::string path = std::string(home) + kSampleDefaultFolder;
    std::lock_guard<std::recursive_mutex> lock(sampleDatabaseMutex);
    char32_t* widePath = WCharStringFromCString(path.c_str(), -1);
    // A folder that the settings do not name would not be found again.
    bool ok = widePath && FolderCreateAll(path.c_str()) && SettingsWrite(U"UserContentStore", widePath);
    free(widePath);
    // Returned as a malloc'd copy like the path from the settings, so callers can free either one
    // the same way.
    return ok ? strdup(path.c_str()) : nullptr;
}

// --- Loading the index ---------------------------------------------------------------

static void SampleIndexAddFile(SampleIndex* index, const char* folder) {
    uint64_t length = 0;
    char* text =
        (char*)FileReadAllBytes(SampleFolderFile(folder, "index.ini").c_str(), kSampleIndexReadLimit, &length, true);
    // An index that cannot be read adds nothing and reports nothing; a new library without
    // index.ini therefore loads as empty.
    if (text) SampleIndexParseInto(index, text, length, false);
    free(text);
}

// Fills the caller's own index with this folder's samples alone. The factory entries and the
// shared sampleIndex are not involved.
void SampleIndexLoadFolder(SampleIndex* index, const char* folder) {
    SampleIndexFree(index);
    SampleIndexAddFile(index, folder);
    SampleIndexSort(index);
}

// The factory index, then folder's (when there is one), sorted. Taking the
// folder from the caller lets code that holds the database lock reload
// without reading the settings file, whose own lock could be this one when
// the library lies in the settings folder.
static void SampleDatabaseLoadIndexFrom(const char* folder) {
    const uint8_t* factory = nullptr;
    uint64_t factorySize = 0;
    if (FactoryFileFind("store/index.ini", &factory, &factorySize)) {
        // The factory bytes are const and come with a size, so the parser gets a private copy with
        // a terminator added. If memory runs out, the factory entries are left out and the
        // folder's index is still loaded.
        char* copy = (char*)malloc(factorySize + 1);
        if (copy) {
            memcpy(copy, factory, factorySize);
            copy[factorySize] = 0;
            SampleIndexParseInto(&sampleIndex, copy, factorySize, true);
        }
        free(copy);
    }
    if (folder) SampleIndexAddFile(&sampleIndex, folder);
    SampleIndexSort(&sampleIndex);
}

static void SampleDatabaseReloadIndexFrom(const char* folder) {
    // Loading adds to whatever sampleIndex holds, so it has to be emptied first or entries would
    // appear twice. Entry pointers and names taken from the index earlier must not be used after
    // this.
    SampleDatabaseFreeIndex();
    SampleDatabaseLoadIndexFrom(folder);
}

void SampleDatabaseLoadIndex(void) {
    // A null folder, whatever its cause, leaves just the factory entries loaded.
    char* folder = SampleDatabaseFolder(false);
    SampleDatabaseLoadIndexFrom(folder);
    free(folder);
}

void SampleDatabaseReloadIndex(void) {
    SampleDatabaseFreeIndex();
    SampleDatabaseLoadIndex();
}

// --- Appending a section -------------------------------------------------------------

const char* SampleDatabaseAppendSection(const char* folder, uint64_t id, uint32_t kind, int32_t subcategory,
                                        const char* name) {
    // Cleaning works in place, so it gets a copy and the caller's text stays as it was. A null
    // name is written as an empty one.
    std::string clean = name ? name : "";
    SampleNameClean(clean.data());
    char head[96];
    // The leading newline puts the header on a line of its own even when the file's last line has
    // no line end. Id 0x1A as a wavetable in subcategory 3 gives [000000000000001A],
    // category=wavetable, subcategory=3 and then the name. The digits match those SampleFileName
    // puts in the data file's name.
    snprintf(head, sizeof head, "\n[%.16llX]\ncategory=%s\nsubcategory=%d\nname=", (unsigned long long)id,
             kind == kSampleKindSample ? "sample" : "wavetable", subcategory);
    std::string section = head + clean + "\n";
    // Nests inside the import's own hold, and gives a direct caller the same protection.
    SampleDatabaseLockScope lock(folder);
    int fd = FileOpenAppendBytes(SampleFolderFile(folder, "index.ini").c_str());
    if (fd < 0) return kSampleTextIndexNotModified;
    struct stat before;
    bool measured = fstat(fd, &before) == 0;
    bool written = FileWriteExact(fd, section.data(), section.size());
    // A section cut short would give the next one a wrong name; the lock
    // makes the old end still the end.
    if (!written && measured && ftruncate(fd, before.st_size) != 0) {}
    FileClose(fd);
    // Null means success; a failure is a constant text, which the caller must not free. The index
    // in memory is unchanged here, so a caller that needs the new entry must reload.
    return written ? nullptr : kSampleTextIndexNotUpdated;
}

// --- The import driver -----------------------------------------------------------------

static uint64_t SampleHashNoteWord(uint64_t state, uint32_t noteWord) {
    // The bytes are laid out lowest first by shifting, so the id does not depend on the machine's
    // byte order: 0x01020304 is hashed as 4, 3, 2, 1.
    uint8_t bytes[4] = {(uint8_t)noteWord, (uint8_t)(noteWord >> 8), (uint8_t)(noteWord >> 16),
                        (uint8_t)(noteWord >> 24)};
    return HashFNV1a64Continue(state, bytes, 4);
}

// The import proper, in library, under the database lock: "import.dat" is
// one scratch file per library, so another instance or process importing at
// the same moment must wait rather than delete or rename it under us.
static const char* SampleDatabaseImportLocked(const char* library, const uint8_t* data, uint64_t length,
                                              const char32_t* name, uint32_t noteWord, int32_t subcategory,
                                              uint32_t kind, uint64_t* outId, bool preview, bool instrument,
                                              const char* folder) {
    // Another process may have added samples since the last load. The duplicate check below needs
    // the index as it is on disk now, which is why this runs under the lock.
    SampleDatabaseReloadIndexFrom(library);
    std::string scratch = SampleFolderFile(library, "import.dat");
    // The exclusive create refuses an existing file, so a leftover has to go first.
    unlink(scratch.c_str());
    int fd = FileCreateExclusiveBytes(scratch.c_str());
    if (fd < 0) return kSampleTextNotModified;
    uint64_t id;
    const char* error;
    if (instrument && kind == kSampleKindSample) {
        // An instrument's hash starts with the note word, and the importer receives the running id
        // by address. The other branch hashes the file's bytes first and the note word last.
        // Either way the note word is part of the id, so the same WAV imported with another note
        // word counts as a different sample.
        id = SampleHashNoteWord(kHashFNV1a64OffsetBasis, noteWord);
        error = SampleDatabaseImportInstrument(data, length, folder ? folder : "", fd, noteWord, &id);
    } else {
        error = SampleDatabaseReadWAV(data, length, true, kind, noteWord, fd, nullptr, -1, -1, -1, nullptr, nullptr,
                                      nullptr, 1.0f);
        id = SampleHashNoteWord(HashFNV1a64(data, length), noteWord);
    }
    // Closed on success and failure alike, before the scratch file is deleted, measured or
    // renamed.
    FileClose(fd);
    // The scratch file goes with every failure: a refused import may have
    // written hundreds of megabytes into it.
    if (error) {
        unlink(scratch.c_str());
        return error;
    }
    // The id comes from content, so a match means this sample is already in the index. The caller
    // gets the existing id along with the text and can go on with that sample. kSampleIdNone is
    // exempt from the check.
    if (id != kSampleIdNone && SampleIndexFind(&sampleIndex, id)) {
        unlink(scratch.c_str());
        *outId = id;
        return kSampleTextAlreadyImported;
    }
    char* narrow = name ? WCharStringNarrow(name) : nullptr;
    char unique[kSampleNameBytes];
    // A null or empty name becomes "untitled" before it is made unique. The result fits
    // kSampleNameBytes.
    SampleNameMakeUnique(unique, sizeof unique, narrow && narrow[0] ? narrow : "untitled");
    free(narrow);
    // A preview trades its content id for one fixed id, so each preview replaces the file of the
    // one before. This comes after the duplicate check, which needs the content id: previewing a
    // sample the library already has reports that sample instead.
    if (preview) {
        id = kSampleIdPreview;
        unlink(SampleFilePath(library, id).c_str());
    }
    error = nullptr;
    // Reopened because the size that counts is that of the converted file, not of the import
    // source. The rename that follows stays inside the library folder, so no sample data is copied
    // and the final name appears in one step.
    int measure = FileOpenReadBytes(scratch.c_str(), true);
    uint64_t size = 0;
    if (measure < 0) {
        error = kSampleTextNotMovedI4;
    } else {
        FileGetSize(measure, &size);
        FileClose(measure);
        // Refused before the rename, so a sample too large to load never
        // lands in the library.
        if (size > kSampleFileSizeLimit) {
            unlink(scratch.c_str());
            error = kSampleTextTooLarge;
        } else if (rename(scratch.c_str(), SampleFilePath(library, id).c_str()) != 0) {
            unlink(scratch.c_str());
            error = kSampleTextNotMovedI5;
        }
    }
    // A preview ends with its data file: it gets no section in the index and causes no reload.
    if (!error && !preview) {
        error = SampleDatabaseAppendSection(library, id, kind, subcategory, unique);
        // Runs even when the append failed, so that the index in memory matches what the file now
        // holds.
        SampleDatabaseReloadIndexFrom(library);
    }
    // Apart from the duplicate case above, outId is written on success alone; after other errors
    // the caller's value is unchanged.
    if (!error) *outId = id;
    return error;
}

const char* SampleDatabaseImport(const uint8_t* data, uint64_t length, const char32_t* name, uint32_t noteWord,
                                 int32_t subcategory, uint32_t kind, uint64_t* outId, bool preview, bool instrument,
                                 const char* folder) {
    const char* unread = nullptr;
    char* library = SampleDatabaseFolder(true, &unread);
    if (!library) {
        // Without a library folder the index is still reloaded, so the caller is left with current
        // entries even though the import is refused.
        SampleDatabaseReloadIndex();
        return unread ? unread : kSampleTextNotCreated;
    }
    // The path is found before the lock is taken, and the locked part works from that path instead
    // of asking the settings again.
    SampleDatabaseLock(library);
    const char* error = SampleDatabaseImportLocked(library, data, length, name, noteWord, subcategory, kind, outId,
                                                   preview, instrument, folder);
    SampleDatabaseUnlock();
    free(library);
    return error;
}

static bool SampleIsInstrumentPath(const char* path) {
    size_t length = strlen(path);
    // At least one character must precede the extension, so a bare ".sfz" does not count. The two
    // spellings are compared exactly: "a.sfz" and "a.SFZ" match, "a.Sfz" does not.
    return length >= 5 && (!strcmp(path + length - 4, ".sfz") || !strcmp(path + length - 4, ".SFZ"));
}

const char* SampleDatabaseImportFile(const char* path, const char32_t* name, uint32_t noteWord, int32_t subcategory,
                                     uint32_t kind, uint64_t* outId, bool preview) {
    bool instrument = SampleIsInstrumentPath(path);
    int fd = FileOpenReadBytes(path, true);
    if (fd < 0) return kSampleTextNotAccessed;
    uint64_t size = 0;
    const char* error = nullptr;
    uint8_t* data = nullptr;
    // The first failing test decides the text and skips the rest. Size limits come before the
    // allocation, so an oversized file is refused without reserving memory for it, and the tighter
    // instrument limit comes before the general one.
    if (!FileGetSize(fd, &size))
        error = kSampleTextNotRead;
    else if (size < kSampleImportFileMinimum)
        error = kSampleTextFileTooSmall;
    else if (instrument && size > kSampleImportInstrumentLimit)
        error = kSampleTextSfzTooLarge;
    else if (size > kSampleImportFileLimit)
        error = kSampleTextFileTooLarge;
    else if (!(data = (uint8_t*)malloc(size + 1)))
        error = kWavTextOutOfMemory;
    else if (!FileReadExact(fd, data, size))
        error = kSampleTextNotRead;
    FileClose(fd);
    if (!error) {
        // The extra byte allocated above holds this terminator, which lets the data be read as
        // text; the length passed on does not count it.
        data[size] = 0;
        const char* slash = strrchr(path, '/');
        // The folder keeps its final slash: "/a/b/kit.sfz" gives "/a/b/". A path without a slash
        // gives an empty folder. The instrument importer receives it; a plain WAV import leaves it
        // unused.
        std::string folder = slash ? std::string(path, slash + 1) : std::string();
        char32_t* fileName = nullptr;
        // The caller's name wins; the path supplies one just when none was given, and that
        // converted copy is freed below.
        if (!name) {
            char derived[kSampleNameBytes];
            SampleNameFromPath(path, derived);
            fileName = WCharStringFromCString(derived, -1);
        }
        error = SampleDatabaseImport(data, size, name ? name : fileName, noteWord, subcategory, kind, outId, preview,
                                     instrument, folder.c_str());
        free(fileName);
    }
    free(data);
    return error;
}

// --- Backup, rewrite and edits -----------------------------------------------------------

bool SampleDatabaseCheckEditable(MyPlugin* instance, uint64_t id, const char* factoryText, const char* deletedText,
                                 const char** outName) {
    // Reloading first makes the answer reflect the file on disk, including changes by other
    // processes. It also means that entry pointers the caller held before this call are stale
    // afterwards.
    SampleDatabaseReloadIndex();
    const SampleIndexEntry* entry = SampleIndexFind(&sampleIndex, id);
    if (!entry) {
        LibraryShowError(instance, deletedText);
        return false;
    }
    if (entry->factory) {
        LibraryShowError(instance, factoryText);
        return false;
    }
    // Points into the index entry, so it is good until the next reload; a caller that needs it
    // longer must copy it.
    if (outName) *outName = entry->name;
    return true;
}

static bool SampleDatabaseBackupIndexIn(MyPlugin* instance, const char* folder, char** text, uint64_t* length) {
    *text = nullptr;
    *length = 0;
    // Held from reading the index to checking the backup, so no other holder of the lock can
    // change the index in between.
    SampleDatabaseLockScope lock(folder);
    std::string indexPath = SampleFolderFile(folder, "index.ini");
    std::string backupPath = SampleFolderFile(folder, "index_backup.ini");
    uint64_t size = 0;
    char* data = (char*)FileReadAllBytes(indexPath.c_str(), kSampleIndexEditReadLimit, &size, true);
    if (!data) {
        LibraryShowError(instance, kSampleTextDatabaseNotUpdated);
        return false;
    }
    // The backup counts only when it reads back whole.
    bool backedUp = FileReplaceContents(backupPath.c_str(), data, size, true, nullptr);
    if (backedUp) {
        uint64_t checkSize = 0;
        uint8_t* check = FileReadAllBytes(backupPath.c_str(), size + 1, &checkSize, true);
        backedUp = check && checkSize == size && !memcmp(check, data, size);
        free(check);
    }
    // Without a verified backup the edit stops here, with the index untouched and the text pointer
    // still null. On success the caller owns the text and frees it.
    if (!backedUp) {
        free(data);
        LibraryShowError(instance, kSampleTextNoBackup);
        return false;
    }
    *text = data;
    *length = size;
    return true;
}

static bool SampleDatabaseWriteIndexIn(MyPlugin* instance, const char* folder, const char* text, uint64_t length) {
    SampleDatabaseLockScope lock(folder);
    // On failure the index in memory is left as it was, and the error has already been shown, so
    // callers need not show another.
    if (!FileReplaceContents(SampleFolderFile(folder, "index.ini").c_str(), text, length, true, nullptr)) {
        LibraryShowError(instance, kSampleTextDatabaseNotUpdated);
        return false;
    }
    SampleDatabaseReloadIndexFrom(folder);
    return true;
}

bool SampleDatabaseBackupIndex(MyPlugin* instance, char** text, uint64_t* length) {
    *text = nullptr;
    *length = 0;
    char* folder = SampleDatabaseFolder(false);
    // A missing folder returns false without a message. The lock ends with this call, so a caller
    // that backs up, changes and writes the index as one operation needs its own hold around the
    // steps, as SampleDatabaseRewriteIn has.
    bool ok = folder && SampleDatabaseBackupIndexIn(instance, folder, text, length);
    free(folder);
    return ok;
}

bool SampleDatabaseWriteIndex(MyPlugin* instance, const char* text, uint64_t length) {
    char* folder = SampleDatabaseFolder(false);
    bool ok = folder && SampleDatabaseWriteIndexIn(instance, folder, text, length);
    free(folder);
    return ok;
}

enum SampleEdit { kSampleEditMove, kSampleEditRename, kSampleEditDelete };

static bool SampleDatabaseRewriteIn(MyPlugin* instance, const char* folder, uint64_t id, SampleEdit edit,
                                    const char* value);

// Backs up the index, re-emits it item by item with the one change, and
// writes it, all under one hold of the database lock.
static bool SampleDatabaseRewrite(MyPlugin* instance, uint64_t id, SampleEdit edit, const char* value) {
    char* folder = SampleDatabaseFolder(false);
    if (!folder) return false;
    bool ok = SampleDatabaseRewriteIn(instance, folder, id, edit, value);
    free(folder);
    return ok;
}

static bool SampleDatabaseRewriteIn(MyPlugin* instance, const char* folder, uint64_t id, SampleEdit edit,
                                    const char* value) {
    // The outer hold spans backup, parse and write; the helpers' own holds nest in it. Dropping it
    // between the steps would let another process append a section that the write would then
    // erase.
    SampleDatabaseLockScope lock(folder);
    char* text = nullptr;
    uint64_t length = 0;
    if (!SampleDatabaseBackupIndexIn(instance, folder, &text, &length)) return false;
    // One value changes, so the old length plus the new value, with 1000 bytes to spare, is the
    // room allowed: a 5000-byte index and a 12-character name give 6012. The value's length is
    // taken for a delete as well, so it must not be null.
    size_t capacity = length + strlen(value) + 1000;
    char* output = (char*)malloc(capacity);
    if (!output) {
        free(text);
        LibraryShowError(instance, kSampleTextDatabaseNotUpdated);
        return false;
    }
    const char* replacedKey = edit == kSampleEditMove ? "subcategory" : "name";
    size_t written = 0;
    bool inTarget = false;
    INIState state = {};
    state.cursor = (uint8_t*)text;
    state.remaining = length;
    while (INIParse(&state, true)) {
        if (state.kind == INIItemSection) {
            uint64_t sectionId = 0;
            // Each header decides anew, and the keys after it follow that decision until the next
            // header. A section whose name does not parse as an id is not the target and is copied
            // through.
            inTarget = SampleIdParse(state.section, state.sectionLength, &sectionId) && sectionId == id;
        }
        // Drops the header along with everything under it, so the section disappears as a whole.
        if (inTarget && edit == kSampleEditDelete) continue;
        // A bare "=" line carries nothing, and would be written as a section.
        if (state.kind == INIItemKey && state.keyLength == 0 && state.valueLength == 0) continue;
        // The change goes into a copy, because the parser continues from state on the next turn.
        INIState item = state;
        // An existing key gets the new value; a target section that lacks the key is not given
        // one.
        if (inTarget && state.kind == INIItemKey && !strcmp(state.key, replacedKey)) {
            item.value = (char*)value;
            item.valueLength = strlen(value);
        }
        written += INIEmit(&item, output + written, capacity - written);
    }
    free(text);
    // A count that reaches the capacity is taken as overflow, and the index file is then not
    // written at all.
    bool ok = written < capacity && SampleDatabaseWriteIndexIn(instance, folder, output, written);
    if (written >= capacity) LibraryShowError(instance, kSampleTextDatabaseNotUpdated);
    free(output);
    return ok;
}

bool SampleDatabaseMoveSample(MyPlugin* instance, uint64_t id, int32_t subcategory) {
    if (!SampleDatabaseCheckEditable(instance, id, kSampleTextFactoryMove, kSampleTextDeleted, nullptr)) return false;
    char number[16];
    // The longest value, -2147483648, takes 11 characters and the terminator, so 16 bytes are
    // enough.
    snprintf(number, sizeof number, "%d", subcategory);
    return SampleDatabaseRewrite(instance, id, kSampleEditMove, number);
}

static_assert(sizeof(void*) >= sizeof(uint64_t), "the prompt's user word carries the sample id");

static void SampleDatabaseRenameDone(MyPlugin* instance, const char* text, void* user) {
    // The user word is the id itself, not a pointer to it, so there is nothing to free.
    SampleDatabaseRenameTo(instance, (uint64_t)(uintptr_t)user, text);
}

void SampleDatabaseRename(MyPlugin* instance, uint64_t id) {
    const char* name = nullptr;
    if (!SampleDatabaseCheckEditable(instance, id, kSampleTextFactoryRename, kSampleTextDeleted, &name)) return;
    // The prompt carries the id instead of the entry, which a reload could make stale before the
    // answer arrives. SampleDatabaseRenameTo looks the sample up again for the same reason.
    LibraryShowTextPrompt(instance, kSampleTextRenamePrompt, name, SampleDatabaseRenameDone, (void*)(uintptr_t)id);
}

bool SampleDatabaseRenameTo(MyPlugin* instance, uint64_t id, const char* name) {
    char unique[kSampleNameBytes];
    SampleNameMakeUnique(unique, sizeof unique, name);
    // SampleDatabaseRename turns factory samples away before it prompts, so meeting one here is
    // unexpected and gets the internal error text.
    if (!SampleDatabaseCheckEditable(instance, id, kSampleTextInternalError, kSampleTextDeleted, nullptr)) return false;
    return SampleDatabaseRewrite(instance, id, kSampleEditRename, unique);
}

bool SampleDatabaseDeleteSample(MyPlugin* instance, uint64_t id) {
    if (!SampleDatabaseCheckEditable(instance, id, kSampleTextFactoryDelete, kSampleTextAlreadyDeleted, nullptr))
        return false;
    // Asked after the check, so the user is not asked about a sample that is gone or belongs to
    // the factory.
    if (!LibraryShowQuestion(instance, kSampleTextDeleteQuestion)) return false;
    if (!SampleDatabaseRewrite(instance, id, kSampleEditDelete, "")) return false;
    char* folder = SampleDatabaseFolder(false);
    // The data file goes last: if the index could not be rewritten, the entry and its file both
    // remain. The unlink's result is not looked at, so true means that the entry was removed from
    // the index.
    if (folder) unlink(SampleFilePath(folder, id).c_str());
    free(folder);
    return true;
}
