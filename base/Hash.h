// FNV-1a 64-bit hash: identifies patch files and samples, and tells the
// engine when a curve has changed. Pure functions, any thread, no allocation.
#pragma once

#include <cstdint>

constexpr uint64_t kHashFNV1a64OffsetBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kHashFNV1a64Prime = 0x100000001B3ull;

// Continues a running hash over more bytes (start from the offset basis).
uint64_t HashFNV1a64Continue(uint64_t state, const void* bytes, uint64_t length);
// The hash of one buffer.
uint64_t HashFNV1a64(const void* bytes, uint64_t length);
// The hash of one buffer followed by a second; either may be empty (null, 0).
uint64_t HashFNV1a64Pair(const void* first, uint64_t firstLength, const void* second, uint64_t secondLength);
