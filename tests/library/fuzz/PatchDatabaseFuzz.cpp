// The patch database loader on hostile "Patch Database.dat" files, in a
// temporary HOME whose UserPatches folder holds nothing else.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/File.h"
#include "library/LibraryDialog.h"
#include "library/PatchDatabase.h"
#include "library/Settings.h"
#include "tests/TemporaryFolder.h"

// The temporary HOME lives as long as the process and is removed at exit:
// that folder alone, whatever HOME says by then.
static TemporaryFolder fuzzHome("tessary-dbfuzz");

static std::string FuzzPatchesFolder() {
    static std::string folder = [] {
        LibraryDialogHooksTable.showError = [](void*, MyPlugin*, const char*) {};
        if (fuzzHome.path().empty()) abort();
        std::string home = fuzzHome.string();
        setenv("HOME", home.c_str(), 1);
        std::string patches = home + "/Patches";
        FolderCreateAll(patches.c_str());
        std::u32string wide(patches.begin(), patches.end());
        SettingsWrite(U"UserPatches", wide.c_str());
        return patches;
    }();
    return folder;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string folder = FuzzPatchesFolder();
    std::string backup = folder + "/Patch Database Backup.dat";
    unlink(backup.c_str());
    FileReplaceContents((folder + "/Patch Database.dat").c_str(), data, size, false, nullptr);
    PatchDatabaseLoad();
    PatchDatabaseFreeAll();
    return 0;
}
