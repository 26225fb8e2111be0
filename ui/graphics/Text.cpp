// Bitmap font text.
#include "ui/graphics/Text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ui/graphics/UIDamage.h"
#include "ui/graphics/UIScale.h"

// Draws and measures text with one bitmap font that is read in place from a caller's block.
// TextFontInstall checks the block once, and the later readers rely on that instead of testing
// offsets again. Drawing and measuring first pick a size with TextFontSizeSelect, then look up
// glyph records by character. Wide strings are cut to bytes, TextDraw places the lines,
// TextDrawRun moves the pen and TextDrawGlyph clips and blends. Wrapped drawing and height
// measuring share TextWrapLine, so they break lines at the same places.
constexpr uint32_t kTextEntryBytes = 16;
constexpr uint32_t kTextGlyphBytes = 24;
constexpr int32_t kTextGlyphOffsetLimit = 1024;

namespace {
// The installed font (process-wide: one font for every editor).
struct TextFontRecord {
    // Borrowed, not copied: the block must stay alive and unchanged until it is uninstalled or
    // replaced. Null means no font.
    const uint8_t* block = nullptr;
    uint64_t size = 0;
    // At least 1 while a block is installed, which TextFontSizeSelect needs when it subtracts one.
    uint32_t sizeCount = 0;
};
TextFontRecord textFont;
} // namespace

// Takes the four bytes in the machine's own byte order.
static uint32_t TextRead32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

static TextGlyph TextGlyphAt(const uint8_t* record) {
    TextGlyph g;
    g.xOffset = (int32_t)TextRead32(record);
    g.yOffset = (int32_t)TextRead32(record + 4);
    g.advance = TextRead32(record + 8);
    g.width = TextRead32(record + 12);
    g.height = TextRead32(record + 16);
    g.bitmapOffset = TextRead32(record + 20);
    return g;
}

bool TextFontInstall(const uint8_t* block, uint64_t size, const char** message) {
    if (!block) {
        *message = "font block is missing";
        return false;
    }
    uint32_t count = 0;
    // The size list has no stored count; an entry with pixel size 0 ends it. Even that end entry
    // must have its full 16 bytes: with two sizes it starts at 32, so the block needs at least 48
    // bytes.
    for (;; count++) {
        uint64_t entry = (uint64_t)count * kTextEntryBytes;
        if (entry + kTextEntryBytes > size) {
            *message = "font block ends inside its size list";
            return false;
        }
        uint32_t pixelSize = TextRead32(block + entry);
        if (pixelSize == 0) break;
        // Tested after the end entry, so exactly 64 sizes are still accepted.
        if (count == kTextFontSizeLimit) {
            *message = "font block has more than 64 sizes";
            return false;
        }
        uint32_t lineHeight = TextRead32(block + entry + 4);
        // The low two bits are dropped from the table offset. TextTableOf must use the same mask,
        // or it would read a table other than the one checked here.
        uint64_t table = TextRead32(block + entry + 8) & ~3u;
        uint32_t textHeight = TextRead32(block + entry + 12);
        if (lineHeight > kTextGlyphDimensionLimit || textHeight > kTextGlyphDimensionLimit) {
            *message = "font line or text height is larger than 512 pixels";
            return false;
        }
        // Done in 64 bits, so an offset near the 32-bit limit cannot wrap round and pass.
        if (table + (uint64_t)kTextGlyphCount * kTextGlyphBytes > size) {
            *message = "font glyph table lies outside the block";
            return false;
        }
        for (uint32_t i = 0; i < kTextGlyphCount; i++) {
            TextGlyph g = TextGlyphAt(block + table + i * kTextGlyphBytes);
            if (g.width > kTextGlyphDimensionLimit || g.height > kTextGlyphDimensionLimit ||
                g.advance > kTextGlyphDimensionLimit) {
                *message = "font glyph is larger than 512 pixels";
                return false;
            }
            if (g.xOffset < -kTextGlyphOffsetLimit || g.xOffset > kTextGlyphOffsetLimit ||
                g.yOffset < -kTextGlyphOffsetLimit || g.yOffset > kTextGlyphOffsetLimit) {
                *message = "font glyph offset is beyond 1024 pixels";
                return false;
            }
            // Bitmaps hold one byte per pixel, row after row without padding, so width times
            // height is their size. The dimension limit above keeps that product at or below
            // 262144.
            if ((uint64_t)g.bitmapOffset + (uint64_t)g.width * g.height > size) {
                *message = "font glyph bitmap lies outside the block";
                return false;
            }
        }
    }
    if (count == 0) {
        *message = "font block has no sizes";
        return false;
    }
    // Stored only after all checks have passed, which is what keeps the previous font in place on
    // failure.
    textFont.block = block;
    textFont.size = size;
    textFont.sizeCount = count;
    return true;
}

