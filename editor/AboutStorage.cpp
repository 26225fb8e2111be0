// The about page and the storage-locations page.
#include "editor/AboutStorage.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "editor/Editor.h"
#include "editor/Popups.h"
#include "engine/PluginInstance.h"
#include "library/SampleDatabase.h"
#include "library/SampleIndex.h"
#include "library/Settings.h"
#include "library/WideString.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIFrame.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIPopup.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

// ---------------------------------------------------------------------------
// About

void AboutVersionText(char* out, uint64_t capacity) {
#if defined(__aarch64__)
    // The separator is part of the text, so a processor without a name here leaves no trailing bar
    // after the version.
    const char* processor = " | ARM-64";
#elif defined(__x86_64__)
    const char* processor = " | X64";
#else
    const char* processor = "";
#endif
    // snprintf cuts the text to capacity and still ends it with a zero, as long as capacity is not
    // 0.
    snprintf(out, capacity, "Version %d.%d.%d%s", kAboutVersionMajor, kAboutVersionMinor, kAboutVersionPatch,
             processor);
}

// The drawing order matters: the dimmed page, the artwork, the plate and then the text, each over
// the one before.
void AboutPanelPaint(MyPlugin*, SynthState*, UIState* ui) {
    constexpr int32_t W = kUIDesignWidth, H = kUIDesignHeight;
    UIFramebuffer* fb = &ui->framebuffer;
    uint32_t weak = UIPaletteColour(PAL_POPUP_WEAK_BACKGROUND);
    UIDim(ui, weak);
    UIStyleImage* page = UIStyleImageGet(kStyleAboutPage);
    UIDrawStyleImage(fb, page, (W - (int32_t)page->width) / 2, (H - (int32_t)page->height) / 2, true);
    // The version's plate runs 10 units below the page and is cut there.
    UIFillRectangleLogical(fb, W / 2 - 100, H - 50, 200, 60, weak);
    // The outline takes pixels where the fill above takes units, so each value is converted to
    // keep the two on the same rectangle.
    UIDrawRectangleOutlinePixels(fb, UIScaleToPixels(W / 2 - 100), UIScaleToPixels(H - 50), UIScaleToPixels(200),
                                 UIScaleToPixels(60), weak, 1);
    char version[64];
    AboutVersionText(version, sizeof version);
    // The text box runs from H - 35 to H - 15, which centres it in the visible part of the plate,
    // from H - 50 to H.
    TextDraw(fb, version, 0, H - 35, W, 20, UIPaletteColour(PAL_TXT_DEFAULT), kTextAlignCentre, kTextLarge, nullptr);
}

// ---------------------------------------------------------------------------
// Storage locations

static const char* const kStorageQuestions[kUIFolderSlotCount] = {
    "Where do you want to store imported audio samples?",
    "Where do you want to store user patches?",
    "Where do you want to store individual unit presets?",
};

void StorageLocationsPanelBuild(UIState* ui) {
    constexpr int32_t W = kUIDesignWidth;
    // The number after the callback reaches it as context->data and names the folder slot to
    // change. Each button sits 11 units below the start of its question in
    // StorageLocationsPanelPaint (189 and 234), so the two must move together.
    PopupButtonCreate(ui, W / 2 + 289, 200, 59, 21, U"Browse", StorageLocationsBrowse, 1, kPopupButtonCentred);
    PopupButtonCreate(ui, W / 2 + 289, 245, 59, 21, U"Browse", StorageLocationsBrowse, 2, kPopupButtonCentred);
    PopupButtonCreate(ui, W / 2 - 36, 299, 73, 21, U"Confirm", StorageLocationsConfirm, 0, kPopupButtonCentred);
}

void StorageLocationsPanelPaint(MyPlugin*, SynthState*, UIState* ui) {
    constexpr int32_t W = kUIDesignWidth;
    UIDim(ui, UIPaletteColour(PAL_POPUP_STRONG_BACKGROUND));
    uint32_t colour = UIPaletteColour(PAL_TXT_DEFAULT);
    // Pairs of folder slot and top edge. Slot 0, the sample folder, has no row here.
    static const int32_t rows[][2] = {{1, 189}, {2, 234}};
    for (const auto& row : rows) {
        int32_t slot = row[0], y = row[1];
        TextDraw(&ui->framebuffer, kStorageQuestions[slot], W / 2 - 350, y, 440, 14, colour, kTextAlignLeft, kTextSmall,
                 nullptr);
        // The narrow copy belongs to this function and is freed after drawing. When there is none,
        // the question stands without a path.
        if (char* path = UINarrow(ui->folderSlots[slot])) {
            TextDraw(&ui->framebuffer, path, W / 2 - 340, y + 14, 617, 18, colour, kTextAlignLeft, kTextLarge, nullptr);
            free(path);
        }
    }
}

