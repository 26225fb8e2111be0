// The other parameter widgets: toggles and radios, the destination picker,
// the voice-count display, the xy pad, the two menu buttons, the
// high-contrast decorations and the resize pad.
//
// Sections
//   Shared
//   Toggle and radio
//   Destination picker
//   Voice count
//   XY pad
//   Menu buttons
//   High-contrast decorations
#include "editor/Widgets.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/Dial.h"
#include "editor/EditorMenus.h"
#include "editor/ElementPictures.h"
#include "editor/ValueTypes.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "ui/graphics/Box.h"
#include "ui/graphics/Text.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

// ---------------------------------------------------------------------------
// Shared

static bool ParameterValid(int32_t parameter) { return parameter >= 0 && parameter < kParameterCount; }

// The kind goes out twice, through data when the sender gave a place for it and as the return
// value, so a null data is allowed.
static uint64_t AnswerKind(void* data, uint32_t kind) {
    if (data) *(uint32_t*)data = kind;
    return kind;
}

// High-contrast colours, in the framebuffer's byte order.
constexpr uint32_t kHCWhite = 0xFFFFFFFF;
constexpr uint32_t kHCBlack = 0xFF000000;
constexpr uint32_t kHCGreen = 0xFF00FF00;
constexpr uint32_t kHCTargetHintBorder = 0xFF0000FF;
// The text colours leave the top byte 0, whereas the fill and outline colours above carry FF
// there. In fills that byte is the opacity, as the alpha in PaintToggleHighContrast shows.
constexpr uint32_t kHCText = 0xFFFFFF;
constexpr uint32_t kHCTextDisabled = 0xAAAAAA;
constexpr uint32_t kHCToggleTextDisabled = 0xCCCCCC;

// Returns true only when it has painted, which needs both the high-contrast skin and a label in
// context1. The callers take true as "the element is done" and skip their own artwork, so it must
// not return true without drawing.
bool WidgetHighContrastLabelBox(UIState* ui, const UIElement* e) {
    const char* label = (const char*)e->context1;
    if (!UIIsHighContrast() || !label) return false;
    static const uint8_t style[kBoxStyleBytes] = {
        1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, kBoxPaintSolid, kBoxPaintSolid};
    uint32_t fill = kHCBlack, border = kHCGreen;
    // BoxDrawOnFramebuffer takes edges (left, right, top, bottom), while TextDraw below takes a
    // position with width and height.
    BoxDrawOnFramebuffer(&ui->framebuffer, e->x, e->x + e->w, e->y, e->y + e->h, style, &fill, &border, nullptr,
                         nullptr);
    TextDraw(&ui->framebuffer, label, e->x, e->y, e->w, e->h, e->disabled ? kHCTextDisabled : kHCText, kTextAlignCentre,
             kTextSmall, nullptr);
    return true;
}

static UIHighlightRequest* Highlight(void* data) { return (UIHighlightRequest*)data; }

// ---------------------------------------------------------------------------
// Toggle and radio

static bool IsRadio(const UIElement* e) { return (e->flags & kUIFlagRadio) != 0; }

// A radio is compared exactly, which works because activating it stores this same
// UIElementValueFloat. A parameter value that matches no radio of a group leaves them all
// unchecked. A toggle counts as on from 0.5 upwards, the same threshold that activation flips at.
// An element without a valid parameter is unchecked.
static bool ToggleChecked(MyPlugin* instance, const UIElement* e) {
    if (!ParameterValid(e->parameter)) return false;
    float value = UIParameterValue(instance, e->parameter);
    return IsRadio(e) ? value == UIElementValueFloat(e) : value >= 0.5f;
}

