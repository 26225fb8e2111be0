// The instance lifecycle and the process-wide start-up and teardown it
// drives. The subsystems that take part in start-up and teardown are reached
// through PluginHooks, so an instance stands up with the engine alone.
#include "engine/PluginInstance.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/EngineMessage.h"
#include "engine/NoteTracking.h"
#include "engine/ParameterTable.h"
#include "engine/PluginHooks.h"
#include "engine/PluginProcess.h"
#include "engine/ShapeData.h"

// Static storage starts zeroed, so every entry is null until it is filled in, and the null checks
// below then skip the calls.
PluginHooks PluginHooksTable;

MyPlugin* PluginBlockAllocate(MyInstrument* instrument) {
    // The zero fill is relied on later: teardown tests jobStarted and browser, and frees
    // currentPatchRef and the history entries, even if nothing ever set them.
    MyPlugin* plugin = static_cast<MyPlugin*>(std::calloc(1, sizeof(MyPlugin)));
    if (plugin) {
        plugin->instrument = instrument;
        plugin->synth.samplesPerBeat = kSamplesPerBeatDefault;
    }
    return plugin;
}

void PluginBlockFree(MyPlugin* plugin) { std::free(plugin); }

// --- Process-wide start-up and teardown -------------------------------------

static uint32_t SettingOrDefault(const char* key, uint32_t fallback) {
    // A missing hook reads as 0, just like a missing key, so both end in the fallback.
    int32_t value = PluginHooksTable.settingsReadInt ? PluginHooksTable.settingsReadInt(PluginHooksTable.user, key) : 0;
    return value == 0 ? fallback : static_cast<uint32_t>(value);
}

// Runs whenever the instance list is empty, so it can run again in one process. The settings are
// filled in before the loading hooks, which can therefore read them.
static void ProcessStart() {
    const PluginHooks& hooks = PluginHooksTable;
    PluginSettings& settings = PluginProcess.settings;
    settings.refreshIntervalMs = SettingOrDefault("UIRefresh", kSettingsRefreshIntervalDefaultMs);
    settings.skinId = SettingOrDefault("UISkin", kSettingsSkinDefault);
    settings.dialSmoothing = SettingOrDefault("DialSmoothing", kSettingsDialSmoothingDefault);
    settings.lfoPhaseIndicator = SettingOrDefault("LFOPhaseIndicator", kSettingsLFOPhaseIndicatorDefault);
    settings.midiLearnPriorPatchController = static_cast<uint8_t>(SettingOrDefault("MIDILearnCCForPriorPatch", 0));
    settings.midiLearnNextPatchController = static_cast<uint8_t>(SettingOrDefault("MIDILearnCCForNextPatch", 0));
    // The stored "UIScale" is read by the settings code but never applied at start.
    if (hooks.uiScaleReset) {
        hooks.uiScaleReset(hooks.user);
    }
    // Seeds the C library's process-wide rand in whole seconds, so two starts within one second
    // give the same sequence.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    if (hooks.resPackLoad) {
        hooks.resPackLoad(hooks.user);
    }
    if (hooks.skinReload) {
        hooks.skinReload(hooks.user);
    }
    // The hooks above run before this mutex exists and must not lock it; the two database loaders
    // below may.
    pthread_mutex_init(&PluginProcess.globalParameterMutex, nullptr);
    if (hooks.sampleDatabaseLoadIndex) {
        hooks.sampleDatabaseLoadIndex(hooks.user);
    }
    if (hooks.patchDatabaseLoad) {
        hooks.patchDatabaseLoad(hooks.user);
    }
}

// Expects an empty instance list. The resource pack is unmapped last, after everything loaded
// while it was mapped has been released.
static void ProcessStop() {
    const PluginHooks& hooks = PluginHooksTable;
    if (hooks.patchDatabaseFree) {
        hooks.patchDatabaseFree(hooks.user);
    }
    std::free(PluginProcess.instanceList.items);
    // Clearing the capacity as well makes the next append allocate anew instead of writing into
    // the freed array.
    PluginProcess.instanceList = PluginInstanceList{};
    if (hooks.skinImagesFree) {
        hooks.skinImagesFree(hooks.user);
    }
    if (hooks.patchMenuStringsFree) {
        hooks.patchMenuStringsFree(hooks.user);
    }
    // From here on the global parameter mutex is gone, so the two hooks below must not lock it.
    pthread_mutex_destroy(&PluginProcess.globalParameterMutex);
    if (hooks.sampleDatabaseFreeIndex) {
        hooks.sampleDatabaseFreeIndex(hooks.user);
    }
    if (hooks.resPackUnload) {
        hooks.resPackUnload(hooks.user);
    }
}

