// Embedding interface: ScriptRun compiles a source text with the base
// library, runs every module's Initialise and then Start, and reports
// success (0) or failure (1). Host functions exchange values with the
// running script through the host API below.
//
// Thread-safe, not re-entrant: runs (and compiles) from several threads take
// turns under the compiler's lock (ScriptCompilerState.h); a run started from
// inside a running script's host function is refused with 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "script/ScriptValue.h"

int ScriptRun(const char* source, const ScriptHostFunction* hostFunctions, const char* const* names, uint64_t count,
              uint32_t options);

// What a run spent, for a host that sets budgets and tells its user why a
// run stopped.
struct ScriptRunOutcome {
    uint64_t stepsTaken;    // steps counted against the budget
    bool stepBudgetSpent;   // stopped at its step budget
    bool memoryBudgetSpent; // ran out of memory within its memory budget
};

struct ScriptRunRequest {
    const char* source = nullptr;
    uint64_t length = 0;
    const ScriptHostFunction* hostFunctions = nullptr;
    const char* const* names = nullptr;
    uint64_t count = 0;
    uint32_t options = 0;
    uint64_t memoryBudget = 0; // bytes of run-time storage; 0 = the default
    // Steps the run may take: every backward jump and every call is one step
    // (the code between two steps is straight and bounded by its length).
    // 0 = unlimited. A run past its budget stops with a run-time error.
    uint64_t stepBudget = 0;
    // Raised by the host, from any thread, to stop the run: it ends with a
    // run-time error within one chunk of steps. May be null.
    const std::atomic<bool>* interrupt = nullptr;
    // Filled when the run ends (compiled or not). May be null.
    ScriptRunOutcome* outcome = nullptr;
};
int ScriptRunRequestRun(const ScriptRunRequest* request);
// The same with everything written to standard error captured instead.
int ScriptRunCaptured(const ScriptRunRequest* request, std::string* diagnostics);

// Host API: the current external call's parameters, first argument first.
bool ScriptHostPopByFormat(ScriptContext* context, const char* format, ...);
bool ScriptHostPopCStringCopy(ScriptContext* context, char** text);
void ScriptHostFreeCString(char* text);
bool ScriptHostPopString(ScriptContext* context, const char** text, uint64_t* length);
bool ScriptHostPopHandle(ScriptContext* context, void** data);
bool ScriptHostPopRetained(ScriptContext* context, uint64_t* index);
void ScriptHostRelease(ScriptContext* context, uint64_t index);
bool ScriptHostPopInt64(ScriptContext* context, int64_t* value);
bool ScriptHostPopUInt64(ScriptContext* context, uint64_t* value);
bool ScriptHostPopInt32(ScriptContext* context, int32_t* value);
bool ScriptHostPopUInt32(ScriptContext* context, uint32_t* value);
bool ScriptHostPopDouble(ScriptContext* context, double* value);
bool ScriptHostPopBool(ScriptContext* context, uint8_t* value);
bool ScriptHostStructGetString(ScriptContext* context, uint64_t structure, uint64_t field, const char** text,
                               uint64_t* length);
bool ScriptHostStructGetField(ScriptContext* context, uint64_t structure, uint64_t field, uint32_t* value);
bool ScriptHostStructReadField(ScriptContext* context, uint64_t structure, uint64_t field, uint32_t* value);
void ScriptHostReturnInt64(ScriptContext* context, int64_t value);
void ScriptHostReturnDouble(ScriptContext* context, double value);
void ScriptHostReturnManaged(ScriptContext* context, uint64_t index);
bool ScriptHostReturnString(ScriptContext* context, const char* bytes, uint64_t length);
bool ScriptHostReturnStruct(ScriptContext* context, const uint64_t* values, const uint8_t* flags, uint64_t count);
bool ScriptHostReturnHandle(ScriptContext* context, void* data, ScriptHandleClose close);
void ScriptHostReturnSuccess(ScriptContext* context);
bool ScriptHostReturnError(ScriptContext* context, const char* code);
bool ScriptHostCreateString(ScriptContext* context, const char* bytes, uint64_t length, uint64_t* index);
bool ScriptHostCreateStruct(ScriptContext* context, const uint64_t* values, const uint8_t* flags, uint64_t count,
                            uint64_t* index);
bool ScriptHostCreateHandle(ScriptContext* context, void* data, ScriptHandleClose close, uint64_t* index);

// Whether this thread is inside ScriptRun (a further run from here is refused).
bool ScriptRunInProgress();
