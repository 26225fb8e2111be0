// The interpreter: one dispatch loop over the bytecode, working on the
// current task's evaluation stack and locals, the run's globals and heap.
// Calls go through function values (with curried arguments and discard or
// assert wrappers), external calls reach host and built-in functions, and
// cooperative tasks switch only inside `await` and when a task ends.
#pragma once

#include <cstdint>

#include "script/ScriptValue.h"

// Runs the current task from the offset until that call returns: 1 done,
// 0 after a reported run-time error, -1 malformed code (the caller reports).
int ScriptExecute(uint64_t offset, ScriptContext* context);

// Pushes an external function's result by return kind; 0 after printing
// "Evaluation stack overflow.\n" or running out of memory.
int ScriptPushHostResult(ScriptContext* context, uint32_t kind, uint64_t value);

// A zeroed task record with an empty stack, counted against the budget.
ScriptTask* ScriptTaskCreate(ScriptContext* context, int64_t id);
void ScriptTaskFree(ScriptContext* context, ScriptTask* task);
// Links a task at the head of the all-tasks list and into the table by ID;
// false (after the out-of-memory report) when the table cannot grow.
bool ScriptTaskLink(ScriptContext* context, ScriptTask* task);
// Frees every task still linked, and the table.
void ScriptTaskFreeAll(ScriptContext* context);

// Bounded, locale-independent renderings used by string interpolation: at
// most 29 characters, as "%lld" and "%f" would print them in the C locale.
int ScriptFormatInt(int64_t value, char* out);
int ScriptFormatFloat(double value, char* out);
constexpr int kScriptNumberTextMax = 29;
