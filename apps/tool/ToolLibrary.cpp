// tessary-tool commands for the content library: the settings file, patch
// files and the patch database. Each is a thin shell over the library's own
// functions, so HOME decides the settings file and the user folders exactly
// as it does for the instrument.
#include "apps/tool/ToolCommand.h"

#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "base/Hash.h"
#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "library/LibraryDialog.h"
#include "library/Patch.h"
#include "library/PatchDatabase.h"
#include "library/Settings.h"
#include "library/WideString.h"
#include "platform/ResPack.h"

// Three commands over the content library: one shows or changes settings, one writes or describes
// patch files, one lists or rates the patch database. Each dispatcher matches the argument count
// and the first word, then returns the exit status of its handler; other arguments are a usage
// error. The database handlers work between ToolDatabaseReady, which maps the resource pack and
// loads the database, and ToolDatabaseDone, which releases both. Wide library strings are printed
// through this helper, which writes the low byte of each character and prints nothing for null.
static void ToolPrintWide(const char32_t* text) {
    for (size_t i = 0; text && text[i]; i++) putchar((int)(text[i] & 0xFF));
}

// The caller owns the result and releases it with free.
static char32_t* ToolWide(const char* text) { return WCharStringFromCString(text, -1); }

static const char kSettings[] = "settings";

// Every key the instrument reads from its section of the settings file.
static const char* const kToolSettingsKeys[] = {
    "CustomInitPatch",
    "CustomSkin",
    "DialSmoothing",
    "LFOPhaseIndicator",
    "MIDILearnCCForNextPatch",
    "MIDILearnCCForPriorPatch",
    "UIRefresh",
    "UIScale",
    "UISkin",
    "UserContentStore",
    "UserPatches",
    "UserUnitPresets",
};
// The keys that name a folder of the user's, made when set (as the storage
// page's Confirm makes them), and the keys that name a file or folder: both
// stored as absolute paths, since the instrument runs from anywhere.
static const char* const kToolSettingsFolderKeys[] = {"UserPatches", "UserUnitPresets", "UserContentStore"};
// The folder keys are repeated here so that a relative folder is made absolute before
// ToolSettingsSet creates it.
static const char* const kToolSettingsPathKeys[] = {"UserPatches", "UserUnitPresets", "UserContentStore", "CustomSkin",
                                                    "CustomInitPatch"};

// N is deduced from the array itself, so a list can grow without a separate count or an end
// marker.
template <size_t N>
static bool ToolSettingsListed(const char* const (&list)[N], const char* key) {
    for (const char* name : list)
        if (!strcmp(name, key)) return true;
    return false;
}

static std::vector<std::string> ToolSettingsKeyNames(void) {
    return std::vector<std::string>(std::begin(kToolSettingsKeys), std::end(kToolSettingsKeys));
}

// Why the settings file could not hold key as written (a name that reads
// back as another or not at all), or null.
static const char* ToolSettingsKeyFault(const char* key) {
    size_t length = strlen(key);
    // This test has to come first: with a length of 0, key[length - 1] below would read before the
    // string.
    if (length == 0) return "is empty";
    // The cast is needed because isspace is undefined for negative values, which bytes above 0x7F
    // are where char is signed.
    if (isspace((unsigned char)key[0]) || isspace((unsigned char)key[length - 1]))
        return "starts or ends with a space, which would become part of the name";
    for (size_t i = 0; i < length; i++) {
        if (key[i] == '=' || key[i] == ';' || key[i] == '[') return "holds '=', ';' or '['";
        // Without the cast, bytes above 0x7F could compare as negative and be refused as control
        // characters.
        if ((unsigned char)key[i] < 0x20) return "holds a line break or another control character";
    }
    return nullptr;
}

