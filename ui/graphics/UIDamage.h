// Where the painter wrote: a map of framebuffer tiles that every write of
// the painter, the text, the boxes and the previews marks before it writes.
// A frame that starts from a kept ground (15 MB at 200 %) copies back only
// the tiles the frames since the last copy drew over, and each of those
// only when the frame first writes into it, or at the frame's end: a tile
// that a kept picture covers whole is not copied at all.
//
// One record is tracked at a time (main thread only); writes to any other
// pixels (an image being made, the ground layer itself) mark nothing. A
// record that loses the tracking to another, or whose framebuffer moved or
// changed size, counts as drawn all over: its next restore is whole.
// Code that writes framebuffer pixels itself calls UIDamageMark first.
#pragma once

#include <cstdint>

#include "ui/graphics/UIPainter.h"

constexpr int32_t kUIDamageTileShift = 5; // 32 × 32 pixel tiles

// Tile bits.
constexpr uint8_t kUIDamageDrawn = 1; // drawn over since the last restore
constexpr uint8_t kUIDamageStale = 2; // still to be restored in this frame

struct UIDamage {
    uint32_t* pixels; // the framebuffer the marks are for
    uint32_t width, height;
    uint32_t columns, rows;
    uint8_t* tiles;        // columns × rows of tile bits
    const uint32_t* ground; // while a frame restores: what the stale tiles get back
    bool whole;             // drawn all over, or not tracked since the last restore
};

// Tracks fb's writes into damage from now on. A different framebuffer than
// the record was for (or no tile memory) leaves it whole.
void UIDamageTrack(UIDamage* damage, const UIFramebuffer* fb);
// Marks nothing more (the record stays as it is).
void UIDamageStop(UIDamage* damage);
// The framebuffer at pixels was replaced by another (a new buffer may come
// back at a freed one's address): its record, when tracked, starts whole.
void UIDamageFramebufferReplaced(const uint32_t* pixels);
// Stops and frees the tiles; the record is then whole and empty.
void UIDamageFree(UIDamage* damage);

// A frame starts from ground (pixels the framebuffer's size): a whole
// record copies it all at once; otherwise every tile drawn since the last
// restore becomes stale, and is copied back before its first write or by
// UIDamageRestoreFinish. The record must be the tracked one.
void UIDamageRestoreBegin(UIDamage* damage, const uint32_t* ground);
// The frame is painted: the tracked record's stale tiles get their ground.
void UIDamageRestoreFinish();

// Before pixels of the rectangle [left, right) × [top, bottom) of fb are
// written (clipped to it): its stale tiles get their ground, and they are
// marked drawn, when fb is the tracked framebuffer.
void UIDamageMark(const UIFramebuffer* fb, int64_t left, int64_t top, int64_t right, int64_t bottom);
// The same before r is overwritten whole: its stale tiles that r covers
// whole are not restored.
void UIDamageMarkOverwrite(const UIFramebuffer* fb, UIRectangle r);
// True when fb shows the restoring frame's ground all over r (pixels): a
// stale tile counts as ground, a tile not drawn in this frame is ground.
// False when no frame restores.
bool UIDamageShowsGround(const UIFramebuffer* fb, UIRectangle r);

// Between these two, the bounds of every mark on the tracked framebuffer
// are gathered (nested recordings are not supported). End gives false
// when nothing was tracked at the start, else the bounds (empty when the
// paint wrote nothing: right <= left).
void UIDamageRecordBegin();
bool UIDamageRecordEnd(UIRectangle* bounds);