static void InstanceListAppend(MyPlugin* plugin) {
    PluginInstanceList& list = PluginProcess.instanceList;
    if (list.count == list.capacity) {
        // Capacity runs 0, 1, 2, 4, 8; the count + 1 branch gets it off zero, where doubling would
        // stay at 0.
        uint64_t capacity = list.capacity * 2 > list.count + 1 ? list.capacity * 2 : list.count + 1;
        // With null items this acts as malloc. Growth may move the array, so a pointer into it
        // must not be kept across an append.
        void* grown = std::realloc(list.items, sizeof(MyPlugin*) * capacity);
        // Out of memory while a host constructs an instance: nothing sensible
        // can continue.
        if (!grown) {
            std::abort();
        }
        list.items = static_cast<MyPlugin**>(grown);
        list.capacity = capacity;
    }
    list.items[list.count++] = plugin;
}

static void InstanceListRemove(MyPlugin* plugin) {
    PluginInstanceList& list = PluginProcess.instanceList;
    for (uint64_t i = 0; i < list.count; i++) {
        if (list.items[i] == plugin) {
            // Order is not kept: the last entry takes the freed place.
            list.items[i] = list.items[list.count - 1];
            list.count--;
            return;
        }
    }
    // The negated string literal is false, so getting here fails the assertion; with NDEBUG the
    // list is simply left unchanged.
    assert(!"PluginDestroyInstance: the instance is not in the instance list");
}

// --- Lifecycle --------------------------------------------------------------

void PluginInitialiseInstance(MyPlugin* plugin) {
    const PluginHooks& hooks = PluginHooksTable;
    // Tested before the append, as the count would no longer be 0 afterwards.
    if (PluginProcess.instanceList.count == 0) {
        ProcessStart();
    }
    InstanceListAppend(plugin);

    SynthState* synth = &plugin->synth;
    // This points into the block itself, so the block must stay at its address for its whole life.
    synth->display = &plugin->display;
    plugin->display.draggedParameter = kDisplayNoDraggedParameter;
    pthread_mutex_init(&synth->engineMutex, nullptr);

    PatchRecord* patch = &plugin->patch;
    PatchRecordWriteHeader(patch);
    // Sets only the parameters; the remaining stored values keep the zeros of the allocation.
    for (int i = 0; i < kParameterCount; i++) {
        patch->values[i] = ParameterTable[i].initDefault;
    }
    // The whole name field is cleared because the record is stored byte for byte, including what
    // follows the terminator.
    std::memset(patch->name, 0, sizeof patch->name);
    std::strcpy(patch->name, "init");
    // Takes sizeof synth->values, so only the parameters at the front of the record are copied.
    // The snapshot gets the same values because it is the only copy the engine reads.
    std::memcpy(synth->values, patch->values, sizeof synth->values);
    std::memcpy(synth->snapshot, patch->values, sizeof synth->snapshot);

    // Comes before the hooks that receive the block, since the shapes pointer must not be null
    // between start and teardown.
    EngineMessageFlushToZero(synth, kEngineMessageShapesCreate, 0, nullptr);

    if (hooks.uiStateCreate) {
        hooks.uiStateCreate(hooks.user, plugin);
    }
    if (hooks.patchInitialise) {
        hooks.patchInitialise(hooks.user, plugin);
    }
    // Pushed after patchInitialise, so the first snapshot holds the patch that hook loaded rather
    // than the table defaults.
    if (hooks.patchHistoryPush) {
        hooks.patchHistoryPush(hooks.user, plugin);
    }
    if (hooks.mtsClientAcquire) {
        hooks.mtsClientAcquire(hooks.user);
    }
}

bool PluginDestroyInstance(MyPlugin* plugin) {
    const PluginHooks& hooks = PluginHooksTable;
    SynthState* synth = &plugin->synth;

    // The worker goes first, so that it is no longer running while the state below is freed.
    if (plugin->jobStarted && hooks.bankJobStop) {
        hooks.bankJobStop(hooks.user, plugin);
    }
    if (plugin->browser && hooks.patchBrowserFree) {
        hooks.patchBrowserFree(hooks.user, plugin);
    }
    NoteTrackingFree(synth); // every record, the note array and the event queue
    std::free(plugin->currentPatchRef);
    plugin->currentPatchRef = nullptr;

    EngineMessageFlushToZero(synth, kEngineMessageShapesFree, 0, nullptr);
    // Sent while engineMutex still exists; the engine pointer is cleared only after the reset.
    EngineMessageFlushToZero(synth, kEngineMessageEngineReset, 0, nullptr);
    synth->engine = nullptr;

    pthread_mutex_destroy(&synth->engineMutex);
    if (hooks.mtsClientRelease) {
        hooks.mtsClientRelease(hooks.user);
    }
    // Visits all ten entries, empty ones included, rather than stopping at the first empty one.
    for (ByteBuffer& entry : plugin->history.entries) {
        ByteBufferFree(&entry);
    }
    if (hooks.uiStateDestroy) {
        hooks.uiStateDestroy(hooks.user, plugin);
    }

    // The instance stays listed while its own hooks run, so the process-wide state is still there
    // for them.
    InstanceListRemove(plugin);
    if (PluginProcess.instanceList.count > 0) {
        return false;
    }
    ProcessStop();
    return true;
}
