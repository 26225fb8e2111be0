// The one wiring place of the product: each subsystem that takes part in the
// instance lifecycle, or answers a lower one's hook table, adds its line here
// (see engine/PluginHooks.h). Kept in its own file so that unit tests, which
// never call PluginHooksInstall, do not link the subsystems it names.
#include "engine/MTSClient.h"
#include "engine/PluginHooks.h"
#include "library/Bank.h"
#include "library/Patch.h"
#include "library/PatchDatabase.h"
#include "library/PatchHistory.h"
#include "library/PatchMenu.h"
#include "library/PatchRandomise.h"
#include "library/SampleDatabase.h"
#include "library/Settings.h"
#include "platform/ResPack.h"
#include "plugin/Instrument.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UISkin.h"
#include "ui/toolkit/UIState.h"

// Defined by the platform backend a program links (platform/wiring/); weak,
// so that programs without a backend (the command-line tools, the plug-in
// library) link and keep the content library's own fallbacks.
extern void PlatformLibraryDialogsInstall() __attribute__((weak));

void PluginHooksInstall() {
    PluginHooks* hooks = &PluginHooksTable;
    hooks->settingsReadInt = [](void*, const char* key) { return SettingsReadIntBytes(key); };
    hooks->uiScaleReset = [](void*) { UIScaleReset(); };
    // Without a pack the instrument runs without its data.
    hooks->resPackLoad = [](void*) { ResPackLoadAtStart(); };
    hooks->resPackUnload = [](void*) { ResPackUnload(); };
    // The font for every text, then the skin's images and palette.
    hooks->skinReload = [](void*) { UISkinStart(); };
    hooks->skinImagesFree = [](void*) { UIImagesFree(); };
    hooks->sampleDatabaseLoadIndex = [](void*) { SampleDatabaseLoadIndex(); };
    hooks->sampleDatabaseFreeIndex = [](void*) { SampleDatabaseFreeIndex(); };
    hooks->bankJobStop = [](void*, MyPlugin* plugin) { BankJobStop(plugin); };
    hooks->patchDatabaseLoad = [](void*) { PatchDatabaseLoad(); };
    hooks->patchInitialise = [](void*, MyPlugin* plugin) { PatchInitialise(plugin); };
    hooks->patchHistoryPush = [](void*, MyPlugin* plugin) { PatchHistoryPush(plugin); };
    hooks->mtsClientAcquire = [](void*) { MTSClientAcquire(MTSClientShared()); };
    hooks->mtsClientRelease = [](void*) { MTSClientRelease(MTSClientShared()); };
    hooks->patchBrowserFree = [](void*, MyPlugin* plugin) { PatchBrowserFree(plugin); };
    hooks->patchDatabaseFree = [](void*) { PatchDatabaseFreeAll(); };
    hooks->patchMenuStringsFree = [](void*) { PatchMenuStringListClear(); };
    hooks->uiStateCreate = [](void*, MyPlugin* plugin) { UIStateCreate(plugin); };
    hooks->uiStateDestroy = [](void*, MyPlugin* plugin) { UIStateDestroy(plugin); };

    SettingsHooksTable.uiScale = [](void*) { return UIScaleGet(); };
    SettingsHooksTable.skinReload = [](void*) { UISkinReload(); };

    // The editor's parameter writes and the timer's merge of host values.
    UIHostHooksTable.parameterChanged = [](void*, MyPlugin* plugin, int32_t parameter, float value) {
        InstrumentParameterChangedByEditor(plugin, parameter, value);
    };
    UIHostHooksTable.parameterGesture = [](void*, MyPlugin* plugin, int32_t parameter, bool begin) {
        InstrumentParameterGesture(plugin, parameter, begin);
    };
    UIHostHooksTable.syncHostParameters = [](void*, MyPlugin* plugin) { return InstrumentSyncHostParameters(plugin); };

    // Loaded patches reach the host.
    PatchHostHooksTable.publish = [](void*, MyPlugin* plugin) { InstrumentPublishParameters(plugin); };
    ValueTypeRandomisersInstall(); // the value types' own randomisers

    // The library's dialogs, questions and job page through the platform.
    if (PlatformLibraryDialogsInstall) PlatformLibraryDialogsInstall();
}
