// The one door through which the content library shows an error to the user.
//
// File writers and loaders show their failures themselves. The platform
// layer installs its dialogs here at start-up (tests install recorders);
// without them the text goes to standard error. A hook table of the shape
// every seam has (engine/PluginHooks.h): the user word first in every entry,
// null entries skipped with the fallback named at each.
//
// Threads: main thread only, unless an entry says otherwise.
#pragma once

struct MyPlugin;

struct LibraryDialogHooks {
    void* user;  // handed to every entry

    // An error text for the user; instance may be null, and the platform
    // then shows an application-modal alert. Null: standard error.
    void (*showError)(void* user, MyPlugin* instance, const char* message);
};

extern LibraryDialogHooks LibraryDialogHooksTable;

void LibraryShowError(MyPlugin* instance, const char* message);
