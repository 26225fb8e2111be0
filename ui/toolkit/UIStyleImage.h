// Style images: every bitmap the editor draws, by name. A style image holds
// its nominal size and drawing offset and the variants made so far (one per
// UI scale, made on first use by UISkin and freed with the skin).
//
// Naming one from editor code:
//   UIStyleImageGet(kStylePageMain)                 the 58 artwork images
//   UIStyleStrip(kStyleFamilyDialNormalUniMainLayer)[index]
//                                                   frame strips, index from 0
//   UIStyleImageFind("Slider/50")                   by name (custom skins, tools)
// and drawing it (design units unless logical is false):
//   UIDrawStyleImage(fb, UIStyleImageGet(kStyleCheckboxOn), x, y, true);
//
// Main thread only: variants are made and freed there.
#pragma once

#include <array>
#include <cstdint>

#include "ui/graphics/UIPainter.h"
#include "ui/toolkit/UIStyleImageList.h"

struct UIStyleImage {
    uint32_t width; // nominal, design units (the pixel size at 100 %)
    uint32_t height;
    int32_t dx; // added to the drawing position, design units
    int32_t dy;
    const char* name;  // also the custom skin's file name, without suffix
    UIImage* variants; // one per UI scale made so far
    uint32_t variantCount;
    uint32_t variantCapacity;
};

enum UIStyleImageId : int32_t {
#define UI_STYLE_IMAGE_ID(name, w, h, dx, dy) kStyle##name,
    UI_STYLE_IMAGE_PNG_LIST(UI_STYLE_IMAGE_ID)
#undef UI_STYLE_IMAGE_ID
        kStyleImagePNGCount,
};

enum UIStyleFamily : int32_t {
#define UI_STYLE_FAMILY_ID(name, kind, mod, file, node, first, last, w, h, dx, dy) kStyleFamily##name,
    UI_STYLE_IMAGE_FAMILY_LIST(UI_STYLE_FAMILY_ID)
#undef UI_STYLE_FAMILY_ID
        kStyleFamilyCount,
};

// What a family's frames are drawn from.
struct UIStyleFamilyInfo {
    const char* name;
    int32_t kind; // 0 slider, 1 unipolar dial, 2 bipolar dial
    int32_t modLayer;
    const char* designFile;
    const char* node;
    int32_t firstFrame; // frame numbers, as in the names
    int32_t lastFrame;
    int32_t firstIndex; // index of the first frame in the style image table
};

constexpr int32_t kStyleImageCount = 908;

// The table: the 58 artwork images in their order, then the families' frames.
extern std::array<UIStyleImage, kStyleImageCount> UIStyleImages;
extern const std::array<UIStyleFamilyInfo, kStyleFamilyCount> UIStyleFamilies;

inline UIStyleImage* UIStyleImageGet(UIStyleImageId id) { return &UIStyleImages[id]; }
// The first frame of a family; index 0 .. last − first from there.
UIStyleImage* UIStyleStrip(UIStyleFamily family);
int32_t UIStyleStripLength(UIStyleFamily family);
// The family a table index belongs to and its frame number; false for the
// artwork images.
bool UIStyleImageFrameOf(int32_t index, UIStyleFamily* family, int32_t* frame);
// Exact name match, or null.
UIStyleImage* UIStyleImageFind(const char* name);
inline int32_t UIStyleImageIndex(const UIStyleImage* image) { return (int32_t)(image - UIStyleImages.data()); }

// The variant for the current UI scale, made when missing (a copy of its
// record; an empty image when it cannot be made).
UIImage UIStyleImageVariant(UIStyleImage* image);

// Drawing. Positions are design units, converted as the painter converts
// them; the style image's dx and dy are added except for the region and
// frame operations, which address the image's own pixels.
void UIDrawStyleImage(UIFramebuffer* fb, UIStyleImage* image, int32_t x, int32_t y, bool logical);
void UIDrawStyleImageOpaque(UIFramebuffer* fb, UIStyleImage* image, int32_t x, int32_t y);
void UIDrawStyleImageRegion(UIFramebuffer* fb, UIStyleImage* image, int32_t x, int32_t y, int32_t w, int32_t h);
void UIDrawStyleImageAlpha(UIFramebuffer* fb, UIStyleImage* image, int32_t x, int32_t y, uint32_t alpha);
void UIDrawStyleImageTinted(UIFramebuffer* fb, UIStyleImage* image, int32_t x, int32_t y, uint32_t colour);
void UIDrawStyleImageFrame(UIFramebuffer* fb, UIStyleImage* image, int32_t x, int32_t y, int32_t frameIndex,
                           int32_t frameHeight, int32_t columnOffset, int32_t rowOffset);
