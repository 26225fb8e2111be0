/*
 * Computes 64-bit FNV-1a hashes byte by byte; the one-buffer and two-buffer forms both start from
 * the offset basis and run through HashFNV1a64Continue.
 */
#include "base/Hash.h"

uint64_t HashFNV1a64Continue(uint64_t state, const void* bytes, uint64_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (uint64_t i = 0; i < length; i++) {
        state = (state ^ p[i]) * kHashFNV1a64Prime;
    }
    return state;
}

uint64_t HashFNV1a64(const void* bytes, uint64_t length) {
    return HashFNV1a64Continue(kHashFNV1a64OffsetBasis, bytes, length);
}

uint64_t HashFNV1a64Pair(const void* first, uint64_t firstLength, const void* second, uint64_t secondLength) {
    uint64_t state = HashFNV1a64Continue(kHashFNV1a64OffsetBasis, first, firstLength);
    // The boundary leaves no trace: "ab" with "c" hashes like "a" with "bc".
    return HashFNV1a64Continue(state, second, secondLength);
}
