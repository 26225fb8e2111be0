// tessary-snapshot: paints a UI definition on a fresh instance through the
// headless platform backend and writes the first frame as a PNG.
//
//   tessary-snapshot --definition FILE [--section NAME] [--scale 100|200] --out FILE.png
//
// --section shows that section of the definition as a page over the main
// page ("default", the main page alone, when not given). Any failure prints
// one line to standard error and exits with status 1; a frame written
// without text (no font in the resource pack) says so and exits with 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apps/snapshot/Snapshot.h"

static int Usage()
{
    std::fprintf(stderr,
                 "usage: tessary-snapshot --definition FILE [--section NAME] [--scale 100|200] --out FILE.png\n");
    return 1;
}

int main(int argc, char** argv)
{
    SnapshotOptions options;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (i + 1 >= argc) return Usage();
        const char* value = argv[++i];
        if (std::strcmp(argument, "--definition") == 0) {
            options.definitionPath = value;
        } else if (std::strcmp(argument, "--section") == 0) {
            options.section = value;
        } else if (std::strcmp(argument, "--scale") == 0) {
            if (std::strcmp(value, "100") != 0 && std::strcmp(value, "200") != 0) return Usage();
            options.scale = std::atoi(value);
        } else if (std::strcmp(argument, "--out") == 0) {
            options.outPath = value;
        } else {
            return Usage();
        }
    }
    if (!options.definitionPath || !options.outPath) return Usage();
    std::string message;
    bool ok = SnapshotWrite(options, &message);
    if (!message.empty()) std::fprintf(stderr, "tessary-snapshot: %s\n", message.c_str());
    return ok ? 0 : 1;
}
