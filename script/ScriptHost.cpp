/*
 * Turns counted script text into a path on the C heap: the popping helper takes the bytes from the
 * running host call and hands them to the copying one.
 */
#include "script/ScriptHost.h"

#include <cstdlib>
#include <cstring>

#include "script/ScriptHeap.h"
#include "script/ScriptRun.h"

bool ScriptHostPathCopy(ScriptContext* context, const char* bytes, uint64_t length, char** path) {
    *path = nullptr;
    if (length && memchr(bytes, 0, length)) {
        ScriptRuntimeError(context, context->externalCallOffset, "A path given to the host holds a NUL byte.\n");
        return false;
    }
    char* copy = (char*)malloc(length + 1);
    if (!copy) {
        ScriptReportOutOfMemory(context);
        return false;
    }
    if (length) memcpy(copy, bytes, length);
    // An empty text still gets its one byte, so success means a non-null path.
    copy[length] = 0;
    *path = copy;
    return true;
}

bool ScriptHostPopPathCopy(ScriptContext* context, char** path) {
    const char* bytes;
    uint64_t length;
    *path = nullptr;
    if (!ScriptHostPopString(context, &bytes, &length)) return false;
    return ScriptHostPathCopy(context, bytes, length, path);
}
