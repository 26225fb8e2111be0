// tessary-tool skin commands: the contact sheet of the current skin at a UI
// scale, and its export as a custom skin folder. The current skin is the
// settings file's ("UISkin", "CustomSkin"), as the instrument would load it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/tool/ToolCommand.h"
#include "engine/PluginProcess.h"
#include "library/Settings.h"
#include "platform/ResPack.h"
#include "ui/graphics/ImageWrite.h"
#include "ui/toolkit/UISkin.h"
#include "ui/toolkit/UISkinReview.h"

// Each name is used both to register the command and to report its errors. ToolUsageError looks
// the usage up by this exact text, and main joins two typed words with one space before comparing,
// so the single space matters.
static const char kSkinContactSheet[] = "skin contact-sheet";
static const char kSkinExport[] = "skin export";

// Maps the pack beside the program and loads the skin the settings name.
static bool ToolSkinStart(const char* command) {
    // A false return ends the command with a failure status before any setting is read or skin
    // loaded.
    if (!ToolFactoryMapPack(command)) return false;
    // UISkinStart takes no argument, so the skin number has to be in the process settings before
    // it runs.
    PluginProcess.settings.skinId = (uint32_t)SettingsReadIntBytes("UISkin");
    UISkinStart();
    return true;
}

static int ToolSkinContactSheet(int argc, char** argv) {
    static const AppOption options[] = {{"--scale", 0, true}};
    // Zero stands for "no --scale yet"; the loop lets no accepted value be 0, so the check after
    // it can tell.
    int scale = 0;
    const char* out = nullptr;
    AppArgumentCursor cursor = {argc, argv, 0, false}; // argv holds only the command's own words
    for (AppArgument a = AppArgumentsNext(&cursor, options, 1); a.kind != kAppArgumentEnd;
         a = AppArgumentsNext(&cursor, options, 1)) {
        if (a.kind == kAppArgumentError) return ToolUsageError(kSkinContactSheet, a.message);
        if (a.kind == kAppArgumentOption) {
            // atoi gives 0 for a word that does not start with a number, which the next test
            // refuses like any other scale. A repeated --scale replaces the earlier one.
            scale = atoi(a.value);
            if (scale != 100 && scale != 200 && scale != 300)
                return ToolUsageError(kSkinContactSheet, std::string("the scale is 100, 200 or 300, not ") + a.value);
        } else if (!out) {
            out = a.value;
        } else {
            return ToolUsageError(kSkinContactSheet, std::string("one output file, not also ") + a.value);
        }
    }
    // Both words are checked before the pack is mapped, so an incomplete command line gets its
    // usage without loading a skin.
    if (!scale || !out) return ToolUsageError(kSkinContactSheet, "needs --scale and OUT.png");
    if (!ToolSkinStart(kSkinContactSheet)) return kAppExitFailure;
    UIFramebuffer sheet;
    const char* message = nullptr;
    if (!UISkinContactSheet(scale, &sheet, &message)) return ToolFail(kSkinContactSheet, message);
    uint8_t* png = nullptr;
    uint64_t pngSize = 0;
    bool encoded = ImageEncodePNG(sheet.pixels, sheet.width, sheet.height, sheet.width, kImageOrderFramebuffer, &png,
                                  &pngSize, &message);
    // The pixels are freed before the result is looked at, so that success and failure both
    // release them.
    free(sheet.pixels);
    if (!encoded) return ToolFail(kSkinContactSheet, std::string("cannot encode the sheet: ") + message);
    // ToolWriteFile prints its own error, which leaves only the exit status to choose here.
    bool written = ToolWriteFile(kSkinContactSheet, out, png, pngSize);
    free(png);
    return written ? kAppExitSuccess : kAppExitFailure;
}

static int ToolSkinExport(int argc, char** argv) {
    // argc counts the words after the command name, so it is 1 for "skin export DIR" and argv[0]
    // is DIR.
    if (argc != 1) return ToolUsageError(kSkinExport, "needs the folder to write the skin to");
    if (!ToolSkinStart(kSkinExport)) return kAppExitFailure;
    uint32_t written = 0, skipped = 0;
    const char* message = nullptr;
    if (!UISkinExport(argv[0], nullptr, &written, &skipped, &message))
        return ToolFail(kSkinExport, std::string(argv[0]) + ": " + message);
    // Up to three prints make one line; the middle part appears only when images were skipped.
    printf("%u images and palette.ini written to %s", written, argv[0]);
    if (skipped) printf(" (%u images this skin does not have)", skipped);
    printf("\n");
    return kAppExitSuccess;
}

// The constructor runs before main, which is how the command gets into the table without main
// naming it.
static ToolCommandRegistration toolSkinContactSheet(
    {kSkinContactSheet, "skin contact-sheet --scale 100|200|300 OUT.png", ToolSkinContactSheet,
     "draw every style image of the current skin, with its name, on one sheet"});
static ToolCommandRegistration toolSkinExport({kSkinExport, "skin export DIR", ToolSkinExport,
                                               "write the current skin as a custom skin folder to start from"});
