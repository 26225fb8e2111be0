/*
 * Keeps an open-addressed hash table that maps each short text to one shared copy and counts the
 * strings using it. A string enters through ScriptInternString, which either joins a text already
 * there or gives its own bytes to the table, and leaves through ScriptInternRelease. An interned
 * string no longer owns its bytes alone, so they may be freed only through that count.
 */
#include "script/ScriptIntern.h"

#include "script/ScriptHeap.h"
#include "script/ScriptMap.h"

// Builds the larger table completely before the old one is released, so a refused allocation
// leaves the present table usable.
static bool Grow(ScriptContext* context) {
    uint64_t capacity = context->internCapacity ? 2 * context->internCapacity : 64;
    auto* slots = (ScriptInternSlot*)ScriptMemoryTryAllocate(context, capacity * sizeof(ScriptInternSlot));
    if (!slots) return false;
    for (uint64_t i = 0; i < capacity; i++) slots[i].bytes = nullptr;
    uint64_t mask = capacity - 1;
    for (uint64_t i = 0; i < context->internCapacity; i++) {
        const ScriptInternSlot& slot = context->internSlots[i];
        if (!slot.bytes) continue;
        uint64_t at = slot.hash & mask;
        while (slots[at].bytes) at = (at + 1) & mask;
        slots[at] = slot;
    }
    ScriptMemoryFree(context, context->internSlots, context->internCapacity * sizeof(ScriptInternSlot));
    context->internSlots = slots;
    context->internCapacity = capacity;
    return true;
}

bool ScriptInternString(ScriptContext* context, uint64_t index) {
    if (index == 0 || index >= context->capacity) return false;
    ScriptHeapEntry* string = &context->entries[index];
    if (string->kind != kScriptHeapString) return false;
    if (string->hashed & kScriptStringInterned) return true;
    uint64_t length = string->first.string.length;
    // A host holding the string may hold its text too: the text stays put.
    if (length > kScriptInternMaxLength || string->hostReferences) return false;
    if (length == 0) {
        // Every empty string's text is the null pointer already.
        ScriptMapHashString(string);
        string->hashed |= kScriptStringInterned;
        return true;
    }
    uint32_t hash = ScriptMapHashString(string);
    // Keeps at least half the slots empty, so probing ends at a free one. The first text makes 64
    // slots; the 33rd makes 128, as 2 * 33 exceeds 64.
    if (2 * (context->internCount + 1) > context->internCapacity && !Grow(context)) return false;
    uint64_t mask = context->internCapacity - 1;
    uint64_t at = hash & mask;
    for (;; at = (at + 1) & mask) {
        ScriptInternSlot& slot = context->internSlots[at];
        if (!slot.bytes) break;
        if (slot.hash == hash && slot.length == length && ScriptTextEqual(slot.bytes, string->second.bytes, length)) {
            // The bytes were counted at this length, so they are given back at the same length
            // before the pointer moves to the shared text.
            ScriptMemoryFree(context, string->second.bytes, length);
            string->second.bytes = (char*)slot.bytes;
            slot.strings++;
            string->hashed |= kScriptStringInterned;
            return true;
        }
    }
    context->internSlots[at] = {string->second.bytes, (uint32_t)length, hash, 1};
    context->internCount++;
    string->hashed |= kScriptStringInterned;
    return true;
}

bool ScriptStringFlattenInterned(ScriptContext* context, uint64_t index, const char** text, uint64_t* length) {
    if (index == 0 || index >= context->capacity) return ScriptStringFlatten(context, index, text, length);
    ScriptHeapEntry* string = &context->entries[index];
    if (string->kind != kScriptHeapString || !(string->hashed & kScriptStringInternWanted))
        return ScriptStringFlatten(context, index, text, length);
    // Cleared whether or not interning succeeds; the text handed out below is right in both cases.
    string->hashed &= (uint8_t)~kScriptStringInternWanted;
    ScriptInternString(context, index);
    *length = string->first.string.length;
    *text = *length ? string->second.bytes : "";
    return true;
}

void ScriptInternRelease(ScriptContext* context, ScriptHeapEntry* string) {
    uint64_t length = string->first.string.length;
    if (length == 0) return;
    uint64_t mask = context->internCapacity - 1;
    // The search starts from the hash stored in the entry and compares addresses, so it ends only
    // for a string that really is interned.
    uint64_t at = string->first.string.hash & mask;
    while (context->internSlots[at].bytes != string->second.bytes) at = (at + 1) & mask;
    if (--context->internSlots[at].strings) return;
    ScriptMemoryFree(context, string->second.bytes, length);
    // Backward-shift deletion: later slots of the run move up into the hole
    // unless their home lies cyclically inside (hole, slot].
    uint64_t hole = at;
    for (uint64_t next = (hole + 1) & mask; context->internSlots[next].bytes; next = (next + 1) & mask) {
        uint64_t home = context->internSlots[next].hash & mask;
        // With mask 7, hole 6 and next 0, a home of 6 gives 2 >= 2 and moves; a home of 7 gives 1
        // >= 2 and stays.
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            context->internSlots[hole] = context->internSlots[next];
            hole = next;
        }
    }
    context->internSlots[hole].bytes = nullptr;
    context->internCount--;
}

void ScriptInternDestroy(ScriptContext* context) {
    ScriptMemoryFree(context, context->internSlots, context->internCapacity * sizeof(ScriptInternSlot));
    context->internSlots = nullptr;
    context->internCount = 0;
    context->internCapacity = 0;
}