// Later size selections fail, so measuring returns 0 and drawing does nothing. A TextFontTable
// obtained earlier still points into the old block.
void TextFontUninstall() { textFont = TextFontRecord(); }

static TextFontTable TextTableOf(uint32_t index) {
    // The index is not checked; it must be below sizeCount.
    const uint8_t* entry = textFont.block + (uint64_t)index * kTextEntryBytes;
    TextFontTable t;
    t.block = textFont.block;
    t.pixelSize = (int32_t)TextRead32(entry);
    t.lineHeight = (int32_t)TextRead32(entry + 4);
    t.glyphs = textFont.block + (TextRead32(entry + 8) & ~3u);
    t.textHeight = (int32_t)TextRead32(entry + 12);
    return t;
}

bool TextFontSizeSelect(int32_t variant, TextFontTable* table) {
    if (!textFont.block) return false;
    int32_t base = variant == kTextSmall ? 8 : variant == kTextMedium ? 9 : 11;
    // Wanted pixel size, rounded down: small text at 150 percent wants 150 * 8 / 100 = 12.
    // Variants other than small and medium use the base of 11.
    int32_t wanted = UIScaleGet() * base / 100;
    uint32_t chosen = textFont.sizeCount - 1; // the largest when none is big enough
    // Takes the first entry that is big enough in list order, so the list should run from small to
    // large for the closest fit. With sizes 8, 10 and 14, a wanted 12 selects 14.
    for (uint32_t i = 0; i < textFont.sizeCount; i++)
        if ((int32_t)TextRead32(textFont.block + (uint64_t)i * kTextEntryBytes) >= wanted) {
            chosen = i;
            break;
        }
    *table = TextTableOf(chosen);
    return true;
}

static uint8_t TextGlyphIndex(char character) {
    signed char c = (signed char)character; // bytes above 127 are negative
    // Control characters and bytes above 127 show as '?'. The rest map to 0 to 95, inside the 96
    // records; 'A' (65) becomes 33.
    return c < 32 ? (uint8_t)('?' - 32) : (uint8_t)(c - 32);
}

TextGlyph TextGlyphGet(const TextFontTable* table, uint8_t character) {
    return TextGlyphAt(table->glyphs + (uint64_t)TextGlyphIndex((char)character) * kTextGlyphBytes);
}

static int32_t TextAdvance(const TextFontTable* table, char character) {
    // Reads just the advance, at byte 8 of the record, since layout needs nothing else from the
    // glyph.
    return (int32_t)TextRead32(table->glyphs + (uint64_t)TextGlyphIndex(character) * kTextGlyphBytes + 8);
}

static int64_t TextAdvanceSum(const TextFontTable* table, const char* text, uint64_t begin, uint64_t end) {
    int64_t sum = 0;
    for (uint64_t i = begin; i < end; i++) sum += TextAdvance(table, text[i]);
    return sum;
}

char* CStringFromWCharString(const wchar_t* text, int64_t length) {
    // Stays 0 for a null text whatever the length, so the result is then an empty string rather
    // than null. The caller frees it.
    uint64_t n = 0;
    if (text) {
        if (length < 0)
            while (text[n]) n++;
        else
            n = (uint64_t)length;
    }
    char* out = (char*)malloc(n + 1);
    if (!out) return nullptr;
    // A unit such as 0x0141 becomes 'A' (0x41). One whose low byte is 0 ends the string early for
    // readers that use strlen.
    for (uint64_t i = 0; i < n; i++) out[i] = (char)(uint8_t)(uint32_t)text[i];
    out[n] = 0;
    return out;
}

// ---------------------------------------------------------------------------
// Wrapping

