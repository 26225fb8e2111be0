#include "library/FactoryFiles.h"

#include <cstring>

FactoryFileSource factoryFiles;

const char32_t* const FactoryCategoryNames[kFactoryCategoryCount] = {
    U"Factory Arps",      U"Factory Basses",      U"Factory Brass",       U"Factory Chorders",
    U"Factory Drums",     U"Factory Effects",     U"Factory Hard Leads",  U"Factory Instruments",
    U"Factory Leads",     U"Factory Pads",        U"Factory Plucks",      U"Factory Sequences",
    U"Factory Soft Leads", U"Factory Synths",     U"Factory Trancegates",
};

const uint8_t* FactoryFileBytes(uint64_t row, uint64_t* size) {
    *size = 0;
    if (row >= factoryFiles.count || !factoryFiles.pack) return nullptr;
    uint64_t offset = factoryFiles.offsets[row];
    uint64_t length = factoryFiles.rows[row].size;
    if (offset > factoryFiles.packSize || length > factoryFiles.packSize - offset) return nullptr;
    *size = length;
    return factoryFiles.pack + offset;
}

bool FactoryFileFind(const char* path, const uint8_t** data, uint64_t* size) {
    *data = nullptr;
    *size = 0;
    for (uint64_t row = 0; row < factoryFiles.count; row++) {
        if (strcmp(factoryFiles.rows[row].path, path) != 0) continue;
        *data = FactoryFileBytes(row, size);
        return *data != nullptr;
    }
    return false;
}
