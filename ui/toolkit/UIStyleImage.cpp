// The style image table, made at compile time from UIStyleImageList.h: the
// frame names ("Slider/0" ... "DialNormalUniModLayer/90") live in one
// constant character pool, so the table needs no start-up code.
#include "ui/toolkit/UIStyleImage.h"

#include <array>
#include <cstring>

namespace {

struct StyleFamilySource {
    const char* name;
    int32_t kind;
    int32_t modLayer;
    const char* designFile;
    const char* node;
    int32_t first;
    int32_t last;
    uint32_t width;
    uint32_t height;
    int32_t dx;
    int32_t dy;
};

// The enum UIStyleFamily expands the same list, so a family's enum value is also its row here.
constexpr StyleFamilySource kStyleFamilySources[] = {
#define UI_STYLE_FAMILY_SOURCE(name, kind, mod, file, node, first, last, w, h, dx, dy) \
    {#name, kind, mod, file, node, first, last, w, h, dx, dy},
    UI_STYLE_IMAGE_FAMILY_LIST(UI_STYLE_FAMILY_SOURCE)
#undef UI_STYLE_FAMILY_SOURCE
};

struct StyleArtworkSource {
    const char* name;
    uint32_t width;
    uint32_t height;
    int32_t dx;
    int32_t dy;
};

constexpr StyleArtworkSource kStyleArtworkSources[] = {
#define UI_STYLE_ARTWORK_SOURCE(name, w, h, dx, dy) {#name, w, h, dx, dy},
    UI_STYLE_IMAGE_PNG_LIST(UI_STYLE_ARTWORK_SOURCE)
#undef UI_STYLE_ARTWORK_SOURCE
};

constexpr size_t StyleLength(const char* text) {
    size_t n = 0;
    while (text[n]) n++;
    return n;
}

// Holds for 0 to 999: 7 gives 1, 90 gives 2, 100 gives 3. A larger frame number would lose its
// leading digits in the pool.
constexpr size_t StyleDigits(int32_t v) { return v >= 100 ? 3 : v >= 10 ? 2 : 1; }

constexpr int32_t StyleFrameCount() {
    int32_t n = 0;
    for (const StyleFamilySource& f : kStyleFamilySources) n += f.last - f.first + 1;
    return n;
}

// Each name takes its family's length, a slash, the digits and a zero: "Slider/50" needs 6 + 1 + 2
// + 1 = 10 characters.
constexpr size_t StylePoolSize() {
    size_t n = 0;
    for (const StyleFamilySource& f : kStyleFamilySources)
        for (int32_t k = f.first; k <= f.last; k++) n += StyleLength(f.name) + 1 + StyleDigits(k) + 1;
    return n;
}

// These checks stop the build when the lists and the fixed counts disagree; a change to either
// list has to be matched in the counts.
static_assert(sizeof kStyleArtworkSources / sizeof kStyleArtworkSources[0] == kStyleImagePNGCount);
static_assert(kStyleImagePNGCount == 58 && StyleFrameCount() == 850);
static_assert(kStyleImagePNGCount + StyleFrameCount() == kStyleImageCount);

// "Family/frame" for every frame, zero-terminated, back to back.
constexpr std::array<char, StylePoolSize()> kStyleFramePool = [] {
    std::array<char, StylePoolSize()> pool{};
    size_t at = 0;
    for (const StyleFamilySource& f : kStyleFamilySources)
        for (int32_t k = f.first; k <= f.last; k++) {
            for (size_t i = 0; f.name[i]; i++) pool[at++] = f.name[i];
            pool[at++] = '/';
            size_t digits = StyleDigits(k);
            // Writes the digits from the left by dividing away those to the right: for 125, i = 0
            // divides twice and gives 1, i = 1 divides once to 12 and gives 2, i = 2 gives 5.
            for (size_t i = 0; i < digits; i++) {
                int32_t v = k;
                for (size_t j = i + 1; j < digits; j++) v /= 10;
                pool[at++] = (char)('0' + v % 10);
            }
            pool[at++] = 0;
        }
    return pool;
}();

// Artwork comes first and then the families in list order; StyleFamiliesMake and the enum values
// rely on this order. Every image starts without variants.
constexpr std::array<UIStyleImage, kStyleImageCount> StyleImagesMake() {
    std::array<UIStyleImage, kStyleImageCount> images{};
    int32_t index = 0;
    for (const StyleArtworkSource& a : kStyleArtworkSources)
        images[(size_t)index++] = {a.width, a.height, a.dx, a.dy, a.name, nullptr, 0, 0};
    size_t at = 0;
    for (const StyleFamilySource& f : kStyleFamilySources)
        for (int32_t k = f.first; k <= f.last; k++) {
            images[(size_t)index++] = {f.width, f.height, f.dx, f.dy, &kStyleFramePool[at], nullptr, 0, 0};
            // Must advance by exactly what the pool's builder wrote for this frame, or all later
            // names would start at the wrong character.
            at += StyleLength(f.name) + 1 + StyleDigits(k) + 1;
        }
    return images;
}

constexpr std::array<UIStyleFamilyInfo, kStyleFamilyCount> StyleFamiliesMake() {
    std::array<UIStyleFamilyInfo, kStyleFamilyCount> families{};
    // The first family follows the 58 artwork images. If it had frames 0 to 90, the next would
    // start at 58 + 91 = 149.
    int32_t index = kStyleImagePNGCount;
    for (size_t i = 0; i < families.size(); i++) {
        const StyleFamilySource& f = kStyleFamilySources[i];
        families[i] = {f.name, f.kind, f.modLayer, f.designFile, f.node, f.first, f.last, index};
        index += f.last - f.first + 1;
    }
    return families;
}

} // namespace

// Constant-initialised: the variants change at run time, the rest never does.
constinit std::array<UIStyleImage, kStyleImageCount> UIStyleImages = StyleImagesMake();
constinit const std::array<UIStyleFamilyInfo, kStyleFamilyCount> UIStyleFamilies = StyleFamiliesMake();

// The family indexes the table unchecked, so it must be a real one, below kStyleFamilyCount.
UIStyleImage* UIStyleStrip(UIStyleFamily family) { return &UIStyleImages[(size_t)UIStyleFamilies[family].firstIndex]; }

// Both ends count: frames 0 to 90 make 91.
int32_t UIStyleStripLength(UIStyleFamily family) {
    return UIStyleFamilies[family].lastFrame - UIStyleFamilies[family].firstFrame + 1;
}

// Searches the families' index ranges. On false, family and frame are left as they were.
bool UIStyleImageFrameOf(int32_t index, UIStyleFamily* family, int32_t* frame) {
    for (int32_t f = 0; f < kStyleFamilyCount; f++) {
        const UIStyleFamilyInfo& info = UIStyleFamilies[(size_t)f];
        // Negative for an index before this family, which is why the artwork indexes 0 to 57 match
        // none.
        int32_t offset = index - info.firstIndex;
        if (offset >= 0 && offset <= info.lastFrame - info.firstFrame) {
            *family = (UIStyleFamily)f;
            *frame = info.firstFrame + offset;
            return true;
        }
    }
    return false;
}

// Compares name by name through the table, case-sensitive, so a lookup may cost up to 908
// comparisons. A null name finds nothing.
UIStyleImage* UIStyleImageFind(const char* name) {
    if (!name) return nullptr;
    for (UIStyleImage& image : UIStyleImages)
        if (!strcmp(image.name, name)) return &image;
    return nullptr;
}
