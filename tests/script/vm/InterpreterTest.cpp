// Hand-assembled bytecode run directly by the interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/ScriptDiagnostics.h"
#include "script/ScriptHeap.h"
#include "script/ScriptInterpreter.h"
#include "script/ScriptQuicken.h"

namespace {

// Builds bytecode by hand, runs it in a bare context and checks the result, the globals and the
// diagnostics text. Assembler collects opcodes and operands as raw bytes, and Machine owns the
// code, the context and the globals that the program stores its results in. A test notes the start
// offset before adding its own instructions, then executes from there, either through Run or by
// doing the same setup itself. ScriptExecute gives 1 for a program that returns normally and -1
// for malformed code.
struct Assembler {
    // Each program begins with these four bytes, so the start offset a test takes from
    // bytes.size() is 4, not 0.
    std::vector<uint8_t> bytes{0, OpAwait, OpCallFunctionValue, OpEndOfScript};
    Assembler& Op(uint8_t code) {
        bytes.push_back(code);
        return *this;
    }
    template <typename T>
    Assembler& Operand(T value) {
        // Operands are copied in the host's byte order, while the byte arrays in the tests below
        // spell them out lowest byte first.
        uint8_t raw[sizeof(T)];
        memcpy(raw, &value, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
        return *this;
    }
};

void Capture(void* user, const char* text, size_t length) { ((std::string*)user)->append(text, length); }

// A context with a heap and one linked task, ready to execute. The globals live in vectors here,
// and the context only borrows pointers to them, so a vector must not be resized between setting
// those pointers and the end of the run.
struct Machine {
    ScriptCode code{};
    ScriptContext context{};
    std::vector<uint64_t> globals;
    std::vector<uint8_t> globalFlags;
    std::string output;

    Machine() {
        context.memoryBudget = kScriptDefaultMemoryBudget;
        context.code = &code;
        ScriptHeapCreate(&context);
        ScriptTask* task = ScriptTaskCreate(&context, 0);
        ScriptTaskLink(&context, task);
        context.currentTask = task;
    }
    ~Machine() {
        ScriptHeapDestroy(&context);
        ScriptTaskFreeAll(&context);
        ScriptCodeFree(&code);
    }
    // Appends the program and 16 zero bytes, executes from start and captures the diagnostics in
    // output. The resize keeps flags a test has already set and makes new globals plain, and it
    // comes before data() because it may move the storage.
    int Run(const Assembler& program, uint64_t start) {
        ScriptCodeAppend(&code, program.bytes.data(), program.bytes.size());
        static const uint8_t kPadding[16] = {};
        ScriptCodeAppend(&code, kPadding, sizeof kPadding);
        globals.resize(4);
        globalFlags.resize(4);
        context.globalValues = globals.data();
        context.globalFlags = globalFlags.data();
        context.globalCount = 4;
        ScriptDiagnosticsSetSink(Capture, &output);
        int result = ScriptExecute(start, &context);
        ScriptDiagnosticsSetSink(nullptr, nullptr);
        // The context now sees no globals, but the vectors keep their values for the test to
        // check.
        context.globalCount = 0;
        return result;
    }
    ScriptTask* Task() { return context.currentTask; }
};

} // namespace

// INT64_MIN / -1 does not fit in 64 bits and wraps back to INT64_MIN. A shift by 70 uses only its
// low six bits, 70 - 64 = 6, so 7 becomes 448.
TEST(ScriptInterpreter, ArithmeticWrapsAndJumpsCountFromTheOperand) {
    Machine m;
    Assembler a;
    uint64_t start = a.bytes.size();
    a.Op(OpEnterFunction).Operand<uint16_t>(0);
    a.Op(OpPushImmediate).Operand<uint64_t>((uint64_t)INT64_MIN).Op(OpPushImmediate).Operand<uint64_t>((uint64_t)-1);
    a.Op(OpIntDivide).Op(OpStoreVariable).Operand<int32_t>(0);
    // A jump of 4 lands on the instruction after the 5-byte jump.
    a.Op(OpJump).Operand<int32_t>(4);
    a.Op(OpPushImmediate).Operand<uint64_t>(7).Op(OpPushImmediate).Operand<uint64_t>(70).Op(OpShiftLeft);
    a.Op(OpStoreVariable).Operand<int32_t>(1);
    a.Op(OpReturn);
    EXPECT_EQ(m.Run(a, start), 1) << m.output;
    EXPECT_EQ(m.globals[0], (uint64_t)INT64_MIN);
    EXPECT_EQ(m.globals[1], 7u << 6);
}

// Each body breaks one rule and must end with -1 instead of reading or writing out of bounds. Only
// the unknown opcode leaves a message; the others end silently, so the empty expected output is
// part of the check. The shape -9 is the bytes F7 FF read as a signed 16-bit number.
TEST(ScriptInterpreter, MalformedCodeEndsTheRun) {
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        const char* output;
    };
    const Case cases[] = {
        {"unknown opcode", {200}, "Unknown command 200.\n"},
        {"empty stack", {OpPop}, ""},
        {"new shape -9", {OpNew, 0xF7, 0xFF}, ""},
        {"plain item into managed global",
         {OpPushZero, OpPushImmediate, 1, 0, 0, 0, 0, 0, 0, 0, OpStoreVariable, 2, 0, 0, 0},
         ""},
        {"global out of range", {OpPushVariable, 9, 0, 0, 0}, ""},
        {"jump outside the code", {OpJump, 0, 0, 0, 0x40}, ""},
        {"list operation on a plain item", {OpPushZero, OpLength}, ""},
        {"external index beyond the table", {OpExternalCall, 3, 0}, ""},
    };
    for (const Case& c : cases) {
        Machine m;
        Assembler a;
        uint64_t start = a.bytes.size();
        // Op appends any byte unchanged, so it serves for the operand bytes of a body as well as
        // its opcodes.
        for (uint8_t byte : c.body) a.Op(byte);
        a.Op(OpReturn);
        m.globalFlags.assign(4, 0);
        // Global 2 is managed for the flag-mismatch case.
        m.globalFlags[2] = 1;
        ScriptCodeAppend(&m.code, a.bytes.data(), a.bytes.size());
        static const uint8_t kPadding[16] = {};
        ScriptCodeAppend(&m.code, kPadding, sizeof kPadding);
        m.globals.assign(4, 0);
        m.context.globalValues = m.globals.data();
        m.context.globalFlags = m.globalFlags.data();
        m.context.globalCount = 4;
        ScriptDiagnosticsSetSink(Capture, &m.output);
        int result = ScriptExecute(start, &m.context);
        ScriptDiagnosticsSetSink(nullptr, nullptr);
        m.context.globalCount = 0;
        EXPECT_EQ(result, -1) << c.name;
        EXPECT_EQ(m.output, c.output) << c.name;
    }
}

