// A stored instance state is outside bytes: whatever the "data" blob holds,
// restoring it must not crash, must leave curve data attached, and must
// leave every parameter value finite and in its range.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/ParameterTable.h"
#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "engine/SynthState.h"
#include "engine/ValueTypeTable.h"
#include "platform/au/AUHost.h"
#include "platform/cf/CFValue.h"
#include "plugin/Instrument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const AUPluginInterface* au = AUFactory<MyInstrument>();
    static AUInstance* instance = au->create();
    MyPlugin* plugin = static_cast<MyInstrument*>(instance->unit)->plugin;

    CFValue* state = CFDictionaryCreate();
    CFValue* blob = CFDataCreate(data, size);
    CFDictionarySetValue(state, "data", blob);
    CFRelease(blob);
    au->restoreState(instance, state);
    CFRelease(state);

    if (!plugin->synth.shapes || plugin->patch.slotIndex != 0 || plugin->patch.name[kPatchNameBytes - 1] != 0) {
        abort();
    }
    for (int i = 0; i < kParameterCount; i++) {
        const float v = plugin->synth.snapshot[i];
        const ValueType* type = ValueTypeGet(ParameterTable[i].valueType);
        if (!std::isfinite(v) || (type->discrete ? std::floor(v) != v : (v < 0.0f || v > 1.0f))) {
            abort();
        }
    }
    return 0;
}
