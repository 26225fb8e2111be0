// How the skin takes part in the instrument's life: the first instance's
// start installs the font and loads the skin, the last one's teardown frees
// the images, a skin change in the settings reloads it. Called once by the
// product's wiring (engine/PluginWiring.cpp).
#pragma once

struct PluginHooks;

void UISkinHooksInstall(PluginHooks* hooks);
