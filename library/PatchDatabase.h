// The patch database: the process-wide catalogue of the factory patches in
// the resource pack and every .synthpatch file below the "UserPatches"
// folder, with author, date, identity hash and the user's rating.
//
// The user patches are cached in "Patch Database.dat" in the UserPatches
// folder, written together with "Patch Database Backup.dat" (backup first).
// Each file is replaced whole (temporary file, flush, rename) under an
// advisory lock on the folder, so a crash or full disk never leaves both
// files damaged; the loader falls back to the backup when the main file is
// missing, short or truncated, and a write never replaces ratings it could
// still read with an empty table.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Stream.h"

struct MyPlugin;

constexpr uint64_t kPatchDatabaseVersion = 1;
constexpr uint64_t kPatchDatabaseReadLimit = 30000000; // bytes
constexpr int kPatchDatabaseScanDepthLimit = 64;       // nested folders below UserPatches
extern const char kPatchDatabaseFileName[];            // "Patch Database.dat"
extern const char kPatchDatabaseBackupName[];          // "Patch Database Backup.dat"
extern const char kPatchDatabaseTextNotWritten[];      // "(P1)"
extern const char kPatchDatabaseTextNotCreated[];      // "(P2)"

struct PatchListEntry {
    char32_t* path;        // user file's full path; null for a factory patch
    char32_t* folder;      // folder holding the file (factory: the category folder)
    char32_t* name;        // file name without extension (factory: display name)
    char32_t* author;      // "--" for the default "author"; may be null for a factory patch
    char32_t date[24];     // "%.4d/%.2d/%.2d, %.2d:%.2d"; empty for factory patches
    uint64_t factoryIndex; // FactoryFileTable row; 0 for user patches
    uint64_t hash;         // FNV-1a 64 of the whole file
    uint32_t sequence;
    uint32_t rating; // 0 none
};

struct PatchList {
    PatchListEntry* entries;
    uint64_t count;
    uint64_t capacity;
    uint32_t sequence; // the running number
};

struct PatchRatingRecord { // 16 bytes in memory and in the file
    uint64_t hash;
    uint8_t rating;
    uint8_t kind; // 0
    uint8_t zero[6];
};
static_assert(sizeof(PatchRatingRecord) == 16, "a rating record is 16 bytes");

struct PatchRatingTable {
    PatchRatingRecord* records; // sorted by hash
    uint64_t count;
    uint64_t capacity;
};

extern PatchList patchList;
extern PatchRatingTable patchRatings;

// Calls into the editor, which fills the table when it starts: a hook table
// of the shape every seam has (engine/PluginHooks.h). Null entries are
// skipped. Main thread.
struct PatchDatabaseHooks {
    void* user; // handed to every entry

    // After the patch list changed: once for every instance with an open browser.
    void (*browserRebuildView)(void* user, MyPlugin* instance);
    // Frees the instance's open browser and clears instance->browser.
    void (*browserFree)(void* user, MyPlugin* instance);
};
extern PatchDatabaseHooks PatchDatabaseHooksTable;

// Reads the database files (a "UserPatches" folder that does not exist is
// made when they are first written). Shows nothing: null, or the text of a
// failed write of the rebuild it fell back to, which is also kept for the
// first editor to show (PatchDatabaseTakeLoadError).
const char* PatchDatabaseLoad(void);
// The failure of the last load not yet shown, once; null when none.
const char* PatchDatabaseTakeLoadError(void);
// Scans the folder and writes the files; errors shown on instance (null:
// application-modal). A file that cannot be read during the scan keeps its
// row while it is there. False when the files could not be written.
bool PatchDatabaseRebuild(MyPlugin* instance);
// Backup, then main file; errors shown on instance (null: application-modal).
// True when both were written.
bool PatchDatabaseWrite(MyPlugin* instance);
void PatchDatabaseUpdateFile(const char32_t* path);
// Give every entry with hash the rating, record it in the rating table and
// write the database.
void PatchDatabaseRate(MyPlugin* instance, uint64_t hash, uint8_t rating);
uint32_t PatchRatingFind(uint64_t hash);

enum PatchListAddResult {
    kPatchListAdded,
    kPatchListNotAPatch,  // read, and no patch (size, magic or engine data)
    kPatchListReadFailed, // could not be opened or read (or memory ran out)
};
PatchListAddResult PatchListAddFile(const char32_t* path, const char32_t* date);
void PatchListAddFactory(void);
void PatchDatabaseScanFolder(const char32_t* folder);
// Author of a whole patch file in memory as a new wide string, or null when
// it is no patch; hash set on success.
char32_t* PatchProbe(MemoryStream* stream, uint64_t* hash);
void PatchListEntrySplitPath(PatchListEntry* entry);

void PatchListEntryFreeStrings(PatchListEntry* entry);
void PatchDatabaseFreeList(void);
void PatchDatabaseFreeAll(void);
void PatchBrowserFree(MyPlugin* instance);
void CurrentDateText(char32_t out[24]);