// A complemented field number marks a managed field: ~1 is -2 and means field 1, ~0 is -1 and
// means field 0. The store takes the value first and the struct on top of it, and its operand is
// 32 bits wide where that of the read is 16.
TEST(ScriptInterpreter, FieldFlagsFollowTheStore) {
    // new struct of 2 fields; store a string into managed field 1; read it back.
    Machine m;
    Assembler a;
    uint64_t start = a.bytes.size();
    a.Op(OpNew).Operand<int16_t>(2).Op(OpStoreVariable).Operand<int32_t>(0);
    a.Op(OpPushString).Operand<uint32_t>(2).Op('h').Op('i');
    a.Op(OpPushVariable).Operand<int32_t>(0).Op(OpFieldStore).Operand<int32_t>(~1);
    // An unset managed field reads as null; a plain field as 0.
    a.Op(OpPushVariable)
        .Operand<int32_t>(0)
        .Op(OpFieldRead)
        .Operand<int16_t>(~0)
        .Op(OpStoreVariable)
        .Operand<int32_t>(1);
    a.Op(OpPushVariable)
        .Operand<int32_t>(0)
        .Op(OpFieldRead)
        .Operand<int16_t>(~1)
        .Op(OpStoreVariable)
        .Operand<int32_t>(2);
    a.Op(OpReturn);
    // Globals 0 to 2 receive the struct, the null and the string, so they must be flagged managed;
    // storing a managed item needs a matching flag.
    m.globalFlags.assign(4, 1);
    m.globalFlags[3] = 0;
    ScriptCodeAppend(&m.code, a.bytes.data(), a.bytes.size());
    static const uint8_t kPadding[16] = {};
    ScriptCodeAppend(&m.code, kPadding, sizeof kPadding);
    m.globals.assign(4, 0);
    m.context.globalValues = m.globals.data();
    m.context.globalFlags = m.globalFlags.data();
    m.context.globalCount = 4;
    ScriptDiagnosticsSetSink(Capture, &m.output);
    EXPECT_EQ(ScriptExecute(start, &m.context), 1) << m.output;
    ScriptDiagnosticsSetSink(nullptr, nullptr);
    EXPECT_EQ(m.globals[1], 0u);
    ASSERT_NE(m.globals[2], 0u);
    // The string survives a collection through the struct's field.
    uint64_t freed;
    // This must come before globalCount is cleared, since the globals are what still holds the
    // struct and the string.
    ScriptHeapCollect(&m.context, &freed);
    EXPECT_EQ(m.context.entries[m.globals[2]].kind, kScriptHeapString);
    m.context.globalCount = 0;
}

