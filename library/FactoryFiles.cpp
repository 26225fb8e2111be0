/*
 * Answers lookups of factory patches by forwarding them to whatever hook table is installed, so
 * the same code serves the mapped pack and test fixtures. An index is compared with the hook's
 * count before it reaches a row or bytes hook. A lookup by path walks the rows in order, then
 * fetches the bytes of the match. The built-in hooks read a FactoryFileSource passed as the user
 * word and return pointers straight into its pack, without copying.
 */
#include "library/FactoryFiles.h"

#include <cstring>

FactoryFileHooks FactoryFileHooksTable;

const char32_t* const FactoryCategoryNames[kFactoryCategoryCount] = {
    U"Factory Arps",    U"Factory Basses",     U"Factory Brass",       U"Factory Chorders", U"Factory Drums",
    U"Factory Effects", U"Factory Hard Leads", U"Factory Instruments", U"Factory Leads",    U"Factory Pads",
    U"Factory Plucks",  U"Factory Sequences",  U"Factory Soft Leads",  U"Factory Synths",   U"Factory Trancegates",
};

static uint64_t SourceCount(void* user) { return ((const FactoryFileSource*)user)->count; }

static const FactoryFileRow* SourceRow(void* user, uint64_t row) {
    return &((const FactoryFileSource*)user)->rows[row];
}

static const uint8_t* SourceBytes(void* user, uint64_t row, uint64_t* size) {
    const FactoryFileSource* source = (const FactoryFileSource*)user;
    *size = 0;
    if (!source->pack) return nullptr;
    uint64_t offset = source->offsets[row];
    uint64_t length = source->rows[row].size;
    // The length is compared with the room left, because offset + length could wrap around. With
    // packSize 100 and offset 90, a length of 10 passes and 11 is refused.
    if (offset > source->packSize || length > source->packSize - offset) return nullptr;
    *size = length;
    return source->pack + offset;
}

FactoryFileHooks FactoryFileHooksFor(const FactoryFileSource* source) {
    return FactoryFileHooks{(void*)source, SourceCount, SourceRow, SourceBytes};
}

uint64_t FactoryFileCount(void) {
    const FactoryFileHooks& hooks = FactoryFileHooksTable;
    return hooks.count ? hooks.count(hooks.user) : 0;
}

const FactoryFileRow* FactoryFileRowGet(uint64_t row) {
    const FactoryFileHooks& hooks = FactoryFileHooksTable;
    return row < FactoryFileCount() && hooks.row ? hooks.row(hooks.user, row) : nullptr;
}

const uint8_t* FactoryFileBytes(uint64_t row, uint64_t* size) {
    const FactoryFileHooks& hooks = FactoryFileHooksTable;
    *size = 0;
    if (row >= FactoryFileCount() || !hooks.bytes) return nullptr;
    return hooks.bytes(hooks.user, row, size);
}

bool FactoryFileFind(const char* path, const uint8_t** data, uint64_t* size) {
    *data = nullptr;
    *size = 0;
    uint64_t count = FactoryFileCount();
    for (uint64_t row = 0; row < count; row++) {
        if (strcmp(FactoryFileRowGet(row)->path, path) != 0) continue;
        *data = FactoryFileBytes(row, size);
        // The first match ends the search even when its bytes are out of range; a later row with
        // the same path is not tried.
        return *data != nullptr;
    }
    return false;
}
