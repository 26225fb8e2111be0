// Skins: the image table, image loading and rescaling, custom skins, the
// skin globals and the palette reload.
//
// Map: image list - the image table and render keys - rendering a source -
// rescaling - loading a variant - custom skin files - reload and start.
#include "ui/toolkit/UISkin.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/PluginProcess.h"
#include "library/File.h"
#include "library/INI.h"
#include "library/Settings.h"
#include "platform/ResPack.h"
#include "ui/graphics/Design.h"
#include "ui/graphics/PNG.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIPalette.h"

// Supplies the editor's style images as pixel buffers for the current UI scale and keeps the
// skin's globals and colours. UIStyleImageVariant answers from an image's cached variants; on a
// miss UIImageLoad picks a table row, takes pixels from the custom skin folder, a rendered design
// or a PNG in the pack, then swaps red and blue and rescales. The buffers belong to one shared
// list that UIImagesFree empties, so no image may be used across a reload. UISkinReload drops the
// images and sets up skin and palette again; new images are then loaded on demand. UISkinStart
// installs the font before the first reload.
UISkinGlobals UISkinCurrent = {kUISkinBuiltIn, 1381, 702, 0, false, 0};

// ---------------------------------------------------------------------------
// Image list: every pixel buffer UIImageLoad made, so a reload frees them all.

namespace {
// Owns the buffers it points to. The variants of the style images hold copies of the same pointers
// and must not free them.
struct UIImageList {
    uint32_t** buffers = nullptr;
    uint64_t count = 0;
    uint64_t capacity = 0;
};
UIImageList uiImageList;
} // namespace

// Takes ownership of pixels only when it returns true; on false the list is unchanged and the
// caller still has to free them. Capacity starts at 256 and doubles.
static bool UIImageListAppend(uint32_t* pixels) {
    UIImageList& list = uiImageList;
    if (list.count == list.capacity) {
        uint64_t capacity = list.capacity ? list.capacity * 2 : 256;
        // The result goes into its own variable because a failed realloc leaves the old array
        // valid and still needed.
        uint32_t** grown = (uint32_t**)realloc(list.buffers, capacity * sizeof(uint32_t*));
        if (!grown) return false;
        list.buffers = grown;
        list.capacity = capacity;
    }
    list.buffers[list.count++] = pixels;
    return true;
}

uint64_t UIImageListCount() { return uiImageList.count; }

// The pack's design texts, parsed once per skin load: every frame of a
// family renders from the same text with other variables.
namespace {
struct UISkinDesign {
    const char* name;
    DesignDocument* document;
    // Set once parsing has been attempted, so a null document with tried set means a known failure
    // and not a design still to be parsed.
    bool tried;
};
UISkinDesign uiSkinDesigns[] = {
#define UI_STYLE_DESIGN_ENTRY(file, node, w, h) {file, nullptr, false},
    UI_STYLE_DESIGN_LIST(UI_STYLE_DESIGN_ENTRY)
#undef UI_STYLE_DESIGN_ENTRY
};
} // namespace

static void UISkinDesignsFree() {
    for (UISkinDesign& d : uiSkinDesigns) {
        DesignDocumentFree(d.document);
        // Clearing tried lets the next skin load parse the design again; the name stays because it
        // is the lookup key.
        d = {d.name, nullptr, false};
    }
}

void UIImagesFree() {
    // Changes on every call, so a round number remembered with an image no longer matches once its
    // buffer has been freed.
    UISkinCurrent.imageRound++;
    UISkinDesignsFree();
    DesignRenderRelease();
    // Pixels are released only through this list. The loop further down frees just the variant
    // arrays, since freeing their pixels as well would free each buffer twice.
    for (uint64_t i = 0; i < uiImageList.count; i++) free(uiImageList.buffers[i]);
    free(uiImageList.buffers);
    uiImageList = UIImageList{};
    for (UIStyleImage& image : UIStyleImages) {
        free(image.variants);
        image.variants = nullptr;
        image.variantCount = 0;
        image.variantCapacity = 0;
    }
}

