// Popup widget kit: buttons, texts and scrollbars.
#include "ui/toolkit/UIPopup.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "library/WideString.h"
#include "ui/graphics/Box.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"

// Builds the buttons, static texts and scrollbars of popups as elements on the page list and
// handles their messages. For buttons and texts, a create function allocates a record and hands it
// to the element through context0; the element's message handler paints from it and frees it on
// kUIMessageDestroy. A scrollbar has no record: its owner's callback sits in userWord and is
// queried again for each message that gets past the first checks, so the position stays with the
// owner. ui->textClipElement passes a clip area to text painting, and ui->pressedElement and
// ui->scrollGrabOffset carry a thumb press over to later paints and drags.
char* UINarrow(const char32_t* text) {
    if (!text) return nullptr;
    size_t length = WCharStringLength(text);
    char* bytes = (char*)malloc(length + 1);
    if (!bytes) return nullptr;
    for (size_t i = 0; i < length; i++) bytes[i] = (char)(uint8_t)text[i];
    bytes[length] = 0;
    return bytes;
}

void UIWideStringReplace(uint64_t, char32_t** slot, const char32_t* text) {
    // The old string is freed before text is copied, so text must not point into *slot.
    free(*slot);
    *slot = WCharStringDuplicate(text ? text : U"");
}

static UIElement* CreateOnPage(UIState* ui, int32_t x, int32_t y, int32_t w, int32_t h, UIElementHandler handler,
                               void* record) {
    // A page list must exist first. Without one the button and text creators get null and release
    // the record they meant to attach.
    if (!ui->pageList) return nullptr;
    // Prepared on the stack because the list stores its own copy; nothing may keep the address of
    // this one.
    UIElement prepared;
    UIElementInitialise(&prepared, handler);
    prepared.x = x;
    prepared.y = y;
    prepared.w = w;
    prepared.h = h;
    prepared.context0 = record;
    return UIElementListAppendCopy(ui->pageList, &prepared);
}

// ---------------------------------------------------------------------------
// Button

PopupButton* PopupButtonCreate(UIState* ui, int32_t x, int32_t y, int32_t w, int32_t h, const char32_t* text,
                               PlatformMenuCallback callback, uint64_t argument, uint32_t flags) {
    PopupButton* button = (PopupButton*)calloc(1, sizeof(PopupButton));
    if (!button) return nullptr;
    button->text = WCharStringDuplicate(text ? text : U"");
    button->callback = callback;
    button->argument = argument;
    button->flags = flags;
    // Until the element exists nothing else owns the record, so either failure is undone here.
    // Afterwards the element frees it on kUIMessageDestroy, and the returned pointer is good only
    // until then.
    if (!button->text || !CreateOnPage(ui, x, y, w, h, PopupButtonMessage, button)) {
        free(button->text);
        free(button);
        return nullptr;
    }
    return button;
}

static void PaintButtonIcon(UIState* ui, const UIElement* e, uint32_t flags) {
    // Icon points in design units, scaled as floats so the shapes keep
    // their sub-pixel corners at every scale.
    float s = (float)UIScaleGet() / 100.0f;
    uint32_t colour = UIPaletteColour(PAL_WIDGET_BUTTON_ICON);
    // flags is compared as a whole value, not bit by bit: 1 | 2 would be 3, match neither branch
    // and draw no icon.
    if (flags == kPopupButtonDropDown) {
        // Still in design units; each coordinate is multiplied by s afterwards. A button with x 10
        // and w 100 gives bx 97, which becomes 145.5 at 150 percent.
        float bx = (float)(e->x + e->w - 13), by = (float)(e->y + e->h / 2 - 3);
        float triangle[] = {bx + 3, by + 6, bx, by + 1, bx + 6, by + 1};
        for (float& v : triangle) v *= s;
        UIFillPolygon(&ui->framebuffer, triangle, 3, colour);
    } else if (flags == kPopupButtonChecked) {
        float bx = (float)(e->x + e->w - 13), by = (float)(e->y + e->h / 2 - 4);
        float quad[] = {bx + 6, by, bx + 8, by + 2, bx + 3, by + 7, bx + 1, by + 5};
        float foot[] = {bx + 2.9f, by + 8, bx, by + 8, bx, by + 5.1f};
        for (float& v : quad) v *= s;
        for (float& v : foot) v *= s;
        UIFillPolygon(&ui->framebuffer, quad, 4, colour);
        UIFillPolygon(&ui->framebuffer, foot, 3, colour);
    }
}

static void PaintButton(UIState* ui, UIElement* e, const PopupButton* button) {
    static const uint8_t shadowStyle[kBoxStyleBytes] = {
        2, 2, 2, 2, 0, 0, 0, 0, 4, 4, 4, 4, kBoxFlagFalloff, kBoxPaintSolid, kBoxPaintSolid};
    static const uint8_t bodyStyle[kBoxStyleBytes] = {
        1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 2, 2, 0, kBoxPaintGradient, kBoxPaintSolid};
    static const BoxGradient vertical = {0, 1, 0, 2, 0};
    UIFramebuffer* fb = &ui->framebuffer;
    uint32_t shadow = UIPaletteColour(PAL_WIDGET_BUTTON_SHADOW);
    // Drawn before the body, which then covers its middle. It reaches 2 units past the left and
    // right edges, 1 above and 3 below, so it sits 1 unit lower than the button.
    BoxDrawOnFramebuffer(fb, e->x - 2, e->x + e->w + 2, e->y - 1, e->y + e->h + 3, shadowStyle, &shadow, &shadow,
                         nullptr, nullptr);
    BoxGradientStop stops[2] = {{UIPaletteColour(PAL_WIDGET_BUTTON_BACKGROUND_1), 0},
                                {UIPaletteColour(PAL_WIDGET_BUTTON_BACKGROUND_2), 100}};
    uint32_t border = UIPaletteColour(PAL_WIDGET_BUTTON_BORDER);
    BoxDrawOnFramebuffer(fb, e->x, e->x + e->w, e->y, e->y + e->h, bodyStyle, &vertical, &border, stops, nullptr);

    // If narrowing fails, the box and the icon are still drawn, only without a label.
    char* text = UINarrow(button->text);
    if (text) {
        // Set just for this draw call and reset to null after it, because PopupTextMessage clips
        // to whatever element it finds here.
        ui->textClipElement = e;
        // Edges in the order left, right, top, bottom, not a position and a size.
        UIRectangle clip = {e->x, e->x + e->w, e->y, e->y + e->h};
        // The label keeps 8 units free on each side, so a button 100 wide leaves 84 for text. Both
        // icon kinds align left, as the icon sits at the right end.
        TextDraw(fb, text, e->x + 8, e->y, e->w - 16, e->h, UIPaletteColour(PAL_TXT_DEFAULT),
                 button->flags == kPopupButtonCentred ? kTextAlignCentre : kTextAlignLeft, kTextSmall, &clip);
        ui->textClipElement = nullptr;
        free(text);
    }
    PaintButtonIcon(ui, e, button->flags);
}

