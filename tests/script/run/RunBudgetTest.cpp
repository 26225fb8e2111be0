// A host can always stop a script: a step budget (backward jumps, calls and
// long string and list work) and an interrupt flag raised from any thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RunTestSupport.h"

namespace {

RunResult RunBounded(const std::string& source, uint64_t steps, const std::atomic<bool>* interrupt = nullptr) {
    ScriptRunRequest request;
    request.source = source.data();
    request.length = source.size();
    request.stepBudget = steps;
    request.interrupt = interrupt;
    RunResult result;
    result.status = ScriptRunCaptured(&request, &result.output);
    return result;
}

const char kBudgetStop[] = "The script was stopped: it ran past its budget of 100000 steps.\n";

TEST(ScriptBudget, RunawayLoopsAndCallsStopAtTheirLine) {
    const struct {
        std::string source;
        int line;
        std::string trace;
    } cases[] = {
        // The stop names the loop whose jump back found the budget spent.
        {"void Start() {\nwhile true {\n}\n}", 2, "\t__input__:2 in Start\n"},
        {"void Start() {\nfor int i = 0; true; i = i + 1 { }\n}", 2, "\t__input__:2 in Start\n"},
        {"void Start() {\nint[] a = [1];\nfor int v in a { a:add(v); }\n}", 3, "\t__input__:3 in Start\n"},
        // A call that finds it spent names the call, with the callers below.
        {"void F() { }\nvoid G() { while true { F(); } }\nvoid Start() { G(); }", 2,
         "\t__input__:2 in G\n\t__input__:3 in Start\n"},
    };
    for (const auto& row : cases) {
        RunResult r = RunBounded(row.source, 100000);
        EXPECT_EQ(r.status, 1) << row.source;
        std::string line = SourceLineOf(row.source, row.line);
        EXPECT_EQ(r.output, Header(row.line) + kBudgetStop + ">> " + line + "\nBack trace:\n" + row.trace)
            << row.source;
    }
}

TEST(ScriptBudget, ABudgetLargeEnoughChangesNothing) {
    const std::string source =
        "int F(int n) { return n; }\n"
        "void Start() { int sum = 0; for int i = 0; i < 1000; i = i + 1 { sum = sum + F(i); } Log(\"%sum%\"); }";
    RunResult unlimited = RunBounded(source, 0);
    RunResult bounded = RunBounded(source, 4000);
    EXPECT_EQ(unlimited.status, 0) << unlimited.output;
    EXPECT_EQ(bounded.status, 0) << bounded.output;
    EXPECT_EQ(bounded.output, LogLine("499500"));
    EXPECT_EQ(RunBounded(source, 1000).status, 1);
}

TEST(ScriptBudget, LongStringWorkSpendsSteps) {
    // Ten comparisons of two 2 MB strings: a few dozen jumps, but much work.
    const std::string source =
        "void Start() { str a = \"ab\"; for int i = 0; i < 20; i = i + 1 { a = a + a; } str b = a + \"\";\n"
        " int same = 0; for int i = 0; i < 10; i = i + 1 { if a == b { same = same + 1; } } Log(\"%same%\"); }";
    EXPECT_EQ(RunBounded(source, 0).output, LogLine("10"));
    RunResult r = RunBounded(source, 20000);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("The script was stopped: it ran past its budget of 20000 steps.\n"), std::string::npos)
        << r.output;
}

TEST(ScriptBudget, TheHostStopsARunFromAnotherThread) {
    std::atomic<bool> stop{false};
    std::thread raiser([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.store(true);
    });
    RunResult r = RunBounded("void Start() {\nwhile true { }\n}", 0, &stop);
    raiser.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, Header(2) +
                            "The script was stopped by its host.\n>> while true { }\nBack trace:\n"
                            "\t__input__:2 in Start\n");
    // Raised before the run: the first check stops it.
    RunResult early = RunBounded("void Start() { while true { } }", 0, &stop);
    EXPECT_EQ(early.status, 1);
    EXPECT_NE(early.output.find("The script was stopped by its host.\n"), std::string::npos);
}

} // namespace
