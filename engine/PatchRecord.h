// The current patch of an instance as a record. Stored byte for byte in the
// instance state, so its layout is a storage format (little-endian, no
// padding).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kPatchValueCount = 4000; // values stored in a PatchRecord; 0-275 are the parameters
constexpr int kPatchNameBytes = 100;
constexpr uint64_t kPatchRecordMagic = 0x58F2B8D640265C53ull;
constexpr uint64_t kPatchRecordVersion = 24;      // written
constexpr uint64_t kPatchRecordVersionLimit = 25; // a restored record is accepted below this

struct PatchRecord {
    uint64_t magic;                 // kPatchRecordMagic
    uint64_t version;               // 24 written
    uint16_t slotIndex;             // always 0: only slot 0 exists
    uint16_t unused;                // 0
    char name[kPatchNameBytes];     // zero-terminated
    float values[kPatchValueCount]; // 0-275 the parameters; the rest kept as stored
};
static_assert(sizeof(PatchRecord) == 16120, "PatchRecord is a 16,120-byte storage format");
static_assert(offsetof(PatchRecord, magic) == 0);
static_assert(offsetof(PatchRecord, version) == 8);
static_assert(offsetof(PatchRecord, slotIndex) == 16);
static_assert(offsetof(PatchRecord, unused) == 18);
static_assert(offsetof(PatchRecord, name) == 20);
static_assert(offsetof(PatchRecord, values) == 120);

// Writes the 16-byte header template (magic, version 24, slot 0) and clears
// the unused word.
void PatchRecordWriteHeader(PatchRecord* record);
