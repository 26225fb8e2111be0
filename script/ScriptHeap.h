// The heap of a script run: fixed-size entries indexed by value, a free list,
// stop-the-world mark-and-sweep collection when the free list runs dry,
// strings held as concatenation trees until their bytes are needed, and the
// run-time error report with its back trace.
//
// Roots: entries pinned by the host, managed globals, and for every task its
// managed locals, stack slots and pending host return value.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "script/ScriptValue.h"

constexpr uint64_t kScriptDefaultMemoryBudget = (uint64_t)1 << 30;

// Sets up entry 0 (null) and entry 1 (free). False when out of memory.
bool ScriptHeapCreate(ScriptContext* context);
// Releases every entry that still holds storage (running handle close
// callbacks), then the entry array.
void ScriptHeapDestroy(ScriptContext* context);

// A free entry of kind 0, collecting and growing as needed; 0 after the
// out-of-memory report. Any call may collect: keep needed values on a root.
uint64_t ScriptHeapAllocate(ScriptContext* context);
void ScriptHeapCollect(ScriptContext* context, uint64_t* freedCount);
void ScriptHeapMark(ScriptContext* context, uint64_t index);
void ScriptHeapFreeEntry(ScriptContext* context, uint64_t index);

// Storage counted against the run's memory budget; null (and the out-of-memory
// report) past it or when the system refuses.
void* ScriptMemoryAllocate(ScriptContext* context, uint64_t bytes);
// The same without the report: for storage a run can do without.
void* ScriptMemoryTryAllocate(ScriptContext* context, uint64_t bytes);
void* ScriptMemoryReallocate(ScriptContext* context, void* pointer, uint64_t oldBytes, uint64_t newBytes);
void ScriptMemoryFree(ScriptContext* context, void* pointer, uint64_t bytes);
// Bytes counted for an allocation of this size: the allocator's overhead
// included, estimated high.
uint64_t ScriptMemoryTaken(uint64_t bytes);
// Prints the out-of-memory text once and marks the run as failed.
void ScriptReportOutOfMemory(ScriptContext* context);

// Storage for a string's text of this length (kScriptMaxStringLength and
// longer refused as out of memory).
char* ScriptStringBytesAllocate(ScriptContext* context, uint64_t length);

// New string entries; 0 when out of memory.
uint64_t ScriptStringCreate(ScriptContext* context, const char* bytes, uint64_t length);
// A new string entry that takes over bytes allocated with
// ScriptStringBytesAllocate (freed when the entry cannot be made).
uint64_t ScriptStringAdopt(ScriptContext* context, char* bytes, uint64_t length);
// Node joining two strings (values stay on the caller's roots meanwhile).
uint64_t ScriptStringConcatenate(ScriptContext* context, uint64_t left, uint64_t right);
// Bytes of a string value, flattening a tree in place; null/other kinds give
// an empty text. False when out of memory.
bool ScriptStringFlatten(ScriptContext* context, uint64_t index, const char** text, uint64_t* length);
uint64_t ScriptStringLength(const ScriptContext* context, uint64_t index);
void ScriptStringCopyTree(const ScriptContext* context, uint64_t index, char* destination);

// Run-time error report at a code offset: header, message, source line, back trace.
void ScriptRuntimeError(ScriptContext* context, uint64_t offset, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void ScriptRuntimeErrorV(ScriptContext* context, uint64_t offset, const char* format, va_list arguments);
void ScriptPrintBackTrace(ScriptContext* context, uint64_t offset, const ScriptTask* task, const char* prefix);
// Writes formatted text to the diagnostics stream (standard error or the sink).
void ScriptPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