// settings set [--force] KEY VALUE
static int ToolSettingsSet(int argc, char** argv) {
    // The option counts only when a key and a value follow it. In "set --force X" it is taken as
    // the key, and then refused as an unknown setting.
    bool force = argc == 3 && !strcmp(argv[0], "--force");
    if (force) argc--, argv++;
    if (argc != 2) return ToolUsageError(kSettings, "settings set takes KEY VALUE");
    const char* key = argv[0];
    std::string value = argv[1];
    // This check and the line break check below hold even with --force, which lifts only the test
    // for a known name.
    if (const char* fault = ToolSettingsKeyFault(key))
        return ToolUsageError(kSettings, std::string("the setting name \"") + key + "\" " + fault);
    if (value.find_first_of("\r\n") != std::string::npos)
        return ToolUsageError(kSettings, std::string("the value of ") + key + " holds a line break");
    if (!force && !ToolSettingsListed(kToolSettingsKeys, key)) {
        std::string known;
        for (const char* name : kToolSettingsKeys) known += std::string(known.empty() ? "" : ", ") + name;
        return ToolUsageError(kSettings, std::string("the instrument has no setting \"") + key + "\"" +
                                             AppDidYouMean(key, ToolSettingsKeyNames()) + "; its settings are " +
                                             known + " (--force writes it anyway)");
    }
    // These two values of CustomInitPatch are kept as typed; otherwise they would be turned into
    // paths under the working directory.
    bool special = !strcmp(key, "CustomInitPatch") && (value == "!" || value == "e");
    if (ToolSettingsListed(kToolSettingsPathKeys, key) && !value.empty() && value[0] != '/' && !special) {
        std::error_code error;
        // Relative paths are resolved against the working directory. From /a/b, "../c/" becomes
        // /a/b/../c/, then /a/c/, and the loop below strips it to /a/c. A lone "/" is kept. A
        // value that already starts with '/' skips this block and is stored as typed.
        std::filesystem::path absolute = std::filesystem::absolute(value, error);
        if (error) return ToolFail(kSettings, value + ": " + error.message());
        value = absolute.lexically_normal().string();
        while (value.size() > 1 && value.back() == '/') value.pop_back();
    }
    // The folder is made before anything is stored, so a failure here leaves the setting as it
    // was. A folder that already exists is no error, and an empty value makes none.
    if (ToolSettingsListed(kToolSettingsFolderKeys, key) && !value.empty()) {
        std::error_code error;
        std::filesystem::create_directories(value, error);
        if (error || !std::filesystem::is_directory(value))
            return ToolFail(kSettings, "cannot make the folder " + value + ": " +
                                           (error ? error.message() : std::string("not a folder")));
    }
    char32_t* wideKey = ToolWide(key);
    char32_t* wideValue = ToolWide(value.c_str());
    // The write is tried only if both conversions gave a string. Both pointers are freed either
    // way, since free accepts null.
    bool ok = wideKey && wideValue && SettingsWrite(wideKey, wideValue);
    free(wideKey);
    free(wideValue);
    if (ok) return kAppExitSuccess;
    // The path is looked up only after a failure, to tell a missing settings location from a file
    // that could not be read or written.
    char path[SettingsPathBytes];
    if (!SettingsFilePath(path, sizeof path))
        return ToolFail(kSettings, "HOME is not set, so there is no settings file");
    return ToolFail(kSettings, std::string("could not set \"") + key + "\" in " + path +
                                   " (a file that cannot be read whole or written)");
}

static int ToolSettings(int argc, char** argv) {
    if (argc == 1 && !strcmp(argv[0], "path")) {
        char path[SettingsPathBytes];
        if (!SettingsFilePath(path, sizeof path))
            return ToolFail(kSettings, "HOME is not set, so there is no settings file");
        printf("%s\n", path);
        return kAppExitSuccess;
    }
    if (argc == 2 && !strcmp(argv[0], "get")) {
        char32_t* key = ToolWide(argv[1]);
        char32_t* value = SettingsReadString(key, 0);
        free(key);
        if (!value) {
            // Any name may be asked for, listed or not. A known key that is merely unset gets no
            // spelling suggestion, since its name is already right.
            std::string guess = ToolSettingsListed(kToolSettingsKeys, argv[1])
                                    ? std::string()
                                    : AppDidYouMean(argv[1], ToolSettingsKeyNames());
            return ToolFail(kSettings, std::string("\"") + argv[1] + "\" is not set" + guess);
        }
        ToolPrintWide(value);
        putchar('\n');
        free(value);
        return kAppExitSuccess;
    }
    if (argc >= 1 && !strcmp(argv[0], "set")) return ToolSettingsSet(argc - 1, argv + 1);
    return ToolUsageError(kSettings, argc ? "wrong arguments" : "which subcommand?");
}