// ---------------------------------------------------------------------------
// The image table

static bool UISkinRowsEverySkin(const char* name) {
    // The macro turns each listed identifier into a string, so an entry must be spelled exactly
    // like the style image's name.
    static const char* const names[] = {
#define UI_STYLE_EVERY_SKIN_NAME(name) #name,
        UI_STYLE_IMAGE_EVERY_SKIN_LIST(UI_STYLE_EVERY_SKIN_NAME)
#undef UI_STYLE_EVERY_SKIN_NAME
    };
    for (const char* n : names)
        if (!strcmp(n, name)) return true;
    return false;
}

// Built on the first call and kept across reloads. Each style image has three consecutive rows,
// for source scales 100, 200 and 300, so row k of image i is at 3 * i + k; UISkinChooseRow relies
// on that layout.
const UIImageTableEntry* UIImageTable() {
    static UIImageTableEntry rows[kUIImageTableCount];
    static bool built = false;
    if (built) return rows;
    // A row is meant for scales above the previous row's source scale: 1 to 100 use the 100 row,
    // 101 to 200 the 200 row, and 201 upwards the 300 row. Images are thus shrunk, and enlarged
    // only above 300.
    static const int32_t minimumScales[3] = {1, 101, 201};
    for (int32_t i = 0; i < kStyleImageCount; i++) {
        UIStyleImage* image = &UIStyleImages[(size_t)i];
        UIStyleFamily family;
        // Stays -1 for an image without a design frame; UIImageTableRenderKey takes a negative
        // frame to mean there is no key.
        int32_t frame = -1;
        bool design = UIStyleImageFrameOf(i, &family, &frame);
        uint32_t skin = UISkinRowsEverySkin(image->name) ? kUISkinEverySkin : kUISkinBuiltIn;
        for (int32_t k = 0; k < 3; k++) {
            UIImageTableEntry& row = rows[3 * i + k];
            row = {image, 0, 0, minimumScales[k], 100 * (k + 1), skin, design ? frame : -1};
            char path[160];
            uint64_t offset, size;
            // Design images are rendered and need no pack range. A path that is cut short or not
            // found leaves both offsets at 0, which UIImageLoad reads as no image. The lookup is
            // not repeated later.
            if (!design && snprintf(path, sizeof path, "skin/%s_%dx.png", image->name, k + 1) < (int)sizeof path &&
                ResPackFindNamed(path, &offset, &size)) {
                row.packStart = offset;
                row.packEnd = offset + size;
            }
        }
    }
    built = true;
    return rows;
}

// The three colours of the dial and slider gradients, written with the
// digits the render keys carry.
static const char kUIKeyGrey[] = "0.37254902720451355,0.38823530077934265,0.4274509847164154,1";
static const char kUIKeyPink[] = "0.9921568632125854,0.572549045085907,0.572549045085907,1";
static const char kUIKeyViolet[] = "0.6627451181411743,0.32549020648002625,0.9254902005195618,1";

namespace {
// Appends to a fixed buffer; remembers running out of room.
struct UIKeyWriter {
    char* out;
    size_t capacity;
    size_t length;
    // Stays set once a piece did not fit, so a shorter piece cannot slip in after the gap.
    bool full;
    // The >= keeps a byte for the terminator: with capacity 8 and length 5, two more characters
    // fit but three do not. Copying n + 1 bytes keeps out terminated after every piece.
    void Put(const char* text) {
        size_t n = strlen(text);
        if (full || length + n >= capacity) {
            full = true;
            return;
        }
        memcpy(out + length, text, n + 1);
        length += n;
    }
    // Writes six decimals, so 0.25 becomes 0.250000.
    void Number(double v) {
        char text[48];
        snprintf(text, sizeof text, "%f", v);
        Put(text);
    }
    // One gradient stop in the form colour,position; and without spaces, because UIImageRender
    // splits the key at spaces. This overload takes the position as text, which keeps spellings
    // such as 0 and 0.0 as given.
    void Stop(const char* colour, const char* position) {
        Put(colour);
        Put(",");
        Put(position);
        Put(";");
    }
    void Stop(const char* colour, double position) {
        char text[48];
        snprintf(text, sizeof text, "%f", position);
        Stop(colour, text);
    }
};
} // namespace

