// Bytecode of a script run: one flat array of instructions shared by every
// module, the line table that maps instruction offsets back to source lines,
// and the instruction set itself.
//
// An instruction is an opcode byte followed by packed little-endian operands.
// Variable operands (i32) are global slots when >= 0 and local slot (-1 - v)
// of the current frame when negative. Jump operands (i32) count from the
// first byte of the operand itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct ScriptModule;
struct ScriptToken;

// X(code, name, operand bytes; -1 = variable length)
#define SCRIPT_OPCODES(X)                \
    X(3, OpPushString, -1)               \
    X(4, OpPushImmediate, 8)             \
    X(20, OpIntAdd, 0)                   \
    X(21, OpIntSubtract, 0)              \
    X(22, OpIntMultiply, 0)              \
    X(23, OpIntDivide, 0)                \
    X(24, OpIntNegate, 0)                \
    X(32, OpStoreVariable, 4)            \
    X(34, OpIntGreater, 0)               \
    X(35, OpIntLess, 0)                  \
    X(36, OpIntGreaterEqual, 0)          \
    X(37, OpIntLessEqual, 0)             \
    X(38, OpIntEqual, 0)                 \
    X(39, OpIntNotEqual, 0)              \
    X(40, OpAndJump, 4)                  \
    X(41, OpOrJump, 4)                   \
    X(46, OpFieldRead, 2)                \
    X(48, OpLogicalNot, 0)               \
    X(49, OpShiftLeft, 0)                \
    X(50, OpShiftRight, 0)               \
    X(51, OpBitOr, 0)                    \
    X(52, OpBitAnd, 0)                   \
    X(53, OpBitNot, 0)                   \
    X(54, OpBitXor, 0)                   \
    X(61, OpEnterFunction, -1)           \
    X(65, OpDeclareLocals, -1)           \
    X(66, OpPushVariable, 4)             \
    X(67, OpCallFunctionValue, 0)        \
    X(71, OpStringIndex, 0)              \
    X(78, OpNativeCall, 2)               \
    X(81, OpWrapSuccess, 0)              \
    X(84, OpBoxAny, 8)                   \
    X(86, OpPushZero, 0)                 \
    X(100, OpPopLocals, 2)               \
    X(101, OpReturn, 0)                  \
    X(102, OpPop, 0)                     \
    X(103, OpJump, 4)                    \
    X(104, OpConcatenate, 0)             \
    X(105, OpInterpolateString, 0)       \
    X(106, OpInterpolateBool, 0)         \
    X(107, OpInterpolateInt, 0)          \
    X(108, OpInterpolateFloat, 0)        \
    X(109, OpDuplicate, 0)               \
    X(110, OpSwap, 0)                    \
    X(111, OpInterpolateIntList, 0)      \
    X(112, OpRotate, 0)                  \
    X(114, OpEndOfScript, 0)             \
    X(120, OpFloatAdd, 0)                \
    X(121, OpFloatSubtract, 0)           \
    X(122, OpFloatMultiply, 0)           \
    X(123, OpFloatDivide, 0)             \
    X(124, OpFloatNegate, 0)             \
    X(125, OpFloatGreater, 0)            \
    X(126, OpFloatLess, 0)               \
    X(127, OpFloatGreaterEqual, 0)       \
    X(128, OpFloatLessEqual, 0)          \
    X(129, OpFloatEqual, 0)              \
    X(130, OpFloatNotEqual, 0)           \
    X(131, OpStringEqual, 0)             \
    X(132, OpStringNotEqual, 0)          \
    X(133, OpFieldStore, 4)              \
    X(134, OpListStore, 0)               \
    X(135, OpIntMapStore, 0)             \
    X(136, OpStringMapStore, 0)          \
    X(137, OpListRead, 0)                \
    X(138, OpIntMapRead, 0)              \
    X(139, OpStringMapRead, 0)           \
    X(140, OpListResize, 0)              \
    X(141, OpListAdd, 0)                 \
    X(142, OpListInsert, 0)              \
    X(143, OpListInsertMany, 0)          \
    X(144, OpListDelete, 0)              \
    X(145, OpListDeleteMany, 0)          \
    X(146, OpListDeleteLast, 0)          \
    X(147, OpDeleteAll, 0)               \
    X(148, OpListFirst, 0)               \
    X(149, OpListLast, 0)                \
    X(150, OpLength, 0)                  \
    X(151, OpDiscardWrapper, 0)          \
    X(152, OpAssertWrapper, 0)           \
    X(153, OpCurry, 0)                   \
    X(154, OpAsync, 0)                   \
    X(155, OpListFindAndDelete, 0)       \
    X(156, OpListFind, 0)                \
    X(157, OpListFindAndDeleteString, 0) \
    X(158, OpListFindString, 0)          \
    X(159, OpAssertSuccess, 0)           \
    X(160, OpIsSuccess, 0)               \
    X(161, OpErrorCode, 0)               \
    X(162, OpDefault, 0)                 \
    X(163, OpIntToFloat, 0)              \
    X(164, OpFloatTruncate, 0)           \
    X(165, OpCast, 8)                    \
    X(166, OpIntMapDelete, 0)            \
    X(167, OpStringMapDelete, 0)         \
    X(168, OpIntMapHas, 0)               \
    X(169, OpStringMapHas, 0)            \
    X(170, OpIntMapGet, 0)               \
    X(171, OpStringMapGet, 0)            \
    X(172, OpStringByte, 0)              \
    X(173, OpStringSlice, 0)             \
    X(174, OpByteToString, 0)            \
    X(190, OpJumpIfFalse, 4)             \
    X(199, OpExternalCall, 2)            \
    X(202, OpPushNull, 0)                \
    X(205, OpAssert, 0)                  \
    X(208, OpNew, 2)                     \
    X(212, OpAwait, 0)

