// Whole programs whose Log output shows the value semantics.
#include <gtest/gtest.h>

#include "RunTestSupport.h"

// Runs a table of complete scripts, one test per row, and compares what they log with the expected
// lines. A row flows from kPrograms through the parameterised fixture to RunScript, while Lines
// turns its compact expected text into the form that Log produces. Rows share no state, so a new
// language rule is covered by adding a row and nothing else.
struct ProgramCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    // Must print the same text on every run. RandomInt therefore logs only whether 1000 draws
    // stayed within -3 to 3, not the draws.
    const char* source;
    // A bar always separates lines, so a program whose output contains one cannot be listed here.
    const char* expected; // Log lines joined by '|'
};

// Expands "8|4" into LogLine("8") followed by LogLine("4"). Two bars in a row give an empty line,
// and an empty text gives one empty line, not none.
static std::string Lines(const char* joined) {
    std::string out, line;
    for (const char* p = joined;; p++) {
        if (*p == '|' || *p == 0) {
            out += LogLine(line);
            line.clear();
            // The end of the text is tested after the line is added, so the last piece needs no
            // closing bar.
            if (!*p) break;
        } else {
            line += *p;
        }
    }
    return out;
}

// Some rows pin down edge rules. In IntegerWrap the largest integer plus 1 becomes the smallest, 1
// << 65 is 2 because the shift count wraps at 64, -8 >> 60 is 15 because zeros are shifted in, and
// -7 / 2 drops the fraction to give -3. In ForIn the loop also visits elements added while it
// runs: 1, 2 and 3 append 3, 4 and 5, so the sum is 15. In BreakContinue, 2 is skipped and 5 stops
// the loop, leaving 0 + 1 + 3 + 4 = 8.
static const ProgramCase kPrograms[] = {
    {"Recursion",
     "int Fib(int n) { if n < 2 { return n; } return Fib(n - 1) + Fib(n - 2); }\n"
     "void Start() { Log(\"%Fib(20)%\"); }",
     "6765"},
    {"IntegerWrap",
     "void Start() { int a = 0x7FFFFFFFFFFFFFFF; a += 1; Log(\"%a%\"); int m = -9223372036854775807 - 1;"
     " Log(\"%m / -1%\"); Log(\"%1 << 65%\"); Log(\"%-8 >> 60%\"); Log(\"%-7 / 2%\"); }",
     "-9223372036854775808|-9223372036854775808|2|15|-3"},
    {"Floats",
     "void Start() { float z = 0.0; float n = z / z; Log(\"%n == n% %n != n% %1.5% %n < n%\");"
     " Log(\"%n:truncate()% %1.0 / z%\"); }",
     "false true 1.500000 false|0 inf"},
    {"Truncate",
     "void Start() { float big = 1000000000000000000000.0; Log(\"%big:truncate()% %(-big):truncate()% "
     "%(2.9):truncate()%\"); }",
     "9223372036854775807 -9223372036854775808 2"},
    {"Strings",
     "void Start() { str s = \"ab\"; s = s + \"cd\" + \"\"; Log(s); Log(\"%s:len()% %s:byte(1)% %s:byte(4)%\");"
     " Log(s:slice(1, 3)); Log(\"[%s:slice(2, 2)%]\"); Log(65:str()); str n; str e = \"\"; Log(\"%n == e% "
     "%n:len()%\"); }",
     "abcd|4 98 -1|bc|[]|A|true 0"},
    {"Lists",
     "void Start() { int[] a = [3, 1, 2]; a:add(7); a:insert(9, 0); Log(\"%a%\"); a:delete(1); Log(\"%a% %a:len()%\");"
     " Log(\"%a:find(7)% %a:find(5)%\"); a:insert_many(1, 2); Log(\"%a%\"); a:delete_many(0, 2); Log(\"%a%\");"
     " int[] e = new int[]; Log(\"%e%\"); a:resize(2); Log(\"%a:first()% %a:last()%\"); }",
     "[ 9, 3, 1, 2, 7 ]|[ 9, 1, 2, 7 ] 4|3 -1|[ 9, 0, 0, 1, 2, 7 ]|[ 0, 1, 2, 7 ]|[]|0 1"},
    {"ForIn",
     "void Start() { int[] a = [1, 2]; int sum = 0; for int x in a { if x < 4 { a:add(x + 2); } sum += x; }"
     " Log(\"%sum% %a%\"); str t = \"\"; for str c in \"xyz\" { t = c + t; } Log(t); }",
     "15 [ 1, 2, 3, 4, 5 ]|zyx"},
    {"Maps",
     "void Start() { int[str] m = new int[str]; str a = \"a\"; str bc = \"bc\"; str zz = \"zz\"; m[a] = 1;"
     " m[\"b\" + \"c\"] = 2; Log(\"%m[bc]% %m[zz]% %m:len()%\");"
     " Log(\"%m:has(a)% %m:delete(a)% %m:delete(a)% %m:len()%\"); str[int] n = [5 = \"five\", -1 = \"minus\"];"
     " Log(n[-1] + n[5]); Log(\"%n:get(3):success()% \" + n:get(5):assert()); }",
     "2 0 2|true true false 1|minusfive|false five"},
    {"Structs",
     "struct P { int x; str name; P next; };\nvoid Start() { P p = new P; p.x = 3; p.name = \"a\";"
     " P q = [x = 4, name = \"b\", next = p]; Log(\"%q.next.x% %q.name%%q.next.name%\"); }",
     "3 ba"},
    {"ErrorValues",
     "err[int] Half(int x) { if x < 0 { return new err[int] \"NEG\"; } return x / 2; }\n"
     "err[int] Twice(int x) { reterr Half(x); return Half(x):assert() * 4; }\n"
     "void Start() { Log(\"%Half(8):assert()% %Half(-1):success()%\"); Log(Half(-1):error());"
     " Log(\"%Twice(4):assert()%\"); Log(Twice(-2):error()); Log(\"%Half(-3):default(7)%\");"
     " if int v in Half(10) { Log(\"%v%\"); } else { Log(\"no\"); } if Half(-1) { Log(\"bad\"); } }",
     "4 false|NEG|8|NEG|7|5"},
    {"Curry",
     "int Sum3(int a, int b, int c) { return a * 100 + b * 10 + c; }\n"
     "void Start() { Log(\"%Sum3:curry(1):curry(2)(3)%\"); }",
     "123"},
    {"Tuples",
     "tuple[int, str] Pair() { return 7, \"seven\"; }\nvoid Start() { int a, str b = Pair(); Log(\"%a% \" + b); }",
     "7 seven"},
    {"AnyType", "void Start() { anytype x = 5; Log(\"%x:cast(int)%\"); anytype y = \"s\"; Log(y:cast(str)); }", "5|s"},
    {"BreakContinue",
     "void Start() { int n = 0; for int i = 0; i < 10; i += 1 { int k = i; if k == 2 { continue; }"
     " if k == 5 { break; } n += k; } Log(\"%n%\"); int j = 0; while true { j += 1; { int u = j; if u > 3 { break; } } "
     "}"
     " Log(\"%j%\"); }",
     "8|4"},
    {"Ternary", "void Start() { int a = 3; Log(\"%1 if a > 2 else 2%\"); Log(\"%a > 5 && a < 2 || a == 3%\"); }",
     "1|true"},
    {"IntType", "inttype Colour { RED = 1; GREEN = 1 << 4; };\nvoid Start() { Colour c = GREEN; Log(\"%c% %RED%\"); }",
     "16 1"},
    {"Tasks",
     "void A() { Log(\"A\"); }\nvoid B() { Log(\"B\"); }\n"
     "void Start() { int a = A:async(); int b = B:async(); int w = await [a, b]; Log(\"%w%\"); w = await [a, b];"
     " Log(\"%w%\"); w = await [a]; Log(\"%w%\"); Log(\"%await new int[]%\"); }",
     "B|2|2|A|1|-1"},
    {"DiscardAndAssertWrappers",
     "int calls;\nint Count() { calls += 1; return calls; }\nbool Yes() { return true; }\n"
     "void Start() { Count:discard()(); int t = Count:discard():async(); int w = await [t];"
     " Yes:assert()(); Log(\"%calls% %w%\"); }",
     "2 1"},
    {"NullStrings",
     "void Start() { str n; str e = \"\"; str j = n + \"x\" + n; Log(j + \"[%n%]\"); Log(\"%n == e% %n:len()%\"); }",
     "x[]|true 0"},
    {"RandomInt",
     "void Start() { assert RandomInt(5, 5) == 5; bool inside = true; for int i = 0; i < 1000; i += 1 {"
     " int r = RandomInt(-3, 3); inside = inside && r >= -3 && r <= 3; }"
     " int wide = RandomInt(-9223372036854775807 - 1, 9223372036854775807); Log(\"%inside%\"); }",
     "true"},
    {"Literals", "void Start() { Log(\"%0x1F% %0b101% %1_000% %0.3% \\x41\\t.\"); }", "31 5 1000 0.300000 A\t."},
};

class ScriptPrograms : public testing::TestWithParam<ProgramCase> {};

TEST_P(ScriptPrograms, PrintsExpectedLines) {
    const ProgramCase& c = GetParam();
    RunResult r = RunScript(c.source);
    EXPECT_EQ(r.status, 0) << r.output;
    // Compares the whole output, so an extra line fails too: ErrorValues would log "bad" if a
    // failed value counted as true in an if.
    EXPECT_EQ(r.output, Lines(c.expected));
}

// The lambda supplies the row's name in place of gtest's default index, so a failure report says
// which program broke.
INSTANTIATE_TEST_SUITE_P(Programs, ScriptPrograms, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });
