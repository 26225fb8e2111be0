// Code generator. Sections: helpers; variables and constants; expressions;
// statements; module hooks.
#include "script/ScriptCodegen.h"

#include <cstring>
#include <vector>

#include "script/ScriptBaseNative.h"
#include "script/ScriptBytecode.h"
#include "script/ScriptDiagnostics.h"
#include "script/ScriptHeap.h"
#include "script/ScriptModule.h"
#include "script/ScriptNode.h"
#include "script/ScriptNumber.h"
#include "script/ScriptTypes.h"

// The generator's place lives in the compiler's record.
typedef ScriptCodegenState Generator;

// ---- Helpers --------------------------------------------------------------------------

static bool TypeIsManaged(const ASTNode* type) {
    // A missing type counts as plain. This one test decides the flag bytes of locals and globals,
    // the sign of a field operand and the shape given to a new container, so these agree with each
    // other only while they all ask here.
    if (!type) return false;
    switch (type->kind) {
        case ASTKindSignature:
        case ASTKindListType:
        case ASTKindIntMapType:
        case ASTKindStringMapType:
        case ASTKindStr:
        case ASTKindStruct:
        case ASTKindErr:
        case ASTKindHandleType:
        case ASTKindAnyType:
        case ASTKindNull: return true;
        default: return false;
    }
}

// A literal zero has a type kind of its own, and folding it into int here spares the opcode
// choices below a separate case. A missing type gives 0.
static uint8_t TypeKind(const ASTNode* type) {
    if (!type) return 0;
    return type->kind == ASTKindZeroLiteral ? (uint8_t)ASTKindInt : type->kind;
}

// Called after an append has returned false. The code buffer's failed flag decides: if it is set,
// the shortage is reported, through the context when there is one, and the answer is true. If it
// is clear, the callers' "append || !OutOfMemory" comes out true and generation goes on.
static bool OutOfMemory(Generator* g) {
    if (g->code->failed) {
        if (g->context)
            ScriptReportOutOfMemory(g->context);
        else
            PrintOutOfMemory();
        return true;
    }
    return false;
}

static bool Emit(Generator* g, uint8_t opcode) { return ScriptCodeAppendByte(g->code, opcode) || !OutOfMemory(g); }

// Ties the code emitted next to the node's source line and to the function named in g->function.
// It must therefore run before the instruction's opcode is appended, which is the order EmitAt
// keeps.
static bool EmitLine(Generator* g, const ASTNode* node) {
    return ScriptCodeAddLine(g->code, g->module, node->token.line, g->function) || !OutOfMemory(g);
}

// The node's own instruction, with its line entry.
static bool EmitAt(Generator* g, const ASTNode* node, uint8_t opcode) { return EmitLine(g, node) && Emit(g, opcode); }

static bool EmitU16(Generator* g, uint16_t value) { return ScriptCodeAppendU16(g->code, value) || !OutOfMemory(g); }
static bool EmitU32(Generator* g, uint32_t value) { return ScriptCodeAppendU32(g->code, value) || !OutOfMemory(g); }
static bool EmitU64(Generator* g, uint64_t value) { return ScriptCodeAppendU64(g->code, value) || !OutOfMemory(g); }

// Adds no line entry, so it suits constants the generator makes up itself, such as list indexes
// and counts, which have no source token of their own.
static bool EmitImmediate(Generator* g, uint64_t value) { return Emit(g, OpPushImmediate) && EmitU64(g, value); }

// A jump opcode with a zero placeholder; *position receives the operand's offset.
static bool EmitJump(Generator* g, uint8_t opcode, uint64_t* position) {
    // The position is taken after the opcode and before the placeholder, so it names the first
    // operand byte. PatchJump must later be called with exactly this offset, or the placeholder
    // distance of 0 stays in the code.
    if (!Emit(g, opcode)) return false;
    *position = g->code->size;
    return EmitU32(g, 0);
}

// Distances count from the operand's own offset, not from the end of the instruction. An operand
// at 10 with target 30 stores 20, and an operand at 50 with target 20 stores -30. The copy goes
// through memcpy because the operand can lie at an unaligned offset.
static void PatchJump(Generator* g, uint64_t position, uint64_t target) {
    int32_t distance = (int32_t)((int64_t)target - (int64_t)position);
    memcpy(g->code->bytes + position, &distance, 4);
}

// A loop's jump back carries the loop's line: a run stopped there by its
// step budget or its host names the loop.
static bool EmitJumpBack(Generator* g, const ASTNode* loop, uint64_t target) {
    uint64_t position;
    // The target of a backward jump is already known, so the placeholder is filled at once instead
    // of being kept for later.
    if (!EmitLine(g, loop) || !EmitJump(g, OpJump, &position)) return false;
    PatchJump(g, position, target);
    return true;
}

// Recorded when the declaration entered its scope, so a lookup costs nothing
// however many declarations the scope holds.
static uint64_t SlotIndexInScope(const ASTScope*, const ASTNode* declaration) { return declaration->slotIndex; }

// Writes the opcode, a 16-bit slot count and then one byte for each slot, 1 for managed and 0 for
// plain. GenerateBlock uses it to open a block and GenerateFunctionBody to enter a function.
static bool EmitScopeFlags(Generator* g, const ASTNode* node, uint8_t opcode) {
    const ASTScope* scope = node->scope;
    uint64_t count = scope ? scope->slotCount : 0;
    // The check comes before the cast to 16 bits below, which would otherwise cut a large count
    // down without a sign.
    if (count > kScriptMaxScopeVariables) {
        PrintErrorAtNode(g->module, node, "There are too many variables in this scope (the maximum is 10000).\n");
        return false;
    }
    if (!EmitAt(g, node, opcode) || !EmitU16(g, (uint16_t)count)) return false;
    // Entries that own no slot, such as constants, write no flag. The number of flag bytes has to
    // equal the count written before them, because the instruction's length depends on that count.
    for (uint64_t i = 0; i < scope->count; i++) {
        const ASTNode* entry = scope->entries[i];
        if (ASTKindHasSlot(entry->kind) && !Emit(g, TypeIsManaged(entry->type) ? 1 : 0)) return false;
    }
    return true;
}

// ---- Variables and constants ----------------------------------------------------------------

// One operator applied to constant operands; false after the message.
static bool ConstantApply(ScriptModule* module, const ASTNode* node, uint64_t x, uint64_t y, uint64_t* result) {
    // Operands arrive as unsigned words, so addition, subtraction and multiplication wrap around
    // on overflow instead of being undefined in C++.
    switch (node->kind) {
        case ASTKindAdd: *result = x + y; return true;
        case ASTKindSubtract: *result = x - y; return true;
        case ASTKindMultiply: *result = x * y; return true;
        case ASTKindBitOr: *result = x | y; return true;
        case ASTKindBitAnd: *result = x & y; return true;
        case ASTKindBitXor: *result = x ^ y; return true;
        // Division is signed and truncates toward zero, so -7 / 2 gives -3. The smallest 64-bit
        // value divided by -1 has no representable result, so it yields the dividend itself
        // instead of trapping.
        case ASTKindDivide:
            if (y == 0) {
                PrintErrorAtNode(module, node, "Integer division by zero.\n");
                return false;
            }
            *result = (int64_t)x == INT64_MIN && (int64_t)y == -1 ? x : (uint64_t)((int64_t)x / (int64_t)y);
            return true;
        // A negative amount is a huge unsigned number, so the single test y >= 64 rejects it as
        // well. The right shift works on the unsigned word and fills with zeros: -1 >> 60 gives
        // 15, not -1.
        case ASTKindShiftLeft:
        case ASTKindShiftRight:
            if (y >= 64) {
                PrintErrorAtNode(module, node, "Shift %d is out of range (0..63).\n", (int)y);
                return false;
            }
            *result = node->kind == ASTKindShiftLeft ? x << y : x >> y;
            return true;
        default:
            *result = 0; // any other node counts as 0
            return true;
    }
}

