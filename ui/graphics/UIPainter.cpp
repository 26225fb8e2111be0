// Framebuffer painter: rectangles, outlines, rounded rectangles, images and
// anti-aliased paths on the editor framebuffer.
#include "ui/graphics/UIPainter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/graphics/Path.h"
#include "ui/graphics/PathStroke.h"
#include "ui/graphics/UIDamage.h"
#include "ui/graphics/UIScale.h"

// Draws rectangles, images and paths straight into the framebuffer's 32-bit pixels, whose top byte
// is alpha. A drawing call converts logical units to pixels where it takes them, clips or refuses
// what does not fit, marks the area with UIDamageMark and then writes row by row. The mark has to
// come before the write, because it may copy the ground back into those tiles. Plain rectangles,
// outlines and shadows go through UIFill, while polylines and polygons share UIPathFill and one
// static rasterizer surface, so path drawing must not run on two threads at once.
static int32_t UIPixels(int32_t v) { return UIScaleToPixels(v); }

// Neither clips nor marks: the caller does both, as UIFill does. The alpha byte of colour is
// ignored, and coverage alone sets the strength.
void UIBlendSpan(uint32_t* pixels, uint64_t count, uint32_t colour, uint32_t coverage) {
    if (coverage == 0) return;
    if (coverage >= 255) {
        std::fill(pixels, pixels + count, colour | 0xFF000000u);
        return;
    }
    // Red and blue are blended together in one word, as each has 16 bits of room, and green apart.
    // The weights add up to 255 but the shift divides by 256, so results round down: 255 over 0 at
    // coverage 128 gives 32640 >> 8 = 127, and 255 over 255 gives 254.
    uint32_t na = 255 - coverage;
    uint32_t rbShare = (colour & 0xFF00FF) * coverage, gShare = (colour & 0xFF00) * coverage;
    for (uint64_t i = 0; i < count; i++) {
        uint32_t d = pixels[i];
        uint32_t rb = ((rbShare + (d & 0xFF00FF) * na) >> 8) & 0xFF00FF;
        uint32_t g = ((gShare + (d & 0xFF00) * na) >> 8) & 0xFF00;
        pixels[i] = rb | g | 0xFF000000u;
    }
}

