// PNG writer: signature, IHDR, one IDAT, IEND.
//
// Map: checksums - row filters - deflate (matches, fixed Huffman codes) -
// the file.
//
// Each row gets the filter whose output has the smallest sum of magnitudes
// (the usual heuristic, leaning to the filters that are quick to undo), and
// the filtered rows are compressed as one fixed
// Huffman block with matches found through hash chains. Skin artwork is
// mostly flat colour and soft gradients, which this turns into long runs of
// repeated bytes; fixed codes cost little against dynamic ones there and keep
// the writer short.
#include "ui/graphics/ImageWrite.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr uint32_t kImageWriteDimensionLimit = 1u << 15;

// ---------------------------------------------------------------------------
// Checksums

static uint32_t ImageCrcTable(uint32_t n) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

static uint32_t ImageCrc(uint32_t crc, const uint8_t* data, uint64_t size) {
    struct Table {
        uint32_t entries[256];
    };
    static const Table table = [] {
        Table t;
        for (uint32_t n = 0; n < 256; n++) t.entries[n] = ImageCrcTable(n);
        return t;
    }();
    crc = ~crc;
    for (uint64_t i = 0; i < size; i++) crc = table.entries[(crc ^ data[i]) & 255] ^ (crc >> 8);
    return ~crc;
}

static uint32_t ImageAdler(const uint8_t* data, uint64_t size) {
    uint32_t a = 1, b = 0;
    while (size) {
        // 5552 bytes is the most that cannot overflow b before the reduction.
        uint64_t n = size < 5552 ? size : 5552;
        for (uint64_t i = 0; i < n; i++) {
            a += data[i];
            b += a;
        }
        a %= 65521;
        b %= 65521;
        data += n;
        size -= n;
    }
    return b << 16 | a;
}

static void ImagePut32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// ---------------------------------------------------------------------------
// Row filters

static uint8_t ImagePaeth(int a, int b, int c) {
    int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return (uint8_t)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Writes the filter byte and the filtered row; above is null for the first
// row. The five filters' sums are taken in one pass; only the chosen one is
// written out.
static uint8_t ImageFilterPredict(int filter, int a, int b, int c) {
    switch (filter) {
        case 1: return (uint8_t)a;
        case 2: return (uint8_t)b;
        case 3: return (uint8_t)((a + b) >> 1);
        case 4: return ImagePaeth(a, b, c);
        default: return 0;
    }
}

static void ImageFilterRow(const uint8_t* row, const uint8_t* above, uint64_t n, uint8_t* out) {
    const int unit = 4;
    uint64_t sums[5] = {0, 0, 0, 0, 0};
    for (uint64_t i = 0; i < n; i++) {
        int a = i >= unit ? row[i - unit] : 0, b = above ? above[i] : 0, c = above && i >= unit ? above[i - unit] : 0;
        for (int filter = 0; filter < 5; filter++) {
            uint8_t v = (uint8_t)(row[i] - ImageFilterPredict(filter, a, b, c));
            sums[filter] += v < 128 ? v : 256 - v;
        }
    }
    // Among None, Sub and Up the smallest; Average and Paeth, which cost the
    // reader several times as much per byte, only when they shrink the row by
    // a quarter more.
    int best = 0;
    for (int filter = 1; filter < 3; filter++)
        if (sums[filter] < sums[best]) best = filter;
    uint64_t slowBest = sums[3] < sums[4] ? sums[3] : sums[4];
    if (slowBest * 4 < sums[best] * 3) best = sums[3] < sums[4] ? 3 : 4;
    out[0] = (uint8_t)best;
    for (uint64_t i = 0; i < n; i++) {
        int a = i >= unit ? row[i - unit] : 0, b = above ? above[i] : 0, c = above && i >= unit ? above[i - unit] : 0;
        out[1 + i] = (uint8_t)(row[i] - ImageFilterPredict(best, a, b, c));
    }
}

// ---------------------------------------------------------------------------
// Deflate: one final block with the fixed codes of RFC 1951 section 3.2.6.

namespace {

struct ImageBitWriter {
    uint8_t* out;
    uint64_t length;
    uint64_t bits;
    int count;
};

// The fixed literal/length code of a symbol, already reversed for the
// least-significant-first bit order, and its length.
struct ImageCode {
    uint16_t bits;
    uint8_t length;
};

struct ImageCodes {
    ImageCode literal[288];
    ImageCode distance[30];
};

constexpr uint16_t kImageLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kImageLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kImageDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kImageDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr int kImageWindow = 32768;
constexpr int kImageHashBits = 15;
constexpr int kImageChainLimit = 48; // candidates tried per position
constexpr int kImageMatchMaximum = 258;
constexpr int kImageLongMatch = 32;

} // namespace

static uint16_t ImageReverse(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; i++) r |= ((code >> i) & 1) << (length - 1 - i);
    return (uint16_t)r;
}