// The caller sets *error to false beforehand. Once it is true, every further call returns 0 at
// once, so a failure deep in an expression prints one message and then unwinds. A missing node, or
// a kind not handled here, evaluates to 0 without an error.
int64_t ScriptConstantEvaluate(ScriptModule* module, const ASTNode* node, bool* error) {
    if (*error || !node) return 0;
    switch (node->kind) {
        case ASTKindNumberLiteral: return (int64_t)ScriptNumberLiteralValue(node);
        // Subtracting from zero in unsigned arithmetic keeps the negation of the smallest 64-bit
        // value defined; it gives that same value back.
        case ASTKindNegate: return (int64_t)(0 - (uint64_t)ScriptConstantEvaluate(module, node->firstChild, error));
        case ASTKindBitNot: return (int64_t) ~(uint64_t)ScriptConstantEvaluate(module, node->firstChild, error);
        case ASTKindAdd:
        case ASTKindSubtract:
        case ASTKindMultiply:
        case ASTKindBitOr:
        case ASTKindBitAnd:
        case ASTKindBitXor:
        case ASTKindDivide:
        case ASTKindShiftLeft:
        case ASTKindShiftRight: {
            // A chain of operators folds from its deepest link up, without recursion.
            std::vector<ASTNode*> links;
            if (ASTStartsChain(node))
                ASTChainLinks((ASTNode*)node, &links);
            else
                links.push_back((ASTNode*)node);
            // The last link is the deepest, and its first child is the leftmost operand. For 1 - 2
            // - 3 the value starts at 1, the inner link makes it -1 and the outer link makes it
            // -4.
            uint64_t value = (uint64_t)ScriptConstantEvaluate(module, links.back()->firstChild, error);
            for (size_t i = links.size(); i-- > 0;) {
                uint64_t right = (uint64_t)ScriptConstantEvaluate(module, links[i]->firstChild->next, error);
                // One test covers both operands: if the left side had already failed, the call for
                // the right side returned 0 straight away and left *error set.
                if (*error) return 0;
                if (!ConstantApply(module, links[i], value, right, &value)) {
                    *error = true;
                    return 0;
                }
            }
            return (int64_t)value;
        }
        default: return 0;
    }
}

// Finds a declaration by name in the module's top scope, or gives null when the module, its root
// or the name is missing. Inline entries are passed over, since GenerateVariable comes here to get
// from such an entry to the declaration that stands behind it.
static const ASTNode* ModuleEntry(const ScriptModule* module, const ScriptToken& name) {
    const ASTScope* scope = module && module->root ? module->root->scope : nullptr;
    for (uint64_t i = 0; scope && i < scope->count; i++)
        if (scope->entries[i]->kind != ASTKindInline && ASTTokensSameName(scope->entries[i]->token, name))
            return scope->entries[i];
    return nullptr;
}

// Gives -1 for a declaration that is not in this module's top scope or that owns no slot. The
// result is an index into the context's global arrays and rests on module->globalBase, so
// HookGlobals must have run for the module first.
int64_t ScriptCodegenGlobalSlot(const ScriptModule* module, const ASTNode* declaration) {
    const ASTScope* scope = module->root ? module->root->scope : nullptr;
    if (!scope || !declaration || declaration->scope != scope || !ASTKindHasSlot(declaration->kind)) return -1;
    return (int64_t)(module->globalBase + SlotIndexInScope(scope, declaration));
}

// Local slot of a declaration: its index in its scope after the slots of
// every enclosing scope of its function. The walk goes through the scopes, so
// a use deep inside a long chain costs no more than any other.
static uint64_t LocalSlot(const ASTNode*, const ASTNode* declaration) {
    // With 3 slots in the function's scope and a declaration at index 1 of a block nested in it,
    // the result is 1 + 3 = 4. The module's own scope ends the walk because its slots are global
    // and are numbered separately.
    uint64_t position = SlotIndexInScope(declaration->scope, declaration);
    for (const ASTScope* scope = declaration->scope->parent; scope && !scope->moduleLevel; scope = scope->parent)
        position += scope->slotCount;
    return position;
}

static int32_t LocalOperand(const ASTNode* from, const ASTNode* declaration) {
    // Locals become negative operands and globals stay at zero or above, so one opcode serves
    // both. Local slot 0 is -1 and slot 4 is -5.
    return (int32_t)(-1 - (int64_t)LocalSlot(from, declaration));
}

static bool EmitStoreLocal(Generator* g, const ASTNode* at, const ASTNode* declaration) {
    return EmitAt(g, at, OpStoreVariable) && EmitU32(g, (uint32_t)LocalOperand(at, declaration));
}

static const char kNotAssignable[] = "A value cannot be assigned to this. Try putting a variable name here.\n";

// Reads a name, or prepares a store to it. With target set it emits nothing: it leaves the opcode
// and operand in the pending fields of the code buffer, and GenerateStore writes the instruction
// afterwards.
static bool GenerateVariable(Generator* g, ASTNode* node, bool target) {
    const ASTNode* declaration = ScopeFind(node, node->token);
    if (!declaration) {
        PrintErrorAtNode(g->module, node, "Could not find identifier '%.*s' inside its scope.\n",
                         (int)node->token.length, node->token.text);
        return false;
    }
    ScriptModule* owner = g->module;
    int64_t slot = -1;
    // An inline entry stands for something owned by another module, named by its module field. It
    // can be read but not assigned.
    if (declaration->kind == ASTKindInline) {
        if (target) {
            PrintErrorAtNode(g->module, node, kNotAssignable);
            return false;
        }
        owner = declaration->module;
        // This value marks an entry without a global slot. The name is then looked up in the
        // owning module, and only an integer constant is accepted there.
        if (declaration->slot == UINT32_MAX) {
            declaration = ModuleEntry(owner, declaration->token);
            if (!declaration || declaration->kind != ASTKindIntTypeConstant) {
                PrintErrorAtNode(g->module, node,
                                 "The identifier \"%.*s\" did not resolve to a variable, function or "
                                 "constant.\n",
                                 (int)node->token.length, node->token.text);
                return false;
            }
        } else {
            // The slot counts from the owner's base, not from the base of the module being
            // compiled. A result of zero or more also skips the slot choice further down.
            slot = (int64_t)(owner->globalBase + declaration->slot);
        }
    }
    // A constant has no slot at run time. Its expression is folded again at each use and pushed as
    // an immediate, with the owning module passed along so that an error is reported against the
    // right source.
    if (declaration->kind == ASTKindIntTypeConstant) {
        if (target) {
            PrintErrorAtNode(g->module, node, kNotAssignable);
            return false;
        }
        bool error = false;
        int64_t value = ScriptConstantEvaluate(owner, declaration->firstChild, &error);
        if (error) return false;
        return EmitAt(g, node, OpPushImmediate) && EmitU64(g, (uint64_t)value);
    }
    if (target && declaration->kind == ASTKindFunction) {
        PrintErrorAtNode(g->module, node, kNotAssignable);
        return false;
    }
    if (target && declaration->kind == ASTKindArgument) {
        PrintErrorAtNode(g->module, node, "Function arguments cannot be modified.\n");
        return false;
    }
    // Still unset here means that the name was declared in this module. A module-level declaration
    // gets a global index, and anything else the negative operand of a local.
    if (slot < 0) {
        if (declaration->scope && declaration->scope->moduleLevel)
            slot = (int64_t)(g->module->globalBase + SlotIndexInScope(declaration->scope, declaration));
        else
            slot = LocalOperand(node, declaration);
    }
    if (target) {
        g->code->pendingStoreOpcode = OpStoreVariable;
        g->code->pendingStoreSlot = (int32_t)slot;
        return true;
    }
    return EmitAt(g, node, OpPushVariable) && EmitU32(g, (uint32_t)(int32_t)slot);
}

// ---- Expressions ---------------------------------------------------------------------------

static bool Generate(Generator* g, ASTNode* node, bool target);
static bool GenerateStatement(Generator* g, ASTNode* node);

// The sign of the operand says whether the field is managed, while the index counts plain and
// managed fields together. For a struct with int a, str b and int c, the operands are 0, -2 and 2.
// An unknown name, or no structure at all, leaves found false and returns 0.
static int FieldOperand(const ASTNode* structure, const ScriptToken& name, bool* found) {
    int index = 0;
    *found = false;
    for (const ASTNode* field = structure ? structure->firstChild : nullptr; field; field = field->next) {
        // Children of a struct that are not variables take no index. StructFieldCount leaves out
        // the same ones, so each index stays below the count given to OpNew.
        if (field->kind != ASTKindVariable) continue;
        if (ASTTokensSameName(field->token, name)) {
            *found = true;
            return TypeIsManaged(field->firstChild) ? -1 - index : index;
        }
        index++;
    }
    return 0;
}

static int StructFieldCount(const ASTNode* structure) {
    int count = 0;
    for (const ASTNode* field = structure->firstChild; field; field = field->next)
        if (field->kind == ASTKindVariable) count++;
    return count;
}

static bool GenerateChildren(Generator* g, ASTNode* node) {
    for (ASTNode* child = node->firstChild; child; child = child->next)
        if (!Generate(g, child, false)) return false;
    return true;
}

// Arguments from last to first.
static bool GenerateReversed(Generator* g, ASTNode* first) {
    if (!first) return true;
    // The recursion reaches the end of the list before it emits anything, so f(a, b, c) pushes c,
    // b and then a, and the first argument ends nearest the top.
    return GenerateReversed(g, first->next) && Generate(g, first, false);
}

// The 16-bit operand of OpNew has two uses: a named shape constant for errors, lists and maps, or
// the number of fields for a struct. Containers pick between two shapes by whether what they hold
// is managed.
static bool GenerateNew(Generator* g, ASTNode* node) {
    ASTNode* type = node->firstChild;
    int shape;
    switch (type->kind) {
        case ASTKindErr:
            // An error is built around a value, so the expression following the type has to be on
            // the stack before OpNew runs.
            if (!Generate(g, type->next, false)) return false;
            shape = TypeIsManaged(type->firstChild) ? kScriptNewManagedError : kScriptNewPlainError;
            break;
        case ASTKindListType:
            shape = TypeIsManaged(type->firstChild) ? kScriptNewManagedList : kScriptNewPlainList;
            break;
        case ASTKindIntMapType:
            shape = TypeIsManaged(type->firstChild) ? kScriptNewIntMapManaged : kScriptNewIntMapPlain;
            break;
        case ASTKindStringMapType:
            shape = TypeIsManaged(type->firstChild) ? kScriptNewStringMapManaged : kScriptNewStringMapPlain;
            break;
        default:
            shape = StructFieldCount(type);
            // The limit also keeps the field count inside the signed 16-bit operand, well away
            // from wrapping to a negative number.
            if (shape > (int)kScriptMaxStructFields) {
                PrintErrorAtNode(g->module, node, "The struct exceeds the maximum number of fields (1000).\n");
                return false;
            }
            break;
    }
    return EmitAt(g, node, OpNew) && EmitU16(g, (uint16_t)(int16_t)shape);
}

// Builds a struct or map from its pairs and leaves one reference to it on the stack as the
// expression's value.
static bool GeneratePairs(Generator* g, ASTNode* node) {
    ASTNode* type = node->type;
    if (TypeKind(type) == ASTKindStruct) {
        int count = StructFieldCount(type);
        if (count > (int)kScriptMaxStructFields) {
            PrintErrorAtNode(g->module, node, "The struct exceeds the maximum number of fields (1000).\n");
            return false;
        }
        if (!EmitAt(g, node, OpNew) || !EmitU16(g, (uint16_t)count)) return false;
        // Each round works on a copy of the reference. The stack goes from [s] to [s s], then [s s
        // v], and the swap makes it [s v s], the order a field store takes. The store uses up the
        // upper two, so [s] is left for the next pair.
        for (ASTNode* pair = node->firstChild; pair; pair = pair->next) {
            ASTNode* key = pair->firstChild;
            bool found;
            int operand = FieldOperand(type, key->token, &found);
            if (!Emit(g, OpDuplicate) || !Generate(g, key->next, false) || !Emit(g, OpSwap) ||
                !EmitAt(g, pair, OpFieldStore) || !EmitU32(g, (uint32_t)operand))
                return false;
        }
        return true;
    }
    bool stringKeys = TypeKind(type) == ASTKindStringMapType;
    bool managed = TypeIsManaged(type ? type->firstChild : nullptr);
    int shape = stringKeys ? (managed ? kScriptNewStringMapManaged : kScriptNewStringMapPlain)
                           : (managed ? kScriptNewIntMapManaged : kScriptNewIntMapPlain);
    if (!EmitAt(g, node, OpNew) || !EmitU16(g, (uint16_t)(int16_t)shape)) return false;
    // As with a struct, but the key is pushed last: [m v m k] just before the store. The value is
    // evaluated before its key, which matters when both have side effects.
    for (ASTNode* pair = node->firstChild; pair; pair = pair->next) {
        ASTNode* key = pair->firstChild;
        if (!Emit(g, OpDuplicate) || !Generate(g, key->next, false) || !Emit(g, OpSwap) || !Generate(g, key, false) ||
            !EmitAt(g, pair, stringKeys ? OpStringMapStore : OpIntMapStore))
            return false;
    }
    return true;
}

static bool GenerateList(Generator* g, ASTNode* node) {
    bool managed = TypeIsManaged(node->type ? node->type->firstChild : nullptr);
    uint64_t count = 0;
    // The length is counted beforehand so that the list can be resized once, before the first
    // element is stored by index.
    for (ASTNode* item = node->firstChild; item; item = item->next) count++;
    if (!EmitAt(g, node, OpNew) ||
        !EmitU16(g, (uint16_t)(int16_t)(managed ? kScriptNewManagedList : kScriptNewPlainList)))
        return false;
    // The resize uses up the copied reference and the count; the original reference stays below as
    // the value of the whole expression.
    if (!Emit(g, OpDuplicate) || !EmitImmediate(g, count) || !Emit(g, OpListResize)) return false;
    uint64_t index = 0;
    for (ASTNode* item = node->firstChild; item; item = item->next, index++) {
        // The stack before each store is [list value list index], the same order GenerateStore
        // produces for an assignment to an element.
        if (!Emit(g, OpDuplicate) || !Generate(g, item, false) || !Emit(g, OpSwap) || !EmitImmediate(g, index) ||
            !Emit(g, OpListStore))
            return false;
    }
    return true;
}

