// Fuzz target for design texts: any bytes render without a crash, a hang or
// an oversized image.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ui/graphics/Design.h"

// Renders the same bytes twice, first as a whole design and then as a single section, with one
// fixed set of variables. Only the first result is held to the pixel limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const DesignVariable variables[] = {
        {"AUTO_GRADIENT", "0.3,0.3,0.4,1,0;0.9,0.5,0.5,1,0.5;0.6,0.3,0.9,1,1.0;"},
        {"AUTO_ROTATION", "0.3"},
        {"AUTO_MAIN_LAYER", "true"},
        {"AUTO_MOD_LAYER", "false"},
        {"RENDER_HEIGHT_EXTRA", "1"},
        {"RENDER_Y_OFFSET", "0.9"},
        {"RENDER_SCALE", "1"},
    };
    std::vector<char> text(data, data + size);
    DesignImage image = {};
    if (DesignRender(text.data(), text.size(), "AutoExportGroup", variables, 7, &image)) {
        // Widened before multiplying, so a product past 32 bits cannot wrap and slip under the
        // limit.
        if ((uint64_t)image.width * image.height > (uint64_t)DesignImagePixelLimit) abort();
        free(image.pixels);
    }
    // Cleared so that the second call does not start with the pointer just freed.
    image = {};
    if (DesignRenderSection((const char*)data, size, "1", variables, 7, &image)) free(image.pixels);
    return 0;
}
