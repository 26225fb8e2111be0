// PNG decoder.
//
// Map: chunk walking - header and palette - the IDAT byte source for the
// inflater - unfiltering and pixel conversion - PNGDecode, PNGGetSize.
//
// Every size is computed in size_t with explicit overflow tests, so a
// hostile header can never make a buffer smaller than what is written to it.
// Palette images are walked once up to IEND before any decompression, so a
// PLTE placed after the IDAT chunks still counts.
#include "ui/graphics/PNG.h"

#include <cstring>

#include "ui/graphics/Inflate.h"

static const uint8_t pngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

enum : uint32_t {
    PNGChunkIHDR = 0x49484452,
    PNGChunkPLTE = 0x504C5445,
    PNGChunkTRNS = 0x74524E53,
    PNGChunkIDAT = 0x49444154,
    PNGChunkIEND = 0x49454E44,
};
enum { PNGHeaderLength = 13, PNGPaletteMaximumBytes = 768, PNGTransparencyMaximumBytes = 256 };

struct PNGChunk {
    uint32_t type;
    uint32_t length;
    const uint8_t* data;
};

static uint32_t PNGSwap32(const uint8_t* bytes) {
    return (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
}

static int PNGFail(PNGReader* reader, const char* message) {
    reader->error = 1;
    if (!reader->message) reader->message = message;
    return 0;
}

// The next n bytes at position, or null (and error) when fewer remain.
static const uint8_t* PNGReaderTake(PNGReader* reader, size_t n) {
    if (reader->error || reader->position > reader->size || n > reader->size - reader->position) {
        reader->error = 1;
        return nullptr;
    }
    const uint8_t* p = reader->data + reader->position;
    reader->position += n;
    return p;
}

static const char pngTextChunkPastEnd[] = "PNG chunk runs past the end of the file";

// Reads a chunk's header, data and CRC (skipped unread), all bounds-tested;
// the caller words the failure.
static int PNGReadChunk(PNGReader* reader, PNGChunk* chunk) {
    const uint8_t* header = PNGReaderTake(reader, 8);
    if (!header) return 0;
    chunk->length = PNGSwap32(header);
    chunk->type = PNGSwap32(header + 4);
    chunk->data = PNGReaderTake(reader, chunk->length);
    return chunk->data && PNGReaderTake(reader, 4);
}

// ---------------------------------------------------------------------------
// IDAT byte source: the data fields of the IDAT chunks from position on,
// other chunks skipped. The stream stops at IEND, at an empty IDAT and at a
// chunk that runs past the end; the inflater reports that only when it needs
// more bytes.

struct PNGStream {
    PNGReader* reader;
    InflateInput input;
};

static int PNGNextIDAT(void* user, const uint8_t** begin, const uint8_t** end) {
    PNGStream* stream = (PNGStream*)user;
    PNGReader* reader = stream->reader;
    if (reader->error) return 0;
    for (;;) {
        size_t start = reader->position;
        PNGChunk chunk;
        if (!PNGReadChunk(reader, &chunk)) {
            // Not an error unless the inflater needs these bytes.
            reader->error = 0;
            reader->position = start;
            stream->input.endReason = pngTextChunkPastEnd;
            return 0;
        }
        if (chunk.type == PNGChunkIEND) {
            reader->position = start;
            stream->input.endReason = "PNG image data ends early (IEND reached)";
            return 0;
        }
        if (chunk.type != PNGChunkIDAT) continue;
        if (chunk.length == 0) {
            reader->position = start;
            stream->input.endReason = "PNG image data has an empty IDAT chunk";
            return 0;
        }
        *begin = chunk.data;
        *end = chunk.data + chunk.length;
        return 1;
    }
}

// Bytes of compressed data the byte source can hand out from position on;
// position is left as it was.
static size_t PNGCompressedBytesAvailable(PNGReader* reader) {
    size_t start = reader->position, total = 0;
    for (;;) {
        PNGChunk chunk;
        if (!PNGReadChunk(reader, &chunk) || chunk.type == PNGChunkIEND) break;
        if (chunk.type != PNGChunkIDAT) continue;
        if (chunk.length == 0) break;
        total += chunk.length;
    }
    reader->error = 0;
    reader->position = start;
    return total;
}

// Deflate emits at most 258 bytes per two bits (a one-bit length code and a
// one-bit distance code), so no stream expands by more than this.
enum { PNGInflateMaximumRatio = 1032 };

// ---------------------------------------------------------------------------
// Header and palette

struct PNGHeader {
    uint32_t width;
    uint32_t height;
    uint8_t depth;
    uint8_t colourType;
    size_t rowBytes;
    size_t filterUnit; // bytes per complete pixel, at least 1
};

static int PNGReadHeader(PNGReader* reader, PNGHeader* header) {
    if (reader->size < 8 || memcmp(reader->data, pngSignature, 8) != 0)
        return PNGFail(reader, "not a PNG file (bad signature)");
    reader->position = 8;
    PNGChunk chunk;
    if (!PNGReadChunk(reader, &chunk) || chunk.type != PNGChunkIHDR || chunk.length < PNGHeaderLength)
        return PNGFail(reader, "PNG header chunk IHDR missing, short or truncated");
    header->width = PNGSwap32(chunk.data);
    header->height = PNGSwap32(chunk.data + 4);
    header->depth = chunk.data[8];
    header->colourType = chunk.data[9];
    return 1;
}

static int PNGCheckHeader(PNGReader* reader, PNGHeader* header, const uint8_t* ihdr) {
    if (header->width > PNGDimensionLimit || header->height > PNGDimensionLimit)
        return PNGFail(reader, "PNG image is wider or taller than 30000 pixels");
    if ((reader->maximumWidth && header->width > reader->maximumWidth) ||
        (reader->maximumHeight && header->height > reader->maximumHeight))
        return PNGFail(reader, "PNG image is larger than the size asked for");
    if (ihdr[10] != 0 || ihdr[11] != 0) return PNGFail(reader, "PNG compression or filter method is not 0");
    if (ihdr[12] != 0) return PNGFail(reader, "interlaced PNG images are not supported");
    size_t width = header->width;
    switch (header->colourType) {
        case 0:
            if (header->depth != 8) break;
            header->rowBytes = width, header->filterUnit = 1;
            return 1;
        case 2:
            if (header->depth != 8) break;
            header->rowBytes = 3 * width, header->filterUnit = 3;
            return 1;
        case 6:
            if (header->depth != 8) break;
            header->rowBytes = 4 * width, header->filterUnit = 4;
            return 1;
        case 3:
            if (header->depth != 1 && header->depth != 2 && header->depth != 4 && header->depth != 8) break;
            header->rowBytes = (width * header->depth + 7) / 8, header->filterUnit = 1;
            return 1;
    }
    return PNGFail(reader, "PNG bit depth and colour type not supported (8-bit grey, RGB, RGBA or palette only)");
}

// Walks every chunk up to IEND for PLTE and tRNS; restores position.
static int PNGReadPalette(PNGReader* reader, uint32_t palette[256]) {
    size_t start = reader->position;
    int havePalette = 0;
    for (;;) {
        PNGChunk chunk;
        if (!PNGReadChunk(reader, &chunk)) return PNGFail(reader, "PNG file ends before its IEND chunk");
        if (chunk.type == PNGChunkIEND) break;
        if (chunk.type == PNGChunkPLTE) {
            if (chunk.length > PNGPaletteMaximumBytes || chunk.length % 3)
                return PNGFail(reader, "PNG palette chunk PLTE is longer than 768 bytes or not a multiple of 3");
            for (uint32_t i = 0; i < chunk.length / 3; i++) {
                const uint8_t* rgb = chunk.data + 3 * i;
                palette[i] = (palette[i] & 0xFF000000u) | (uint32_t)rgb[0] << 16 | (uint32_t)rgb[1] << 8 | rgb[2];
            }
            havePalette = 1;
        } else if (chunk.type == PNGChunkTRNS) {
            if (chunk.length > PNGTransparencyMaximumBytes)
                return PNGFail(reader, "PNG transparency chunk tRNS is longer than 256 bytes");
            for (uint32_t i = 0; i < chunk.length; i++)
                palette[i] = (palette[i] & 0x00FFFFFFu) | (uint32_t)chunk.data[i] << 24;
        }
    }
    if (!havePalette) return PNGFail(reader, "PNG palette image has no PLTE chunk");
    reader->position = start;
    return 1;
}

// ---------------------------------------------------------------------------
// Unfiltering and conversion

// Paeth predictor without branches: the nearest of left, above and
// upper-left to left + above - upper-left, ties going to left, then above.
static inline uint8_t PNGPaeth(int a, int b, int c) {
    int pa = b - c; // p - a where p = a + b - c
    int pb = a - c;
    int pc = pa + pb;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    int nearer = pb < pa ? b : a;
    int distance = pb < pa ? pb : pa;
    return (uint8_t)(pc < distance ? c : nearer);
}

// The filter unit as a compile-time constant lets the compiler keep the
// left-hand bytes in registers for the common 1, 3 and 4.
// Four byte lanes added without carries between them.
static inline uint32_t PNGAddBytes(uint32_t a, uint32_t b) {
    return ((a & 0x7F7F7F7Fu) + (b & 0x7F7F7F7Fu)) ^ ((a ^ b) & 0x80808080u);
}

// Paeth over whole RGBA pixels: the four channels are independent, so one
// step predicts all four in 16-bit lanes and the chain runs per pixel.
// The first pixel is already done (its predictor is the byte above).
typedef int16_t PNGLanes __attribute__((vector_size(8)));
typedef uint8_t PNGBytes __attribute__((vector_size(4)));

static inline PNGLanes PNGLoadLanes(const uint8_t* p) {
    PNGBytes bytes;
    memcpy(&bytes, p, 4);
    return __builtin_convertvector(bytes, PNGLanes);
}

static void PNGUnfilterPaethPixels(uint8_t* row, const uint8_t* above, size_t n) {
    if (n < 4) return;
    PNGLanes a = PNGLoadLanes(row), c = PNGLoadLanes(above);
    for (size_t i = 4; i + 4 <= n; i += 4) {
        PNGLanes b = PNGLoadLanes(above + i);
        PNGLanes pa = b - c, pb = a - c;
        PNGLanes pc = pa + pb;
        pa = pa < 0 ? -pa : pa;
        pb = pb < 0 ? -pb : pb;
        pc = pc < 0 ? -pc : pc;
        PNGLanes useB = pb < pa;
        PNGLanes nearer = (useB & b) | (~useB & a);
        PNGLanes distance = (useB & pb) | (~useB & pa);
        PNGLanes useC = pc < distance;
        PNGLanes predicted = (useC & c) | (~useC & nearer);
        a = (PNGLoadLanes(row + i) + predicted) & 0xFF;
        PNGBytes out = __builtin_convertvector(a, PNGBytes);
        memcpy(row + i, &out, 4);
        c = b;
    }
}

template <size_t Unit>
static void PNGUnfilterRowFixed(uint8_t* row, const uint8_t* above, size_t n, unsigned filter) {
    switch (filter) {
        case 1:
            if (Unit == 4) {
                // A whole pixel per step: the chain runs through pixels, not bytes.
                uint32_t left = 0, value;
                for (size_t i = 0; i + 4 <= n; i += 4) {
                    memcpy(&value, row + i, 4);
                    left = PNGAddBytes(value, left);
                    memcpy(row + i, &left, 4);
                }
                break;
            }
            for (size_t i = Unit; i < n; i++) row[i] = (uint8_t)(row[i] + row[i - Unit]);
            break;
        case 2: {
            // Eight bytes a step: nothing depends on the row's own earlier bytes.
            size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                uint64_t a, b;
                memcpy(&a, row + i, 8);
                memcpy(&b, above + i, 8);
                a = ((a & 0x7F7F7F7F7F7F7F7Full) + (b & 0x7F7F7F7F7F7F7F7Full)) ^ ((a ^ b) & 0x8080808080808080ull);
                memcpy(row + i, &a, 8);
            }
            for (; i < n; i++) row[i] = (uint8_t)(row[i] + above[i]);
            break;
        }
        case 3: {
            size_t i = 0;
            for (; i < Unit && i < n; i++) row[i] = (uint8_t)(row[i] + (above[i] >> 1));
            for (; i < n; i++) row[i] = (uint8_t)(row[i] + ((row[i - Unit] + above[i]) >> 1));
            break;
        }
        case 4: {
            size_t i = 0;
            for (; i < Unit && i < n; i++) row[i] = (uint8_t)(row[i] + above[i]);
            if (Unit == 4) {
                PNGUnfilterPaethPixels(row, above, n);
                break;
            }
            for (; i < n; i++) row[i] = (uint8_t)(row[i] + PNGPaeth(row[i - Unit], above[i], above[i - Unit]));
            break;
        }
        default: break;
    }
}