// Until the check box images are drawn, a box in the accent colour.
static void PaintCheckbox(UIState* ui, const UIElement* e, bool checked, bool highlighted) {
    UIFramebuffer* fb = &ui->framebuffer;
    // Painted before the image so that the highlight lies behind the check box.
    if (highlighted)
        UIFillRectangleLogical(fb, e->x + 1, e->y - 1, 17, 17, UIPaletteColour(PAL_MODULATABLE_CHECK_HIGHLIGHT));
    UIStyleImage* image = UIStyleImageGet(checked ? kStyleCheckboxOn : kStyleCheckboxOff);
    if (e->disabled)
        UIDrawStyleImageAlpha(fb, image, e->x, e->y, kWidgetDisabledCheckboxOpacity);
    else
        UIDrawStyleImage(fb, image, e->x, e->y, true);
}

// Draws an 11 by 11 box at offset (4, 2), the same rectangle that ToggleMessage reports for the
// highlight query. Change the two together.
static void PaintToggleHighContrast(MyPlugin* instance, UIState* ui, const UIElement* e, bool checked) {
    UIFramebuffer* fb = &ui->framebuffer;
    // A disabled box keeps its colours but is drawn at opacity 0x50, 80 of 255.
    uint32_t alpha = e->disabled ? 0x50000000u : 0xFF000000u;
    int32_t x = e->x + 4, y = e->y + 2;
    UIFillRectangleLogical(fb, x, y, 11, 11, (checked ? 0xFFFFFFu : 0u) | alpha);
    uint32_t edge = e->disabled ? 0x50FFFFFFu : kHCWhite;
    UIFillRectangleLogical(fb, x, y, 11, 2, edge);
    UIFillRectangleLogical(fb, x, y + 9, 11, 2, edge);
    // The side edges start below the top edge and are only 7 high (2 + 7 + 2 = 11), so the four
    // edges never overlap. With the translucent disabled colour, overlapping corners could come
    // out brighter.
    UIFillRectangleLogical(fb, x, y + 2, 2, 7, edge);
    UIFillRectangleLogical(fb, x + 9, y + 2, 2, 7, edge);
    const char* label = (const char*)e->context1;
    // Without a label of its own the toggle shows the parameter's short name; with neither, only
    // the box is drawn.
    if (!label && ParameterValid(e->parameter)) label = ParameterTable[e->parameter].shortName;
    uint32_t colour = e->disabled ? kHCToggleTextDisabled : kHCText;
    if (!label) return;
    if (e->flags & kUIFlagLabelAltPos) {
        // The label sits at the bottom, centred on the element, in a field at least 80 wide so
        // that narrow toggles can still show a name. With a width of 30 the field starts 25 left
        // of the element (15 - 40).
        int32_t width = e->w < 80 ? 80 : e->w;
        TextDraw(fb, label, e->x + e->w / 2 - width / 2, e->y + e->h - 7, width, 15, colour, kTextAlignCentre,
                 kTextSmall, nullptr);
    } else {
        TextDraw(fb, label, e->x + 19, e->y, 200, 15, colour, kTextAlignLeft, kTextSmall, nullptr);
    }
}

