// tessary-tool sample: import, list, rename and delete library samples, thin
// over the library's own functions. HOME decides the settings file and so
// the library folder ("UserContentStore", made on the first import when it
// is not set).
//
// Exit status: 0 success, 1 the library refused (its text on standard
// error), 2 a usage error.
#include "apps/tool/ToolCommand.h"
#include "apps/tool/ToolDialog.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library/SampleDatabase.h"

static const char kToolSampleUsage[] =
    "sample import [--note N] [--category sample|wavetable] [--subcategory K] FILE | sample list | "
    "sample rename ID NAME | sample delete ID";

static int ToolSampleUsage(void) {
    fprintf(stderr, "usage: tessary-tool %s\n", kToolSampleUsage);
    return 2;
}

// A whole decimal number in [minimum, maximum].
static bool ToolParseNumber(const char* text, long minimum, long maximum, long* value) {
    char* end = nullptr;
    long parsed = strtol(text, &end, 10);
    if (!*text || *end || parsed < minimum || parsed > maximum) return false;
    *value = parsed;
    return true;
}

// A sample id: 1 to 16 hexadecimal digits, as the list prints them.
static bool ToolParseId(const char* text, uint64_t* id) {
    size_t length = strlen(text);
    if (length == 0 || length > 16 || strspn(text, "0123456789ABCDEFabcdef") != length) return false;
    *id = strtoull(text, nullptr, 16);
    return true;
}

static int ToolSampleImport(int argc, char** argv) {
    long note = 0, subcategory = 0;
    uint32_t kind = kSampleKindSample;
    const char* file = nullptr;
    for (int i = 0; i < argc; i++) {
        bool last = i + 1 >= argc;
        if (!strcmp(argv[i], "--note")) {
            if (last || !ToolParseNumber(argv[++i], 0, 127, &note)) return ToolSampleUsage();
        } else if (!strcmp(argv[i], "--subcategory")) {
            if (last || !ToolParseNumber(argv[++i], 0, 9, &subcategory)) return ToolSampleUsage();
        } else if (!strcmp(argv[i], "--category")) {
            if (last) return ToolSampleUsage();
            const char* category = argv[++i];
            if (!strcmp(category, "sample"))
                kind = kSampleKindSample;
            else if (!strcmp(category, "wavetable"))
                kind = kSampleKindWavetable;
            else
                return ToolSampleUsage();
        } else if (!file && strncmp(argv[i], "--", 2)) {
            file = argv[i];
        } else {
            return ToolSampleUsage();
        }
    }
    if (!file) return ToolSampleUsage();
    uint64_t id = 0;
    const char* error = SampleDatabaseImportFile(file, nullptr, (uint32_t)note, (int32_t)subcategory, kind, &id, false);
    // The sample already in the library is handed back with its text.
    if (id) printf("%016" PRIX64 "\n", id);
    if (error) ToolDialogFail(error);
    SampleDatabaseFreeIndex();
    return error ? 1 : 0;
}

static int ToolSampleList(void) {
    SampleDatabaseReloadIndex();
    for (uint64_t i = 0; i < sampleIndex.count; i++) {
        const SampleIndexEntry* entry = &sampleIndex.entries[i];
        const char* category = entry->category == kSampleKindSample      ? "sample"
                               : entry->category == kSampleKindWavetable ? "wavetable"
                                                                         : "other";
        printf("%016" PRIX64 "  %s  %d  %s\n", entry->id, category, entry->subcategory, entry->name);
    }
    SampleDatabaseFreeIndex();
    return 0;
}

static int ToolSample(int argc, char** argv) {
    ToolDialogInstall(kToolAnswerYes); // "sample delete ID" is the confirmation
    if (argc >= 1 && !strcmp(argv[0], "import")) return ToolSampleImport(argc - 1, argv + 1);
    if (argc == 1 && !strcmp(argv[0], "list")) return ToolSampleList();
    uint64_t id = 0;
    bool done;
    if (argc == 3 && !strcmp(argv[0], "rename") && ToolParseId(argv[1], &id))
        done = SampleDatabaseRenameTo(nullptr, id, argv[2]);
    else if (argc == 2 && !strcmp(argv[0], "delete") && ToolParseId(argv[1], &id))
        done = SampleDatabaseDeleteSample(nullptr, id);
    else
        return ToolSampleUsage();
    SampleDatabaseFreeIndex();
    return done && !ToolDialogFailed() ? 0 : 1;
}

static ToolCommandRegistration toolSample({"sample", kToolSampleUsage, ToolSample,
                                           "import, list, rename or delete the user samples"});
