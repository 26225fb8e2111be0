// tessary-tool graphics commands: png-decode, design-render.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "apps/tool/ToolCommand.h"
#include "ui/graphics/Design.h"
#include "ui/graphics/ImageWrite.h"
#include "ui/graphics/PNG.h"

#include <cstring>
#include <string>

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

// design-render FILE NODE SCALE OUT.png [VARIABLE=VALUE ...]: NODE is a node
// name, or else a section title.
static int ToolDesignRender(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: tessary-tool design-render FILE NODE SCALE OUT.png [VARIABLE=VALUE ...]\n");
        return 2;
    }
    std::vector<uint8_t> text;
    if (!ToolReadFile(argv[0], &text)) {
        fprintf(stderr, "design-render: cannot read %s\n", argv[0]);
        return 1;
    }
    std::vector<std::string> names, values;
    names.push_back("RENDER_SCALE");
    values.push_back(argv[2]);
    for (int i = 4; i < argc; i++) {
        const char* equals = strchr(argv[i], '=');
        if (!equals) {
            fprintf(stderr, "design-render: variable \"%s\" is not NAME=VALUE\n", argv[i]);
            return 2;
        }
        names.emplace_back(argv[i], (size_t)(equals - argv[i]));
        values.emplace_back(equals + 1);
    }
    std::vector<DesignVariable> variables;
    for (size_t i = 0; i < names.size(); i++) variables.push_back({names[i].c_str(), values[i].c_str()});
    DesignImage image = {};
    std::vector<uint8_t> copy = text;  // the renderer works on a writable copy
    int found = DesignRender((char*)copy.data(), copy.size(), argv[1], variables.data(), variables.size(), &image);
    if (!found)
        found = DesignRenderSection((const char*)text.data(), text.size(), argv[1], variables.data(), variables.size(),
                                    &image);
    if (!found) {
        fprintf(stderr, "design-render: %s has no node or section \"%s\"\n", argv[0], argv[1]);
        return 1;
    }
    if (!image.width || !image.height) {
        fprintf(stderr, "design-render: the node renders to an empty image\n");
        free(image.pixels);
        return 1;
    }
    const char* message = nullptr;
    bool written = ImageWritePNG(argv[3], image.pixels, image.width, image.height, image.width, kImageOrderARGB, &message);
    free(image.pixels);
    if (!written) {
        fprintf(stderr, "design-render: cannot write %s: %s\n", argv[3], message ? message : "");
        return 1;
    }
    return 0;
}

static ToolCommandRegistration toolDesignRender(
    {"design-render", "design-render FILE NODE SCALE OUT.png [VARIABLE=VALUE ...]", ToolDesignRender});
