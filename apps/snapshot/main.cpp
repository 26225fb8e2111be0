// tessary-snapshot: the real editor on a fresh instance through the headless
// platform backend, written as a PNG, or driven by a scenario.
//
//   tessary-snapshot [--scale 100|200] [--settings KEY=VALUE]... [--definition FILE]
//                    [--section NAME] [--script FILE] --out FILE.png|DIR
//
// --settings writes a key of the settings file of the snapshot's own
// temporary HOME before the instrument starts ("$HOME" in a value is that
// folder). --definition shows another UI definition than the pack's;
// --section shows that section as a page over the main page. --script runs
// a scenario (apps/snapshot/Scenario.h) and writes its shots into the
// folder --out names.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/common/AppCommandLine.h"
#include "apps/snapshot/Snapshot.h"

namespace {

const char kProgram[] = "tessary-snapshot";

const char kUsage[] =
    "usage: tessary-snapshot [--scale 100|200] [--settings KEY=VALUE]... [--definition FILE]\n"
    "                        [--section NAME] [--script FILE] --out FILE.png|DIR\n"
    "\n"
    "Opens the editor on a fresh instance without a display, under a temporary\n"
    "HOME (your own settings and folders are never touched), and writes its first\n"
    "frame as a PNG file, or runs a scenario and writes its shots into a folder.\n"
    "\n"
    "  --out FILE.png|DIR    the picture to write (the folder, with --script)\n"
    "  --scale 100|200       the UI scale in percent (default 100)\n"
    "  --settings KEY=VALUE  write a setting before the instrument starts; \"$HOME\"\n"
    "                        in VALUE is the temporary HOME (repeatable)\n"
    "  --definition FILE     show this UI definition instead of the built-in one\n"
    "  --section NAME        show that section of it as a page over the main page\n"
    "  --script FILE         run a scenario of clicks, drags and shots\n"
    "  -h, --help            show this help\n"
    "  --version             show the version\n"
    "\n"
    "Exit status: 0 success, 1 the snapshot failed, 2 usage error.\n";

enum Option {
    kOptionHelp,
    kOptionVersion,
    kOptionScale,
    kOptionSettings,
    kOptionDefinition,
    kOptionSection,
    kOptionScript,
    kOptionOut,
    kOptionCount
};

const AppOption kOptions[kOptionCount] = {
    {"--help", 'h', false},    {"--version", 0, false}, {"--scale", 0, true},  {"--settings", 0, true},
    {"--definition", 0, true}, {"--section", 0, true},  {"--script", 0, true}, {"--out", 0, true},
};

} // namespace

int main(int argc, char** argv) {
    SnapshotOptions options;
    AppArgumentCursor cursor = AppArgumentsBegin(argc, argv);
    for (;;) {
        AppArgument argument = AppArgumentsNext(&cursor, kOptions, kOptionCount);
        if (argument.kind == kAppArgumentEnd) break;
        if (argument.kind == kAppArgumentError) return AppUsageError(kProgram, argument.message);
        if (argument.kind == kAppArgumentWord)
            return AppUsageError(kProgram, std::string("unexpected word \"") + argument.value + "\"");
        const char* value = argument.value;
        switch (argument.option) {
            case kOptionHelp: std::fputs(kUsage, stdout); return kAppExitSuccess;
            case kOptionVersion: return AppPrintVersion(kProgram);
            case kOptionDefinition: options.definitionPath = value; break;
            case kOptionSection: options.section = value; break;
            case kOptionScript: options.scriptPath = value; break;
            case kOptionOut: options.outPath = value; break;
            case kOptionSettings: {
                const char* equals = std::strchr(value, '=');
                if (!equals || equals == value)
                    return AppUsageError(kProgram, std::string("--settings takes KEY=VALUE, not \"") + value + "\"");
                options.settings.emplace_back(std::string(value, equals), std::string(equals + 1));
                break;
            }
            case kOptionScale:
                if (std::strcmp(value, "100") != 0 && std::strcmp(value, "200") != 0)
                    return AppUsageError(kProgram, "--scale takes 100 or 200");
                options.scale = std::atoi(value);
                break;
        }
    }
    if (!options.outPath) return AppUsageError(kProgram, "--out FILE.png is needed");
    std::string message;
    bool ok = SnapshotWrite(options, &message);
    if (!ok) return AppFail(kProgram, message.empty() ? "the snapshot failed" : message);
    if (!message.empty()) AppWarn(kProgram, message);
    return kAppExitSuccess;
}