// Pixels blended by their own alpha, none of it 0 or 255: UIBlendPixel's
// arithmetic channel by channel (each product and sum fits 16 bits, and no
// channel carries into the next in the packed form), four pixels at a time
// on 16-bit lanes.
static void UIBlendRun(uint32_t* dst, const uint32_t* src, uint32_t count) {
    uint32_t k = 0;
    // The shuffle below takes bytes 3, 7, 11 and 15 as the alphas, which holds only for
    // little-endian pixels; elsewhere the scalar loop does the full run.
    if constexpr (std::endian::native == std::endian::little) {
        typedef uint8_t Bytes __attribute__((vector_size(16)));
        typedef uint16_t Words __attribute__((vector_size(32)));
        const Bytes opaque = {0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
        for (; k + 4 <= count; k += 4) {
            Bytes s, d;
            // memcpy because the pixels are aligned to 4 bytes, not to the 16 of a vector.
            memcpy(&s, src + k, sizeof s);
            memcpy(&d, dst + k, sizeof d);
            // Repeats each pixel's alpha over its four bytes, so that one multiplication weights
            // all its channels. The alpha channel gets mixed as well, and the final OR with opaque
            // overwrites it.
            Bytes alpha = __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
            Words a = __builtin_convertvector(alpha, Words);
            Words mixed = (__builtin_convertvector(s, Words) * a + __builtin_convertvector(d, Words) * (255 - a)) >> 8;
            Bytes out = __builtin_convertvector(mixed, Bytes) | opaque;
            memcpy(dst + k, &out, sizeof out);
        }
    }
    // Takes the up to three pixels left over; k carries on from the vector loop.
    for (; k < count; k++) UIBlendPixel(dst + k, src[k], src[k] >> 24);
}

// One image row blended by its own alpha. Widget images are mostly opaque
// runs and transparent runs: those are copied or skipped whole (an opaque
// pixel blends to itself). Partly covered pixels come in runs too (soft
// edges, shadows, glows): each run blends in one branch-free loop, which the
// compiler vectorises, with UIBlendPixel's arithmetic.
static void UIBlendImageRow(uint32_t* dst, const uint32_t* src, uint32_t count) {
    uint32_t i = 0;
    while (i < count) {
        uint32_t alpha = src[i] >> 24;
        uint32_t end = i + 1;
        if (alpha == 255) {
            while (end < count && src[end] >> 24 == 255) end++;
            memcpy(dst + i, src + i, (size_t)(end - i) * sizeof(uint32_t));
        } else if (alpha == 0) {
            while (end < count && src[end] >> 24 == 0) end++;
        } else {
            while (end < count && (src[end] >> 24) - 1u < 254u) end++;
            // The loop test above finds alphas 1 to 254 with one comparison: 0 - 1 wraps to the
            // largest unsigned value and 255 - 1 is 254, so both end the run.
            UIBlendRun(dst + i, src + i, end - i);
        }
        i = end;
    }
}

// ---------------------------------------------------------------------------
// Rectangles

// Rectangle fill on 64-bit coordinates, so that the outline and frame sums
// (x + w − t and the like) cannot overflow for any 32-bit arguments.
static void UIFill(UIFramebuffer* fb, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t colour) {
    if (!fb->pixels) return;
    uint32_t alpha = colour >> 24;
    if (alpha == 0) return;
    // A negative origin moves to 0 and keeps the size.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // Measured from the moved origin: x = -10 with w = 30 fills columns 0 to 29, not 0 to 19.
    int64_t right = std::min<int64_t>(x + w, fb->width);
    int64_t bottom = std::min<int64_t>(y + h, fb->height);
    // Also catches zero and negative sizes, which the outline functions pass for their sides when
    // the thickness uses up the height.
    if (right <= x || bottom <= y) return;
    // Marks the clipped area, and only once something will be written, so invisible fills cost no
    // tile copies.
    UIDamageMark(fb, x, y, right, bottom);
    for (int64_t row = y; row < bottom; row++) {
        uint32_t* p = fb->pixels + (size_t)row * fb->width;
        if (alpha == 255) {
            std::fill(p + x, p + right, colour);
        } else {
            UIBlendSpan(p + x, (uint64_t)(right - x), colour, alpha);
        }
    }
}

void UIFillRectangle(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    UIFill(fb, x, y, w, h, colour);
}

// Position and size are converted separately: the right edge in pixels is the converted x plus the
// converted w, not the converted sum.
void UIFillRectangleLogical(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    UIFillRectangle(fb, UIPixels(x), UIPixels(y), UIPixels(w), UIPixels(h), colour);
}

void UIDrawRectangleOutlinePixels(UIFramebuffer* fb, int32_t x32, int32_t y32, int32_t w32, int32_t h32,
                                  uint32_t colour, int32_t t32) {
    if (w32 == 0 || h32 == 0) return;
    int64_t x = x32, y = y32, w = w32, h = h32, t = t32;
    // Top and bottom take the full width and the sides fit between them, so a translucent colour
    // is not blended twice in the corners. For w = 10, h = 8, t = 1, rows 0 and 7 are full and
    // columns 0 and 9 cover rows 1 to 6.
    UIFill(fb, x, y, w, t, colour);
    UIFill(fb, x, y + h - t, w, t, colour);
    UIFill(fb, x, y + t, t, h - 2 * t, colour);
    UIFill(fb, x + w - t, y + t, t, h - 2 * t, colour);
}

// The rectangle is in logical units, but thickness is in pixels and does not grow with the scale.
void UIDrawRectangleOutline(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                            int32_t thickness) {
    if (w == 0 || h == 0) return;
    UIDrawRectangleOutlinePixels(fb, UIPixels(x), UIPixels(y), UIPixels(w), UIPixels(h), colour, thickness);
}

void UIDrawRectangleFrameOutside(UIFramebuffer* fb, int32_t x32, int32_t y32, int32_t w32, int32_t h32, uint32_t colour,
                                 int32_t t32) {
    int64_t x = UIPixels(x32), y = UIPixels(y32), w = UIPixels(w32), h = UIPixels(h32), t = t32;
    // The top and bottom strips are 2t wider than the rectangle and so own the corners; the sides
    // cover just its height. The thickness t is in pixels, unlike the rectangle.
    UIFill(fb, x - t, y - t, w + 2 * t, t, colour);
    UIFill(fb, x - t, y + h, w + 2 * t, t, colour);
    UIFill(fb, x - t, y, t, h, colour);
    UIFill(fb, x + w, y, t, h, colour);
}

void UIDrawRectangleOutlineOutside(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    UIDrawRectangleFrameOutside(fb, x, y, w, h, colour, 1);
}

void UIFillRoundedRectangle(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t r) {
    if (r < 1) {
        UIFillRectangle(fb, x, y, w, h, colour);
        return;
    }
    if (w < 1 || h < 1 || !fb->pixels) return;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // The size shrinks before the corners are placed, so a rectangle that runs past the right or
    // bottom edge is rounded at that edge instead of being cut off.
    w = (int32_t)std::min<int64_t>(w, (int64_t)fb->width - x);
    h = (int32_t)std::min<int64_t>(h, (int64_t)fb->height - y);
    if (w < 1 || h < 1) return;
    // No more than half the shorter side, which keeps the four corner squares from overlapping. A
    // side of 1 makes r 0, and then the middle fill below covers it all.
    r = std::min({h / 2, w / 2, r});
    // Covers the corners too, which are written directly further down; the three fills mark their
    // own parts again, which changes nothing.
    UIDamageMark(fb, x, y, (int64_t)x + w, (int64_t)y + h);
    // Three bands that do not overlap leave out the four r × r corners, so a translucent colour is
    // blended once per pixel.
    UIFillRectangle(fb, x + r, y, w - 2 * r, r, colour);
    UIFillRectangle(fb, x, y + r, w, h - 2 * r, colour);
    UIFillRectangle(fb, x + r, y + h - r, w - 2 * r, r, colour);
    uint32_t alpha = colour >> 24;
    if (r == 0 || alpha == 0) return;
    // Corner squares: centre at the corner's inner point; offsets grow outwards.
    struct Corner {
        int32_t left, top, signX, signY;
    } corners[4] = {{x, y, -1, -1}, {x + w - r, y, 1, -1}, {x, y + h - r, -1, 1}, {x + w - r, y + h - r, 1, 1}};
    // Squared integer distances sort most corner pixels without a square root: beyond outer they
    // are skipped, below inner they get the full alpha, and just the ring between is measured.
    int32_t outer = (r + 1) * (r + 1), inner = (r - 1) * (r - 1);
    for (const Corner& c : corners) {
        for (int32_t j = 0; j < r; j++) {
            int32_t py = c.top + j;
            // Offsets run from 1 next to the inner point to r at the rectangle's edge, for either
            // sign.
            int32_t dy = c.signY < 0 ? r - j : j + 1;
            uint32_t* row = fb->pixels + (size_t)py * fb->width;
            for (int32_t i = 0; i < r; i++) {
                int32_t px = c.left + i;
                int32_t dx = c.signX < 0 ? r - i : i + 1;
                int32_t d2 = dx * dx + dy * dy;
                if (d2 > outer) continue;
                uint32_t coverage = alpha;
                if (d2 >= inner) {
                    // Measures to the pixel's centre, half a pixel nearer than the offset. With r
                    // = 4, dx = 4, dy = 2 and alpha 255, d is sqrt(14.5) = 3.81, between 3.5 and
                    // 4.5, so the coverage is 0.69 × 255 = 176.
                    float d = sqrtf((dx - 0.5f) * (dx - 0.5f) + (dy - 0.5f) * (dy - 0.5f));
                    if (d >= r + 0.5f) continue;
                    if (d >= r - 0.5f) coverage = (uint32_t)((0.5f - d + r) * alpha);
                }
                UIBlendPixel(row + px, colour, coverage);
            }
        }
    }
}

void UIFillRoundedRectangleLogical(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                                   int32_t radius) {
    UIFillRoundedRectangle(fb, UIPixels(x), UIPixels(y), UIPixels(w), UIPixels(h), colour, UIPixels(radius));
}

void UIDrawDropShadow(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t shadowColour) {
    auto logical = [&](int64_t v) { return (int64_t)v * UIScaleGet() / 100; };
    // This strip owns the bottom right corner, and the bottom strip ends where it starts, so the
    // shadow is not blended twice. At 100 %, a box at 10, 10 of 100 × 50 gets columns 110 to 112
    // over rows 13 to 62, then columns 13 to 109 over rows 60 to 62.
    UIFill(fb, logical((int64_t)x + w), logical((int64_t)y + 3), logical(3), logical(h), shadowColour);
    UIFill(fb, logical((int64_t)x + 3), logical((int64_t)y + h), logical((int64_t)w - 3), logical(3), shadowColour);
}

void UIDrawDisabledOverlay(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t dotColour) {
    int32_t s = UIScaleGet();
    // Gives up when the area, inset by 2 units on each side, is less than one pixel wide or high
    // at this scale.
    if (((int64_t)h - 4) * s < 100 || ((int64_t)w - 4) * s < 100 || !fb->pixels) return;
    auto logical = [&](int64_t v) { return v * s / 100; };
    int64_t left = logical((int64_t)x + 2), top = logical((int64_t)y + 2);
    int64_t right = left + logical((int64_t)w - 4), bottom = top + logical((int64_t)h - 4);
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, fb->width);
    bottom = std::min<int64_t>(bottom, fb->height);
    UIDamageMark(fb, left, top, right, bottom);
    for (int64_t py = top; py < bottom; py++) {
        uint32_t* row = fb->pixels + (size_t)py * fb->width;
        // Dots fall where px + py is a multiple of 4, counted from the framebuffer's origin, so
        // clipping does not shift the pattern. With left = 5 and py = 2 the sum 7 needs 1 more,
        // and the row starts at 6. The dots replace pixels without blending.
        for (int64_t px = left + ((4 - (left + py) % 4) % 4); px < right; px += 4) row[px] = dotColour;
    }
}

