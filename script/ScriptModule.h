// Module compiler driver: parses one module, builds its scopes, loads the
// inline import of the base library, resolves type names, runs the type
// checker and the return-path check, then hands functions to the code
// generator (through gScriptCompiler.hooks) and binds external functions.
//
// After scope building every node has parent and scope set; after type-name
// resolution a name used as a type has been overwritten in place by a shallow
// copy of its declaration (struct, inttype, handletype) or of a function
// type's signature. Such copies share the declaration's children, so a type
// subtree may be cyclic: walk types only through ScriptTypes.h, never
// generically.
#pragma once

#include "script/ScriptAST.h"

ScriptModule* ScriptModuleCreate(const char* name, const char* source, uint64_t length, bool isBaseModule);
// Compiles the module whose source the state reads, appending it to the
// compiler's module list. False after one message.
bool ScriptModuleCompile(ScriptTokenizer* state, ScriptModule* module);

bool ASTSetScopes(ScriptModule* module, ASTNode* node, ASTScope* scope);
bool ScopeAddEntry(ScriptModule* module, ASTScope* scope, ASTNode* node);
// The declaration a name refers to, or null after a message.
ASTNode* ScopeLookup(ScriptModule* module, ASTNode* name);
// The same without messages and without the declared-before-use rule.
ASTNode* ScopeFind(const ASTNode* from, const ScriptToken& name);
bool ASTLookupTypeIdentifiers(ScriptModule* module, ASTNode* root);
// Frees every scope's entry array made since the last call.
void ASTFreeScopes();
// Frees the cached base library (its next compile builds it again).
void ScriptBaseCacheRelease();

// Whether a scope entry of this kind occupies a variable slot.
inline bool ASTKindHasSlot(uint8_t kind) {
    return kind == ASTKindArgument || kind == ASTKindFunction || kind == ASTKindVariable || kind == ASTKindHiddenSlot;
}

// Index of an external function by exact name: 0 Log, 1 RandomInt, then the
// host's names from 2; -1 when absent.
int ScriptExternalFunctionFind(const ScriptToken& name);
