// tessary-tool commands for the content library: the settings file, patch
// files and the patch database. Each is a thin shell over the library's own
// functions, so HOME decides the settings file and the user folders exactly
// as it does for the instrument.
#include "apps/tool/ToolCommand.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Hash.h"
#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "library/File.h"
#include "library/Patch.h"
#include "library/PatchDatabase.h"
#include "library/Settings.h"
#include "library/WideString.h"

static void ToolPrintWide(const char32_t* text) {
    for (size_t i = 0; text && text[i]; i++) putchar((int)(text[i] & 0xFF));
}

static char32_t* ToolWide(const char* text) { return WCharStringFromCString(text, -1); }

static int ToolSettings(int argc, char** argv) {
    if (argc == 2 && !strcmp(argv[0], "get")) {
        char32_t* key = ToolWide(argv[1]);
        char32_t* value = SettingsReadString(key, 0);
        free(key);
        if (!value) {
            fprintf(stderr, "settings: \"%s\" is not set\n", argv[1]);
            return 1;
        }
        ToolPrintWide(value);
        putchar('\n');
        free(value);
        return 0;
    }
    if (argc == 3 && !strcmp(argv[0], "set")) {
        char32_t* key = ToolWide(argv[1]);
        char32_t* value = ToolWide(argv[2]);
        bool ok = SettingsWrite(key, value);
        free(key);
        free(value);
        if (!ok) {
            char path[SettingsPathBytes];
            if (!SettingsFilePath(path, sizeof path))
                fprintf(stderr, "settings: HOME is not set, so there is no settings file\n");
            else
                fprintf(stderr, "settings: could not set \"%s\" in %s\n", argv[1], path);
            return 1;
        }
        return 0;
    }
    fprintf(stderr, "usage: tessary-tool settings get KEY | settings set KEY VALUE\n");
    return 1;
}

static int ToolPatchSaveInit(const char* file) {
    MyPlugin* plugin = PluginBlockAllocate(nullptr);
    if (!plugin) return 1;
    PluginInitialiseInstance(plugin);
    PatchInitialise(plugin);  // the user's CustomInitPatch choice, as a new instance would
    char32_t* path = ToolWide(file);
    bool ok = PatchSaveToFile(plugin, -1, path, false);
    free(path);
    PluginDestroyInstance(plugin);
    PluginBlockFree(plugin);
    return ok ? 0 : 1;
}

static int ToolPatchInfo(const char* file) {
    uint64_t size = 0;
    uint8_t* data = FileReadAllBytes(file, kPatchFileSizeLimit + 1, &size, true);
    if (!data) {
        fprintf(stderr, "patch info: %s could not be read (or is larger than %" PRIu64 " bytes)\n", file,
                kPatchFileSizeLimit);
        return 1;
    }
    MemoryStream stream = MemoryStreamOverBytes(data, size);
    uint64_t hash = 0;
    char32_t* author = PatchProbe(&stream, &hash);
    int status = 0;
    if (!author || size < kPatchFileBlockBytes) {
        fprintf(stderr, "patch info: %s: %s\n", file, kPatchTextNotSupported);
        status = 1;
    } else {
        const PatchFileBlock* block = (const PatchFileBlock*)data;
        char name[kPatchNameBytes];
        memcpy(name, block->name, sizeof name);
        name[sizeof name - 1] = 0;
        printf("name: %s\nversion: %" PRIu64 "%s\nauthor: ", name, block->version,
               PatchFileBlockIsValid(block) ? "" : " (not supported)");
        ToolPrintWide(author);
        printf("\nhash: %016" PRIX64 "\nbytes: %" PRIu64 "\n", hash, size);
        if (!PatchFileBlockIsValid(block)) status = 1;
    }
    free(author);
    free(data);
    return status;
}

static int ToolPatch(int argc, char** argv) {
    if (argc == 2 && !strcmp(argv[0], "save-init")) return ToolPatchSaveInit(argv[1]);
    if (argc == 2 && !strcmp(argv[0], "info")) return ToolPatchInfo(argv[1]);
    fprintf(stderr, "usage: tessary-tool patch save-init FILE | patch info FILE\n");
    return 1;
}

static bool ToolDatabaseReady(void) {
    char32_t* folder = SettingsReadString(U"UserPatches", 0);
    if (!folder) {
        fprintf(stderr, "db: UserPatches is not set in the settings file\n");
        return false;
    }
    free(folder);
    PatchDatabaseLoad();
    return true;
}

static int ToolDatabaseList(void) {
    if (!ToolDatabaseReady()) return 1;
    for (uint64_t i = 0; i < patchList.count; i++) {
        const PatchListEntry* entry = &patchList.entries[i];
        printf("%016" PRIX64 "  %u  ", entry->hash, entry->rating);
        ToolPrintWide(entry->folder);
        putchar('/');
        ToolPrintWide(entry->name);
        printf("  ");
        ToolPrintWide(entry->author ? entry->author : U"-");
        printf("  ");
        ToolPrintWide(entry->date[0] ? entry->date : U"factory");
        putchar('\n');
    }
    PatchDatabaseFreeAll();
    return 0;
}

static int ToolDatabaseRate(const char* file, const char* stars) {
    char* end = nullptr;
    long rating = strtol(stars, &end, 10);
    if (!*stars || *end || rating < 0 || rating > 5) {
        fprintf(stderr, "db rate: STARS must be 0 to 5\n");
        return 1;
    }
    uint64_t size = 0;
    uint8_t* data = FileReadAllBytes(file, kPatchFileSizeLimit + 1, &size, true);
    if (!data) {
        fprintf(stderr, "db rate: %s could not be read\n", file);
        return 1;
    }
    uint64_t hash = HashFNV1a64(data, size);
    free(data);
    if (!ToolDatabaseReady()) return 1;
    PatchDatabaseRate(nullptr, hash, (uint8_t)rating);
    PatchDatabaseFreeAll();
    printf("%016" PRIX64 "  %ld\n", hash, rating);
    return 0;
}

static int ToolDatabase(int argc, char** argv) {
    if (argc == 1 && !strcmp(argv[0], "list")) return ToolDatabaseList();
    if (argc == 3 && !strcmp(argv[0], "rate")) return ToolDatabaseRate(argv[1], argv[2]);
    fprintf(stderr, "usage: tessary-tool db list | db rate FILE STARS\n");
    return 1;
}

static ToolCommandRegistration toolSettings({"settings", "settings get KEY | settings set KEY VALUE", ToolSettings});
static ToolCommandRegistration toolPatch({"patch", "patch save-init FILE | patch info FILE", ToolPatch});
static ToolCommandRegistration toolDatabase({"db", "db list | db rate FILE STARS", ToolDatabase});
