// Framebuffer painter: the primitive drawing operations of the editor on its
// 32-bit framebuffer (rectangles, outlines, rounded rectangles, images,
// anti-aliased polylines and polygons). All operations write at once; the
// only state is the rasterizer surface the two path operations share, kept
// while the framebuffer stays the same. Main thread only. Only
// UIStrokePolyline and UIFillPolygon allocate (their outline, and the
// surface's coverage rows when the framebuffer changed).
//
// Pixels carry alpha in the top byte and the colour bytes below it in the
// order the images and palette use; the framebuffer is opaque, so every write
// leaves alpha 0xFF. Blending (coverage a over destination D):
//   a = 255 writes the colour, a = 0 leaves D, otherwise each channel is
//   (C × a + D × (255 − a)) >> 8  (the shift divides by 256, not 255).
//
// Every write marks its rectangle first (UIDamage), so that a frame can be
// painted over what the last one left.
//
// Coordinates are pixels unless a function says design units; a design value
// v is v × S / 100 pixels (S = UIScaleGet()), each value converted on its own.
#pragma once

#include <cstdint>

struct UIFramebuffer {
    uint32_t* pixels; // row-major, stride = width; owned by the platform view
    uint32_t width;
    uint32_t height;
};

struct UIRectangle {
    int32_t left, right, top, bottom; // right and bottom exclusive
};

// An image in the framebuffer's channel order.
struct UIImage {
    uint32_t* pixels;
    uint32_t width;
    uint32_t height;
    uint32_t scale; // UI scale in percent it was made for
};

// Blends colour over *pixel with coverage (0-255); result alpha 0xFF.
// Inline: every pixel loop of the painter, the text and the boxes runs it.
inline void UIBlendPixel(uint32_t* pixel, uint32_t colour, uint32_t coverage) {
    if (coverage == 0) return;
    if (coverage >= 255) {
        *pixel = colour | 0xFF000000u;
        return;
    }
    uint32_t d = *pixel, na = 255 - coverage;
    uint32_t rb = (((colour & 0xFF00FF) * coverage + (d & 0xFF00FF) * na) >> 8) & 0xFF00FF;
    uint32_t g = (((colour & 0xFF00) * coverage + (d & 0xFF00) * na) >> 8) & 0xFF00;
    *pixel = rb | g | 0xFF000000u;
}

// UIBlendPixel over count pixels with one colour and coverage, with the
// colour's share worked out once: the same bytes, and a loop the compiler
// vectorises (fills, dims, box spans).
void UIBlendSpan(uint32_t* pixels, uint64_t count, uint32_t colour, uint32_t coverage);

// Rectangles.
void UIFillRectangle(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void UIFillRectangleLogical(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void UIDrawRectangleOutline(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                            int32_t thickness);
void UIDrawRectangleOutlinePixels(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                                  int32_t thickness);
void UIDrawRectangleOutlineOutside(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void UIDrawRectangleFrameOutside(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                                 int32_t thickness);
void UIFillRoundedRectangle(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                            int32_t radius);
void UIFillRoundedRectangleLogical(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                                   int32_t radius);
// Two logical fills in shadowColour (the palette's popup shadow).
void UIDrawDropShadow(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t shadowColour);
// Dotted overlay over (x + 2, y + 2, w − 4, h − 4), design units.
void UIDrawDisabledOverlay(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t dotColour);
// Preview-area background; highContrast draws a white outline, otherwise a grid.
void UIDrawPreviewBackground(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t background,
                             uint32_t gridColour, bool highContrast);

// Images. Positions in design units when logical is true, else pixels.
// UIDrawImage draws nothing unless the whole image fits.
void UIDrawImage(UIFramebuffer* fb, const UIImage* image, int32_t x, int32_t y, bool logical);
// Copy without blending at a design position, cut at the right and bottom.
void UIDrawImageOpaque(UIFramebuffer* fb, const UIImage* image, int32_t x, int32_t y);
// Background repair: copies the image pixels under the design rectangle.
void UIDrawImageRegion(UIFramebuffer* fb, const UIImage* image, int32_t x, int32_t y, int32_t w, int32_t h);
// Every pixel blends with (pixel alpha × alpha) >> 8; design position.
void UIDrawImageAlpha(UIFramebuffer* fb, const UIImage* image, int32_t x, int32_t y, uint32_t alpha);
// The image as a mask of colour; design position.
void UIDrawImageTinted(UIFramebuffer* fb, const UIImage* image, int32_t x, int32_t y, uint32_t colour);
// Frame k of a vertical filmstrip; all arguments design units.
void UIDrawImageFrame(UIFramebuffer* fb, const UIImage* image, int32_t x, int32_t y, int32_t frameIndex,
                      int32_t frameHeight, int32_t columnOffset, int32_t rowOffset);

// Anti-aliased paths, pixel coordinates; draw nothing when an allocation fails.
void UIStrokePolyline(UIFramebuffer* fb, const float* points, uint64_t count, uint32_t colour, float width);
void UIFillPolygon(UIFramebuffer* fb, const float* points, uint64_t count, uint32_t colour);

// Rectangle helpers.
UIRectangle UIRectangleIntersection(UIRectangle a, UIRectangle b);
UIRectangle UIRectangleBounding(UIRectangle a, UIRectangle b);
UIRectangle UIRectangleAdd(UIRectangle a, UIRectangle b);
UIRectangle UIRectangleTranslate(UIRectangle r, int32_t dx, int32_t dy);
bool UIRectangleEquals(UIRectangle a, UIRectangle b);
bool UIRectangleContains(UIRectangle r, int32_t x, int32_t y);
float UILerp(float a, float b, float t);
float UILerpSquared(float a, float b, float t);