void TextWrapLine(const TextFontTable* table, const char* text, uint64_t length, uint64_t start, int32_t widthPixels,
                  uint64_t* lineEnd, uint64_t* next) {
    int64_t width = 0;
    // Marks that no space has been seen; 0 would not do, as it is a valid index.
    uint64_t lastSpace = UINT64_MAX;
    for (uint64_t i = start; i < length; i++) {
        // Noted before the width test, so a space that itself overflows ends the line and the word
        // before it stays whole.
        if (text[i] == ' ') lastSpace = i;
        width += TextAdvance(table, text[i]);
        if (width > widthPixels) {
            // Break at the last space, which is neither drawn nor carried over. With advances of 6
            // and a width of 20, "ab cd" overflows at 'c' (24), so the line is [0, 2) and the next
            // starts at 3.
            if (lastSpace != UINT64_MAX) {
                *lineEnd = lastSpace;
                *next = lastSpace + 1;
            } else {
                // No space since the line start: break the word before the
                // character that overflowed, keeping at least one character.
                uint64_t end = i > start ? i : start + 1;
                *lineEnd = end;
                *next = end;
            }
            return;
        }
    }
    *lineEnd = length;
    *next = length;
}

// Number of wrapped lines (an empty text is one line).
static uint64_t TextWrapLineCount(const TextFontTable* table, const char* text, uint64_t length, int32_t widthPixels) {
    uint64_t lines = 0, start = 0;
    // Steps through the text just as the wrapped branch of TextDraw does, so both see the same
    // breaks. Unlike drawing, counting does not stop at the framebuffer's bottom.
    do {
        uint64_t end, next;
        TextWrapLine(table, text, length, start, widthPixels, &end, &next);
        lines++;
        start = next;
    } while (start < length);
    return lines;
}

// ---------------------------------------------------------------------------
// Measuring

int32_t TextWidth(const wchar_t* text, int32_t variant) {
    TextFontTable table;
    if (!text || !TextFontSizeSelect(variant, &table)) return 0;
    int64_t sum = 0;
    for (const wchar_t* p = text; *p; p++) sum += TextAdvance(&table, (char)(uint8_t)(uint32_t)*p);
    // Back to design units, rounded down: 50 pixels at 150 percent give 33. The scale must not be
    // zero.
    return (int32_t)(sum * 100 / UIScaleGet());
}

int32_t TextWrappedHeight(const wchar_t* text, int32_t width, int32_t variant) {
    TextFontTable table;
    if (!TextFontSizeSelect(variant, &table)) return 0;
    // A null text becomes an empty string here and measures one line high, whereas TextWidth
    // returns 0 for null.
    char* narrow = CStringFromWCharString(text, -1);
    if (!narrow) return 0;
    uint64_t lines = TextWrapLineCount(&table, narrow, strlen(narrow), UIScaleToPixels(width));
    free(narrow);
    return (int32_t)((int64_t)lines * table.lineHeight * 100 / UIScaleGet());
}

// ---------------------------------------------------------------------------
// Drawing

int32_t TextDrawGlyph(UIFramebuffer* fb, const TextFontTable* table, int32_t penX, int32_t top, char character,
                      uint32_t colour, const UIRectangle* clipPixels) {
    TextGlyph g = TextGlyphAt(table->glyphs + (uint64_t)TextGlyphIndex(character) * kTextGlyphBytes);
    // Widened to 64 bits so that adding the offset to a pen near the int limits cannot overflow.
    int64_t left = (int64_t)penX + g.xOffset, glyphTop = (int64_t)top + g.yOffset;
    int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(glyphTop, 0);
    int64_t x1 = std::min<int64_t>(left + g.width, fb->width), y1 = std::min<int64_t>(glyphTop + g.height, fb->height);
    if (clipPixels) {
        x0 = std::max<int64_t>(x0, clipPixels->left);
        y0 = std::max<int64_t>(y0, clipPixels->top);
        x1 = std::min<int64_t>(x1, clipPixels->right);
        y1 = std::min<int64_t>(y1, clipPixels->bottom);
    }
    // A glyph cut away entirely skips the drawing but still returns its advance, so the pen keeps
    // moving.
    if (fb->pixels && x0 < x1 && y0 < y1) {
        UIDamageMark(fb, x0, y0, x1, y1);
        const uint8_t* bitmap = table->block + g.bitmapOffset;
        for (int64_t y = y0; y < y1; y++) {
            // Shifted back by left so that the framebuffer column x indexes the bitmap row
            // directly: with left = 10, column 10 reads the row's first byte.
            const uint8_t* src = bitmap + (y - glyphTop) * g.width - left;
            uint32_t* dst = fb->pixels + (size_t)y * fb->width;
            for (int64_t x = x0; x < x1; x++) UIBlendPixel(dst + x, colour, src[x]);
        }
    }
    return (int32_t)g.advance;
}

