// The base library is compiled once and reused: every run must still see what
// a fresh compile gives, whatever ran before it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RunTestSupport.h"
#include "script/ScriptCompiler.h"
#include "script/ScriptDiagnostics.h"
#include "script/ScriptRunTesting.h"

namespace {

RunResult RunWithOptions(const std::string& source, uint32_t options, uint64_t budget = 0) {
    ScriptRunRequest request;
    request.source = source.data();
    request.length = source.size();
    request.options = options;
    request.memoryBudget = budget;
    RunResult result;
    result.status = ScriptRunCaptured(&request, &result.output);
    return result;
}

TEST(ScriptRunRepeat, RunsInARowGiveIdenticalOutput) {
    const std::string programs[] = {
        // Base library calls, globals and Initialise.
        "int g;\nvoid Initialise() { g = 4; }\n"
        "void Start() { Log(StringTrim(\"  a  \")); Log(\"%IntegerClamp(g, 0, 3)%\"); }",
        // A failure inside the base library names its module and line.
        "void Start() { IntegerClamp(0, 2, 1); }",
        // Compile errors in the main module, one against a base declaration.
        "void Start() { int a = ; }",
        "str StringTrim(str s) { return s; } void Start() {}",
        "void Start() { Log(NoSuchFunction(1)); }",
        // A run-time error in the main module after base code.
        "void Start() { int[] a = new int[]; Log(StringTrim(\" x \")); a[3] = 1; }",
    };
    std::vector<RunResult> first;
    for (const std::string& source : programs) first.push_back(RunScript(source));
    EXPECT_EQ(first[0].status, 0) << first[0].output;
    EXPECT_NE(first[1].output.find("__base_module__"), std::string::npos) << first[1].output;
    for (size_t i = 2; i < 5; i++) EXPECT_EQ(first[i].status, 1) << programs[i];
    // Every program again after every other, including after compile errors and
    // a run with the formula option (a different compile of the library).
    for (int round = 0; round < 2; round++) {
        for (size_t before = 0; before < std::size(programs); before++) {
            for (size_t i = 0; i < std::size(programs); i++) {
                RunScript(programs[before]);
                if (round) RunWithOptions("void Start() { }", 1);
                RunResult again = RunScript(programs[i]);
                EXPECT_EQ(again.status, first[i].status) << programs[i];
                EXPECT_EQ(again.output, first[i].output) << "after: " << programs[before];
                EXPECT_EQ(ScriptRunCountedBytesLeft(), 0u);
            }
        }
    }
}

TEST(ScriptRunRepeat, MemoryBudgetFailuresRepeat) {
    // Budgets around what the library's globals and code take: the first
    // failing point must be the same on every run.
    const std::string source = "void Start() { Log(StringTrim(\" a \")); }";
    for (uint64_t budget = 1024; budget <= 65536; budget *= 2) {
        RunResult first = RunScript(source, budget);
        RunResult second = RunScript(source, budget);
        EXPECT_EQ(first.status, second.status) << budget;
        EXPECT_EQ(first.output, second.output) << budget;
    }
}

TEST(ScriptRunRepeat, EveryBudgetFailureReleasesWhatItCounted) {
    // Every budget from too small to enough: whichever allocation fails first
    // (entries, globals, code, locals, strings), the run must give back every
    // byte it counted. A thousand globals make the main module's global block
    // grow by more than the sweep's step.
    std::string source;
    for (int i = 0; i < 1000; i++) source += "int g" + std::to_string(i) + ";\n";
    source += "str s;\nvoid Start() { s = StringRepeat(\"ab\", 20); g7 = 7; Log(\"%s%%g7%\"); }";
    bool succeeded = false;
    for (uint64_t budget = 1024; !succeeded && budget < (4u << 20); budget += 1000) {
        RunResult r = RunScript(source, budget);
        succeeded = r.status == 0;
        ASSERT_EQ(ScriptRunCountedBytesLeft(), 0u) << budget << "\n" << r.output;
    }
    EXPECT_TRUE(succeeded);
}

TEST(ScriptRunRepeat, ReusedLibraryChecksLikeAFreshCompile) {
    // A compile with an arena limit compiles the library afresh: its messages
    // must match the reused library's.
    const char* sources[] = {
        "void Start() { Log(StringTrim(\" a \")); }",
        "str StringTrim(str s) { return s; } void Start() {}",
        "void Start() { int a = StringTrim(\"x\"); }",
        "void Start() { IntegerClamp(1, 2); }",
    };
    for (uint32_t options = 0; options < 2; options++) {
        for (const char* source : sources) {
            ScriptCompileRequest request;
            request.source = source;
            request.length = strlen(source);
            request.options = options;
            std::string reused, fresh;
            int reusedStatus = ScriptCheckSourceCaptured(&request, &reused);
            request.arenaLimitInBytes = 64 * kScriptArenaBlockSize;
            int freshStatus = ScriptCheckSourceCaptured(&request, &fresh);
            EXPECT_EQ(reusedStatus, freshStatus) << source;
            EXPECT_EQ(reused, fresh) << source;
        }
    }
}

} // namespace