void UIDrawPreviewBackground(UIFramebuffer* fb, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t background,
                             uint32_t gridColour, bool highContrast) {
    UIFillRectangleLogical(fb, x, y, w, h, background);
    int32_t left = UIPixels(x), top = UIPixels(y), width = UIPixels(w), height = UIPixels(h);
    // The background above may be clipped, but the grid and the outline are drawn only when the
    // preview fits whole, since the grid loop does no clipping.
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || (int64_t)left + width > fb->width ||
        (int64_t)top + height > fb->height || !fb->pixels)
        return;
    if (highContrast) {
        UIDrawRectangleOutline(fb, x, y, w, h, 0xFFFFFFFF, 1);
        return;
    }
    // Needed besides the fill's own mark, as a background with alpha 0 returns from UIFill before
    // marking.
    UIDamageMark(fb, left, top, (int64_t)left + width, (int64_t)top + height);
    // One pixel in four gets the grid colour, counted from the preview's own corner, so the
    // pattern moves with it.
    for (int32_t j = 0; j < height; j += 2) {
        uint32_t* row = fb->pixels + (size_t)(top + j) * fb->width + left;
        for (int32_t i = 0; i < width; i += 2) row[i] = gridColour;
    }
}

// ---------------------------------------------------------------------------
// Images

