// Maps: hashing, probing, growth and removal. Layout in ScriptMap.h.
#include "script/ScriptMap.h"

#include <cstring>

#include "script/ScriptHeap.h"

// Implements hash maps as a dense pair array plus a linear-probing slot index placed behind it in
// the same block. A caller hashes the key first and passes that hash to find, insert and remove
// alike, so the same key must give the same hash throughout. Insertion expects a find to have
// failed before it, and removal takes the pair index that a find returned. The stored hash lets
// growth and probing work without reading the keys again.
uint32_t ScriptMapHashInt(int64_t key) {
    uint64_t h = (uint64_t)key * 0x9e3779b97f4a7c15ull;
    return (uint32_t)(h >> 32) ^ (uint32_t)h;
}

// One 64x64->128 multiply folded to 64 bits: every input bit reaches every
// output bit, so the low bits that pick a slot are well spread.
static inline uint64_t Mix(uint64_t a, uint64_t b) {
    __uint128_t product = (__uint128_t)a * b;
    return (uint64_t)product ^ (uint64_t)(product >> 64);
}

// memcpy makes the load legal at any alignment, which a pointer cast would not.
static inline uint64_t Read64(const uint8_t* p) {
    uint64_t word;
    memcpy(&word, p, 8);
    return word;
}

// The result is widened to 64 bits so that the caller can shift it left by 32 without losing it.
static inline uint64_t Read32(const uint8_t* p) {
    uint32_t word;
    memcpy(&word, p, 4);
    return word;
}

// The loop stops with 1 to 8 bytes left unless the text is empty: 20 bytes take two rounds and
// leave a tail of 4, while 8 bytes are all tail.
uint32_t ScriptMapHashText(const char* text, uint64_t length) {
    const uint8_t* p = (const uint8_t*)text;
    uint64_t h = 0x9e3779b97f4a7c15ull ^ length;
    uint64_t left = length;
    while (left > 8) {
        h = Mix(h ^ Read64(p), 0xbf58476d1ce4e5b9ull);
        p += 8;
        left -= 8;
    }
    // The last 1 to 8 bytes in at most two loads (overlapping when fewer
    // than 8); the length in the seed tells the overlaps apart.
    uint64_t tail = 0;
    // With 5 bytes left the two loads cover bytes 0-3 and 1-4. Below 4 the first, middle and last
    // byte are taken, so a single byte is used three times.
    if (left >= 4)
        tail = (Read32(p) << 32) | Read32(p + left - 4);
    else if (left)
        tail = ((uint64_t)p[0] << 16) | ((uint64_t)p[left >> 1] << 8) | p[left - 1];
    h = Mix(h ^ tail, 0x94d049bb133111ebull);
    return (uint32_t)(h >> 32) ^ (uint32_t)h;
}

// The entry must already be flat, since its bytes are read directly. The flag is set after the
// hash is stored and leaves the other bits of the field alone.
uint32_t ScriptMapHashStringFirst(ScriptHeapEntry* string) {
    uint64_t length = string->first.string.length;
    // An empty string hashes the same as a null key does in KeyHash, so both find the same pair.
    uint32_t hash = length ? ScriptMapHashText(string->second.bytes, length) : ScriptMapHashText("", 0);
    string->first.string.hash = hash;
    string->hashed |= kScriptStringHashed;
    return hash;
}

static uint64_t* Slots(const ScriptHeapEntry* map) {
    return map->second.items + 2 * (uint64_t)map->first.list.capacity;
}

// The mask relies on a power-of-two capacity: 4 gives 8 slots and mask 7. It means nothing for
// capacity 0, so callers test for that or grow first.
static uint64_t SlotMask(const ScriptHeapEntry* map) { return 2 * (uint64_t)map->first.list.capacity - 1; }

// The loop ends because at least half of the slots are empty.
int64_t ScriptMapFindInt(const ScriptHeapEntry* map, int64_t key, uint32_t hash) {
    if (!map->first.list.capacity) return -1;
    const uint64_t* pairs = map->second.items;
    const uint64_t* slots = Slots(map);
    uint64_t mask = SlotMask(map);
    for (uint64_t at = hash & mask;; at = (at + 1) & mask) {
        uint64_t slot = slots[at];
        if (!slot) return -1;
        // Comparing the stored hash first spares a read of the pair array. Equal hashes do not
        // prove equal keys, so the key is still compared.
        if ((uint32_t)(slot >> 32) != hash) continue;
        uint64_t pair = (uint32_t)slot - 1;
        if ((int64_t)pairs[2 * pair] == key) return (int64_t)pair;
    }
}

int64_t ScriptMapFindText(const ScriptContext* context, const ScriptHeapEntry* map, const char* text, uint64_t length,
                          uint32_t hash) {
    return ScriptMapFindTextInline(context, map, text, length, hash);
}