// Writes the text that UIImageRender takes apart: design file, node, then name and value pairs.
// Words must be separated by exactly one space, as a second one would make an empty word and shift
// the pairs after it. Returns the length, or 0 for a row without a design frame or a key that does
// not fit.
size_t UIImageTableRenderKey(const UIImageTableEntry* row, char* out, size_t capacity) {
    if (capacity) out[0] = 0;
    UIStyleFamily family;
    int32_t frame;
    if (!row || row->frame < 0 || !UIStyleImageFrameOf(UIStyleImageIndex(row->styleImage), &family, &frame) ||
        capacity == 0)
        return 0;
    const UIStyleFamilyInfo& info = UIStyleFamilies[family];
    // The frame number as a fraction: frame 25 gives 0.25.
    double n = row->frame / 100.0;
    UIKeyWriter w = {out, capacity, 0, false};
    w.Put(info.designFile);
    w.Put(" ");
    w.Put(info.node);
    w.Put(" AUTO_GRADIENT ");
    if (info.kind == 0) {
        // Grey ends 0.0001 before pink starts, which makes a hard edge. Frame 25 puts grey at
        // 0.749900, pink at 0.750000 and the handle at -21 - 17.75 = -38.75. At frame 100 the
        // value would be -0.0001, hence the clamp to 0 below.
        double grey = 1 - n - 0.0001;
        w.Stop(kUIKeyGrey, "0");
        w.Stop(kUIKeyGrey, grey > 0 ? grey : 0);
        w.Stop(kUIKeyPink, 1 - n);
        w.Stop(kUIKeyViolet, "1.0");
        w.Put(" AUTO_HANDLE_Y ");
        w.Number(-21 - 0.71 * row->frame);
    } else {
        if (info.kind == 1) {
            // Here the coloured part comes first: frame 25 runs from violet at 0.0 to pink at
            // 0.250000, and grey takes over at 0.250100.
            w.Stop(kUIKeyViolet, "0.0");
            w.Stop(kUIKeyPink, n);
            w.Stop(kUIKeyGrey, n + 0.0001);
            w.Stop(kUIKeyGrey, "1");
        } else if (row->frame < 50) {
            // Below the middle the coloured part lies between the frame and the centre: frame 30
            // is grey up to 0.300000, pink from 0.300100 to violet at 0.5, then grey again from
            // 0.5001.
            w.Stop(kUIKeyGrey, "0.0");
            w.Stop(kUIKeyGrey, n);
            w.Stop(kUIKeyPink, n + 0.0001);
            w.Stop(kUIKeyViolet, "0.5");
            w.Stop(kUIKeyGrey, "0.5001");
            w.Stop(kUIKeyGrey, "1");
        } else {
            // The mirror case, coloured from the centre up to the frame: frame 70 is violet at
            // 0.5001, pink at 0.700000 and grey from 0.700100.
            w.Stop(kUIKeyGrey, "0.0");
            w.Stop(kUIKeyGrey, "0.5");
            w.Stop(kUIKeyViolet, "0.5001");
            w.Stop(kUIKeyPink, n);
            w.Stop(kUIKeyGrey, n + 0.0001);
            w.Stop(kUIKeyGrey, "1");
        }
        w.Put(" AUTO_ROTATION ");
        w.Number(n);
    }
    w.Put(info.modLayer ? " AUTO_MAIN_LAYER false AUTO_MOD_LAYER true" : " AUTO_MAIN_LAYER true AUTO_MOD_LAYER false");
    w.Put(" RENDER_HEIGHT_EXTRA 1 RENDER_Y_OFFSET 0.9 RENDER_SCALE ");
    char scale[16];
    // The key takes the scale as a whole factor, so 200 is written as 2.
    snprintf(scale, sizeof scale, "%d", row->imageScale / 100);
    w.Put(scale);
    // A cut key could still split into valid words and render the wrong picture, so it is dropped
    // entirely.
    if (w.full) {
        out[0] = 0;
        return 0;
    }
    return w.length;
}

