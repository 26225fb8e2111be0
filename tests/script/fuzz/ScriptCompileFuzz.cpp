// Compiles arbitrary bytes as a script (plain and with the formula option):
// the compiler must never crash, hang or overflow the stack, and must print
// at most one error report per compile.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/ScriptCompiler.h"

// A report's header starts a line, after the colour escape where it has one;
// the same words inside an echoed source line are not a report.
static size_t CountReports(const std::string& text) {
    static const std::string colour = "\x1b[0;33m";
    size_t count = 0;
    for (size_t line = 0; line < text.size();) {
        size_t at = text.compare(line, colour.size(), colour) == 0 ? line + colour.size() : line;
        for (const char* marker : {"Error on line ", "General error:", "Internal error:"}) {
            if (text.compare(at, std::char_traits<char>::length(marker), marker) == 0) count++;
        }
        size_t end = text.find('\n', line);
        line = end == std::string::npos ? text.size() : end + 1;
    }
    return count;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const externs[] = {"Host", "_GetInput", "_SetOutput", "max", "min", "pow", "mod", "acos", "asin", "atan", "cos", "cosh", "sin", "sinh", "tan", "tanh", "abs", "ceil", "floor", "frac", "round", "exp", "log", "sqrt"};
    for (uint32_t options = 0; options < 2; options++) {
        ScriptCompileRequest request;
        request.source = (const char*)data;
        request.length = size;
        request.options = options;
        request.externalNames = externs;
        request.externalCount = sizeof externs / sizeof externs[0];
        std::string diagnostics;
        int status = ScriptCheckSourceCaptured(&request, &diagnostics);
        if (CountReports(diagnostics) > 1) abort();
        if (status != 0 && diagnostics.empty()) abort();
        if (status == 0 && !diagnostics.empty()) abort();
    }
    return 0;
}
