// The sample index in memory: one entry per library sample (name, id, kind,
// library category), sorted by id and searched by binary search.
//
// The process-wide index (sampleIndex) is loaded by the first instance,
// reloaded after every import, edit and bank job, and freed with the last
// instance; it belongs to the main thread. Code on other threads (the bank
// worker) builds an index of its own with the same functions.
#pragma once

#include <cstddef>
#include <cstdint>

struct SampleIndexEntry {
    char* name; // malloc'd, zero-terminated
    uint64_t id;
    uint32_t category;   // kSampleKindSample, kSampleKindWavetable or kSampleKindOther
    int32_t subcategory; // library category 0-9 (Bass ... Voice)
    uint8_t factory;     // 1 for entries of the factory index
};

struct SampleIndex {
    SampleIndexEntry* entries;
    uint64_t count;
    uint64_t capacity;
};

extern SampleIndex sampleIndex;

constexpr size_t kSampleIdTextBytes = 16;     // an id as hexadecimal digits
constexpr size_t kSampleNameInputBytes = 235; // longest name taken before " (n)" is added
constexpr size_t kSampleNameBytes = 256;      // room for a unique name and its terminator
constexpr uint64_t kSampleIndexReadLimit = 268435456;

// An id written as exactly 16 hexadecimal digits (either case).
bool SampleIdParse(const char* text, uint64_t length, uint64_t* id);

// Adds the entries of one index text. text is modified in place (parts are
// zero-terminated). A section counts when its title is exactly 16
// hexadecimal digits and it has a "name" key; "category" and "subcategory"
// may come in any order.
void SampleIndexParseInto(SampleIndex* index, char* text, uint64_t length, bool factory);
// Appends a copy of entry (its name is copied) when its name is set; false
// when memory is exhausted.
bool SampleIndexAppendTo(SampleIndex* index, const SampleIndexEntry* entry);
void SampleIndexSort(SampleIndex* index); // ascending id, file order kept among equal ids
void SampleIndexFree(SampleIndex* index);
// Binary search; null when absent. The index must be sorted.
const SampleIndexEntry* SampleIndexFind(const SampleIndex* index, uint64_t id);

// The same on the process-wide index (main thread).
void SampleIndexParse(char* text, uint64_t length, bool factory);
void SampleIndexAppend(const SampleIndexEntry* entry);
void SampleDatabaseFreeIndex(void);
// The id of a uniformly random entry (rand() % count); 0 for an empty index.
uint64_t SampleDatabaseRandomId(void);

// The name of id and its category, or null when id is not in the index.
const char* SampleIndexFindName(uint64_t id, int32_t* subcategory);
// The first entry with exactly this name and library category; 0 when none.
uint64_t SampleIndexFindByName(const char* name, int32_t subcategory);

// Copies name (at most 235 bytes) and, while an index entry has exactly that
// name, appends " (2)", " (3)", ... to the base name. Control bytes become
// spaces first, so a name can never break the index text.
void SampleNameMakeUnique(char* buffer, size_t capacity, const char* name);
// Every byte below 32, and 127, replaced by a space, in place.
void SampleNameClean(char* name);
// A name for a file path: the file name (after the last '/' or '\') up to its
// first '.', "untitled" when that is 255 bytes or more. buffer holds
// kSampleNameBytes.
void SampleNameFromPath(const char* path, char* buffer);