// ---------------------------------------------------------------------------
// Rendering a source

static void* UIImageAllocate(size_t size) { return malloc(size); }
static void UIImageFreeCallback(void* pointer) { free(pointer); }

enum { UIRenderKeyWordLimit = 64 };

// The parsed design text of the pack for a design file name, made from a
// copy of the pack's bytes with room for its terminator (the tokenizer
// writes one behind the last value); null for a name that is none of the
// pack's designs or a pack without it.
static DesignDocument* UISkinDesignDocument(const char* name) {
    for (UISkinDesign& d : uiSkinDesigns) {
        // Only file names from the design list match; any other name falls through to null at the
        // end.
        if (strcmp(d.name, name)) continue;
        if (!d.tried) {
            // Set before the attempt, so a design that is missing or fails to parse is not tried
            // again for each frame until UISkinDesignsFree resets it.
            d.tried = true;
            uint64_t offset = 0, length = 0;
            const uint8_t* bytes = ResPackFindNamed(name, &offset, &length) ? ResPackRange(offset, length) : nullptr;
            char* text = bytes ? (char*)malloc(length + 1) : nullptr;
            if (text) {
                memcpy(text, bytes, length);
                text[length] = 0;
                d.document = DesignDocumentParse(text, length);
            }
            // Freed whether or not parsing worked, so the document must not refer back to this
            // text.
            free(text);
        }
        return d.document;
    }
    return nullptr;
}

bool UIImageRender(UIImage* out, uint64_t packStart, uint64_t packSize, const char* renderKey) {
    // scale is the one field of out that serves as input. It is saved before out is emptied, so a
    // failure leaves an empty image that still carries its scale.
    uint32_t scale = out->scale;
    *out = {nullptr, 0, 0, scale};
    // No key means the pack range holds a PNG; with a key the pack range is ignored and the design
    // is rendered.
    if (!renderKey) {
        const uint8_t* bytes = ResPackRange(packStart, packSize);
        if (!bytes || !packSize) return false;
        PNGReader reader = {};
        reader.data = bytes;
        reader.size = packSize;
        uint32_t* pixels = nullptr;
        uint32_t width = 0, height = 0;
        if (!PNGDecode(&reader, &pixels, &width, &height, UIImageAllocate, UIImageFreeCallback)) return false;
        *out = {pixels, width, height, scale};
        return true;
    }
    // File name, node name, then name and value pairs, split at single spaces.
    size_t keyLength = strlen(renderKey);
    char* words = (char*)malloc(keyLength + 1);
    if (!words) return false;
    memcpy(words, renderKey, keyLength + 1);
    const char* word[UIRenderKeyWordLimit];
    int count = 0;
    // Splits in place by turning each space into a terminator. The word pointers refer to this
    // copy, so it must live until the render call is done.
    for (char* p = words; count < UIRenderKeyWordLimit;) {
        word[count++] = p;
        char* space = strchr(p, ' ');
        if (!space) break;
        *space = 0;
        p = space + 1;
    }
    bool ok = false;
    if (count >= 2) {
        // At most 64 words are kept, two of them the file and node names. The other 62 make no
        // more than 31 pairs, which fit the 32 places here.
        DesignVariable variables[UIRenderKeyWordLimit / 2];
        uint64_t variableCount = 0;
        // A trailing name without a value is dropped: with five words only words 2 and 3 form a
        // pair.
        for (int i = 2; i + 1 < count; i += 2) variables[variableCount++] = {word[i], word[i + 1]};
        DesignImage image = {};
        DesignDocument* document = UISkinDesignDocument(word[0]);
        if (document && DesignRenderDocument(document, word[1], variables, variableCount, &image) && image.pixels) {
            *out = {image.pixels, image.width, image.height, scale};
            ok = true;
        }
    }
    free(words);
    return ok;
}

