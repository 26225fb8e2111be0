/*
 * Builds oversized scripts by repeating fragments, compiles them and pins the compiler's answer
 * around its limits: an ordinary error report above a limit and no diagnostics below it. Repeat
 * supplies the text. The table tests hand their rows to the shared golden check, while the others
 * compare the CompileResult directly. No test leaves state behind for another.
 */
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"
#include "script/ScriptAST.h"

namespace {

// count must not be negative: it is converted to size_t for the reserve, which would then ask for
// a huge size.
std::string Repeat(const std::string& text, int count) {
    std::string out;
    out.reserve(text.size() * count);
    for (int i = 0; i < count; i++) out += text;
    return out;
}

const std::string kNested = "The code is nested too deeply (the maximum is 1000 levels).\n";

TEST(ScriptLimits, DeepNestingIsACleanCompileError) {
    // A hundred times the limit of 1000, so recursion that did not count its levels would risk
    // exhausting the stack.
    const int n = 100000;
    std::string formula =
        "float _E(float x) { return \n\n" + Repeat("(", n) + "x" + Repeat(")", n) + "\n\n; } void Start() { }";
    const GoldenCase cases[] = {
        {formula, 1, Report(formula, 3, kNested)},
        Fails("void Start() { " + Repeat("{", n) + Repeat("}", n) + " }", kNested),
        Fails("void Start() { " + Repeat("if true { ", n) + Repeat("}", n) + " }", kNested),
        Fails("void Start() { bool b; " + Repeat("if b { } else ", n) + "{ } }", kNested),
        Fails("void Start() { int x = " + Repeat("-", n) + "1; }", kNested),
        // A chain nested in itself through its right operands is real nesting.
        Fails("void Start() { int x = " + Repeat("1 + (", n) + "1" + Repeat(")", n) + "; }", kNested),
        Fails("void Start() { int[] a; int b = a" + Repeat("[0]", n) + "; }", kNested),
        Fails("int" + Repeat("[]", n) + " g; void Start() { }", kNested),
        Fails("void Start() { int[] l = " + Repeat("[", n) + Repeat("]", n) + "; }", kNested),
        Fails("void Start() { int a; " + Repeat("a, ", n) + "a = f(); }", kNested),
        Fails("void Start() { f" + Repeat("()", n) + "; }", kNested),
        Fails("void Start() { int x = 1" + Repeat(" if true else 1", n) + "; }", kNested),
    };
    EXPECT_GOLDEN(cases);
}

TEST(ScriptLimits, InheritanceChainsAreBounded) {
    // T0 inherits from T1, T1 from T2 and so on: 5000 links, each to a base that is declared
    // later.
    std::string chain;
    for (int i = 0; i < 5000; i++)
        chain += "inttype T" + std::to_string(i) + " : T" + std::to_string(i + 1) + " { };\n";
    chain += "inttype T5000 { }; void Start() { }";
    CompileResult result = Compile(chain);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.diagnostics.find(kNested), std::string::npos);
    std::string shallow;
    for (int i = 0; i < 200; i++)
        shallow += "inttype T" + std::to_string(i) + " : T" + std::to_string(i + 1) + " { };\n";
    // V belongs to T200, so assigning it to a T0 relates two types that are 200 links apart.
    shallow += "inttype T200 { V = 1; }; void Start() { T0 t = V; }";
    EXPECT_EQ(Compile(shallow).diagnostics, "");
}

TEST(ScriptLimits, StructInitializerFieldCount) {
    auto Program = [](int fields) {
        std::string source = "struct S {";
        for (int i = 0; i < fields; i++) source += " int f" + std::to_string(i) + ";";
        return source + " }; void Start() { S s = [f0 = 1]; }";
    };
    // The cap concerns the initializer, not the declaration: one that sets only f0 is rejected at
    // 1001 fields, while the 20000-field struct in the next test has no initializer and is
    // accepted.
    EXPECT_EQ(Compile(Program(1000)).diagnostics, "");
    std::string over = Program(1001);
    EXPECT_EQ(Compile(over).diagnostics, Report(over, 1, "The struct exceeds the maximum number of fields (1000).\n"));
}

TEST(ScriptLimits, LargeStructsStayFast) {
    // Field lookups in large structs are indexed.
    std::string source = "struct S {";
    for (int i = 0; i < 20000; i++) source += " int f" + std::to_string(i) + ";";
    source += " }; void Start() { S s; int x;";
    // Reading from f19999 down to f0 would cost a linear search about 200 million steps in total.
    // No time is asserted, so a slowdown shows only as a long run.
    for (int i = 0; i < 20000; i++) source += " x = s.f" + std::to_string(19999 - i) + ";";
    source += " x = s.g; }";
    // g comes last, so exactly this report also shows that the 20000 reads before it resolved.
    EXPECT_EQ(Compile(source).diagnostics, Report(source, 1, "The field 'g' is not in the struct 'S'.\n"));
}

TEST(ScriptLimits, OrdinaryDepthsCompile) {
    const GoldenCase cases[] = {
        Compiles("float _E(float x) { return " + Repeat("(", 200) + "x" + Repeat(")", 200) + "; } void Start() { }"),
        Compiles("int f(int x) { return x" + Repeat(" + x", 900) + "; } void Start() { }"),
        Compiles("void Start() { " + Repeat("{", 200) + Repeat("}", 200) + " }"),
        Compiles("void Start() { bool b; " + Repeat("if b { } else ", 150) + "{ } }"),
        Compiles("void Start() { str s = \"" + Repeat("%1%", 900) + "\"; }"),
    };
    EXPECT_GOLDEN(cases);
}

} // namespace
