// tessary-script-run: compiles and runs a script file (or standard input
// with "-") with the base library; diagnostics and Log output go to standard
// error; exits with ScriptRun's result (0 success, 1 failure).
//
// usage: tessary-script-run [--formula] FILE|-
#include <cstdio>
#include <cstring>
#include <string>

#include "script/ScriptRun.h"

int main(int argc, char** argv) {
    const char* path = nullptr;
    uint32_t options = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--formula") == 0)
            options |= 1;
        else if (!path)
            path = argv[i];
        else
            path = nullptr, i = argc;
    }
    if (!path) {
        fprintf(stderr, "usage: tessary-script-run [--formula] FILE|-\n");
        return 2;
    }
    FILE* file = strcmp(path, "-") == 0 ? stdin : fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "tessary-script-run: cannot open '%s'\n", path);
        return 1;
    }
    std::string source;
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) source.append(chunk, got);
    bool failed = ferror(file) != 0;
    if (file != stdin) fclose(file);
    if (failed) {
        fprintf(stderr, "tessary-script-run: cannot read '%s'\n", path);
        return 1;
    }
    ScriptRunRequest request;
    request.source = source.data();
    request.length = source.size();
    request.options = options;
    return ScriptRunRequestRun(&request);
}
