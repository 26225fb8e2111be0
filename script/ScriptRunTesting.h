// Hooks for the script tests and tools that look inside a run; the product
// never calls them.
#pragma once

#include <cstdint>

#include "script/ScriptValue.h"

// Bytes of run-time storage still counted after the last run's release (0
// unless the accounting is broken).
uint64_t ScriptRunCountedBytesLeft();
// The context of the run in progress (null between runs).
ScriptContext* ScriptRunCurrentContext();
// Callbacks around execution: after compiling, before Initialise and Start;
// and after the last execution, before the release.
typedef void (*ScriptRunObserver)(ScriptContext* context, void* user);
void ScriptRunSetObserver(ScriptRunObserver beforeExecute, ScriptRunObserver afterExecute, void* user);
// Whether dispatch maps built from now on fuse instruction sequences (on by
// default); off, every instruction runs by its plain handler, which the
// tests compare the fused runs against.
void ScriptQuickenSetFusing(bool fusing);
