#include "apps/snapshot/Snapshot.h"

#include <cstdlib>
#include <cstring>

#include "apps/snapshot/SnapshotPreview.h"
#include "plugin/Instrument.h"
#include "library/File.h"
#include "platform/ResPack.h"
#include "platform/au/AUHost.h"
#include "platform/headless/PlatformHeadless.h"
#include "ui/graphics/ImageWrite.h"
#include "ui/graphics/Text.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIState.h"

extern "C" const AUPluginInterface* MyInstrumentFactory(const AUComponentDescription* description);

namespace {

std::string failure;
void RecordFailure(void*, const char* text)
{
    if (failure.empty()) failure = text;
}

}  // namespace

bool SnapshotWrite(const SnapshotOptions& options, std::string* message)
{
    uint64_t length = 0;
    uint8_t* text = FileReadAllBytes(options.definitionPath, kSnapshotDefinitionLimit, &length, false);
    if (!text) {
        *message = std::string("cannot read the definition ") + options.definitionPath;
        return false;
    }
    if (options.scale != 100 && options.scale != 200) {
        free(text);
        *message = "the scale is 100 or 200";
        return false;
    }

    const AUPluginInterface* au = MyInstrumentFactory(nullptr);
    AUInstance* unit = au ? au->create() : nullptr;
    if (!unit) {
        free(text);
        *message = "the instrument could not be created";
        return false;
    }
    MyPlugin* plugin = static_cast<MyInstrument*>(unit->unit)->plugin;
    std::string warning;
    SnapshotPreviewInstallFont(&warning);
    UIPaletteResetDefaults();
    SnapshotPreviewInstall();
    HeadlessReset();
    failure.clear();
    HeadlessSetFailureHandler(RecordFailure, nullptr);

    bool ok = UIOpen(plugin, (const char*)text, length);
    if (ok) {
        UIState* ui = plugin->ui;
        HeadlessViewSetScreenScale(plugin, (float)options.scale / 100.0f);
        HeadlessViewUpdateScaleFactor(plugin);
        // A named section is shown as the page it makes over the main page.
        PopupDescriptor page = {options.section, 0, nullptr, SnapshotPreviewPagePaint};
        if (strcmp(options.section, "default") != 0) {
            ui->popup = &page;
            ui->popupId = 1;
            UIPageBuild(ui);
        }
        UIInvalidate(plugin);
        HeadlessViewDraw(plugin);
        const HeadlessView* view = HeadlessViewOf(plugin);
        const char* written = "the view has no framebuffer";
        ok = view && view->pixels && ImageWritePNG(options.outPath, view->pixels, view->width, view->height,
                                                   view->width, kImageOrderFramebuffer, &written);
        if (!ok) *message = std::string("cannot write ") + options.outPath + ": " + written;
        ui->popup = nullptr;
        UIClose(plugin);
    } else {
        *message = "the UI could not be opened";
    }
    if (ok && !failure.empty()) {
        *message = "unexpected platform interaction: " + failure;
        ok = false;
    }
    HeadlessSetFailureHandler(nullptr, nullptr);
    UIStateDestroy(plugin);  // also when the instance lifecycle does not own the UI state
    au->destroy(unit);
    TextFontUninstall();
    free(text);
    if (ok && !warning.empty()) *message = warning;
    return ok;
}
