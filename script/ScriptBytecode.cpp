/*
 * Builds the byte array and line table of a ScriptCode, and reads both back for line lookup and a
 * text listing. The fixed-width appends go through ScriptCodeAppend, which shares the failed flag
 * with ScriptCodeAddLine: once either sets it, both refuse until ScriptCodeFree clears the struct.
 * A caller can therefore emit a run of instructions and test the flag once at the end. The struct
 * must start zeroed, since growth hands its pointers to realloc.
 */
#include "script/ScriptBytecode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The cases expand from SCRIPT_OPCODES, so giving two opcodes the same value fails to compile as a
// duplicate case label.
const char* ScriptOpcodeName(uint8_t code) {
    switch (code) {
#define SCRIPT_OPCODE_NAME(value, name, operands) \
    case value: return #name;
        SCRIPT_OPCODES(SCRIPT_OPCODE_NAME)
#undef SCRIPT_OPCODE_NAME
        default: return nullptr;
    }
}

int ScriptOpcodeOperandBytes(uint8_t code) {
    switch (code) {
#define SCRIPT_OPCODE_OPERANDS(value, name, operands) \
    case value: return operands;
        SCRIPT_OPCODES(SCRIPT_OPCODE_OPERANDS)
#undef SCRIPT_OPCODE_OPERANDS
        default: return -2;
    }
}

bool ScriptCodeAppend(ScriptCode* code, const void* bytes, uint64_t count) {
    if (code->failed) return false;
    // Testing count alone first keeps the sum from wrapping for a huge count.
    if (count > kScriptMaxCodeSize || code->size + count > kScriptMaxCodeSize) {
        code->failed = 1;
        return false;
    }
    if (code->size + count > code->capacity) {
        // Adding count makes one growth enough even from zero: capacity 0 and count 1 give 1, then
        // 4 more bytes give 2 * 1 + 4 = 6.
        uint64_t capacity = 2 * code->capacity + count;
        // On failure the old block stays in code->bytes, for ScriptCodeFree to release.
        uint8_t* grown = (uint8_t*)realloc(code->bytes, capacity);
        if (!grown) {
            code->failed = 1;
            return false;
        }
        code->bytes = grown;
        code->capacity = capacity;
    }
    if (count) memcpy(code->bytes + code->size, bytes, count);
    code->size += count;
    return true;
}

bool ScriptCodeAppendByte(ScriptCode* code, uint8_t value) { return ScriptCodeAppend(code, &value, 1); }

// The host is little-endian (x86-64, arm64), so words are copied as they are.
bool ScriptCodeAppendU16(ScriptCode* code, uint16_t value) { return ScriptCodeAppend(code, &value, 2); }

bool ScriptCodeAppendU32(ScriptCode* code, uint32_t value) { return ScriptCodeAppend(code, &value, 4); }

bool ScriptCodeAppendU64(ScriptCode* code, uint64_t value) { return ScriptCodeAppend(code, &value, 8); }

// Records the current end of the code, so call it before appending the instruction the line
// belongs to. The size limit keeps that offset within 32 bits.
bool ScriptCodeAddLine(ScriptCode* code, ScriptModule* module, uint32_t line, const ScriptToken* function) {
    if (code->failed) return false;
    if (code->lineCount == code->lineCapacity) {
        uint64_t capacity = 2 * code->lineCapacity + 4;
        ScriptLineEntry* grown = (ScriptLineEntry*)realloc(code->lines, capacity * sizeof(ScriptLineEntry));
        if (!grown) {
            code->failed = 1;
            return false;
        }
        code->lines = grown;
        code->lineCapacity = capacity;
    }
    code->lines[code->lineCount++] = ScriptLineEntry{module, (uint32_t)code->size, line, function};
    return true;
}

void ScriptCodeFree(ScriptCode* code) {
    free(code->bytes);
    free(code->lines);
    free(code->quick);
    // Zeroing makes a second call harmless and the struct ready for reuse.
    memset(code, 0, sizeof *code);
}

const ScriptLineEntry* ScriptCodeFindLine(const ScriptCode* code, uint64_t offset) {
    // Entries are appended in code order; take the last one at the offset,
    // which belongs to the node whose instruction lies there.
    uint64_t low = 0, high = code->lineCount;
    // Ends with low as the number of entries at or before offset. With entries at 0, 5, 5, 9,
    // offset 5 gives low 3 and so the second 5; offset 6 also gives 3, but 5 != 6 yields null.
    while (low < high) {
        uint64_t middle = low + (high - low) / 2;
        if (code->lines[middle].offset <= offset)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0 || code->lines[low - 1].offset != offset) return nullptr;
    return &code->lines[low - 1];
}

// The start offset must be an instruction's first byte, as operand bytes would otherwise be read
// as opcodes.
std::string ScriptCodeDisassemble(const ScriptCode* code, uint64_t offset, uint64_t end) {
    std::string out;
    if (end > code->size) end = code->size;
    char text[64];
    while (offset < end) {
        uint8_t opcode = code->bytes[offset];
        const char* name = ScriptOpcodeName(opcode);
        if (!name) {
            snprintf(text, sizeof text, "%llu ?%d\n", (unsigned long long)offset, opcode);
            out += text;
            break;
        }
        const uint8_t* operand = code->bytes + offset + 1;
        uint64_t left = end - offset - 1;
        snprintf(text, sizeof text, "%llu %s", (unsigned long long)offset, name);
        out += text;
        int bytes = ScriptOpcodeOperandBytes(opcode);
        uint64_t size = bytes < 0 ? 0 : (uint64_t)bytes;
        // Variable-length opcodes report -1, so their size has to be worked out from the operand
        // here to find the next instruction.
        if (opcode == OpPushString && left >= 4) {
            uint32_t length = ScriptOperandRead<uint32_t>(operand);
            size = 4 + (uint64_t)length;
            if (size <= left) out += " \"" + std::string((const char*)operand + 4, length) + "\"";
        } else if ((opcode == OpEnterFunction || opcode == OpDeclareLocals) && left >= 2) {
            uint16_t count = ScriptOperandRead<uint16_t>(operand);
            size = 2 + (uint64_t)count;
            out += " " + std::to_string(count);
            for (uint16_t i = 0; i < count && 2 + (uint64_t)i < left; i++) out += operand[2 + i] ? " m" : " p";
        } else if (size == 2 && left >= 2) {
            int16_t value = ScriptOperandRead<int16_t>(operand);
            // These two operands are unsigned: bytes FF FF print as 65535 here, but as -1 for
            // OpNew.
            out += " " + std::to_string(opcode == OpExternalCall || opcode == OpPopLocals ? (uint16_t)value : value);
        } else if (size == 4 && left >= 4) {
            int32_t value = ScriptOperandRead<int32_t>(operand);
            out += " " + std::to_string(value);
        } else if (size == 8 && left >= 8) {
            int64_t value = ScriptOperandRead<int64_t>(operand);
            if (opcode == OpPushImmediate) out += " " + std::to_string(value);
        }
        out += "\n";
        // The operands run past end, so no further instruction can start inside the range.
        if (size > left) break;
        offset += 1 + size;
    }
    return out;
}
