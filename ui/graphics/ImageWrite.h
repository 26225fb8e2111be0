// A small PNG writer for tools and tests (the pack builder's artwork, skin
// export, contact sheets): 8-bit RGBA, per-row filters, deflate with fixed
// codes. Not used by the instrument itself. Any thread; allocates.
#pragma once

#include <cstdint>

enum ImageChannelOrder : uint32_t {
    kImageOrderARGB = 0,        // u32 0xAARRGGBB (rasterizer surfaces, PNG decoder output)
    kImageOrderFramebuffer = 1, // u32 0xAABBGGRR: bytes R, G, B, A in memory
};

// Encodes width × height pixels (stridePixels per row) as a PNG in memory.
// Returns false with a message on bad arguments or when memory runs out.
// *bytes is malloc'd; the caller frees it.
bool ImageEncodePNG(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stridePixels,
                    ImageChannelOrder order, uint8_t** bytes, uint64_t* byteCount, const char** message);
// Writes the PNG to path (a temporary file renamed over it).
bool ImageWritePNG(const char* path, const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stridePixels,
                   ImageChannelOrder order, const char** message);