static bool UIImageFits(const UIFramebuffer* fb, const UIImage* image, int32_t x, int32_t y) {
    // An image that sticks out on any side is refused whole rather than clipped. The sign tests
    // come first because the casts would turn a negative position into a huge one.
    return image && image->pixels && image->width && image->height && fb->pixels && x >= 0 && y >= 0 &&
           (uint64_t)x + image->width <= fb->width && (uint64_t)y + image->height <= fb->height;
}

void UIDrawImage(UIFramebuffer* fb, const UIImage* image, int32_t x, int32_t y, bool logical) {
    // Only the position is scaled; the image is drawn pixel for pixel at its own size.
    if (logical) {
        x = UIPixels(x);
        y = UIPixels(y);
    }
    if (!UIImageFits(fb, image, x, y)) return;
    UIDamageMark(fb, x, y, (int64_t)x + image->width, (int64_t)y + image->height);
    for (uint32_t j = 0; j < image->height; j++) {
        const uint32_t* src = image->pixels + (size_t)j * image->width;
        uint32_t* dst = fb->pixels + (size_t)(y + j) * fb->width + x;
        UIBlendImageRow(dst, src, image->width);
    }
}

// Copies the image's pixels with their alpha bytes and no blending. It clips at the right and
// bottom edges but refuses a negative position.
void UIDrawImageOpaque(UIFramebuffer* fb, const UIImage* image, int32_t x, int32_t y) {
    x = UIPixels(x);
    y = UIPixels(y);
    if (x < 0 || y < 0 || !image || !image->pixels || !fb->pixels || (uint32_t)x >= fb->width ||
        (uint32_t)y >= fb->height)
        return;
    // The subtraction cannot wrap, since x was checked against the width just above.
    uint32_t w = std::min(image->width, fb->width - (uint32_t)x);
    uint32_t h = std::min(image->height, fb->height - (uint32_t)y);
    UIDamageMark(fb, x, y, (int64_t)x + w, (int64_t)y + h);
    for (uint32_t j = 0; j < h; j++)
        memcpy(fb->pixels + (size_t)(y + j) * fb->width + x, image->pixels + (size_t)j * image->width, w * 4);
}

