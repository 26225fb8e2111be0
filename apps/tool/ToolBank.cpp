// tessary-tool bank: export a folder of user patches into a .synthbank and
// import a bank, on the instance's worker thread as the instrument does.
// The import's question is printed and answered by --answer, or by a line
// typed on standard input ("y" or "yes") without it.
//
// Exit status: 0 success (also when the import was declined), 1 the job
// failed (its text on standard error), 2 a usage error.
#include "apps/tool/ToolCommand.h"
#include "apps/tool/ToolDialog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/PluginInstance.h"
#include "library/Bank.h"
#include "library/SampleDatabase.h"
#include "library/Settings.h"
#include "library/WideString.h"

static const char kToolBankUsage[] = "bank export FOLDER OUT.synthbank | bank import IN.synthbank [--answer yes|no]";

static int ToolBankUsage(void) {
    fprintf(stderr, "usage: tessary-tool %s\n", kToolBankUsage);
    return 2;
}

// Runs one job on a fresh instance until it is over.
static int ToolBankRun(const char* exportFolder, const char* bankPath) {
    MyPlugin* plugin = PluginBlockAllocate(nullptr);
    if (!plugin) return 1;
    PluginInitialiseInstance(plugin);
    bankJobLingerMilliseconds = 0; // there is no page to keep open
    char32_t* folder = exportFolder ? WCharStringFromCString(exportFolder, -1) : nullptr;
    char32_t* path = WCharStringFromCString(bankPath, -1);
    bool started = path && (!exportFolder || folder) && BankJobStartPath(plugin, folder, path);
    free(folder);
    free(path);
    while (started && !BankJobFinish(plugin)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    PluginDestroyInstance(plugin);
    PluginBlockFree(plugin);
    SampleDatabaseFreeIndex();
    return started && !ToolDialogFailed() ? 0 : 1;
}

// FOLDER names a folder below "UserPatches" (an absolute path is taken as it is).
static int ToolBankExport(const char* folder, const char* bankPath) {
    std::string exported = folder;
    if (folder[0] != '/') {
        char32_t* patches = SettingsReadString(U"UserPatches", 0);
        char* narrow = patches ? WCharStringNarrow(patches) : nullptr;
        free(patches);
        if (!narrow) {
            fprintf(stderr, "bank export: UserPatches is not set in the settings file\n");
            return 1;
        }
        exported = std::string(narrow) + "/" + folder;
        free(narrow);
    }
    return ToolBankRun(exported.c_str(), bankPath);
}

static int ToolBank(int argc, char** argv) {
    if (argc == 3 && !strcmp(argv[0], "export")) {
        ToolDialogInstall(kToolAnswerNo);
        return ToolBankExport(argv[1], argv[2]);
    }
    if (argc >= 2 && !strcmp(argv[0], "import")) {
        ToolAnswer answer = kToolAnswerAsk;
        const char* bank = nullptr;
        for (int i = 1; i < argc; i++) {
            if (!strcmp(argv[i], "--answer") && i + 1 < argc) {
                const char* given = argv[++i];
                if (!strcmp(given, "yes"))
                    answer = kToolAnswerYes;
                else if (!strcmp(given, "no"))
                    answer = kToolAnswerNo;
                else
                    return ToolBankUsage();
            } else if (!bank && strncmp(argv[i], "--", 2)) {
                bank = argv[i];
            } else {
                return ToolBankUsage();
            }
        }
        if (!bank) return ToolBankUsage();
        ToolDialogInstall(answer);
        return ToolBankRun(nullptr, bank);
    }
    return ToolBankUsage();
}

static ToolCommandRegistration toolBank({"bank", kToolBankUsage, ToolBank, "export a patch folder as a bank, or import a bank"});
