// Raw DEFLATE decompressor.
//
// Map: bit input (refill, padding past the end) - Huffman tables (canonical
// codes, two-level lookup) - block headers - the symbol loop.
//
// Bits are kept in a 64-bit buffer refilled eight bytes at a time while the
// current segment holds at least eight; near a segment's end it is refilled a
// byte at a time, crossing into the next segment. Once the input is used up
// the buffer is filled with zero bytes that are only counted: consuming any
// of them is the "stream ended early" error, but merely looking ahead into
// them is not, so a stream that ends exactly with its last code decodes.
//
// The tables decode exactly what a bit-at-a-time canonical decoder with
// codes indexed by value would: a code whose value does not fit its length
// (an over-subscribed set) can never match, a code value at or above the
// alphabet's capacity (32,768, or 128 for the code-length alphabet) fails the
// build, and a bit pattern matching no code is an error.
#include "ui/graphics/Inflate.h"

#include <cstring>

// ---------------------------------------------------------------------------
// Bit input

struct InflateBits {
    uint64_t buffer;     // next bit in bit 0; bits above count may hold look-ahead copies
    unsigned count;      // valid bits in buffer (padding included)
    size_t paddedBytes;  // zero bytes added after the input ran out
    const uint8_t* next; // current segment
    const uint8_t* end;
    InflateInput* input;
    int exhausted; // no further segment
};

static int InflateNextSegment(InflateBits* bits) {
    if (bits->exhausted) return 0;
    InflateInput* input = bits->input;
    for (;;) {
        const uint8_t* begin = nullptr;
        const uint8_t* end = nullptr;
        if (!input->nextSegment || !input->nextSegment(input->user, &begin, &end)) {
            bits->exhausted = 1;
            return 0;
        }
        if (begin != end) {
            bits->next = begin;
            bits->end = end;
            return 1;
        }
    }
}

// Whether bits that were only padding have been consumed.
static inline int InflatePaddingConsumed(const InflateBits* bits) { return bits->paddedBytes * 8 > bits->count; }

// Tops the buffer up to more than 56 bits. Returns 0 once padding was consumed.
static int InflateRefillSlow(InflateBits* bits) {
    if (InflatePaddingConsumed(bits)) return 0;
    while (bits->count <= 56) {
        if (bits->next == bits->end && !InflateNextSegment(bits)) {
            bits->paddedBytes++;
            bits->count += 8;
            continue;
        }
        bits->buffer |= (uint64_t)*bits->next++ << bits->count;
        bits->count += 8;
    }
    return 1;
}

static inline uint64_t InflateLoad64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

static inline int InflateRefill(InflateBits* bits) {
    if (bits->end - bits->next >= 8) {
        bits->buffer |= InflateLoad64(bits->next) << bits->count;
        bits->next += (63 - bits->count) >> 3;
        bits->count |= 56;
        return 1;
    }
    return InflateRefillSlow(bits);
}

// Takes n bits (n <= count, n < 32).
static inline uint32_t InflateTake(InflateBits* bits, unsigned n) {
    uint32_t v = (uint32_t)(bits->buffer & ((1ull << n) - 1));
    bits->buffer >>= n;
    bits->count -= n;
    return v;
}

uint8_t InflateInputReadByte(InflateInput* input, int* ok) {
    while (input->next == input->end) {
        const uint8_t* begin = nullptr;
        const uint8_t* end = nullptr;
        if (!input->nextSegment || !input->nextSegment(input->user, &begin, &end)) {
            *ok = 0;
            return 0;
        }
        input->next = begin;
        input->end = end;
    }
    return *input->next++;
}

// ---------------------------------------------------------------------------
// Huffman tables
//
// Entry: bits 0-3 code bits consumed at this level, 4-7 extra bits (or a
// subtable's index bits), 8-10 kind, 16-31 value (literal, base, or subtable
// offset). Entry 0 is "no code".

enum {
    InflateKindNone = 0,
    InflateKindLiteral = 1,
    InflateKindBase = 2,
    InflateKindEnd = 3,
    InflateKindLink = 4,
    InflateKindBad = 5
};
enum { InflateAlphabetLitLen, InflateAlphabetDistance, InflateAlphabetCodeLength };

