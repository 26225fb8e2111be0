// Helpers for the PNG tests: a small PNG writer (zlib makes the streams), our
// decoder wrapped into vectors with allocation accounting, and libpng's
// low-level reader as the oracle.
#pragma once

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/graphics/PNG.h"

// Builds PNG files in memory, decodes them with PNGDecode and with libpng, and returns both
// results in the same Decoded form so that tests can compare them directly. Raw rows pass through
// TestFilter, then TestZlib, then TestMakePNG, which wraps the stream in chunks. Decoding through
// TestDecode uses an allocator that counts into the global testAllocations and can be told to fail
// at a chosen call. Those counters are not reset here, so they carry over from one decode to the
// next.
typedef std::vector<uint8_t> Bytes;

// --- allocation accounting ------------------------------------------------

struct TestAllocations {
    int live = 0;              // allocations not yet freed
    int count = 0;             // allocate calls so far
    int failAt = -1;           // the call (0-based) that returns null; -1 never
    size_t largest = 0;        // largest request
    std::vector<size_t> sizes; // every request in order
};
inline TestAllocations testAllocations;

inline void* TestAllocate(size_t n) {
    // The index is taken before the failure check, so a refused call counts too: failAt = 2
    // refuses the third call.
    int index = testAllocations.count++;
    if (n > testAllocations.largest) testAllocations.largest = n;
    testAllocations.sizes.push_back(n);
    if (index == testAllocations.failAt) return nullptr;
    // malloc(0) may return null, which would look like a failed allocation.
    void* p = malloc(n ? n : 1);
    if (p) testAllocations.live++;
    return p;
}
inline void TestFree(void* p) {
    if (p) testAllocations.live--;
    free(p);
}

struct Decoded {
    int ok = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xAARRGGBB
    std::string message;
};

// Copies the pixels into a vector and releases the decoder's buffer at once, so the caller owns
// nothing. After a refusal pixels stays empty and message is filled in.
inline Decoded TestDecode(const Bytes& file, uint32_t maximumWidth = 0, uint32_t maximumHeight = 0) {
    Decoded d;
    PNGReader reader = {};
    reader.data = file.data();
    reader.size = file.size();
    reader.maximumWidth = maximumWidth;
    reader.maximumHeight = maximumHeight;
    uint32_t* pixels = nullptr;
    d.ok = PNGDecode(&reader, &pixels, &d.width, &d.height, TestAllocate, TestFree);
    if (d.ok) {
        // The cast makes the product 64 bits wide on 64-bit platforms; 65536 * 65536 would be 0 in
        // 32 bits.
        d.pixels.assign(pixels, pixels + (size_t)d.width * d.height);
        TestFree(pixels);
    } else {
        d.message = reader.message ? reader.message : "(no message)";
    }
    return d;
}

// --- writing PNG files ----------------------------------------------------

inline void TestPut32(Bytes& b, uint32_t v) {
    // PNG stores integers with the high byte first: 0x01020304 becomes 01 02 03 04.
    b.push_back((uint8_t)(v >> 24));
    b.push_back((uint8_t)(v >> 16));
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}

inline void TestAddChunk(Bytes& file, const char* type, const Bytes& data, bool badCrc = false) {
    TestPut32(file, (uint32_t)data.size());
    size_t typeAt = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length, hence the start at typeAt and the 4
    // extra bytes.
    uint32_t crc = (uint32_t)crc32(0, file.data() + typeAt, (uInt)(4 + data.size()));
    // Inverting changes every bit, so the bad value cannot match by chance.
    TestPut32(file, badCrc ? ~crc : crc);
}

inline Bytes TestSignature() { return Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}; }

inline Bytes TestIHDR(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, uint8_t interlace = 0) {
    Bytes b;
    TestPut32(b, width);
    TestPut32(b, height);
    b.push_back(depth);
    b.push_back(colourType);
    // The compression and filter methods, for which PNG defines only 0; they are needed to reach
    // IHDR's 13 bytes.
    b.push_back(0);
    b.push_back(0);
    b.push_back(interlace);
    return b;
}

