// The one door through which the content library shows an error to the user.
//
// File writers and loaders show their failures themselves. Until the
// platform's dialogs are wired in, the text goes to standard error; the
// platform layer (and tests, which record the texts) install their own
// function. Main thread only.
#pragma once

struct MyPlugin;

// instance may be null: the platform then shows an application-modal alert.
typedef void (*LibraryErrorFunction)(void* user, MyPlugin* instance, const char* message);

struct LibraryDialogSeam {
    LibraryErrorFunction showError;  // null: standard error
    void* user;
};

extern LibraryDialogSeam libraryDialog;

void LibraryShowError(MyPlugin* instance, const char* message);
