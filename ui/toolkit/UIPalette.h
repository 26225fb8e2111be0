// The skin's palette: 104 named colours that every screen of the editor
// draws with. The names are the keys of a custom skin's palette.ini and of
// the UI definition file; the defaults are the built-in skin's. The runtime
// colours are reloaded with the skin and are process-wide. Main thread only.
//
// Channel order: the defaults are written as alpha, red, green, blue from the
// top byte; the runtime colours are in the framebuffer's order (alpha on top,
// red in the lowest byte), so loading the defaults exchanges red and blue.
// Text colours have alpha 0 because text drawing ignores alpha.
#pragma once

#include <cstdint>

constexpr int32_t kUIPaletteCount = 104;

enum UIPaletteIndex : int32_t {
    PAL_ACCENT_COLOR = 0,
    PAL_MOD_ENV_1_COL_1,
    PAL_MOD_ENV_1_COL_2,
    PAL_MOD_ENV_2_COL_1,
    PAL_MOD_ENV_2_COL_2,
    PAL_MOD_ENV_3_COL_1,
    PAL_MOD_ENV_3_COL_2,
    PAL_MOD_MATH_1_COL_1,
    PAL_MOD_MATH_1_COL_2,
    PAL_MOD_MATH_2_COL_1,
    PAL_MOD_MATH_2_COL_2,
    PAL_MOD_LFO_1_COL_1,
    PAL_MOD_LFO_1_COL_2,
    PAL_MOD_LFO_2_COL_1,
    PAL_MOD_LFO_2_COL_2,
    PAL_MOD_LFO_3_COL_1,
    PAL_MOD_LFO_3_COL_2,
    PAL_MATH_MOD_CURVE_LINE,
    PAL_MATH_MOD_CURVE_SHADE,
    PAL_LFO_MOD_CURVE_LINE,
    PAL_LFO_MOD_CURVE_SHADE,
    PAL_GEN_0_CURVE_LINE,
    PAL_GEN_0_CURVE_SHADE,
    PAL_GEN_1_CURVE_LINE,
    PAL_GEN_1_CURVE_SHADE,
    PAL_PREVIEW_BEFORE_FX,
    PAL_PREVIEW_AFTER_FX,
    PAL_TXT_DEFAULT,
    PAL_TXT_MAIN_LABEL,
    PAL_TXT_MAIN_LABEL_DIM,
    PAL_TXT_MAIN_LABEL_DISABLED,
    PAL_TXT_MAIN_LABEL_ERROR,
    PAL_TXT_BRIGHT_LABEL,
    PAL_TXT_BRIGHT_LABEL_DISABLED,
    PAL_MENU_BACKGROUND,
    PAL_MENU_BORDER,
    PAL_MENU_SEPARATOR,
    PAL_MENU_ITEM_HOT,
    PAL_MENU_ICON,
    PAL_MENU_ICON_HOT,
    PAL_TXT_MENU_DISABLED,
    PAL_TXT_MENU_HOT,
    PAL_TXT_MENU,
    PAL_TXT_WIDGET_LABEL,
    PAL_WIDGET_BUTTON_ICON,
    PAL_WIDGET_BUTTON_BACKGROUND_1,
    PAL_WIDGET_BUTTON_BACKGROUND_2,
    PAL_WIDGET_BUTTON_BORDER,
    PAL_WIDGET_BUTTON_SHADOW,
    PAL_TXT_DRAG_OVERLAY_SECONDARY,
    PAL_DRAG_OVERLAY_FILL,
    PAL_DRAG_OVERLAY_BORDER,
    PAL_DRAG_OVERLAY_DIAGRAM_LINE,
    PAL_DRAG_OVERLAY_DIAGRAM_HIGHLIGHT,
    PAL_TXT_PATCH_DISPLAY,
    PAL_TXT_PATCH_DISPLAY_SECONDARY,
    PAL_TXT_PATCH_DISPLAY_CATEGORY,
    PAL_PATCH_DISPLAY_CATEGORY,
    PAL_PATCH_DISPLAY_DIVIDER,
    PAL_POPUP_STRONG_BACKGROUND,
    PAL_POPUP_MEDIUM_BACKGROUND,
    PAL_POPUP_WEAK_BACKGROUND,
    PAL_POPUP_DIALOG_AREA,
    PAL_POPUP_DIALOG_AREA_DIVIDER,
    PAL_POPUP_SHADOW,
    PAL_CURVE_GRID,
    PAL_CURVE_SELECTION,
    PAL_CURVE_LOOP_START_HANDLE,
    PAL_CURVE_PHASE_INDICATOR,
    PAL_MOD_DEST_SEL_BACKGROUND,
    PAL_REMOVE_ASSIGN_FILL,
    PAL_REMOVE_ASSIGN_BORDER,
    PAL_PREVIEW_BACKGROUND_DISABLED,
    PAL_PREVIEW_BACKGROUND_NORMAL,
    PAL_PREVIEW_BACKGROUND_GRID,
    PAL_PREVIEW_CLIP_BORDER,
    PAL_TRANCEGATE_STEP_ON,
    PAL_TRANCEGATE_STEP_OFF,
    PAL_TRANCEGATE_DISABLED,
    PAL_COMPRESSOR_BAR,
    PAL_COMPRESSOR_BAR_CLIPPING,
    PAL_COMPRESSOR_THRESHOLD_MARKER,
    PAL_SCROLL_BAR_THUMB_NORMAL,
    PAL_SCROLL_BAR_THUMB_PRESSED,
    PAL_LIST_ITEM_SELECTED,
    PAL_TXT_LIST_ITEM_SELECTED,
    PAL_TXT_LIST_ITEM,
    PAL_SEQ_STEP_ACTIVE,
    PAL_SEQ_STEP_ENABLED,
    PAL_TXT_SEQ_STEP_DISABLED,
    PAL_ACCENT_BOX_BACKGROUND_1,
    PAL_ACCENT_BOX_BACKGROUND_2,
    PAL_ASSIGN_INVALID_OUTLINE,
    PAL_BUTTON_PRESSED_OVERLAY,
    PAL_BUTTON_PRESSED_OVERLAY_LIGHTER,
    PAL_BYPASS_LOCK_OVERLAY,
    PAL_KEY_MAP_HAS_EDITS,
    PAL_MODULATABLE_CHECK_HIGHLIGHT,
    PAL_TAB_ACTIVE_LINE,
    PAL_TARGET_HINT_BORDER,
    PAL_TARGET_HINT_BORDER_BRIGHT,
    PAL_TARGET_HINT_FILL,
    PAL_TXT_DEFAULT_SHADOW,
    PAL_XY_PAD_INDICATOR_LINES,
};

// Runtime colours, indexed by UIPaletteIndex.
struct UIPalette {
    uint32_t colours[kUIPaletteCount];
};

extern UIPalette UIPaletteCurrent;
extern const char* const UIPaletteNames[kUIPaletteCount];
extern const uint32_t UIPaletteDefaults[kUIPaletteCount]; // alpha, red, green, blue

inline uint32_t UIPaletteColour(UIPaletteIndex index) { return UIPaletteCurrent.colours[index]; }

// Runtime colours := the defaults with red and blue exchanged.
void UIPaletteResetDefaults();
// The index whose name equals name exactly, or -1.
int32_t UIPaletteFind(const char* name);
// Exchanges the lowest and the third byte (red and blue).
uint32_t UIPaletteExchangeRedBlue(uint32_t colour);
