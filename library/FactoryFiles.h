// The factory patches inside the resource pack: a built-in table of rows
// {size, path, display name} with a parallel table of byte offsets into the
// mapped pack. The resource pack owns the real table and installs it here
// when it maps the pack; until then (and in tests, which install fixtures)
// the source is empty or whatever was installed.
//
// Read on the main thread; installed once at process start.
#pragma once

#include <cstdint>

constexpr uint64_t kFactoryFileCount = 105;

struct FactoryFileRow {
    uint64_t size;               // bytes in the pack
    const char* path;            // "patches/<category>/<name>.synthpatch"
    const char32_t* displayName;
};

struct FactoryFileSource {
    const FactoryFileRow* rows;
    const uint64_t* offsets;  // parallel to rows
    uint64_t count;           // rows present (105 with the real pack)
    const uint8_t* pack;      // mapped pack bytes, or null
    uint64_t packSize;
};

extern FactoryFileSource factoryFiles;

// The 15 factory category names in menu order ("Factory Arps" ...).
constexpr int kFactoryCategoryCount = 15;
extern const char32_t* const FactoryCategoryNames[kFactoryCategoryCount];

// A row's bytes in the pack, or null when the row or its bytes lie outside
// the mapped pack.
const uint8_t* FactoryFileBytes(uint64_t row, uint64_t* size);

// The first row whose path equals path byte for byte: its bytes and size.
// On a miss (or bytes outside the pack) null, 0 and false.
bool FactoryFileFind(const char* path, const uint8_t** data, uint64_t* size);
