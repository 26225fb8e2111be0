// The factory patches inside the resource pack: a built-in table of rows
// {size, path, display name} with a parallel table of byte offsets into the
// mapped pack. The resource pack owns the real table and fills the hook
// table below when it maps the pack (and empties it when it unmaps); until
// then, and in tests, which fill it with fixtures, there are no rows or
// whatever was installed.
//
// Main thread.
#pragma once

#include <cstdint>

constexpr uint64_t kFactoryFileCount = 105;

struct FactoryFileRow {
    uint64_t size;    // bytes in the pack
    const char* path; // "patches/<category>/<name>.synthpatch"
    const char32_t* displayName;
};

// Where the rows and their bytes come from: a hook table of the shape every
// seam has (engine/PluginHooks.h). Null entries mean no rows.
struct FactoryFileHooks {
    void* user; // handed to every entry

    uint64_t (*count)(void* user);                          // rows present (105 with the real pack)
    const FactoryFileRow* (*row)(void* user, uint64_t row); // below count
    // The row's bytes and their count, or null (size 0) when they lie
    // outside the mapped pack.
    const uint8_t* (*bytes)(void* user, uint64_t row, uint64_t* size);
};

extern FactoryFileHooks FactoryFileHooksTable;

// Rows with a parallel table of byte offsets into mapped pack bytes: what
// the resource pack installs, and tests with their fixtures.
struct FactoryFileSource {
    const FactoryFileRow* rows;
    const uint64_t* offsets; // parallel to rows
    uint64_t count;
    const uint8_t* pack; // mapped pack bytes, or null
    uint64_t packSize;
};

// The hook table that answers from source (its user word); source must stay
// valid while the table is installed.
FactoryFileHooks FactoryFileHooksFor(const FactoryFileSource* source);

uint64_t FactoryFileCount(void);
// The row at index row, or null past the count.
const FactoryFileRow* FactoryFileRowGet(uint64_t row);

// The 15 factory category names in menu order ("Factory Arps" ...).
constexpr int kFactoryCategoryCount = 15;
extern const char32_t* const FactoryCategoryNames[kFactoryCategoryCount];

// A row's bytes in the pack, or null when the row or its bytes lie outside
// the mapped pack.
const uint8_t* FactoryFileBytes(uint64_t row, uint64_t* size);

// The first row whose path equals path byte for byte: its bytes and size.
// On a miss (or bytes outside the pack) null, 0 and false.
bool FactoryFileFind(const char* path, const uint8_t** data, uint64_t* size);
