// tessary-tool sample: import, list, rename and delete library samples, thin
// over the library's own functions. HOME decides the settings file and so
// the library folder ("UserContentStore", made on the first import when it
// is not set). The SFZ importer's own progress lines show with --verbose.
//
// Exit status: 0 success, 1 the library refused (its text on standard
// error, after the file or sample it is about), 2 a usage error.
#include "apps/tool/ToolCommand.h"
#include "apps/tool/ToolDialog.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "library/SampleDatabase.h"
#include "script/ScriptDiagnostics.h"

static const char kSample[] = "sample";
static const char kToolSampleUsage[] =
    "sample import [--note N] [--category sample|wavetable] [--subcategory K] [--verbose] FILE\n"
    "sample list\n"
    "sample rename ID NAME\n"
    "sample delete ID";

static int ToolSampleUsage(const std::string& message) { return ToolUsageError(kSample, message); }

// The SFZ importer's script logs every zone it reads. Those lines show
// only with --verbose, and without their colour codes unless standard
// error is a terminal.
static void ToolSampleLog(void* user, const char* text, size_t length) {
    if (!user) return;
    static const bool terminal = isatty(STDERR_FILENO);
    std::string line;
    for (size_t i = 0; i < length; i++) {
        if (terminal || text[i] != '\x1b') {
            line += text[i];
            continue;
        }
        // ESC [ parameters, intermediates, one final byte.
        if (i + 1 < length && text[i + 1] == '[') {
            i += 2;
            while (i < length && (unsigned char)text[i] >= 0x20 && (unsigned char)text[i] <= 0x3F) i++;
        }
    }
    fwrite(line.data(), 1, line.size(), stderr);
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
    bool verbose = false;
    for (int i = 0; i < argc; i++) {
        bool last = i + 1 >= argc;
        if (!strcmp(argv[i], "--note")) {
            if (last || !ToolParseNumber(argv[++i], 0, 127, &note)) return ToolSampleUsage("--note takes 0 to 127");
        } else if (!strcmp(argv[i], "--subcategory")) {
            if (last || !ToolParseNumber(argv[++i], 0, 9, &subcategory))
                return ToolSampleUsage("--subcategory takes 0 to 9");
        } else if (!strcmp(argv[i], "--category")) {
            const char* category = last ? "" : argv[++i];
            if (!strcmp(category, "sample"))
                kind = kSampleKindSample;
            else if (!strcmp(category, "wavetable"))
                kind = kSampleKindWavetable;
            else
                return ToolSampleUsage("--category takes sample or wavetable");
        } else if (!strcmp(argv[i], "--verbose")) {
            verbose = true;
        } else if (!file && strncmp(argv[i], "--", 2)) {
            file = argv[i];
        } else {
            return ToolSampleUsage(std::string("unexpected \"") + argv[i] + "\"");
        }
    }
    if (!file) return ToolSampleUsage("which file?");
    ToolDialogSetSubject(file);
    uint64_t id = 0;
    ScriptDiagnosticsSetSink(ToolSampleLog, verbose ? &verbose : nullptr);
    const char* error = SampleDatabaseImportFile(file, nullptr, (uint32_t)note, (int32_t)subcategory, kind, &id, false);
    ScriptDiagnosticsSetSink(nullptr, nullptr);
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
    ToolDialogInstall(kToolAnswerYes, kSample, nullptr); // "sample delete ID" is the confirmation
    if (argc >= 1 && !strcmp(argv[0], "import")) return ToolSampleImport(argc - 1, argv + 1);
    if (argc == 1 && !strcmp(argv[0], "list")) return ToolSampleList();
    uint64_t id = 0;
    bool done;
    bool rename = argc == 3 && !strcmp(argv[0], "rename"), remove = argc == 2 && !strcmp(argv[0], "delete");
    if ((rename || remove) && !ToolParseId(argv[1], &id))
        return ToolSampleUsage(std::string("\"") + argv[1] + "\" is no sample id (sample list shows them)");
    ToolDialogSetSubject(rename || remove ? argv[1] : nullptr);
    if (rename)
        done = SampleDatabaseRenameTo(nullptr, id, argv[2]);
    else if (remove)
        done = SampleDatabaseDeleteSample(nullptr, id);
    else
        return ToolSampleUsage(argc ? "wrong arguments" : "which subcommand?");
    SampleDatabaseFreeIndex();
    return done && !ToolDialogFailed() ? 0 : 1;
}

static ToolCommandRegistration toolSample({kSample, kToolSampleUsage, ToolSample,
                                           "import, list, rename or delete the user samples"});
