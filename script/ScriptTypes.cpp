/*
 * Builds the type nodes shared by the whole compiler and answers questions about types: whether
 * two are equal, whether one converts implicitly to another, and how one is spelled. Types are
 * walked as trees through firstChild and next, though the graph behind them may be cyclic. The
 * public entry points for equality and spelling reset a counter in gScriptCompiler and then
 * recurse, using the array beside it as a stack of what is in progress. That state is global, so
 * neither walk may be started again from inside itself.
 */
#include "script/ScriptTypes.h"

#include "script/ScriptDiagnostics.h"
#include "script/ScriptNode.h"

// ---- Shared type nodes --------------------------------------------------------

static ASTNode MakeLeaf(uint8_t kind, const char* spelling) {
    // The spelling is kept by pointer, not copied, so it must outlive the node; the string
    // literals passed below do.
    ASTNode node{};
    node.kind = kind;
    node.slot = UINT32_MAX;
    node.externalIndex = -1;
    node.token.text = spelling;
    node.token.length = __builtin_strlen(spelling);
    node.token.kind = kind;
    return node;
}

static ASTNode typeInt = MakeLeaf(ASTKindInt, "int");
static ASTNode typeFloat = MakeLeaf(ASTKindFloat, "float");
static ASTNode typeBool = MakeLeaf(ASTKindBool, "bool");
static ASTNode typeVoid = MakeLeaf(ASTKindVoid, "void");
static ASTNode typeStr = MakeLeaf(ASTKindStr, "str");
static ASTNode typeAny = MakeLeaf(ASTKindAnyType, "anytype");
// Children get nodes of their own because a node has just one next link. If typeVoid were the
// child of err[void] and were also linked into some list, the equality walk would see its sibling
// as a second child of err.
static ASTNode typeVoidChild = MakeLeaf(ASTKindVoid, "void");
static ASTNode typeIntChild = MakeLeaf(ASTKindInt, "int");
static ASTNode typeErrVoid = [] {
    ASTNode node = MakeLeaf(ASTKindErr, "err");
    node.firstChild = &typeVoidChild;
    return node;
}();
static ASTNode typeIntList = [] {
    ASTNode node = MakeLeaf(ASTKindListType, "[");
    node.firstChild = &typeIntChild;
    return node;
}();

// Each call returns the same mutable node. Callers must not link it into a tree or change its
// fields, since every type that refers to it would change too.
ASTNode* ScriptTypeInt() { return &typeInt; }
ASTNode* ScriptTypeFloat() { return &typeFloat; }
ASTNode* ScriptTypeBool() { return &typeBool; }
ASTNode* ScriptTypeVoid() { return &typeVoid; }
ASTNode* ScriptTypeStr() { return &typeStr; }
ASTNode* ScriptTypeAny() { return &typeAny; }
ASTNode* ScriptTypeErrVoid() { return &typeErrVoid; }
ASTNode* ScriptTypeIntList() { return &typeIntList; }

// ---- Equality -----------------------------------------------------------------

static bool IsNominal(uint8_t kind) {
    // These kinds are compared by declaration and never by content, which also stops the walk from
    // entering a struct's fields.
    return kind == ASTKindStruct || kind == ASTKindIntType || kind == ASTKindHandleType || kind == ASTKindIdentifier;
}

static bool SameDeclaration(const ASTNode* a, const ASTNode* b) {
    // Nodes may be copies of a declaration, so addresses prove nothing here. The module counts as
    // well as the name: two modules may each declare a struct of the same name, and those are
    // different types.
    return a->token.module == b->token.module && ASTTokensSameName(a->token, b->token);
}

// Function types are the only structural types that can be cyclic, so only
// pairs of signatures are remembered: meeting a pair again means the types
// are equal so far (coinduction). The recursion as a whole is capped; types
// deeper than that compare unequal, which refuses the program rather than
// accepting a wrong one.
// The pairs live in the compiler's record (gScriptCompiler.typePairs).
constexpr uint32_t kTypeCompareDepth = 4 * kScriptMaxNestingDepth;