static bool IsStringType(const ASTNode* type) { return TypeKind(type) == ASTKindStr; }

// Operators whose instruction is the image of their node: the opcode is the
// node kind.
static uint8_t ScriptIntOpcode(uint8_t operatorKind) {
    // Returning the kind unchanged is right only while these equalities hold. Renumbering an
    // opcode or a node kind on one side alone stops the build here instead of producing wrong
    // instructions.
    static_assert((int)OpIntAdd == (int)ASTKindAdd && (int)OpIntSubtract == (int)ASTKindSubtract &&
                      (int)OpIntMultiply == (int)ASTKindMultiply && (int)OpIntDivide == (int)ASTKindDivide &&
                      (int)OpIntNegate == (int)ASTKindNegate,
                  "arithmetic opcodes are their operators' node kinds");
    static_assert((int)OpIntGreater == (int)ASTKindGreater && (int)OpIntLess == (int)ASTKindLess &&
                      (int)OpIntGreaterEqual == (int)ASTKindGreaterEqual &&
                      (int)OpIntLessEqual == (int)ASTKindLessEqual && (int)OpIntEqual == (int)ASTKindEqual &&
                      (int)OpIntNotEqual == (int)ASTKindNotEqual,
                  "comparison opcodes are their operators' node kinds");
    static_assert((int)OpShiftLeft == (int)ASTKindShiftLeft && (int)OpShiftRight == (int)ASTKindShiftRight &&
                      (int)OpBitOr == (int)ASTKindBitOr && (int)OpBitAnd == (int)ASTKindBitAnd &&
                      (int)OpBitXor == (int)ASTKindBitXor && (int)OpBitNot == (int)ASTKindBitNot &&
                      (int)OpLogicalNot == (int)ASTKindLogicalNot && (int)OpAndJump == (int)ASTKindLogicalAnd &&
                      (int)OpOrJump == (int)ASTKindLogicalOr && (int)OpWrapSuccess == (int)ASTKindWrapSuccess &&
                      (int)OpAwait == (int)ASTKindAwait,
                  "bitwise, logical, wrap and await opcodes are their node kinds");
    return operatorKind;
}

// An operator or interpolation after its first operand: what comes between
// the operands (the short-circuit jump of && and ||).
static bool GenerateLinkMiddle(Generator* g, ASTNode* node) {
    if (node->kind != ASTKindLogicalAnd && node->kind != ASTKindLogicalOr) return true;
    // The node keeps the operand's offset in codePosition while the right operand is generated,
    // and GenerateLinkEnd then fills in the distance.
    return EmitLine(g, node) && EmitJump(g, ScriptIntOpcode(node->kind), &node->codePosition);
}

// After the other operands: the operator's own instruction.
static bool GenerateLinkEnd(Generator* g, ASTNode* node) {
    switch (node->kind) {
        case ASTKindLogicalAnd:
        // These two have no closing instruction. The jump lands just behind the right operand, so
        // a left operand that settles the answer skips the right one.
        case ASTKindLogicalOr: PatchJump(g, node->codePosition, g->code->size); return true;
        case ASTKindAdd:
        case ASTKindSubtract:
        case ASTKindMultiply:
        case ASTKindDivide: {
            // Arithmetic is chosen by the type of the result. Strings take part in addition only,
            // where it becomes concatenation.
            uint8_t kind = TypeKind(node->type);
            uint8_t opcode = ScriptIntOpcode(node->kind);
            if (kind == ASTKindFloat)
                opcode = ScriptFloatOpcode(opcode);
            else if (kind == ASTKindStr && node->kind == ASTKindAdd)
                opcode = OpConcatenate;
            return EmitAt(g, node, opcode);
        }
        case ASTKindGreater:
        case ASTKindLess:
        case ASTKindGreaterEqual:
        case ASTKindLessEqual:
        case ASTKindEqual:
        case ASTKindNotEqual: {
            // A comparison's own type says nothing about what is compared, so the operand types
            // choose the opcode. One float side is enough for the float form, and failing that,
            // one string side is enough for the string form.
            const ASTNode* left = node->firstChild->type;
            const ASTNode* right = node->firstChild->next->type;
            uint8_t opcode = ScriptIntOpcode(node->kind);
            if (TypeKind(left) == ASTKindFloat || TypeKind(right) == ASTKindFloat)
                opcode = ScriptFloatOpcode(opcode);
            else if (IsStringType(left) || IsStringType(right))
                opcode = ScriptStringOpcode(opcode);
            return EmitAt(g, node, opcode);
        }
        case ASTKindInterpolation: {
            uint8_t opcode;
            // The operand after the text built so far decides the form. Null goes with the string
            // form, and kinds not listed go through the integer form.
            switch (TypeKind(node->firstChild->next->type)) {
                case ASTKindStr:
                case ASTKindNull: opcode = OpInterpolateString; break;
                case ASTKindBool: opcode = OpInterpolateBool; break;
                case ASTKindFloat: opcode = OpInterpolateFloat; break;
                case ASTKindListType: opcode = OpInterpolateIntList; break;
                default: opcode = OpInterpolateInt; break;
            }
            return EmitAt(g, node, opcode);
        }
        default: // shifts and bitwise operators
            return EmitAt(g, node, ScriptIntOpcode(node->kind));
    }
}

static bool GenerateLink(Generator* g, ASTNode* node) {
    // For a - b - c this emits a, b, subtract, c, subtract. For a && b && c the first jump lands
    // on the second link's jump, which tests the same result again and passes it on to the end.
    std::vector<ASTNode*> links;
    if (ASTStartsChain(node))
        ASTChainLinks(node, &links);
    else
        links.push_back(node);
    // Bottom-up: the deepest first operand, then each link's middle, its other
    // operands and its instruction, as recursion would emit them.
    if (!Generate(g, links.back()->firstChild, false)) return false;
    for (size_t i = links.size(); i-- > 0;) {
        ASTNode* link = links[i];
        if (!GenerateLinkMiddle(g, link)) return false;
        for (ASTNode* child = link->firstChild->next; child; child = child->next)
            if (!Generate(g, child, false)) return false;
        if (!GenerateLinkEnd(g, link)) return false;
    }
    return true;
}