// The image is read at the same pixel coordinates that are written, so it acts as a layer laid
// over the framebuffer from its origin, with this rectangle as the part to copy.
void UIDrawImageRegion(UIFramebuffer* fb, const UIImage* image, int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t left = UIPixels(x), top = UIPixels(y), width = UIPixels(w), height = UIPixels(h);
    if (!image || !image->pixels || !fb->pixels || width < 1 || height < 1 || left < 0 || top < 0 ||
        (int64_t)left + width > fb->width || (int64_t)top + height > fb->height)
        return;
    // Stop at the image's edges too.
    int64_t right = std::min<int64_t>((int64_t)left + width, image->width);
    int64_t bottom = std::min<int64_t>((int64_t)top + height, image->height);
    // A negative width would become a huge byte count in memcpy. Rows need no such test: with
    // bottom <= top the mark finds nothing and the loop does not run.
    if (right <= left) return;
    UIDamageMark(fb, left, top, right, bottom);
    for (int64_t j = top; j < bottom; j++)
        memcpy(fb->pixels + (size_t)j * fb->width + left, image->pixels + (size_t)j * image->width + left,
               (size_t)(right - left) * 4);
}

void UIDrawImageAlpha(UIFramebuffer* fb, const UIImage* image, int32_t x, int32_t y, uint32_t alpha) {
    if (alpha >= 255) {
        // Must come before the conversion below, because UIDrawImage is asked to convert x and y
        // itself.
        UIDrawImage(fb, image, x, y, true);
        return;
    }
    x = UIPixels(x);
    y = UIPixels(y);
    if (!UIImageFits(fb, image, x, y)) return;
    UIDamageMark(fb, x, y, (int64_t)x + image->width, (int64_t)y + image->height);
    for (uint32_t j = 0; j < image->height; j++) {
        const uint32_t* src = image->pixels + (size_t)j * image->width;
        uint32_t* dst = fb->pixels + (size_t)(y + j) * fb->width + x;
        // The two alphas are multiplied and divided by 256, rounding down: an opaque pixel at
        // alpha 128 gets 32640 >> 8 = 127.
        for (uint32_t i = 0; i < image->width; i++) UIBlendPixel(dst + i, src[i], ((src[i] >> 24) * alpha) >> 8);
    }
}

// Uses the image as a mask: its alpha says how much of colour goes on each pixel, and its own
// colours are ignored. With both alphas at 255, the coverage is 65025 >> 8 = 254.
void UIDrawImageTinted(UIFramebuffer* fb, const UIImage* image, int32_t x, int32_t y, uint32_t colour) {
    x = UIPixels(x);
    y = UIPixels(y);
    if (!UIImageFits(fb, image, x, y)) return;
    UIDamageMark(fb, x, y, (int64_t)x + image->width, (int64_t)y + image->height);
    uint32_t alpha = colour >> 24;
    for (uint32_t j = 0; j < image->height; j++) {
        const uint32_t* src = image->pixels + (size_t)j * image->width;
        uint32_t* dst = fb->pixels + (size_t)(y + j) * fb->width + x;
        for (uint32_t i = 0; i < image->width; i++) UIBlendPixel(dst + i, colour, ((src[i] >> 24) * alpha) >> 8);
    }
}