static const char kPatch[] = "patch";

// The init patch a new instance would start with, written as a patch file.
static int ToolPatchSaveInit(const char* file) {
    // Setup runs in three steps: allocate the block, initialise the instance, load the patch.
    // Teardown goes in reverse, so the instance is destroyed before its block is freed.
    MyPlugin* plugin = PluginBlockAllocate(nullptr);
    if (!plugin) return ToolFail(kPatch, "out of memory");
    PluginInitialiseInstance(plugin);
    PatchInitialise(plugin); // the user's CustomInitPatch choice, as a new instance would
    ByteBuffer image = {};
    bool built = PatchBuildFileImage(plugin, &image);
    // The file is written while the status is worked out, so this must stay ahead of
    // ByteBufferFree, which releases the bytes being written.
    int status = !built ? ToolFail(kPatch, "the patch could not be assembled")
                 : ToolWriteFile(kPatch, file, image.data, image.length) ? kAppExitSuccess
                                                                         : kAppExitFailure;
    ByteBufferFree(&image);
    PluginDestroyInstance(plugin);
    PluginBlockFree(plugin);
    return status;
}

static int ToolPatchInfo(const char* file) {
    std::vector<uint8_t> data;
    if (!ToolReadFile(kPatch, file, kPatchFileSizeLimit, &data)) return kAppExitFailure;
    // The stream is set up over the vector's own bytes, so data must stay alive and unchanged
    // while it is in use.
    MemoryStream stream = MemoryStreamOverBytes(data.data(), data.size());
    uint64_t hash = 0;
    char32_t* author = PatchProbe(&stream, &hash);
    int status = kAppExitSuccess;
    // The size test protects the cast below: a file shorter than the block would be read past its
    // end.
    if (!author || data.size() < kPatchFileBlockBytes) {
        status = ToolFail(kPatch, std::string(file) + ": " + kPatchTextNotSupported);
    } else {
        const PatchFileBlock* block = (const PatchFileBlock*)data.data();
        char name[kPatchNameBytes];
        memcpy(name, block->name, sizeof name);
        // The name field may fill all its bytes with no terminator, so the last byte of the copy
        // is forced to zero before printf reads it.
        name[sizeof name - 1] = 0;
        printf("name: %s\nversion: %" PRIu64 "%s\nauthor: ", name, block->version,
               PatchFileBlockIsValid(block) ? "" : " (not supported)");
        ToolPrintWide(author);
        printf("\nhash: %016" PRIX64 "\nbytes: %zu\n", hash, data.size());
        // A block that is not valid is still described in full, but the command exits with failure
        // so that scripts notice.
        if (!PatchFileBlockIsValid(block)) status = kAppExitFailure;
    }
    free(author);
    return status;
}

static int ToolPatch(int argc, char** argv) {
    if (argc == 2 && !strcmp(argv[0], "save-init")) return ToolPatchSaveInit(argv[1]);
    if (argc == 2 && !strcmp(argv[0], "info")) return ToolPatchInfo(argv[1]);
    return ToolUsageError(kPatch, argc ? "wrong arguments" : "which subcommand?");
}

static const char kDatabase[] = "db";

// The database lists the factory patches of the pack beside the user's.
static bool ToolDatabaseReady(void) {
    // Only the presence of the setting is tested here; the string is freed unused.
    char32_t* folder = SettingsReadString(U"UserPatches", 0);
    if (!folder) {
        ToolFail(kDatabase, "UserPatches is not set (tessary-tool settings set UserPatches FOLDER)");
        return false;
    }
    free(folder);
    if (!ToolFactoryMapPack(kDatabase)) return false;
    // A load error is shown but does not stop the command. Callers therefore read
    // ToolLibraryErrorCount before calling this function and compare it afterwards.
    if (const char* error = PatchDatabaseLoad()) LibraryShowError(nullptr, error);
    return true;
}