enum {
    InflateLitLenPrimaryBits = 10,
    InflateDistancePrimaryBits = 8,
    InflateCodeLengthPrimaryBits = 7,
    InflateLitLenTableSize = 1024 + 288 * 32,  // primary + at most one 5-bit subtable per symbol
    InflateDistanceTableSize = 256 + 32 * 128, // primary + at most one 7-bit subtable per symbol
    InflateCodeLengthTableSize = 128,
    InflateLitLenCapacity = 32768,
    InflateDistanceCapacity = 32768,
    InflateCodeLengthCapacity = 128,
    InflateMaximumCodeBits = 15,
};
static_assert(InflateWorkBytes == (InflateLitLenTableSize + InflateDistanceTableSize + InflateCodeLengthTableSize) * 4,
              "work area must hold the three tables");

static const uint16_t inflateLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const uint8_t inflateLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const uint16_t inflateDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                 33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t inflateDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
static const uint8_t inflateCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

static inline uint32_t InflateEntry(unsigned kind, unsigned bits, unsigned extra, unsigned value) {
    return (uint32_t)value << 16 | kind << 8 | extra << 4 | bits;
}

static uint32_t InflateSymbolEntry(int alphabet, unsigned symbol, unsigned bits) {
    switch (alphabet) {
        case InflateAlphabetLitLen:
            if (symbol < 256) return InflateEntry(InflateKindLiteral, bits, 0, symbol);
            if (symbol == 256) return InflateEntry(InflateKindEnd, bits, 0, 0);
            if (symbol <= 285)
                return InflateEntry(InflateKindBase, bits, inflateLengthExtra[symbol - 257],
                                    inflateLengthBase[symbol - 257]);
            return InflateEntry(InflateKindBad, bits, 0, 0);
        case InflateAlphabetDistance:
            if (symbol < 30)
                return InflateEntry(InflateKindBase, bits, inflateDistanceExtra[symbol], inflateDistanceBase[symbol]);
            return InflateEntry(InflateKindBad, bits, 0, 0); // distance 0
        default: return InflateEntry(InflateKindLiteral, bits, 0, symbol);
    }
}

