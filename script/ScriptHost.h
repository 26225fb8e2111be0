// Host API helpers for host functions that turn script strings into file
// paths. A path handed to the system is a NUL-terminated copy, and a string
// holding a NUL byte is refused: cut at its NUL it would name another file
// than the one the script asked for.
//
// ScriptHostPopCStringCopy (script/ScriptRun.h) refuses such strings the same
// way; the rest of the host API (pops, struct reading, returns, creation and
// release of values) is declared there too.
#pragma once

#include <cstdint>

#include "script/ScriptValue.h"

// Pops a string parameter as a path: a newly allocated NUL-terminated copy
// (free it with ScriptHostFreeCString; `null` gives the empty text). A string
// with a NUL byte is the run-time error "A path given to the host holds a NUL
// byte.\n" and fails (*path is then null).
bool ScriptHostPopPathCopy(ScriptContext* context, char** path);
// The same for bytes already popped (format character S).
bool ScriptHostPathCopy(ScriptContext* context, const char* bytes, uint64_t length, char** path);
