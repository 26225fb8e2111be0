// Run-time error reports: header, message, echoed source line and back trace,
// checked byte for byte.
#include <gtest/gtest.h>

#include "RunTestSupport.h"

namespace {

struct ErrorCase {
    // Becomes the suffix of the generated test's name, so it must be unique and made of letters,
    // digits or underscores. The test body also compares it to pick out two special rows.
    const char* name;
    const char* body;    // statements of a one-line Start
    const char* message; // the expected message text
};

// Several rows first make a call that just fits, so that only the last call can fail. In "Insert",
// index 1 equals the length and is accepted, then index 3 is past the new length of 2. "Slice"
// accepts the empty range 2..2 before refusing 3..2, and "RandomIntLimits" accepts equal limits
// before refusing 4 below 5. In "DeleteManyRange" the list is emptied and refilled to two items,
// hence 2 - 3 = -1.
const ErrorCase kErrors[] = {
    {"DivisionByZero", "int z = 0; int a = 1 / z;", "Attempted division by zero.\n"},
    {"ListIndex", "int[] a = [1]; int b = a[-1];", "The index -1 is not valid for the list, which has length 1.\n"},
    {"ListNull", "int[] a; a:add(1);", "The list is null.\n"},
    {"ListLengthNull", "int[] a; Log(\"%a:len()%\"); a:delete_all();", "The object is null.\n"},
    {"ListEmpty", "int[] a = new int[]; int b = a:first();", "The list is empty.\n"},
    {"DeleteLastEmpty", "int[] a = new int[]; a:delete_last();", "The list is empty.\n"},
    {"Insert", "int[] a = [1]; a:insert(5, 1); a:insert(5, 3);", "Cannot insert at index 3. The list has length 2.\n"},
    {"InsertManyNegative", "int[] a = [1]; a:insert_many(0, -2);", "The number of items to insert is negative (-2).\n"},
    {"InsertManyRange", "int[] a = [1]; a:insert_many(0, 999999999);",
     "The new length of the list (1 + 999999999 = 1000000000) is out of the supported range (0..1000000000).\n"},
    {"DeleteManyRange", "int[] a = [1, 2]; a:delete_many(0, 2); a:add(1); a:add(2); a:delete_many(1, 3);",
     "The new length of the list (2 - 3 = -1) is out of the supported range (0..1000000000).\n"},
    {"DeleteManyIndex", "int[] a = [1, 2]; a:delete_many(2, 1);",
     "Cannot delete 1 items starting at index 2. The list has length 2.\n"},
    {"DeleteNegative", "int[] a = [1, 2]; a:delete_many(0, -1);", "The number of items to delete is negative (-1).\n"},
    {"ResizeRange", "int[] a = [1]; a:resize(-1);",
     "The new length of the list is out of the supported range (0..1000000000).\n"},
    {"MapNull", "int[int] m; int v = m[1];", "The map is null.\n"},
    {"MapDeleteAllNull", "int[str] m; m:delete_all();", "The object is null.\n"},
    {"StructNull", "P p; int x = p.x;", "The struct is null.\n"},
    {"StructStoreNull", "P p; p.x = 1;", "The struct is null.\n"},
    {"StringIndex", "str s = \"abc\"; str c = s[3];", "Index 3 out of bounds in string 'abc' of length 3.\n"},
    {"Slice", "str s = \"abc\"; str t = s:slice(2, 2); t = s:slice(3, 2);",
     "The slice range (3..2) is invalid for the string of length 3.\n"},
    {"ByteRange", "str s = 256:str();", "The byte 256 is not in the range (0..255).\n"},
    {"Assert", "assert 1 == 2;", "Assertion failed.\n"},
    {"AssertErrorCode", "err[int] e = new err[int] \"BAD\"; int v = e:assert();",
     "Assertion failed.\nThe error code is: 'BAD'.\n"},
    {"AssertNullCode", "int[int] m = new int[int]; int v = m:get(4):assert();",
     "Assertion failed.\nThe error code is: ''.\n"},
    {"AssertNullError", "err[int] e; int v = e:assert();", "Assertion failed. Unknown error.\n"},
    {"AssertStatementError", "err[int] e = new err[int] \"NO\"; assert e;",
     "Assertion failed.\nThe error code is: 'NO'.\n"},
    {"InvalidCast", "anytype a = 5; str s = a:cast(str);", "Invalid cast.\n"},
    {"CastNull", "anytype a; int s = a:cast(int);", "The object is null.\n"},
    {"NullFunction", "F f; f();", "Function pointer was null.\n"},
    {"RandomIntLimits", "int r = RandomInt(5, 5); r = RandomInt(5, 4);",
     "RandomInt() called with maximum limit (4) less than the minimum limit (5).\n"},
};

const char kPrelude[] = "struct P { int x; };\nfunctype void F();\n";

} // namespace

class ScriptErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ScriptErrors, ReportsAtTheFailingLine) {
    const ErrorCase& c = GetParam();
    // The whole function stays on one line so that the echoed source line is exactly this string,
    // whichever statement fails.
    std::string line = std::string("void Start() { ") + c.body + " }";
    RunResult r = RunScript(kPrelude + line);
    EXPECT_EQ(r.status, 1);
    std::string expected = Header(3) + c.message + ">> " + line + "\nBack trace:\n\t__input__:3 in Start\n";
    if (std::string(c.name) == "RandomIntLimits") {
        // The external call has no line of its own: the report names line 0 of "??".
        expected = Header(0, "??") + c.message + "Back trace:\n\t__input__:3 in Start\n";
    }
    // Taking the length of a null list is not an error but gives 0, which is logged before
    // delete_all fails. The log line therefore comes ahead of the report.
    if (std::string(c.name) == "ListLengthNull") expected = LogLine("0") + expected;
    EXPECT_EQ(r.output, expected);
}

// Uses the row's name in place of the default numeric suffix, so a failing message can be found
// and run by name.
INSTANTIATE_TEST_SUITE_P(Messages, ScriptErrors, testing::ValuesIn(kErrors),
                         [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// The trace runs from the innermost call outwards, and each caller is shown at the line of its
// pending call: Div at 2, Twice at 4, Start at 7. The echoed line keeps its leading tab.
TEST(ScriptErrorReport, BackTraceNamesEveryCaller) {
    RunResult r = RunScript(
        "int Div(int a, int b) {\n"
        "\treturn a / b;\n"
        "}\n"
        "int Twice(int a) { return Div(a, 0) * 2; }\n"
        "void Start() {\n"
        "\tLog(\"x\");\n"
        "\tint c = Twice(1);\n"
        "}\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, LogLine("x") + Header(2) + "Attempted division by zero.\n>> \treturn a / b;\n" +
                            "Back trace:\n\t__input__:2 in Div\n\t__input__:4 in Twice\n\t__input__:7 in Start\n");
}

TEST(ScriptErrorReport, BackTraceOverflowOnThe301stCall) {
    // R(0) is the first call, so R(299) is the 300th and its attempt to call R(300) is the 301st,
    // which is refused. The report is placed at that call, with R(299) as the innermost entry.
    RunResult r = RunScript("void R(int n) { R(n + 1); }\nvoid Start() { R(0); }");
    EXPECT_EQ(r.status, 1);
    std::string head = Header(1) + "Back trace overflow.\n>> void R(int n) { R(n + 1); }\nBack trace:\n";
    // Must stop the test on a mismatch: with output shorter than the head, the substr call below
    // would throw instead of reporting a plain failure.
    ASSERT_EQ(r.output.substr(0, head.size()), head);
    std::string trace = r.output.substr(head.size());
    std::string inR = "\t__input__:1 in R\n";
    std::string expected;
    for (int i = 0; i < 300; i++) expected += inR; // the failing call and 299 callers in R
    expected += "\t__input__:2 in Start\n";
    EXPECT_EQ(trace, expected);
}

TEST(ScriptErrorReport, AssertingFunctionValueReturningFalse) {
    // The report belongs to the function that returned false, so its line is echoed and it heads
    // the trace, with the asserting call in Start below it.
    RunResult r = RunScript("bool No() { return false; }\nvoid Start() { No:assert()(); }");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output,
              Header(1) + "Return value was false on an asserting function pointer.\n" +
                  ">> bool No() { return false; }\nBack trace:\n\t__input__:1 in No\n\t__input__:2 in Start\n");
}

TEST(ScriptErrorReport, EvaluationStackOverflowIsOneReportWithItsLine) {
    // Sixty nested additions need more than the 50 stack slots, whatever the
    // innermost operand is: a literal, a local or a global.
    const struct {
        const char* operand;
        const char* declarations;
    } cases[] = {{"1", ""}, {"a", "int a = 1; "}, {"g", ""}};
    for (const auto& row : cases) {
        std::string line = "int g; void Start() { ";
        line += row.declarations;
        line += "int b = ";
        const std::string operand = row.operand;
        for (int i = 0; i < 60; i++) line += "(" + operand + " + ";
        line += operand + std::string(60, ')') + "; }";
        RunResult r = RunScript(line);
        EXPECT_EQ(r.status, 1) << row.operand;
        // Comparing the whole output, not just searching it, is what shows that the overflow is
        // reported once.
        EXPECT_EQ(r.output, Header(1) + "Stack overflow.\n>> " + line + "\nBack trace:\n\t__input__:1 in Start\n")
            << row.operand;
    }
}

TEST(ScriptErrorReport, StartEndingWithATaskStillReady) {
    // A is started but not awaited, so it is still ready when Start returns. That is a failure
    // even though no statement went wrong, and the report carries no line, echo or trace.
    RunResult r = RunScript("void A() { }\nvoid Start() { int a = A:async(); }");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "\x1b[0;33mGeneral error:\x1b[0m\nScript ended with unfinished tasks.\n");
}