void UIDrawImageFrame(UIFramebuffer* fb, const UIImage* image, int32_t x, int32_t y, int32_t frameIndex,
                      int32_t frameHeight, int32_t columnOffset, int32_t rowOffset) {
    // Frame geometry beyond 2^20 design units is nonsense; it would overflow the products below.
    const int32_t limit = 1 << 20;
    if (!image || !image->pixels || frameIndex < 0 || frameHeight < 0 || frameIndex > limit || frameHeight > limit ||
        std::abs((int64_t)columnOffset) > limit || std::abs((int64_t)rowOffset) > limit)
        return;
    int64_t s = UIScaleGet();
    // Frames are stacked downwards. Scaling the full product before dividing keeps rounding from
    // adding up over the frames: at 150 % with height 15, frame 3 starts at row (6750 + 50) / 100
    // = 68, whereas three frames of 22 rows would give 66.
    int64_t firstRow = (s * frameHeight * frameIndex + 50) / 100 + s * rowOffset / 100;
    int64_t rows = (int64_t)frameHeight * s / 100;
    int64_t column = s * columnOffset / 100;
    if (firstRow < 0 || column < 0 || firstRow >= image->height || column >= image->width) return;
    // The last frame may be cut short by the end of the image.
    rows = std::min<int64_t>(rows, image->height - firstRow);
    if (rows <= 0) return;
    // The frame is a window into the image: same stride, fewer rows and columns.
    int32_t px = UIPixels(x), py = UIPixels(y);
    // The frame reaches from the column offset to the image's right edge.
    uint32_t width = image->width - (uint32_t)column;
    // Like UIImageFits, refuses a frame that sticks out of the framebuffer instead of clipping it.
    if (px < 0 || py < 0 || !fb->pixels || (uint64_t)px + width > fb->width || (uint64_t)py + rows > fb->height) return;
    UIDamageMark(fb, px, py, (int64_t)px + width, py + rows);
    for (int64_t j = 0; j < rows; j++) {
        const uint32_t* src = image->pixels + (size_t)(firstRow + j) * image->width + column;
        uint32_t* dst = fb->pixels + (size_t)(py + j) * fb->width + px;
        UIBlendImageRow(dst, src, width);
    }
}

// ---------------------------------------------------------------------------
// Paths

// One rasterizer surface over the framebuffer serves every path: each fill
// leaves its scratch rows clean, so the surface is made again only when the
// framebuffer changes, instead of allocating and clearing rows as wide as
// the framebuffer for every dial arc of a frame.
static PathSurface uiPathSurface;

static PathSurface* UIPathSurfaceFor(UIFramebuffer* fb) {
    PathSurface* s = &uiPathSurface;
    // The static surface starts zeroed, so a null areaRow means it has not been made yet. Address
    // and size must all match, because the scratch rows are sized for the framebuffer.
    if (s->areaRow && s->bits == fb->pixels && s->width == fb->width && s->height == fb->height) return s;
    PathSurfaceDestroy(s); // the bits are borrowed: only the scratch goes
    s->bits = fb->pixels;
    return PathSurfaceCreate(s, fb->width, fb->height, 1) ? s : nullptr;
}

// The points' bounds grown by the stroke's width (its joins' reach) and a
// pixel of edge coverage; anything not finite marks the whole frame.
static void MarkPath(const UIFramebuffer* fb, float left, float top, float right, float bottom, float width) {
    // Takes the full width although a stroke reaches half of it to each side. With left = 10.3 and
    // width = 3 the reach is 5, and the mark starts at column 5.
    float reach = width + 2.0f;
    // The limit on the sum keeps the casts to int64_t below in range for finite but enormous
    // coordinates.
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom) ||
        !std::isfinite(reach) || std::fabs(left) + std::fabs(right) + std::fabs(top) + std::fabs(bottom) > 1e9f) {
        UIDamageMark(fb, 0, 0, fb->width, fb->height);
        return;
    }
    UIDamageMark(fb, (int64_t)std::floor(left - reach), (int64_t)std::floor(top - reach),
                 (int64_t)std::ceil(right + reach), (int64_t)std::ceil(bottom + reach));
}

