// Synth-panel kinds: unit backgrounds, tab switchers, effect-slot buttons
// and copy buttons.
//
// Sections
//   Shared
//   Unit backgrounds
//   Tab switchers
//   Effect slots
//   Copy buttons
#include "editor/SynthPanel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editor/CurveMenus.h"
#include "editor/Editor.h"
#include "editor/EditorMenus.h"
#include "editor/EffectMenus.h"
#include "editor/ElementPictures.h"
#include "editor/Popups.h"
#include "editor/ValueTypes.h"
#include "editor/Widgets.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "library/WideString.h"
#include "platform/Platform.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIDamage.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

// ---------------------------------------------------------------------------
// Shared

static uint64_t AnswerKind(void* data, uint32_t kind) {
    // The kind goes out both ways, through data when the caller gave a pointer and as the return
    // value, so a query with null data still gets its answer.
    if (data) *(uint32_t*)data = kind;
    return kind;
}

static int32_t Which(const UIElement* e) {
    // An element's number is kept as a float. NaN, infinities, negatives and values from 1000 up
    // give -1, which also keeps the cast inside int32_t, since converting an out-of-range float is
    // undefined. A fraction is cut off: 9.7 gives 9.
    float which = UIElementValueFloat(e);
    return std::isfinite(which) && which >= 0.0f && which < 1000.0f ? (int32_t)which : -1;
}

static void DrawImage(UIState* ui, UIStyleImageId id, int32_t x, int32_t y) {
    UIDrawStyleImage(&ui->framebuffer, UIStyleImageGet(id), x, y, true);
}

static void SetHighlight(void* data, int32_t w, int32_t h, int32_t radius) {
    // The rectangle is relative to the element, hence the zero origin. Null data leaves nothing to
    // fill in.
    if (!data) return;
    UIHighlightRequest* request = (UIHighlightRequest*)data;
    request->x = 0;
    request->y = 0;
    request->w = w;
    request->h = h;
    request->radius = radius;
}

// ---------------------------------------------------------------------------
// Unit backgrounds

