// The memory budget holds in what the process really takes, not only in the
// bytes a run asks for: allocator overhead and the collector's mark stack are
// counted, and the mark stack is given back after each collection.
#include <gtest/gtest.h>

#include <malloc.h>

#include "RunTestSupport.h"
#include "script/ScriptRunTesting.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif

uint64_t TakenFromTheSystem() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

uint64_t gBeforeExecute;
uint64_t gAfterExecute;
uint64_t gMarkCapacityAfter;

void RecordBefore(ScriptContext*, void*) { gBeforeExecute = TakenFromTheSystem(); }
void RecordAfter(ScriptContext* context, void*) {
    gAfterExecute = TakenFromTheSystem();
    gMarkCapacityAfter = context->markCapacity;
}

TEST(ScriptMemory, ResidentGrowthStaysInsideTheBudget) {
    if (!kPlainAllocator) GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
    // Many small strings (each a heap entry and a small block) and many small
    // lists (each pushed on the mark stack): both kinds run into the budget.
    const char* programs[] = {
        "void Start() { str[] a = new str[]; int i = 0; while true { a:add(\"item number %i%\"); i = i + 1; } }",
        "void Start() { int[][] a = new int[][]; while true { int[] b = new int[]; b:add(1); a:add(b); } }",
    };
    const uint64_t budget = 8 << 20;
    for (const char* source : programs) {
        ScriptRunSetObserver(RecordBefore, RecordAfter, nullptr);
        RunResult r = RunScript(source, budget);
        ScriptRunSetObserver(nullptr, nullptr, nullptr);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find("Internal error: not enough memory to run the script.\n"), std::string::npos);
        EXPECT_LE(gAfterExecute - gBeforeExecute, budget) << source;
        EXPECT_EQ(gMarkCapacityAfter, 0u) << "the mark stack outlived its collection";
        EXPECT_EQ(ScriptRunCountedBytesLeft(), 0u);
    }
}

} // namespace
