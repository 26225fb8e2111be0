// tessary-script: compiles a script file (or standard input with "-") as the
// main module with the base library, prints the diagnostics a run would print
// to standard error, and exits 0 when the script compiles, 1 otherwise.
// Without --extern the script is then run (Log and RandomInt are built in),
// and the exit status is the run's.
//
// --formula TEXT --x VALUE prints the formula's value for that input; a
// formula that fails prints no value, only its error, with a caret under the
// place the error points at, never with the script it is wrapped in.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/common/AppCommandLine.h"
#include "script/ScriptCompiler.h"
#include "script/ScriptDiagnostics.h"
#include "script/ScriptFormula.h"
#include "script/ScriptRun.h"

namespace {

const char kProgram[] = "tessary-script";
// Far beyond any script a person writes; keeps a stray binary file out of the compiler.
constexpr uint64_t kScriptSourceLimitInBytes = 16u << 20;

const char kUsage[] =
    "usage: tessary-script [--formula-syntax] [--extern NAME]... FILE|-\n"
    "       tessary-script --formula TEXT --x VALUE\n"
    "\n"
    "Compiles a script (FILE, or standard input for \"-\") with the base library and\n"
    "runs it. Compile and run-time errors go to standard error.\n"
    "\n"
    "  --extern NAME     the script may call the host function NAME; the script is\n"
    "                    then compiled and checked but not run (repeatable)\n"
    "  --formula-syntax  compile with the formula option (whole-number literals are floats)\n"
    "  --formula TEXT --x VALUE\n"
    "                    print the value of the formula TEXT, an expression in x and pi,\n"
    "                    for x = VALUE (for example --formula 'sin(x*pi)' --x 0.5)\n"
    "  -h, --help        show this help\n"
    "  --version         show the version\n"
    "\n"
    "Exit status: 0 success, 1 the script or formula failed, 2 usage error.\n";

enum ScriptOption { kOptionHelp, kOptionVersion, kOptionExtern, kOptionFormula, kOptionX, kOptionCount };

const AppOption kOptions[kOptionCount] = {
    {"--help", 'h', false}, {"--version", 0, false}, {"--extern", 0, true}, {"--formula", 0, true}, {"--x", 0, true}};

bool ReadStandardInput(std::string* out, std::string* message) {
    char chunk[65536];
    for (;;) {
        ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got == 0) return true;
        if (got < 0) {
            *message = std::string("standard input: ") + strerror(errno);
            return false;
        }
        out->append(chunk, (size_t)got);
        if (out->size() > kScriptSourceLimitInBytes) {
            *message =
                "standard input: larger than the limit of " + std::to_string(kScriptSourceLimitInBytes) + " bytes";
            return false;
        }
    }
}

// The compiler's report without its header, echoed source line or back
// trace: those name the template the formula is wrapped in.
std::string FormulaReportMessage(const std::string& report) {
    std::string message;
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        std::string line = report.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 9, "Back trace") == 0) break;
        if (line.empty() || line[0] == '\x1b' || line.compare(0, 3, ">> ") == 0) continue;
        message += message.empty() ? "" : " ";
        message += line;
    }
    return message.empty() ? "the formula could not be evaluated" : message;
}

// "  TEXT" and, when the error has a place, "  ^" under it (the formula's
// line that holds it, tabs kept so the caret lines up).
void FormulaShowError(const char* formula, const std::string& report) {
    fprintf(stderr, "%s: error in formula: %s\n", kProgram, FormulaReportMessage(report).c_str());
    uint64_t offset = 0;
    bool placed = FormulaErrorOffset(&offset);
    size_t length = strlen(formula);
    size_t lineStart = 0;
    for (size_t i = 0; placed && i < offset && i < length; i++)
        if (formula[i] == '\n') lineStart = i + 1;
    size_t lineEnd = lineStart;
    while (lineEnd < length && formula[lineEnd] != '\n') lineEnd++;
    fprintf(stderr, "  %.*s\n", (int)(lineEnd - lineStart), formula + lineStart);
    if (!placed) return;
    std::string caret = "  ";
    for (size_t i = lineStart; i < offset && i < lineEnd; i++) caret += formula[i] == '\t' ? '\t' : ' ';
    fprintf(stderr, "%s^\n", caret.c_str());
}

void FormulaCapture(void* user, const char* text, size_t length) { ((std::string*)user)->append(text, length); }

