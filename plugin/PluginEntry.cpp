// The instrument's one exported entry: the factory a host asks for the
// function table that creates and drives instances (platform/au/AUHost.h).

#include "engine/PluginHooks.h"
#include "platform/au/AUHost.h"
#include "plugin/Instrument.h"

extern "C" __attribute__((visibility("default"))) const AUPluginInterface* MyInstrumentFactory(
    const AUComponentDescription* description) {
    if (description && (description->type != AUFourCharCode("aumu") || description->subtype != AUFourCharCode("tssy") ||
                        description->manufacturer != AUFourCharCode("Obln"))) {
        return nullptr;
    }
    // Every subsystem linked into the product joins the instance lifecycle.
    PluginHooksInstall();
    return AUFactory<MyInstrument>();
}