// ---------------------------------------------------------------------------
// Rescaling

void UIImageRescale(UIImage* image, int32_t fromScale, int32_t toScale) {
    if (fromScale == toScale || !image->pixels) return;
    // Multiplies in 64 bits before dividing, and rounds down: width 101 from 200 to 150 gives
    // 15150 / 200 = 75. A scale of zero or less gives size 0 and so an empty image.
    uint64_t width =
        fromScale > 0 && toScale > 0 ? (uint64_t)image->width * (uint64_t)toScale / (uint64_t)fromScale : 0;
    uint64_t height =
        fromScale > 0 && toScale > 0 ? (uint64_t)image->height * (uint64_t)toScale / (uint64_t)fromScale : 0;
    uint32_t* pixels = width && height && width * height <= (uint64_t)PNGDimensionLimit * PNGDimensionLimit
                           ? (uint32_t*)malloc(width * height * sizeof(uint32_t))
                           : nullptr;
    if (!pixels) {
        // Nothing to draw (a zero size), or no memory: an empty image either way.
        free(image->pixels);
        *image = {nullptr, 0, 0, image->scale};
        return;
    }
    const uint32_t* source = image->pixels;
    uint32_t sw = image->width, sh = image->height;
    // Source pixels per target pixel: 0.5 when going from 100 to 200, 2 when going from 200 to
    // 100.
    float step = (float)fromScale / (float)toScale;
    for (uint64_t y = 0; y < height; y++) {
        float sy = step * (float)y;
        // Adding 0.99 rather than 1 keeps a whole position on a single row. At step 0.5, y 1 lies
        // at 0.5 and blends rows 0 and 1 equally, while y 2 lies at 1.0 and uses row 1 twice.
        uint32_t y0 = (uint32_t)sy, y1 = (uint32_t)(sy + 0.99f);
        // Needed when enlarging: with 10 rows at step 0.5, y 19 lies at 9.5 and its second row
        // would be 10, one past the end.
        if (y0 > sh - 1) y0 = sh - 1;
        if (y1 > sh - 1) y1 = sh - 1;
        float fy = sy - floorf(sy);
        const uint32_t* row0 = source + (size_t)y0 * sw;
        const uint32_t* row1 = source + (size_t)y1 * sw;
        for (uint64_t x = 0; x < width; x++) {
            float sx = step * (float)x;
            uint32_t x0 = (uint32_t)sx, x1 = (uint32_t)(sx + 0.99f);
            if (x0 > sw - 1) x0 = sw - 1;
            if (x1 > sw - 1) x1 = sw - 1;
            float fx = sx - floorf(sx);
            uint32_t a = row0[x0], b = row0[x1], c = row1[x0], d = row1[x1], result = 0;
            // Blends the four bytes one by one with the same weights, so the result does not
            // depend on the channel order. The product is cut, not rounded, to a whole byte.
            for (int shift = 0; shift < 32; shift += 8) {
                float ca = (float)(a >> shift & 0xFF) / 255.0f, cb = (float)(b >> shift & 0xFF) / 255.0f;
                float cc = (float)(c >> shift & 0xFF) / 255.0f, cd = (float)(d >> shift & 0xFF) / 255.0f;
                float v = (1 - fy) * ((1 - fx) * ca + fx * cb) + fy * ((1 - fx) * cc + fx * cd);
                result |= (uint32_t)(v * 255.0f) << shift;
            }
            pixels[y * width + x] = result;
        }
    }
    // The old buffer is the source of the loop above, so it can go only now. image->scale is left
    // as it was; UIImageLoad has already set it to the target scale.
    free(image->pixels);
    *image = {pixels, (uint32_t)width, (uint32_t)height, image->scale};
}