static inline unsigned InflateReverse(unsigned code, unsigned length) {
    unsigned r = 0;
    for (unsigned i = 0; i < length; i++) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Builds a two-level table; returns 0 when a code value reaches capacity.
static int InflateBuildTable(const uint8_t* lengths, unsigned count, unsigned capacity, unsigned primaryBits,
                             int alphabet, uint32_t* table, unsigned tableSize) {
    unsigned lengthCount[16] = {0};
    for (unsigned i = 0; i < count; i++) lengthCount[lengths[i]]++;
    lengthCount[0] = 0;
    uint32_t nextCode[16];
    uint32_t code = 0;
    for (unsigned bits = 1; bits <= InflateMaximumCodeBits; bits++) {
        code = (code + lengthCount[bits - 1]) << 1;
        nextCode[bits] = code;
    }

    unsigned primarySize = 1u << primaryBits;
    uint8_t subtableBits[1024]; // longest code below each primary slot, minus primaryBits
    memset(subtableBits, 0, primarySize);
    memset(table, 0, primarySize * sizeof(uint32_t));

    // First pass: assign codes, place the short ones, size the subtables.
    uint32_t codes[288];
    for (unsigned symbol = 0; symbol < count; symbol++) {
        unsigned length = lengths[symbol];
        if (!length) continue;
        uint32_t c = nextCode[length]++;
        if (c >= capacity) return 0;
        codes[symbol] = c;
        if (c >> length) continue; // over-subscribed: this code can never match
        if (length <= primaryBits) {
            uint32_t entry = InflateSymbolEntry(alphabet, symbol, length);
            for (unsigned i = InflateReverse(c, length); i < primarySize; i += 1u << length) table[i] = entry;
        } else {
            unsigned slot = InflateReverse(c >> (length - primaryBits), primaryBits);
            if (length - primaryBits > subtableBits[slot]) subtableBits[slot] = (uint8_t)(length - primaryBits);
        }
    }
    unsigned used = primarySize;
    for (unsigned slot = 0; slot < primarySize; slot++) {
        if (!subtableBits[slot]) continue;
        unsigned size = 1u << subtableBits[slot];
        if (used + size > tableSize) return 0; // cannot happen for prefix-free codes within the bounds
        memset(table + used, 0, size * sizeof(uint32_t));
        table[slot] = InflateEntry(InflateKindLink, primaryBits, subtableBits[slot], used);
        used += size;
    }
    // Second pass: the long codes.
    for (unsigned symbol = 0; symbol < count; symbol++) {
        unsigned length = lengths[symbol];
        if (length <= primaryBits) continue;
        uint32_t c = codes[symbol];
        if (c >> length) continue;
        unsigned slot = InflateReverse(c >> (length - primaryBits), primaryBits);
        uint32_t link = table[slot];
        unsigned base = link >> 16;
        unsigned bits = (link >> 4) & 15;
        unsigned rest = length - primaryBits;
        uint32_t entry = InflateSymbolEntry(alphabet, symbol, rest);
        for (unsigned i = InflateReverse(c & ((1u << rest) - 1), rest); i < (1u << bits); i += 1u << rest)
            table[base + i] = entry;
    }
    return 1;
}

// Looks up one symbol; needs at least 15 bits in the buffer. Consumes the
// code's bits (none for "no code").
static inline uint32_t InflateLookup(const uint32_t* table, unsigned primaryBits, uint64_t& buffer, unsigned& count) {
    uint32_t e = table[buffer & ((1u << primaryBits) - 1)];
    if (((e >> 8) & 7) == InflateKindLink) {
        buffer >>= primaryBits;
        count -= primaryBits;
        e = table[(e >> 16) + (buffer & ((1u << ((e >> 4) & 15)) - 1))];
    }
    unsigned n = e & 15;
    buffer >>= n;
    count -= n;
    return e;
}

// ---------------------------------------------------------------------------
// Blocks

struct InflateTables {
    uint32_t litLen[InflateLitLenTableSize];
    uint32_t distance[InflateDistanceTableSize];
    uint32_t codeLength[InflateCodeLengthTableSize];
};

static const char* InflateReadDynamicHeader(InflateBits* bits, InflateTables* tables) {
    if (!InflateRefill(bits)) return nullptr;
    unsigned litLenCount = InflateTake(bits, 5) + 257;
    unsigned distanceCount = InflateTake(bits, 5) + 1;
    unsigned codeLengthCount = InflateTake(bits, 4) + 4;
    uint8_t codeLengthLengths[19] = {0};
    for (unsigned i = 0; i < codeLengthCount; i++) {
        if (bits->count < 3 && !InflateRefill(bits)) return nullptr;
        codeLengthLengths[inflateCodeLengthOrder[i]] = (uint8_t)InflateTake(bits, 3);
    }
    if (!InflateBuildTable(codeLengthLengths, 19, InflateCodeLengthCapacity, InflateCodeLengthPrimaryBits,
                           InflateAlphabetCodeLength, tables->codeLength, InflateCodeLengthTableSize))
        return "bad Huffman code-length table";

    uint8_t lengths[288 + 32];
    unsigned total = litLenCount + distanceCount;
    unsigned n = 0;
    while (n < total) {
        if (!InflateRefill(bits)) return nullptr;
        uint32_t e = InflateLookup(tables->codeLength, InflateCodeLengthPrimaryBits, bits->buffer, bits->count);
        if (((e >> 8) & 7) != InflateKindLiteral) return "bad Huffman code in the compressed data";
        unsigned symbol = e >> 16;
        if (symbol < 16) {
            lengths[n++] = (uint8_t)symbol;
            continue;
        }
        unsigned repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            if (n == 0) return "code-length repeat with nothing before it";
            value = lengths[n - 1];
            repeat = 3 + InflateTake(bits, 2);
        } else if (symbol == 17) {
            repeat = 3 + InflateTake(bits, 3);
        } else {
            repeat = 11 + InflateTake(bits, 7);
        }
        if (repeat > total - n) return "code-length run passes the end of the lengths";
        memset(lengths + n, value, repeat);
        n += repeat;
    }
    if (!InflateBuildTable(lengths, litLenCount, InflateLitLenCapacity, InflateLitLenPrimaryBits, InflateAlphabetLitLen,
                           tables->litLen, InflateLitLenTableSize) ||
        !InflateBuildTable(lengths + litLenCount, distanceCount, InflateDistanceCapacity, InflateDistancePrimaryBits,
                           InflateAlphabetDistance, tables->distance, InflateDistanceTableSize))
        return "bad Huffman code table";
    return "";
}

