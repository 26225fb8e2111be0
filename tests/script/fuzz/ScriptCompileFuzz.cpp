// Compiles arbitrary bytes as a script (plain and with the formula option):
// the compiler must never crash, hang or overflow the stack, and must print
// at most one error report per compile.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../ScriptTestSupport.h"
#include "script/ScriptCompiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const externs[] = {"Host", "_GetInput", "_SetOutput", "max",  "min",   "pow",  "mod", "acos",
                                          "asin", "atan",      "cos",        "cosh", "sin",   "sinh", "tan", "tanh",
                                          "abs",  "ceil",      "floor",      "frac", "round", "exp",  "log", "sqrt"};
    for (uint32_t options = 0; options < 2; options++) {
        ScriptCompileRequest request;
        request.source = (const char*)data;
        request.length = size;
        request.options = options;
        request.externalNames = externs;
        request.externalCount = sizeof externs / sizeof externs[0];
        std::string diagnostics;
        int status = ScriptCheckSourceCaptured(&request, &diagnostics);
        if (ScriptReportCount(diagnostics) > 1) abort();
        if (status != 0 && diagnostics.empty()) abort();
        if (status == 0 && !diagnostics.empty()) abort();
    }
    return 0;
}
