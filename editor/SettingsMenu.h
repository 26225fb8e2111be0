// The settings menu: preferences that are not part of a patch (skin,
// refresh rate, dial smoothing, the user folders, the init patch) and the
// about page and the maker's pages. It opens from the settings button; every
// choice writes the settings file at once and reaches every open editor.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;

// Optional groups of the menu (the mask of SettingsMenuShow).
enum SettingsMenuGroup : uint32_t {
    kSettingsMenuUserFolders = 1,
    kSettingsMenuDialSmoothing = 2,
    kSettingsMenuInitPatch = 4,
    kSettingsMenuHighContrast = 8, // inside the skin group, which needs a skin list
};

// What the settings button passes: folders, dial smoothing, high contrast.
constexpr uint32_t kSettingsButtonMask =
    kSettingsMenuUserFolders | kSettingsMenuDialSmoothing | kSettingsMenuHighContrast;
constexpr uint32_t kSettingsRefreshFastMs = 17;
constexpr uint32_t kSettingsRefreshNormalMs = 50;
constexpr uint32_t kSettingsRefreshSlowMs = 200;

extern const char32_t kSettingsUserManualAddress[];
extern const char32_t kSettingsWebsiteAddress[];

// Shows the menu at element with the groups of mask; skins is a null-ended
// list of built-in skin names (ids 1, 2, ...) or null for no skin group.
void SettingsMenuShow(MyPlugin* instance, UIElement* element, uint32_t mask, const char32_t* const* skins);
// The menu function (both passes).
void SettingsMenuBuild(MenuContext* menu);
// The custom skin folder chooser's answer.
void SettingsCustomSkinChosen(MenuContext* context, const char32_t* path);
// The init patch file panel's answer.
void SettingsInitPatchChosen(MyPlugin* instance, void* user, int descriptor, const char32_t* path);

// The settings button ("button_settings").
uint64_t SettingsButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                               void* data);

// Installs what a skin or refresh change calls into the library's settings
// operations: the skin reload, the UI scale and the per-instance notices.
void SettingsMenuInstall();
