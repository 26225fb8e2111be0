// PNG decoder for skin images: 8-bit greyscale, truecolour and truecolour
// with alpha, and palette images of 1, 2, 4 or 8 bits, never interlaced.
// Chunk CRCs and the zlib Adler-32 are not checked; no gamma or colour
// correction is applied. Output pixels are 0xAARRGGBB, straight alpha, rows
// top first.
//
// Any thread; no global state. Memory comes only from the caller's allocate
// callback: a small work buffer (the inflate tables and two rows, freed
// before returning) and the output, into whose far end the scanlines are
// inflated before they become pixels. The output allocation is therefore a
// little larger than width x height x 4 bytes (by about a byte per row), and
// an image costs one full-size allocation, not two.
#pragma once

#include <cstddef>
#include <cstdint>

enum { PNGDimensionLimit = 30000 }; // widest and tallest image accepted

struct PNGReader {
    // Filled by the caller (zero the rest).
    const uint8_t* data;
    size_t size;
    // Optional: when the caller knows how big an acceptable image is, a
    // larger header is refused before anything is allocated. 0 = no limit
    // beyond PNGDimensionLimit.
    uint32_t maximumWidth;
    uint32_t maximumHeight;
    // Decoder state.
    size_t position;     // offset of the next chunk header to walk
    uint8_t error;       // sticky: set by the first failure
    const char* message; // why the call failed (static text), null on success
};

typedef void* (*PNGAllocateFunction)(size_t byteCount);
typedef void (*PNGFreeFunction)(void* pointer);

// Decodes the whole image. Returns 1 and writes pixels (allocated with
// allocate, owned by the caller; width x height entries), width and height;
// returns 0 and writes none of them on failure, with reader->message set.
int PNGDecode(PNGReader* reader, uint32_t** pixels, uint32_t* width, uint32_t* height, PNGAllocateFunction allocate,
              PNGFreeFunction free);

// Size probe: 1 when the data starts with the signature and a complete IHDR
// chunk; writes its width and height (no limit applied).
int PNGGetSize(PNGReader* reader, uint32_t* width, uint32_t* height);