// zlib stream of raw with the given level and strategy (Z_FIXED gives fixed
// Huffman blocks, level 0 stored blocks).
inline Bytes TestZlib(const Bytes& raw, int level = 6, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z = {};
    deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
    // deflateBound is an upper limit for the output, so the single Z_FINISH call below can
    // complete without a loop.
    Bytes out(deflateBound(&z, (uLong)raw.size()) + 16);
    z.next_in = (Bytef*)raw.data();
    z.avail_in = (uInt)raw.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Bytes per row and filter unit for the accepted formats.
inline size_t TestRowBytes(uint32_t width, int depth, int colourType) {
    int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
    // Rounds up to whole bytes: 9 pixels of depth 1 give (9 + 7) / 8 = 2.
    return ((size_t)width * channels * depth + 7) / 8;
}

// Filters unfiltered rows with the given filter type per row (cycled).
inline Bytes TestFilter(const Bytes& rows, size_t rowBytes, size_t unit, const std::vector<int>& filters) {
    Bytes out;
    // Guards the division for empty rows. A trailing partial row is dropped.
    size_t height = rowBytes ? rows.size() / rowBytes : 0;
    for (size_t y = 0; y < height; y++) {
        // filters must not be empty, as its size is the divisor. With {0, 4}, even rows get 0 and
        // odd rows 4.
        int f = filters[y % filters.size()];
        out.push_back((uint8_t)f);
        const uint8_t* row = rows.data() + y * rowBytes;
        const uint8_t* up = y ? row - rowBytes : nullptr;
        for (size_t i = 0; i < rowBytes; i++) {
            // Neighbours left of the row or above the first row count as 0. They are read from the
            // unfiltered rows, which is what a decoder will have rebuilt by then.
            int a = i >= unit ? row[i - unit] : 0;
            int b = up ? up[i] : 0;
            int c = (up && i >= unit) ? up[i - unit] : 0;
            int predictor = 0;
            if (f == 1)
                predictor = a;
            else if (f == 2)
                predictor = b;
            else if (f == 3)
                predictor = (a + b) >> 1;
            else if (f == 4) {
                // Paeth takes the neighbour nearest to a + b - c, with ties going to a, then b.
                // For a = 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is
                // chosen.
                int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
                predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            }
            // The difference is kept modulo 256: 5 - 10 is stored as 251.
            out.push_back((uint8_t)(row[i] - predictor));
        }
    }
    return out;
}

// A complete file from the header, a zlib stream and optional extra chunks
// placed before the IDAT.
inline Bytes TestMakePNG(const Bytes& ihdr, const Bytes& zlibStream, const Bytes& plte = {}, const Bytes& trns = {},
                         size_t idatSplit = 0) {
    Bytes file = TestSignature();
    TestAddChunk(file, "IHDR", ihdr);
    if (!plte.empty()) TestAddChunk(file, "PLTE", plte);
    if (!trns.empty()) TestAddChunk(file, "tRNS", trns);
    // Zero means one IDAT for the whole stream. The 1 for an empty stream only keeps the step
    // nonzero; the loop then writes no IDAT. A split of 4 cuts 10 bytes into 4, 4 and 2.
    if (!idatSplit) idatSplit = zlibStream.size() ? zlibStream.size() : 1;
    for (size_t at = 0; at < zlibStream.size(); at += idatSplit) {
        size_t n = std::min(idatSplit, zlibStream.size() - at);
        TestAddChunk(file, "IDAT", Bytes(zlibStream.begin() + (long)at, zlibStream.begin() + (long)(at + n)));
    }
    TestAddChunk(file, "IEND", {});
    return file;
}

// --- libpng oracle --------------------------------------------------------

struct LibpngSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

inline void LibpngRead(png_structp png, png_bytep out, png_size_t n) {
    LibpngSource* s = (LibpngSource*)png_get_io_ptr(png);
    // at never passes size, so the subtraction cannot wrap. png_error does not return: it jumps to
    // the setjmp in LibpngDecode, and the copy is skipped.
    if (n > s->size - s->at) png_error(png, "read past end");
    memcpy(out, s->data + s->at, n);
    s->at += n;
}

// libpng's low-level reader to 8-bit RGBA; tRNS applies to palette images
// only and no gamma correction is done. Returns 0ARGB pixels like ours.
inline Decoded LibpngDecode(const Bytes& file) {
    Decoded d;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    LibpngSource source = {file.data(), file.size(), 0};
    // Both vectors are declared before setjmp, so a jump back stays within their scope and the
    // return releases them.
    std::vector<uint8_t> image;
    std::vector<png_bytep> rows;
    // setjmp returns 0 when first called and nonzero when libpng jumps here after an error.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        d.ok = 0;
        return d;
    }
    png_set_read_fn(png, &source, LibpngRead);
    png_read_info(png, info);
    int colourType = png_get_color_type(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_strip_16(png);
    // Gives images without an alpha channel an opaque fourth byte; the conversion below steps 4
    // bytes per pixel.
    if (!(colourType & PNG_COLOR_MASK_ALPHA)) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Must follow the transformation requests and precede png_get_rowbytes, which then reports the
    // size of the transformed rows.
    png_read_update_info(png, info);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    size_t stride = png_get_rowbytes(png, info);
    image.resize(stride * d.height);
    // The row pointers lead into image, so it must have its final size by now.
    for (uint32_t y = 0; y < d.height; y++) rows.push_back(image.data() + y * stride);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    d.pixels.resize((size_t)d.width * d.height);
    for (uint32_t y = 0; y < d.height; y++)
        for (uint32_t x = 0; x < d.width; x++) {
            const uint8_t* p = image.data() + y * stride + 4 * x;
            d.pixels[(size_t)y * d.width + x] =
                (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        }
    d.ok = 1;
    return d;
}

inline Bytes TestReadFile(const std::string& path) {
    Bytes bytes;
    FILE* file = fopen(path.c_str(), "rb");
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!file) return bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(file);
    return bytes;
}
