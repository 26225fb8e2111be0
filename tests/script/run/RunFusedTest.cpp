// Fused dispatch must be invisible: every program runs to the same output,
// the same errors with the same lines and back traces, and the same budget
// stops as when every instruction runs by its plain handler.
#include <gtest/gtest.h>

#include "RunTestSupport.h"
#include "script/ScriptRunTesting.h"

namespace {

// The fusing switch is global to the process rather than part of a run, so it is set just before
// the script starts and turned back on afterwards. Without that last step, a plain run would leave
// fusing off for the tests that follow.
RunResult RunWith(const std::string& source, bool fusing, uint64_t steps) {
    ScriptQuickenSetFusing(fusing);
    RunResult result = RunScriptWithin(source, 0, steps);
    ScriptQuickenSetFusing(true);
    return result;
}

struct Case {
    const char* name;
    std::string source;
    // Passed on as the step budget. Rows with 0 run without one, so they end by themselves or
    // through their own error.
    uint64_t steps;
    const char* expected; // a line the fused run must print, or null
};

// Runs each program both ways and requires equal status and complete output, so any difference in
// a logged value, an error line, a trace or the point of a budget stop shows up.
void ExpectSameRuns(const Case* cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const Case& c = cases[i];
        RunResult fused = RunWith(c.source, true, c.steps);
        RunResult plain = RunWith(c.source, false, c.steps);
        EXPECT_EQ(fused.status, plain.status) << c.name;
        EXPECT_EQ(fused.output, plain.output) << c.name;
        // Equality alone would also hold if both runs went wrong in the same way, for example if
        // neither compiled. The expected text ties the result to a known outcome.
        if (c.expected) {
            EXPECT_NE(fused.output.find(c.expected), std::string::npos) << c.name << "\n" << fused.output;
        }
    }
}

// A Start that logs `a + (a + (... (innermost)))` nested the given number of times.
std::string Nested(int depth, const std::string& innermost) {
    std::string sum;
    for (int i = 0; i < depth; i++) sum += "(a + ";
    sum += innermost + std::string(depth, ')');
    return "void Start() { int a = 1;\nint b = " + sum + ";\nLog(\"%b%\"); }";
}

} // namespace

