// The script compiler's state: one record, gScriptCompiler, that holds
// everything a compile or a run keeps between calls (the options and external
// names, the arena, the module list, the code generator's place, the cached
// base library, the checker's field indexes, the type walker's scratch), and
// one lock beside it.
//
// The record is owned by the compiler driver (ScriptCompiler.cpp). Every entry
// point that compiles or runs (ScriptCheckSource*, ScriptRun*) opens a
// ScriptCompilerSession for its whole length, so calls from several threads
// take turns; the passes reach the record directly and never lock. A session
// opened again on a thread that is inside one (a run started from a host
// function or a close callback) is refused instead of waiting for itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "script/ScriptAST.h"

struct ScriptCode;
struct ScriptContext;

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

// Where the code generator is (ScriptCodegen.cpp).
struct ScriptCodegenState {
    ScriptContext* context;
    ScriptCode* code;
    ScriptModule* module;
    const ScriptToken* function; // name token of the function being generated
};

// The base library's tree, scopes and checked types, kept between compiles in
// an arena of their own (ScriptModule.cpp).
struct ScriptBaseModuleCache {
    ScriptModule* module;
    uint32_t options;
    void* blocks;
    ASTScope* scopes;
    uint64_t liveAllocations;
};

// A pair of signatures being compared (ScriptTypes.cpp).
struct ScriptTypePair {
    const ASTNode* a;
    const ASTNode* b;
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
    uint64_t arenaLimitInBytes; // 0: no limit; tests set it to force exhaustion
    uint64_t arenaAllocatedInBytes;
    uint8_t outOfMemory;
    uint8_t reported;          // a report was printed during this compile
    uint64_t reportedOffset;   // that report's byte in its (non-base) module's source; UINT64_MAX: none
    ScriptModule* modules;     // list of compiled modules, in order of completion
    ASTScope* scopes;          // every scope made, for ASTFreeScopes
    uint64_t liveAllocations;  // scope entry arrays not yet freed
    ScriptDiagnosticSink sink; // null: standard error
    void* sinkUser;
    ScriptCodeHooks hooks;
    ScriptCodegenState generator;
    ScriptBaseModuleCache baseCache;
    // Field name indexes of large structs, for the module being checked.
    std::unordered_map<const ASTNode*, std::unordered_map<std::string_view, ASTNode*>> fieldIndexes;
    // The type walker's bounded scratch: compared signature pairs, and the
    // types being spelled (against cycles).
    ScriptTypePair typePairs[kScriptMaxNestingDepth];
    uint32_t typePairCount;
    const ASTNode* printStack[kScriptMaxNestingDepth];
    uint32_t printDepth;
};

extern ScriptCompilerState gScriptCompiler;

// Holds the compiler's lock for its lifetime; entered() is false (and nothing
// is held) when this thread is already inside a session.
class ScriptCompilerSession {
public:
    ScriptCompilerSession();
    ~ScriptCompilerSession();
    ScriptCompilerSession(const ScriptCompilerSession&) = delete;
    ScriptCompilerSession& operator=(const ScriptCompilerSession&) = delete;
    bool entered() const { return entered_; }

private:
    bool entered_;
};

// Whether this thread is inside a session (a compile or a run).
bool ScriptCompilerSessionActive();
