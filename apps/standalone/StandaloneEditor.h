// The editor tessary shows: the instrument's own, installed into the
// toolkit before the instance is made and opened on it once the audio runs.
//
// Main thread.
#pragma once

#include <string>

struct MyPlugin;

// Installs the editor's hooks; call before the instance is created.
void StandaloneEditorInstall();
// Opens the editor on the instance (its view is made, not yet in a window).
// False with a message when it could not be opened.
bool StandaloneEditorOpen(MyPlugin* instance, std::string* message);
// Closes it (the view and its framebuffer go).
void StandaloneEditorClose(MyPlugin* instance);
