// Making and linking syntax-tree nodes in the compiler arena.
#pragma once

#include <vector>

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

// Left-deep chains. An operator or a string interpolation whose first child is
// another one forms a chain (a + b + c ..., a string's interpolations joined
// one after another) that may be as long as the source: it does not count as
// nesting, and every pass walks it iteratively instead of recursing into the
// first child.
inline bool ASTIsChainLink(const ASTNode* node) {
    switch (node->kind) {
        case ASTKindAdd:
        case ASTKindSubtract:
        case ASTKindMultiply:
        case ASTKindDivide:
        case ASTKindGreater:
        case ASTKindLess:
        case ASTKindGreaterEqual:
        case ASTKindLessEqual:
        case ASTKindEqual:
        case ASTKindNotEqual:
        case ASTKindLogicalAnd:
        case ASTKindLogicalOr:
        case ASTKindShiftLeft:
        case ASTKindShiftRight:
        case ASTKindBitOr:
        case ASTKindBitAnd:
        case ASTKindBitXor:
        case ASTKindInterpolation: return true;
        default: return false;
    }
}
// Whether the node heads a chain of at least two links.
inline bool ASTStartsChain(const ASTNode* node) {
    return ASTIsChainLink(node) && node->firstChild && ASTIsChainLink(node->firstChild);
}
// The links of the chain that node heads, from node down to the last link
// (whose first child is no link).
void ASTChainLinks(ASTNode* node, std::vector<ASTNode*>* links);
