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

TEST(ScriptScale, MapsKeepEveryKeyThroughInsertsAndDeletes) {
    // Scattered keys, every third deleted, then every key checked, for int and
    // str keys alike; deleting moves pairs inside the map, reading must not care.
    RunResult r = RunScript(
        "void Start() { int[int] m = new int[int]; int[str] s = new int[str]; int bad = 0;\n"
        " for int i = 0; i < 5000; i += 1 { int k = IntegerModulo(i * 7919, 10007); m[k] = i; s[\"k%k%\"] = i; }\n"
        " for int i = 0; i < 5000; i += 3 { int k = IntegerModulo(i * 7919, 10007); bool a = m:delete(k);"
        " bool b = s:delete(\"k%k%\"); if !a || !b { bad += 1; } }\n"
        " for int i = 0; i < 5000; i += 1 { int k = IntegerModulo(i * 7919, 10007); bool kept = IntegerModulo(i, 3) != "
        "0;\n"
        "  int want = i if kept else 0; if m:has(k) != kept || s:has(\"k%k%\") != kept { bad += 1; }\n"
        "  if m[k] != want || s[\"k%k%\"] != want { bad += 1; } }\n"
        " m[10007] = 1; s[\"\"] = 2; if m[10007] + s[\"\"] != 3 || m:has(10008) { bad += 1; }\n"
        " Log(\"%m:len()% %s:len()% %bad%\"); }");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, LogLine("3334 3334 0"));
}

std::string Repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; i++) out += text;
    return out;
}

TEST(ScriptScale, LongFlatChainsAreNoNesting) {
    // Left-deep chains of every kind of link, far beyond the nesting limit.
    const int n = 100000;
    const struct {
        std::string declarations;
        std::string expression;
        std::string expected;
    } cases[] = {
        {"", "x" + Repeat(" + x", n), "100001"},
        {"", "x" + Repeat(" * 1 - x + x", n), "1"},
        {"", "StringRepeat(\"ab\", 3):len()" + Repeat(" + 1", n), "100006"},
    };
    for (const auto& row : cases) {
        std::string source =
            row.declarations + "\nint f(int x) { return " + row.expression + "; }\nvoid Start() { Log(\"%f(1)%\"); }";
        RunResult r = RunScript(source);
        EXPECT_EQ(r.status, 0) << r.output.substr(0, 300);
        EXPECT_EQ(r.output, LogLine(row.expected)) << row.expected;
    }
    // Conditions chained with && and ||, and a compound assignment whose
    // target holds a chain.
    RunResult logic = RunScript("int g;\nvoid Start() { int x = 1; bool b = x < 2" + Repeat(" && x == 1", n) +
                                Repeat(" || x == 2", n) + "; int[] a = [0]; a[x - 1" + Repeat(" + 0", n) +
                                "] += 5; Log(\"%b% %a[0]%\"); }");
    EXPECT_EQ(logic.status, 0) << logic.output.substr(0, 300);
    EXPECT_EQ(logic.output, LogLine("true 5"));
    // A constant folded from a long chain.
    RunResult constant = RunScript("inttype K { V = 1" + Repeat(" + 1", n) + "; };\nvoid Start() { Log(\"%V%\"); }");
    EXPECT_EQ(constant.status, 0) << constant.output.substr(0, 300);
    EXPECT_EQ(constant.output, LogLine("100001"));
    // Ten thousand interpolations in one string.
    RunResult text =
        RunScript("void Start() { int i = 7; str s = \"" + Repeat("%i%", 10000) + "\"; Log(\"%s:len()%\"); }");
    EXPECT_EQ(text.status, 0) << text.output.substr(0, 300);
    EXPECT_EQ(text.output, LogLine("10000"));
}

} // namespace
