// The three UI preference operations: each stores its value in the
// process-wide settings, writes the key and tells every open instance.
#include "library/Settings.h"

#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"

SettingsHooks settingsHooks;

static void SettingsForEachInstance(void (*visit)(MyPlugin* instance)) {
    if (!visit) return;
    for (uint64_t i = 0; i < PluginProcess.instanceList.count; i++) visit(PluginProcess.instanceList.items[i]);
}

void SettingsSetScaleAndSkin(uint64_t ignored, uint32_t skin) {
    PluginProcess.settings.skinId = skin;
    if (settingsHooks.skinReload) settingsHooks.skinReload();
    SettingsWriteUnsigned(U"UIScale", (uint32_t)PluginProcess.uiScale);
    SettingsWriteUnsigned(U"UISkin", skin);
    SettingsForEachInstance(settingsHooks.scaleAndSkinChanged);
}

void SettingsSetRefreshInterval(uint32_t milliseconds) {
    PluginProcess.settings.refreshIntervalMs = milliseconds;
    SettingsWriteUnsigned(U"UIRefresh", milliseconds);
    SettingsForEachInstance(settingsHooks.refreshChanged);
}

double SettingsRefreshInterval(void) { return PluginProcess.settings.refreshIntervalMs / 1000.0; }
