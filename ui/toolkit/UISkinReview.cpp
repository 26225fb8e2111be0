// The contact sheet and the export of the current skin.
#include "ui/toolkit/UISkinReview.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/File.h"
#include "ui/graphics/ImageWrite.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UISkin.h"
#include "ui/toolkit/UIStyleImage.h"

namespace {

// The four sizes below are design units; SheetLayout adds them up before anything is converted to
// pixels.
constexpr int32_t kSheetMargin = 16;
constexpr int32_t kSheetGap = 12;
constexpr int32_t kSheetNameHeight = 12;
constexpr int32_t kSheetHeadingHeight = 22;
constexpr uint32_t kSheetGround = 0xFF25221F;  // framebuffer order: #1F2225
constexpr uint32_t kSheetOutline = 0x28FFFFFF; // the nominal box, faint
constexpr uint32_t kSheetHeading = 0x00F0F0F0;
constexpr uint32_t kSheetName = 0x00B4B4B4;

// What goes where, in design units: images with their names, and headings.
struct SheetItem {
    UIStyleImage* image; // null for a heading
    std::string text;
    int32_t x, y;
};

// PageMain sets the width: at 1381 units the sheet is 1381 + 2 * 16 = 1413 wide, so PageMain
// exactly fills the space between the margins.
int32_t SheetWidth() { return (int32_t)UIStyleImageGet(kStylePageMain)->width + 2 * kSheetMargin; }

// Lays the images out in rows; returns the sheet's height.
int32_t SheetLayout(std::vector<SheetItem>* items) {
    int32_t width = SheetWidth(), y = kSheetMargin;
    int32_t x = kSheetMargin, rowHeight = 0;
    // Ends the current row only if something stands in it; the test on x keeps a heading or an
    // overwide item at the start of a row from adding an empty gap.
    auto newRow = [&] {
        if (x > kSheetMargin) y += rowHeight + kSheetGap;
        x = kSheetMargin;
        rowHeight = 0;
    };
    auto place = [&](UIStyleImage* image, const std::string& name) {
        std::wstring wide(name.begin(), name.end());
        // The wider of image and caption reserves the space, so a narrow frame's name does not run
        // into its neighbour.
        int32_t w = std::max<int32_t>((int32_t)image->width, TextWidth(wide.c_str(), kTextSmall));
        // An item that ends exactly on the right margin stays: PageMain gives 16 + 1381 = 1397,
        // which is not above 1413 - 16. One that is too wide even for an empty row is still
        // placed, as newRow then changes nothing.
        if (x + w > width - kSheetMargin) newRow();
        items->push_back({image, name, x, y});
        x += w + kSheetGap;
        // The tallest item of the row decides how far newRow moves down, caption included.
        rowHeight = std::max(rowHeight, (int32_t)image->height + kSheetNameHeight);
    };
    auto heading = [&](const std::string& text) {
        newRow();
        items->push_back({nullptr, text, x, y});
        y += kSheetHeadingHeight;
    };
    heading("Artwork");
    place(UIStyleImageGet(kStylePageMain), "PageMain");
    for (int32_t i = 0; i < kStyleImagePNGCount; i++)
        if (i != kStylePageMain) place(&UIStyleImages[(size_t)i], UIStyleImages[(size_t)i].name);
    for (int32_t f = 0; f < kStyleFamilyCount; f++) {
        const UIStyleFamilyInfo& family = UIStyleFamilies[(size_t)f];
        heading(std::string(family.name) + " (frames " + std::to_string(family.firstFrame) + " to " +
                std::to_string(family.lastFrame) + ")");
        UIStyleImage* strip = UIStyleStrip((UIStyleFamily)f);
        // Captions are frame numbers, not strip indexes: in a family that starts at 10, strip[0]
        // is captioned 10.
        for (int32_t k = 0; k < UIStyleStripLength((UIStyleFamily)f); k++)
            place(&strip[k], std::to_string(family.firstFrame + k));
    }
    // Adds the last row's height to y; without it the sheet would end at that row's top.
    newRow();
    return y + kSheetMargin;
}

} // namespace