uint64_t UnitBackgroundMessage(SynthState*, UIState* ui, MyPlugin*, UIElement* e, uint32_t message, void* data) {
    if (message == kUIMessageKindQuery) return AnswerKind(data, kUIKindPlain);
    // High contrast has no picture backgrounds at all, so the paint ends here.
    if (message != kUIMessagePaint || !ui || UIIsHighContrast()) return 0;
    if (ui->editor && ui->editor->ground.unitsDrawn) return 0; // the frame's ground shows it
    // For modulators the number is the same as the unit's bit in tabMask (8-10, 13-15, 18-20).
    // From kEffectUnitFirst on it names an effect unit instead. Other numbers, including the -1 of
    // an unusable value, draw nothing.
    int32_t which = Which(e);
    static const UIStyleImageId envelopeHeadings[] = {kStyleHeadingEnvelope1, kStyleHeadingEnvelope2,
                                                      kStyleHeadingEnvelope3};
    static const UIStyleImageId lfoHeadings[] = {kStyleHeadingLFO1, kStyleHeadingLFO2, kStyleHeadingLFO3};
    static const UIStyleImageId effects[] = {
        kStyleEffectUnitBackgroundTrancegate,   kStyleEffectUnitBackgroundFiveBandEQ,
        kStyleEffectUnitBackgroundBitcrusher,   kStyleEffectUnitBackgroundFlanger,
        kStyleEffectUnitBackgroundPatternDelay, kStyleEffectUnitBackgroundDelayLine};
    // The modulator pictures reach 6 units left of and 2 above the element, and the heading is a
    // separate picture laid over the background, so it has to be drawn second. Effect backgrounds
    // use the element's own corner.
    int32_t bx = e->x - 6, by = e->y - 2, hx = e->x + 101, hy = e->y + 11;
    if (which >= 8 && which <= 10) {
        DrawImage(ui, kStyleBackgroundEnvelopeModulator, bx, by);
        DrawImage(ui, envelopeHeadings[which - 8], hx, hy);
    } else if (which == 13 || which == 14) {
        DrawImage(ui, kStyleBackgroundMathModulator, bx, by);
        DrawImage(ui, which == 13 ? kStyleHeadingMath1 : kStyleHeadingMath2, hx, hy);
    } else if (which == 15) {
        DrawImage(ui, kStyleBackgroundMatrix, bx, by);
    } else if (which >= 18 && which <= 20) {
        DrawImage(ui, kStyleBackgroundLFOModulator, bx, by);
        DrawImage(ui, lfoHeadings[which - 18], hx, hy);
    } else if (which >= kEffectUnitFirst && which <= 197) {
        // Units are numbered instance by instance, kEffectInstanceStride apart, so the remainder
        // is the kind whichever instance it is. A remainder past the last kind falls back to the
        // first picture. The effects table must have an entry for every kind below
        // kEffectKindCount, in the order of the kinds.
        int32_t kind = (which - kEffectUnitFirst) % kEffectInstanceStride;
        DrawImage(ui, effects[kind < kEffectKindCount ? kind : 0], e->x, e->y);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Tab switchers

static int32_t BaseBit(float which) { return which == 2.0f ? 8 : which == 3.0f ? 13 : 18; }

uint32_t TabMaskAfterPress(uint32_t mask, float which, int32_t k) {
    // Example: which 2 has base 8, so pressing k = 1 clears bits 8-17 and sets bit 9, Envelope 2.
    // With which 3 the base is 13 and the same area is cleared, so an open envelope tab gives way
    // to the math or matrix tab. The LFO switcher has base 18 and replaces only bits 18-20.
    int32_t base = BaseBit(which);
    // A press on the very bottom edge works out as k = 3. Unclamped, it would set a bit outside
    // this switcher's three.
    k = std::clamp(k, 0, 2);
    mask &= ~(7u << base);
    if (base != 18) mask &= ~kTabSharedAreaBits;
    return mask | 1u << (base + k);
}

namespace {

// The destinations of a tab's modulator (parameter indexes; -1 ends).
void TabDestinations(int32_t bit, int32_t out[18]) {
    char name[64];
    int32_t n = 0;
    auto add = [&](const char* text) {
        // Destinations are looked up by their long names, so renaming a parameter in the table
        // makes it drop out here without an error. Names that are not found are skipped, which
        // keeps the found ones packed at the front of out.
        int p = ParameterFindByLongName(text);
        if (p >= 0 && n < 18) out[n++] = p;
    };
    // The unit's number in the name comes from the bit: bit 9 minus 7 is "Envelope 2", bit 14
    // minus 12 is "Math 2", bit 20 minus 17 is "LFO 3".
    if (bit >= 8 && bit <= 10) {
        for (int32_t a = 1; a <= 3; a++)
            snprintf(name, sizeof name, "Envelope %d Assignment %d Destination", bit - 7, a), add(name);
    } else if (bit == 13 || bit == 14) {
        for (int32_t a = 1; a <= 3; a++)
            snprintf(name, sizeof name, "Math %d Assignment %d Destination", bit - 12, a), add(name);
    } else if (bit == 15) {
        for (int32_t a = 1; a <= 18; a++) snprintf(name, sizeof name, "Matrix Destination %d", a), add(name);
    } else if (bit >= 18 && bit <= 20) {
        for (int32_t a = 1; a <= 3; a++)
            snprintf(name, sizeof name, "LFO %d Assignment %d Destination", bit - 17, a), add(name);
    }
    // The rest is filled with -1, so the caller can walk all 18 entries whatever the modulator
    // has.
    for (int32_t i = n; i < 18; i++) out[i] = -1;
}

// Gives the line colour and the shade colour of a modulator's graph. The palette must keep the two
// colours of a modulator side by side and the modulators of a family in order: bit 9 reads
// PAL_MOD_ENV_1_COL_1 + 2 and + 3. The matrix, bit 15, has no colours and returns false, so its
// tab gets no graph.
bool TabColours(int32_t bit, uint32_t* first, uint32_t* second) {
    int32_t index;
    if (bit >= 8 && bit <= 10)
        index = PAL_MOD_ENV_1_COL_1 + 2 * (bit - 8);
    else if (bit == 13 || bit == 14)
        index = PAL_MOD_MATH_1_COL_1 + 2 * (bit - 13);
    else if (bit >= 18 && bit <= 20)
        index = PAL_MOD_LFO_1_COL_1 + 2 * (bit - 18);
    else
        return false;
    *first = UIPaletteColour((UIPaletteIndex)index);
    *second = UIPaletteColour((UIPaletteIndex)(index + 1));
    return true;
}

uint32_t TowardWhite(uint32_t colour, float t) {
    // Each channel moves the fraction t of its way to 255: 64 at t = 0.5 becomes 159. The cast
    // binds before the shift, so the channel is whole before it is moved into place. Alpha is
    // always full in the result.
    auto channel = [&](int shift) {
        float c = (float)((colour >> shift) & 0xFF);
        return (uint32_t)(c + (255.0f - c) * t) << shift;
    };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

// Everything a tab column shows: also the key of its kept picture, so it is
// cleared whole before it is filled.
struct TabColumn {
    struct { // words only: no padding bytes in the key
        int32_t x, y, w, h;
        int32_t base;
        uint32_t highContrast;
        uint32_t visible[3], inUse[3], hinted[3];
        uint32_t first[3], second[3]; // the history's colours
        uint32_t background, activeLine, hint;
        uint32_t historyIndex; // 0 while no tab shows a history
        float history[3][kDisplayHistoryLength];
    } key;
    // Only needed for drawing. It stays outside the key, because ElementPicturesPaint is given
    // just the key's bytes to tell whether the picture still holds.
    UIState* ui;
};

// The modulator's recent history over tab k: a shaded graph that scrolls.
void PaintHistory(const TabColumn& column, int32_t k) {
    uint32_t first = column.key.first[k], second = column.key.second[k];
    UIFramebuffer* fb = &column.ui->framebuffer;
    int32_t scale = UIScaleGet();
    // The graph is drawn in real pixels, not design units, so it has one sample column per pixel.
    // The scale is a percentage: at 150 a tab 46 units high is 69 pixels.
    int32_t left = column.key.x * scale / 100, width = column.key.w * scale / 100;
    float top = (float)((column.key.y + kTabHeight * k) * scale / 100), height = (float)(kTabHeight * scale / 100);
    const float* history = column.key.history[k];
    uint32_t index = column.key.historyIndex % (uint32_t)kDisplayHistoryLength;
    // UIBlendPixel gets a bare pixel pointer and can't record what changed, so the whole graph is
    // marked here beforehand.
    UIDamageMark(fb, left, (int64_t)top, (int64_t)left + width, (int64_t)(top + height) + 1);
    float previous = -1.0f;
    for (int32_t i = 0; i < width; i++) {
        // The history is a ring and index is the next place to be written, so the right edge shows
        // the newest sample. With a width of 80 at scale 100, the last column, i = 79, reads index
        // - 1 and the first reads index - 80. A negative place wraps round once; whatever is still
        // outside the ring is left blank.
        int32_t at = i * 100 / scale - column.key.w + (int32_t)index;
        if (at < 0) at += kDisplayHistoryLength;
        if (at < 0 || at >= kDisplayHistoryLength) continue;
        float s = std::clamp(history[at], 0.0f, 1.0f);
        // std::clamp passes NaN through, as its comparisons are false, so NaN is caught here and
        // drawn as 0.
        if (!(s == s)) s = 0.0f;
        // The value uses the middle 60 % of the tab, which keeps the line off its edges: in a tab
        // 46 pixels high, 1 lies 9.2 pixels below the top and 0 lies 36.8 below it.
        float row = top + (1.0f - (0.2f + 0.6f * s)) * height;
        float fraction = (float)i / (float)width;
        // The oldest quarter fades in from the left: a tenth of the way across, the opacity is 102
        // of 255.
        float opacity = fraction < 0.25f ? fraction * 4.0f * 255.0f : 255.0f;
        // The newest end glows: the line turns from its own colour to white between 83 % and 94 %
        // of the width and stays white after that.
        uint32_t line = fraction > 0.94f   ? 0xFFFFFFFF
                        : fraction > 0.83f ? TowardWhite(first, (fraction - 0.83f) / 0.11f)
                                           : first;
        int32_t x = left + i;
        // Columns off the framebuffer are skipped before any pixel address is formed; the loop
        // below does the same for rows.
        if (x < 0 || x >= (int32_t)fb->width) continue;
        for (int32_t y = (int32_t)top; y < (int32_t)(top + height) && y < (int32_t)fb->height; y++) {
            if (y < 0) continue;
            float depth = ((float)y - top) / height;
            // The shade grows stronger downwards and is a fifth stronger from the line down, so
            // the area under the curve stands out: halfway down it is 0.5 above the line and 0.7
            // below it, times the column's opacity.
            float a = (float)y < row ? opacity * depth : opacity * std::min(depth + 0.2f, 1.0f);
            UIBlendPixel(fb->pixels + (size_t)y * fb->width + x, second, (uint32_t)std::clamp(a, 0.0f, 255.0f));
        }
        // Each column's line runs from the previous row to its own, so steep changes stay
        // connected. The first column has no previous row, shown by -1, and starts at its own.
        // Below scale 200 the line is one pixel thick, and the max keeps it from vanishing below
        // 100.
        float from = previous < 0.0f ? row : previous;
        int32_t y0 = (int32_t)std::min(from, row), y1 = (int32_t)std::max(from, row) + std::max(1, scale / 100);
        UIFillRectangle(fb, x, y0, 1, y1 - y0, (line & 0xFFFFFF) | ((uint32_t)opacity << 24));
        previous = row;
    }
}

void PaintTabColumn(void* context) {
    // Draws from the key alone, with ui as the target. Anything new that affects the picture must
    // go into the key as well, or a kept picture would go on showing the old state.
    const TabColumn& column = *(const TabColumn*)context;
    UIState* ui = column.ui;
    int32_t x = column.key.x, base = column.key.base;
    bool highContrast = column.key.highContrast != 0;
    // The math and matrix column is mirrored: its active line is on the left edge, where the other
    // two have it at x + 76, the last 4 of the 80 units.
    bool flipped = base == 13;
    for (int32_t k = 0; k < 3; k++) {
        int32_t y = column.key.y + kTabHeight * k;
        bool visible = column.key.visible[k] != 0, inUse = column.key.inUse[k] != 0;
        if (highContrast) {
            if (visible) UIFillRectangleLogical(&ui->framebuffer, x, y, kTabWidth, kTabHeight, 0xFF007F00);
            UIDrawRectangleOutline(&ui->framebuffer, x, y, kTabWidth, kTabHeight, 0xFF00FF00, 1);
        } else if (!inUse) {
            // A tab without a graph shows its plain button. One with a graph gets a flat
            // background first, and the focused picture and active line only when it is the open
            // tab.
            DrawImage(ui,
                      visible   ? kStyleModulatorButtonFocused
                      : flipped ? kStyleModulatorButtonNotFocusedFlipped
                                : kStyleModulatorButtonNotFocused,
                      x, y);
        } else {
            UIFillRectangleLogical(&ui->framebuffer, x, y, kTabWidth, kTabHeight, column.key.background);
            if (visible) {
                DrawImage(ui, kStyleModulatorButtonFocused, x, y);
                UIFillRectangleLogical(&ui->framebuffer, flipped ? x : x + 76, y, 4, kTabHeight,
                                       column.key.activeLine);
            }
        }
        // The graph goes over the button and under the overlay picture drawn after the loop;
        // another order would hide one of them or run the graph over the overlay.
        if (inUse) PaintHistory(column, k);
    }
    if (!highContrast)
        DrawImage(ui,
                  base == 8    ? kStyleModulatorsOverlay1
                  : base == 13 ? kStyleModulatorsOverlay2
                               : kStyleModulatorsOverlay3,
                  x, column.key.y);
    // Target hints: hidden tabs whose modulator drives the hovered control.
    for (int32_t k = 0; k < 3; k++) {
        if (!column.key.hinted[k]) continue;
        uint32_t colour = column.key.hint;
        int32_t y = column.key.y + kTabHeight * k;
        // Four strips make a border 3 units thick. The side strips are 40 high and start 3 down,
        // so they meet the top and bottom strips without overlapping and no corner is blended
        // twice.
        UIFillRectangleLogical(&ui->framebuffer, x, y, kTabWidth, 3, colour);
        UIFillRectangleLogical(&ui->framebuffer, x, y + kTabHeight - 3, kTabWidth, 3, colour);
        UIFillRectangleLogical(&ui->framebuffer, x, y + 3, 3, kTabHeight - 6, colour);
        UIFillRectangleLogical(&ui->framebuffer, x + kTabWidth - 3, y + 3, 3, kTabHeight - 6, colour);
    }
}

// True when a hidden tab's modulator drives the hovered control.
bool TabHinted(const SynthState* synth, const UIState* ui, int32_t bit) {
    const UIElement* hovered = ui->hovered;
    // No hint is given while assignParameter holds a parameter, when nothing with a parameter is
    // hovered, or when the tab is already open.
    if (ui->assignParameter >= 0 || !hovered || hovered->parameter < 0 || ((ui->tabMask >> bit) & 1)) return false;
    int32_t destinations[18];
    TabDestinations(bit, destinations);
    // A destination's value is the target's parameter index plus one: the modulator drives
    // parameter 41 when the value is 42. A value of 0 therefore matches no control. The -1 entries
    // must be skipped before they index values.
    for (int32_t d : destinations)
        if (d >= 0 && synth->values[d] == (float)(hovered->parameter + 1)) return true;
    return false;
}

} // namespace

uint64_t TabSwitcherMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                            void* data) {
    if (message == kUIMessageKindQuery) return AnswerKind(data, kUIKindPlain);
    if (!ui) return 0;
    float which = UIElementValueFloat(e);
    int32_t base = BaseBit(which);
    if (message == kUIMessageLeftPress && data) {
        const UIPointerData* pointer = (const UIPointerData*)data;
        // The element's height is split into thirds: in one 138 high, a press 100 below the top
        // gives 300 / 138 = 2, the third tab. A height of zero would divide by zero, so it counts
        // as the first tab.
        int32_t k = e->h > 0 ? (pointer->y - e->y) * 3 / e->h : 0;
        ui->tabMask = TabMaskAfterPress(ui->tabMask, which, k);
        ui->dirty = 1;
        return 1;
    }
    if (message != kUIMessagePaint || !instance || !synth) return 0;
    const DisplayFeed& feed = instance->display;
    static TabColumn column; // kept between paints: 1.6 kB that need not be on the stack
    memset(&column.key, 0, sizeof column.key);
    column.ui = ui;
    bool highContrast = UIIsHighContrast();
    // The values follow the order of the key's fields, so a field added or moved there must be
    // added or moved here. The empty braces are the per-tab arrays, filled in below.
    column.key = {e->x, e->y, e->w, e->h, base, highContrast ? 1u : 0u, {}, {}, {}, {}, {},
                  UIPaletteColour(PAL_PREVIEW_BACKGROUND_NORMAL), UIPaletteColour(PAL_TAB_ACTIVE_LINE),
                  UIPaletteColour(PAL_TARGET_HINT_BORDER_BRIGHT), 0, {}};
    for (int32_t k = 0; k < 3; k++) {
        // The feed counts its slots from bit 8, so Envelope 1 is slot 0 and LFO 3 is slot 12. The
        // count is checked before modulatorInUse is indexed.
        int32_t bit = base + k, slot = bit - 8;
        column.key.visible[k] = (ui->tabMask >> bit) & 1;
        column.key.hinted[k] = TabHinted(synth, ui, bit) ? 1 : 0;
        bool inUse = slot < kDisplayUnitSlotCount && feed.modulatorInUse[slot];
        uint32_t first, second;
        // A tab that is idle or has no colours keeps its zeros. While this holds for all three,
        // historyIndex stays 0 too, and the key doesn't change as the render moves on.
        if (!inUse || !TabColours(bit, &first, &second)) continue;
        // In high contrast the modulator's own colours give way to a white line over black
        // shading.
        if (highContrast) first = 0xFFFFFFFF, second = 0xFF000000;
        column.key.inUse[k] = 1;
        column.key.first[k] = first;
        column.key.second[k] = second;
        // std::atomic_ref wants a non-const object, hence the const_cast; the feed is only read.
        // Relaxed loads give whole values but no order between the index and the samples, which is
        // enough for a picture and must not be relied on for more.
        column.key.historyIndex =
            std::atomic_ref<uint32_t>(const_cast<uint32_t&>(feed.historyIndex)).load(std::memory_order_relaxed);
        // The render writes the history while it is drawn: a copy.
        for (int32_t i = 0; i < kDisplayHistoryLength; i++)
            column.key.history[k][i] = std::atomic_ref<float>(const_cast<float&>(feed.modulatorHistory[slot][i]))
                                           .load(std::memory_order_relaxed);
    }
    ElementPicturesPaint(ui, e, &column.key, sizeof column.key, PaintTabColumn, &column);
    return 0;
}

// ---------------------------------------------------------------------------
// Effect slots

void EffectEnableSync(SynthState* synth, MyPlugin* instance) {
    if (!synth || !instance) return;
    for (int32_t code = 0; code < kEffectCodeCount; code++) {
        int32_t enable = EffectEnableParameter(code);
        // Codes without an enable parameter have nothing to keep in step.
        if (enable < 0) continue;
        float now = synth->values[enable];
        // An enable value is snapped to 0 or 1 at 0.5, and a unit in no slot always gets 0. For a
        // unit in a slot, 0.7 becomes 1 and 0.2 becomes 0. Putting a unit into a slot doesn't
        // switch it on by itself.
        float wanted = EffectSlotHolding(synth, code) >= 0 && now >= 0.5f ? 1.0f : 0.0f;
        // No element is passed, because the change doesn't come from a control of this parameter.
        if (now != wanted) ParameterSetFromUI(nullptr, instance, enable, wanted);
    }
}

// The slot (0-2) that holds the effect unit of an effect panel's button.
static int32_t SlotOfUnit(const SynthState* synth, const UIElement* e) {
    // An unusable element value is -1 from Which, so code falls below zero and the answer is -1,
    // as for a unit that no slot holds.
    int32_t code = Which(e) - kEffectUnitFirst;
    return code >= 0 && code < kEffectCodeCount ? EffectSlotHolding(synth, code) : -1;
}

static bool MovePopupOpen(const UIState* ui) { return ui->popupId == kPopupMoveEffect && ui->popup; }

// The common part of the effect-slot buttons: the pressed rectangle, the
// kind, and the image (or the high-contrast label box).
static uint64_t SlotButton(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                           void* data, UIStyleImageId image, int32_t pressedW, int32_t pressedH) {
    // The shared control handling sees the message first; the switch then adds what is special to
    // these buttons. The callers deal with activation themselves after this returns.
    ParameterControlMessage(synth, ui, instance, e, message, data);
    switch (message) {
        case kUIMessageKindQuery: return AnswerKind(data, 8);
        case kUIMessageHighlightQuery:
            // In high contrast the add button is a plain rectangle, so its highlight has square
            // corners.
            SetHighlight(data, pressedW, pressedH, UIIsHighContrast() && image == kStyleAddButton ? 0 : 2);
            return 0;
        case kUIMessagePaintContent:
            if (!WidgetHighContrastLabelBox(ui, e)) DrawImage(ui, image, e->x - 2, e->y - 1);
            return 0;
        default: return 0;
    }
}

uint64_t DeleteUnitButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                 void* data) {
    uint64_t answer = SlotButton(synth, ui, instance, e, message, data, kStyleDeleteButton, 45, 19);
    if (message != kUIMessageActivate || !synth) return answer;
    int32_t slot = SlotOfUnit(synth, e);
    // Zero empties the slot. The sync has to follow, since it looks at the slots to find the units
    // that must be switched off.
    if (slot >= 0) ParameterSetFromUI(nullptr, instance, kParameterEffectSlot1 + slot, 0.0f);
    EffectEnableSync(synth, instance);
    return 0;
}

uint64_t MoveUnitButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                               void* data) {
    uint64_t answer = SlotButton(synth, ui, instance, e, message, data, kStyleMoveButton, 45, 19);
    if (message != kUIMessageActivate || !synth || !ui) return answer;
    int32_t slot = SlotOfUnit(synth, e);
    if (slot < 0 || !ui->editor) {
        EffectEnableSync(synth, instance);
        return 0;
    }
    // Remembered for MoveHereButtonMessage, which does the actual move. It is set before the popup
    // opens, so the popup's buttons find it in place.
    ui->editor->moveSourceSlot = slot;
    PopupOpen(ui, kPopupMoveEffect);
    return 0;
}

