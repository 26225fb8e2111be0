// tessary-tool bank: export a folder of user patches into a .synthbank and
// import a bank, on the instance's worker thread as the instrument does.
// The import's question is printed and answered by --answer, or by a line
// typed on standard input ("y" or "yes") without it. A finished export
// says what the bank holds.
//
// Exit status: 0 success (also when the import was declined), 1 the job
// failed (its text on standard error, after the bank's name), 2 a usage
// error.
#include "apps/tool/ToolCommand.h"
#include "apps/tool/ToolDialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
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

static const char kBank[] = "bank";
static const char kToolBankUsage[] = "bank export FOLDER OUT.synthbank\nbank import IN.synthbank [--answer yes|no]";

// The "UserPatches" folder, or empty after a message that says how to set it.
static std::string ToolBankPatchesFolder(const char* purpose) {
    char32_t* patches = SettingsReadString(U"UserPatches", 0);
    char* narrow = patches ? WCharStringNarrow(patches) : nullptr;
    free(patches);
    std::string folder = narrow ? narrow : "";
    free(narrow);
    if (folder.empty())
        ToolFail(kBank, std::string("UserPatches is not set, so there is no patch folder ") + purpose +
                            " (tessary-tool settings set UserPatches FOLDER)");
    return folder;
}

// Runs one job on a fresh instance until it is over.
static int ToolBankRun(const char* exportFolder, const char* bankPath) {
    MyPlugin* plugin = PluginBlockAllocate(nullptr);
    if (!plugin) return ToolFail(kBank, "out of memory");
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
    return started && !ToolDialogFailed() ? kAppExitSuccess : kAppExitFailure;
}

// How many patches and samples the bank at path holds: its entry headers,
// read one after the other (the file was just written by the export).
static bool ToolBankCount(const char* path, uint64_t* patches, uint64_t* samples) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    *patches = *samples = 0;
    off_t at = 0;
    BankEntryHeader header;
    ssize_t got;
    while ((got = pread(fd, &header, sizeof header, at)) == (ssize_t)sizeof header && header.magic == kBankEntryMagic &&
           header.payloadLength < kBankPayloadLimit) {
        if (header.kind == kBankEntryPatch) ++*patches;
        if (header.kind == kBankEntrySample) ++*samples;
        at += (off_t)(sizeof header + header.payloadLength);
    }
    close(fd);
    return got == 0;
}

// FOLDER names a folder below "UserPatches" ("." for all of it); an
// absolute path is taken as it is.
static int ToolBankExport(const char* folder, const char* bankPath) {
    std::string exported = folder;
    if (folder[0] != '/') {
        std::string patches = ToolBankPatchesFolder("to export from");
        if (patches.empty()) return kAppExitFailure;
        exported = strcmp(folder, ".") ? patches + "/" + folder : patches;
    }
    std::string subject = std::string("exporting ") + exported + " to " + bankPath;
    ToolDialogInstall(kToolAnswerNo, kBank, subject.c_str());
    int status = ToolBankRun(exported.c_str(), bankPath);
    uint64_t patches = 0, samples = 0;
    if (status == kAppExitSuccess && ToolBankCount(bankPath, &patches, &samples))
        printf("%s: %" PRIu64 " patch%s, %" PRIu64 " sample%s\n", bankPath, patches, patches == 1 ? "" : "es", samples,
               samples == 1 ? "" : "s");
    return status;
}

static int ToolBankImport(const char* bankPath, ToolAnswer answer) {
    // The library's own text for this ("could not be saved") hides the cause.
    if (ToolBankPatchesFolder("to import into").empty()) return kAppExitFailure;
    ToolDialogInstall(answer, kBank, bankPath);
    return ToolBankRun(nullptr, bankPath);
}

static int ToolBank(int argc, char** argv) {
    if (argc == 3 && !strcmp(argv[0], "export")) return ToolBankExport(argv[1], argv[2]);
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
                    return ToolUsageError(kBank, std::string("--answer takes yes or no, not \"") + given + "\"");
            } else if (!bank && strncmp(argv[i], "--", 2)) {
                bank = argv[i];
            } else {
                return ToolUsageError(kBank, std::string("unexpected \"") + argv[i] + "\"");
            }
        }
        if (!bank) return ToolUsageError(kBank, "which bank?");
        return ToolBankImport(bank, answer);
    }
    return ToolUsageError(kBank, argc ? "wrong arguments" : "which subcommand?");
}

static ToolCommandRegistration toolBank({kBank, kToolBankUsage, ToolBank,
                                         "export a patch folder as a bank, or import a bank"});
