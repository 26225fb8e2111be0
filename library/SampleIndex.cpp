// Map: entries and growth - parsing an index text - sorting and search - the
// process-wide index - names.
#include "library/SampleIndex.h"

#include "library/INI.h"
#include "library/SampleFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns index text into an array of entries and answers lookups by id or name, either on a
// caller's own index or on the shared one defined here. Parsing appends one entry per complete
// section, and nothing is ordered until SampleIndexSort runs, so a load must parse, then sort,
// before SampleIndexFind is used. Each entry owns a copy of its name, so the text can be freed
// after parsing. The naming functions at the end scan the shared index, which no code here locks.
SampleIndex sampleIndex;

bool SampleIndexAppendTo(SampleIndex* index, const SampleIndexEntry* entry) {
    if (!entry->name) return true;
    if (index->count == index->capacity) {
        uint64_t capacity = index->capacity ? index->capacity * 2 : 64;
        // The result goes into a separate variable because a failed realloc leaves the old block
        // valid and still owned by the index.
        void* grown = realloc(index->entries, capacity * sizeof(SampleIndexEntry));
        if (!grown) return false;
        index->entries = (SampleIndexEntry*)grown;
        index->capacity = capacity;
    }
    // Copied before count is raised, so a failed copy never leaves an entry without a name, which
    // the strcmp searches would dereference.
    char* name = strdup(entry->name);
    if (!name) return false;
    SampleIndexEntry* added = &index->entries[index->count++];
    *added = *entry;
    added->name = name;
    return true;
}

// Writes *id only on success, so a rejected title leaves the caller's value as it was.
bool SampleIdParse(const char* text, uint64_t length, uint64_t* id) {
    if (length != kSampleIdTextBytes) return false;
    uint64_t value = 0;
    for (uint64_t i = 0; i < length; i++) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        if (digit < 0) return false;
        // Each digit adds four low bits: "1F" goes from 1 to 1 << 4 | 15 = 31. Sixteen digits fill
        // the 64 bits exactly, so nothing is shifted out.
        value = value << 4 | (uint64_t)digit;
    }
    *id = value;
    return true;
}

void SampleIndexParseInto(SampleIndex* index, char* text, uint64_t length, bool factory) {
    INIState state = {};
    state.cursor = (uint8_t*)text;
    state.remaining = length;
    SampleIndexEntry pending = {};
    bool inSample = false; // the current section is titled by an id
    auto flush = [&] {
        if (inSample && pending.name) SampleIndexAppendTo(index, &pending);
        pending = SampleIndexEntry{};
        pending.factory = factory ? 1 : 0;
    };
    // Appends nothing, as no section is open yet; it only sets the factory flag in pending.
    flush();
    while (INIParse(&state, true)) {
        if (state.kind == INIItemSection) {
            flush();
            // Must follow the flush, which still needs the previous section's inSample and then
            // clears pending, including its id.
            inSample = SampleIdParse(state.section, state.sectionLength, &pending.id);
            continue;
        }
        if (state.kind != INIItemKey || !inSample) continue;
        if (!strcmp(state.key, "name")) {
            // The first of several "name" keys wins, whereas a later recognised "category" or any
            // later "subcategory" replaces the earlier one.
            if (!pending.name) pending.name = state.value; // copied when the entry is appended
        } else if (!strcmp(state.key, "category")) {
            if (!strcmp(state.value, "sample"))
                pending.category = kSampleKindSample;
            else if (!strcmp(state.value, "wavetable"))
                pending.category = kSampleKindWavetable;
        } else if (!strcmp(state.key, "subcategory")) {
            pending.subcategory = atoi(state.value);
        }
    }
    // No header follows the last section, so it is stored here.
    flush();
}

void SampleIndexSort(SampleIndex* index) {
    std::stable_sort(index->entries, index->entries + index->count,
                     [](const SampleIndexEntry& a, const SampleIndexEntry& b) { return a.id < b.id; });
}