uint64_t AddEffectButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                void* data) {
    // While the move popup is open the add button isn't painted; its other messages still go
    // through.
    if (ui && MovePopupOpen(ui) && (message == kUIMessagePaint || message == kUIMessagePaintContent)) return 0;
    // Drawn here and returned, so SlotButton adds neither its label box nor its picture on top.
    if (message == kUIMessagePaintContent && ui && UIIsHighContrast()) {
        UIDrawRectangleOutline(&ui->framebuffer, e->x, e->y, e->w, e->h, 0xFF00FF00, 1);
        TextDraw(&ui->framebuffer, "Add Effect", e->x, e->y, e->w, e->h, 0xFFFFFF, kTextAlignCentre, kTextSmall,
                 nullptr);
        return 0;
    }
    uint64_t answer = SlotButton(synth, ui, instance, e, message, data, kStyleAddButton, 74, 21);
    if (message == kUIMessageActivate) MenuShowFromBuilder(instance, e, AddEffectMenu);
    return answer;
}

uint64_t MoveHereButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                               void* data) {
    uint64_t answer = SlotButton(synth, ui, instance, e, message, data, kStyleMoveHereButton, 74, 19);
    if (message != kUIMessageActivate || !synth || !ui || !ui->editor) return answer;
    // This button's own value is the slot it stands for, 0-2, not a unit number as on the delete
    // and move buttons.
    int32_t source = ui->editor->moveSourceSlot, target = Which(e);
    if (source >= 0 && source < kEffectSlotCount && target >= 0 && target < kEffectSlotCount && source != target) {
        // Both slots are read before either is written, or the swap would lose one unit. If slot 0
        // holds 3 and slot 1 is empty, moving 0 to 1 leaves 0 and 3. Enable values need no sync,
        // as the same units are still held.
        float moved = std::trunc(UIDisplayFinite(synth->values[kParameterEffectSlot1 + source]));
        float other = synth->values[kParameterEffectSlot1 + target];
        ParameterSetFromUI(nullptr, instance, kParameterEffectSlot1 + source, other);
        ParameterSetFromUI(nullptr, instance, kParameterEffectSlot1 + target, moved);
    }
    // Done whether or not anything moved, so choosing the source slot itself just ends the move
    // and goes back to the main popup.
    ui->editor->moveSourceSlot = -1;
    PopupOpen(ui, kPopupMain);
    return 0;
}

// ---------------------------------------------------------------------------
// List pickers

void ValueMenuItemChosen(MenuContext* context) {
    UIElement* e = context->element;
    // The items are numbered from 0 and the values from 1, so choosing item 4 sets 5.
    if (e && e->parameter >= 0 && e->parameter < kParameterCount)
        ParameterSetFromUI(e, context->instance, e->parameter, (float)context->chosen + 1.0f);
}

void DescribedValueMenuItemChosen(MenuContext* context) {
    UIElement* e = context->element;
    // 0xFFFFFFFF marks an entry whose name was not found. Choosing it must not reach the
    // parameter, where it would become a huge number.
    if (context->chosen == 0xFFFFFFFFu || !e || e->parameter < 0 || e->parameter >= kParameterCount) return;
    ParameterSetFromUI(e, context->instance, e->parameter, (float)context->chosen);
}

static float PickerValue(MyPlugin* instance, const UIElement* e) {
    // Without a valid parameter the value is 0. In ValueMenuShow that compares as -1, so no item
    // is checked.
    return e->parameter >= 0 && e->parameter < kParameterCount ? instance->synth.values[e->parameter] : 0.0f;
}

void ValueMenuShow(MyPlugin* instance, UIElement* e, const char32_t* const* texts, uint32_t count, bool sort) {
    if (!instance || !e || !texts) return;
    std::vector<MenuItem> items;
    float value = PickerValue(instance, e);
    for (uint32_t i = 0; i < count; i++) {
        const char32_t* text = texts[i] ? texts[i] : U"";
        if (text[0] == U'-') {
            text++;
            // Sorted menus have no groups to set apart.
            if (!sort) items.push_back(MenuItem{nullptr, nullptr, 0, 1, 0, 0, 0, 0, 0});
        }
        MenuItem item = {};
        item.title = text;
        // The tag is the index in texts, taken before sorting, so the choice still means the same
        // value wherever the item ends up.
        item.tag = i;
        item.checked = value - 1.0f == (float)i;
        items.push_back(item);
    }
    if (sort) {
        std::stable_sort(items.begin(), items.end(), [](const MenuItem& a, const MenuItem& b) {
            return StringCompareNatural32(a.title, b.title) < 0;
        });
        // Breaks fall on items 24, 48 and so on: 60 items make columns of 24, 24 and 12, and
        // exactly 24 stay in one.
        if (items.size() >= 25)
            for (size_t i = 24; i < items.size(); i += 24) items[i].columnBreak = 1;
    }
    PlatformMenuShow2(instance, e, items.data(), items.size(), ValueMenuItemChosen, nullptr, true, false);
}

