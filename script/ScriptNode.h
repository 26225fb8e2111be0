// Making and linking syntax-tree nodes in the compiler arena.
#pragma once

#include "script/ScriptAST.h"

// A zeroed node of that kind with the token; null after the out-of-memory
// message.
ASTNode* ASTNodeCreate(uint8_t kind, const ScriptToken& token);
// Appends child as the last child and raises the parent's height to cover it.
void ASTAppendChild(ASTNode* parent, ASTNode* child);
// A copy of the node record alone (children shared, next cleared).
ASTNode* ASTNodeCopy(const ASTNode* node);
// A copy of the whole subtree (parse-time trees only: acyclic, bounded height).
ASTNode* ASTNodeCloneTree(const ASTNode* node);
// Puts replacement where child stood in parent's child list.
void ASTReplaceChild(ASTNode* parent, ASTNode* child, ASTNode* replacement);