// Points are x, y pairs in pixels. They become one contour, which is either stroked into edges or
// taken as a polygon, then rasterized with a solid colour. The shape is marked before the
// rasterizer writes to the framebuffer.
static void UIPathFill(UIFramebuffer* fb, const float* points, uint64_t count, uint32_t colour, float width,
                       bool stroke) {
    if (!fb->pixels || !points || count == 0) return;
    PathOutline outline = {};
    float left = points[0], right = points[0], top = points[1], bottom = points[1];
    for (uint64_t i = 0; i < count; i++) {
        float x = points[2 * i], y = points[2 * i + 1];
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        if (outline.pointCount) {
            PathPoint last = outline.points[outline.pointCount - 1];
            float dx = x - last.x, dy = y - last.y;
            // Drops points less than 0.1 pixels from the last kept one, not from the previous
            // input, so tiny steps still add up: with steps of 0.04, the third reaches 0.12 and is
            // kept. The bounds above include dropped points too.
            if (dx * dx + dy * dy < 0.010000001f) continue;
        }
        PathOutlineAddPoint(&outline, x, y);
    }
    PathOutlineCloseContour(&outline);
    MarkPath(fb, left, top, right, bottom, width);
    PathSurface* surface = UIPathSurfaceFor(fb);
    if (!surface) {
        // The outline owns its points, so both ways out have to free it.
        PathOutlineFree(&outline);
        return;
    }
    PathEdgeList edges;
    if (stroke) {
        // Half the width goes to each side of the line, which puts the given points in the middle
        // of the stroke.
        PathStrokeStyle style = {width * 0.5f, width * 0.5f, kPathJoinBevel, 0.0f, kPathCapButt};
        edges = PathStroke(&outline, &style, 1);
    } else {
        edges = PathEdgeListEmpty();
        PathEdgeListAddPolygon(&edges, outline.points, 1, 0, outline.pointCount);
    }
    // Splits the colour into its RGB part and an opacity from 0 to 1: alpha 128 becomes about 0.5.
    PathPaint paint = PathPaintSolid(colour & 0xFFFFFF, (float)(colour >> 24) / 255.0f);
    PathFillOpaque(surface, &edges, &paint, 0);
    PathOutlineFree(&outline);
}

void UIStrokePolyline(UIFramebuffer* fb, const float* points, uint64_t count, uint32_t colour, float width) {
    UIPathFill(fb, points, count, colour, width, true);
}

// The zero width still leaves MarkPath its 2 pixels of reach for the soft edge.
void UIFillPolygon(UIFramebuffer* fb, const float* points, uint64_t count, uint32_t colour) {
    UIPathFill(fb, points, count, colour, 0.0f, false);
}

// ---------------------------------------------------------------------------
// Rectangle helpers

UIRectangle UIRectangleIntersection(UIRectangle a, UIRectangle b) {
    // Rectangles that do not meet give right < left or bottom < top; the result is not made empty,
    // so callers have to test for that.
    return {std::max(a.left, b.left), std::min(a.right, b.right), std::max(a.top, b.top), std::min(a.bottom, b.bottom)};
}

UIRectangle UIRectangleBounding(UIRectangle a, UIRectangle b) {
    // An empty rectangle still counts: {0, 0, 0, 0} pulls the result to the origin, which is why
    // the damage recording replaces its empty bounds instead of joining them.
    return {std::min(a.left, b.left), std::max(a.right, b.right), std::min(a.top, b.top), std::max(a.bottom, b.bottom)};
}

UIRectangle UIRectangleAdd(UIRectangle a, UIRectangle b) {
    // Adds edge by edge, so b works as a set of edge offsets: {-2, 2, -2, 2} grows a by 2 on each
    // side.
    return {a.left + b.left, a.right + b.right, a.top + b.top, a.bottom + b.bottom};
}

UIRectangle UIRectangleTranslate(UIRectangle r, int32_t dx, int32_t dy) {
    return {r.left + dx, r.right + dx, r.top + dy, r.bottom + dy};
}

bool UIRectangleEquals(UIRectangle a, UIRectangle b) {
    return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

bool UIRectangleContains(UIRectangle r, int32_t x, int32_t y) {
    // Half-open, like the damage marks: the right and bottom edges lie outside, so a point on the
    // border of two adjoining rectangles belongs to one of them.
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// t is not clamped, so values outside 0 to 1 go past a or b.
float UILerp(float a, float b, float t) { return a + (b - a) * t; }
// Interpolates the squares and takes the root: from 0 to 10 at t = 0.5 it gives sqrt(50) = 7.07,
// where UILerp gives 5. The result is not negative even for negative inputs, and t has to stay
// within 0 to 1 to keep the root's argument from going below zero.
float UILerpSquared(float a, float b, float t) { return sqrtf(a * a + (b * b - a * a) * t); }
