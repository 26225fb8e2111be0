// The settings menu and the settings button.
#include "editor/SettingsMenu.h"

#include "editor/EditorMenus.h"
#include "editor/Popups.h"
#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "library/File.h"
#include "library/Settings.h"
#include "library/WideString.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UISkin.h"
#include "ui/toolkit/UIState.h"
#include "ui/toolkit/UIStyleImage.h"

// Shows the settings menu and carries out what the user picks from it. SettingsMenuShow stores the
// groups and skin names in file statics, and SettingsMenuBuild then adds the items and acts on the
// one whose EditorMenuAddItem call returns true. Most picks change a setting or open a page
// directly; the custom skin and the init patch first open a dialog, whose answer arrives later in
// a callback that stores the path. SettingsMenuInstall separately connects the library's settings
// operations to the user interface.
const char32_t kSettingsUserManualAddress[] = U"https://tessary.audio/manual/";
const char32_t kSettingsWebsiteAddress[] = U"https://tessary.audio/";

static const char32_t* const kSettingsButtonSkins[] = {U"Default skin", nullptr};

// The groups of the menu being shown; the menu function has only its context.
static uint32_t settingsMenuMask;
// Only the pointer is kept, so the caller's list must outlive the menu; the settings button passes
// a static array.
static const char32_t* const* settingsMenuSkins;

// Both statics must be set before the builder is handed over, because it reads them.
void SettingsMenuShow(MyPlugin* instance, UIElement* element, uint32_t mask, const char32_t* const* skins) {
    settingsMenuMask = mask;
    settingsMenuSkins = skins;
    MenuShowFromBuilder(instance, element, SettingsMenuBuild);
}

static void SetRefresh(uint32_t milliseconds) {
    // Also when it is already the current value: the write and the timer
    // restart are what the user asked for.
    SettingsSetRefreshInterval(milliseconds);
}

