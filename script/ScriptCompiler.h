// Entry to the compiler front end: compiles a source text as the main module
// "__input__" together with the base library, then makes the checks a run
// makes before executing (a `void Start()` in the main module, a well-formed
// `Initialise` in each module). Diagnostics go to standard error, or to the
// sink installed with ScriptDiagnosticsSetSink.
//
// Thread-safe: compiles and runs from several threads take turns under the
// compiler's lock (ScriptCompilerState.h). ScriptCompileProgram and
// ScriptCompileRelease are the driver's steps and expect the caller to hold a
// ScriptCompilerSession; the ScriptCheckSource calls open their own.
#pragma once

#include <cstdint>
#include <string>

#include "script/ScriptAST.h"

struct ScriptCompileRequest {
    const char* source = nullptr;
    uint64_t length = 0;
    uint32_t options = 0;                       // bit 0: formula option
    const char* const* externalNames = nullptr; // host functions, table entries 2 onward
    uint64_t externalCount = 0;
    uint64_t arenaLimitInBytes = 0; // 0: unlimited (tests force exhaustion)
};

// Compiles and checks the entry points. On success *mainModule is the main
// module; the compiled modules (gScriptCompiler.modules, base library first)
// stay valid until ScriptCompileRelease, which must follow in every case.
bool ScriptCompileProgram(const ScriptCompileRequest* request, ScriptModule** mainModule);
void ScriptCompileRelease();

// Compile, check and release: 0 on success, 1 after the diagnostics were
// printed (the exit status of a failed run).
int ScriptCheckSource(const ScriptCompileRequest* request);
// The same, with everything that would go to standard error captured.
int ScriptCheckSourceCaptured(const ScriptCompileRequest* request, std::string* diagnostics);