// ---------------------------------------------------------------------------
// Custom skin files

// "CustomSkin" from the settings file, as bytes.
static bool UISkinCustomFolderFromSettings(char* out, size_t capacity) {
    char32_t* folder = SettingsReadString(U"CustomSkin", 0);
    if (!folder || capacity == 0) {
        free(folder);
        return false;
    }
    // Settings hold UTF-8 bytes one per unit.
    size_t n = 0;
    for (; folder[n] && n + 1 < capacity; n++) out[n] = (char)(uint8_t)folder[n];
    // False when the path did not fit. A shortened path could name a different folder, so the
    // caller must not use it.
    bool whole = folder[n] == 0;
    out[n] = 0;
    free(folder);
    return whole;
}

static uint32_t UISkinId() {
    // A stored id of 0 counts as not chosen and becomes the built-in skin.
    uint32_t id = PluginProcess.settings.skinId;
    return id ? id : kUISkinBuiltIn;
}

// The custom skin's folder, when the custom skin is chosen and set.
static bool UISkinCustomFolder(char* out, size_t capacity) {
    // The id is compared first, so other skins never read the setting. It comes from
    // UISkinCurrent, which UISkinReload must update before anything asks for the folder.
    return UISkinCurrent.skinId == kUISkinCustom && UISkinCustomFolderFromSettings(out, capacity) && out[0];
}

// The custom PNG for a style image at a source scale, when the folder holds
// one of the right size: nominal size x factor, within the tolerance. The
// header is read first, so a file claiming a huge image costs nothing.
static bool UISkinLoadCustom(const UIStyleImage* style, int32_t sourceScale, UIImage* out) {
    char folder[4096], path[4300];
    if (!UISkinCustomFolder(folder, sizeof folder)) return false;
    // Gives the digit in the file name: source scales 100, 200 and 300 read the files ending in
    // _1x, _2x and _3x.
    uint32_t factor = sourceScale <= 100 ? 1 : sourceScale <= 200 ? 2 : 3;
    if (snprintf(path, sizeof path, "%s/%s_%ux.png", folder, style->name, factor) >= (int)sizeof path) return false;
    uint64_t length = 0;
    uint8_t* bytes = FileReadAllBytes(path, kUISkinFileLimit + 1, &length, false);
    if (!bytes) return false;
    uint32_t wantWidth = style->width * factor, wantHeight = style->height * factor;
    PNGReader reader = {};
    reader.data = bytes;
    reader.size = length;
    uint32_t width = 0, height = 0;
    // The tolerance is added on both sides instead of subtracted, because these are unsigned
    // values and a small nominal size minus the tolerance could wrap around.
    bool fits = PNGGetSize(&reader, &width, &height) && width + kUISkinSizeTolerance >= wantWidth &&
                width <= wantWidth + kUISkinSizeTolerance && height + kUISkinSizeTolerance >= wantHeight &&
                height <= wantHeight + kUISkinSizeTolerance;
    bool decoded = false;
    if (fits) {
        // Decoding gets a fresh reader instead of the one that read the header, now with the
        // accepted size as its limit.
        reader = {};
        reader.data = bytes;
        reader.size = length;
        reader.maximumWidth = wantWidth + kUISkinSizeTolerance;
        reader.maximumHeight = wantHeight + kUISkinSizeTolerance;
        uint32_t* pixels = nullptr;
        decoded = PNGDecode(&reader, &pixels, &width, &height, UIImageAllocate, UIImageFreeCallback);
        // out is written only on success, so after false the caller still has its empty image and
        // can fall back to the pack.
        if (decoded) *out = {pixels, width, height, out->scale};
    }
    free(bytes);
    return decoded;
}

