// tessary-tool graphics commands: png-decode, design-render.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/tool/ToolCommand.h"
#include "ui/graphics/Design.h"
#include "ui/graphics/ImageWrite.h"
#include "ui/graphics/PNG.h"

// Two commands that turn a file into an image: one decodes a PNG into a PAM file, the other
// renders part of a design file and encodes it as PNG. Each handler checks its argument count,
// reads the input whole under a size limit, passes the bytes to the graphics library and writes
// the result with ToolWriteFile. Between those steps the picture is a buffer of 32-bit pixels that
// the handler owns and must free on its way out. A static registration after each handler ties the
// command name to it.
static const char kPNGDecode[] = "png-decode";
static const char kDesignRender[] = "design-render";
// Far above any image or design the editor uses, far below what would
// exhaust memory: a stray large file is refused instead of read whole.
constexpr uint64_t kToolPNGFileLimitInBytes = 64u << 20;
constexpr uint64_t kToolDesignFileLimitInBytes = 16u << 20;

// PNGDecode takes its allocator as a pair of functions. Wrapping malloc and free lets
// ToolPNGDecode release the returned pixels with plain free.
static void* ToolAllocate(size_t byteCount) { return malloc(byteCount); }
static void ToolFree(void* pointer) { ::free(pointer); }

// 0xAARRGGBB pixels as a PAM file of R, G, B, A bytes.
static std::vector<uint8_t> ToolPAMBytes(const uint32_t* pixels, uint32_t width, uint32_t height) {
    char header[128];
    // With two ten-digit sizes the header comes to 83 characters, so length stays inside the
    // buffer and can be used as the end of the copy below.
    int length = snprintf(header, sizeof header,
                          "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", width, height);
    std::vector<uint8_t> bytes(header, header + length);
    // Widening before the multiplication matters where size_t has 64 bits: 65536 by 65536 would
    // wrap to 0 in 32-bit arithmetic.
    bytes.reserve(bytes.size() + (size_t)width * height * 4);
    for (size_t i = 0; i < (size_t)width * height; i++) {
        uint32_t p = pixels[i];
        // The shifts work on the value, so the output does not depend on the machine's byte order:
        // 0x80FF4020 is written as FF 40 20 80.
        const uint8_t rgba[4] = {(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p, (uint8_t)(p >> 24)};
        bytes.insert(bytes.end(), rgba, rgba + 4);
    }
    return bytes;
}

static int ToolPNGDecode(int argc, char** argv) {
    if (argc != 2) return ToolUsageError(kPNGDecode, "needs IN.png and OUT.pam");
    std::vector<uint8_t> bytes;
    if (!ToolReadFile(kPNGDecode, argv[0], kToolPNGFileLimitInBytes, &bytes)) return kAppExitFailure;
    PNGReader reader = {};
    reader.data = bytes.data();
    reader.size = bytes.size();
    uint32_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    if (!PNGDecode(&reader, &pixels, &width, &height, ToolAllocate, ToolFree))
        return ToolFail(kPNGDecode, std::string(argv[0]) + ": " + reader.message);
    std::vector<uint8_t> pam = ToolPAMBytes(pixels, width, height);
    free(pixels);
    return ToolWriteFile(kPNGDecode, argv[1], pam.data(), pam.size()) ? kAppExitSuccess : kAppExitFailure;
}

static ToolCommandRegistration toolPNGDecode({kPNGDecode, "png-decode IN.png OUT.pam", ToolPNGDecode,
                                              "decode a PNG image into a PAM file"});

// design-render FILE NODE SCALE OUT.png [VARIABLE=VALUE ...]: NODE is a node
// name, or else a section title.
static int ToolDesignRender(int argc, char** argv) {
    if (argc < 4) return ToolUsageError(kDesignRender, "needs FILE, NODE, SCALE and OUT.png");
    std::vector<uint8_t> text;
    if (!ToolReadFile(kDesignRender, argv[0], kToolDesignFileLimitInBytes, &text)) return kAppExitFailure;
    std::vector<std::string> names, values;
    // SCALE reaches the renderer as an ordinary variable, in its text form and without a check
    // here.
    names.push_back("RENDER_SCALE");
    values.push_back(argv[2]);
    for (int i = 4; i < argc; i++) {
        // The split is at the first '=', so a value may hold more of them: "A=B=C" gives the name
        // A and the value "B=C".
        const char* equals = strchr(argv[i], '=');
        if (!equals)
            return ToolUsageError(kDesignRender, std::string("variable \"") + argv[i] + "\" is not NAME=VALUE");
        names.emplace_back(argv[i], (size_t)(equals - argv[i]));
        values.emplace_back(equals + 1);
    }
    std::vector<DesignVariable> variables;
    // The pointers are taken only once both vectors are complete. Adding a string later could move
    // the others and leave these pointers dangling.
    for (size_t i = 0; i < names.size(); i++) variables.push_back({names[i].c_str(), values[i].c_str()});
    DesignImage image = {};
    std::vector<uint8_t> copy = text; // the renderer works on a writable copy
    int found = DesignRender((char*)copy.data(), copy.size(), argv[1], variables.data(), variables.size(), &image);
    // A node name wins over a section title. The fallback reads the untouched text, because the
    // first attempt may have changed its copy.
    if (!found)
        found = DesignRenderSection((const char*)text.data(), text.size(), argv[1], variables.data(), variables.size(),
                                    &image);
    if (!found) return ToolFail(kDesignRender, std::string(argv[0]) + " has no node or section \"" + argv[1] + "\"");
    if (!image.width || !image.height) {
        free(image.pixels);
        return ToolFail(kDesignRender, "the node renders to an empty image");
    }
    const char* message = nullptr;
    uint8_t* png = nullptr;
    uint64_t pngSize = 0;
    bool encoded =
        ImageEncodePNG(image.pixels, image.width, image.height, image.width, kImageOrderARGB, &png, &pngSize, &message);
    free(image.pixels);
    // The message may still be null, and a std::string must not be built from a null pointer.
    if (!encoded) return ToolFail(kDesignRender, std::string("cannot encode the image: ") + (message ? message : ""));
    bool written = ToolWriteFile(kDesignRender, argv[3], png, pngSize);
    free(png);
    return written ? kAppExitSuccess : kAppExitFailure;
}

static ToolCommandRegistration toolDesignRender({kDesignRender,
                                                 "design-render FILE NODE SCALE OUT.png [VARIABLE=VALUE ...]",
                                                 ToolDesignRender, "render a node of a design file as a PNG image"});
