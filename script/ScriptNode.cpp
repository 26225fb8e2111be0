#include "script/ScriptNode.h"

#include "script/ScriptDiagnostics.h"

ASTNode* ASTNodeCreate(uint8_t kind, const ScriptToken& token) {
    ASTNode* node = (ASTNode*)ScriptArenaAllocate(sizeof(ASTNode));
    if (!node) return nullptr;
    node->kind = kind;
    node->token = token;
    node->slot = UINT32_MAX;
    node->externalIndex = -1;
    return node;
}

void ASTAppendChild(ASTNode* parent, ASTNode* child) {
    child->next = nullptr;
    if (!parent->firstChild) {
        parent->firstChild = child;
    } else {
        ASTNode* last = parent->lastChild && !parent->lastChild->next ? parent->lastChild : parent->firstChild;
        while (last->next) last = last->next;
        last->next = child;
    }
    parent->lastChild = child;
    if (child->height + 1 > parent->height) parent->height = child->height + 1;
}

ASTNode* ASTNodeCopy(const ASTNode* node) {
    ASTNode* copy = (ASTNode*)ScriptArenaAllocate(sizeof(ASTNode));
    if (!copy) return nullptr;
    *copy = *node;
    copy->next = nullptr;
    return copy;
}

ASTNode* ASTNodeCloneTree(const ASTNode* node) {
    ASTNode* copy = ASTNodeCopy(node);
    if (!copy) return nullptr;
    copy->firstChild = nullptr;
    copy->lastChild = nullptr;
    for (ASTNode* child = node->firstChild; child; child = child->next) {
        ASTNode* childCopy = ASTNodeCloneTree(child);
        if (!childCopy) return nullptr;
        ASTAppendChild(copy, childCopy);
    }
    return copy;
}

void ASTReplaceChild(ASTNode* parent, ASTNode* child, ASTNode* replacement) {
    replacement->next = child->next;
    if (parent->firstChild == child) {
        parent->firstChild = replacement;
        return;
    }
    for (ASTNode* at = parent->firstChild; at; at = at->next) {
        if (at->next == child) {
            at->next = replacement;
            return;
        }
    }
}