static void PNGUnfilterRow(uint8_t* row, const uint8_t* above, size_t n, size_t unit, unsigned filter) {
    if (unit == 4)
        PNGUnfilterRowFixed<4>(row, above, n, filter);
    else if (unit == 3)
        PNGUnfilterRowFixed<3>(row, above, n, filter);
    else
        PNGUnfilterRowFixed<1>(row, above, n, filter);
}

static void PNGConvertRow(const PNGHeader* header, const uint8_t* row, uint32_t* out, const uint32_t* palette) {
    size_t width = header->width;
    switch (header->colourType) {
        case 0:
            for (size_t x = 0; x < width; x++) out[x] = 0xFF000000u | row[x] * 0x010101u;
            break;
        case 2:
            for (size_t x = 0; x < width; x++, row += 3)
                out[x] = 0xFF000000u | (uint32_t)row[0] << 16 | (uint32_t)row[1] << 8 | row[2];
            break;
        case 6:
            for (size_t x = 0; x < width; x++, row += 4)
                out[x] = (uint32_t)row[3] << 24 | (uint32_t)row[0] << 16 | (uint32_t)row[1] << 8 | row[2];
            break;
        default: {
            unsigned depth = header->depth;
            if (depth == 8) {
                for (size_t x = 0; x < width; x++) out[x] = palette[row[x]];
                break;
            }
            // Most significant bits first: the leftmost pixel of a byte is its top.
            unsigned perByte = 8 / depth;
            unsigned mask = (1u << depth) - 1;
            for (size_t x = 0; x < width; x++) {
                unsigned byte = row[x / perByte];
                unsigned shift = 8 - depth * (unsigned)(x % perByte + 1);
                out[x] = palette[(byte >> shift) & mask];
            }
            break;
        }
    }
}

