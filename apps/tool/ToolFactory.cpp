// tessary-tool commands for the factory patches inside the resource pack:
// list them, and export one as a .synthpatch file. The pack is found the way
// the instrument finds it: beside the program, in
// Tessary.component/Contents/Resources/respack.dat.
#include "apps/tool/ToolCommand.h"

#include <cstdio>
#include <cstring>

#include "library/FactoryFiles.h"
#include "library/File.h"
#include "platform/ResPack.h"

static bool ToolFactoryMap() {
    const char* message = nullptr;
    if (ResPackLoad(&message)) return true;
    char path[4096];
    if (ResPackDefaultPath(path, sizeof path))
        fprintf(stderr, "factory: %s (%s)\n", message, path);
    else
        fprintf(stderr, "factory: %s\n", message);
    return false;
}

static void ToolFactoryPrintWide(const char32_t* text) {
    for (size_t i = 0; text && text[i]; i++) putchar((int)(text[i] & 0xFF));
}

// One display name a line, in the table's order, so the output feeds
// "factory export" and --factory directly.
static int ToolFactoryList() {
    for (uint64_t row = 0; row < FactoryFileCount(); row++) {
        ToolFactoryPrintWide(FactoryFileRowGet(row)->displayName);
        putchar('\n');
    }
    return 0;
}

// NAME is a display name ("BA Reese") or a row's path.
static int ToolFactoryExport(const char* name, const char* out) {
    for (uint64_t row = 0; row < FactoryFileCount(); row++) {
        const FactoryFileRow& file = *FactoryFileRowGet(row);
        bool match = !strcmp(file.path, name);
        size_t length = strlen(name);
        if (!match && length < 100) {
            size_t i = 0;
            while (i < length && file.displayName[i] == (char32_t)(unsigned char)name[i]) i++;
            match = i == length && file.displayName[i] == 0;
        }
        if (!match) continue;
        uint64_t size = 0;
        const uint8_t* bytes = FactoryFileBytes(row, &size);
        const char* reason = nullptr;
        bool createFailed = false;
        if (!bytes || !FileReplaceContents(out, bytes, size, false, &reason, &createFailed)) {
            fprintf(stderr, "factory: could not write %s%s%s\n", out, reason ? ": " : "", reason ? reason : "");
            return 1;
        }
        return 0;
    }
    fprintf(stderr, "factory: no factory patch is called \"%s\" (see tessary-tool factory list)\n", name);
    return 1;
}

static int ToolFactory(int argc, char** argv) {
    bool list = argc == 1 && !strcmp(argv[0], "list");
    bool exporting = argc == 3 && !strcmp(argv[0], "export");
    if (!list && !exporting) {
        fprintf(stderr, "usage: tessary-tool factory list | factory export NAME FILE.synthpatch\n");
        return 1;
    }
    if (!ToolFactoryMap()) return 1;
    int status = list ? ToolFactoryList() : ToolFactoryExport(argv[1], argv[2]);
    ResPackUnload();
    return status;
}

static ToolCommandRegistration toolFactoryRegistration(
    {"factory", "factory list | factory export NAME FILE  (factory patches of the resource pack)", ToolFactory});
