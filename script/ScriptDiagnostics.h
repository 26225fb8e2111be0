// Compile diagnostics and the compiler's memory.
//
// Every compile error goes to standard error (or to the sink a test installs)
// in one fixed form: a coloured header with the line and the module name, the
// message, for type errors a line with the types, then the source line echoed.
// One compile prints at most one report: the first error stops the compile,
// and a repeat of the same tokenizer error met again through lookahead is
// swallowed here.
//
// Everything here works on the compiler's one record (ScriptCompilerState.h)
// and is called only while its lock is held.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "script/ScriptAST.h"
#include "script/ScriptCompilerState.h"

constexpr uint64_t kScriptArenaBlockSize = 1048576;
extern const char kScriptOutOfMemoryText[]; // "Internal error: ..." (53 bytes)

void ScriptDiagnosticsSetSink(ScriptDiagnosticSink sink, void* user);
// Raw write through the sink (the Log output and the run-time reporter use it too).
void ScriptDiagnosticsWrite(const char* text, size_t length);

// Zeroed arena memory valid until ScriptArenaRelease; null after the
// out-of-memory message has been printed.
void* ScriptArenaAllocate(uint64_t size);
void ScriptArenaRelease();

void PrintErrorAtNode(ScriptModule* module, const ASTNode* node, const char* format, ...);
void PrintErrorAtNodeV(ScriptModule* module, const ASTNode* node, const char* format, va_list arguments);
void PrintErrorAtTokenizer(ScriptTokenizer* state, const char* format, ...);
// With the offending expression's type: "Given type '...'".
void PrintErrorTypes(ScriptModule* module, const ASTNode* node, const ASTNode* type, const char* format, ...);
// With two compared types, expected (or left) first: "'a' vs 'b'".
void PrintErrorTypesPair(ScriptModule* module, const ASTNode* node, const ASTNode* first, const ASTNode* second,
                         const char* format, ...);
void PrintErrorGeneral(const char* format, ...);
void PrintOutOfMemory();