// ---------------------------------------------------------------------------

static inline int PNGMultiply(size_t a, size_t b, size_t* result) { return !__builtin_mul_overflow(a, b, result); }
static inline int PNGAdd(size_t a, size_t b, size_t* result) { return !__builtin_add_overflow(a, b, result); }

int PNGDecode(PNGReader* reader, uint32_t** pixels, uint32_t* width, uint32_t* height, PNGAllocateFunction allocate,
              PNGFreeFunction free) {
    reader->message = nullptr;
    PNGHeader header = {};
    if (!PNGReadHeader(reader, &header)) return 0;
    if (!PNGCheckHeader(reader, &header, reader->data + 16)) return 0;

    uint32_t palette[256];
    for (int i = 0; i < 256; i++) palette[i] = 0xFF000000u;
    if (header.colourType == 3 && !PNGReadPalette(reader, palette)) return 0;

    size_t compressedBytes = PNGCompressedBytesAvailable(reader);

    PNGStream stream = {};
    stream.reader = reader;
    stream.input.nextSegment = PNGNextIDAT;
    stream.input.user = &stream;
    int ok = 1;
    unsigned cmf = InflateInputReadByte(&stream.input, &ok);
    unsigned flags = InflateInputReadByte(&stream.input, &ok);
    if (!ok) return PNGFail(reader, stream.input.endReason ? stream.input.endReason : "PNG image data ends early");
    if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (flags & 0x20))
        return PNGFail(reader, "PNG image data has a bad zlib header");

    // One full-size allocation, which becomes the caller's pixels: the
    // scanlines are inflated into its far end and each row is unfiltered in a
    // small row buffer and converted into its place at the front. A written
    // pixel row never reaches a scanline still to be read: with the scanlines
    // ending where the buffer ends, row y's pixels end at 4w(y + 1) and
    // scanline y + 1 begins at max(4w h, stride h) - stride (h - y - 1), which
    // is never smaller. The small work buffer holds the inflate tables and
    // two rows (the row above, zero for the first, and the current one).
    size_t stride = header.rowBytes + 1;
    size_t scanlineBytes = 0, outputBytes = 0, rowsBytes = 0, workBytes = 0, bufferBytes = 0;
    if (!PNGMultiply(stride, header.height, &scanlineBytes) ||
        !PNGMultiply((size_t)header.width * 4, header.height, &outputBytes) || !PNGMultiply(stride, 2, &rowsBytes) ||
        !PNGAdd(rowsBytes, (size_t)InflateWorkBytes, &workBytes) ||
        !PNGAdd(outputBytes > scanlineBytes ? outputBytes : scanlineBytes, (size_t)InflateOutputSlack, &bufferBytes))
        return PNGFail(reader, "PNG image is too large for this machine");
    // A header claiming far more pixels than the data could ever hold fails
    // here, before the work buffer for it is allocated.
    if (compressedBytes < scanlineBytes / PNGInflateMaximumRatio)
        return PNGFail(reader, "PNG image data is shorter than the image");
    // An image without pixels still has its filter bytes to inflate; they go
    // to the work buffer, so the caller gets what allocate(0) gives.
    int empty = outputBytes == 0;
    if (empty && !PNGAdd(workBytes, scanlineBytes + (size_t)InflateOutputSlack, &workBytes))
        return PNGFail(reader, "PNG image is too large for this machine");

    uint8_t* work = (uint8_t*)allocate(workBytes);
    if (!work) return PNGFail(reader, "not enough memory to decode the PNG image");
    uint8_t* above = work + InflateWorkBytes;
    uint8_t* current = above + stride;
    memset(above, 0, stride);
    uint8_t* buffer = (uint8_t*)allocate(empty ? 0 : bufferBytes);
    if (!buffer) {
        free(work);
        return PNGFail(reader, "not enough memory for the PNG pixels");
    }
    uint8_t* scanlines = empty ? current + stride : buffer + (bufferBytes - InflateOutputSlack - scanlineBytes);
    auto fail = [&](const char* message) {
        free(buffer);
        free(work);
        return PNGFail(reader, message);
    };

    size_t produced = 0;
    const char* inflateMessage = nullptr;
    if (!InflateDecompress(&stream.input, scanlines, scanlineBytes, &produced, work, &inflateMessage))
        return fail(inflateMessage);
    if (produced != scanlineBytes) return fail("PNG image data is shorter than the image");
    if (header.rowBytes) {
        for (size_t y = 0; y < header.height; y++)
            if (scanlines[y * stride] > 4) return fail("PNG row filter type above 4");
    }

    uint32_t* output = (uint32_t*)buffer;
    for (size_t y = 0; y < header.height && !empty; y++) {
        const uint8_t* line = scanlines + y * stride;
        memcpy(current, line + 1, header.rowBytes);
        PNGUnfilterRow(current, above, header.rowBytes, header.filterUnit, line[0]);
        PNGConvertRow(&header, current, output + y * (size_t)header.width, palette);
        uint8_t* swap = above;
        above = current;
        current = swap;
    }
    free(work);
    *pixels = output;
    *width = header.width;
    *height = header.height;
    return 1;
}

int PNGGetSize(PNGReader* reader, uint32_t* width, uint32_t* height) {
    reader->message = nullptr;
    PNGHeader header = {};
    if (!PNGReadHeader(reader, &header)) return 0;
    *width = header.width;
    *height = header.height;
    return 1;
}
