#include "library/LibraryDialog.h"

#include <cstdio>

LibraryDialogSeam libraryDialog;

void LibraryShowError(MyPlugin* instance, const char* message) {
    if (libraryDialog.showError) {
        libraryDialog.showError(libraryDialog.user, instance, message);
        return;
    }
    fprintf(stderr, "tessary: %s\n", message);
}
