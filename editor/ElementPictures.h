// Kept pictures of elements painted over the page's ground. Most of a full
// frame is elements that look as they did the frame before: a dial's two or
// three soft-edged images, a curve editor's grid, shade and line. When an
// element's paint has the same key as before (everything its pixels depend
// on besides the ground), the picture its last paint left is copied instead.
//
// A picture is exact: the pixels a paint writes are known from the marks
// it leaves (UIDamage), the ground under them is compared with the kept
// ground layer before a picture is taken or used, and every write reads only
// the pixel it writes.
#pragma once

#include <cstddef>
#include <cstdint>

struct UIElement;
struct UIState;

constexpr int32_t kElementPictureSlots = 512;

struct ElementPicture;

struct ElementPictures {
    ElementPicture* slots; // kElementPictureSlots, made on first use
};

// Paints e with paint(context), or copies its kept picture when the key
// bytes (and the ground, the scale and the images) are the same as when it
// was kept. Without the kept ground under the frame it just paints.
void ElementPicturesPaint(UIState* ui, const UIElement* e, const void* key, size_t keyBytes,
                          void (*paint)(void* context), void* context);
// Every kept picture goes (the editor's close; tests that want a frame
// painted from scratch).
void ElementPicturesFree(ElementPictures* pictures);