// Stops at the first difference or at the end of a, so the last comparison also catches a prefix:
// "e" against "ex" ends at 0 against x and is unequal. Neither argument may be null.
static bool WideEquals(const char32_t* a, const char32_t* b) {
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

static void InitPatchGroup(MenuContext* menu) {
    EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    char32_t* setting = SettingsReadString(U"CustomInitPatch", 0);
    // A missing setting counts as the built-in patch. "!" and "e" are markers and any other text
    // is taken as a path, so exactly one of the three items is checked.
    bool builtIn = !setting || WideEquals(setting, U"!");
    bool empty = setting && WideEquals(setting, U"e");
    free(setting);
    if (EditorMenuAddItem(menu, U"Init to default", builtIn ? (uint32_t)kMenuChecked : 0u))
        SettingsWrite(U"CustomInitPatch", U"!");
    if (EditorMenuAddItem(menu, U"Init to empty patch", empty ? (uint32_t)kMenuChecked : 0u))
        SettingsWrite(U"CustomInitPatch", U"e");
    // Picking this writes nothing yet; SettingsInitPatchChosen stores the path once a file has
    // been opened.
    if (EditorMenuAddItem(menu, U"Custom init patch...", !builtIn && !empty ? (uint32_t)kMenuChecked : 0u))
        DialogBrowseFile2(menu->instance, ".synthpatch", nullptr, "Patch files",
                          kPlatformBrowseOpen | kPlatformBrowseInPatchFolder, SettingsInitPatchChosen, nullptr);
}

void SettingsMenuBuild(MenuContext* menu) {
    const PluginSettings& settings = PluginProcess.settings;
    // A copy, so the check marks below compare with the id at entry even if a pick changes the
    // setting meanwhile.
    uint32_t skin = settings.skinId;
    if (settingsMenuSkins) {
        EditorMenuAddItem(menu, nullptr, kMenuSeparator);
        // Skin ids start at 1: entry 0 of the list is id 1.
        for (uint32_t i = 0; settingsMenuSkins[i]; i++)
            if (EditorMenuAddItem(menu, settingsMenuSkins[i], skin == i + 1 ? (uint32_t)kMenuChecked : 0u))
                SettingsSetScaleAndSkin(0, i + 1);
        // The mask is tested first, so the item isn't added at all when its group is off.
        if ((settingsMenuMask & kSettingsMenuHighContrast) &&
            EditorMenuAddItem(menu, U"High contrast", skin == kUISkinHighContrast ? (uint32_t)kMenuChecked : 0u))
            SettingsSetScaleAndSkin(0, kUISkinHighContrast);
        if (EditorMenuAddItem(menu, U"Custom skin...", skin == kUISkinCustom ? (uint32_t)kMenuChecked : 0u))
            DialogBrowseFolder(menu->instance, SettingsCustomSkinChosen, nullptr);
    }

    EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    static const struct {
        const char32_t* title;
        uint32_t milliseconds;
    } refreshes[] = {{U"Fast UI refresh", kSettingsRefreshFastMs},
                     {U"Normal UI refresh", kSettingsRefreshNormalMs},
                     {U"Slow UI refresh", kSettingsRefreshSlowMs}};
    // An interval that matches none of the three leaves them all unchecked.
    for (const auto& refresh : refreshes)
        if (EditorMenuAddItem(menu, refresh.title,
                              settings.refreshIntervalMs == refresh.milliseconds ? (uint32_t)kMenuChecked : 0u))
            SetRefresh(refresh.milliseconds);

    EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    if ((settingsMenuMask & kSettingsMenuDialSmoothing) &&
        EditorMenuAddItem(menu, U"Dial smoothing", settings.dialSmoothing == 2 ? (uint32_t)kMenuChecked : 0u)) {
        // Switches between 2 (checked) and 1; any value other than 2 becomes 2.
        uint32_t value = settings.dialSmoothing == 2 ? 1 : 2;
        // The copy in memory must change along with the file, as the next check mark is read from
        // it.
        PluginProcess.settings.dialSmoothing = value;
        SettingsWriteUnsigned(U"DialSmoothing", value);
    }
    if ((settingsMenuMask & kSettingsMenuUserFolders) && EditorMenuAddItem(menu, U"Change user content folders", 0))
        PopupOpen(menu->instance->ui, kPopupStorageLocations);
    if (settingsMenuMask & kSettingsMenuInitPatch) InitPatchGroup(menu);

    EditorMenuAddItem(menu, nullptr, kMenuSeparator);
    if (EditorMenuAddItem(menu, U"About", 0)) PopupOpen(menu->instance->ui, kPopupAbout);
    if (EditorMenuAddItem(menu, U"User manual", 0)) PlatformOpenURL(kSettingsUserManualAddress);
    if (EditorMenuAddItem(menu, U"Visit website", 0)) PlatformOpenURL(kSettingsWebsiteAddress);
}

// Without a path the current skin stays. The folder is stored before the skin changes, so whatever
// the change reloads already finds the new setting.
void SettingsCustomSkinChosen(MenuContext*, const char32_t* path) {
    if (!path) return;
    SettingsWrite(U"CustomSkin", path);
    SettingsSetScaleAndSkin(0, kUISkinCustom);
}

void SettingsInitPatchChosen(MyPlugin* instance, void*, int descriptor, const char32_t* path) {
    if (descriptor < 0) {
        DialogShowError(instance, "The selected file could not be accessed. The init patch was not changed.");
        return;
    }
    // The patch is read when a patch is next initialised, not here.
    FileClose(descriptor);
    // The descriptor is closed even when no path came with it; the setting then keeps its old
    // value.
    if (path) SettingsWrite(U"CustomInitPatch", path);
}

uint64_t SettingsButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                               void* data) {
    // The common control handling sees each message first. Its result is dropped, and the switch
    // alone decides the return value.
    ParameterControlMessage(synth, ui, instance, element, message, data);
    switch (message) {
        case kUIMessageKindQuery:
            if (data) *(uint32_t*)data = 8;
            return 8;
        case kUIMessagePaintContent:
            UIDrawStyleImage(&ui->framebuffer, UIStyleImageGet(kStyleSettingsButton), element->x, element->y, true);
            return 0;
        case kUIMessageActivate:
            // The button's mask leaves out the init patch group, so InitPatchGroup doesn't run for
            // a menu opened here.
            if (instance) SettingsMenuShow(instance, element, kSettingsButtonMask, kSettingsButtonSkins);
            return 0;
        default: return 0;
    }
}

void SettingsMenuInstall() {
    SettingsHooks* hooks = &SettingsHooksTable;
    hooks->uiScale = [](void*) { return (int32_t)UIScaleGet(); };
    hooks->skinReload = [](void*) { UISkinReload(); };
    hooks->scaleAndSkinChanged = [](void*, MyPlugin* instance) { ScaleAndSkinChanged(instance); };
    hooks->refreshChanged = [](void*, MyPlugin* instance) { RefreshChanged(instance); };
}