// Emits code that leaves the node's value on the stack. With target set, it pushes just what a
// store needs besides the value (nothing for a name, the object for a field, the collection and
// key for an index) and records the store in the pending fields.
static bool Generate(Generator* g, ASTNode* node, bool target) {
    if (target && node->kind != ASTKindExpressionIdentifier && node->kind != ASTKindDot && node->kind != ASTKindIndex) {
        PrintErrorAtNode(g->module, node,
                         "A value cannot be assigned to this expression. Try putting a variable name "
                         "here.\n");
        return false;
    }
    // Chain links are taken out before the switch, which is why the binary operators handled by
    // GenerateLinkEnd have no case below.
    if (ASTIsChainLink(node)) return GenerateLink(g, node);
    switch (node->kind) {
        case ASTKindNumberLiteral:
            return EmitAt(g, node, OpPushImmediate) && EmitU64(g, ScriptNumberLiteralValue(node));
        case ASTKindZeroLiteral: return EmitAt(g, node, OpPushZero);
        case ASTKindTrue:
        case ASTKindFalse: return EmitAt(g, node, OpPushImmediate) && EmitU64(g, node->kind == ASTKindTrue);
        case ASTKindNull: return EmitAt(g, node, OpPushNull);
        // Success without a payload is a wrapped 0, so it has the same form as a wrapped value.
        case ASTKindSuccess: return EmitImmediate(g, 0) && EmitAt(g, node, OpWrapSuccess);
        case ASTKindStringLiteral:
            // The operand holds the length in 32 bits, and the text itself follows inside the
            // instruction. A longer literal would have its length cut and its remaining bytes run
            // as opcodes.
            if (node->token.length > 0xffffffffu) {
                PrintOutOfMemory();
                return false;
            }
            return EmitAt(g, node, OpPushString) && EmitU32(g, (uint32_t)node->token.length) &&
                   (ScriptCodeAppend(g->code, node->token.text, node->token.length) || !OutOfMemory(g));
        case ASTKindExpressionIdentifier: return GenerateVariable(g, node, target);
        case ASTKindNegate:
            return GenerateChildren(g, node) &&
                   EmitAt(g, node, TypeKind(node->type) == ASTKindFloat ? OpFloatNegate : OpIntNegate);
        case ASTKindBitNot:
        case ASTKindLogicalNot:
        case ASTKindWrapSuccess:
        case ASTKindAwait: return GenerateChildren(g, node) && EmitAt(g, node, ScriptIntOpcode(node->kind));
        case ASTKindConditional: {
            // The children are stored with the true value first and the condition second, but the
            // condition has to run first, so the order of generation differs from the order of the
            // children.
            ASTNode* whenTrue = node->firstChild;
            ASTNode* condition = whenTrue->next;
            ASTNode* whenFalse = condition->next;
            uint64_t toElse, toEnd;
            if (!Generate(g, condition, false) || !EmitLine(g, node) || !EmitJump(g, OpJumpIfFalse, &toElse) ||
                !Generate(g, whenTrue, false) || !EmitJump(g, OpJump, &toEnd))
                return false;
            // The jump over the false branch has already been emitted, so the current size is
            // where that branch starts. Patching any earlier would send a false condition into
            // that jump.
            PatchJump(g, toElse, g->code->size);
            if (!Generate(g, whenFalse, false)) return false;
            PatchJump(g, toEnd, g->code->size);
            return true;
        }
        case ASTKindIndex: {
            // Collection and key are pushed for reads and stores alike. For a store, the value is
            // already below them.
            if (!GenerateChildren(g, node)) return false;
            uint8_t kind = TypeKind(node->firstChild->type);
            if (target) {
                if (kind == ASTKindStr) {
                    PrintErrorAtNode(g->module, node, "Strings cannot be modified.\n");
                    return false;
                }
                g->code->pendingStoreOpcode = kind == ASTKindListType     ? OpListStore
                                              : kind == ASTKindIntMapType ? OpIntMapStore
                                                                          : OpStringMapStore;
                return true;
            }
            uint8_t opcode = kind == ASTKindListType     ? OpListRead
                             : kind == ASTKindIntMapType ? OpIntMapRead
                             : kind == ASTKindStr        ? OpStringIndex
                                                         : OpStringMapRead;
            return EmitAt(g, node, opcode);
        }
        case ASTKindDot: {
            // The object is needed on the stack in both cases: a read replaces it with the field,
            // and a store uses it up together with the value beneath it.
            if (!Generate(g, node->firstChild, false)) return false;
            bool found;
            int operand = FieldOperand(node->firstChild->type, node->token, &found);
            if (target) {
                g->code->pendingStoreOpcode = OpFieldStore;
                g->code->pendingStoreSlot = operand;
                return true;
            }
            // A field read carries its operand in 16 bits, while a field store carries 32. The two
            // cannot share their emitting code, and an instruction's length follows from its
            // opcode.
            return EmitAt(g, node, OpFieldRead) && EmitU16(g, (uint16_t)(int16_t)operand);
        }
        case ASTKindCall: {
            ASTNode* callee = node->firstChild;
            ASTNode* arguments = callee->next;
            // The callee is pushed after its arguments and so lies on top when the call runs.
            return GenerateReversed(g, arguments ? arguments->firstChild : nullptr) && Generate(g, callee, false) &&
                   EmitAt(g, node, OpCallFunctionValue);
        }
        case ASTKindColon: {
            ASTNode* object = node->firstChild;
            ASTNode* arguments = object->next;
            // Unlike a plain call, the object goes first and lies below the arguments.
            if (!Generate(g, object, false)) return false;
            if (node->operation == OpCast) {
                // The operand is the address of the type node itself, so that node must stay alive
                // and in place for as long as anything reads the operand. Boxing below does the
                // same with the type of its operand.
                return EmitAt(g, node, OpCast) && EmitU64(g, (uint64_t)(uintptr_t)node->type);
            }
            if (arguments && arguments->kind == ASTKindArgumentList && !GenerateReversed(g, arguments->firstChild))
                return false;
            if (!EmitAt(g, node, node->operation)) return false;
            // Unwrapping a success still leaves a payload on the stack, even when its type is
            // void. Dropping it keeps the stack in step with ResultCount, which counts no value
            // for void.
            if (node->operation == OpAssertSuccess && TypeKind(node->type) == ASTKindVoid) return Emit(g, OpPop);
            return true;
        }
        case ASTKindBoxAny:
            return GenerateChildren(g, node) && EmitAt(g, node, OpBoxAny) &&
                   EmitU64(g, (uint64_t)(uintptr_t)node->firstChild->type);
        case ASTKindListInitializer: return GenerateList(g, node);
        case ASTKindPairInitializer: return GeneratePairs(g, node);
        case ASTKindNew: return GenerateNew(g, node);
        default: {
            char text[48];
            int length = snprintf(text, sizeof text, "FunctionBuilderRecurse %d\n", node->kind);
            ScriptDiagnosticsWrite(text, (size_t)length);
            return true;
        }
    }
}

// ---- Statements --------------------------------------------------------------------------------

static uint64_t ResultCount(const ASTNode* type) {
    // Tells how many stack values an expression leaves: none for void or a missing type, one for
    // each item of a tuple, otherwise one.
    if (!type || type->kind == ASTKindVoid) return 0;
    if (type->kind == ASTKindTuple) {
        uint64_t count = 0;
        for (const ASTNode* item = type->firstChild; item; item = item->next) count++;
        return count;
    }
    return 1;
}

