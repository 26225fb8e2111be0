#include "apps/standalone/StandaloneEditor.h"

#include <cstring>

#include "apps/snapshot/SnapshotPreview.h"
#include "engine/PluginInstance.h"
#include "platform/Platform.h"
#include "ui/graphics/Text.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIState.h"

namespace {

// The units of the instrument as outlined panels, for the layout preview.
const char kPreviewLayout[] =
    "header: x = 0 y = 0 w = 1381 h = 44 hc_label = 'Tessary';\n"
    "with page = 0 {\n"
    "    unit_background: x = 8 y = 52 w = 452 h = 200 hc_label = 'Generators' {\n"
    "        dial: param = 'Generator 1 Volume' x = 24 y = 84 w = 40 h = 40;\n"
    "        dial: param = 'Generator 1 Pan' x = 84 y = 84 w = 40 h = 40;\n"
    "        dial: param = 'Generator 2 Volume' x = 24 y = 160 w = 40 h = 40;\n"
    "        dial: param = 'Generator 2 Pan' x = 84 y = 160 w = 40 h = 40;\n"
    "        toggle: param = 'Generator 1 Enable' x = 216 y = 92 w = 20 h = 20;\n"
    "        toggle: param = 'Generator 2 Enable' x = 216 y = 168 w = 20 h = 20;\n"
    "    }\n"
    "    unit_background: x = 468 y = 52 w = 300 h = 200 hc_label = 'Filter' {\n"
    "        dial: param = 'Filter Cutoff' x = 484 y = 84 w = 40 h = 40;\n"
    "        dial: param = 'Filter Resonance' x = 544 y = 84 w = 40 h = 40;\n"
    "        slider: param = 'Master Volume' x = 700 y = 80 w = 29 h = 95;\n"
    "    }\n"
    "    unit_background: x = 8 y = 260 w = 760 h = 192 hc_label = 'Envelopes and LFOs';\n"
    "    unit_background: x = 8 y = 460 w = 452 h = 230 hc_label = 'Effects';\n"
    "    preview_configuration: id = 4 page = 0 color = PAL_PREVIEW_BEFORE_FX x = 780 y = 52 w = 280 h = 96;\n"
    "}\n";

bool previewOpen = false;

}  // namespace

bool StandaloneEditorOpen(MyPlugin* instance, std::string* message, std::string* warning)
{
    if (UIHooksTable.editorOpen) {
        UIHooksTable.editorOpen(UIHooksTable.user, instance);
    } else {
        SnapshotPreviewInstallFont(warning);
        UIPaletteResetDefaults();
        SnapshotPreviewInstall();
        previewOpen = UIOpen(instance, kPreviewLayout, sizeof kPreviewLayout - 1);
    }
    if (!PlatformGetEditorHandle(instance) && !instance->platform) {
        *message = "the editor could not be opened";
        return false;
    }
    return true;
}

void StandaloneEditorClose(MyPlugin* instance)
{
    PlatformEditorClose(instance);
    if (previewOpen) {
        TextFontUninstall();
        previewOpen = false;
    }
}
