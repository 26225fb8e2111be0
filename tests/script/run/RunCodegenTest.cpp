// Constructs refused by the code generator, and the shapes it must produce.
#include <gtest/gtest.h>

#include "RunTestSupport.h"

namespace {

struct RefusedCase {
    const char* name;
    std::string source;
    // Looked for as a substring of the output; the newline that ends each message pins where it
    // stops.
    const char* message;
};

std::string StructWithFields(int count) {
    std::string source = "struct Big {";
    for (int i = 0; i < count; i++) source += " int f" + std::to_string(i) + ";";
    return source + " };\n";
}

} // namespace

TEST(ScriptCodegen, RefusesWhatOnlyItCanSee) {
    // The struct limit has two rows because `new` and a bracketed initializer are separate ways to
    // build a struct. The inttype rows put the bad arithmetic in a constant; 64 is the first shift
    // count past the allowed range.
    const RefusedCase cases[] = {
        {"string target", "void Start() { str s = \"ab\"; s[0] = \"c\"; }", "Strings cannot be modified.\n"},
        {"argument target", "void F(int a) { a = 2; }\nvoid Start() { F(1); }",
         "Function arguments cannot be modified.\n"},
        {"function target", "void F() { }\nvoid G() { }\nvoid Start() { F = G; }",
         "A value cannot be assigned to this. Try putting a variable name here.\n"},
        {"unused result", "void Start() { int a = 1; a + 1; }", "The result of the expression is unused.\n"},
        {"unused step", "void Start() { for int i = 0; i < 2; i + 1 { } }",
         "The result of the expression is unused.\n"},
        {"break outside a loop", "void Start() { break; }",
         "The \"break\" statement must be contained within a loop.\n"},
        {"continue outside a loop", "void Start() { if true { continue; } }",
         "The \"continue\" statement must be contained within a loop.\n"},
        {"constant division", "inttype I { A = 1 / 0; };\nvoid Start() { I x = A; }", "Integer division by zero.\n"},
        {"constant shift", "inttype I { A = 1 << 64; };\nvoid Start() { I x = A; }",
         "Shift 64 is out of range (0..63).\n"},
        {"struct too large for new", StructWithFields(1001) + "void Start() { Big b = new Big; }",
         "The struct exceeds the maximum number of fields (1000).\n"},
        {"struct too large for an initializer", StructWithFields(1001) + "void Start() { Big b = [f0 = 1]; }",
         "The struct exceeds the maximum number of fields (1000).\n"},
    };
    for (const RefusedCase& c : cases) {
        RunResult r = RunScript(c.source);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
    }
}

TEST(ScriptCodegen, LargestStructAndLoopShapes) {
    RunResult big =
        RunScript(StructWithFields(1000) +
                  "void Start() { Big b = new Big; b.f999 = 3; Big c = [f998 = 4]; Log(\"%b.f999 + c.f998%\"); }");
    // Exactly 1000 fields are still accepted, and fields at the very end of the struct hold their
    // values: 3 + 4 gives 7.
    EXPECT_EQ(big.status, 0) << big.output;
    EXPECT_EQ(big.output, LogLine("7"));
    // Deleting while iterating stops early; continue in for-in advances the counter.
    RunResult loops = RunScript(
        "void Start() { int[] a = [1, 2, 3, 4]; int seen = 0; for int x in a { seen += 1; a:delete_last(); }\n"
        " int odd = 0; for int y in [1, 2, 3, 4, 5] { if y == 2 || y == 4 { continue; } odd += y; }\n"
        " int n = 0; for int i = 0; i < 5; i += 1 { { int k = i; if k == 3 { continue; } } n += 1; }\n"
        " Log(\"%seen% %odd% %n%\"); }");
    EXPECT_EQ(loops.status, 0) << loops.output;
    // After two rounds the list has two items left and the counter is 2, so seen is 2. The odd
    // items give 1 + 3 + 5 = 9. The last loop skips the round with k == 3, leaving n at 4; that
    // continue leaves a nested block and must still reach `i += 1`, or the loop would not end.
    EXPECT_EQ(loops.output, LogLine("2 9 4"));
}

TEST(ScriptCodegen, ErrorOnTheFirstLineEchoesIt) {
    // The second line gives the echo something to stop at: the text after `>>` must end at the
    // first newline.
    RunResult r = RunScript("void Start() { int z = 0; z = 5 / z; }\n// second line");
    EXPECT_EQ(r.output, Header(1) + "Attempted division by zero.\n>> void Start() { int z = 0; z = 5 / z; }\n" +
                            "Back trace:\n\t__input__:1 in Start\n");
}
