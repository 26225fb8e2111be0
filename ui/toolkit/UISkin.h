// Skins: where every style image's pixels come from, and the palette.
//
// The image table says, for each style image (UIStyleImage.h), UI scale and
// skin, where its pixels come from: a PNG in the resource pack, or a design
// text of the pack rendered with the variables of a render key. Images are
// made on demand for the current UI scale (UIImageLoad, through
// UIStyleImageVariant), cached in the style image and thrown away with the
// skin (UISkinReload). A custom skin folder may replace any style image with
// a PNG file and any colour with its palette.ini.
//
// Skin ids (setting "UISkin", kept in PluginProcess.settings.skinId): 1 built
// in, 65534 high contrast (the built-in images, flat widget drawing), 65535
// the custom skin (setting "CustomSkin", a folder, read from the settings
// file at every reload).
//
// Everything here is process-wide and main-thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/graphics/UIPainter.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

// With kUISkinHighContrast and kUISkinCustom (UIState.h).
constexpr uint32_t kUISkinBuiltIn = 1;
constexpr uint32_t kUISkinEverySkin = 0xFFFFFFFFu;
// Skins from here up are drawn with the built-in skin's images.
constexpr uint32_t kUISkinBuiltInImagesFrom = 65520;
// A custom skin's PNG and palette.ini files are read whole up to this size.
constexpr uint64_t kUISkinFileLimit = 4000000;
// A custom PNG may differ from nominal size x factor by this many pixels.
constexpr uint32_t kUISkinSizeTolerance = 2;

constexpr int32_t kUIImageTableCount = 2724;

struct UIImageTableEntry {
    UIStyleImage* styleImage;
    uint64_t packStart; // byte offsets into the pack; start = end for a design row
    uint64_t packEnd;
    int32_t minimumScale;
    int32_t imageScale; // the scale in percent the source is drawn at
    uint32_t skin;      // kUISkinEverySkin: every skin
    int32_t frame;      // a design row's frame number (its render key), −1 for a PNG row
};

// The 2,724 rows, three per style image in style image order; built on
// first use from the pack's tables.
const UIImageTableEntry* UIImageTable();
// A row's render key ("res/100_tyx/TessarySynthSlider.ini AutoSlider
// AUTO_GRADIENT ... RENDER_SCALE 1") into out; returns its length, or 0 with
// an empty text for a PNG row (no key) or when capacity is too small.
size_t UIImageTableRenderKey(const UIImageTableEntry* row, char* out, size_t capacity);
constexpr size_t kUIRenderKeyCapacity = 640;

// The skin globals, recomputed by UISkinReload.
struct UISkinGlobals {
    uint32_t skinId;      // as read at the last reload
    uint32_t designWidth; // the nominal size of PageMain: the editor's size in design units
    uint32_t designHeight;
    uint32_t accentColour; // the runtime PAL_ACCENT_COLOR
    bool highContrast;     // skin 65534
    uint64_t imageRound;   // counts UIImagesFree calls: what was drawn from images before a change is stale
};
extern UISkinGlobals UISkinCurrent;

// Makes the variant of the style image for the current UI scale and appends
// it to its variants; an empty image (width and height 0) when no source
// gives one.
UIImage UIImageLoad(UIStyleImage* image);
// Frees every image, recomputes the globals and loads the palette: the
// defaults, then a custom skin's palette.ini.
void UISkinReload();
// The first half of UISkinReload: every image freed, every variant list reset.
void UIImagesFree();
// A PNG decode of the pack bytes [start, start + size) when renderKey is
// null, else a design render. The pixels come out as 0xAARRGGBB; false and
// an empty image when it fails.
bool UIImageRender(UIImage* out, uint64_t packStart, uint64_t packSize, const char* renderKey);
// Resamples from one scale (percent) to another, channels interpolated
// separately (not premultiplied).
void UIImageRescale(UIImage* image, int32_t fromScale, int32_t toScale);

// The first instance's start: installs the font block of the pack for text
// drawing and reloads the skin. Safe without a pack (nothing draws then).
void UISkinStart();
// Whether the pack's images are there; message says what is missing.
bool UISkinPackAvailable(const char** message);

// Pixel buffers made since the last UISkinReload (for tests and tools).
uint64_t UIImageListCount();
