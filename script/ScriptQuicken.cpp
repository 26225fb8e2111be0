/*
 * Builds a script's dispatch map by matching instruction patterns. ScriptCodeQuicken first fills
 * in the plain byte for each new code byte, then walks the instructions and lets Match choose a
 * fused handler for the map byte where a sequence starts. Match looks ahead through a Reader,
 * which reports an instruction that is missing or cut short as opcode 0, so patterns can be probed
 * past the end of the code. The code bytes are only read; the results go to the code's quick and
 * quickSize.
 */
#include "script/ScriptQuicken.h"

#include <cstdlib>
#include <cstring>

#include "script/ScriptRunTesting.h"

namespace {

// Read while a map is being built, so a change affects later calls only; bytes already mapped keep
// their fused handlers.
bool gFusing = true;

struct Reader {
    const uint8_t* bytes;
    uint64_t size;

    // Length of the instruction at an offset, or 0 when there is none (an
    // unknown byte, or one that runs past the end).
    uint64_t Length(uint64_t at) const {
        if (at >= size) return 0;
        // -2 means no such opcode, and zero or more is a fixed operand size. Other negative values
        // mean a length prefix: four bytes for OpPushString, two for the rest.
        int operands = ScriptOpcodeOperandBytes(bytes[at]);
        uint64_t length;
        if (operands == -2) return 0;
        if (operands >= 0) {
            length = 1 + (uint64_t)operands;
        } else if (bytes[at] == OpPushString) {
            if (size - at < 5) return 0;
            length = 5 + (uint64_t)ScriptOperandRead<uint32_t>(bytes + at + 1);
        } else {
            if (size - at < 3) return 0;
            length = 3 + (uint64_t)ScriptOperandRead<uint16_t>(bytes + at + 1);
        }
        // A string of 7 bytes makes a 12-byte instruction; with 11 bytes left it counts as none.
        return length <= size - at ? length : 0;
    }
    // The opcode at an offset when a whole instruction lies there, else 0.
    uint8_t Opcode(uint64_t at) const { return Length(at) ? bytes[at] : 0; }
    // Reads the operand unchecked, so Opcode must have confirmed a whole instruction first.
    // Negative values are locals, the others globals.
    int32_t Variable(uint64_t at) const { return ScriptOperandRead<int32_t>(bytes + at + 1); }
    bool Local(uint64_t at) const { return Opcode(at) == OpPushVariable && Variable(at) < 0; }
    bool StoreLocal(uint64_t at) const { return Opcode(at) == OpStoreVariable && Variable(at) < 0; }
    // A jump of this opcode at an offset whose target lies inside the code,
    // so that the fused handler need not check it again.
    bool Jump(uint64_t at, uint8_t opcode) const {
        if (Opcode(at) != opcode) return false;
        // The displacement counts from the operand, not from the next instruction: a jump at 20
        // with -21 reaches 0 and is accepted, while -22 gives -1 and is refused.
        int64_t target = (int64_t)(at + 1) + Variable(at);
        return target >= 0 && (uint64_t)target < size;
    }
};

// Position in the operation list, which is also the offset inside each fused form: OpBitAnd gives
// 3, and kScriptFusedL_OpIntAdd + 3 is kScriptFusedL_OpBitAnd.
int ArithmeticIndex(uint8_t opcode) {
    int index = 0;
#define SCRIPT_FUSED_INDEX(form, operation) \
    if (opcode == operation) return index;  \
    index++;
    SCRIPT_FUSED_ARITHMETIC(SCRIPT_FUSED_INDEX, _)
    return -1;
}

int ComparisonIndex(uint8_t opcode) {
    int index = 0;
    SCRIPT_FUSED_COMPARISONS(SCRIPT_FUSED_INDEX, _)
#undef SCRIPT_FUSED_INDEX
    return -1;
}

constexpr int kArithmeticCount = kScriptFusedLK_OpIntAdd - kScriptFusedL_OpIntAdd;
constexpr int kComparisonCount = kScriptFusedLK_OpIntGreater - kScriptFusedL_OpIntGreater;

// The fused form of a binary operation at an offset whose operands come from
// the given form, or -1. A comparison followed by OpJumpIfFalse takes the
// branch form.
int Binary(const Reader& r, uint64_t at, int arithmeticForm, int comparisonForm, int branchForm) {
    uint8_t opcode = r.Opcode(at);
    int index = ArithmeticIndex(opcode);
    if (index >= 0) return arithmeticForm + index;
    index = ComparisonIndex(opcode);
    if (index < 0) return -1;
    // The operation is a single byte, so its branch would start at at + 1. If the target lies
    // outside the code, the comparison is fused without the branch.
    if (r.Jump(at + 1, OpJumpIfFalse)) return branchForm + index;
    return comparisonForm + index;
}

// The fused handler for the sequence starting at an offset, or -1.
int Match(const Reader& r, uint64_t at) {
    uint8_t opcode = r.Opcode(at);
    uint64_t next = at + r.Length(at);
    if (opcode == OpPushVariable && r.Variable(at) >= 0)
        return r.Opcode(next) == OpCallFunctionValue ? kScriptFusedGlobal_CallGlobal : -1;
    if (opcode == OpPushVariable) {
        uint8_t second = r.Opcode(next);
        uint64_t third = next + r.Length(next);
        if (second == OpPushImmediate) {
            uint8_t operation = r.Opcode(third);
            uint64_t fourth = third + 1;
            // Tested before the LK form, which would also match and leave the store out. Both
            // variables must agree: `y = x + 1` fails here and becomes LK.
            if ((operation == OpIntAdd || operation == OpIntSubtract) && r.StoreLocal(fourth) &&
                r.Variable(fourth) == r.Variable(at))
            {
                if (r.Jump(fourth + 5, OpJump)) return kScriptFusedLocal_IncrementJump;
                return operation == OpIntAdd ? kScriptFusedLocal_Increment : kScriptFusedLocal_Decrement;
            }
            int fused = Binary(r, third, kScriptFusedLK_OpIntAdd, kScriptFusedLK_OpIntGreater,
                               kScriptFusedLKJ_OpIntGreater);
            if (fused >= 0) return fused;
        } else if (r.Local(next)) {
            uint8_t operation = r.Opcode(third);
            // With x pushed at 0, the map is at 5, the list at 10 (third), the index at 15, then
            // OpListRead at 20, OpStringMapRead at 21, OpIntAdd at 22 and the store at 23.
            if (r.Local(third) && r.Local(third + 5) && r.Opcode(third + 10) == OpListRead &&
                r.Opcode(third + 11) == OpStringMapRead && r.Opcode(third + 12) == OpIntAdd &&
                r.StoreLocal(third + 13) && r.Variable(third + 13) == r.Variable(at))
                return kScriptFusedItemAdd_OpStringMapRead;
            if (operation == OpListRead) {
                uint64_t fourth = third + 1;
                // The second item's list and index pushes take ten bytes and its OpListRead one,
                // which puts the comparison at fourth + 11.
                uint8_t comparison = r.Opcode(fourth + 11);
                if (r.Local(fourth) && r.Local(fourth + 5) && r.Opcode(fourth + 10) == OpListRead &&
                    (comparison == OpStringEqual || comparison == OpStringNotEqual) &&
                    r.Jump(fourth + 12, OpJumpIfFalse))
                    return kScriptFusedItems_OpStringEqual;
                return kScriptFusedLL_OpListRead;
            }
            if (r.Local(third) && r.Opcode(third + 5) == OpListRead && r.Opcode(third + 6) == OpStringMapRead)
                return kScriptFusedItem_OpStringMapRead;
            if (operation == OpListStore) return kScriptFusedLL_OpListStore;
            int fused = Binary(r, third, kScriptFusedLL_OpIntAdd, kScriptFusedLL_OpIntGreater,
                               kScriptFusedLLJ_OpIntGreater);
            if (fused >= 0) return fused;
        } else if (r.StoreLocal(next)) {
            return kScriptFusedLocal_Move;
        } else {
            if (second == OpListRead) return kScriptFusedL_OpListRead;
            int fused =
                Binary(r, next, kScriptFusedL_OpIntAdd, kScriptFusedL_OpIntGreater, kScriptFusedLJ_OpIntGreater);
            if (fused >= 0) return fused;
        }
        // Reached when no longer sequence fits, so every push of a local gets some fused handler.
        return kScriptFusedLocal_PushLocal;
    }
    if (opcode == OpPushImmediate)
        return Binary(r, next, kScriptFusedK_OpIntAdd, kScriptFusedK_OpIntGreater, kScriptFusedKJ_OpIntGreater);
    if (opcode == OpStoreVariable && r.Variable(at) < 0) return kScriptFusedLocal_StoreLocal;
    if (opcode == OpPopLocals && r.Jump(next, OpJump)) return kScriptFusedFrame_PopLocalsJump;
    return -1;
}

// Binary adds an index to a form's first value, which works only if the forms are equal blocks in
// enum order: 12 arithmetic operations, then 10 comparisons.
static_assert(kScriptFusedLK_OpIntAdd - kScriptFusedL_OpIntAdd == kArithmeticCount &&
                  kScriptFusedL_OpIntGreater - kScriptFusedK_OpIntAdd == kArithmeticCount,
              "each arithmetic form lists the same operations");
static_assert(kScriptFusedLJ_OpIntGreater - kScriptFusedK_OpIntGreater == kComparisonCount &&
                  kScriptFusedL_OpListRead - kScriptFusedKJ_OpIntGreater == kComparisonCount,
              "each comparison form lists the same operations");

} // namespace