uint64_t PopupButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                            void* data) {
    // The shared control handling gets every message first, even when the record is already gone.
    ParameterControlMessage(synth, ui, instance, element, message, data);
    PopupButton* button = (PopupButton*)element->context0;
    if (!button) return 0;
    switch (message) {
        case kUIMessageDestroy:
            free(button->text);
            free(button);
            // Cleared so that a later message stops at the null check above instead of reading
            // freed memory.
            element->context0 = nullptr;
            return 0;
        case kUIMessageActivate:
            if (button->callback && instance) {
                // context lives in this stack frame, so the callback must not keep its address.
                // button is not read again once the callback returns.
                MenuContext context = {instance, element, 0, ui, synth, (void*)(uintptr_t)button->argument};
                button->callback(&context);
            }
            return 0;
        case kUIMessagePaintContent: PaintButton(ui, element, button); return 0;
        case kUIMessageHighlightQuery:
            if (data) ((UIHighlightRequest*)data)->radius = 3;
            return 0;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Text

PopupText* PopupTextCreate(UIState* ui, int32_t x, int32_t y, int32_t w, int32_t h, const char32_t* text,
                           uint32_t alignment, uint32_t variant) {
    PopupText* record = (PopupText*)calloc(1, sizeof(PopupText));
    if (!record) return nullptr;
    record->text = WCharStringDuplicate(text ? text : U"");
    record->alignment = alignment;
    record->variant = variant;
    // Ownership passes to the element just as in PopupButtonCreate.
    if (!record->text || !CreateOnPage(ui, x, y, w, h, PopupTextMessage, record)) {
        free(record->text);
        free(record);
        return nullptr;
    }
    return record;
}

uint64_t PopupTextMessage(SynthState*, UIState* ui, MyPlugin*, UIElement* element, uint32_t message, void*) {
    PopupText* record = (PopupText*)element->context0;
    if (!record) return 0;
    if (message == kUIMessageDestroy) {
        free(record->text);
        free(record);
        element->context0 = nullptr;
    } else if (message == kUIMessagePaint) {
        // Narrowed anew for each paint and freed below, so a replaced record->text shows at the
        // next paint with no cache to update.
        char* text = UINarrow(record->text);
        if (!text) return 0;
        const UIElement* clipElement = ui->textClipElement;
        UIRectangle clip = {};
        if (clipElement)
            clip = {clipElement->x, clipElement->x + clipElement->w, clipElement->y, clipElement->y + clipElement->h};
        TextDraw(&ui->framebuffer, text, element->x, element->y, element->w, element->h,
                 UIPaletteColour(PAL_TXT_WIDGET_LABEL), (int32_t)record->alignment, (int32_t)record->variant,
                 clipElement ? &clip : nullptr);
        free(text);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Scrollbar

UIElement* PopupScrollbarCreate(UIState* ui, int32_t x, int32_t y, int32_t w, int32_t h, PopupScrollSource source,
                                void* owner) {
    UIElement* element = CreateOnPage(ui, x, y, w, h, PopupScrollbarMessage, owner);
    // The callback travels as an integer and is cast back in PopupScrollbarMessage. owner is only
    // borrowed: that handler does not free it.
    if (element) element->userWord = (uint64_t)(uintptr_t)source;
    return element;
}

uint64_t PopupScrollbarMessage(SynthState*, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                               void* data) {
    PopupScrollSource source = (PopupScrollSource)(uintptr_t)element->userWord;
    // Checked before the callback runs, so source is not called without an instance or for
    // messages from kUIMessageModifierChange upwards.
    if (!instance || !source || message >= kUIMessageModifierChange) return 0;
    PopupScrollInfo info = {};
    source(element, instance, kPopupScrollQuery, &info);
    // When everything fits there is no thumb and input is ignored. Past this line total is at
    // least 1, so the divisions below have a non-zero divisor.
    if (!info.position || info.total <= info.visible) return 0;

    // Positions are worked out signed and clamped afterwards: a step back
    // from near the top must end at 0, not wrap around to the end.
    double total = info.total;
    int64_t p = *info.position;
    int32_t trackTop = element->y + 4, trackLength = element->h - 8;
    // The thumb covers the same share of the track as the visible items do of the total. With y 0,
    // h 108, total 100, visible 20 and position 50, the track starts at 4 with length 100, so the
    // thumb runs from 54 to 74.
    int32_t t1 = (int32_t)std::trunc((double)p / total * trackLength + trackTop);
    int32_t t2 = (int32_t)std::trunc((double)(p + info.visible) / total * trackLength + trackTop);
    const UIPointerData* pointer = (const UIPointerData*)data;
    switch (message) {
        case kUIMessagePaint: {
            bool pressed = ui->pressedElement == element;
            UIFillRectangleLogical(
                &ui->framebuffer, element->x + 4, t1, element->w - 8, t2 - t1,
                UIPaletteColour(pressed ? PAL_SCROLL_BAR_THUMB_PRESSED : PAL_SCROLL_BAR_THUMB_NORMAL));
            return 0;
        }
        case kUIMessageLeftPress:
            if (!pointer) return 0;
            if (t1 <= pointer->y && pointer->y < t2) {
                ui->pressedElement = element;
                // Keeps the distance from the thumb's top to the pointer, so the thumb does not
                // jump when a drag begins. Pressing at 60 on a thumb that starts at 54 stores 6.
                ui->scrollGrabOffset = pointer->y - t1;
            } else if (pointer->y < t1) {
                // A press beside the thumb moves by half the visible count, 10 items when 20 are
                // shown, and does not grab the thumb.
                p -= info.visible / 2;
            } else {
                p += info.visible / 2;
            }
            break;
        case kUIMessageWheel:
            if (!pointer) return 0;
            // Positive wheel values move towards the first item.
            p -= pointer->wheel / 3;
            break;
        case kUIMessageDrag:
            // A track with no length has no position to point at.
            if (!pointer || trackLength <= 0) return 0;
            // The reverse of the t1 formula, less the grab offset. In the example above, a drag to
            // 70 with offset 6 gives (70 - 6 - 4) / 100 * 100 = 60, which puts the thumb's top at
            // 64, again 6 above the pointer.
            p = (int64_t)std::trunc((double)(pointer->y - (element->y + ui->scrollGrabOffset) - 4) / trackLength *
                                    total);
            break;
        default: return 0;
    }
    // The last valid position still fills the view: 100 items with 20 visible stop at 80. total
    // exceeds visible here, so last is at least 1.
    int64_t last = (int64_t)info.total - (int64_t)info.visible;
    *info.position = (uint32_t)(p < 0 ? 0 : p > last ? last : p);
    return 0;
}
