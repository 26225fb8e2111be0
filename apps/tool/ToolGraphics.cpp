// tessary-tool graphics commands: png-decode.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "apps/tool/ToolCommand.h"
#include "ui/graphics/PNG.h"

static int ToolReadFile(const char* path, std::vector<uint8_t>* bytes) {
    FILE* file = fopen(path, "rb");
    if (!file) return 0;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    int ok = !ferror(file);
    fclose(file);
    return ok;
}

static void* ToolAllocate(size_t byteCount) { return malloc(byteCount); }
static void ToolFree(void* pointer) { ::free(pointer); }

// Writes 0xAARRGGBB pixels as a PAM file of R, G, B, A bytes.
static int ToolWritePAM(const char* path, const uint32_t* pixels, uint32_t width, uint32_t height) {
    FILE* file = fopen(path, "wb");
    if (!file) return 0;
    fprintf(file, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", width, height);
    std::vector<uint8_t> row((size_t)width * 4);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            uint32_t p = pixels[(size_t)y * width + x];
            row[4 * x + 0] = (uint8_t)(p >> 16);
            row[4 * x + 1] = (uint8_t)(p >> 8);
            row[4 * x + 2] = (uint8_t)p;
            row[4 * x + 3] = (uint8_t)(p >> 24);
        }
        fwrite(row.data(), 1, row.size(), file);
    }
    return fclose(file) == 0;
}

static int ToolPNGDecode(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: tessary-tool png-decode IN.png OUT.pam\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!ToolReadFile(argv[0], &bytes)) {
        fprintf(stderr, "png-decode: cannot read %s\n", argv[0]);
        return 1;
    }
    PNGReader reader = {};
    reader.data = bytes.data();
    reader.size = bytes.size();
    uint32_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    if (!PNGDecode(&reader, &pixels, &width, &height, ToolAllocate, ToolFree)) {
        fprintf(stderr, "png-decode: %s: %s\n", argv[0], reader.message);
        return 1;
    }
    int written = ToolWritePAM(argv[1], pixels, width, height);
    free(pixels);
    if (!written) {
        fprintf(stderr, "png-decode: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

static ToolCommandRegistration toolPNGDecode({"png-decode", "png-decode IN.png OUT.pam", ToolPNGDecode});