void StorageLocationsBrowse(MenuContext* context) {
    // The slot number travels on through the dialog, so StorageLocationsFolderChosen knows which
    // folder was asked for.
    DialogBrowseFolder(context->instance, StorageLocationsFolderChosen, context->data);
}

void StorageLocationsFolderChosen(MenuContext* context, const char32_t* path) {
    // data carries a small number in a pointer, not an address, so it is converted and never
    // dereferenced.
    uint64_t slot = (uint64_t)(uintptr_t)context->data;
    UIState* ui = context->ui ? context->ui : (context->instance ? context->instance->ui : nullptr);
    // A null path leaves the slot as it was. Slot 0 is refused, since only the two folders with a
    // Browse button can be chosen.
    if (!ui || !path || slot < 1 || slot >= (uint64_t)kUIFolderSlotCount) return;
    // The copy is made before the old string is freed, so a failed allocation keeps the previous
    // folder.
    char32_t* copy = WCharStringDuplicate(path);
    if (!copy) return;
    free(ui->folderSlots[slot]);
    ui->folderSlots[slot] = copy;
}

// The choices made with Browse live only in the folder slots until this stores them and returns to
// the main popup.
void StorageLocationsConfirm(MenuContext* context) {
    StorageLocationsApply(context);
    if (context->instance && context->instance->ui) PopupOpen(context->instance->ui, kPopupMain);
}

void StorageLocationsApply(MenuContext* context) {
    UIState* ui = context->instance ? context->instance->ui : nullptr;
    if (!ui) return;
    // Indexed by slot. Slot 0 has no key because the loop below starts at 1.
    static const char32_t* const keys[kUIFolderSlotCount] = {nullptr, U"UserPatches", U"UserUnitPresets"};
    for (int32_t slot = 1; slot < kUIFolderSlotCount; slot++) {
        // A slot that was never filled is skipped, so its stored setting is left alone.
        if (!ui->folderSlots[slot]) continue;
        FolderCreatePath(ui->folderSlots[slot]);
        SettingsWrite(keys[slot], ui->folderSlots[slot]);
    }
    // The sample library needs a folder too; nothing else would ever give
    // it one, so a new user gets the default beside the other two.
    if (char* folder = SampleDatabaseFolder(true)) {
        // An existing sample folder is kept; only an empty slot takes the default. The slot gets
        // its own wide string, so the narrow one is freed below.
        if (!ui->folderSlots[0]) ui->folderSlots[0] = WCharStringFromCString(folder, -1);
        free(folder);
    }
    // The index in memory is dropped before loading, so what follows works from the folder settled
    // above.
    SampleDatabaseFreeIndex();
    SampleDatabaseLoadIndex();
}

// Creates each missing folder along the path, parents first, since mkdir makes only one level at a
// time.
void FolderCreatePath(const char32_t* path) {
    if (!path) return;
    char narrow[kEditorFolderPathLimit + 1];
    uint64_t n = 0;
    // The limit leaves the last byte of the buffer for the closing zero.
    for (; path[n] && n < kEditorFolderPathLimit; n++) narrow[n] = (char)(uint8_t)path[n];
    narrow[n] = 0;
    // Starting at 1 skips the leading slash of an absolute path, as the root needs no creating.
    for (uint64_t i = 1; i < n; i++) {
        if (narrow[i] != '/') continue;
        char kept = narrow[i + 1];
        // The path is cut just after the slash for one mkdir and then restored. "/a/b/c" makes
        // "/a/" and "/a/b/" here, and the call after the loop makes the whole path. With a slash
        // at the very end, the character replaced is the closing zero itself.
        narrow[i + 1] = 0;
        // A folder that already exists makes mkdir fail with EEXIST, and the walk simply goes on
        // to the next level.
        mkdir(narrow, 0775);
        narrow[i + 1] = kept;
    }
    // An empty path has no last folder to create.
    if (n) mkdir(narrow, 0775);
}
