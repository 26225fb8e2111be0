// The one wiring place of PluginHooks: each subsystem that takes part in the
// instance lifecycle adds its line here (see engine/PluginHooks.h). Kept in
// its own file so that unit tests, which never call PluginHooksInstall, do
// not link the subsystems it names.
#include "engine/PluginHooks.h"

void PluginHooksInstall()
{
    PluginHooks* hooks = &PluginHooksTable;
    (void)hooks;
}
