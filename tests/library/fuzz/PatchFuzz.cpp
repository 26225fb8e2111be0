// Patch loading and probing on hostile files: a load either succeeds with
// clean values or fails leaving default curve data; nothing is read out of
// bounds.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/SynthState.h"
#include "library/LibraryDialog.h"
#include "library/Patch.h"
#include "library/PatchDatabase.h"

static MyPlugin* FuzzInstance() {
    static MyPlugin* plugin = [] {
        LibraryDialogHooksTable.showError = [](void*, MyPlugin*, const char*) {};
        MyPlugin* created = PluginBlockAllocate(nullptr);
        PluginInitialiseInstance(created);
        return created;
    }();
    return plugin;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MyPlugin* plugin = FuzzInstance();
    MemoryStream stream = MemoryStreamOverBytes(data, size);
    if (PatchLoadFromStream(plugin, &stream)) {
        for (int i = 0; i < kParameterCount; i++)
            if (!std::isfinite(plugin->synth.values[i])) abort();
    }
    if (!plugin->synth.shapes) abort();
    stream = MemoryStreamOverBytes(data, size);
    uint64_t hash = 0;
    free(PatchProbe(&stream, &hash));
    return 0;
}
