// Structure-aware fuzz input for binary formats without binary seed files:
// the first byte picks a valid file built in code (or, from 0xF0 up, takes
// the rest of the input as the file itself); the rest is a list of 4-byte
// edits {operation, offset low, offset high, value} applied to it, so
// mutations of a short input reach deep into a well-formed file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline std::string FuzzApplyEdits(std::string file, const uint8_t* edits, size_t size) {
    for (size_t i = 0; i + 4 <= size; i += 4) {
        size_t offset = file.empty() ? 0 : (size_t)(edits[i + 1] | edits[i + 2] << 8) % file.size();
        uint8_t value = edits[i + 3];
        switch (edits[i] % 5) {
            case 0:
                if (!file.empty()) file[offset] = (char)value;
                break;
            case 1: { // a 32-bit field: a small number, or near 2^32
                uint32_t word = value & 0x80 ? 0xFFFFFFFFu - (value & 0x7F) : value;
                for (int b = 0; b < 4 && offset + b < file.size(); b++) file[offset + b] = (char)(word >> (8 * b));
                break;
            }
            case 2: file.resize(offset); break;
            case 3: file.insert(offset, 1, (char)value); break;
            default: file.erase(offset, (size_t)(value & 15)); break;
        }
    }
    return file;
}

// The file for one input, from the templates given.
inline std::string FuzzInput(const uint8_t* data, size_t size, const std::vector<std::string>& templates) {
    if (size == 0) return templates[0];
    if (data[0] >= 0xF0) return std::string((const char*)data + 1, size - 1);
    return FuzzApplyEdits(templates[data[0] % templates.size()], data + 1, size - 1);
}
