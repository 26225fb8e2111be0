// The editor tessary shows: the instrument's own editor when it is linked
// in (it installs UIHooksTable.editorOpen), otherwise the UI toolkit's
// layout preview of a small built-in layout, so the window, its menus and
// its dialogs work before the editor does.
//
// Main thread.
#pragma once

#include <string>

struct MyPlugin;

// Opens the editor on the instance (its view is made, not yet in a window).
// False with a message when it could not be opened; warning is set when it
// opened without something (the font).
bool StandaloneEditorOpen(MyPlugin* instance, std::string* message, std::string* warning);
// Closes it (the view and its framebuffer go).
void StandaloneEditorClose(MyPlugin* instance);