// Call this only after ToolDatabaseReady returned true, and after the last use of patchList.
static void ToolDatabaseDone(void) {
    PatchDatabaseFreeAll();
    ResPackUnload();
}

static int ToolDatabaseList(void) {
    // A database that could not be written is shown, and fails the command.
    uint64_t errors = ToolLibraryErrorCount();
    if (!ToolDatabaseReady()) return kAppExitFailure;
    for (uint64_t i = 0; i < patchList.count; i++) {
        const PatchListEntry* entry = &patchList.entries[i];
        printf("%016" PRIX64 "  %u  ", entry->hash, entry->rating);
        ToolPrintWide(entry->folder);
        putchar('/');
        ToolPrintWide(entry->name);
        printf("  ");
        // The author may be null and prints as "-". The date is tested by its first character
        // instead, and an empty one prints as "factory".
        ToolPrintWide(entry->author ? entry->author : U"-");
        printf("  ");
        ToolPrintWide(entry->date[0] ? entry->date : U"factory");
        putchar('\n');
    }
    ToolDatabaseDone();
    return ToolLibraryErrorCount() == errors ? kAppExitSuccess : kAppExitFailure;
}

static int ToolDatabaseRate(const char* file, const char* stars) {
    char* end = nullptr;
    long rating = strtol(stars, &end, 10);
    // The first test catches empty text, which strtol would report as 0 with nothing left over.
    // "3x" fails on the leftover x. Numbers too large for a long are clamped by strtol and fail
    // the range test, so the cast to uint8_t below loses nothing.
    if (!*stars || *end || rating < 0 || rating > 5) return ToolUsageError(kDatabase, "STARS must be 0 to 5");
    std::vector<uint8_t> data;
    if (!ToolReadFile(kDatabase, file, kPatchFileSizeLimit, &data)) return kAppExitFailure;
    // The patch is identified by a hash of the whole file's bytes, so a renamed copy gets the same
    // hash and a file with one changed byte practically always a different one.
    uint64_t hash = HashFNV1a64(data.data(), data.size());
    // The rating lives only in the database files: a failed write (here or
    // in the rebuild a load may do) loses it.
    uint64_t errors = ToolLibraryErrorCount();
    if (!ToolDatabaseReady()) return kAppExitFailure;
    PatchDatabaseRate(nullptr, hash, (uint8_t)rating);
    // Any new error since the count was taken means failure, and the confirming line below is then
    // not printed.
    bool written = ToolLibraryErrorCount() == errors;
    ToolDatabaseDone();
    if (!written) return kAppExitFailure;
    printf("%016" PRIX64 "  %ld\n", hash, rating);
    return kAppExitSuccess;
}

static int ToolDatabase(int argc, char** argv) {
    if (argc == 1 && !strcmp(argv[0], "list")) return ToolDatabaseList();
    if (argc == 3 && !strcmp(argv[0], "rate")) return ToolDatabaseRate(argv[1], argv[2]);
    return ToolUsageError(kDatabase, argc ? "wrong arguments" : "which subcommand?");
}

static ToolCommandRegistration toolSettings({kSettings,
                                             "settings path\nsettings get KEY\nsettings set [--force] KEY VALUE",
                                             ToolSettings, "show the settings file, read or write one setting"});
// The two-word command "patch blend" has its own registration and is not matched in ToolPatch.
static ToolCommandRegistration toolPatch({kPatch, "patch save-init FILE.synthpatch\npatch info FILE.synthpatch",
                                          ToolPatch, "write the init patch to a file, or describe a patch file"});
static ToolCommandRegistration toolDatabase({kDatabase, "db list\ndb rate FILE.synthpatch STARS", ToolDatabase,
                                             "list the patch database, or rate a patch 0 to 5 stars"});
