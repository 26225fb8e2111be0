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
// folder --out names. Any failure prints one message to standard error and
// exits with status 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/snapshot/Snapshot.h"

static int Usage() {
    std::fprintf(stderr,
                 "usage: tessary-snapshot [--scale 100|200] [--settings KEY=VALUE]... [--definition FILE] "
                 "[--section NAME] [--script FILE] --out FILE.png|DIR\n");
    return 1;
}

int main(int argc, char** argv) {
    SnapshotOptions options;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (i + 1 >= argc) return Usage();
        const char* value = argv[++i];
        if (std::strcmp(argument, "--definition") == 0) {
            options.definitionPath = value;
        } else if (std::strcmp(argument, "--section") == 0) {
            options.section = value;
        } else if (std::strcmp(argument, "--script") == 0) {
            options.scriptPath = value;
        } else if (std::strcmp(argument, "--settings") == 0) {
            const char* equals = std::strchr(value, '=');
            if (!equals || equals == value) return Usage();
            options.settings.emplace_back(std::string(value, equals), std::string(equals + 1));
        } else if (std::strcmp(argument, "--scale") == 0) {
            if (std::strcmp(value, "100") != 0 && std::strcmp(value, "200") != 0) return Usage();
            options.scale = std::atoi(value);
        } else if (std::strcmp(argument, "--out") == 0) {
            options.outPath = value;
        } else {
            return Usage();
        }
    }
    if (!options.outPath) return Usage();
    std::string message;
    bool ok = SnapshotWrite(options, &message);
    if (!message.empty()) std::fprintf(stderr, "tessary-snapshot: %s\n", message.c_str());
    return ok ? 0 : 1;
}
