// Two small pages: the about page (popup -2: the artwork and the version)
// and the storage-locations page (popup -5), which asks where user patches
// and unit presets are kept, lets the user choose each folder and, on
// Confirm, creates the folders, writes them to the settings and makes the
// sample library ready.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Version.h"
#include "platform/Platform.h"

struct MyPlugin;
struct SynthState;
struct UIState;

constexpr int32_t kAboutVersionMajor = kTessaryVersionMajor;
constexpr int32_t kAboutVersionMinor = kTessaryVersionMinor;
constexpr int32_t kAboutVersionPatch = kTessaryVersionPatch;

// The version line of the about page, e.g. "Version 1.1.0 | X64".
void AboutVersionText(char* out, uint64_t capacity);
void AboutPanelPaint(MyPlugin* instance, SynthState* synth, UIState* ui);

void StorageLocationsPanelBuild(UIState* ui);
void StorageLocationsPanelPaint(MyPlugin* instance, SynthState* synth, UIState* ui);
// The "Browse" buttons (argument: the folder slot, 1 or 2).
void StorageLocationsBrowse(MenuContext* context);
void StorageLocationsFolderChosen(MenuContext* context, const char32_t* path);
// Confirm: apply, then back to the main page.
void StorageLocationsConfirm(MenuContext* context);
// Creates and stores the chosen folders, gives the sample library its
// folder when it has none, and loads the sample index again.
void StorageLocationsApply(MenuContext* context);

// Creates every folder along path (each unit narrowed to its low byte, at
// most 4,095 units): each prefix ending in '/', then the whole path, with
// mode 0775. Existing folders, and any failure, are no error.
void FolderCreatePath(const char32_t* path);
