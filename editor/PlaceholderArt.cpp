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

// The buttons still waiting for their modules: one image at rest, placed as
// the kind will place it.
const KindImage kButtonImages[] = {
    {"button_settings", kStyleSettingsButton, 0, 0},
    {"button_help", kStyleHelpButton, -2, -1},
};

} // namespace

bool EditorPlaceholderArt(UIState* ui, const UIElement* e, const char* kind) {
    if (!kind || UIIsHighContrast()) return false;
    for (const KindImage& button : kButtonImages) {
        if (strcmp(kind, button.kind)) continue;
        UIDrawStyleImage(&ui->framebuffer, UIStyleImageGet(button.image), e->x + button.dx, e->y + button.dy, true);
        return true;
    }
    return false;
}
