// Native twins of base library functions. The library stays a script module:
// each twin sits in front of its function's body (OpNativeCall) and either
// does the whole call at once or declines, and then the body runs as written.
// A twin declines whenever the body would stop the run (an assertion, a range
// error, the step budget or the host's interrupt), so every report, line and
// back trace is the body's own; what a twin returns is what the body returns.
#pragma once

#include <cstdint>

#include "script/ScriptValue.h"

enum ScriptNativeResult : int {
    kScriptNativeDeclined = 0, // nothing changed; run the body
    kScriptNativeDone = 1,     // arguments popped, result(s) pushed
    kScriptNativeFailed = 2,   // out of memory, reported
};

// Arguments lie on the task's stack, the first on top.
typedef ScriptNativeResult (*ScriptNativeFunction)(ScriptContext* context, ScriptTask* task);

// The twin of a base library function by name, or -1.
int64_t ScriptBaseNativeFind(const char* name, uint64_t length);
ScriptNativeResult ScriptBaseNativeCall(uint64_t index, ScriptContext* context, ScriptTask* task);
bool ScriptBaseNativeIndexValid(uint64_t index);

// Tests compare the twins with the bodies: while off, later compiles emit no
// twins.
void ScriptBaseNativeSetEnabled(bool enabled);