// The rows mix where operands come from (locals, constants, values already on the stack) and what
// is done with them, since each mix can take a different fused path. The integer row looks only
// for an escape character, so its sum is checked by comparing the two runs rather than against a
// written number. The float row also shows that dividing by 0.0 gives an infinity and not an
// error.
TEST(ScriptFused, ValuesAgreeWithThePlainInstructions) {
    // Loops fold their results into one number so that a wrong round can be traced. In the first
    // map row the keys read 1, 0, 3, 2, 1, which gives 10321; a missing key reads as 0 or an empty
    // string. In `x += m[list[i]]` one pass adds 1 + 0 + 4000 + 20 + 300 + 50000 = 54321, and two
    // passes give 108642. In the hashed row each round has four equal pairs and one different, so
    // 104 three times is 312.
    const Case cases[] = {
        {"int operands from locals, constants and the stack",
         "void Start() { int a = 7; int b = -3; int s = 0;\n"
         "for int i = -4; i <= 4; i += 1 {\n"
         "  s = s * 3 + (a + i) * (b - 2) - (i + b) + (i * a) - (a - b) * 2;\n"
         "  bool c = i < a && i > b || i <= 0 && i >= -2; bool e = i == 2; bool n = i != b;\n"
         "  if c { s += 1; } if e { s -= 5; } if n { s = s + 2; } if i < 0 { s = s - 1; }\n"
         "  if i > b { s += 11; } if i >= 1 { s -= 13; } if i == a { s = 0; } if i != 3 { s = s + i; }\n"
         "  if (s & 1) == 1 { s += 100; } if a * i <= b { s -= 7; }\n"
         "  s = (s ^ i) + (s | 6) - (a & i) + (i << 3) + (s >> a) + (a ^ b) + (s << 1 >> 2) + ((i | a) & 255); }\n"
         "Log(\"%s%\"); }",
         0, "\x1b"},
        {"float operands from locals, constants and the stack",
         "void Start() { float x = 0.5; float y = -2.0; float s = 0.0;\n"
         "for int i = 0; i < 20; i += 1 {\n"
         "  float f = i:float();\n"
         "  s = s * 0.5 + (x + f) * (y - 1.5) / (f + 1.0) - x * y + f / 4.0 - (x - f);\n"
         "  if f < 3.5 { s += 1.0; } if f > y { s = s - 0.25; } if f <= x { s = s * 2.0; } if f >= 10.0 { s = s / 3.0; }\n"
         "  bool c = x < f && f * x > y; if c { s = s + 0.125; } }\n"
         "Log(\"%s% %x / 0.0% %(0.0 - x) / 0.0%\"); }",
         0, "inf -inf"},
        {"moves, increments and stores keep each slot's kind",
         "void Start() { str a = \"x\"; str b = a; int i = 10; int j = i; i -= 3; j += 4; i = i + 2; j = i - 1;\n"
         "int k = j; k = i + 1; Log(\"%b% %i% %j% %k%\"); }",
         0, "x 9 8 10"},
        {"list items read and stored by local index",
         "void Start() { int[] a = [5, 3, 9, 1]; str[] s = [\"p\", \"q\"]; int i = 0; int j = 3;\n"
         "while a[i] < a[j] + 10 && i < j { int t = a[i]; a[i] = a[j]; a[j] = t; i += 1; j -= 1; }\n"
         "str w = s[i - 1]; s[0] = w; Log(\"%a[0]% %a[1]% %a[2]% %a[3]% %s[0]% %s[1]%\"); }",
         0, "1 9 3 5 q q"},
        {"calls of global functions and their returns",
         "int Fib(int n) { if n < 2 { return n; } return Fib(n - 1) + Fib(n - 2); }\n"
         "void Start() { Log(\"%Fib(15)%\"); }",
         0, "610"},
        {"string maps read by list items: found, missing, built keys, list and map kinds",
         "void Start() { int[str] m = new int[str]; str[str] n = new str[str]; m[\"a\"] = 1; m[\"bb\"] = 2; m[\"\"] = 3;\n"
         "n[\"a\"] = \"x\"; str[] k = [\"a\", \"zz\", \"\", \"b\" + \"b\", \"a\"]; int s = 0; str t = \"\";\n"
         "for int i = 0; i < 5; i += 1 { s = s * 10 + m[k[i]]; t = t + n[k[i]] + \".\"; }\n"
         "Log(\"%s% %t%\"); }",
         0, "10321 x....x."},
        {"`x += m[list[i]]`: found, missing, empty, built and long keys, twice over",
         "void Start() { int[str] m = new int[str]; str l = StringRepeat(\"k\", 40);\n"
         "m[\"a\"] = 1; m[\"bb\"] = 20; m[l] = 300; m[\"\"] = 4000; m[\"q\" + l] = 50000;\n"
         "str[] k = [\"a\", \"zz\", \"\", \"b\" + \"b\", StringRepeat(\"k\", 40), \"q\" + l]; int s = 0;\n"
         "for int r = 0; r < 2; r += 1 { for int i = 0; i < 6; i += 1 { s += m[k[i]]; } }\n"
         "Log(\"%s%\"); }",
         0, "108642"},
        {"string equality of list items: same, different, empty, long, one string twice",
         "void Start() { str l = StringRepeat(\"ab\", 300); str[] a = [\"p\", \"q\", \"\", l, \"r\", l + \"c\"];\n"
         "str[] b = [\"p\", \"qq\", \"\", StringRepeat(\"ab\", 300), \"s\", l + \"d\"]; int same = 0; int differ = 0;\n"
         "for int i = 0; i < 6; i += 1 { if a[i] == b[i] { same = same * 10 + i; }\n"
         "if a[i] != b[i] { differ = differ * 10 + i; } if a[i] == a[i] { same += 100; } }\n"
         "Log(\"%same% %differ%\"); }",
         0, "21323 145"},
        {"string equality of list items, some of them map keys (hashed): same lengths, built texts",
         "void Start() { int[str] m = new int[str]; str[] a = [\"ab\", \"ab\", \"x%1%y\", \"\", \"cd\"];\n"
         "str[] b = [\"ba\", \"a\" + \"b\", \"x1y\", \"\", \"cd\"]; m[a[0]] = 1; m[b[4]] = 2; int same = 0;\n"
         "for int r = 0; r < 3; r += 1 { for int i = 0; i < 5; i += 1 { if a[i] == b[i] { same += 1; }\n"
         "if a[i] != b[i] { same += 100; } } m[a[2]] = 3; }\n"
         "Log(\"%same%\"); }",
         0, "312"},
        {"string equality of list items made afresh each round (interned, collected, interned again), also as map keys",
         "void Start() { int[str] m = new int[str]; int same = 0;\n"
         "for int r = 0; r < 30; r += 1 { str[] a = [\"\", StringRepeat(\"w\", 41)]; str[] b = [\"\", StringRepeat(\"w\", 41)];\n"
         "for int i = 0; i < 40; i += 1 { int p = i - i / 7 * 7; int q = (i + r) - (i + r) / 7 * 7;\n"
         "a:add(\"t%p% of %r%\"); b:add(\"t%q% of %r%\"); }\n"
         "for int k = 0; k < 3; k += 1 { for int i = 0; i < a:len(); i += 1 { if a[i] == b[i] { same += 1; }\n"
         "if a[i] != b[i] { same += 1000; } if a[i] == a[i] { same += 1000000; } } }\n"
         "m[a[r + 2]] = m[b[r + 2]] + 1; }\n"
         "Log(\"%same% %m:len()%\"); }",
         0, "3783000780 30"},
    };
    // The largest total, 3783000780, comes from 30 rounds of 42 items read three times. Comparing
    // an item with itself adds 3780 millions. The pairs match fully only when r is a multiple of
    // 7, in 5 rounds; the other 25 match in two items, giving 3 * (5 * 42 + 25 * 2) = 780 matches
    // and 3 * 25 * 40 = 3000 mismatches, worth 1000 each. The sum does not fit a signed 32-bit
    // integer.
    ExpectSameRuns(cases, sizeof cases / sizeof cases[0]);
}