static void TextDrawRun(UIFramebuffer* fb, const TextFontTable* table, const char* text, uint64_t begin, uint64_t end,
                        int64_t penX, int64_t top, uint32_t colour, const UIRectangle* clipPixels) {
    for (uint64_t i = begin; i < end; i++) {
        // Pens far outside the framebuffer draw nothing; stop before int overflow.
        if (penX > (int64_t)fb->width || penX < -(int64_t)1 << 30 || top < -(int64_t)1 << 30 ||
            top > (int64_t)fb->height) {
            // Advances are never negative, so beyond the right edge the pen cannot come back and
            // the run ends. Far to the left it keeps walking, because later characters may still
            // come into view.
            if (penX > (int64_t)fb->width) return;
            penX += TextAdvance(table, text[i]);
            continue;
        }
        penX += TextDrawGlyph(fb, table, (int32_t)penX, (int32_t)top, text[i], colour, clipPixels);
    }
}

void TextDraw(UIFramebuffer* fb, const char* text, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
              int32_t alignment, int32_t variant, const UIRectangle* clip) {
    TextFontTable table;
    if (!text || !fb || !TextFontSizeSelect(variant, &table)) return;
    int64_t s = UIScaleGet();
    int64_t px = (int64_t)x * s / 100, py = (int64_t)y * s / 100;
    UIRectangle clipPixels, *clipUsed = nullptr;
    if (clip) {
        // The fields go in the order left, right, top, bottom.
        clipPixels = {std::max(UIScaleToPixels(clip->left), 0), UIScaleToPixels(clip->right),
                      std::max(UIScaleToPixels(clip->top), 0), UIScaleToPixels(clip->bottom)};
        clipUsed = &clipPixels;
    }
    uint64_t length = strlen(text);
    // Wrapped text starts at the top left of the rectangle. The height h is not used, so only clip
    // or the framebuffer limits how far down it goes.
    if (alignment == kTextAlignWrap) {
        int32_t widthPixels = UIScaleToPixels(w);
        uint64_t start = 0;
        int64_t top = py;
        do {
            uint64_t end, next;
            TextWrapLine(&table, text, length, start, widthPixels, &end, &next);
            TextDrawRun(fb, &table, text, start, end, px, top, colour, clipUsed);
            top += table.lineHeight;
            start = next;
        } while (start < length && top < (int64_t)fb->height);
        return;
    }
    // The other alignments draw a single unbroken line. Text wider than the box runs past it
    // unless clip cuts it.
    int64_t tw = TextAdvanceSum(&table, text, 0, length);
    int64_t penX = px;
    // Dividing by 200 scales and halves at once: w = 100 at 150 percent gives 75, and a text 60
    // pixels wide starts at px + 45.
    if (alignment == kTextAlignCentre)
        penX = px + (int64_t)w * s / 200 - tw / 2;
    else if (alignment == kTextAlignRight)
        penX = px + (int64_t)w * s / 100 - tw;
    // Centred by textHeight, not by the line height used for wrapping.
    int64_t top = py + (int64_t)h * s / 200 - table.textHeight / 2;
    TextDrawRun(fb, &table, text, 0, length, penX, top, colour, clipUsed);
}

void TextDrawWide(UIFramebuffer* fb, const wchar_t* text, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                  int32_t alignment, int32_t variant, const UIRectangle* clip) {
    // Returns before the conversion, which would turn null into an allocated empty string.
    if (!text) return;
    char* narrow = CStringFromWCharString(text, -1);
    if (!narrow) return;
    TextDraw(fb, narrow, x, y, w, h, colour, alignment, variant, clip);
    free(narrow);
}