static bool GenerateExpressionStatement(Generator* g, ASTNode* node) {
    if (node->kind == ASTKindEquals) return GenerateStatement(g, node);
    uint64_t results = ResultCount(node->type);
    // Calls and awaits may drop their results, and so may ':' operations that yield nothing or
    // that delete and report on it. Anything else standing alone is rejected, as its value would
    // go nowhere.
    bool allowed =
        node->kind == ASTKindCall || node->kind == ASTKindAwait ||
        (node->kind == ASTKindColon &&
         (results == 0 || node->operation == OpListFindAndDelete || node->operation == OpListFindAndDeleteString ||
          node->operation == OpIntMapDelete || node->operation == OpStringMapDelete));
    if (!allowed) {
        PrintErrorAtNode(g->module, node, "The result of the expression is unused.\n");
        return false;
    }
    if (!Generate(g, node, false)) return false;
    // Without these pops each run of the statement would leave its values behind. A call returning
    // a tuple of three needs three.
    for (uint64_t i = 0; i < results; i++)
        if (!Emit(g, OpPop)) return false;
    return true;
}

static bool GenerateStore(Generator* g, ASTNode* target, const ASTNode* statement) {
    // The value is already on the stack. For a[i] = v the full order is v, a, i and then the
    // store. The pending opcode is read right after the target is generated, before another target
    // can overwrite it.
    if (!Generate(g, target, true)) return false;
    uint8_t opcode = g->code->pendingStoreOpcode;
    if (!EmitAt(g, statement, opcode)) return false;
    // Variable and field stores carry a slot operand. Element stores take everything from the
    // stack, and pendingStoreSlot means nothing for them.
    if (opcode == OpStoreVariable || opcode == OpFieldStore) return EmitU32(g, (uint32_t)g->code->pendingStoreSlot);
    return true;
}

static bool StoreTargetsReversed(Generator* g, ASTNode* first, const ASTNode* statement) {
    if (!first) return true;
    // The last of several results lies on top, so the last target is stored first: in a, b = f()
    // the store to b comes before the one to a.
    return StoreTargetsReversed(g, first->next, statement) && GenerateStore(g, first, statement);
}

static bool IsLoop(const ASTNode* node) {
    return node->kind == ASTKindWhile || node->kind == ASTKindFor || node->kind == ASTKindForIn;
}

// Fills in the jumps of break and continue once a loop's body is generated and both targets are
// known. It descends into blocks and branches but not into nested loops, whose jumps were patched
// when those loops were generated.
static void PatchLoopJumps(Generator* g, ASTNode* node, uint64_t breakTarget, uint64_t continueTarget) {
    for (ASTNode* child = node->firstChild; child; child = child->next) {
        if (ASTIsChainLink(child)) continue; // expressions hold no statements
        if (child->kind == ASTKindBreak)
            PatchJump(g, child->codePosition, breakTarget);
        else if (child->kind == ASTKindContinue)
            PatchJump(g, child->codePosition, continueTarget);
        else if (!IsLoop(child) && child->kind != ASTKindStruct)
            PatchLoopJumps(g, child, breakTarget, continueTarget);
    }
}

static bool GenerateBlock(Generator* g, ASTNode* block) {
    uint64_t count = block->scope ? block->scope->slotCount : 0;
    // A block without variables opens and closes nothing.
    if (count && !EmitScopeFlags(g, block, OpDeclareLocals)) return false;
    for (ASTNode* statement = block->firstChild; statement; statement = statement->next)
        if (!GenerateStatement(g, statement)) return false;
    // Pops as many slots as were opened. Break and continue jump past this instruction, so they
    // emit a pop of their own.
    return !count || (Emit(g, OpPopLocals) && EmitU16(g, (uint16_t)count));
}