// The hint of a pressed toggle ("check_hint"), above or below it.
static void PaintHint(UIState* ui, const UIElement* e) {
    const char* hint = (const char*)e->context0;
    // The length test also protects the fixed buffer below: a hint over the limit is not shown at
    // all rather than cut.
    if (!hint || !(e->flags & kUIFlagPressed) || strlen(hint) > kWidgetHintTextLimit) return;
    wchar_t wide[kWidgetHintTextLimit + 1];
    size_t n = 0;
    // The wide copy serves only to measure the wrapped height; the narrow text is what gets drawn.
    // Going through unsigned char keeps bytes above 127 from turning into negative characters.
    for (; hint[n]; n++) wide[n] = (wchar_t)(unsigned char)hint[n];
    wide[n] = 0;
    int32_t textHeight = TextWrappedHeight(wide, kWidgetHintTextWidth, kTextSmall);
    int32_t centre = e->x + e->w / 2;
    // Keeps the box at least 20 from the left side. The two branches meet at a centre of 110,
    // where both give 20, so the box does not jump. The next line limits it on the right.
    int32_t x = centre < 110 ? 20 : centre - 90;
    if (x > kUIDesignWidth - 200) x = kUIDesignWidth - 200;
    int32_t y = e->y + 15;
    // When the box would run past the bottom of the design area it moves above the toggle. Its
    // height is the text height plus 10, so its lower edge then lies exactly at the toggle's top:
    // with y = 500 and a text height of 30 it spans 460 to 500.
    if (e->y + e->h + textHeight + 40 > kUIDesignHeight) y = e->y - 10 - textHeight;
    int32_t h = textHeight + 10;
    UIFillRectangleLogical(&ui->framebuffer, x, y, kWidgetHintBoxWidth, h, UIPaletteColour(PAL_DRAG_OVERLAY_FILL));
    UIDrawRectangleOutline(&ui->framebuffer, x, y, kWidgetHintBoxWidth, h, UIPaletteColour(PAL_DRAG_OVERLAY_BORDER), 1);
    TextDraw(&ui->framebuffer, hint, x + 10, y + 4, kWidgetHintTextWidth, textHeight + 6,
             UIPaletteColour(PAL_TXT_DRAG_OVERLAY_SECONDARY), kTextAlignWrap, kTextSmall, nullptr);
}