static void InflateBuildFixedTables(InflateTables* tables) {
    uint8_t lengths[288];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    InflateBuildTable(lengths, 288, InflateLitLenCapacity, InflateLitLenPrimaryBits, InflateAlphabetLitLen,
                      tables->litLen, InflateLitLenTableSize);
    memset(lengths, 5, 32);
    InflateBuildTable(lengths, 32, InflateDistanceCapacity, InflateDistancePrimaryBits, InflateAlphabetDistance,
                      tables->distance, InflateDistanceTableSize);
}

static const char inflateTextEnded[] = "compressed data ends early";
static const char inflateTextOverflow[] = "decompressed data is longer than expected";

// Stored block: the bytes still in the bit buffer come first, then the segments.
static const char* InflateStoredBlock(InflateBits* bits, uint8_t* outStart, size_t capacity, size_t* outPosition) {
    InflateTake(bits, bits->count & 7);
    if (bits->count < 32 && !InflateRefill(bits)) return inflateTextEnded;
    size_t length = InflateTake(bits, 16);
    InflateTake(bits, 16); // NLEN is not compared
    if (InflatePaddingConsumed(bits)) return inflateTextEnded;
    if (length > capacity - *outPosition) return inflateTextOverflow;
    uint8_t* out = outStart + *outPosition;
    *outPosition += length;
    while (length && bits->count >= 8) {
        *out++ = (uint8_t)InflateTake(bits, 8);
        length--;
    }
    if (InflatePaddingConsumed(bits)) return inflateTextEnded;
    if (!length) return nullptr;
    // The buffer is empty now; drop its look-ahead copies before reading past them.
    bits->buffer = 0;
    while (length) {
        if (bits->next == bits->end && !InflateNextSegment(bits)) return inflateTextEnded;
        size_t chunk = (size_t)(bits->end - bits->next);
        if (chunk > length) chunk = length;
        memcpy(out, bits->next, chunk);
        out += chunk;
        bits->next += chunk;
        length -= chunk;
    }
    return nullptr;
}

