#include "ui/toolkit/UISkinWiring.h"

#include "engine/Plugin.h"
#include "engine/PluginHooks.h"
#include "library/Settings.h"
#include "ui/toolkit/UISkin.h"

void UISkinHooksInstall(PluginHooks* hooks) {
  hooks->skinReload = UISkinStart;
  hooks->skinImagesFree = UIImagesFree;
  // The skin id as the instance start read it and the settings keep it; the
  // custom folder from the settings file whenever it is needed.
  uiSkinSettings = {[] { return PluginProcess.settings.skinId; }, UISkinCustomFolderFromSettings};
  settingsHooks.skinReload = UISkinReload;
}
