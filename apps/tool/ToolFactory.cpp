// tessary-tool commands for the factory patches inside the resource pack:
// list them, and export one as a .synthpatch file. The pack is found the way
// the instrument finds it, from the program's real location.
#include "apps/tool/ToolCommand.h"

#include <cstdio>
#include <cstring>

#include "apps/common/AppFactory.h"
#include "library/FactoryFiles.h"
#include "platform/ResPack.h"

static const char kFactory[] = "factory";

// One display name a line, in the table's order, so the output feeds
// "factory export" and --factory directly.
static int ToolFactoryList() {
    for (const std::string& name : AppFactoryNames()) printf("%s\n", name.c_str());
    return kAppExitSuccess;
}

// NAME is a display name ("BA Reese") or a row's path.
static int ToolFactoryExport(const char* name, const char* out) {
    std::string message;
    int64_t row = AppFactoryFind(name, &message);
    if (row < 0) return ToolFail(kFactory, message + "; tessary-tool factory list lists them");
    uint64_t size = 0;
    const uint8_t* bytes = FactoryFileBytes((uint64_t)row, &size);
    if (!bytes) return ToolFail(kFactory, std::string("the pack holds no bytes for \"") + name + "\"");
    return ToolWriteFile(kFactory, out, bytes, size) ? kAppExitSuccess : kAppExitFailure;
}

bool ToolFactoryMapPack(const char* command) {
    const char* message = nullptr;
    if (ResPackLoad(&message)) return true;
    char path[4096];
    std::string where = ResPackDefaultPath(path, sizeof path) ? std::string(" (") + path + ")" : "";
    ToolFail(command, message + where);
    return false;
}

static int ToolFactory(int argc, char** argv) {
    bool list = argc == 1 && !strcmp(argv[0], "list");
    bool exporting = argc == 3 && !strcmp(argv[0], "export");
    if (!list && !exporting) return ToolUsageError(kFactory, argc ? "wrong arguments" : "which subcommand?");
    if (!ToolFactoryMapPack(kFactory)) return kAppExitFailure;
    int status = list ? ToolFactoryList() : ToolFactoryExport(argv[1], argv[2]);
    ResPackUnload();
    return status;
}

static ToolCommandRegistration toolFactoryRegistration({kFactory, "factory list\nfactory export NAME FILE.synthpatch",
                                                        ToolFactory, "list or export the factory patches of the pack"});