static bool TypesEqual(const ASTNode* a, const ASTNode* b, uint32_t depth) {
    // Two absent types are equal, which lets signatures without a return type node match each
    // other.
    if (!a && !b) return true;
    if (!a || !b) return false;
    if (a == b) return true;
    if (depth >= kTypeCompareDepth) return false;
    // Must come before the kind comparison, which would refuse these pairs. It makes the relation
    // non-transitive: null equals a list and equals a struct, yet the list does not equal the
    // struct. Null against int or str is false.
    if (a->kind == ASTKindNull || b->kind == ASTKindNull) {
        const ASTNode* other = a->kind == ASTKindNull ? b : a;
        switch (other->kind) {
            case ASTKindNull:
            case ASTKindSignature:
            case ASTKindListType:
            case ASTKindIntMapType:
            case ASTKindStringMapType:
            case ASTKindStruct:
            case ASTKindHandleType: return true;
            default: return false;
        }
    }
    // The literal 0 matches int and any inttype, although int and an inttype do not match each
    // other.
    if (a->kind == ASTKindZeroLiteral || b->kind == ASTKindZeroLiteral) {
        const ASTNode* other = a->kind == ASTKindZeroLiteral ? b : a;
        return other->kind == ASTKindZeroLiteral || other->kind == ASTKindInt || other->kind == ASTKindIntType;
    }
    if (a->kind != b->kind) return false;
    if (IsNominal(a->kind)) return SameDeclaration(a, b);
    if (a->kind != ASTKindSignature) {
        const ASTNode* childA = a->firstChild;
        const ASTNode* childB = b->firstChild;
        while (childA && childB) {
            if (!TypesEqual(childA, childB, depth + 1)) return false;
            childA = childA->next;
            childB = childB->next;
        }
        // Both lists must end together: tuple[int, str] against tuple[int] matches the first pair,
        // then fails because one child is left over.
        return !childA && !childB;
    }
    // For two signatures that each return themselves, the pair (a, b) is recorded, the return
    // types lead back to (a, b), and it is found here, ending the recursion with true.
    for (uint32_t i = 0; i < gScriptCompiler.typePairCount; i++)
        if (gScriptCompiler.typePairs[i].a == a && gScriptCompiler.typePairs[i].b == b) return true;
    if (gScriptCompiler.typePairCount == kScriptMaxNestingDepth) return false;
    gScriptCompiler.typePairs[gScriptCompiler.typePairCount++] = {a, b};
    bool equal = true;
    // A signature's first child is its argument list, each argument holds its type as first child,
    // and the return type is the list's next sibling.
    const ASTNode* listA = a->firstChild;
    const ASTNode* listB = b->firstChild;
    if (!listA || !listB) {
        // At least one list is null here, so this is true only when both are.
        equal = listA == listB;
    } else {
        const ASTNode* argA = listA->firstChild;
        const ASTNode* argB = listB->firstChild;
        while (equal && argA && argB) {
            equal = TypesEqual(argA->firstChild, argB->firstChild, depth + 1);
            argA = argA->next;
            argB = argB->next;
        }
        equal = equal && !argA && !argB && TypesEqual(listA->next, listB->next, depth + 1);
    }
    // Nested calls leave the count as they found it, so this removes the pair pushed above. The
    // table thus holds just the signatures on the current path. A return between push and pop
    // would break that.
    gScriptCompiler.typePairCount--;
    return equal;
}

bool ASTTypesEqual(const ASTNode* a, const ASTNode* b) {
    gScriptCompiler.typePairCount = 0;
    return TypesEqual(a, b, 0);
}

bool ASTTypeHasAncestor(const ASTNode* type, const ASTNode* ancestor) {
    // Parent chains were resolved without cycles, and are at most
    // kScriptMaxNestingDepth long.
    for (uint32_t steps = 0; type && steps <= kScriptMaxNestingDepth; steps++) {
        // The type itself is tested first, so a type counts as its own ancestor.
        if (type->kind == ancestor->kind && SameDeclaration(type, ancestor)) return true;
        // The first child is read as the parent only when hasParent is set.
        type = type->hasParent ? type->firstChild : nullptr;
    }
    return false;
}

// ---- Implicit conversions ---------------------------------------------------------

bool ASTImplicitCastIsPossible(const ASTNode* expected, const ASTNode* given) {
    // Answers for conversions only, not for equality: int expected and int given yields false, so
    // equal types have to be recognised separately.
    if (!expected || !given) return false;
    switch (expected->kind) {
        case ASTKindHandleType: return given->kind == ASTKindHandleType && ASTTypeHasAncestor(given, expected);
        case ASTKindErr: return ASTTypesEqual(given, expected->firstChild);
        // The direction is the reverse of handletypes. A handle converts to its ancestor, while an
        // inttype value converts to a type descended from its own.
        case ASTKindIntType: return given->kind == ASTKindIntType && ASTTypeHasAncestor(expected, given);
        case ASTKindAnyType: return given->kind != ASTKindVoid;
        default: return false;
    }
}

ASTNode* ASTImplicitCastCreate(ScriptModule* module, ASTNode* node, ASTNode* expected, ASTNode* value) {
    uint8_t kind;
    if (expected->kind == ASTKindErr) {
        // A void value passes the possibility check for err[void], since void equals the item
        // type, and is refused here instead.
        if (!value->type || value->type->kind == ASTKindVoid) {
            PrintErrorAtNode(module, value,
                             "You cannot assign a value of 'void' to 'err[void]'.\n"
                             "Instead, use the constant '#success'.\n");
            return nullptr;
        }
        kind = ASTKindWrapSuccess;
    } else if (expected->kind == ASTKindAnyType) {
        kind = ASTKindBoxAny;
    } else {
        // Other conversions, such as between handletypes, need no node of their own.
        return value;
    }
    ASTNode* wrap = ASTNodeCreate(kind, value->token);
    if (!wrap) return nullptr;
    wrap->firstChild = value;
    wrap->height = value->height + 1;
    wrap->type = kind == ASTKindBoxAny ? ScriptTypeAny() : expected;
    wrap->parent = node;
    wrap->scope = node->scope;
    // The wrap takes over the value's place among its siblings, so next is copied before it is
    // cleared on the value. The link that pointed to the value is not updated here; the caller
    // must store the returned node there.
    wrap->next = value->next;
    value->parent = wrap;
    value->next = nullptr;
    return wrap;
}

