// The painter's image operations for style images: each takes the variant
// for the current UI scale (made on first use) and adds the style image's
// offset where the operation places the image.
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UISkin.h"
#include "ui/toolkit/UIStyleImage.h"

void UIDrawStyleImage(UIFramebuffer* fb, UIStyleImage* image, int32_t x, int32_t y, bool logical) {
    UIImage variant = UIStyleImageVariant(image);
    // In pixel mode the offset, kept in design units, is converted first.
    int32_t dx = logical ? image->dx : UIScaleToPixels(image->dx);
    int32_t dy = logical ? image->dy : UIScaleToPixels(image->dy);
    UIDrawImage(fb, &variant, x + dx, y + dy, logical);
}

void UIDrawStyleImageOpaque(UIFramebuffer* fb, UIStyleImage* image, int32_t x, int32_t y) {
    UIImage variant = UIStyleImageVariant(image);
    UIDrawImageOpaque(fb, &variant, x + image->dx, y + image->dy);
}

void UIDrawStyleImageRegion(UIFramebuffer* fb, UIStyleImage* image, int32_t x, int32_t y, int32_t w, int32_t h) {
    UIImage variant = UIStyleImageVariant(image);
    UIDrawImageRegion(fb, &variant, x, y, w, h);
}

void UIDrawStyleImageAlpha(UIFramebuffer* fb, UIStyleImage* image, int32_t x, int32_t y, uint32_t alpha) {
    UIImage variant = UIStyleImageVariant(image);
    UIDrawImageAlpha(fb, &variant, x + image->dx, y + image->dy, alpha);
}

void UIDrawStyleImageTinted(UIFramebuffer* fb, UIStyleImage* image, int32_t x, int32_t y, uint32_t colour) {
    UIImage variant = UIStyleImageVariant(image);
    UIDrawImageTinted(fb, &variant, x + image->dx, y + image->dy, colour);
}

void UIDrawStyleImageFrame(UIFramebuffer* fb, UIStyleImage* image, int32_t x, int32_t y, int32_t frameIndex,
                           int32_t frameHeight, int32_t columnOffset, int32_t rowOffset) {
    UIImage variant = UIStyleImageVariant(image);
    UIDrawImageFrame(fb, &variant, x, y, frameIndex, frameHeight, columnOffset, rowOffset);
}
