// Compile diagnostics and the compiler's memory.
//
// Every compile error goes to standard error (or to the sink a test installs)
// in one fixed form: a coloured header with the line and the module name, the
// message, for type errors a line with the types, then the source line echoed.
// One compile prints at most one report: the first error stops the compile,
// and a repeat of the same tokenizer error met again through lookahead is
// swallowed here.
//
// The compiler state is process-wide (one compile or run at a time, main
// thread); nothing here is safe to call from two threads at once.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "script/ScriptAST.h"

// Receives every byte the compiler would write to standard error.
typedef void (*ScriptDiagnosticSink)(void* user, const char* text, size_t length);

// Seam for the code generator: the module driver calls these, when set, at the
// points where a module's code and global slots are produced. Each returns
// false after it has printed a compile error.
struct ScriptCodeHooks {
    void* user;
    bool (*modulePrologue)(void* user, ScriptModule* module);
    bool (*moduleGlobals)(void* user, ScriptModule* module);
    bool (*function)(void* user, ScriptModule* module, ASTNode* function);
};

struct ScriptCompilerState {
    uint32_t options;                 // bit 0: formula option
    const char* const* externalNames; // host functions, external entries 2 onward
    uint64_t externalCount;
    // Arena: a chain of blocks, each starting with a link to the previous one.
    void* blocks;
    char* current;
    uint64_t used;
    uint64_t capacity;
    uint64_t arenaLimitInBytes;       // 0: no limit; tests set it to force exhaustion
    uint64_t arenaAllocatedInBytes;
    uint8_t outOfMemory;
    uint8_t reported;                 // a report was printed during this compile
    uint64_t reportedOffset;          // that report's byte in its (non-base) module's source; UINT64_MAX: none
    ScriptModule* modules;            // list of compiled modules, in order of completion
    ASTScope* scopes;                 // every scope made, for ASTFreeScopes
    uint64_t liveAllocations;         // scope entry arrays not yet freed
    ScriptDiagnosticSink sink;        // null: standard error
    void* sinkUser;
    ScriptCodeHooks hooks;
};

extern ScriptCompilerState gScriptCompiler;

constexpr uint64_t kScriptArenaBlockSize = 1048576;
extern const char kScriptOutOfMemoryText[];  // "Internal error: ..." (53 bytes)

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
void PrintErrorTypes(ScriptModule* module, const ASTNode* node, const ASTNode* type,
                     const char* format, ...);
// With two compared types, expected (or left) first: "'a' vs 'b'".
void PrintErrorTypesPair(ScriptModule* module, const ASTNode* node, const ASTNode* first,
                         const ASTNode* second, const char* format, ...);
void PrintErrorGeneral(const char* format, ...);
void PrintOutOfMemory();
