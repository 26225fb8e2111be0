// Fuzz target for PNGDecode: any bytes, no crash, no read outside the input,
// nothing left allocated. A cap on the claimed size keeps mutated headers
// from asking for gigabytes.
#include <cstdint>
#include <cstdlib>

#include "ui/graphics/PNG.h"

static int fuzzLive;

static void* FuzzAllocate(size_t n) {
    void* p = malloc(n ? n : 1);
    if (p) fuzzLive++;
    return p;
}

static void FuzzFree(void* p) {
    if (p) fuzzLive--;
    free(p);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PNGReader reader = {};
    reader.data = data;
    reader.size = size;
    reader.maximumWidth = 2048;
    reader.maximumHeight = 2048;
    uint32_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    if (PNGDecode(&reader, &pixels, &width, &height, FuzzAllocate, FuzzFree)) {
        uint32_t sum = 0;
        for (size_t i = 0; i < (size_t)width * height; i++) sum += pixels[i]; // touch every pixel
        FuzzFree(pixels);
        (void)sum;
    } else if (!reader.message) {
        abort(); // every refusal has its reason
    }
    if (fuzzLive != 0) abort();
    PNGGetSize(&reader, &width, &height);
    return 0;
}
