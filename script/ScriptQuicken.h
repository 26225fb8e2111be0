// The interpreter's dispatch map: one byte per code byte, naming the handler
// that runs when execution reaches that byte.
//
// The code generator emits the plain instruction set; the map lets the
// dispatch loop run a common sequence of plain instructions (a local pushed
// and added, a comparison and its branch, `i += 1`) as one fused step. Only
// the first byte of a recognised sequence maps to a fused handler, and only
// after the quickener has checked every byte of the sequence, so a jump into
// the middle of it still runs the plain instructions. A fused handler takes
// its fast path only when the plain instructions would all succeed; anything
// else (a stack about to overflow, a null list, an index out of range) runs
// the plain first instruction instead, so every message, offset and step
// count stays as the plain sequence gives it. The map keeps the byte of every
// known opcode and 0 for every other byte, so an unknown byte is still
// reported as it stands in the code.
#pragma once

#include <cstdint>

#include "script/ScriptBytecode.h"

// Fused forms of a binary operation OP, by where its operands come from:
//   L    OpPushVariable local, OP           (left operand on the stack)
//   LK   OpPushVariable local, OpPushImmediate, OP
//   LL   OpPushVariable local, OpPushVariable local, OP
//   K    OpPushImmediate, OP                 (left operand on the stack)
// and for comparisons the same four followed by OpJumpIfFalse (LJ, LKJ, LLJ, KJ).
#define SCRIPT_FUSED_ARITHMETIC(X, form) \
    X(form, OpIntAdd)                    \
    X(form, OpIntSubtract)               \
    X(form, OpIntMultiply)               \
    X(form, OpBitAnd)                    \
    X(form, OpBitOr)                     \
    X(form, OpBitXor)                    \
    X(form, OpShiftLeft)                 \
    X(form, OpShiftRight)                \
    X(form, OpFloatAdd)                  \
    X(form, OpFloatSubtract)             \
    X(form, OpFloatMultiply)             \
    X(form, OpFloatDivide)
#define SCRIPT_FUSED_COMPARISONS(X, form) \
    X(form, OpIntGreater)                 \
    X(form, OpIntLess)                    \
    X(form, OpIntGreaterEqual)            \
    X(form, OpIntLessEqual)               \
    X(form, OpIntEqual)                   \
    X(form, OpIntNotEqual)                \
    X(form, OpFloatGreater)               \
    X(form, OpFloatLess)                  \
    X(form, OpFloatGreaterEqual)          \
    X(form, OpFloatLessEqual)

// Every fused handler: X(form, operation). The forms without an operation:
//   Local/PushLocal       OpPushVariable local
//   Local/StoreLocal      OpStoreVariable local
//   Local/Move            OpPushVariable local, OpStoreVariable local
//   Local/Increment       OpPushVariable x, OpPushImmediate, OpIntAdd, OpStoreVariable x
//   Local/Decrement       the same with OpIntSubtract
//   Local/IncrementJump   an increment or decrement, then OpJump (a loop's step)
//   Global/CallGlobal     OpPushVariable global, OpCallFunctionValue
//   Frame/PopLocalsJump   OpPopLocals, OpJump
//   Item/OpStringMapRead  OpPushVariable map, list and index locals, OpListRead,
//                         OpStringMapRead (a map read keyed by a list item)
//   ItemAdd/OpStringMapRead  OpPushVariable x, the Item/OpStringMapRead
//                         sequence, OpIntAdd, OpStoreVariable x (`x += m[list[i]]`)
//   Items/OpStringEqual   two list items by local list and index (each
//                         OpPushVariable, OpPushVariable, OpListRead), then
//                         OpStringEqual or OpStringNotEqual, then OpJumpIfFalse
#define SCRIPT_FUSED(X)                    \
    SCRIPT_FUSED_ARITHMETIC(X, L)          \
    SCRIPT_FUSED_ARITHMETIC(X, LK)         \
    SCRIPT_FUSED_ARITHMETIC(X, LL)         \
    SCRIPT_FUSED_ARITHMETIC(X, K)          \
    SCRIPT_FUSED_COMPARISONS(X, L)         \
    SCRIPT_FUSED_COMPARISONS(X, LK)        \
    SCRIPT_FUSED_COMPARISONS(X, LL)        \
    SCRIPT_FUSED_COMPARISONS(X, K)         \
    SCRIPT_FUSED_COMPARISONS(X, LJ)        \
    SCRIPT_FUSED_COMPARISONS(X, LKJ)       \
    SCRIPT_FUSED_COMPARISONS(X, LLJ)       \
    SCRIPT_FUSED_COMPARISONS(X, KJ)        \
    X(L, OpListRead)                       \
    X(LL, OpListRead)                      \
    X(LL, OpListStore)                     \
    X(Local, PushLocal)                    \
    X(Local, StoreLocal)                   \
    X(Local, Move)                         \
    X(Local, Increment)                    \
    X(Local, Decrement)                    \
    X(Local, IncrementJump)                \
    X(Global, CallGlobal)                  \
    X(Frame, PopLocalsJump)                \
    X(Item, OpStringMapRead)               \
    X(ItemAdd, OpStringMapRead)            \
    X(Items, OpStringEqual)

enum ScriptFused : int {
#define SCRIPT_FUSED_ENUM(form, operation) kScriptFused##form##_##operation,
    SCRIPT_FUSED(SCRIPT_FUSED_ENUM)
#undef SCRIPT_FUSED_ENUM
        kScriptFusedCount
};

constexpr bool ScriptIsOpcode(int byte) {
#define SCRIPT_OPCODE_TEST(code, name, operands) \
    if (byte == (code)) return true;
    SCRIPT_OPCODES(SCRIPT_OPCODE_TEST)
#undef SCRIPT_OPCODE_TEST
    return false;
}

// The map bytes: a fused handler's is a free byte value (neither 0 nor an
// opcode), in order; a code byte maps to itself when it is an opcode, else 0.
struct ScriptQuickBytes {
    uint8_t fused[kScriptFusedCount];
    uint8_t plain[256];
};
constexpr ScriptQuickBytes kScriptQuickBytes = [] {
    ScriptQuickBytes bytes{};
    int fused = 0;
    for (int byte = 1; byte < 256; byte++) {
        if (ScriptIsOpcode(byte))
            bytes.plain[byte] = (uint8_t)byte;
        else if (fused < kScriptFusedCount)
            bytes.fused[fused++] = (uint8_t)byte;
    }
    return bytes;
}();
static_assert(kScriptQuickBytes.fused[kScriptFusedCount - 1] != 0, "every fused handler needs a free map byte");

// Extends the code's dispatch map to the whole code; false when memory runs out.
bool ScriptCodeQuicken(ScriptCode* code);