void ValueMenuShowDescribed(MyPlugin* instance, UIElement* e, const char32_t* const* texts, uint32_t count,
                            const char32_t* described) {
    if (!instance || !e || !described) return;
    std::vector<MenuItem> items;
    float value = PickerValue(instance, e);
    auto find = [&](const char32_t* text, size_t length) -> int64_t {
        for (uint32_t i = 0; i < count && texts; i++) {
            const char32_t* item = texts[i] ? texts[i] : U"";
            // The text is a stretch of the description with no terminator of its own, so the
            // lengths must match before the characters are compared. The result is the index plus
            // one, which is the parameter value itself.
            if (WCharStringLength(item) == length && std::equal(item, item + length, text)) return (int64_t)i + 1;
        }
        return -1;
    };
    const char32_t* at = described;
    while (*at) {
        const char32_t* end = at;
        while (*end && *end != U'|' && *end != U']') end++;
        // The first '*' splits the entry. In "Up*Octave up|Down" the first entry is titled "Octave
        // up" and gets the value of "Up"; the second has no star, so "Down" is both title and
        // name.
        const char32_t* star = at;
        while (star < end && *star != U'*') star++;
        const char32_t* title = star < end ? star + 1 : at;
        size_t titleLength = (size_t)(end - title);
        int64_t tag = star < end ? find(at, (size_t)(star - at)) : -1;
        if (tag < 0) tag = find(title, titleLength);
        // The title ends at a '|' or ']' inside the description, not at a zero, so it needs a
        // terminated copy. If the allocation fails, just this entry is left out.
        char32_t* owned = (char32_t*)malloc((titleLength + 1) * sizeof(char32_t));
        if (owned) {
            std::copy(title, end, owned);
            owned[titleLength] = 0;
            MenuItem item = {};
            item.ownedTitle = owned;
            // Here the tag is already the value, so DescribedValueMenuItemChosen adds nothing to
            // it, unlike ValueMenuItemChosen.
            item.tag = tag < 0 ? 0xFFFFFFFFu : (uint64_t)tag;
            item.checked = tag >= 0 && value == (float)tag;
            items.push_back(item);
        }
        if (*end == U']') items.push_back(MenuItem{nullptr, nullptr, 0, 1, 0, 0, 0, 0, 0});
        // Steps over the '|' or ']'. At the end of the text it stays on the terminator, which ends
        // the loop.
        at = *end ? end + 1 : end;
    }
    PlatformMenuShow2(instance, e, items.data(), items.size(), DescribedValueMenuItemChosen, nullptr, true, false);
}

