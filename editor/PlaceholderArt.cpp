#include "editor/PlaceholderArt.h"

#include <cstring>

#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

namespace {

struct KindImage {
    const char* kind;
    UIStyleImageId image;
    int32_t dx, dy;
};

// Buttons: one image at rest, placed as the kind places it.
const KindImage kButtonImages[] = {
    {"button_delete_unit", kStyleDeleteButton, -2, -1},  {"button_move_unit", kStyleMoveButton, -2, -1},
    {"button_add_effect", kStyleAddButton, -2, -1},      {"button_move_here", kStyleMoveHereButton, -2, -1},
    {"button_settings", kStyleSettingsButton, 0, 0},     {"button_copy", kStyleStateButton, -4, 0},
    {"button_help", kStyleHelpButton, -2, -1},           {"button_bypass_fx", kStyleBypassFXOff, 0, 0},
};

// Controls printed on the page images themselves (the header's, the about
// page's links): nothing over them.
const char* const kPrintedKinds[] = {"button_patch_menu",   "button_next_patch", "button_previous_patch",
                                     "button_patch_author", "info_text",         "link_audio_website",
                                     "link_audio_discord"};

void Draw(UIState* ui, UIStyleImageId id, int32_t x, int32_t y)
{
    UIDrawStyleImage(&ui->framebuffer, UIStyleImageGet(id), x, y, true);
}

bool UnitBackground(UIState* ui, const UIElement* e)
{
    static const UIStyleImageId envelopes[] = {kStyleHeadingEnvelope1, kStyleHeadingEnvelope2, kStyleHeadingEnvelope3};
    static const UIStyleImageId maths[] = {kStyleHeadingMath1, kStyleHeadingMath2};
    static const UIStyleImageId lfos[] = {kStyleHeadingLFO1, kStyleHeadingLFO2, kStyleHeadingLFO3};
    static const UIStyleImageId effects[] = {
        kStyleEffectUnitBackgroundTrancegate, kStyleEffectUnitBackgroundFiveBandEQ,
        kStyleEffectUnitBackgroundBitcrusher, kStyleEffectUnitBackgroundFlanger,
        kStyleEffectUnitBackgroundPatternDelay, kStyleEffectUnitBackgroundDelayLine};
    if (UIIsHighContrast()) return true;
    int32_t which = (int32_t)UIElementValueFloat(e);
    int32_t bx = e->x - 6, by = e->y - 2, hx = e->x + 101, hy = e->y + 11;
    if (which >= 8 && which <= 10) {
        Draw(ui, kStyleBackgroundEnvelopeModulator, bx, by);
        Draw(ui, envelopes[which - 8], hx, hy);
    } else if (which == 13 || which == 14) {
        Draw(ui, kStyleBackgroundMathModulator, bx, by);
        Draw(ui, maths[which - 13], hx, hy);
    } else if (which == 15) {
        Draw(ui, kStyleBackgroundMatrix, bx, by);
    } else if (which >= 18 && which <= 20) {
        Draw(ui, kStyleBackgroundLFOModulator, bx, by);
        Draw(ui, lfos[which - 18], hx, hy);
    } else if (which >= 102 && which <= 197) {
        int32_t kind = (which - 102) % 32;
        Draw(ui, effects[kind < 6 ? kind : 0], e->x, e->y);
    }
    return true;
}

// The tabs at rest (no modulator running): the shown one focused.
bool TabSwitcher(UIState* ui, const UIElement* e)
{
    if (UIIsHighContrast()) return false;
    float which = UIElementValueFloat(e);
    int32_t base = which == 2.0f ? 8 : which == 3.0f ? 13 : 18;
    UIStyleImageId resting = which == 3.0f ? kStyleModulatorButtonNotFocusedFlipped : kStyleModulatorButtonNotFocused;
    for (int32_t k = 0; k < 3; k++) {
        bool shown = (ui->tabMask >> (base + k)) & 1;
        Draw(ui, shown ? kStyleModulatorButtonFocused : resting, e->x, e->y + 46 * k);
    }
    Draw(ui, which == 2.0f ? kStyleModulatorsOverlay1 : which == 3.0f ? kStyleModulatorsOverlay2 : kStyleModulatorsOverlay3,
         e->x, e->y);
    return true;
}

}  // namespace

bool EditorPlaceholderArt(UIState* ui, const UIElement* e, const char* kind)
{
    if (!kind) return false;
    if (!strcmp(kind, "unit_background")) return UnitBackground(ui, e);
    if (!strcmp(kind, "tab_switcher")) return TabSwitcher(ui, e);
    for (const char* printed : kPrintedKinds)
        if (!strcmp(kind, printed)) return true;
    if (UIIsHighContrast()) return false;
    for (const KindImage& button : kButtonImages) {
        if (strcmp(kind, button.kind)) continue;
        Draw(ui, button.image, e->x + button.dx, e->y + button.dy);
        return true;
    }
    return false;
}
