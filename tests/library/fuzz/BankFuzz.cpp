// The bank import on hostile banks, through the real job and its worker:
// whatever the bank holds, nothing is written outside the new folder below
// UserPatches and the sample library, and a refused bank writes nothing.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FuzzTemplate.h"
#include "engine/PluginInstance.h"
#include "library/Bank.h"
#include "library/LibraryDialog.h"
#include "library/SampleDatabase.h"
#include "library/Settings.h"
#include "library/WideString.h"
#include "tests/TemporaryFolder.h"

// Builds one bank entry as raw bytes: the fixed header, then the payload. The name is copied with
// no length check, so it must be shorter than header.name; the zeroed header then supplies its
// terminator.
static std::string BankEntry(uint64_t kind, const std::string& name, const std::string& payload, uint64_t id = 0) {
    BankEntryHeader header = {};
    header.magic = kBankEntryMagic;
    header.kind = kind;
    header.payloadLength = payload.size();
    header.sampleId = id;
    header.sampleKind = 1;
    memcpy(header.name, name.data(), name.size());
    return std::string((const char*)&header, sizeof header) + payload;
}

static const std::vector<std::string>& BankTemplates() {
    // The byte 0x1C separates the parts of a path inside a name. The literals are split after it
    // because a hex escape takes in each hex digit that follows, so an 'A' or 'b' written directly
    // behind it would become part of the escape.
    static const std::vector<std::string> templates = {
        BankEntry(kBankEntryFolder, "F", "") +
            BankEntry(kBankEntryPatch,
                      "F\x1C"
                      "A.synthpatch",
                      "patch bytes") +
            BankEntry(kBankEntryPatch, "B.synthpatch", std::string(300, 'b')),
        BankEntry(kBankEntrySample, "Sample", "sample bytes", 0x1234) + BankEntry(kBankEntryPatch,
                                                                                  "a\x1C"
                                                                                  "b\x1C"
                                                                                  "c\x1C"
                                                                                  "d\x1C"
                                                                                  "P.synthpatch",
                                                                                  "deep"),
    };
    return templates;
}

static TemporaryFolder fuzzTemporary("tessary-bank-fuzz");
static std::string fuzzHome;

// Called by nftw for each item below a folder. remove takes files and empty folders alike, and its
// nonzero result on failure ends the walk.
static int FuzzRemove(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

static void FuzzSetUp() {
    if (fuzzTemporary.path().empty()) abort();
    fuzzHome = fuzzTemporary.string();
    // HOME has to point at the temporary folder before the first settings call, or the run could
    // touch the user's real settings.
    setenv("HOME", fuzzHome.c_str(), 1);
    std::u32string patches, samples;
    for (char c : fuzzHome + "/patches") patches += (char32_t)c;
    for (char c : fuzzHome + "/samples") samples += (char32_t)c;
    if (!SettingsWrite(U"UserPatches", patches.c_str()) || !SettingsWrite(U"UserContentStore", samples.c_str()))
        abort();
    LibraryDialogHooksTable.showError = [](void*, MyPlugin*, const char*) {};
    // Answers yes at once on the worker's own thread. Without it a bank that raises the question
    // would wait for an answer that nobody gives.
    LibraryDialogHooksTable.postQuestionFromWorkerThread = [](void*, MyPlugin*, LibraryQuestion* question) {
        LibraryQuestionAnswer(question, true);
        return true;
    };
    bankJobLingerMilliseconds = 0;
}

// Names directly inside the temporary HOME, as a set so that the order of readdir does not matter.
// A folder that can't be opened gives an empty set.
static std::set<std::string> FuzzTopLevel() {
    std::set<std::string> names;
    DIR* dir = opendir(fuzzHome.c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr) names.insert(entry->d_name);
    if (dir) closedir(dir);
    return names;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser runs on the first input only, so HOME, settings and hooks are ready
    // before the plugin is created, and later inputs reuse that plugin.
    static MyPlugin* plugin = [] {
        FuzzSetUp();
        MyPlugin* created = PluginBlockAllocate(nullptr);
        PluginInitialiseInstance(created);
        return created;
    }();
    for (const char* folder : {"/patches", "/samples"}) {
        // Each input starts with two empty folders. FTW_DEPTH visits contents before their folder,
        // which remove needs to find empty, and FTW_PHYS keeps the walk from following symbolic
        // links out of the tree. On the first input there may be nothing to delete.
        nftw((fuzzHome + folder).c_str(), FuzzRemove, 16, FTW_DEPTH | FTW_PHYS);
        mkdir((fuzzHome + folder).c_str(), 0775);
    }
    std::string bank = FuzzInput(data, size, BankTemplates());
    std::string bankPath = fuzzHome + "/in.synthbank";
    FILE* file = fopen(bankPath.c_str(), "wb");
    if (!file || fwrite(bank.data(), 1, bank.size(), file) != bank.size()) abort();
    fclose(file);
    // Taken after the bank file is written, so "in.synthbank" is in both sets and does not count
    // as a change.
    std::set<std::string> before = FuzzTopLevel();
    char32_t* path = WCharStringFromCString(bankPath.c_str(), -1);
    if (!BankJobStartPath(plugin, nullptr, path)) abort();
    free(path);
    while (!BankJobFinish(plugin)) std::this_thread::yield();
    // Everything the import wrote lies below the two folders that existed.
    if (FuzzTopLevel() != before) abort();
    DIR* patches = opendir((fuzzHome + "/patches").c_str());
    // Counts unexpected names in the patches folder. Allowed are "in", which is the bank's file
    // name without its extension, names that start with a dot, and names whose first 14 characters
    // are "Patch Database".
    int entries = 0;
    while (dirent* entry = patches ? readdir(patches) : nullptr)
        if (strcmp(entry->d_name, "in") && entry->d_name[0] != '.' && strncmp(entry->d_name, "Patch Database", 14))
            entries++;
    if (patches) closedir(patches);
    if (entries) abort();
    return 0;
}
