/*
 * Checks that a palette reset turns the defaults into the screen's byte order, and that looking up
 * a name gives its index in the table. The colour test resets first because the palette is shared
 * by the whole process.
 */
#include "ui/toolkit/UIPalette.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(UIPalette, DefaultsLoadWithRedAndBlueExchanged) {
    UIPaletteResetDefaults();
    // Written as alpha, red, green, blue; on screen red is the lowest byte.
    EXPECT_EQ(UIPaletteDefaults[PAL_ACCENT_COLOR], 0xFFE8689Cu);
    // E8 and 9C trade places, while alpha FF and green 68 stay.
    EXPECT_EQ(UIPaletteColour(PAL_ACCENT_COLOR), 0xFF9C68E8u);
    EXPECT_EQ(UIPaletteColour(PAL_TXT_DEFAULT), 0x00FFFFFFu);
    EXPECT_EQ(UIPaletteColour(PAL_XY_PAD_INDICATOR_LINES), 0xFFA1A1A1u);
    EXPECT_EQ(UIPaletteColour(PAL_PREVIEW_CLIP_BORDER), 0x001212FEu);
}

TEST(UIPalette, NamesAreFoundExactlyAndInTableOrder) {
    struct Row {
        const char* name;
        int32_t index;
    } rows[] = {
        {"PAL_ACCENT_COLOR", PAL_ACCENT_COLOR},
        {"PAL_MOD_ENV_1_COL_1", 1},
        {"PAL_DRAG_OVERLAY_DIAGRAM_LINE", 52},
        {"PAL_XY_PAD_INDICATOR_LINES", 103},
        {"pal_accent_color", -1},
        {"PAL_ACCENT_COLOR ", -1},
        {"", -1},
        {nullptr, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(UIPaletteFind(row.name), row.index) << (row.name ? row.name : "(null)");
    }
    // A name used twice in the table would fail here, as one lookup cannot give both indices.
    for (int32_t i = 0; i < kUIPaletteCount; i++) {
        EXPECT_EQ(UIPaletteFind(UIPaletteNames[i]), i) << UIPaletteNames[i];
    }
}
