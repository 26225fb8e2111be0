// Maps (int or str keys): a dense array of (key, value) pairs followed, in the
// same block, by an open-addressing index over them. No script operation can
// see the order of the pairs, so lookups, inserts and deletes are constant
// time on average: a delete moves the last pair into the hole.
//
// Block of a map with capacity c (a power of two, or 0 with no block): 2c
// words of pairs, then 2c index slots of one word each: the pair's index + 1
// in the low half (0 = empty), its key's hash in the high half. The index is
// at most half full. String keys are heap indices of flat strings.
#pragma once

#include <cstdint>
#include <cstring>

#include "script/ScriptValue.h"

inline uint64_t ScriptMapBlockBytes(uint64_t capacity) { return 32 * capacity; }

uint32_t ScriptMapHashInt(int64_t key);
uint32_t ScriptMapHashText(const char* text, uint64_t length);
// Byte equality of two texts of the same length: texts up to 64 bytes are
// compared word by word without a call or a loop.
[[gnu::always_inline]] inline bool ScriptTextEqual(const char* a, const char* b, uint64_t length) {
    auto word = [](const char* p) {
        uint64_t w;
        memcpy(&w, p, 8);
        return w;
    };
    // Two words apart from each end (overlapping in the middle when shorter):
    // every byte of 16 to 32 is covered, and the first and last 32 of 33 to 64.
    auto ends32 = [&](const char* x, const char* y, uint64_t n) {
        return ((word(x) ^ word(y)) | (word(x + 8) ^ word(y + 8)) | (word(x + n - 16) ^ word(y + n - 16)) |
                (word(x + n - 8) ^ word(y + n - 8))) == 0;
    };
    if (length >= 8) {
        if (length <= 16) return ((word(a) ^ word(b)) | (word(a + length - 8) ^ word(b + length - 8))) == 0;
        if (length <= 32) return ends32(a, b, length);
        if (length <= 64) return ends32(a, b, 32) && ends32(a + length - 32, b + length - 32, 32);
        return memcmp(a, b, length) == 0;
    }
    auto half = [](const char* p) {
        uint32_t w;
        memcpy(&w, p, 4);
        return w;
    };
    if (length >= 4) return half(a) == half(b) && half(a + length - 4) == half(b + length - 4);
    if (length) return a[0] == b[0] && a[length >> 1] == b[length >> 1] && a[length - 1] == b[length - 1];
    return true;
}

// The hash of a flat string entry's text, computed once and then kept in the
// entry (the first time out of line: the interpreter inlines the read).
uint32_t ScriptMapHashStringFirst(ScriptHeapEntry* string);
[[gnu::always_inline]] inline uint32_t ScriptMapHashString(ScriptHeapEntry* string) {
    if (!(string->hashed & kScriptStringHashed)) return ScriptMapHashStringFirst(string);
    return string->first.string.hash;
}

// The pair index of the key, or -1 when absent.
int64_t ScriptMapFindInt(const ScriptHeapEntry* map, int64_t key, uint32_t hash);
int64_t ScriptMapFindText(const ScriptContext* context, const ScriptHeapEntry* map, const char* text, uint64_t length,
                          uint32_t hash);
// The same, inlined where a call costs more than the probe (the interpreter's
// fused map reads).
[[gnu::always_inline]] inline int64_t ScriptMapFindTextInline(const ScriptContext* context, const ScriptHeapEntry* map,
                                                              const char* text, uint64_t length, uint32_t hash) {
    uint64_t capacity = map->first.list.capacity;
    if (!capacity) return -1;
    const uint64_t* pairs = map->second.items;
    const uint64_t* slots = pairs + 2 * capacity;
    uint64_t mask = 2 * capacity - 1;
    for (uint64_t at = hash & mask;; at = (at + 1) & mask) {
        uint64_t slot = slots[at];
        if (!slot) return -1;
        if ((uint32_t)(slot >> 32) != hash) continue;
        uint64_t pair = (uint32_t)slot - 1;
        // Keys are flattened strings (or null, the empty key: entry 0 is
        // never a string).
        const ScriptHeapEntry* key = &context->entries[pairs[2 * pair]];
        uint64_t keyLength = key->kind == kScriptHeapString ? key->first.string.length : 0;
        if (keyLength == length && ScriptTextEqual(key->second.bytes, text, length)) return (int64_t)pair;
    }
}

// Appends a pair whose key is absent, growing the block when full; false
// (after the out-of-memory report) when it cannot grow. The entry array never
// moves here, so map stays valid.
bool ScriptMapInsert(ScriptContext* context, ScriptHeapEntry* map, uint64_t key, uint64_t value, uint32_t hash);

// Removes the pair at the index (its key has the given hash); the storage
// keeps its size.
void ScriptMapRemove(const ScriptContext* context, ScriptHeapEntry* map, uint64_t pair, uint32_t hash);