// ---- Constants -------------------------------------------------------------------

bool ASTIsConstantInteger(const ASTNode* expression) {
    switch (expression->kind) {
        case ASTKindNumberLiteral: return expression->type && expression->type->kind == ASTKindInt;
        case ASTKindZeroLiteral: return true;
        case ASTKindAdd:
        case ASTKindSubtract:
        case ASTKindMultiply:
        case ASTKindDivide:
        case ASTKindNegate:
        case ASTKindShiftLeft:
        case ASTKindShiftRight:
        case ASTKindBitOr:
        case ASTKindBitAnd:
        case ASTKindBitNot:
        case ASTKindBitXor:
            // An operator counts only if its own type is int and all its operands are constant: 1
            // + 2 * 3 passes, while a float sum or an operand of an unlisted kind fails. An
            // expression without a type yet is not constant.
            if (!expression->type || expression->type->kind != ASTKindInt) return false;
            for (const ASTNode* child = expression->firstChild; child; child = child->next)
                if (!ASTIsConstantInteger(child)) return false;
            return true;
        default: return false;
    }
}

// ---- Spelling ----------------------------------------------------------------------

// The types being spelled live in the compiler's record (gScriptCompiler.printStack).

static void PrintTypeInner(const ASTNode* type, std::string& out) {
    if (!type) {
        out.append("none");
        return;
    }
    // Only types still being spelled are on this stack, so a type used twice side by side, as in
    // tuple[int, int], is written out both times; "..." marks a type inside itself.
    for (uint32_t i = 0; i < gScriptCompiler.printDepth; i++) {
        if (gScriptCompiler.printStack[i] == type) {
            out.append("...");
            return;
        }
    }
    if (gScriptCompiler.printDepth == kScriptMaxNestingDepth) {
        out.append("...");
        return;
    }
    // Pushed here and popped after the switch, so every case must leave by break, not by return.
    gScriptCompiler.printStack[gScriptCompiler.printDepth++] = type;
    switch (type->kind) {
        case ASTKindInt: out.append("int"); break;
        case ASTKindFloat: out.append("float"); break;
        case ASTKindBool: out.append("bool"); break;
        case ASTKindVoid: out.append("void"); break;
        case ASTKindStr: out.append("str"); break;
        case ASTKindNull: out.append("null"); break;
        case ASTKindAnyType: out.append("anytype"); break;
        case ASTKindZeroLiteral: out.append("0"); break;
        case ASTKindListType:
            PrintTypeInner(type->firstChild, out);
            out.append("[]");
            break;
        case ASTKindIntMapType:
            PrintTypeInner(type->firstChild, out);
            out.append("[int]");
            break;
        case ASTKindStringMapType:
            PrintTypeInner(type->firstChild, out);
            out.append("[str]");
            break;
        case ASTKindErr:
            out.append("err[");
            PrintTypeInner(type->firstChild, out);
            out.append("]");
            break;
        case ASTKindTuple:
            out.append("tuple[");
            for (const ASTNode* item = type->firstChild; item; item = item->next) {
                PrintTypeInner(item, out);
                if (item->next) out.append(", ");
            }
            out.append("]");
            break;
        case ASTKindSignature: {
            const ASTNode* list = type->firstChild;
            // The return type comes first: a function taking str and bool and returning int is
            // spelled "int --(str, bool)". Without an argument list the result is "none --()".
            PrintTypeInner(list ? list->next : nullptr, out);
            out.append(" --(");
            for (const ASTNode* argument = list ? list->firstChild : nullptr; argument; argument = argument->next) {
                PrintTypeInner(argument->firstChild, out);
                if (argument->next) out.append(", ");
            }
            out.append(")");
            break;
        }
        case ASTKindStruct:
        case ASTKindIntType:
        case ASTKindHandleType: {
            const ScriptModule* module = type->token.module;
            // Types of an imported module get its name as a prefix, as in "(name).Type"; those of
            // a module nobody imports stay bare.
            if (module && module->importedBy) {
                out.append("(");
                out.append(module->name);
                out.append(").");
            }
            out.append(type->token.text, type->token.length);
            break;
        }
        default:
            out.append("unknown-type-");
            out.append(std::to_string((int)type->kind));
            break;
    }
    gScriptCompiler.printDepth--;
}

void PrintType(const ASTNode* type, std::string& out) {
    // Only the depth is reset; text already in out is kept and added to.
    gScriptCompiler.printDepth = 0;
    PrintTypeInner(type, out);
}
