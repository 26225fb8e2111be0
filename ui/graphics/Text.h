// Bitmap font text: size selection by UI scale, measuring, wrapping and
// drawing into the framebuffer. The font block is resource-pack data (see
// tools/fontgen for its layout; the pack's generated tables say where it
// lies: kResPackBlockFontOffset); install it once with TextFontInstall.
// Text is single-byte; wide strings are narrowed first. Main thread only.
#pragma once

#include <cstdint>

#include "ui/graphics/UIPainter.h"

constexpr uint32_t kTextGlyphCount = 96; // characters 32-127
constexpr uint32_t kTextFontSizeLimit = 64;
constexpr uint32_t kTextGlyphDimensionLimit = 512;

enum TextVariant : int32_t { kTextSmall = 0, kTextMedium = 1, kTextLarge = 2 };
enum TextAlignment : int32_t { kTextAlignCentre = 0, kTextAlignLeft = 1, kTextAlignRight = 2, kTextAlignWrap = 3 };

struct TextGlyph {
    int32_t xOffset; // from the pen position
    int32_t yOffset; // from the line's top
    uint32_t advance;
    uint32_t width;
    uint32_t height;
    uint32_t bitmapOffset; // from the start of the font block
};

// One size of the installed font. The block may sit at any byte offset, so
// records are read by copy, never through a cast pointer.
struct TextFontTable {
    const uint8_t* block;
    const uint8_t* glyphs; // 96 records of 24 bytes
    int32_t pixelSize;
    int32_t lineHeight;
    int32_t textHeight;
};

// Checks every size entry, glyph record and bitmap against the block's size
// and keeps the block for later calls. On failure the previous font stays.
bool TextFontInstall(const uint8_t* block, uint64_t size, const char** message);
void TextFontUninstall();

// The size for the variant at the current UI scale; false when no font is installed.
bool TextFontSizeSelect(int32_t variant, TextFontTable* table);
TextGlyph TextGlyphGet(const TextFontTable* table, uint8_t character);

// Measures in design units.
int32_t TextWidth(const wchar_t* text, int32_t variant);
int32_t TextWrappedHeight(const wchar_t* text, int32_t width, int32_t variant);

// Draws into the design rectangle (x, y, w, h). clip, when given, is a
// rectangle in design units that the glyphs are cut to. A null text draws nothing.
void TextDraw(UIFramebuffer* fb, const char* text, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
              int32_t alignment, int32_t variant, const UIRectangle* clip);
void TextDrawWide(UIFramebuffer* fb, const wchar_t* text, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                  int32_t alignment, int32_t variant, const UIRectangle* clip);
// One glyph at pen x and line top y (pixels), cut to the framebuffer and to
// clipPixels when given; returns the advance. The colour's alpha is ignored.
int32_t TextDrawGlyph(UIFramebuffer* fb, const TextFontTable* table, int32_t penX, int32_t top, char character,
                      uint32_t colour, const UIRectangle* clipPixels);

// New zero-terminated byte string (malloc) with each unit cut to its low
// byte; length −1 measures up to the terminator. Null on allocation failure.
char* CStringFromWCharString(const wchar_t* text, int64_t length);

// The one line breaker behind wrapped drawing and measuring. From start,
// finds the line that fits widthPixels: characters [start, *lineEnd) are
// drawn and the next line begins at *next. A word wider than the box is
// broken inside (at least one character per line), so every call advances.
void TextWrapLine(const TextFontTable* table, const char* text, uint64_t length, uint64_t start, int32_t widthPixels,
                  uint64_t* lineEnd, uint64_t* next);
