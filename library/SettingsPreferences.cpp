// The three UI preference operations: each stores its value in the
// process-wide settings, writes the key and tells every open instance.
#include "library/Settings.h"

#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"

SettingsHooks SettingsHooksTable;

// The count is read again on each pass, and a null visit returns before the list is touched.
static void SettingsForEachInstance(void (*visit)(void* user, MyPlugin* instance)) {
    if (!visit) return;
    for (uint64_t i = 0; i < PluginProcess.instanceList.count; i++)
        visit(SettingsHooksTable.user, PluginProcess.instanceList.items[i]);
}

// The first parameter is not read. skinId is stored before the hooks run, so a skinReload that
// reads the process-wide settings finds the new skin, and instances are told only after the
// reload.
void SettingsSetScaleAndSkin(uint64_t ignored, uint32_t skin) {
    const SettingsHooks& hooks = SettingsHooksTable;
    PluginProcess.settings.skinId = skin;
    int32_t scale = hooks.uiScale ? hooks.uiScale(hooks.user) : 100;
    if (hooks.skinReload) hooks.skinReload(hooks.user);
    SettingsWriteUnsigned(U"UIScale", (uint32_t)scale);
    SettingsWriteUnsigned(U"UISkin", skin);
    SettingsForEachInstance(SettingsHooksTable.scaleAndSkinChanged);
}

// The results of the writes are dropped here and above: a value that cannot be saved still applies
// to the running process.
void SettingsSetRefreshInterval(uint32_t milliseconds) {
    PluginProcess.settings.refreshIntervalMs = milliseconds;
    SettingsWriteUnsigned(U"UIRefresh", milliseconds);
    SettingsForEachInstance(SettingsHooksTable.refreshChanged);
}

// The divisor is a double, so 250 ms gives 0.25, not 0.
double SettingsRefreshInterval(void) { return PluginProcess.settings.refreshIntervalMs / 1000.0; }
