// The sample library on disk: the library folder (setting "UserContentStore"),
// its text index "index.ini" with the backup "index_backup.ini", one sample
// file per sample (SampleFile.h), the import driver with its scratch file
// "import.dat", and the edits (rename, recategorise, delete).
//
// Every change of index.ini holds the database lock: a process mutex and an
// advisory lock (flock) on the library folder, so two instances, a bank
// worker and another process never lose each other's sections. A rewrite
// first writes the backup and reads it back whole, then replaces index.ini
// through a temporary file, so a failure leaves the old index in place.
//
// Threads: the import driver, the edits and the index loads run on the main
// thread (they reload the process-wide index, SampleIndex.h). The folder,
// the lock and SampleDatabaseAppendSection may be used from any thread.
#pragma once

#include <cstdint>

#include "library/SampleFile.h"
#include "library/SampleIndex.h"

struct MyPlugin;

constexpr uint64_t kSampleFileSizeLimit = 536870911;       // bytes of one imported sample file
constexpr uint64_t kSampleIndexEditReadLimit = 30000000;   // bytes of index.ini read for an edit
constexpr uint64_t kSampleImportFileMinimum = 17;          // bytes
constexpr uint64_t kSampleImportInstrumentLimit = 4194304; // bytes of an SFZ file
constexpr uint64_t kSampleImportFileLimit = 268435456;     // bytes of any imported file

extern const char kSampleTextAlreadyImported[]; // "The sample has already been imported into the library."
extern const char kSampleTextNotCreated[];      // "... has not been created yet. (I2)"
extern const char kSampleTextNotSfz[];          // "The file is not in the standard SFZ format. (SC)"
extern const char kSampleTextSettingsNotRead[]; // "The settings file could not be read. ..."

// The library folder without a trailing '/', malloc'd. Null when the setting
// is absent (and create is false) or HOME is unset. With create, an absent
// setting gets "$HOME/Library/Audio/Presets/Tessary Synthesizer/Samples",
// created with mode 0775 and stored in the settings, so that a new user can
// import without first choosing a folder. A settings file that could not be
// read gives null (and kSampleTextSettingsNotRead in *error when error is
// given) and changes nothing: the user's setting may be in it.
char* SampleDatabaseFolder(bool create, const char** error = nullptr);

// The database lock (recursive within a thread); folder names the library
// folder whose advisory lock the outermost level takes.
void SampleDatabaseLock(const char* folder);
void SampleDatabaseUnlock(void);

// Loads the factory index and "index.ini" of the library folder into the
// process-wide index and sorts it; the caller empties the index first.
void SampleDatabaseLoadIndex(void);
// Empty and load.
void SampleDatabaseReloadIndex(void);
// "index.ini" of folder into index (emptied first), sorted. Any thread.
void SampleIndexLoadFolder(SampleIndex* index, const char* folder);

// Appends "\n[ID]\ncategory=...\nsubcategory=...\nname=...\n" to folder's
// index.ini under the database lock; control bytes of name become spaces.
// Null on success or the message. Any thread.
const char* SampleDatabaseAppendSection(const char* folder, uint64_t id, uint32_t kind, int32_t subcategory,
                                        const char* name);

// Imports one source file already in memory; null on success or the message
// for the caller to show. name is wide (bytes one per unit); noteWord holds
// the root note (0 when none was chosen); subcategory is the library
// category 0-9; kind is kSampleKindSample or kSampleKindWavetable. A
// preview is written under the id 1 without an index entry. instrument
// marks an SFZ text, whose samples are looked up below folder (the source
// file's folder with its trailing '/'). *outId is set on success and, with
// the already-imported text, to the sample already in the library.
const char* SampleDatabaseImport(const uint8_t* data, uint64_t length, const char32_t* name, uint32_t noteWord,
                                 int32_t subcategory, uint32_t kind, uint64_t* outId, bool preview, bool instrument,
                                 const char* folder);
// Reads the file at path (a ".sfz" or ".SFZ" name is an instrument) with the
// size checks of the import panel and imports it. A null name takes the
// file's name (SampleNameFromPath). Null on success or the message.
const char* SampleDatabaseImportFile(const char* path, const char32_t* name, uint32_t noteWord, int32_t subcategory,
                                     uint32_t kind, uint64_t* outId, bool preview);

// Edits. Each shows its failures itself (LibraryShowError) and answers true
// when it changed the library.
// Reloads the index and finds id: absent shows deletedText, a factory sample
// factoryText; otherwise *outName points into the index until its next reload.
bool SampleDatabaseCheckEditable(MyPlugin* instance, uint64_t id, const char* factoryText, const char* deletedText,
                                 const char** outName);
// index.ini whole into *text (malloc'd, the caller frees), after writing it
// unchanged to index_backup.ini and reading that back. Fails silently
// without a library folder.
bool SampleDatabaseBackupIndex(MyPlugin* instance, char** text, uint64_t* length);
// Replaces index.ini by text and reloads the index.
bool SampleDatabaseWriteIndex(MyPlugin* instance, const char* text, uint64_t length);
bool SampleDatabaseMoveSample(MyPlugin* instance, uint64_t id, int32_t subcategory);
// Opens the name prompt; its completion calls SampleDatabaseRenameTo.
void SampleDatabaseRename(MyPlugin* instance, uint64_t id);
// The prompt's work: name (at most 235 bytes) made unique, written as the
// sample's new name.
bool SampleDatabaseRenameTo(MyPlugin* instance, uint64_t id, const char* name);
// Asks "Delete the sample?..." and on Yes removes the section and the file.
bool SampleDatabaseDeleteSample(MyPlugin* instance, uint64_t id);