// ---------------------------------------------------------------------------
// Loading a variant

// The row for the current scale and skin: the highest image scale among the
// style image's rows whose minimum scale has been reached and whose skin
// matches; the first in table order on a tie. Null when none matches.
static const UIImageTableEntry* UISkinChooseRow(const UIStyleImage* style, int32_t scale, uint32_t skin) {
    const UIImageTableEntry* rows = UIImageTable() + 3 * UIStyleImageIndex(style);
    const UIImageTableEntry* chosen = nullptr;
    for (int k = 0; k < 3; k++) {
        const UIImageTableEntry* row = &rows[k];
        // Built-in rows also serve skin ids from kUISkinBuiltInImagesFrom upwards. Other ids match
        // only the rows meant for every skin.
        bool skinMatches = row->skin == kUISkinEverySkin || row->skin == skin ||
                           (row->skin == kUISkinBuiltIn && skin >= kUISkinBuiltInImagesFrom);
        // At scale 150 the rows with minimum 1 and 101 qualify, and the higher source scale 200
        // wins.
        if (row->minimumScale <= scale && skinMatches && (!chosen || row->imageScale > chosen->imageScale))
            chosen = row;
    }
    return chosen;
}

static void UISkinExchangeRedBlue(UIImage* image) {
    uint64_t count = (uint64_t)image->width * image->height;
    uint32_t* p = image->pixels;
    // Alpha and green stay in place while the two other bytes trade places: 0x11223344 becomes
    // 0x11443322. A second pass would undo it, so it must run once per load.
    for (uint64_t i = 0; i < count; i++) p[i] = (p[i] & 0xFF00FF00u) | (p[i] >> 16 & 0xFFu) | (p[i] & 0xFFu) << 16;
}

// Loads without looking at the existing variants, so calling it twice at one scale stores two
// entries; UIStyleImageVariant does the lookup. The returned pixels belong to the image list and
// the caller must not free them.
UIImage UIImageLoad(UIStyleImage* style) {
    int32_t scale = UIScaleGet();
    UIImage image = {nullptr, 0, 0, (uint32_t)scale};
    const UIImageTableEntry* row = UISkinChooseRow(style, scale, UISkinCurrent.skinId);
    if (row) {
        // A fitting file in the custom folder wins. Otherwise the row's design is rendered if it
        // has a key, or else its PNG is decoded from the pack.
        if (!UISkinLoadCustom(style, row->imageScale, &image)) {
            char key[kUIRenderKeyCapacity];
            bool design = UIImageTableRenderKey(row, key, sizeof key) > 0;
            if (design || row->packEnd > row->packStart)
                UIImageRender(&image, row->packStart, row->packEnd - row->packStart, design ? key : nullptr);
        }
        if (image.pixels) {
            // Custom, rendered and pack images all pass through here and so end up in the same
            // channel order.
            UISkinExchangeRedBlue(&image);
            UIImageRescale(&image, row->imageScale, scale);
        }
    }
    // Listed only after rescaling, since UIImageRescale may free the buffer it was given; listing
    // that one earlier would leave a dangling pointer for UIImagesFree.
    if (image.pixels && !UIImageListAppend(image.pixels)) {
        free(image.pixels);
        image = {nullptr, 0, 0, (uint32_t)scale};
    }
    // The empty result is kept too, so a missing image is not looked for on
    // every frame.
    if (style->variantCount == style->variantCapacity) {
        uint32_t capacity = style->variantCapacity ? style->variantCapacity * 2 : 2;
        UIImage* grown = (UIImage*)realloc(style->variants, capacity * sizeof(UIImage));
        if (!grown) return image; // drawn once; its buffer is in the list
        style->variants = grown;
        style->variantCapacity = capacity;
    }
    style->variants[style->variantCount++] = image;
    return image;
}

