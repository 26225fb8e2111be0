// Compiles and runs arbitrary bytes as a script with a small budget (steps
// and memory): the run must never crash, hang or leak what it counted, a
// success must print no report, and a failure must say why.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/ScriptRun.h"
#include "script/ScriptRunTesting.h"

[[noreturn]] static void Finding(const char* what, const std::string& diagnostics) {
    fprintf(stderr, "finding: %s\n%s\n", what, diagnostics.c_str());
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptRunRequest request;
    request.source = (const char*)data;
    request.length = size;
    request.stepBudget = 20000;
    request.memoryBudget = 2 << 20;
    std::string diagnostics;
    int status = ScriptRunCaptured(&request, &diagnostics);
    if (ScriptRunCountedBytesLeft() != 0) Finding("counted bytes left after the run", diagnostics);
    // Every report opens with the coloured header, except the out-of-memory text.
    bool reported = diagnostics.find("\x1b[0;33m") != std::string::npos ||
                    diagnostics.find("Internal error: not enough memory") != std::string::npos;
    if (status != 0 && !reported) Finding("a failure without a report", diagnostics);
    if (status == 0 && diagnostics.find("\x1b[0;33m") != std::string::npos)
        Finding("a success with a report", diagnostics);
    return 0;
}
