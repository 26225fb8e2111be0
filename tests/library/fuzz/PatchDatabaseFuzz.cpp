// The patch database loader on hostile "Patch Database.dat" files, in a
// temporary HOME whose UserPatches folder holds nothing else.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "library/File.h"
#include "library/LibraryDialog.h"
#include "library/PatchDatabase.h"
#include "library/Settings.h"

static std::string FuzzPatchesFolder() {
    static std::string folder = [] {
        LibraryDialogHooksTable.showError = [](void*, MyPlugin*, const char*) {};
        char pattern[] = "/tmp/tessary-dbfuzz-XXXXXX";
        std::string home = mkdtemp(pattern);
        setenv("HOME", home.c_str(), 1);
        std::string patches = home + "/Patches";
        FolderCreateAll(patches.c_str());
        std::u32string wide(patches.begin(), patches.end());
        SettingsWrite(U"UserPatches", wide.c_str());
        atexit([] {
            std::string command = "rm -rf '" + std::string(getenv("HOME")) + "'";
            (void)system(command.c_str());
        });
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
