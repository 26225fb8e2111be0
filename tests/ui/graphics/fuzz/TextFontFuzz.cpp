// Fuzz target: font blocks. A block that installs must draw and measure
// without reading outside itself.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/graphics/Text.h"
#include "ui/graphics/UIScale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A private copy, so a read past the end is caught by the sanitizers.
    std::vector<uint8_t> block(data, data + size);
    const char* message = nullptr;
    if (!TextFontInstall(block.data(), block.size(), &message)) return 0;
    std::vector<uint32_t> pixels(64 * 32, 0xFF000000);
    UIFramebuffer fb = {pixels.data(), 64, 32};
    const int32_t scales[] = {100, 250};
    for (int32_t scale : scales) {
        UIScaleSet(scale);
        for (int32_t variant = 0; variant < 3; variant++) {
            TextDraw(&fb, "Ag ?\x7f\xc8 wrap me", 0, 0, 30, 12, 0xFFFFFF, variant, variant, nullptr);
            TextDraw(&fb, "Ag wrap me twice", 2, 2, 10, 12, 0xFFFFFF, kTextAlignWrap, variant, nullptr);
            TextWrappedHeight(L"measure and wrap", 8, variant);
            TextWidth(L"width", variant);
        }
    }
    UIScaleSet(100);
    TextFontUninstall();
    return 0;
}
