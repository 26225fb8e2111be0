// The seam between the instance lifecycle and the subsystems it starts and
// stops: settings, resource pack, skin, sample index, patch database, init
// patch, history, MTS-ESP client, UI state and their teardown.
//
// Each entry is a plain function pointer; null means "that subsystem is not
// linked in" and the step is skipped. So unit tests create and destroy
// instances with no other subsystem, and may set entries to counting fakes
// (save and restore PluginHooksTable around the test).
//
// How a subsystem plugs in: add ONE line to PluginHooksInstall() in
// plugin/PluginWiring.cpp, e.g.
//     hooks->resPackLoad = ResPackLoad;
//     hooks->patchInitialise = [](MyPlugin* plugin) { PatchInitialise(plugin); };
// (a capture-less lambda adapts a function of another shape). The product's
// factory entry calls PluginHooksInstall() before the first instance; it is
// idempotent. Only tests write the table otherwise.
//
// Every entry runs on the main thread during construction or destruction of
// an instance; entries may allocate and block.
#pragma once

#include <cstdint>

struct MyPlugin;

struct PluginHooks {
    // --- Process start-up (first instance), in call order ---------------
    // Value of a key of the settings file, 0 when missing.
    int32_t (*settingsReadInt)(const char* key);
    void (*resPackLoad)();              // map the resource pack
    void (*skinReload)();               // skin images and palette
    void (*sampleDatabaseLoadIndex)();  // sample library index
    void (*patchDatabaseLoad)();        // patch database

    // --- Instance start, in call order ------------------------------------
    void (*uiStateCreate)(MyPlugin* plugin);     // allocate plugin->ui
    void (*patchInitialise)(MyPlugin* plugin);   // load the init patch
    void (*patchHistoryPush)(MyPlugin* plugin);  // first recent-patch snapshot
    void (*mtsClientAcquire)();                  // take a use of the tuning client

    // --- Instance teardown, in call order ---------------------------------
    void (*bankJobStop)(MyPlugin* plugin);       // cancel, join and free a started bank worker
    void (*patchBrowserFree)(MyPlugin* plugin);  // free an open browser and clear plugin->browser
    void (*mtsClientRelease)();                  // give the tuning-client use back
    void (*uiStateDestroy)(MyPlugin* plugin);    // free plugin->ui and clear it

    // --- Process teardown (last instance), in call order ------------------
    void (*patchDatabaseFree)();        // patch list and rating table
    void (*skinImagesFree)();           // loaded images and cached style-image variants
    void (*patchMenuStringsFree)();     // patch menu string list
    void (*sampleDatabaseFreeIndex)();  // sample index entries and array
    void (*resPackUnload)();            // unmap the resource pack
};

extern PluginHooks PluginHooksTable;

// Fills PluginHooksTable with every subsystem linked into the product.
void PluginHooksInstall();