// Huffman-coded block body. The buffer holds over 56 bits after every refill,
// enough for a length code, its extra bits, a distance code and its extra bits.
static const char* InflateHuffmanBlock(InflateBits* bits, const InflateTables* tables, uint8_t* outStart,
                                       size_t capacity, size_t* outPosition) {
    uint8_t* out = outStart + *outPosition;
    uint8_t* const outEnd = outStart + capacity;
    uint64_t buffer = bits->buffer;
    unsigned count = bits->count;
    const uint8_t* next = bits->next;
    const uint8_t* end = bits->end;
    const char* failure = nullptr;
    const uint32_t* litLen = tables->litLen;
    const uint32_t* distanceTable = tables->distance;

    for (;;) {
        if (end - next >= 8) {
            buffer |= InflateLoad64(next) << count;
            next += (63 - count) >> 3;
            count |= 56;
        } else {
            bits->buffer = buffer, bits->count = count, bits->next = next, bits->end = end;
            if (!InflateRefillSlow(bits)) {
                failure = inflateTextEnded;
                break;
            }
            buffer = bits->buffer, count = bits->count, next = bits->next, end = bits->end;
        }
        uint32_t e = InflateLookup(litLen, InflateLitLenPrimaryBits, buffer, count);
        unsigned kind = (e >> 8) & 7;
        if (kind == InflateKindLiteral) {
            if (out == outEnd) {
                failure = inflateTextOverflow;
                break;
            }
            *out++ = (uint8_t)(e >> 16);
            // A second literal fits in the bits left when the first was short.
            if (count >= 15) {
                uint32_t e2 = litLen[buffer & ((1u << InflateLitLenPrimaryBits) - 1)];
                if (((e2 >> 8) & 7) == InflateKindLiteral) {
                    if (out == outEnd) {
                        failure = inflateTextOverflow;
                        break;
                    }
                    unsigned n = e2 & 15;
                    buffer >>= n;
                    count -= n;
                    *out++ = (uint8_t)(e2 >> 16);
                }
            }
            continue;
        }
        if (kind == InflateKindEnd) break;
        if (kind != InflateKindBase) {
            failure = "bad Huffman code in the compressed data";
            break;
        }
        unsigned extra = (e >> 4) & 15;
        size_t length = (e >> 16) + (uint32_t)(buffer & ((1u << extra) - 1));
        buffer >>= extra;
        count -= extra;

        e = InflateLookup(distanceTable, InflateDistancePrimaryBits, buffer, count);
        if (((e >> 8) & 7) != InflateKindBase) {
            failure =
                ((e >> 8) & 7) == InflateKindBad ? "deflate distance 0" : "bad Huffman code in the compressed data";
            break;
        }
        extra = (e >> 4) & 15;
        size_t distance = (e >> 16) + (uint32_t)(buffer & ((1u << extra) - 1));
        buffer >>= extra;
        count -= extra;

        if (distance > (size_t)(out - outStart)) {
            failure = "deflate distance reaches before the start of the data";
            break;
        }
        if (length > (size_t)(outEnd - out)) {
            failure = inflateTextOverflow;
            break;
        }
        const uint8_t* from = out - distance;
        if (distance >= 8) {
            // Word copies may run up to 7 bytes past the length (into the slack).
            uint8_t* stop = out + length;
            do {
                uint64_t word;
                memcpy(&word, from, 8);
                memcpy(out, &word, 8);
                from += 8;
                out += 8;
            } while (out < stop);
            out = stop;
        } else if (distance == 1) {
            memset(out, *from, length);
            out += length;
        } else {
            for (size_t i = 0; i < length; i++) out[i] = from[i];
            out += length;
        }
    }
    bits->buffer = buffer, bits->count = count, bits->next = next, bits->end = end;
    *outPosition = (size_t)(out - outStart);
    if (!failure && InflatePaddingConsumed(bits)) failure = inflateTextEnded;
    return failure;
}

int InflateDecompress(InflateInput* input, uint8_t* output, size_t capacity, size_t* produced, void* work,
                      const char** message) {
    InflateTables* tables = (InflateTables*)work;
    InflateBits bits = {};
    bits.next = input->next;
    bits.end = input->end;
    bits.input = input;
    size_t position = 0;
    const char* failure = nullptr;
    for (;;) {
        if (!InflateRefill(&bits)) {
            failure = inflateTextEnded;
            break;
        }
        unsigned final = InflateTake(&bits, 1);
        unsigned type = InflateTake(&bits, 2);
        if (type == 0) {
            failure = InflateStoredBlock(&bits, output, capacity, &position);
        } else if (type == 1) {
            InflateBuildFixedTables(tables);
            failure = InflateHuffmanBlock(&bits, tables, output, capacity, &position);
        } else if (type == 2) {
            const char* header = InflateReadDynamicHeader(&bits, tables);
            if (!header)
                failure = inflateTextEnded;
            else if (*header)
                failure = header;
            else
                failure = InflateHuffmanBlock(&bits, tables, output, capacity, &position);
        } else {
            failure = "reserved deflate block type 3";
        }
        if (!failure && InflatePaddingConsumed(&bits)) failure = inflateTextEnded;
        if (failure || final) break;
    }
    if (failure) {
        if (failure == inflateTextEnded && input->endReason) failure = input->endReason;
        *message = failure;
        return 0;
    }
    *produced = position;
    return 1;
}
