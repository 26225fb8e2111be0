// tessary-fontgen: renders the editor's bitmap font block from a TrueType
// font with FreeType at build time. The instrument reads only the block.
//
//   tessary-fontgen FONT.ttf OUTPUT SIZE[,SIZE...]
//
// Block layout (little-endian u32 unless noted):
//   size entries of 16 bytes {pixel size, line height, glyph table offset,
//   text height}, ended by an entry of pixel size 0; then per size a table
//   of 96 glyph records of 24 bytes for characters 32-127 {x offset (i32),
//   y offset (i32), advance, bitmap width, bitmap height, bitmap offset};
//   then the 8-bit coverage bitmaps. Offsets count from the block's start;
//   glyph offsets are relative to the pen (x) and to the line's top (y).
//
// A pixel size p is rendered with an em of p × 4/3 pixels, so the sizes read
// like point sizes at 96 dpi: the small UI text (8) has an em of 10.7 px.
// Same inputs give the same bytes.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

constexpr int kFontGenGlyphCount = 96;
constexpr int kFontGenEntryBytes = 16;
constexpr int kFontGenGlyphBytes = 24;
constexpr int kFontGenSizeLimit = 64;

static void FontGenPut32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = (uint8_t)v;
    out[at + 1] = (uint8_t)(v >> 8);
    out[at + 2] = (uint8_t)(v >> 16);
    out[at + 3] = (uint8_t)(v >> 24);
}

static int FontGenFail(const char* what, const char* detail) {
    fprintf(stderr, "tessary-fontgen: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 4) return FontGenFail("usage: tessary-fontgen FONT.ttf OUTPUT SIZE[,SIZE...]", nullptr);
    std::vector<int> sizes;
    for (const char* p = argv[3]; *p;) {
        char* end;
        long v = strtol(p, &end, 10);
        if (end == p || v < 4 || v > 128) return FontGenFail("sizes must be whole numbers from 4 to 128", argv[3]);
        sizes.push_back((int)v);
        p = *end == ',' ? end + 1 : end;
        if (*end && *end != ',') return FontGenFail("sizes are separated by commas", argv[3]);
    }
    if (sizes.empty() || sizes.size() > kFontGenSizeLimit) return FontGenFail("give 1 to 64 sizes", argv[3]);

    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library)) return FontGenFail("FreeType did not start", nullptr);
    if (FT_New_Face(library, argv[1], 0, &face)) return FontGenFail("cannot open the font", argv[1]);

    size_t header = (sizes.size() + 1) * kFontGenEntryBytes;
    size_t tables = sizes.size() * kFontGenGlyphCount * kFontGenGlyphBytes;
    std::vector<uint8_t> out(header + tables, 0);
    for (size_t s = 0; s < sizes.size(); s++) {
        int pixelSize = sizes[s];
        if (FT_Set_Char_Size(face, 0, (FT_F26Dot6)std::lround(pixelSize * 64.0 * 4.0 / 3.0), 72, 72))
            return FontGenFail("cannot set the size", nullptr);
        int baseline = (int)((face->size->metrics.ascender + 63) >> 6);
        int lineHeight = (int)((face->size->metrics.height + 32) >> 6);
        int capHeight = 0;
        size_t tableOffset = header + s * kFontGenGlyphCount * kFontGenGlyphBytes;
        for (int i = 0; i < kFontGenGlyphCount; i++) {
            int character = 32 + i;
            if (character == 127) character = '?'; // no glyph for DEL
            if (FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT))
                return FontGenFail("cannot render a glyph", nullptr);
            FT_GlyphSlot g = face->glyph;
            const FT_Bitmap& b = g->bitmap;
            if (b.pixel_mode != FT_PIXEL_MODE_GRAY) return FontGenFail("glyph is not a gray bitmap", nullptr);
            if (character == 'H') capHeight = g->bitmap_top;
            size_t bitmapOffset = out.size();
            for (unsigned row = 0; row < b.rows; row++) {
                const uint8_t* src = b.buffer + (ptrdiff_t)row * b.pitch;
                out.insert(out.end(), src, src + b.width);
            }
            size_t at = tableOffset + (size_t)i * kFontGenGlyphBytes;
            FontGenPut32(out, at, (uint32_t)(int32_t)g->bitmap_left);
            FontGenPut32(out, at + 4, (uint32_t)(int32_t)(baseline - g->bitmap_top));
            FontGenPut32(out, at + 8, (uint32_t)((g->advance.x + 32) >> 6));
            FontGenPut32(out, at + 12, b.width);
            FontGenPut32(out, at + 16, b.rows);
            FontGenPut32(out, at + 20, b.width && b.rows ? (uint32_t)bitmapOffset : 0);
        }
        // Centring a line puts the middle of the capitals in the middle of the box.
        int textHeight = 2 * baseline - capHeight;
        size_t entry = s * kFontGenEntryBytes;
        FontGenPut32(out, entry, (uint32_t)pixelSize);
        FontGenPut32(out, entry + 4, (uint32_t)lineHeight);
        FontGenPut32(out, entry + 8, (uint32_t)tableOffset);
        FontGenPut32(out, entry + 12, (uint32_t)textHeight);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    std::string temporary = std::string(argv[2]) + ".tmp";
    FILE* f = fopen(temporary.c_str(), "wb");
    if (!f) return FontGenFail("cannot create", temporary.c_str());
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temporary.c_str(), argv[2]) != 0) return FontGenFail("cannot write", argv[2]);
    printf("tessary-fontgen: %zu sizes, %zu bytes\n", sizes.size(), out.size());
    return 0;
}
