// The map of tiles the painter wrote, and the restore of a frame's ground.
#include "ui/graphics/UIDamage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Keeps two bits per framebuffer tile so that a frame starting from a kept ground copies back just
// the tiles that need it. A frame runs UIDamageTrack, UIDamageRestoreBegin, the paint and
// UIDamageRestoreFinish, in that order. The begin turns the last frame's drawn bits into stale
// bits, marks made while painting restore stale tiles and set drawn bits for the next frame, and
// the finish restores what is left. The tracked record and the bounds recording are static state
// shared by these calls.
static UIDamage* uiDamageTracked;
static struct {
    bool on, valid;
    UIRectangle bounds;
} uiDamageRecord;

void UIDamageTrack(UIDamage* damage, const UIFramebuffer* fb) {
    // The record that loses the tracking misses the writes made from here on, so its tile bits no
    // longer tell what changed.
    if (uiDamageTracked && uiDamageTracked != damage) uiDamageTracked->whole = true;
    uiDamageTracked = nullptr;
    if (!damage) return;
    if (damage->pixels != fb->pixels || damage->width != fb->width || damage->height != fb->height || !damage->tiles) {
        uint32_t tile = 1u << kUIDamageTileShift;
        // Rounds up so that a partial tile at the right or bottom edge gets its own entry: a width
        // of 100 gives (100 + 31) / 32 = 4 columns.
        uint32_t columns = (fb->width + tile - 1) / tile, rows = (fb->height + tile - 1) / tile;
        free(damage->tiles);
        *damage = {};
        // Set before the early returns below: if they are taken, the record stays whole and
        // untracked, with pixels null, so the next call tries again.
        damage->whole = true;
        if (!fb->pixels || !columns || !rows) return;
        damage->tiles = (uint8_t*)calloc((size_t)columns * rows, 1);
        if (!damage->tiles) return;
        damage->pixels = fb->pixels;
        damage->width = fb->width;
        damage->height = fb->height;
        damage->columns = columns;
        damage->rows = rows;
    }
    uiDamageTracked = damage;
}

void UIDamageStop(UIDamage* damage) {
    if (uiDamageTracked == damage) uiDamageTracked = nullptr;
}

void UIDamageFramebufferReplaced(const uint32_t* pixels) {
    UIDamage* d = uiDamageTracked;
    if (!d || d->pixels != pixels) return;
    d->whole = true;
    // The null pointer makes the next UIDamageTrack rebuild the record. That call must come before
    // the next UIDamageRestoreBegin, which copies into pixels.
    d->pixels = nullptr;
    d->ground = nullptr;
}

void UIDamageFree(UIDamage* damage) {
    UIDamageStop(damage);
    free(damage->tiles);
    *damage = {};
    damage->whole = true;
}

// The tile bounds of r (clipped to the record), false when empty.
static bool TileSpan(const UIDamage* d, int64_t left, int64_t top, int64_t right, int64_t bottom, UIRectangle* pixels,
                     UIRectangle* tiles) {
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, d->width);
    bottom = std::min<int64_t>(bottom, d->height);
    // Leaving here when empty keeps right - 1 at or above left. Subtracting 1 before the shift
    // keeps the tile bounds half-open: left 30 and right 65 give columns 0 to 3, end excluded,
    // while right 64 gives 0 to 2.
    if (right <= left || bottom <= top) return false;
    *pixels = {(int32_t)left, (int32_t)right, (int32_t)top, (int32_t)bottom};
    *tiles = {(int32_t)(left >> kUIDamageTileShift), (int32_t)((right - 1) >> kUIDamageTileShift) + 1,
              (int32_t)(top >> kUIDamageTileShift), (int32_t)((bottom - 1) >> kUIDamageTileShift) + 1};
    return true;
}

// Edge tiles are cut to the framebuffer: at a width of 100, column 3 spans pixels 96 to 100, not
// 128.
static UIRectangle TilePixels(const UIDamage* d, int32_t column, int32_t row) {
    const int32_t tile = 1 << kUIDamageTileShift;
    return {column * tile, std::min<int32_t>((column + 1) * tile, (int32_t)d->width), row * tile,
            std::min<int32_t>((row + 1) * tile, (int32_t)d->height)};
}

// Needs d->ground whenever the tile is stale. The bit is cleared with the copy, so a second mark
// in the same frame does not wipe what was painted since.
static void RestoreTile(UIDamage* d, int32_t column, int32_t row) {
    uint8_t& bits = d->tiles[(size_t)row * d->columns + column];
    if (!(bits & kUIDamageStale)) return;
    bits &= (uint8_t)~kUIDamageStale;
    UIRectangle r = TilePixels(d, column, row);
    for (int32_t y = r.top; y < r.bottom; y++) {
        size_t at = (size_t)y * d->width + (size_t)r.left;
        memcpy(d->pixels + at, d->ground + at, (size_t)(r.right - r.left) * sizeof(uint32_t));
    }
}