// Paint is handed to ElementPicturesPaintControl and returns before the shared handler sees it;
// the drawing itself is under kUIMessagePaintContent. The key carries the checked state and the
// highlight colour, so anything new that changes the look of the content should be considered for
// it too.
uint64_t ToggleMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message, void* data) {
    if (message == kUIMessagePaint) {
        const uint32_t key[] = {ToggleChecked(instance, e) ? 1u : 0u, UIPaletteColour(PAL_MODULATABLE_CHECK_HIGHLIGHT)};
        ElementPicturesPaintControl(synth, ui, instance, e, data, key, sizeof key);
        return 0;
    }
    // The shared control behaviour runs first and its return value is dropped. What the cases
    // below write into data therefore has the last word.
    ParameterControlMessage(synth, ui, instance, e, message, data);
    switch (message) {
        case kUIMessagePaintContent: {
            bool checked = ToggleChecked(instance, e);
            if (UIIsHighContrast())
                PaintToggleHighContrast(instance, ui, e, checked);
            else
                PaintCheckbox(ui, e, checked, data && *(const uint8_t*)data);
            return 0;
        }
        case kUIMessageActivate:
            if (!ParameterValid(e->parameter)) return 0;
            // A radio stores its own value, so activating a checked one never clears it. A toggle
            // flips around 0.5 and stores only the ends: 0.7 becomes 0 and 0.2 becomes 1.
            if (IsRadio(e))
                ParameterSetFromUI(e, instance, e->parameter, UIElementValueFloat(e));
            else
                ParameterSetFromUI(e, instance, e->parameter,
                                   UIParameterValue(instance, e->parameter) < 0.5f ? 1.0f : 0.0f);
            return 0;
        case kUIMessageHighlightQuery:
            if (data) {
                UIHighlightRequest* highlight = Highlight(data);
                highlight->x = 4;
                highlight->y = 2;
                highlight->w = 11;
                highlight->h = 11;
            }
            return 0;
        case kUIMessageOverlayPaint: PaintHint(ui, e); return 0;
        case kUIMessageKindQuery: return AnswerKind(data, IsRadio(e) ? 5 : 7);
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Destination picker

static constexpr int32_t kRemoveAssignWidth = 100;

// Draws one of three states: nothing more than the outline while this picker waits for a target,
// "(assign)" without a target, or the target's short name. The name gets a hint frame while the
// pointer is over an element of that parameter.
static void PaintDestination(MyPlugin* instance, UIState* ui, UIElement* e) {
    UIFramebuffer* fb = &ui->framebuffer;
    bool highContrast = UIIsHighContrast();
    // Set ahead of the early returns, so that the flag is in place whichever state is drawn.
    e->flags |= kUIFlagOwnContextMenu;
    if (highContrast) UIDrawRectangleOutline(fb, e->x, e->y, e->w, e->h, kHCGreen, 1);
    bool pending = ui->assignParameter != -1;
    if (pending && ui->assignPicker == e) return;
    // A value outside the destinations (1-276) names no parameter.
    int32_t target = ValueTypeDestinationTarget(UIParameterValue(instance, e->parameter));
    const UIElement* hovered = ui->hovered;
    // The test for target >= 0 is needed because an element without a parameter may hold -1, which
    // would otherwise match a picker without a target.
    bool hinted = !pending && target >= 0 && hovered && hovered->parameter == target;
    if (hinted) {
        // The frame is a filled rectangle 3 larger on each side, and the inner fill then covers
        // its middle, so the order of the two fills matters.
        UIFillRectangleLogical(fb, e->x - 3, e->y - 3, e->w + 6, e->h + 6,
                               highContrast ? kHCTargetHintBorder : UIPaletteColour(PAL_TARGET_HINT_BORDER));
        UIFillRectangleLogical(fb, e->x, e->y, e->w, e->h, UIPaletteColour(PAL_TARGET_HINT_FILL));
    } else if (target < 0) {
        TextDraw(fb, "(assign)", e->x, e->y, e->w, e->h, UIPaletteColour(PAL_TXT_MAIN_LABEL_DIM), kTextAlignCentre,
                 kTextSmall, nullptr);
        // The code below indexes ParameterTable with target, so a negative one must not get past
        // this point.
        return;
    }
    bool disabled = UIParameterDisabled(instance, target);
    // The disabled colour is chosen before the high-contrast one, so a disabled target stays
    // recognisable in both skins.
    uint32_t colour = disabled       ? UIPaletteColour(PAL_TXT_MAIN_LABEL_DISABLED)
                      : highContrast ? kHCText
                                     : UIPaletteColour(PAL_TXT_MAIN_LABEL);
    TextDraw(fb, ParameterTable[target].shortName, e->x, e->y, e->w, e->h, colour, kTextAlignCentre, kTextSmall,
             nullptr);
    if (disabled) UIDrawRectangleOutline(fb, e->x, e->y, e->w, e->h, UIPaletteColour(PAL_ASSIGN_INVALID_OUTLINE), 1);
}

uint64_t DestinationPickerMessage(SynthState*, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                  void* data) {
    switch (message) {
        case kUIMessagePaint: PaintDestination(instance, ui, e); return 0;
        case kUIMessageLeftPress:
            // While an assignment is pending, a press on a picker only cancels it, even if another
            // picker started it; a second press then starts a new one. assignPicker keeps its old
            // value, which does no harm here because painting checks assignParameter first.
            if (ui->assignParameter != -1) {
                ui->assignParameter = -1;
                return 0;
            }
            if (!ParameterValid(e->parameter)) return 0;
            ui->assignParameter = e->parameter;
            ui->assignPicker = e;
            // Centres the 100 wide field under the picker: x = 200 and a width of 60 give 180.
            ui->removeAssignX = e->x + e->w / 2 - kRemoveAssignWidth / 2;
            ui->removeAssignY = e->y + e->h + 4;
            ui->removeAssignW = kRemoveAssignWidth;
            return 0;
        case kUIMessageReset:
            if (instance) ParameterResetGesture(instance, e);
            return 0;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Voice count

void PolyphonyText(uint32_t voiceCount, float mono, float limit, float legato, char out[8]) {
    // 32 stands unless mono mode forces 1 or the limit names a count from 2 to 32.
    int32_t voices = 32;
    if (mono > 0.5f) {
        voices = 1;
    } else {
        // The parameter holds the count plus one, so 9 means 8 voices.
        int32_t n = UIDisplayWhole(limit - 1.0f, -1, 99);
        if (n >= 2 && n <= 32) voices = n;
    }
    // Capping at 99 keeps the text to five characters at most ("99/32"), which leaves room in the
    // 8 bytes for the mark and the terminator.
    uint32_t sounding = voiceCount > 99 ? 99 : voiceCount;
    int length = snprintf(out, 8, "%u/%d", sounding, voices);
    if (legato > 0.5f) {
        // The character after the limit's first digit becomes the mark.
        const char* slash = strchr(out, '/');
        int at = (int)(slash - out) + 2;
        if (at < 7) {
            out[at] = '*';
            // With a one-digit limit the mark lands on the terminator, so a new one is written
            // after it: "3/8" has length 3, the mark goes to index 3 and the zero to index 4.
            if (at >= length) out[at + 1] = 0;
        }
    }
}

uint64_t PolyphonyMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                          void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    switch (message) {
        case kUIMessagePaintContent: {
            // With a label in the high-contrast skin, the label box replaces the voice count and
            // the flash outline altogether.
            if (WidgetHighContrastLabelBox(ui, e)) return 0;
            UIFramebuffer* fb = &ui->framebuffer;
            const float* values = instance->synth.values;
            DisplayFeed& feed = instance->display;
            if (UIIsHighContrast())
                UIFillRectangleLogical(fb, e->x, e->y, e->w, e->h, kHCBlack);
            else
                UIDrawStyleImageRegion(fb, UIStyleImageGet(kStylePageMain), e->x, e->y, e->w, e->h);
            char text[8];
            // The feed's fields are loaded one by one with relaxed order. Each load is whole, but
            // the count, flash and active flag may stem from different moments, so nothing here
            // may rely on them agreeing.
            uint32_t sounding = std::atomic_ref<uint32_t>(feed.voiceCount).load(std::memory_order_relaxed);
            PolyphonyText(sounding, values[kParameterMasterMono], values[kParameterMaximumPolyphonicVoices],
                          values[kParameterLegato], text);
            // The text field ends 15 short of the right edge (4 + w - 19), and the count is
            // centred in what remains.
            TextDraw(fb, text, e->x + 4, e->y, e->w - 19, e->h, UIPaletteColour(PAL_TXT_DEFAULT), kTextAlignCentre,
                     kTextSmall, nullptr);
            float flash = std::atomic_ref<float>(feed.stealFlash).load(std::memory_order_relaxed);
            bool active = std::atomic_ref<uint8_t>(feed.active).load(std::memory_order_relaxed) != 0;
            if (flash > 0.0f && active) {
                // The flash level becomes the outline's opacity, held to 0-255 so that it cannot
                // spill out of the top byte; a level of 1 gives 255.
                uint32_t alpha = (uint32_t)UIDisplayWhole(flash * 255.0f, 0, 255);
                UIDrawRectangleOutline(fb, e->x, e->y, e->w, e->h,
                                       (UIPaletteColour(PAL_PREVIEW_CLIP_BORDER) & 0xFFFFFF) | alpha << 24, 1);
            }
            return 0;
        }
        case kUIMessageActivate: MenuShowFromBuilder(instance, e, VoiceModeMenu); return 0;
        case kUIMessageHighlightQuery:
            if (data && !e->context1) {
                UIHighlightRequest* highlight = Highlight(data);
                highlight->x = 1;
                highlight->y = 1;
                highlight->w = e->w - 2;
                highlight->h = e->h - 2;
            }
            return 0;
        case kUIMessageKindQuery: return AnswerKind(data, 6);
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// XY pad

static float Clamped(float value, float* start) {
    // Past an end, the excess is also taken off the drag's start value, so that the pad responds
    // as soon as the pointer turns back. From a start of 0.5 with a motion worth 0.7, the value
    // 1.2 is returned as 1 and the start becomes 0.3; moving back by 0.1 then gives 0.9 at once.
    if (value > 1.0f) {
        *start += 1.0f - value;
        return 1.0f;
    }
    if (value < 0.0f) {
        *start -= value;
        return 0.0f;
    }
    return value;
}

uint64_t XYPadMessage(SynthState*, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message, void* data) {
    int32_t p = e->parameter;
    // The pad edits two neighbouring parameters, p across and p + 1 upwards, so both must exist or
    // every message is ignored.
    if (!ParameterValid(p) || !ParameterValid(p + 1)) return 0;
    switch (message) {
        case kUIMessagePaint: {
            // Made finite first, because converting NaN or an infinity to an integer below is
            // undefined.
            float x = UIDisplayFinite(UIParameterValue(instance, p));
            float y = UIDisplayFinite(UIParameterValue(instance, p + 1));
            uint32_t colour = UIPaletteColour(PAL_XY_PAD_INDICATOR_LINES);
            // Y is turned round so that 1 is at the top. The 12 is a margin of 5 on both sides
            // plus the line's thickness of 2: at a height of 112, y = 1 gives offset 5 and y = 0
            // gives 105, with the line ending at 107.
            int32_t row = e->y + 5 + (int32_t)((1.0f - y) * (float)(e->h - 12));
            int32_t column = e->x + 5 + (int32_t)(x * (float)(e->w - 12));
            UIFillRectangleLogical(&ui->framebuffer, e->x + 5, row, e->w - 10, 2, colour);
            UIFillRectangleLogical(&ui->framebuffer, column, e->y + 5, 2, e->h - 10, colour);
            // The high-contrast skin has no artwork well around the pad:
            // an outline as around the curves.
            if (UIIsHighContrast()) UIDrawRectangleOutline(&ui->framebuffer, e->x, e->y, e->w, e->h, kHCWhite, 1);
            // A handle where the lines cross, the one a curve's points wear,
            // so that the pad reads as something to grab.
            UIStyleImage* handle = UIStyleImageGet(kStyleCurveHandleEndpoint);
            // Adding 1 aims at the middle of the 2 thick lines. Without a handle image the
            // crossing lines alone mark the position.
            if (handle)
                UIDrawStyleImage(&ui->framebuffer, handle, column + 1 - (int32_t)handle->width / 2,
                                 row + 1 - (int32_t)handle->height / 2, true);
            e->flags |= kUIFlagOwnContextMenu;
            return 0;
        }
        case kUIMessageLeftPress:
            // Both gestures open before any value changes and are closed on release in the reverse
            // order. The start values saved here are what the drag messages add the motion to.
            ParameterGestureBegin(instance, p);
            ParameterGestureBegin(instance, p + 1);
            ui->dragStartValues[0] = UIDisplayFinite(UIParameterValue(instance, p));
            ui->dragStartValues[1] = UIDisplayFinite(UIParameterValue(instance, p + 1));
            ui->relativeDragElement = e;
            return 0;
        case kUIMessageDrag: {
            // A motion of 100 changes the value by 0.5, so the full range takes 200. From 0.4, a
            // horizontal motion of 50 gives 0.65. The vertical motion is subtracted to match the
            // inverted drawing.
            float x = Clamped(ui->dragStartValues[0] + DialDragMotionX(ui) * 0.5f / 100.0f, &ui->dragStartValues[0]);
            float y = Clamped(ui->dragStartValues[1] - DialDragMotionY(ui) * 0.5f / 100.0f, &ui->dragStartValues[1]);
            ParameterSetFromUI(e, instance, p, x);
            ParameterSetFromUI(e, instance, p + 1, y);
            return 0;
        }
        case kUIMessageRelease:
            ParameterGestureEnd(instance, p + 1);
            ParameterGestureEnd(instance, p);
            return 0;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Menu buttons

static uint64_t MenuButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                  void* data, UIStyleImageId image, EditorMenuFunction menu) {
    // The image id is the whole key, since the two menu buttons differ only in their image and the
    // menu they open.
    if (message == kUIMessagePaint) {
        ElementPicturesPaintControl(synth, ui, instance, e, data, &image, sizeof image);
        return 0;
    }
    ParameterControlMessage(synth, ui, instance, e, message, data);
    switch (message) {
        case kUIMessagePaintContent:
            if (!WidgetHighContrastLabelBox(ui, e))
                UIDrawStyleImage(&ui->framebuffer, UIStyleImageGet(image), e->x - 4, e->y, true);
            return 0;
        case kUIMessageHighlightQuery:
            // Only the corner radius is set and the other fields stay as the sender left them. A
            // labelled high-contrast box keeps the radius it was given.
            if (data && !(UIIsHighContrast() && e->context1)) Highlight(data)->radius = 3;
            return 0;
        case kUIMessageActivate: MenuShowFromBuilder(instance, e, menu); return 0;
        case kUIMessageKindQuery: return AnswerKind(data, 8);
        default: return 0;
    }
}

uint64_t PitchBendButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                void* data) {
    return MenuButtonMessage(synth, ui, instance, e, message, data, kStylePitchBendButton, BendRangeMenu);
}

uint64_t GridButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                           void* data) {
    return MenuButtonMessage(synth, ui, instance, e, message, data, kStyleGridButton, GridMenu);
}

// ---------------------------------------------------------------------------
// High-contrast decorations

uint64_t HCGroupMessage(SynthState*, UIState* ui, MyPlugin*, UIElement* e, uint32_t message, void* data) {
    // Answered before the skin is checked, so the group reports its kind even when it draws
    // nothing.
    if (message == kUIMessageKindQuery) return AnswerKind(data, kUIKindLayerRoot);
    if (message != kUIMessagePaint || !UIIsHighContrast()) return 0;
    UIDrawRectangleOutline(&ui->framebuffer, e->x, e->y, e->w, e->h, kHCWhite, 1);
    const char* label = (const char*)e->context1;
    // The text line is 14 high and centred 11 below the group's top, hence 11 - 7; it is inset by
    // 8 on both sides.
    if (label)
        TextDraw(&ui->framebuffer, label, e->x + 8, e->y + 11 - 7, e->w - 16, 14, kHCText,
                 (e->flags & kUIFlagLabelAltPos) ? kTextAlignCentre : kTextAlignLeft, kTextMedium, nullptr);
    return 0;
}

// A label or title given a parameter (the on/off switch of the unit it
// names) dims with the unit's controls while that switch is off.
static bool HCTextDimmed(MyPlugin* instance, const UIElement* e) {
    // Without an instance or a valid parameter, only the element's own disabled flag dims the
    // text.
    return e->disabled || (instance && ParameterValid(e->parameter) && UIParameterValue(instance, e->parameter) < 0.5f);
}

static uint64_t HCTextMessage(MyPlugin* instance, UIState* ui, UIElement* e, uint32_t message, int32_t variant,
                              int32_t height) {
    // Set on any message and in either skin, ahead of the paint test, so the text lets the pointer
    // through even where it is not drawn.
    e->flags |= kUIFlagNoHit; // decorations never take the pointer
    if (message != kUIMessagePaint || !UIIsHighContrast() || !e->context1) return 0;
    TextDraw(&ui->framebuffer, (const char*)e->context1, e->x, e->y, e->w, height,
             HCTextDimmed(instance, e) ? kHCTextDisabled : kHCText,
             (e->flags & kUIFlagLabelAltPos) ? kTextAlignCentre : kTextAlignLeft, variant, nullptr);
    return 0;
}

uint64_t HCLabelMessage(SynthState*, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message, void*) {
    return HCTextMessage(instance, ui, e, message, kTextSmall, 12);
}

uint64_t HCTitleMessage(SynthState*, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message, void*) {
    return HCTextMessage(instance, ui, e, message, kTextLarge, 16);
}

// Draws nothing and answers 0 to every message.
uint64_t ResizePadMessage(SynthState*, UIState*, MyPlugin*, UIElement*, uint32_t, void*) { return 0; }
