/*
 * Builds, links and copies syntax-tree nodes in the compiler arena, so nothing here frees a node.
 * Appending also maintains the parent's height, counting a left-deep chain as one level. Cloning
 * collects a chain's links and rebuilds them bottom-up, recursing only for the other children.
 * Failed allocations return null.
 */
#include "script/ScriptNode.h"

#include "script/ScriptDiagnostics.h"

ASTNode* ASTNodeCreate(uint8_t kind, const ScriptToken& token) {
    ASTNode* node = (ASTNode*)ScriptArenaAllocate(sizeof(ASTNode));
    if (!node) return nullptr;
    node->kind = kind;
    node->token = token;
    node->slot = UINT32_MAX;
    // Zero is a real external function index, so a zeroed field would not mean none.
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
    // The first link of a chain below another adds no level.
    uint32_t height = child->height + 1;
    // In a + b + c the inner sum has height 1 and the outer one stays at 1, not 2.
    if (parent->firstChild == child && ASTIsChainLink(parent) && ASTIsChainLink(child)) height = child->height;
    if (height > parent->height) parent->height = height;
}

void ASTChainLinks(ASTNode* node, std::vector<ASTNode*>* links) {
    links->clear();
    for (ASTNode* link = node; link && ASTIsChainLink(link); link = link->firstChild) links->push_back(link);
}

ASTNode* ASTNodeCopy(const ASTNode* node) {
    ASTNode* copy = (ASTNode*)ScriptArenaAllocate(sizeof(ASTNode));
    if (!copy) return nullptr;
    *copy = *node;
    copy->next = nullptr;
    return copy;
}

static ASTNode* CloneChildrenAfter(ASTNode* copy, const ASTNode* first) {
    for (const ASTNode* child = first; child; child = child->next) {
        ASTNode* childCopy = ASTNodeCloneTree(child);
        if (!childCopy) return nullptr;
        ASTAppendChild(copy, childCopy);
    }
    return copy;
}

ASTNode* ASTNodeCloneTree(const ASTNode* node) {
    std::vector<ASTNode*> links;
    if (ASTStartsChain(node)) ASTChainLinks((ASTNode*)node, &links);
    // For a + b + c links holds outer, inner: inner is copied first with a and b, then the loop
    // runs once, for outer, adding c. A lone link leaves links empty and skips the loop.
    const ASTNode* deepest = links.empty() ? node : links.back();
    ASTNode* copy = ASTNodeCopy(deepest);
    if (!copy) return nullptr;
    // The record copy still points at the original's children, so appending without this reset
    // would alter the source tree.
    copy->firstChild = nullptr;
    copy->lastChild = nullptr;
    if (!CloneChildrenAfter(copy, deepest->firstChild)) return nullptr;
    // Up the chain: each link's copy takes the copy below as its first child.
    for (size_t i = links.size() - (links.empty() ? 0 : 1); i-- > 0;) {
        ASTNode* linkCopy = ASTNodeCopy(links[i]);
        if (!linkCopy) return nullptr;
        linkCopy->firstChild = nullptr;
        linkCopy->lastChild = nullptr;
        ASTAppendChild(linkCopy, copy);
        if (!CloneChildrenAfter(linkCopy, links[i]->firstChild->next)) return nullptr;
        copy = linkCopy;
    }
    return copy;
}

void ASTReplaceChild(ASTNode* parent, ASTNode* child, ASTNode* replacement) {
    // Overwrites the replacement's own sibling link, so it must not head a list still needed.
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