// A fused sequence covers several instructions, any of which may fail, so the failing one must
// still give its own message and line. Statements are put on separate lines to make a wrong line
// visible.
TEST(ScriptFused, ErrorsInsideFusedSequencesKeepTheirReports) {
    const Case cases[] = {
        {"list read out of range",
         "void Start() {\nint[] a = [1, 2];\nint i = 2;\nint v = a[i];\n}", 0,
         "The index 2 is not valid for the list, which has length 2.\n>> int v = a[i];"},
        {"list store out of range",
         "void Start() {\nint[] a = [1, 2];\nint i = -1;\na[i] = 4;\n}", 0,
         "The index -1 is not valid for the list, which has length 2.\n>> a[i] = 4;"},
        {"list read on the stack out of range",
         "int[] L() { return [7]; }\nvoid Start() {\nint i = 1;\nint v = L()[i];\n}", 0, "\n>> int v = L()[i];"},
        {"null list", "void Start() {\nint[] a;\nint i = 0;\nint v = a[i] + 1;\n}", 0,
         "The list is null.\n>> int v = a[i] + 1;"},
        {"error deep in calls keeps its back trace",
         "int F(int n) {\nif n == 0 { int[] a; int i = 0; return a[i]; }\nreturn F(n - 1) + 1;\n}\n"
         "void Start() {\nLog(\"%F(3)%\");\n}",
         0, "\t__input__:2 in F\n\t__input__:3 in F\n\t__input__:3 in F\n\t__input__:3 in F\n\t__input__:6 in Start\n"},
        {"map read by a list item from a null map",
         "void Start() {\nint[str] m;\nstr[] k = [\"a\"];\nint i = 0;\nint v = m[k[i]];\n}", 0,
         "The map is null.\n>> int v = m[k[i]];"},
        {"map read by a list item out of range",
         "void Start() {\nint[str] m = new int[str];\nstr[] k = [\"a\"];\nint i = 1;\nint v = m[k[i]];\n}", 0,
         "The index 1 is not valid for the list, which has length 1.\n>> int v = m[k[i]];"},
        {"`x += m[list[i]]` from a null map",
         "void Start() {\nint[str] m;\nstr[] k = [\"a\"];\nint i = 0;\nint s = 0;\ns += m[k[i]];\n}", 0,
         "The map is null.\n>> s += m[k[i]];"},
        {"string comparison of list items out of range",
         "void Start() {\nstr[] a = [\"a\"];\nstr[] b = [\"a\"];\nint i = 0;\nint j = 1;\nif a[i] == b[j] { Log(\"x\"); }\n}", 0,
         "The index 1 is not valid for the list, which has length 1.\n>> if a[i] == b[j] { Log(\"x\"); }"},
        {"string comparison of items of a null list",
         "void Start() {\nstr[] a;\nstr[] b = [\"a\"];\nint i = 0;\nif a[i] != b[i] { Log(\"x\"); }\n}", 0,
         "The list is null.\n>> if a[i] != b[i] { Log(\"x\"); }"},
        // Around the 50 stack slots: the innermost pair is a fused sequence.
        {"stack nearly full", Nested(48, "a + a"), 0, "\x1b[0;m"},
        {"stack full", Nested(48, "a * 2"), 0, "\x1b[0;m"},
        {"stack overflow with local operands", Nested(50, "a + a"), 0, "Stack overflow.\n"},
        {"stack overflow with a constant operand", Nested(50, "a - 3"), 0, "Stack overflow.\n"},
    };
    ExpectSameRuns(cases, sizeof cases / sizeof cases[0]);
}