// Lays the items out in design units, allocates the pixels for the resulting height, then draws
// each item in layout order. On failure the sheet stays empty and message says why.
bool UISkinContactSheet(int32_t scale, UIFramebuffer* sheet, const char** message) {
    *sheet = {nullptr, 0, 0};
    int32_t saved = UIScaleGet();
    // Has to come before the pixel size is worked out and the variants are fetched, since both go
    // by the current UI scale.
    UIScaleSet(scale);
    std::vector<SheetItem> items;
    int32_t height = SheetLayout(&items);
    uint64_t w = (uint64_t)UIScaleToPixels(SheetWidth()), h = (uint64_t)UIScaleToPixels(height);
    // The product is formed in 64 bits and capped at 2^28 pixels, which is 1 GiB at four bytes
    // each; a larger sheet takes the same path as a failed malloc.
    uint32_t* pixels = w * h <= (1ull << 28) ? (uint32_t*)malloc(w * h * sizeof(uint32_t)) : nullptr;
    if (!pixels) {
        UIScaleSet(saved);
        *message = "not enough memory for the contact sheet";
        return false;
    }
    UIFramebuffer fb = {pixels, (uint32_t)w, (uint32_t)h};
    // malloc leaves the buffer undefined, and the gaps between items are never drawn over.
    for (uint64_t i = 0; i < w * h; i++) pixels[i] = kSheetGround;
    for (const SheetItem& item : items) {
        if (!item.image) {
            TextDraw(&fb, item.text.c_str(), item.x, item.y, 600, kSheetHeadingHeight - 6, kSheetHeading,
                     kTextAlignLeft, kTextLarge, nullptr);
            continue;
        }
        // Drawn before the image, so the box shows through transparent parts and still marks the
        // place of an image that could not be made.
        UIDrawRectangleOutline(&fb, item.x, item.y, (int32_t)item.image->width, (int32_t)item.image->height,
                               kSheetOutline, 1);
        // The record is a copy, but its pixels stay with the style image's cache and are not freed
        // here.
        UIImage variant = UIStyleImageVariant(item.image);
        UIDrawImage(&fb, &variant, item.x, item.y, true);
        TextDraw(&fb, item.text.c_str(), item.x, item.y + (int32_t)item.image->height + 1, 400, kSheetNameHeight - 2,
                 kSheetName, kTextAlignLeft, kTextSmall, nullptr);
    }
    UIScaleSet(saved);
    *sheet = fb;
    *message = nullptr;
    return true;
}

// Goes through the whole style image table once per scale and writes the palette last. The first
// failed write ends the export; files written before it stay on disk.
bool UISkinExport(const char* folder, const char* only, uint32_t* written, uint32_t* skipped, const char** message) {
    *written = *skipped = 0;
    *message = nullptr;
    if (!FolderCreateAll(folder)) {
        *message = "the folder cannot be made";
        return false;
    }
    int32_t saved = UIScaleGet();
    bool ok = true;
    // The test on ok is needed because the break below leaves only the inner loop.
    for (int32_t factor = 1; factor <= 3 && ok; factor++) {
        UIScaleSet(100 * factor);
        for (UIStyleImage& image : UIStyleImages) {
            // A plain prefix test: "Slider/5" takes Slider/5 and also Slider/50. Null or an empty
            // text takes every image.
            if (only && strncmp(image.name, only, strlen(only)) != 0) continue;
            UIImage variant = UIStyleImageVariant(&image);
            // Counted once per scale, so an image that no scale can make adds three to skipped.
            if (!variant.pixels || !variant.width || !variant.height) {
                (*skipped)++;
                continue;
            }
            // A frame's name already holds a slash, so Slider/50 at factor 2 becomes
            // folder/Slider/50_2x.png.
            std::string path = std::string(folder) + "/" + image.name + "_" + std::to_string(factor) + "x.png";
            // For artwork this is the export folder itself, for a frame its family's folder.
            std::string parent = path.substr(0, path.rfind('/'));
            if (!FolderCreateAll(parent.c_str()) ||
                !ImageWritePNG(path.c_str(), variant.pixels, variant.width, variant.height, variant.width,
                               kImageOrderFramebuffer, message)) {
                // message is still null when the folder step failed, because the PNG writer was
                // then not called.
                if (!*message) *message = "a folder for the frames cannot be made";
                ok = false;
                break;
            }
            (*written)++;
        }
        // Each scale's images are written; the next scale needs none of them.
        UIImagesFree();
    }
    // Reached after success and failure alike, so the caller's scale comes back either way.
    UIScaleSet(saved);
    if (!ok) return false;
    // The colours as palette.ini takes them: the runtime values, red lowest.
    std::string palette =
        "; The palette of the exported skin: each colour as the editor uses it, alpha in the\n"
        "; top byte and red in the lowest.\n";
    // All colours are written, even when only limits the images. %08X pads to eight digits, so the
    // value 0x1F is written as 0x0000001F.
    for (int32_t i = 0; i < kUIPaletteCount; i++) {
        char line[96];
        snprintf(line, sizeof line, "%s=0x%08X\n", UIPaletteNames[i], UIPaletteCurrent.colours[i]);
        palette += line;
    }
    const char* reason = nullptr;
    if (!FileReplaceContents((std::string(folder) + "/palette.ini").c_str(), palette.data(), palette.size(), false,
                             &reason)) {
        *message = reason;
        return false;
    }
    return true;
}