static bool GenerateStatement(Generator* g, ASTNode* node) {
    switch (node->kind) {
        case ASTKindBlock: return GenerateBlock(g, node);
        // These declarations take effect at compile time and emit nothing as statements.
        case ASTKindDeclarationGroup:
        case ASTKindStruct:
        case ASTKindIntTypeConstant:
        case ASTKindFunctype:
        case ASTKindIntType:
        case ASTKindHandleType: return true;
        case ASTKindVariable: {
            // The first child is the type and the second, if there is one, the initial value.
            // Without a value no store is emitted, because the slot was opened with its scope.
            ASTNode* value = node->firstChild->next;
            if (!value) return true;
            return Generate(g, value, false) && EmitStoreLocal(g, node, node);
        }
        case ASTKindDeclarationGroupValue: {
            // The declarations come first and the shared value is the last child, so the walk ends
            // on the value and the loop below stops when it gets there.
            ASTNode* value = node->firstChild;
            while (value->next) value = value->next;
            if (!Generate(g, value, false)) return false;
            ASTNode* declarations[64];
            int count = 0;
            for (ASTNode* at = node->firstChild; at != value && count < 64; at = at->next) declarations[count++] = at;
            // Stored from last to first for the same reason as in StoreTargetsReversed: the last
            // result lies on top.
            for (int i = count - 1; i >= 0; i--)
                if (!EmitStoreLocal(g, declarations[i], declarations[i])) return false;
            return true;
        }
        case ASTKindEquals: {
            ASTNode* target = node->firstChild;
            ASTNode* value = target->next;
            // The right side is evaluated completely before any part of the target, so an index or
            // object expression on the left sees its side effects.
            if (!Generate(g, value, false)) return false;
            if (target->kind == ASTKindCommaList) return StoreTargetsReversed(g, target->firstChild, node);
            return GenerateStore(g, target, node);
        }
        case ASTKindReturn:
        case ASTKindReturnTuple: return GenerateChildren(g, node) && EmitAt(g, node, OpReturn);
        case ASTKindIf: {
            ASTNode* condition = node->firstChild;
            ASTNode* then = condition->next;
            ASTNode* otherwise = then->next;
            if (!Generate(g, condition, false)) return false;
            // A condition may be an error value as well as a plain one. OpIsSuccess reduces it to
            // something the jump can test.
            if (TypeKind(condition->type) == ASTKindErr && !Emit(g, OpIsSuccess)) return false;
            uint64_t toElse, toEnd = 0;
            if (!EmitAt(g, node, OpJumpIfFalse)) return false;
            toElse = g->code->size;
            if (!EmitU32(g, 0) || !GenerateStatement(g, then)) return false;
            // The jump over the else branch exists only if there is one. It has to be in place
            // before the patch below, so that a false condition lands behind it.
            if (otherwise && !EmitJump(g, OpJump, &toEnd)) return false;
            PatchJump(g, toElse, g->code->size);
            if (!otherwise) return true;
            if (!GenerateStatement(g, otherwise)) return false;
            PatchJump(g, toEnd, g->code->size);
            return true;
        }
        case ASTKindIfDeclaration: {
            ASTNode* declaration = node->firstChild;
            ASTNode* value = declaration->next;
            ASTNode* then = value->next;
            ASTNode* otherwise = then->next;
            uint64_t toElse, toEnd;
            // One copy is tested and the original stays on the stack for whichever branch runs. On
            // success it is unwrapped and stored in the declared variable; on failure it still has
            // to be removed.
            if (!Generate(g, value, false) || !Emit(g, OpDuplicate) || !Emit(g, OpIsSuccess) ||
                !EmitAt(g, node, OpJumpIfFalse))
                return false;
            toElse = g->code->size;
            if (!EmitU32(g, 0) || !Emit(g, OpAssertSuccess) || !Emit(g, OpStoreVariable) ||
                !EmitU32(g, (uint32_t)LocalOperand(node, declaration)) || !GenerateStatement(g, then) ||
                !EmitJump(g, OpJump, &toEnd))
                return false;
            PatchJump(g, toElse, g->code->size);
            // The failing branch removes the untouched error value here, which is why the success
            // branch needs its jump even when there is no else.
            if (!Emit(g, OpPop)) return false;
            if (otherwise && !GenerateStatement(g, otherwise)) return false;
            PatchJump(g, toEnd, g->code->size);
            return true;
        }
        case ASTKindWhile: {
            ASTNode* condition = node->firstChild;
            ASTNode* body = condition->next;
            // The start lies before the condition, so the jump back and every continue test it
            // again.
            uint64_t start = g->code->size, toEnd;
            if (!Generate(g, condition, false) || !EmitAt(g, node, OpJumpIfFalse)) return false;
            toEnd = g->code->size;
            if (!EmitU32(g, 0) || !GenerateStatement(g, body) || !EmitJumpBack(g, node, start)) return false;
            PatchJump(g, toEnd, g->code->size);
            PatchLoopJumps(g, body, g->code->size, start);
            return true;
        }
        case ASTKindFor: {
            ASTNode* initial = node->firstChild;
            ASTNode* condition = initial->next;
            ASTNode* step = condition->next;
            ASTNode* body = step->next;
            if (initial->kind != ASTKindVariable && initial->kind != ASTKindEquals &&
                initial->kind != ASTKindDeclarationGroupValue) {
                PrintErrorAtNode(
                    g->module, initial,
                    "The first section of a for statement must be a variable declaration or an assignment.\n");
                return false;
            }
            if (!GenerateStatement(g, initial)) return false;
            uint64_t start = g->code->size, toEnd;
            if (!Generate(g, condition, false) || !EmitAt(g, node, OpJumpIfFalse)) return false;
            toEnd = g->code->size;
            if (!EmitU32(g, 0) || !GenerateStatement(g, body)) return false;
            // Continue lands here and not on the condition; otherwise it would skip the step, and
            // a counting loop might never end.
            uint64_t stepStart = g->code->size;
            if (step->kind != ASTKindEquals && step->kind != ASTKindCall) {
                PrintErrorAtNode(g->module, step, "The result of the expression is unused.\n");
                return false;
            }
            if (!GenerateExpressionStatement(g, step) || !EmitJumpBack(g, node, start)) return false;
            PatchJump(g, toEnd, g->code->size);
            // The layout is initial, condition, body, step, jump back. Break goes just past the
            // jump back, continue to the step.
            PatchLoopJumps(g, body, g->code->size, stepStart);
            return true;
        }
        case ASTKindForIn: {
            ASTNode* declaration = node->firstChild;
            ASTNode* collection = declaration->next;
            ASTNode* body = collection->next;
            if (declaration->kind != ASTKindVariable) {
                PrintErrorAtNode(g->module, declaration,
                                 "The left of a for-in statement must be a variable declaration.\n");
                return false;
            }
            // The loop uses three neighbouring local slots: the element at item, the collection at
            // item - 1 and the index at item - 2. Operands fall as slots rise, so these are the
            // declaration's slot and the two after it, which its scope has to provide.
            int32_t item = LocalOperand(node, declaration);
            bool isString = TypeKind(collection->type) == ASTKindStr;
            // Each pass begins with [index collection] on the stack. The collection expression
            // runs only once, before the loop.
            if (!Emit(g, OpPushZero) || !Generate(g, collection, false)) return false;
            uint64_t start = g->code->size, toExit;
            // From [i c] this yields [i c n>i], n being the length. It is read again on every
            // pass, so a list that grows or shrinks in the body changes the number of rounds. With
            // two elements, indexes 0 and 1 enter and index 2 leaves.
            static const uint8_t kTest[] = {OpSwap,   OpDuplicate, OpRotate,    OpDuplicate,
                                            OpLength, OpRotate,    OpIntGreater};
            // Turns [i c] into [i c c i], so the read below consumes one pair and leaves [i c
            // element].
            static const uint8_t kFetch[] = {OpSwap, OpDuplicate, OpRotate, OpDuplicate, OpRotate};
            for (uint8_t opcode : kTest)
                if (!Emit(g, opcode)) return false;
            if (!EmitAt(g, node, OpJumpIfFalse)) return false;
            toExit = g->code->size;
            if (!EmitU32(g, 0)) return false;
            for (uint8_t opcode : kFetch)
                if (!Emit(g, opcode)) return false;
            if (!EmitAt(g, node, isString ? OpStringIndex : OpListRead)) return false;
            // Takes the three values off the top in turn: element, collection, index. The body
            // then runs with none of the loop's values on the stack, which is what lets break and
            // continue jump out of it freely.
            for (int32_t i = 0; i < 3; i++)
                if (!Emit(g, OpStoreVariable) || !EmitU32(g, (uint32_t)(item - i))) return false;
            if (!GenerateStatement(g, body)) return false;
            // Continue comes here. The collection and the index plus one are pushed and swapped,
            // which restores the [index collection] order expected at the start.
            uint64_t next = g->code->size;
            if (!Emit(g, OpPushVariable) || !EmitU32(g, (uint32_t)(item - 1)) || !Emit(g, OpPushVariable) ||
                !EmitU32(g, (uint32_t)(item - 2)) || !EmitImmediate(g, 1) || !Emit(g, OpIntAdd) || !Emit(g, OpSwap) ||
                !EmitJumpBack(g, node, start))
                return false;
            PatchJump(g, toExit, g->code->size);
            // A normal end still has the index and the collection on the stack. Break is patched
            // to the point after these pops, because in the body both values live in slots only.
            if (!Emit(g, OpPop) || !Emit(g, OpPop)) return false;
            PatchLoopJumps(g, body, g->code->size, next);
            return true;
        }
        case ASTKindBreak:
        case ASTKindContinue: {
            uint64_t count = 0;
            const ASTScope* last = nullptr;
            const ASTNode* at = node;
            // Adds up the slots of the blocks between this statement and its loop. With 2
            // variables in the loop body and 1 in an inner block, 3 must be popped. The search
            // stops at the function's body, so a loop outside the function does not count.
            for (; at && !IsLoop(at); at = at->parent) {
                if (at->kind == ASTKindFunctionBody || at->kind == ASTKindModuleRoot) {
                    at = nullptr;
                    break;
                }
                // Comparing with the last scope seen keeps a scope that two nested blocks share
                // from being counted twice.
                if (at->kind == ASTKindBlock && at->scope && at->scope != last) {
                    last = at->scope;
                    count += at->scope->slotCount;
                }
            }
            if (!at) {
                PrintErrorAtNode(g->module, node, "The \"%s\" statement must be contained within a loop.\n",
                                 node->kind == ASTKindBreak ? "break" : "continue");
                return false;
            }
            if (count && (!Emit(g, OpPopLocals) || !EmitU16(g, (uint16_t)count))) return false;
            // The comma notes the operand's offset after the opcode is out and before the
            // placeholder goes in. PatchLoopJumps finds it in codePosition when the loop is
            // complete.
            return EmitAt(g, node, OpJump) && (node->codePosition = g->code->size, EmitU32(g, 0));
        }
        case ASTKindAssert: {
            ASTNode* value = node->firstChild;
            if (!Generate(g, value, false)) return false;
            // Asserting an error value unwraps it, and the payload left over is dropped since a
            // statement leaves nothing on the stack.
            if (TypeKind(value->type) == ASTKindErr) return EmitAt(g, node, OpAssertSuccess) && Emit(g, OpPop);
            return EmitAt(g, node, OpAssert);
        }
        case ASTKindReterr: {
            // The 9 is a finished jump distance in little-endian order, counted from its own first
            // byte: 4 for the operand, 1 for OpErrorCode, 3 for OpNew with its shape and 1 for
            // OpReturn. It lands on the final OpPop, so any change to the instructions between
            // must change this number too.
            static const uint8_t kTest[] = {OpDuplicate, OpIsSuccess, OpLogicalNot, OpJumpIfFalse, 9, 0,
                                            0,           0,           OpErrorCode};
            if (!Generate(g, node->firstChild, false)) return false;
            for (uint8_t byte : kTest)
                if (!Emit(g, byte)) return false;
            // On failure the code is packed into a new plain error, which is returned. On success
            // the jump arrives at the pop, which drops the unused value, and the function carries
            // on.
            return EmitAt(g, node, OpNew) && EmitU16(g, (uint16_t)(int16_t)kScriptNewPlainError) && Emit(g, OpReturn) &&
                   Emit(g, OpPop);
        }
        default: return GenerateExpressionStatement(g, node);
    }
}