static const ImageCodes& ImageFixedCodes() {
    static const ImageCodes codes = [] {
        ImageCodes c;
        for (uint32_t s = 0; s < 288; s++) {
            uint32_t code, length;
            if (s < 144)
                code = 0x30 + s, length = 8;
            else if (s < 256)
                code = 0x190 + (s - 144), length = 9;
            else if (s < 280)
                code = s - 256, length = 7;
            else
                code = 0xC0 + (s - 280), length = 8;
            c.literal[s] = {ImageReverse(code, (int)length), (uint8_t)length};
        }
        for (uint32_t d = 0; d < 30; d++) c.distance[d] = {ImageReverse(d, 5), 5};
        return c;
    }();
    return codes;
}

static inline void ImagePutBits(ImageBitWriter* w, uint32_t value, int count) {
    w->bits |= (uint64_t)value << w->count;
    w->count += count;
    while (w->count >= 8) {
        w->out[w->length++] = (uint8_t)w->bits;
        w->bits >>= 8;
        w->count -= 8;
    }
}

static void ImagePutMatch(ImageBitWriter* w, const ImageCodes& codes, int length, int distance) {
    int l = 28;
    while (kImageLengthBase[l] > length) l--;
    ImagePutBits(w, codes.literal[257 + l].bits, codes.literal[257 + l].length);
    ImagePutBits(w, (uint32_t)(length - kImageLengthBase[l]), kImageLengthExtra[l]);
    int d = 29;
    while (kImageDistanceBase[d] > distance) d--;
    ImagePutBits(w, codes.distance[d].bits, 5);
    ImagePutBits(w, (uint32_t)(distance - kImageDistanceBase[d]), kImageDistanceExtra[d]);
}

static inline uint32_t ImageHash(const uint8_t* p) {
    uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    return (v * 2654435761u) >> (32 - kImageHashBits);
}

// Compresses size bytes into out, which holds at least ImageDeflateBound(size)
// bytes; returns the compressed length, or 0 when the chain tables cannot be had.
static uint64_t ImageDeflateBound(uint64_t size) { return size + size / 8 + 64; }

static uint64_t ImageDeflate(const uint8_t* data, uint64_t size, uint8_t* out) {
    int32_t* head = (int32_t*)malloc(sizeof(int32_t) << kImageHashBits);
    int32_t* previous = (int32_t*)malloc(sizeof(int32_t) * kImageWindow);
    if (!head || !previous) {
        free(head);
        free(previous);
        return 0;
    }
    for (int i = 0; i < 1 << kImageHashBits; i++) head[i] = -1;
    const ImageCodes& codes = ImageFixedCodes();
    ImageBitWriter w = {out, 0, 0, 0};
    ImagePutBits(&w, 1, 1); // BFINAL
    ImagePutBits(&w, 1, 2); // BTYPE 01: fixed codes
    auto insert = [&](uint64_t at) {
        if (at + 3 > size) return;
        uint32_t h = ImageHash(data + at);
        previous[at & (kImageWindow - 1)] = head[h];
        head[h] = (int32_t)at;
    };
    uint64_t i = 0;
    while (i < size) {
        int bestLength = 0, bestDistance = 0;
        if (i + 3 <= size) {
            int limit = size - i < (uint64_t)kImageMatchMaximum ? (int)(size - i) : kImageMatchMaximum;
            int64_t candidate = head[ImageHash(data + i)];
            for (int chain = 0; chain < kImageChainLimit && candidate >= 0; chain++) {
                uint64_t c = (uint64_t)candidate;
                if (i - c > (uint64_t)kImageWindow - 1) break;
                if (data[c + (uint64_t)bestLength] == data[i + (uint64_t)bestLength] || bestLength == 0) {
                    int n = 0;
                    while (n < limit && data[c + (uint64_t)n] == data[i + (uint64_t)n]) n++;
                    if (n > bestLength) {
                        bestLength = n;
                        bestDistance = (int)(i - c);
                        if (n == limit) break;
                    }
                }
                int64_t next = previous[c & (kImageWindow - 1)];
                if (next >= candidate) break; // the slot was reused by a newer position
                candidate = next;
            }
        }
        if (bestLength >= 3) {
            ImagePutMatch(&w, codes, bestLength, bestDistance);
            // Inside a long match (runs of flat colour) only its ends are worth
            // finding again; skipping the rest keeps long runs cheap.
            for (int k = 0; k < bestLength; k++)
                if (bestLength < kImageLongMatch || k < 4 || k >= bestLength - 4) insert(i + (uint64_t)k);
            i += (uint64_t)bestLength;
        } else {
            ImagePutBits(&w, codes.literal[data[i]].bits, codes.literal[data[i]].length);
            insert(i);
            i++;
        }
    }
    ImagePutBits(&w, codes.literal[256].bits, codes.literal[256].length);
    if (w.count) ImagePutBits(&w, 0, 8 - w.count);
    free(head);
    free(previous);
    return w.length;
}

// ---------------------------------------------------------------------------
// The file

