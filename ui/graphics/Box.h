// Styled boxes: a rectangle with four border widths, four corner radii, edge
// offsets, a solid or gradient fill and a solid or gradient border, or a soft
// fading edge. Corners are anti-aliased by 8 × 8 supersampling. Widgets keep
// their style as a few constant bytes. Main thread; no allocation.
#pragma once

#include <cstdint>

#include "ui/graphics/UIPainter.h"

// Byte indices of a box style (15 bytes). Bytes 0-11 are signed design units.
enum BoxStyleByte : uint32_t {
    kBoxBorderLeft = 0,
    kBoxBorderRight = 1,
    kBoxBorderTop = 2,
    kBoxBorderBottom = 3,
    kBoxOffsetLeft = 4,
    kBoxOffsetRight = 5,
    kBoxOffsetTop = 6,
    kBoxOffsetBottom = 7,
    kBoxRadiusTopLeft = 8,
    kBoxRadiusTopRight = 9,
    kBoxRadiusBottomLeft = 10,
    kBoxRadiusBottomRight = 11,
    kBoxFlags = 12,      // bit 0: uniform soft falloff border (widths from byte 0, radii from byte 8)
    kBoxFillKind = 13,   // BoxPaintKind
    kBoxBorderKind = 14, // BoxPaintKind
    kBoxStyleBytes = 15,
};

enum BoxPaintKind : uint8_t { kBoxPaintNone = 0, kBoxPaintSolid = 1, kBoxPaintGradient = 2 };
constexpr uint8_t kBoxFlagFalloff = 1;
constexpr uint8_t kBoxGradientSquared = 1;

// The gradient index runs from start across the box: dx = 1 sweeps the
// table from left to right, dy = 1 from top to bottom.
struct BoxGradient {
    float dx;
    float dy;
    float start;
    uint8_t stopCount;
    uint8_t flags; // kBoxGradientSquared: mix colour channels in squared space
};

struct BoxGradientStop {
    uint32_t colour;  // alpha in the top byte
    uint8_t position; // percent
};

struct BoxGradientTable {
    uint32_t colours[256];
    // Index = (start + (x − originX)·dxStep + (y − originY)·dyStep) >> 16, clamped to 0-255.
    int32_t start, dxStep, dyStep;
    int32_t originX, originY;
    uint8_t opaque; // every entry has alpha 255
};

struct BoxSurface {
    int32_t clipLeft, clipRight, clipTop, clipBottom; // pixels; right and bottom exclusive
    uint32_t* pixels;
    uint32_t stride; // pixels per row
    uint32_t height;
};

// fill and border point at a uint32_t colour (kind 1) or a BoxGradient
// (kind 2) according to the style's kinds; stops go with gradients.
void BoxDraw(BoxSurface* surface, int32_t left, int32_t right, int32_t top, int32_t bottom, const uint8_t* style,
             const void* fill, const void* border, const BoxGradientStop* fillStops, const BoxGradientStop* borderStops,
             float scale);
// The whole framebuffer at the current UI scale; the rectangle in design units.
void BoxDrawOnFramebuffer(UIFramebuffer* fb, int32_t left, int32_t right, int32_t top, int32_t bottom,
                          const uint8_t* style, const void* fill, const void* border, const BoxGradientStop* fillStops,
                          const BoxGradientStop* borderStops);
// A dark vertical gradient panel framed in the accent colour.
void BoxDrawAccentBox(UIFramebuffer* fb, int32_t left, int32_t right, int32_t top, int32_t bottom,
                      uint32_t accentColour);

// Building blocks, exposed for tests.
void BoxGradientBuild(BoxGradientTable* table, const BoxGradient* gradient, int32_t width, int32_t height,
                      const BoxGradientStop* stops);
float BoxFalloff(uint32_t index); // e^(−9 (i/256)²) to six decimals; entry 255 is 0