// Unlike a block, a function emits its opening instruction even without variables. The closing
// return serves bodies that run off their end.
static bool GenerateFunctionBody(Generator* g, ASTNode* body) {
    uint64_t count = body->scope ? body->scope->slotCount : 0;
    if (!EmitScopeFlags(g, body, OpEnterFunction)) return false;
    for (ASTNode* child = body->firstChild; child; child = child->next)
        if (!GenerateStatement(g, child)) return false;
    if (count && (!Emit(g, OpPopLocals) || !EmitU16(g, (uint16_t)count))) return false;
    return Emit(g, OpReturn);
}

// ---- Module hooks ---------------------------------------------------------------------------------

static bool HookPrologue(void* user, ScriptModule* module) {
    Generator* g = (Generator*)user;
    // The code buffer is told which module it is receiving code for before any bytes are added.
    g->code->currentModule = module;
    static const uint8_t kPrologue[] = {0, OpAwait, OpCallFunctionValue, OpEndOfScript};
    return ScriptCodeAppend(g->code, kPrologue, sizeof kPrologue) || !OutOfMemory(g);
}

static bool HookGlobals(void* user, ScriptModule* module) {
    Generator* g = (Generator*)user;
    ScriptContext* context = g->context;
    ASTScope* scope = module->root->scope;
    // The new module's globals are placed after those already in the context. With 3 existing
    // slots and 2 new ones, the base is 3 and the count 5.
    uint64_t base = context->globalCount;
    uint64_t count = base + scope->slotCount;
    module->globalBase = base;
    g->code->globalBase = base;
    // Values and flags share one block, so no failure can leave the two
    // arrays sized differently from the count that releases them.
    uint8_t* block = (uint8_t*)ScriptMemoryAllocate(context, 9 * count);
    if (!block) return false;
    // Each slot takes 8 bytes of value and 1 of flag. For 5 slots the block has 45 bytes, with the
    // values in bytes 0 to 39 and the flags in 40 to 44. Values come first, which keeps the words
    // aligned.
    uint64_t* values = (uint64_t*)block;
    uint8_t* flags = block + 8 * count;
    if (base) {
        memcpy(values, context->globalValues, 8 * base);
        memcpy(flags, context->globalFlags, base);
    }
    // The new slots become visible in the context before the loop below fills them, and that loop
    // can stop halfway. Zero values with clear flags keep the unfilled ones from being taken for
    // heap entries.
    memset(values + base, 0, 8 * (count - base));
    memset(flags + base, 0, count - base);
    // The old block is released only after its contents are copied, and with the size that matches
    // the old count.
    ScriptMemoryFree(context, context->globalValues, 9 * base);
    context->globalValues = values;
    context->globalFlags = flags;
    context->globalCount = count;
    // Advances only for entries that own a slot, so it has to stay in step with the slotIndex that
    // ScriptCodegenGlobalSlot and GenerateVariable add to the base.
    uint64_t slot = base;
    for (uint64_t i = 0; i < scope->count; i++) {
        ASTNode* entry = scope->entries[i];
        if (!ASTKindHasSlot(entry->kind)) continue;
        if (entry->kind == ASTKindFunction) {
            // Every function gets its heap entry before any body of the module is generated, so
            // functions can refer to each other in any order. An index of 0 means that the
            // allocation failed.
            uint64_t index = ScriptHeapAllocate(context);
            if (!index) return false;
            context->entries[index].kind = kScriptHeapFunction;
            // A provisional offset; HookFunction replaces it with the real entry point when it
            // reaches the function.
            context->entries[index].first.word = g->code->size;
            context->globalValues[slot] = index;
            context->globalFlags[slot] = 1;
        } else {
            context->globalFlags[slot] = TypeIsManaged(entry->type);
        }
        slot++;
    }
    return true;
}

static bool HookFunction(void* user, ScriptModule* module, ASTNode* function) {
    Generator* g = (Generator*)user;
    ScriptContext* context = g->context;
    g->module = module;
    g->code->currentModule = module;
    // Line entries made from here on carry this function's name. The pointer refers to the token
    // inside the syntax tree and is not a copy.
    g->function = &function->token;
    int64_t slot = ScriptCodegenGlobalSlot(module, function);
    // The slot is used as an index just below, so a function without a valid global slot stops the
    // generation here.
    if (slot < 0 || (uint64_t)slot >= context->globalCount) return false;
    // The entry point is wherever the code ends now, so it has to be set before the first
    // instruction is emitted. Callers reach it through the heap entry and need no patching.
    context->entries[context->globalValues[slot]].first.word = g->code->size;
    // An external function consists of one instruction with its index; no body is generated for
    // it.
    if (function->external) {
        return Emit(g, OpExternalCall) && EmitU16(g, (uint16_t)function->externalIndex);
    }
    // A base library function with a native twin starts with it; the body
    // follows for the calls the twin declines.
    if (module->isBaseModule) {
        int64_t twin = ScriptBaseNativeFind(function->token.text, function->token.length);
        // A negative result means that there is no twin, and the function then begins directly
        // with its body.
        if (twin >= 0 && !(Emit(g, OpNativeCall) && EmitU16(g, (uint16_t)twin))) return false;
    }
    // The body is the child after the first. A function that is not external and has none makes
    // the hook fail.
    ASTNode* body = function->firstChild->next;
    bool ok = body && GenerateFunctionBody(g, body);
    g->function = nullptr;
    return ok;
}

// Connects the generator to the compiler's hooks. The context must already have its code buffer,
// because the pointer is copied here. The hooks receive the generator inside the global compiler
// record, so there is one generator at a time.
void ScriptCodegenInstall(ScriptContext* context) {
    Generator* g = &gScriptCompiler.generator;
    g->context = context;
    g->code = context->code;
    g->module = nullptr;
    g->function = nullptr;
    gScriptCompiler.hooks.user = g;
    gScriptCompiler.hooks.modulePrologue = HookPrologue;
    gScriptCompiler.hooks.moduleGlobals = HookGlobals;
    gScriptCompiler.hooks.function = HookFunction;
}

// Clears the hooks together with the state, so neither keeps a pointer to a context that may be
// gone by the next compilation.
void ScriptCodegenUninstall() {
    gScriptCompiler.hooks = ScriptCodeHooks{};
    gScriptCompiler.generator = Generator{};
}
