// The instructions the code generator emits for the last function of a script.
#include <gtest/gtest.h>

#include "RunTestSupport.h"
#include "script/ScriptRunTesting.h"

namespace {

// Runs small scripts and compares the instructions of the function compiled last with an exact
// expected string. Shape installs Disassemble as the run's observer, Disassemble leaves its
// listing in gListing, and Shape then joins the lines with bars. The function under test must
// therefore come last in its script.
std::string gListing;

void Disassemble(ScriptContext* context, void*) {
    // The last function compiled is the last one of the main module.
    uint64_t start = 0;
    // A function entry keeps its code offset in first.word, so the greatest offset marks the last
    // function. Globals without the flag hold plain values, not heap indexes.
    for (uint64_t i = 0; i < context->globalCount; i++) {
        if (!context->globalFlags[i]) continue;
        const ScriptHeapEntry& entry = context->entries[context->globalValues[i]];
        if (entry.kind == kScriptHeapFunction && entry.first.word > start) start = entry.first.word;
    }
    gListing = ScriptCodeDisassemble(context->code, start, context->code->size);
    // Drop the run's trailing padding.
    size_t unknown = gListing.find(" ?0");
    if (unknown != std::string::npos) gListing.erase(gListing.rfind('\n', unknown) + 1);
}

// The listing without offsets.
std::string Shape(const std::string& source) {
    ScriptRunSetObserver(Disassemble, nullptr, nullptr);
    // Clearing first keeps an earlier test's listing from passing for this one if the observer is
    // not called.
    gListing.clear();
    RunResult r = RunScript(source);
    ScriptRunSetObserver(nullptr, nullptr, nullptr);
    EXPECT_EQ(r.status, 0) << r.output;
    std::string out;
    size_t at = 0;
    while (at < gListing.size()) {
        size_t end = gListing.find('\n', at);
        size_t space = gListing.find(' ', at);
        std::string line = gListing.substr(space + 1, end - space - 1);
        // Global slots depend on the size of the base library.
        if (line.rfind("OpPushVariable ", 0) == 0 && line[15] != '-') line = "OpPushVariable global";
        out += line + "|";
        at = end + 1;
    }
    return out;
}

} // namespace

TEST(ScriptShapes, AssignmentAndArithmetic) {
    EXPECT_EQ(Shape("void Start() { int a = 1; a = a + 2; }"),
              "OpEnterFunction 0|OpDeclareLocals 1 p|OpPushImmediate 1|OpStoreVariable -1|OpPushVariable -1|"
              "OpPushImmediate 2|OpIntAdd|OpStoreVariable -1|OpPopLocals 1|OpReturn|");
}

// Jumps count from their own operand: 4 operand bytes plus the 9 of OpPushImmediate give 13, which
// lands on OpStoreVariable -2.
TEST(ScriptShapes, ShortCircuitJumpsToTheEnd) {
    EXPECT_EQ(Shape("void Start() { bool a = true; bool b = a && false; }"),
              "OpEnterFunction 0|OpDeclareLocals 2 p p|OpPushImmediate 1|OpStoreVariable -1|OpPushVariable -1|"
              "OpAndJump 13|OpPushImmediate 0|OpStoreVariable -2|OpPopLocals 2|OpReturn|");
}

// Local -1 is x, -2 the list and -3 the index. Each round starts with the list on top of the
// index; the jump of -55 returns to the OpSwap before the length check, and the jump of 51 leaves
// for the two OpPop that drop both.
TEST(ScriptShapes, ForInOverAList) {
    EXPECT_EQ(Shape("void Start() { for int x in [7] { } }"),
              "OpEnterFunction 0|OpDeclareLocals 3 p m p|OpPushZero|OpNew -1|OpDuplicate|OpPushImmediate 1|"
              "OpListResize|OpDuplicate|OpPushImmediate 7|OpSwap|OpPushImmediate 0|OpListStore|"
              "OpSwap|OpDuplicate|OpRotate|OpDuplicate|OpLength|OpRotate|OpIntGreater|OpJumpIfFalse 51|"
              "OpSwap|OpDuplicate|OpRotate|OpDuplicate|OpRotate|OpListRead|"
              "OpStoreVariable -1|OpStoreVariable -2|OpStoreVariable -3|"
              "OpPushVariable -2|OpPushVariable -3|OpPushImmediate 1|OpIntAdd|OpSwap|OpJump -55|OpPop|OpPop|"
              "OpPopLocals 3|OpReturn|");
}

// G is declared after Start so that its code is the one listed. On success the jump of 9 skips
// OpErrorCode, OpNew and OpReturn, and OpPop drops the spare copy of e.
TEST(ScriptShapes, ReterrReturnsANewFailure) {
    EXPECT_EQ(Shape("err[int] F(err[int] e) { reterr e; return 1; }\nvoid Start() { }\nerr[int] G(err[int] e) { reterr "
                    "e; return 1; }"),
              "OpEnterFunction 1 m|OpPushVariable -1|OpDuplicate|OpIsSuccess|OpLogicalNot|OpJumpIfFalse 9|"
              "OpErrorCode|OpNew -3|OpReturn|OpPop|OpPushImmediate 1|OpWrapSuccess|OpReturn|OpPopLocals 1|OpReturn|");
}

TEST(ScriptShapes, CallsPushArgumentsLastFirst) {
    EXPECT_EQ(Shape("void F(int a, str b) { }\nvoid Start() { F(1, \"x\"); }"),
              "OpEnterFunction 0|OpPushString \"x\"|OpPushImmediate 1|OpPushVariable global|OpCallFunctionValue|"
              "OpReturn|");
}