static uint64_t ListPicker(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                           void* data) {
    ParameterControlMessage(synth, ui, instance, e, message, data);
    // Without a usable parameter there is no value type to look up, but the kind must still be
    // answered.
    if (!synth || e->parameter < 0 || e->parameter >= kParameterCount)
        return message == kUIMessageKindQuery ? AnswerKind(data, 6) : 0;
    const ValueType* type = ValueTypeRowOfParameter(synth->values, e->parameter);
    switch (message) {
        case kUIMessageKindQuery: return AnswerKind(data, 6);
        case kUIMessageHighlightQuery: SetHighlight(data, e->w, e->h, 0); return 0;
        case kUIMessagePaintContent: {
            if (!ui || !type) return 0;
            bool highContrast = UIIsHighContrast();
            if (highContrast && !e->context1)
                UIDrawRectangleOutline(&ui->framebuffer, e->x, e->y, e->w, e->h, e->disabled ? 0x4F00FF00 : 0xFF00FF00,
                                       1);
            const char* text = ValueTypeItemText(type, synth->values[e->parameter]);
            // A leading '-' only asks for a separator in menus and is not part of the name.
            if (text[0] == '-') text++;
            uint32_t colour = highContrast
                                  ? 0xFFFFFF
                                  : UIPaletteColour(e->disabled ? PAL_TXT_MAIN_LABEL_DISABLED : PAL_TXT_MAIN_LABEL);
            TextDraw(&ui->framebuffer, text, e->x + 6, e->y, e->w - 12, e->h, colour, kTextAlignCentre, kTextSmall,
                     nullptr);
            return 0;
        }
        case kUIMessageActivate:
            // The plain list below stops at the smaller of the type's maximum and its number of
            // names, so it neither offers values out of range nor reads past the names.
            if (!type || e->disabled) return 0;
            // The pitch-quantise type describes its items; the sources are
            // the list that is sorted.
            if (type->itemsText && type->itemsText[0])
                ValueMenuShowDescribed(instance, e, type->itemNamesWide, type->itemCount, type->itemsText);
            else
                ValueMenuShow(instance, e, type->itemNamesWide, std::min(type->maximum, type->itemCount), true);
            return 0;
        default: return 0;
    }
}