bool ImageEncodePNG(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stridePixels,
                    ImageChannelOrder order, uint8_t** bytes, uint64_t* byteCount, const char** message) {
    *bytes = nullptr;
    *byteCount = 0;
    if (!pixels || width == 0 || height == 0 || stridePixels < width) {
        *message = "image is empty or its stride is smaller than its width";
        return false;
    }
    if (width > kImageWriteDimensionLimit || height > kImageWriteDimensionLimit) {
        *message = "image is larger than 32768 pixels on a side";
        return false;
    }
    uint64_t rowBytes = (uint64_t)width * 4;
    uint64_t raw = (rowBytes + 1) * height;
    uint64_t bound = ImageDeflateBound(raw);
    uint8_t* filtered = (uint8_t*)malloc(raw);
    uint8_t* rows = (uint8_t*)malloc(2 * rowBytes); // this row and the one above, unfiltered
    uint8_t* out = (uint8_t*)malloc(8 + 25 + 12 + 2 + bound + 4 + 12);
    auto release = [&] {
        free(filtered);
        free(rows);
    };
    if (!filtered || !rows || !out) {
        release();
        free(out);
        *message = "out of memory while encoding a PNG";
        return false;
    }
    for (uint32_t y = 0; y < height; y++) {
        uint8_t* row = rows + (y & 1) * rowBytes;
        const uint32_t* src = pixels + (uint64_t)y * stridePixels;
        for (uint32_t x = 0; x < width; x++) {
            uint32_t v = src[x];
            uint8_t* px = row + x * 4;
            if (order == kImageOrderARGB) {
                px[0] = (uint8_t)(v >> 16);
                px[1] = (uint8_t)(v >> 8);
                px[2] = (uint8_t)v;
            } else {
                px[0] = (uint8_t)v;
                px[1] = (uint8_t)(v >> 8);
                px[2] = (uint8_t)(v >> 16);
            }
            px[3] = (uint8_t)(v >> 24);
        }
        ImageFilterRow(row, y ? rows + ((y - 1) & 1) * rowBytes : nullptr, rowBytes, filtered + y * (rowBytes + 1));
    }

    uint8_t* p = out;
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    memcpy(p, signature, 8);
    p += 8;
    ImagePut32(p, 13);
    memcpy(p + 4, "IHDR", 4);
    ImagePut32(p + 8, width);
    ImagePut32(p + 12, height);
    p[16] = 8; // bit depth
    p[17] = 6; // RGBA
    p[18] = p[19] = p[20] = 0;
    ImagePut32(p + 21, ImageCrc(0, p + 4, 17));
    p += 25;
    uint8_t* idat = p;
    memcpy(p + 4, "IDAT", 4);
    uint8_t* z = p + 8;
    z[0] = 0x78;
    z[1] = 0x01;
    uint64_t compressed = ImageDeflate(filtered, raw, z + 2);
    if (!compressed) {
        release();
        free(out);
        *message = "out of memory while encoding a PNG";
        return false;
    }
    uint8_t* q = z + 2 + compressed;
    ImagePut32(q, ImageAdler(filtered, raw));
    q += 4;
    uint64_t zlibSize = (uint64_t)(q - z);
    release();
    if (zlibSize > 0x7FFFFFFFu) {
        free(out);
        *message = "compressed image is too large for one PNG chunk";
        return false;
    }
    ImagePut32(idat, (uint32_t)zlibSize);
    ImagePut32(q, ImageCrc(0, idat + 4, 4 + zlibSize));
    q += 4;
    ImagePut32(q, 0);
    memcpy(q + 4, "IEND", 4);
    ImagePut32(q + 8, ImageCrc(0, q + 4, 4));
    q += 12;
    *bytes = out;
    *byteCount = (uint64_t)(q - out);
    return true;
}

bool ImageWritePNG(const char* path, const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stridePixels,
                   ImageChannelOrder order, const char** message) {
    uint8_t* bytes;
    uint64_t size;
    if (!ImageEncodePNG(pixels, width, height, stridePixels, order, &bytes, &size, message)) return false;
    // Written beside the target and renamed over it, so a reader never sees half a file.
    size_t length = strlen(path);
    char* temporary = (char*)malloc(length + 8);
    if (!temporary) {
        free(bytes);
        *message = "out of memory while writing a PNG";
        return false;
    }
    memcpy(temporary, path, length);
    memcpy(temporary + length, ".tmp", 5);
    FILE* f = fopen(temporary, "wb");
    if (!f) {
        free(bytes);
        free(temporary);
        *message = "could not open the PNG file for writing";
        return false;
    }
    bool ok = fwrite(bytes, 1, size, f) == size;
    ok = fclose(f) == 0 && ok;
    free(bytes);
    if (ok && rename(temporary, path) != 0) ok = false;
    if (!ok) {
        remove(temporary);
        *message = "could not write the PNG file";
    }
    free(temporary);
    return ok;
}
