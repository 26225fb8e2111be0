// tessary-script: compiles a script file (or standard input with "-") as the
// main module with the base library, prints the diagnostics a run would print
// to standard error, and exits 0 when the script compiles, 1 otherwise.
// Without --extern the script is then run (Log and RandomInt are built in),
// and the exit status is the run's.
//
// usage: tessary-script [--formula] [--extern NAME]... FILE|-
//
// With --x, --formula takes a formula's text instead and the program prints
// its value for that input (0 and exit status 1 when it fails):
//        tessary-script --formula TEXT --x VALUE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "script/ScriptCompiler.h"
#include "script/ScriptFormula.h"
#include "script/ScriptRun.h"

static bool ReadAll(FILE* file, std::string* out) {
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) out->append(chunk, got);
    return !ferror(file);
}

static int Usage() {
    fprintf(stderr, "usage: tessary-script [--formula] [--extern NAME]... FILE|-\n"
                    "       tessary-script --formula TEXT --x VALUE\n");
    return 2;
}

// tessary-script --formula TEXT --x VALUE: prints the formula's value.
static int EvaluateFormula(int argc, char** argv) {
    const char* formula = nullptr;
    const char* input = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--formula") == 0 && i + 1 < argc && !formula) formula = argv[++i];
        else if (strcmp(argv[i], "--x") == 0 && i + 1 < argc && !input) input = argv[++i];
        else return Usage();
    }
    if (!formula || !input) return Usage();
    char* end = nullptr;
    double x = strtod(input, &end);
    if (end == input || *end) {
        fprintf(stderr, "tessary-script: '%s' is not a number\n", input);
        return 2;
    }
    double value;
    bool ok = FormulaEvaluateChecked(formula, strlen(formula), x, &value);
    printf("%.17g\n", value);
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--x") == 0) return EvaluateFormula(argc, argv);
    std::vector<const char*> externs;
    const char* path = nullptr;
    uint32_t options = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--extern") == 0) {
            if (++i >= argc) return Usage();
            externs.push_back(argv[i]);
        } else if (strcmp(argv[i], "--formula") == 0) {
            options |= 1;
        } else if (!path && (strcmp(argv[i], "-") == 0 || argv[i][0] != '-')) {
            path = argv[i];
        } else {
            return Usage();
        }
    }
    if (!path) return Usage();
    std::string source;
    if (strcmp(path, "-") == 0) {
        if (!ReadAll(stdin, &source)) {
            fprintf(stderr, "tessary-script: cannot read standard input\n");
            return 1;
        }
    } else {
        FILE* file = fopen(path, "rb");
        if (!file) {
            fprintf(stderr, "tessary-script: cannot open '%s'\n", path);
            return 1;
        }
        bool ok = ReadAll(file, &source);
        fclose(file);
        if (!ok) {
            fprintf(stderr, "tessary-script: cannot read '%s'\n", path);
            return 1;
        }
    }
    ScriptCompileRequest request;
    request.source = source.data();
    request.length = source.size();
    request.options = options;
    request.externalNames = externs.data();
    request.externalCount = externs.size();
    if (externs.empty()) {
        ScriptRunRequest run;
        run.source = source.data();
        run.length = source.size();
        run.options = options;
        return ScriptRunRequestRun(&run);
    }
    return ScriptCheckSource(&request);
}