UIImage UIStyleImageVariant(UIStyleImage* style) {
    uint32_t scale = (uint32_t)UIScaleGet();
    // Variants are told apart by scale alone, not by skin, so a skin change has to go through
    // UIImagesFree or old pictures would still be found. An empty image counts as a hit.
    for (uint32_t i = 0; i < style->variantCount; i++)
        if (style->variants[i].scale == scale) return style->variants[i];
    return UIImageLoad(style);
}

// ---------------------------------------------------------------------------
// Reload and start

// palette.ini of the custom skin: key=value lines before any section whose
// key is a palette name set that colour to the number as written (decimal,
// 0x hexadecimal or 0 octal), so its red is the lowest byte.
static void UISkinReadPalette() {
    char folder[4096], path[4200];
    if (!UISkinCustomFolder(folder, sizeof folder)) return;
    if (snprintf(path, sizeof path, "%s/palette.ini", folder) >= (int)sizeof path) return;
    uint64_t length = 0;
    uint8_t* text = FileReadAllBytes(path, kUISkinFileLimit + 1, &length, false);
    if (!text) return;
    INIState ini = {};
    ini.cursor = text;
    ini.remaining = length;
    while (INIParse(&ini, true)) {
        if (ini.kind == INIItemSection) break;
        if (ini.kind != INIItemKey || !ini.keyLength || !ini.valueLength) continue;
        // Unknown names give a negative index and are skipped, so the file may set just a few
        // colours.
        int32_t index = UIPaletteFind(ini.key);
        // Only the low 32 bits are kept, and text that does not start with a number gives 0. For
        // example, 0xFF8040 has red 0x40.
        if (index >= 0) UIPaletteCurrent.colours[index] = (uint32_t)strtoull(ini.value, nullptr, 0);
    }
    // The parser's cursor walks through this buffer, so it is released only after the loop.
    free(text);
}

// The order matters: the skin id must be set before UISkinReadPalette, which checks it through
// UISkinCustomFolder, and the accent colour is copied last so that it picks up a custom value.
void UISkinReload() {
    UIImagesFree();
    UISkinCurrent.skinId = UISkinId();
    const UIStyleImage* page = UIStyleImageGet(kStylePageMain);
    UISkinCurrent.designWidth = page->width;
    UISkinCurrent.designHeight = page->height;
    UISkinCurrent.highContrast = UISkinCurrent.skinId == kUISkinHighContrast;
    // Starts from the defaults each time, so colours the custom palette does not name do not
    // linger from the previous skin.
    UIPaletteResetDefaults();
    UISkinReadPalette();
    UISkinCurrent.accentColour = UIPaletteCurrent.colours[PAL_ACCENT_COLOR];
}

// Tests one well-known image instead of the whole pack. message must not be null; on failure it is
// set to a string literal the caller must not free, and on success to null.
bool UISkinPackAvailable(const char** message) {
    uint64_t offset, size;
    if (!ResPackIsMapped()) {
        *message = "the resource pack is missing, so the editor has no images and no text";
        return false;
    }
    if (!ResPackFindNamed("skin/PageMain_1x.png", &offset, &size)) {
        *message = "this build's resource pack has no skin images";
        return false;
    }
    *message = nullptr;
    return true;
}

void UISkinStart() {
    uint64_t offset, size;
    const char* message = nullptr;
    const uint8_t* font = ResPackFindBlock("Font", &offset, &size) ? ResPackRange(offset, size) : nullptr;
    // An unusable font is only reported and the skin is still loaded. A pack without the font
    // block is passed over without a message.
    if (font && !TextFontInstall(font, size, &message))
        fprintf(stderr, "Tessary: the UI font is unusable: %s\n", message);
    UISkinReload();
}