// The bytes that name fused steps in the dispatch map are not opcodes: in the
// code they stay unknown commands, and hand-made sequences that look fusable
// but are not valid still end the run as malformed.
TEST(ScriptInterpreter, FusedStepsChangeNothingForBadCode) {
    // The first and last fused bytes stand for the whole range.
    for (int fused : {0, (int)kScriptFusedCount - 1}) {
        Machine m;
        Assembler a;
        uint64_t start = a.bytes.size();
        a.Op(OpEnterFunction).Operand<uint16_t>(0).Op(kScriptQuickBytes.fused[fused]).Op(OpReturn);
        EXPECT_EQ(m.Run(a, start), -1);
        EXPECT_EQ(m.output, "Unknown command " + std::to_string(kScriptQuickBytes.fused[fused]) + ".\n");
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
    };
    // These spell out the pieces of the sequences below: local -1, local -2 and the constant 1.
    // Joining local, one, OpIntAdd and own gives the valid step "local = local + 1", which each
    // case then spoils in one place.
    const uint8_t kLocal[] = {OpPushVariable, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t kLocal2[] = {OpPushVariable, 0xFE, 0xFF, 0xFF, 0xFF};
    const uint8_t kOne[] = {OpPushImmediate, 1, 0, 0, 0, 0, 0, 0, 0};
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    std::vector<uint8_t> local(kLocal, kLocal + 5), local2(kLocal2, kLocal2 + 5), one(kOne, kOne + 9);
    std::vector<uint8_t> store = {OpStoreVariable, 0xFE, 0xFF, 0xFF, 0xFF};
    std::vector<uint8_t> own = {OpStoreVariable, 0xFF, 0xFF, 0xFF, 0xFF};
    // The jump operands end in 0x40 or 0xC0 as the highest byte, about a billion bytes forward or
    // back, far outside the code. The compare and branch case does take its jump, because the
    // local is 5 and 5 < 1 is false.
    const Case cases[] = {
        // The function has one plain local; -2 lies outside the frame.
        {"increment of a local outside the frame", join({local2, one, {OpIntAdd}, store})},
        {"loop step of a local outside the frame", join({local2, one, {OpIntSubtract}, store, {OpJump, 4, 0, 0, 0}})},
        {"compare and branch with a local outside the frame", join({local2, one, {OpIntLess, OpJumpIfFalse, 0, 0, 0, 0}})},
        {"list read from a plain local", join({local, local, {OpListRead}})},
        {"move into a local outside the frame", join({local, store})},
        {"two locals, one outside the frame", join({local, local2, {OpFloatAdd}})},
        {"constant operand with an empty stack", join({one, {OpIntMultiply}})},
        {"managed item into a plain local", {OpPushNull, OpStoreVariable, 0xFF, 0xFF, 0xFF, 0xFF}},
        // Jumps of fused sequences whose targets lie outside the code.
        {"loop step jumping past the code", join({local, one, {OpIntAdd}, own, {OpJump, 0, 0, 0, 0x40}})},
        {"loop step jumping before the code", join({local, one, {OpIntAdd}, own, {OpJump, 0, 0, 0, 0xC0}})},
        {"compare and branch past the code", join({local, one, {OpIntLess, OpJumpIfFalse, 0, 0, 0, 0x40}})},
        {"pop and jump past the code", {OpPopLocals, 0, 0, OpJump, 0, 0, 0, 0x40}},
    };
    for (const Case& c : cases) {
        Machine m;
        Assembler a;
        uint64_t start = a.bytes.size();
        // The 5 becomes local -1 once OpEnterFunction claims one argument, and the 0 byte after
        // the count flags it as plain. It is then part of the frame, so the multiply case finds
        // only its own constant to work on.
        a.Op(OpPushImmediate).Operand<uint64_t>(5);
        // The argument, then the function's entry with one plain local.
        a.Op(OpEnterFunction).Operand<uint16_t>(1).Op(0);
        for (uint8_t byte : c.body) a.Op(byte);
        a.Op(OpReturn);
        EXPECT_EQ(m.Run(a, start), -1) << c.name;
        // A fused step must fail as quietly as the separate instructions would, so text here is an
        // error even when the result is -1.
        EXPECT_EQ(m.output, "") << c.name;
    }
}