void SampleIndexFree(SampleIndex* index) {
    for (uint64_t i = 0; i < index->count; i++) free(index->entries[i].name);
    free(index->entries);
    *index = SampleIndex{};
}

// Among equal ids the lower bound is the entry appended first, because the sort is stable. An
// empty index gives begin == end and so null.
const SampleIndexEntry* SampleIndexFind(const SampleIndex* index, uint64_t id) {
    const SampleIndexEntry* begin = index->entries;
    const SampleIndexEntry* end = begin + index->count;
    const SampleIndexEntry* found =
        std::lower_bound(begin, end, id, [](const SampleIndexEntry& entry, uint64_t key) { return entry.id < key; });
    return found != end && found->id == id ? found : nullptr;
}

// --- The process-wide index ----------------------------------------------------

void SampleIndexParse(char* text, uint64_t length, bool factory) {
    SampleIndexParseInto(&sampleIndex, text, length, factory);
}
void SampleIndexAppend(const SampleIndexEntry* entry) { SampleIndexAppendTo(&sampleIndex, entry); }
void SampleDatabaseFreeIndex(void) { SampleIndexFree(&sampleIndex); }

uint64_t SampleDatabaseRandomId(void) {
    // Also keeps the modulo below from dividing by zero.
    if (sampleIndex.count == 0) return kSampleIdNone;
    return sampleIndex.entries[(uint64_t)rand() % sampleIndex.count].id;
}

// The returned name belongs to the index and dies with SampleDatabaseFreeIndex; *subcategory stays
// unchanged when the id is absent.
const char* SampleIndexFindName(uint64_t id, int32_t* subcategory) {
    const SampleIndexEntry* entry = SampleIndexFind(&sampleIndex, id);
    if (entry && subcategory) *subcategory = entry->subcategory;
    return entry ? entry->name : nullptr;
}

uint64_t SampleIndexFindByName(const char* name, int32_t subcategory) {
    // A linear scan, since the entries are ordered by id and not by name.
    for (uint64_t i = 0; i < sampleIndex.count; i++) {
        const SampleIndexEntry* entry = &sampleIndex.entries[i];
        if (entry->subcategory == subcategory && !strcmp(entry->name, name)) return entry->id;
    }
    return kSampleIdNone;
}

// --- Names ---------------------------------------------------------------------

void SampleNameClean(char* name) {
    for (unsigned char* p = (unsigned char*)name; *p; p++)
        if (*p < 32 || *p == 127) *p = ' ';
}

// Compares across all subcategories and factory entries, unlike SampleIndexFindByName.
static bool SampleNameTaken(const char* name) {
    for (uint64_t i = 0; i < sampleIndex.count; i++)
        if (!strcmp(sampleIndex.entries[i].name, name)) return true;
    return false;
}

void SampleNameMakeUnique(char* buffer, size_t capacity, const char* name) {
    if (capacity == 0) return;
    char base[kSampleNameInputBytes + 1];
    size_t length = strnlen(name, kSampleNameInputBytes);
    memcpy(base, name, length);
    base[length] = 0;
    SampleNameClean(base);
    snprintf(buffer, capacity, "%s", base);
    // The number is always added to base, not to the last attempt: with "Kick" and "Kick (2)"
    // taken, the result is "Kick (3)". The longest result is 235 + 9 = 244 bytes, which fits
    // kSampleNameBytes.
    for (int n = 2; SampleNameTaken(buffer) && n < 1000000; n++) snprintf(buffer, capacity, "%s (%d)", base, n);
}

void SampleNameFromPath(const char* path, char* buffer) {
    const char* file = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') file = p + 1;
    // Stops at the first dot, so "/a/Kick.01.wav" gives "Kick", while ".wav" or a path ending in
    // '/' gives length 0 and becomes "untitled".
    size_t length = strcspn(file, ".");
    if (length == 0 || length >= kSampleNameBytes - 1) {
        strcpy(buffer, "untitled");
        return;
    }
    memcpy(buffer, file, length);
    buffer[length] = 0;
}
