/*
 * Draws placeholder elements through a single hook. SnapshotPreviewInstall puts
 * PreviewEditorMessage into UIHooksTable, where it answers the messages for the background, for
 * the time after the layers and for creating a kind. An element it creates gets
 * PreviewElementMessage as its handler and the kind's name in userWord, and that handler later
 * paints the outline and label from them. The code keeps no changing state of its own: what a
 * paint needs comes from the UIState and the element.
 */
#include "apps/snapshot/SnapshotPreview.h"

#include <cmath>
#include <cstring>

#include "engine/ParameterTable.h"
#include "platform/ResPack.h"
#include "resources/ResPackLayout.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIBuilder.h"
#include "ui/toolkit/UIFrame.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIState.h"

namespace {

// In the framebuffer's order of alpha, blue, green, red this is red 0x6A, green 0x6D, blue 0x72, a
// grey.
constexpr uint32_t kPreviewLine = 0xFF726D6A;
constexpr int32_t kPanelSize = 100;          // design units of width from which an element is a panel
constexpr int32_t kPanelHeadingHeight = 20;  // and the height its heading needs
constexpr int32_t kLabelWidth = 80;   // room for a control's label

bool IsDialKind(const char* kind) { return strcmp(kind, "dial") == 0 || strcmp(kind, "slider") == 0; }

uint64_t PreviewElementMessage(SynthState*, UIState* ui, MyPlugin*, UIElement* e, uint32_t message, void* data)
{
    // The answer is given both as the return value and through data, which may be null.
    if (message == kUIMessageKindQuery) {
        if (data) *(uint32_t*)data = kUIKindPlain;
        return kUIKindPlain;
    }
    if (message != kUIMessagePaint || e->w <= 0 || e->h <= 0) return 0;
    // Set by PreviewEditorMessage when it made the element; the text lives in the element list's
    // pool.
    const char* kind = (const char*)(uintptr_t)e->userWord;
    // Both limits must hold: 120 by 40 is a panel, while 120 by 16 is labelled as a control
    // because 16 is below the heading's 20.
    bool panel = e->w >= kPanelSize && e->h >= kPanelHeadingHeight;
    // A page's panels are its dialog areas, over the dimmed main page.
    if (panel && e->parentList == ui->pageList)
        UIFillRectangleLogical(&ui->framebuffer, e->x, e->y, e->w, e->h, UIPaletteColour(PAL_POPUP_DIALOG_AREA));
    uint32_t line = IsDialKind(kind) ? UIPaletteColour(PAL_ACCENT_COLOR) | 0xFF000000u : kPreviewLine;
    UIDrawRectangleOutline(&ui->framebuffer, e->x, e->y, e->w, e->h, line, 1);
    const char* label = kind;
    // The range check guards the table lookup; an element without a valid parameter falls back to
    // context1 and then to its kind.
    if (e->parameter >= 0 && e->parameter < kParameterCount) label = ParameterTable[e->parameter].shortName;
    else if (e->context1) label = (const char*)e->context1;
    // Panels carry their label as a heading inside; controls under them,
    // where the editor puts a control's label.
    uint32_t colour = UIPaletteColour(PAL_TXT_DEFAULT);
    if (panel) {
        TextDraw(&ui->framebuffer, label, e->x + 8, e->y + 4, e->w - 16, 14, colour, kTextAlignLeft, kTextMedium,
                 nullptr);
    } else {
        // A narrow control gets a label wider than itself, still centred on it: with x 200 and w
        // 40 the width is 80 and the text starts at 200 + 20 - 40 = 180.
        int32_t width = e->w < kLabelWidth ? kLabelWidth : e->w;
        TextDraw(&ui->framebuffer, label, e->x + e->w / 2 - width / 2, e->y + e->h + 2, width, 12, colour,
                 kTextAlignCentre, kTextSmall, nullptr);
    }
    return 0;
}

// The preview slots of the page: their area, and a sine in their colour.
void PaintPreviewSlots(UIState* ui)
{
    for (const UIPreviewSlot& slot : ui->previewSlots) {
        if (slot.w <= 0 || slot.h <= 0 || slot.page != ui->page) continue;
        UIDrawPreviewBackground(&ui->framebuffer, slot.x, slot.y, slot.w, slot.h,
                                UIPaletteColour(PAL_PREVIEW_BACKGROUND_NORMAL),
                                UIPaletteColour(PAL_PREVIEW_BACKGROUND_GRID), UIIsHighContrast());
        if (!slot.colour) continue;
        float points[2 * 64];
        // The polyline takes framebuffer pixels, not design units, so points and line width are
        // scaled here: at 200 percent the width 1.5 becomes 3.
        float s = (float)UIScaleGet() / 100.0f;
        for (int32_t i = 0; i < 64; i++) {
            // Dividing by 63 puts the last of the 64 points exactly on the right edge.
            float t = (float)i / 63.0f;
            points[2 * i] = ((float)slot.x + t * (float)slot.w) * s;
            // The curve stays between 0.1 and 0.9 of the height, 5 to 45 in a slot 50 high. The
            // minus makes it rise first, as y grows downwards.
            points[2 * i + 1] = ((float)slot.y + (0.5f - 0.4f * sinf(t * 6.2831853f)) * (float)slot.h) * s;
        }
        UIStrokePolyline(&ui->framebuffer, points, 64, *slot.colour | 0xFF000000u, 1.5f * s);
    }
}

uint64_t PreviewEditorMessage(void*, SynthState*, UIState* ui, MyPlugin*, uint32_t message, uint64_t, void* data)
{
    if (message == kUIAppBackground) {
        UIFillRectangleLogical(&ui->framebuffer, 0, 0, kUIDesignWidth, kUIDesignHeight, kSnapshotPreviewBackground);
        return 0;
    }
    if (message == kUIAppAfterLayers) {
        // Slots belong to the main page; painted after the layers, they would cover an open popup.
        if (!ui->popup) PaintPreviewSlots(ui);
        return 0;
    }
    if (message != kUIAppCreateKind) return 0;
    UIKindRequest* request = (UIKindRequest*)data;
    // The kind's name stays with the element's list for its label.
    char* kind = UIElementListPoolString(request->pool, request->kindText, request->kindLength);
    // The element is left untouched without a name, because its handler passes userWord to strcmp.
    if (!kind) return 0;
    request->element->handler = PreviewElementMessage;
    request->element->userWord = (uint64_t)(uintptr_t)kind;
    return 1;
}

}  // namespace

void SnapshotPreviewPagePaint(MyPlugin*, SynthState*, UIState* ui)
{
    UIDim(ui, UIPaletteColour(PAL_POPUP_MEDIUM_BACKGROUND));
}

void SnapshotPreviewInstall()
{
    UIHooksTable.editorMessage = PreviewEditorMessage;
}

bool SnapshotPreviewInstallFont(std::string* warning)
{
#ifdef TESSARY_RESPACK_HAS_Font
    const uint8_t* block = ResPackRange(kResPackBlockFontOffset, kResPackBlockFontSize);
    // Reported when block is null, since TextFontInstall is then not called and cannot give its
    // own reason.
    const char* message = "the resource pack is not mapped";
    if (block && TextFontInstall(block, kResPackBlockFontSize, &message)) return true;
    *warning = std::string("no text: ") + message;
#else
    *warning = "no text: the resource pack was built without its font";
#endif
    return false;
}
