#include "library/LibraryDialog.h"

#include <cstdio>

LibraryDialogHooks LibraryDialogHooksTable;

void LibraryShowError(MyPlugin* instance, const char* message) {
    const LibraryDialogHooks& hooks = LibraryDialogHooksTable;
    if (hooks.showError) {
        hooks.showError(hooks.user, instance, message);
        return;
    }
    fprintf(stderr, "tessary: %s\n", message);
}