void UIDamageRestoreBegin(UIDamage* damage, const uint32_t* ground) {
    if (damage != uiDamageTracked || !ground) return;
    damage->ground = ground;
    size_t count = (size_t)damage->columns * damage->rows;
    if (damage->whole) {
        // The ground pointer stays set after a full copy, and the cleared bits then let
        // UIDamageShowsGround answer true for tiles not yet drawn.
        memcpy(damage->pixels, ground, (size_t)damage->width * damage->height * sizeof(uint32_t));
        memset(damage->tiles, 0, count);
        damage->whole = false;
        return;
    }
    // A tile that is stale but not drawn becomes 0 here and would keep its old pixels, so the
    // previous frame must have gone through UIDamageRestoreFinish first.
    for (size_t i = 0; i < count; i++) damage->tiles[i] = (damage->tiles[i] & kUIDamageDrawn) ? kUIDamageStale : 0;
}

void UIDamageRestoreFinish() {
    UIDamage* d = uiDamageTracked;
    if (!d || !d->ground) return;
    for (uint32_t row = 0; row < d->rows; row++)
        for (uint32_t column = 0; column < d->columns; column++) RestoreTile(d, (int32_t)column, (int32_t)row);
    // Without a ground, later marks just set drawn bits and UIDamageShowsGround answers false.
    d->ground = nullptr;
}

void UIDamageRecordBegin() {
    uiDamageRecord.on = true;
    uiDamageRecord.valid = uiDamageTracked != nullptr;
    uiDamageRecord.bounds = {0, 0, 0, 0};
}

bool UIDamageRecordEnd(UIRectangle* bounds) {
    uiDamageRecord.on = false;
    *bounds = uiDamageRecord.bounds;
    // Also false when the tracking ended during the recording; bounds is written in either case.
    return uiDamageRecord.valid && uiDamageTracked;
}

// The tracked record when fb is its framebuffer, with the rectangle's
// pixel and tile bounds; null when there is nothing to mark.
static UIDamage* Marked(const UIFramebuffer* fb, int64_t left, int64_t top, int64_t right, int64_t bottom,
                        UIRectangle* pixels, UIRectangle* tiles) {
    UIDamage* d = uiDamageTracked;
    if (!d || fb->pixels != d->pixels || !TileSpan(d, left, top, right, bottom, pixels, tiles)) return nullptr;
    // Bounds are gathered before the whole test, so a recording is complete even when no tile bits
    // are kept.
    if (uiDamageRecord.on) {
        UIRectangle& b = uiDamageRecord.bounds;
        // The first rectangle replaces the empty bounds; joining it with {0, 0, 0, 0} would
        // stretch the result to the origin.
        b = b.right <= b.left ? *pixels : UIRectangleBounding(b, *pixels);
    }
    // A whole record needs no tile bits, because its next restore copies the full framebuffer.
    return d->whole ? nullptr : d;
}

void UIDamageMark(const UIFramebuffer* fb, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    UIRectangle pixels, tiles;
    UIDamage* d = Marked(fb, left, top, right, bottom, &pixels, &tiles);
    if (!d) return;
    for (int32_t row = tiles.top; row < tiles.bottom; row++)
        for (int32_t column = tiles.left; column < tiles.right; column++) {
            // Must come before the caller's write: blending reads the pixels below, and a later
            // restore would erase the new ones.
            if (d->ground) RestoreTile(d, column, row);
            d->tiles[(size_t)row * d->columns + column] |= kUIDamageDrawn;
        }
}

void UIDamageMarkOverwrite(const UIFramebuffer* fb, UIRectangle r) {
    UIRectangle pixels, tiles;
    UIDamage* d = Marked(fb, r.left, r.top, r.right, r.bottom, &pixels, &tiles);
    if (!d) return;
    for (int32_t row = tiles.top; row < tiles.bottom; row++)
        for (int32_t column = tiles.left; column < tiles.right; column++) {
            uint8_t& bits = d->tiles[(size_t)row * d->columns + column];
            UIRectangle tile = TilePixels(d, column, row);
            // With pixels spanning columns 10 to 70, tile 1 (32 to 64) can be covered whole and
            // drops its stale bit without a copy, while tiles 0 and 2 are restored. The caller
            // must then write each pixel of r.
            if (UIRectangleEquals(UIRectangleIntersection(tile, pixels), tile))
                bits &= (uint8_t)~kUIDamageStale;
            else if (d->ground)
                RestoreTile(d, column, row);
            bits |= kUIDamageDrawn;
        }
}

bool UIDamageShowsGround(const UIFramebuffer* fb, UIRectangle r) {
    UIDamage* d = uiDamageTracked;
    UIRectangle pixels, tiles;
    if (!d || !d->ground || d->whole || fb->pixels != d->pixels) return false;
    if (!TileSpan(d, r.left, r.top, r.right, r.bottom, &pixels, &tiles)) return true;
    for (int32_t row = tiles.top; row < tiles.bottom; row++)
        for (int32_t column = tiles.left; column < tiles.right; column++) {
            uint8_t bits = d->tiles[(size_t)row * d->columns + column];
            // Stale tiles still hold old pixels, so they are accepted by their bit and not
            // compared.
            if ((bits & kUIDamageStale) || !(bits & kUIDamageDrawn)) continue;
            UIRectangle part = UIRectangleIntersection(TilePixels(d, column, row), pixels);
            for (int32_t y = part.top; y < part.bottom; y++) {
                size_t at = (size_t)y * d->width + (size_t)part.left;
                // A drawn tile may still match the ground inside r, since marks cover whole tiles;
                // the pixels decide.
                if (memcmp(d->pixels + at, d->ground + at, (size_t)(part.right - part.left) * sizeof(uint32_t)) != 0)
                    return false;
            }
        }
    return true;
}
