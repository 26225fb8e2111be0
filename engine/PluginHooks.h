// The seam between the instance lifecycle and the subsystems it starts and
// stops: settings, resource pack, skin, sample index, patch database, init
// patch, history, MTS-ESP client, UI state and their teardown.
//
// Every seam of the system has this one shape: a table of plain function
// pointers, each taking the table's `user` word first; null means "that
// subsystem is not linked in" and the call is skipped (or the documented
// fallback runs). The product fills the tables once at start-up, before the
// first instance, in plugin/PluginWiring.cpp (PluginHooksInstall); the
// editor and platform fill the entries they own when they start. Tests
// save the table, set counting fakes, and restore it afterwards.
//
// How a subsystem plugs in: add ONE line to PluginHooksInstall(), e.g.
//     hooks->resPackLoad = [](void*) { ResPackLoad(); };
//     hooks->patchInitialise = [](void*, MyPlugin* plugin) { PatchInitialise(plugin); };
// (a capture-less lambda adapts a function of another shape). Only tests
// write the table otherwise.
//
// Threads: every entry runs on the main thread, during construction or
// destruction of an instance, in the order listed; entries may allocate and
// block.
#pragma once

#include <cstdint>

struct MyPlugin;

struct PluginHooks {
    void* user; // handed to every entry

    // --- Process start-up (first instance), in call order ---------------
    // Value of a key of the settings file, 0 when missing.
    int32_t (*settingsReadInt)(void* user, const char* key);
    void (*uiScaleReset)(void* user);            // UI scale and base scale to 100
    void (*resPackLoad)(void* user);             // map the resource pack
    void (*skinReload)(void* user);              // skin images and palette
    void (*sampleDatabaseLoadIndex)(void* user); // sample library index
    void (*patchDatabaseLoad)(void* user);       // patch database

    // --- Instance start, in call order ------------------------------------
    void (*uiStateCreate)(void* user, MyPlugin* plugin);    // allocate plugin->ui
    void (*patchInitialise)(void* user, MyPlugin* plugin);  // load the init patch
    void (*patchHistoryPush)(void* user, MyPlugin* plugin); // first recent-patch snapshot
    void (*mtsClientAcquire)(void* user);                   // take a use of the tuning client

    // --- Instance teardown, in call order ---------------------------------
    void (*bankJobStop)(void* user, MyPlugin* plugin);      // cancel, join and free a started bank worker
    void (*patchBrowserFree)(void* user, MyPlugin* plugin); // free an open browser and clear plugin->browser
    void (*mtsClientRelease)(void* user);                   // give the tuning-client use back
    void (*uiStateDestroy)(void* user, MyPlugin* plugin);   // free plugin->ui and clear it

    // --- Process teardown (last instance), in call order ------------------
    void (*patchDatabaseFree)(void* user);       // patch list and rating table
    void (*skinImagesFree)(void* user);          // loaded images and cached style-image variants
    void (*patchMenuStringsFree)(void* user);    // patch menu string list
    void (*sampleDatabaseFreeIndex)(void* user); // sample index entries and array
    void (*resPackUnload)(void* user);           // unmap the resource pack
};

extern PluginHooks PluginHooksTable;

// Fills PluginHooksTable and every other hook table of the system with the
// subsystems linked into the product. Idempotent; the product's factory
// entry calls it before the first instance.
void PluginHooksInstall();