TEST(ScriptErrorReport, DeadlockListsEveryTask) {
    // IDs follow creation order: Start is 0, A is 1 and B is 2, so the literal in `await [2]`
    // names B and the one in `await [1]` names A. In the listing, "2 blocks 0, 1" means that tasks
    // 0 and 1 wait for task 2. Tasks are listed from the highest ID down.
    RunResult r = RunScript(
        "void Start() { int a = A:async(); int b = B:async(); int w = await [a, b]; }\n"
        "void A() { int w = await [2]; }\n"
        "void B() { int w = await [1]; }\n");
    EXPECT_EQ(r.status, 1);
    // Start waits for both; B runs first and waits for A; A waits for B.
    std::string expected = Header(2) + "No tasks can run if this task (ID 1) starts waiting.\n" +
                           ">> void A() { int w = await [2]; }\nBack trace:\n\t__input__:2 in A\n" + "All tasks:\n" +
                           "\t2 blocks 0, 1\n\t\t__input__:3 in B\n" + "\t1 blocks 0, 2\n\t\t__input__:2 in A\n" +
                           "\t0 blocks \n\t\t__input__:1 in Start\n";
    EXPECT_EQ(r.output, expected);
}

TEST(ScriptErrorReport, LineZeroWithoutALineEntry) {
    RunResult r = RunScript("void Start() { int a = RandomInt(2, 1); }");
    // Only the header is compared here; the full report for such a call is checked by the
    // RandomIntLimits row.
    EXPECT_EQ(r.output.substr(0, Header(0, "??").size()), Header(0, "??"));
}

TEST(ScriptErrorReport, SpawnedTaskTraceStopsAtItsStart) {
    // Start is waiting for T when T fails, yet it must not appear in the trace: a task's trace
    // covers its own calls, not the task that started or awaits it.
    RunResult r =
        RunScript("void T() { int z = 0; int a = 1 / z; }\nvoid Start() { int t = T:async(); int w = await [t]; }");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, Header(1) + "Attempted division by zero.\n>> void T() { int z = 0; int a = 1 / z; }\n" +
                            "Back trace:\n\t__input__:1 in T\n");
}

TEST(ScriptErrorReport, DeadlockWhenATaskEndsWakingNobody) {
    // Start (0) waits for B (2) and B waits for Start, while A (1) can still run. When A ends,
    // nobody was waiting for it and the other two block each other, so the deadlock is found at
    // that point and reported under A's ID. A is finished and so is missing from the task list.
    RunResult r = RunScript(
        "void Start() { int a = A:async(); int b = B:async(); int w = await [b]; }\n"
        "void A() { }\n"
        "void B() { int w = await [0]; }\n");
    EXPECT_EQ(r.status, 1);
    // The ended task has no line and no trace of its own.
    EXPECT_EQ(r.output, Header(0, "??") + "No tasks can run if this task (ID 1) starts waiting.\nBack trace:\n" +
                            "All tasks:\n\t2 blocks 0\n\t\t__input__:3 in B\n\t0 blocks 2\n\t\t__input__:1 in Start\n");
}
