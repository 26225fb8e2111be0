/*
 * Runs a whole compile under one process-wide lock. A session takes the lock, ScriptCompileProgram
 * fills the shared record from the request, compiles a copy of the source and checks the entry
 * points, and ScriptCompileRelease then empties the arena. The release has to follow a failed
 * compile too, because the early returns leave their allocations in place. The two
 * ScriptCheckSource calls wrap this sequence and differ only in where diagnostics go.
 */
#include "script/ScriptCompiler.h"

#include <cstring>
#include <mutex>

#include "script/ScriptDiagnostics.h"
#include "script/ScriptModule.h"
#include "script/ScriptTokenizer.h"
#include "script/ScriptTypes.h"

// ---- The compiler's record and its lock ----------------------------------------------

ScriptCompilerState gScriptCompiler;
static std::mutex gScriptCompilerLock;
// Per thread, so it can be read without the lock: another thread sees its own false and waits at
// the mutex.
static thread_local bool tInSession;

// Defined after the record, so destroyed before it: the cached base library
// is released while the record is still whole.
static struct BaseCacheReleaseAtExit {
    ~BaseCacheReleaseAtExit() { ScriptBaseCacheRelease(); }
} gBaseCacheReleaseAtExit;

// The flag is tested before locking because std::mutex is not recursive, and a second lock on the
// same thread could never be granted.
ScriptCompilerSession::ScriptCompilerSession() : entered_(!tInSession) {
    if (!entered_) return;
    gScriptCompilerLock.lock();
    tInSession = true;
}

ScriptCompilerSession::~ScriptCompilerSession() {
    // A refused inner session must leave the flag and the lock to the outer one that owns them.
    if (!entered_) return;
    tInSession = false;
    gScriptCompilerLock.unlock();
}

bool ScriptCompilerSessionActive() { return tInSession; }

// ---- Compiling a program --------------------------------------------------------------------

static ASTNode* ModuleFunction(const ScriptModule* module, const char* name) {
    const ASTScope* scope = module->root ? module->root->scope : nullptr;
    for (uint64_t i = 0; scope && i < scope->count; i++) {
        // The kind is not checked beyond skipping inline entries, so a variable called Start is
        // returned too; TakesNothingReturnsVoid then rejects it.
        ASTNode* entry = scope->entries[i];
        if (entry->kind != ASTKindInline && ASTTokenIs(entry->token, name)) return entry;
    }
    return nullptr;
}

// The signature's first child holds the arguments, so that child having no child of its own means
// none are declared. A missing return type fails the test.
static bool TakesNothingReturnsVoid(const ASTNode* declaration) {
    if (declaration->kind != ASTKindFunction) return false;
    const ASTNode* signature = declaration->firstChild;
    const ASTNode* returnType = ASTSignatureReturnType(signature);
    return !signature->firstChild->firstChild && returnType && returnType->kind == ASTKindVoid;
}

bool ScriptCompileProgram(const ScriptCompileRequest* request, ScriptModule** mainModule) {
    ScriptCompilerState* compiler = &gScriptCompiler;
    compiler->options = request->options;
    compiler->externalNames = request->externalNames;
    compiler->externalCount = request->externalCount;
    compiler->arenaLimitInBytes = request->arenaLimitInBytes;
    // A 1 left over from an earlier compile would silence every report of this one.
    compiler->reported = 0;
    compiler->modules = nullptr;
    if (mainModule) *mainModule = nullptr;
    // Arena memory is zeroed, so the extra byte terminates the copy, and an empty source still
    // gets a valid pointer.
    char* source = (char*)ScriptArenaAllocate(request->length + 1);
    if (!source) return false;
    if (request->length) memcpy(source, request->source, request->length);
    ScriptModule* module = ScriptModuleCreate("__input__", source, request->length, false);
    if (!module) return false;
    ScriptTokenizer state;
    TokenizerInitialise(&state, module);
    if (!ScriptModuleCompile(&state, module)) return false;
    ASTNode* start = ModuleFunction(module, "Start");
    if (!start) {
        PrintErrorGeneral("The script does not have a start function '%.*s'.\n", 5, "Start");
        return false;
    }
    if (!TakesNothingReturnsVoid(start)) {
        PrintErrorGeneral("The start function '%.*s' should take no arguments and return 'void'.\n", 5, "Start");
        return false;
    }
    for (const ScriptModule* at = compiler->modules; at; at = at->next) {
        ASTNode* initialise = ModuleFunction(at, "Initialise");
        // Initialise is optional: a module without one passes.
        if (initialise && !TakesNothingReturnsVoid(initialise)) {
            PrintErrorGeneral(
                "The 'Initialise' function in the module '%s' should take no arguments and return "
                "'void'.\n",
                at->name);
            return false;
        }
    }
    if (mainModule) *mainModule = module;
    return true;
}

void ScriptCompileRelease() {
    ASTFreeScopes();
    ScriptArenaRelease();
    gScriptCompiler.modules = nullptr;
    gScriptCompiler.externalNames = nullptr;
    gScriptCompiler.externalCount = 0;
    gScriptCompiler.arenaLimitInBytes = 0;
}

static int CheckSourceInSession(const ScriptCompileRequest* request) {
    bool ok = ScriptCompileProgram(request, nullptr);
    ScriptCompileRelease();
    return ok ? 0 : 1;
}

int ScriptCheckSource(const ScriptCompileRequest* request) {
    ScriptCompilerSession session;
    if (!session.entered()) return 1;
    return CheckSourceInSession(request);
}

static void CaptureSink(void* user, const char* text, size_t length) { ((std::string*)user)->append(text, length); }

int ScriptCheckSourceCaptured(const ScriptCompileRequest* request, std::string* diagnostics) {
    ScriptCompilerSession session;
    diagnostics->clear();
    if (!session.entered()) return 1;
    // Read after the session is entered, since the sink belongs to the locked record. Restoring it
    // afterwards keeps the record from holding a pointer to the caller's string.
    ScriptDiagnosticSink previousSink = gScriptCompiler.sink;
    void* previousUser = gScriptCompiler.sinkUser;
    diagnostics->clear();
    ScriptDiagnosticsSetSink(CaptureSink, diagnostics);
    int status = CheckSourceInSession(request);
    ScriptDiagnosticsSetSink(previousSink, previousUser);
    return status;
}
