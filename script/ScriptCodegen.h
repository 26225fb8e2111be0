// Code generator: turns each checked function body of a module into
// bytecode, with the line table, and lays out the module's global slots and
// function values. It plugs into the module driver through the compiler's
// code hooks (ScriptDiagnostics.h).
#pragma once

#include <cstdint>

#include "script/ScriptAST.h"
#include "script/ScriptValue.h"

// Installs the hooks so that the next compile generates into the context's
// code and globals; ScriptCodegenUninstall removes them.
void ScriptCodegenInstall(ScriptContext* context);
void ScriptCodegenUninstall();

// Global slot of a module-level declaration (function or variable), or -1.
int64_t ScriptCodegenGlobalSlot(const ScriptModule* module, const ASTNode* declaration);

int64_t ScriptConstantEvaluate(ScriptModule* module, const ASTNode* node, bool* error);

constexpr uint64_t kScriptMaxScopeVariables = 10000;
constexpr uint64_t kScriptMaxStructFields = 1000;
