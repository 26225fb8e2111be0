// Types of the script language: equality, implicit conversions and spelling.
//
// A type is a syntax-tree node: leaves for int, float, bool, void, str and
// anytype; list, map and err nodes with the item type as child; tuples with
// their item types; a signature (kind 69) for function values; a copy of the
// declaration node for structs, inttypes and handletypes (nominal). Copies of
// declarations are shallow, so a type graph may be cyclic (a struct with a
// field of its own type, a function type returning itself): every routine
// here terminates on such graphs.
#pragma once

#include <string>

#include "script/ScriptAST.h"

// Shared constant type nodes.
ASTNode* ScriptTypeInt();
ASTNode* ScriptTypeFloat();
ASTNode* ScriptTypeBool();
ASTNode* ScriptTypeVoid();
ASTNode* ScriptTypeStr();
ASTNode* ScriptTypeAny();
ASTNode* ScriptTypeErrVoid();
ASTNode* ScriptTypeIntList();

bool ASTTypesEqual(const ASTNode* a, const ASTNode* b);
bool ASTImplicitCastIsPossible(const ASTNode* expected, const ASTNode* given);
// The node to use in place of value (a wrap or box node, or value itself);
// null after a message. node is the node being checked.
ASTNode* ASTImplicitCastCreate(ScriptModule* module, ASTNode* node, ASTNode* expected, ASTNode* value);
bool ASTIsConstantInteger(const ASTNode* expression);
// Appends the spelling of a type; an absent type is spelled "none".
void PrintType(const ASTNode* type, std::string& out);

// Return type of a signature node (the argument list's next sibling).
inline ASTNode* ASTSignatureReturnType(const ASTNode* signature) {
    return signature && signature->firstChild ? signature->firstChild->next : nullptr;
}
// Whether ancestor is type or one of its inttype/handletype parents.
bool ASTTypeHasAncestor(const ASTNode* type, const ASTNode* ancestor);