uint64_t ListPickerMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                           void* data) {
    return ListPicker(synth, ui, instance, e, message, data);
}

uint64_t PitchQuantizePickerMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                                    void* data) {
    return ListPicker(synth, ui, instance, e, message, data);
}

// ---------------------------------------------------------------------------
// Copy buttons

static EditorMenuFunction CopyMenuOf(int32_t which) {
    switch (which) {
        case 0: return CopyMenuGenerator1;
        case 1: return CopyMenuGenerator2;
        case 8: return CopyMenuEnvelope1;
        case 9: return CopyMenuEnvelope2;
        case 10: return CopyMenuEnvelope3;
        // Any other unit goes by its curve menu. The result may be null, so the caller tests it
        // before showing anything.
        default: return CurveMenuForUnit(which);
    }
}

uint64_t CopyButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* e, uint32_t message,
                           void* data) {
    // Painting ends here, ahead of the shared control handling. What the button looks like is
    // settled in the paint-content case below.
    if (message == kUIMessagePaint) {
        // The image or the label box: nothing besides what every control's
        // picture holds.
        ElementPicturesPaintControl(synth, ui, instance, e, data, nullptr, 0);
        return 0;
    }
    ParameterControlMessage(synth, ui, instance, e, message, data);
    switch (message) {
        case kUIMessageKindQuery: return AnswerKind(data, 8);
        case kUIMessageHighlightQuery: SetHighlight(data, e->w, e->h, 3); return 0;
        case kUIMessagePaintContent:
            if (!WidgetHighContrastLabelBox(ui, e)) DrawImage(ui, kStyleStateButton, e->x - 4, e->y);
            return 0;
        case kUIMessageActivate:
            if (EditorMenuFunction menu = CopyMenuOf(Which(e))) MenuShowFromBuilder(instance, e, menu);
            return 0;
        default: return 0;
    }
}
