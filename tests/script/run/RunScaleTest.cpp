// Long programs: many functions, many tasks, long flat expressions. Each must
// compile and run correctly; their cost per item is measured in the benchmark.
#include <gtest/gtest.h>

#include "RunTestSupport.h"

namespace {

TEST(ScriptScale, TenThousandFunctionsEachFindTheirSlot) {
    // Function i calls function i / 2, so a wrong slot shows in the count of
    // halvings it returns.
    std::string source = "int F0() { return 0; }\n";
    for (int i = 1; i < 10000; i++)
        source += "int F" + std::to_string(i) + "() { return F" + std::to_string(i / 2) + "() + 1; }\n";
    source += "int g;\nvoid Start() { g = 100 * F250() + F9999(); Log(\"%g%\"); }";
    RunResult r = RunScript(source);
    EXPECT_EQ(r.status, 0) << r.output.substr(0, 400);
    EXPECT_EQ(r.output, LogLine("814"));
}

TEST(ScriptScale, ChainedTasksEachAwaitTheOneBefore) {
    // Task i waits for task i - 1; the first one ends, and so on up the chain.
    RunResult r = RunScript(
        "int count;\n"
        "void Link(int previous) { if previous > 0 { int w = await [previous]; } count = count + 1; }\n"
        "void Start() { int last = 0; for int i = 0; i < 5000; i = i + 1 { last = Link:curry(last):async(); }\n"
        " int w = await [last]; Log(\"%count% %w%\"); }");
    EXPECT_EQ(r.status, 0) << r.output.substr(0, 400);
    EXPECT_EQ(r.output, LogLine("5000 5000"));
}

TEST(ScriptScale, AwaitNamingATaskTwiceWakesOnce) {
    RunResult r = RunScript(
        "void A() { Log(\"A\"); }\n"
        "void Start() { int a = A:async(); int w = await [a, a, a]; Log(\"woke %w%\"); w = await [a, a];"
        " Log(\"ended %w%\"); }");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, LogLine("A") + LogLine("woke 1") + LogLine("ended 1"));
}

}  // namespace