void ScriptQuickenSetFusing(bool fusing) { gFusing = fusing; }

bool ScriptCodeQuicken(ScriptCode* code) {
    uint64_t from = code->quickSize, size = code->size;
    if (from >= size) return true;
    // On failure the old buffer and quickSize stay as they were, so the earlier part of the map
    // remains usable.
    uint8_t* quick = (uint8_t*)realloc(code->quick, size);
    if (!quick) return false;
    code->quick = quick;
    // Operand bytes are filled too, since the map is indexed by code offset. This must come before
    // the walk, which overwrites some of these bytes.
    for (uint64_t i = from; i < size; i++) quick[i] = kScriptQuickBytes.plain[code->bytes[i]];
    // Walk the instructions (a prologue's leading 0 and any unknown byte
    // count as one byte); a step out of step with the real instructions only
    // costs a missed fusion, as every fused byte is checked against the code.
    Reader reader{code->bytes, size};
    for (uint64_t at = from; gFusing && at < size;) {
        int fused = Match(reader, at);
        if (fused >= 0) quick[at] = kScriptQuickBytes.fused[fused];
        // Advances by one plain instruction, not past the fused sequence, so inner starts get
        // handlers of their own: in `x += m[list[i]]` the push of m is mapped to the Item form.
        uint64_t length = reader.Length(at);
        at += length ? length : 1;
    }
    code->quickSize = size;
    return true;
}
