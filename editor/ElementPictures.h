// Kept pictures of elements painted over the page's ground. Most of a full
// frame is elements that look as they did the frame before: a dial's two or
// three soft-edged images, a curve editor's grid, shade and line, a tab
// column, a button, a scope whose samples stayed the same. When an element's
// paint has the same key as before (everything its pixels depend on besides
// the ground), the picture its last paint left is copied instead.
//
// A picture is exact: the pixels a paint writes are known from the marks
// it leaves (UIDamage), the ground under them is compared with the kept
// ground layer before a picture is taken or used, and every write reads only
// the pixel it writes.
#pragma once

#include <cstddef>
#include <cstdint>

struct MyPlugin;
struct SynthState;
struct UIElement;
struct UIState;

constexpr int32_t kElementPictureSlots = 512;

struct ElementPicture;

struct ElementPictures {
    ElementPicture* slots; // kElementPictureSlots, made on first use
};

// Paints the owner (an element, or anything else painted once per frame at
// a fixed address, such as a preview slot) with paint(context), or copies
// its kept picture when the key bytes (and the ground, the scale and the
// images) are the same as when it was kept. Without the kept ground under
// the frame it just paints.
void ElementPicturesPaint(UIState* ui, const void* owner, const void* key, size_t keyBytes,
                          void (*paint)(void* context), void* context);
// The paint message of a parameter-bound control (its content, then the
// pressed overlay) through its kept picture. key holds what its content
// shows besides its rectangle, its pressed and disabled states, the skin
// and the paint message's highlight byte (data), which the picture's key
// takes in itself.
void ElementPicturesPaintControl(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, void* data,
                                 const void* key, size_t keyBytes);
// Every kept picture goes (the editor's close; tests that want a frame
// painted from scratch).
void ElementPicturesFree(ElementPictures* pictures);
