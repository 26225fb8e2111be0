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
// compared word by word without a call.
inline bool ScriptTextEqual(const char* a, const char* b, uint64_t length) {
    if (length > 64) return memcmp(a, b, length) == 0;
    auto word = [](const char* p) {
        uint64_t w;
        memcpy(&w, p, 8);
        return w;
    };
    if (length >= 8) {
        // Whole words, then the last eight bytes (overlapping the word before).
        for (uint64_t at = 0; at + 8 < length; at += 8)
            if (word(a + at) != word(b + at)) return false;
        return word(a + length - 8) == word(b + length - 8);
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

// The pair index of the key, or -1 when absent.
int64_t ScriptMapFindInt(const ScriptHeapEntry* map, int64_t key, uint32_t hash);
int64_t ScriptMapFindText(const ScriptContext* context, const ScriptHeapEntry* map, const char* text, uint64_t length,
                          uint32_t hash);

// Appends a pair whose key is absent, growing the block when full; false
// (after the out-of-memory report) when it cannot grow. The entry array never
// moves here, so map stays valid.
bool ScriptMapInsert(ScriptContext* context, ScriptHeapEntry* map, uint64_t key, uint64_t value, uint32_t hash);

// Removes the pair at the index (its key has the given hash); the storage
// keeps its size.
void ScriptMapRemove(const ScriptContext* context, ScriptHeapEntry* map, uint64_t pair, uint32_t hash);