// Does not look for duplicates and needs a free slot. With mask 7 and hash 13 the probe starts at
// slot 5; pair 2 is stored as 3.
static void SlotPlace(uint64_t* slots, uint64_t mask, uint32_t hash, uint64_t pair) {
    uint64_t at = hash & mask;
    while (slots[at]) at = (at + 1) & mask;
    slots[at] = ((uint64_t)hash << 32) | (pair + 1);
}

// The map is untouched until the new block has been allocated, so a failure leaves it usable as it
// was.
bool ScriptMapInsert(ScriptContext* context, ScriptHeapEntry* map, uint64_t key, uint64_t value, uint32_t hash) {
    uint64_t count = map->first.list.length;
    uint64_t capacity = map->first.list.capacity;
    if (count == capacity) {
        uint64_t grown = capacity ? 2 * capacity : 4;
        uint64_t* block = (uint64_t*)ScriptMemoryAllocate(context, ScriptMapBlockBytes(grown));
        if (!block) return false;
        if (count) memcpy(block, map->second.items, 16 * count);
        uint64_t* slots = block + 2 * grown;
        memset(slots, 0, 16 * grown);
        // Each old slot keeps its hash: nothing is hashed again.
        if (capacity) {
            // The old slots must be read before the block is freed and the capacity changed, as
            // Slots depends on both. Pairs keep their indices, so only slot positions change.
            const uint64_t* old = Slots(map);
            for (uint64_t i = 0; i < 2 * capacity; i++)
                if (old[i]) SlotPlace(slots, 2 * grown - 1, (uint32_t)(old[i] >> 32), (uint32_t)old[i] - 1);
        }
        ScriptMemoryFree(context, map->second.items, ScriptMapBlockBytes(capacity));
        map->second.items = block;
        map->first.list.capacity = (uint32_t)grown;
    }
    map->second.items[2 * count] = key;
    map->second.items[2 * count + 1] = value;
    // Slots and SlotMask are evaluated again here, so they see the new block after a growth.
    SlotPlace(Slots(map), SlotMask(map), hash, count);
    map->first.list.length = (uint32_t)(count + 1);
    return true;
}

// The slot that holds the pair, probing from the hash's home.
static uint64_t SlotOf(const ScriptHeapEntry* map, uint64_t pair, uint32_t hash) {
    // Pair numbers are unique in the index, so no key is compared. The pair must be present under
    // this hash, or the probe would not end.
    const uint64_t* slots = Slots(map);
    uint64_t mask = SlotMask(map);
    uint64_t at = hash & mask;
    while ((uint32_t)slots[at] != pair + 1) at = (at + 1) & mask;
    return at;
}

// Must reproduce the hash the pair was inserted with, or SlotOf would miss its slot.
static uint32_t KeyHash(const ScriptContext* context, const ScriptHeapEntry* map, uint64_t pair) {
    uint64_t key = map->second.items[2 * pair];
    if (map->kind == kScriptHeapIntMap) return ScriptMapHashInt((int64_t)key);
    const ScriptHeapEntry* entry = &context->entries[key];
    if (!key || entry->kind != kScriptHeapString) return ScriptMapHashText("", 0);
    return ScriptMapHashText(entry->second.bytes, entry->first.string.length);
}

void ScriptMapRemove(const ScriptContext* context, ScriptHeapEntry* map, uint64_t pair, uint32_t hash) {
    uint64_t* slots = Slots(map);
    uint64_t mask = SlotMask(map);
    // Backward-shift deletion: later members of the probe run move up, so no
    // lookup ever stops early at the hole.
    uint64_t hole = SlotOf(map, pair, hash);
    for (uint64_t next = (hole + 1) & mask; slots[next]; next = (next + 1) & mask) {
        uint64_t home = (uint32_t)(slots[next] >> 32) & mask;
        // A member may move into the hole unless its home lies after the hole, up to its own slot,
        // counted cyclically. With hole 5 and next 6, home 5 moves and home 6 stays. With mask 7,
        // hole 7 and next 1, home 7 moves and home 0 stays.
        bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (movable) {
            slots[hole] = slots[next];
            hole = next;
        }
    }
    slots[hole] = 0;
    // The last pair fills the gap.
    uint64_t last = map->first.list.length - 1;
    // The last pair's slot is looked up after the shifting, which may have moved it.
    if (pair != last) {
        uint64_t lastSlot = SlotOf(map, last, KeyHash(context, map, last));
        map->second.items[2 * pair] = map->second.items[2 * last];
        map->second.items[2 * pair + 1] = map->second.items[2 * last + 1];
        // The hash half stays and the pair number changes: removing pair 1 of 4 turns the stored 4
        // into 2.
        slots[lastSlot] = (slots[lastSlot] & 0xffffffff00000000ull) | (pair + 1);
    }
    map->first.list.length = (uint32_t)last;
}