// tessary-script --formula TEXT --x VALUE: prints the formula's value.
int EvaluateFormula(int argc, char** argv) {
    const char* formula = nullptr;
    const char* input = nullptr;
    AppArgumentCursor cursor = AppArgumentsBegin(argc, argv);
    for (;;) {
        AppArgument argument = AppArgumentsNext(&cursor, kOptions, kOptionCount);
        if (argument.kind == kAppArgumentEnd) break;
        if (argument.kind == kAppArgumentError) return AppUsageError(kProgram, argument.message);
        if (argument.kind == kAppArgumentWord || argument.option == kOptionExtern)
            return AppUsageError(kProgram, "--formula TEXT --x VALUE takes nothing else");
        if (argument.option == kOptionHelp) return fputs(kUsage, stdout), kAppExitSuccess;
        if (argument.option == kOptionVersion) return AppPrintVersion(kProgram);
        if (argument.option == kOptionFormula) formula = argument.value;
        if (argument.option == kOptionX) input = argument.value;
    }
    if (!formula) return AppUsageError(kProgram, "--x needs --formula TEXT");
    if (!input) return AppUsageError(kProgram, "--formula TEXT needs --x VALUE, the input it is evaluated at");
    char* end = nullptr;
    double x = strtod(input, &end);
    if (end == input || *end) return AppUsageError(kProgram, std::string("--x takes a number, not '") + input + "'");
    std::string report;
    ScriptDiagnosticsSetSink(FormulaCapture, &report);
    double value;
    bool ok = FormulaEvaluateChecked(formula, strlen(formula), x, &value);
    ScriptDiagnosticsSetSink(nullptr, nullptr);
    if (!ok) {
        FormulaShowError(formula, report);
        return kAppExitFailure;
    }
    printf("%.17g\n", value);
    return kAppExitSuccess;
}

} // namespace

int main(int argc, char** argv) {
    // --formula TEXT or --x: a formula to evaluate, not a script.
    for (int i = 1; i < argc && strcmp(argv[i], "--"); i++)
        if (!strcmp(argv[i], "--x") || !strncmp(argv[i], "--x=", 4) || !strcmp(argv[i], "--formula") ||
            !strncmp(argv[i], "--formula=", 10))
            return EvaluateFormula(argc, argv);
    static const AppOption options[] = {
        {"--help", 'h', false}, {"--version", 0, false}, {"--extern", 0, true}, {"--formula-syntax", 0, false}};
    std::vector<const char*> externs;
    const char* path = nullptr;
    uint32_t compileOptions = 0;
    AppArgumentCursor cursor = AppArgumentsBegin(argc, argv);
    for (;;) {
        AppArgument argument = AppArgumentsNext(&cursor, options, 4);
        if (argument.kind == kAppArgumentEnd) break;
        if (argument.kind == kAppArgumentError) return AppUsageError(kProgram, argument.message);
        if (argument.kind == kAppArgumentWord) {
            if (path) return AppUsageError(kProgram, "one script at a time");
            path = argument.value;
        } else if (argument.option == kOptionHelp) {
            fputs(kUsage, stdout);
            return kAppExitSuccess;
        } else if (argument.option == kOptionVersion) {
            return AppPrintVersion(kProgram);
        } else if (argument.option == kOptionExtern) {
            externs.push_back(argument.value);
        } else {
            compileOptions |= 1;
        }
    }
    if (!path) return AppUsageError(kProgram, "no script given (a file, or - for standard input)");
    std::string source, message;
    if (!strcmp(path, "-")) {
        if (!ReadStandardInput(&source, &message)) return AppFail(kProgram, message);
    } else {
        std::vector<uint8_t> bytes;
        if (!AppReadFile(path, kScriptSourceLimitInBytes, &bytes, &message)) return AppFail(kProgram, message);
        source.assign(bytes.begin(), bytes.end());
    }
    if (externs.empty()) {
        ScriptRunRequest run;
        run.source = source.data();
        run.length = source.size();
        run.options = compileOptions;
        return ScriptRunRequestRun(&run) == 0 ? kAppExitSuccess : kAppExitFailure;
    }
    ScriptCompileRequest request;
    request.source = source.data();
    request.length = source.size();
    request.options = compileOptions;
    request.externalNames = externs.data();
    request.externalCount = externs.size();
    return ScriptCheckSource(&request) == 0 ? kAppExitSuccess : kAppExitFailure;
}
