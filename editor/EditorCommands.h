// Editor commands: the whole-patch actions the patch menu carries as item
// tags and hands to one dispatcher, and the patch author button, the header
// element that shows and edits the author text kept with the patch's curve
// data.
//
// Main thread. The author edit holds the engine mutex while it changes the
// curve data, which the audio thread serialises under the same mutex.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;

enum EditorCommandNumber : int32_t {
    kEditorCommandSavePatch = 1,
    kEditorCommandInitialisePatch = 5,
    kEditorCommandBugReport = 7,
    kEditorCommandVary = 10,
    kEditorCommandBlend = 11,
    kEditorCommandRandomise = 12,
    kEditorCommandPatchBrowser = 14,
};

// The author field keeps at most this many characters of a typed author.
constexpr int32_t kPatchAuthorTypedLimit = 39;

// Installs the patch commands into the layers below: the toolkit's patch
// step, the patch menu's editor commands, panels and URL opening, the
// platform's submenu lister, and the patch database's browser rebuilds.
// Called by EditorHooksInstall. Main thread.
void EditorCommandsInstall();

// 1 when number is a command (and it ran), else 0 (nothing happens).
int32_t EditorCommand(MyPlugin* instance, int32_t number);

// The handler of "button_patch_author".
uint64_t PatchAuthorButtonMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element,
                                  uint32_t message, void* data);
// The author prompt's completion: the typed text's first 39 bytes become
// the author; an empty text leaves it as it was.
void PatchAuthorSet(MenuContext* context, const char* text);