enum ScriptOpcode : uint8_t {
#define SCRIPT_OPCODE_ENUM(code, name, operands) name = code,
    SCRIPT_OPCODES(SCRIPT_OPCODE_ENUM)
#undef SCRIPT_OPCODE_ENUM
};

// The float forms of the integer arithmetic and comparison instructions, and
// the string forms of == and !=, lie at fixed distances from them; the code
// generator picks them through these, and the asserts keep the layout.
constexpr uint8_t ScriptFloatOpcode(uint8_t intOpcode) {
    return intOpcode <= OpIntNegate ? (uint8_t)(intOpcode + (OpFloatAdd - OpIntAdd))
                                    : (uint8_t)(intOpcode + (OpFloatGreater - OpIntGreater));
}
constexpr uint8_t ScriptStringOpcode(uint8_t intComparison) {
    return (uint8_t)(intComparison + (OpStringEqual - OpIntEqual));
}
static_assert(ScriptFloatOpcode(OpIntAdd) == OpFloatAdd && ScriptFloatOpcode(OpIntSubtract) == OpFloatSubtract &&
                  ScriptFloatOpcode(OpIntMultiply) == OpFloatMultiply &&
                  ScriptFloatOpcode(OpIntDivide) == OpFloatDivide && ScriptFloatOpcode(OpIntNegate) == OpFloatNegate,
              "float arithmetic must follow integer arithmetic at one distance");
static_assert(ScriptFloatOpcode(OpIntGreater) == OpFloatGreater && ScriptFloatOpcode(OpIntLess) == OpFloatLess &&
                  ScriptFloatOpcode(OpIntGreaterEqual) == OpFloatGreaterEqual &&
                  ScriptFloatOpcode(OpIntLessEqual) == OpFloatLessEqual &&
                  ScriptFloatOpcode(OpIntEqual) == OpFloatEqual && ScriptFloatOpcode(OpIntNotEqual) == OpFloatNotEqual,
              "float comparisons must follow integer comparisons at one distance");
static_assert(ScriptStringOpcode(OpIntEqual) == OpStringEqual && ScriptStringOpcode(OpIntNotEqual) == OpStringNotEqual,
              "string equality must follow integer equality at one distance");

// Name of an opcode ("OpIntAdd"), or null for a byte outside the set.
const char* ScriptOpcodeName(uint8_t code);
// Operands follow their opcode unaligned, in the machine's byte order; the
// interpreter and the listing both read them through this.
template <typename T>
static inline T ScriptOperandRead(const uint8_t* operand) {
    T value;
    memcpy(&value, operand, sizeof value);
    return value;
}

// Operand bytes after the opcode (-1 variable length, -2 not an opcode).
int ScriptOpcodeOperandBytes(uint8_t code);

// OpNew shapes below zero.
enum : int16_t {
    kScriptNewPlainList = -1,
    kScriptNewManagedList = -2,
    kScriptNewPlainError = -3,
    kScriptNewManagedError = -4,
    kScriptNewIntMapPlain = -5,
    kScriptNewIntMapManaged = -6,
    kScriptNewStringMapPlain = -7,
    kScriptNewStringMapManaged = -8,
};

// Offset 1 of the code holds the OpAwait that ends every spawned task.
constexpr uint64_t kScriptTaskEndOffset = 1;
// Return addresses and frames live in 30-bit fields of a back-trace entry.
constexpr uint64_t kScriptMaxCodeSize = (uint64_t)1 << 30;

struct ScriptLineEntry {
    ScriptModule* module;
    uint32_t offset;
    uint32_t line;
    const ScriptToken* function; // name token of the enclosing function, or null
};

struct ScriptCode {
    uint8_t* bytes;
    uint64_t size;
    uint64_t capacity;
    ScriptLineEntry* lines;
    uint64_t lineCount;
    uint64_t lineCapacity;
    int32_t pendingStoreSlot;
    uint8_t pendingStoreOpcode;
    uint64_t globalBase;
    ScriptModule* currentModule;
    uint8_t failed; // an append ran out of memory or past the size limit
    // The interpreter's dispatch map (see ScriptQuicken.h), one byte per code
    // byte, built for the first quickSize bytes.
    uint8_t* quick;
    uint64_t quickSize;
};

// Appends raw bytes; false (and failed set) when memory or the size limit runs out.
bool ScriptCodeAppend(ScriptCode* code, const void* bytes, uint64_t count);
bool ScriptCodeAppendByte(ScriptCode* code, uint8_t value);
bool ScriptCodeAppendU16(ScriptCode* code, uint16_t value);
bool ScriptCodeAppendU32(ScriptCode* code, uint32_t value);
bool ScriptCodeAppendU64(ScriptCode* code, uint64_t value);
bool ScriptCodeAddLine(ScriptCode* code, ScriptModule* module, uint32_t line, const ScriptToken* function);
void ScriptCodeFree(ScriptCode* code);
// The line entry whose offset equals the given one, or null.
const ScriptLineEntry* ScriptCodeFindLine(const ScriptCode* code, uint64_t offset);

// One line per instruction ("12 OpPushVariable -1") from offset to end, for
// tests and debugging; stops at an unknown byte.
std::string ScriptCodeDisassemble(const ScriptCode* code, uint64_t offset, uint64_t end);