TEST(ScriptFused, BudgetStopsAtTheSameStepAndLine) {
    // Budgets are far below what each program needs, so the stop falls in the middle of the work.
    // F(200) would make 201 calls, which is under the limit of 300 nested calls, so the budget of
    // 100 is what ends it. The logging loop shows its progress before the stop, and both runs must
    // have logged the same lines by then. In the string row, comparing 5000 characters spends
    // steps as well as the jumps.
    const Case cases[] = {
        {"counted loop",
         "void Start() {\nint s = 0;\nfor int i = 0; i < 100000000; i += 1 {\ns += i;\n}\n}", 5000,
         "\x1b[0;33mRuntime error on line 3"},
        {"loop with a block variable",
         "void Start() {\nfloat x = 0.0;\nwhile x < 1000000.0 {\nfloat t = x * 0.5;\nx = x + 1.0;\n}\n}", 5000,
         "\x1b[0;33mRuntime error on line 3"},
        {"recursion",
         "int F(int n) {\nif n <= 0 { return 0; }\nreturn F(n - 1) + 1;\n}\nvoid Start() {\nLog(\"%F(200)%\");\n}", 100,
         "\x1b[0;33mRuntime error on line 3"},
        {"loop that logs as it goes",
         "void Start() {\nint i = 0;\nwhile i != 100000 {\nif (i & 1023) == 0 { Log(\"%i%\"); }\ni += 1;\n}\n}", 3500,
         "2048"},
        {"long strings compared in a loop",
         "void Start() {\nstr[] a = [StringRepeat(\"x\", 5000)];\nstr[] b = [StringRepeat(\"x\", 5000)];\nint i = 0;\n"
         "int n = 0;\nwhile n < 1000000 {\nif a[i] == b[i] { n += 1; }\n}\n}",
         3000, "ran past its budget"},
    };
    // Since the whole output is compared, the stop must fall on the same line with the same trace
    // in both runs: a fused sequence has to charge the budget just as its plain instructions do.
    ExpectSameRuns(cases, sizeof cases / sizeof cases[0]);
}
