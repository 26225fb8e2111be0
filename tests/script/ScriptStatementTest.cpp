/*
 * Pins the checks made on statements after parsing: type agreement in assignments, conditions,
 * loops and returns, the rules for tuples and error values, constant inttype values, and whether a
 * function with a result returns on its paths. Both tests are tables of scripts with the expected
 * outcome. Rows about types expect a message followed by a detail line, which Given or Versus
 * builds; the messages used repeatedly are constants.
 */
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

namespace {

// Detail line for a check on a single type, as when a condition has the wrong type: Given("int")
// yields "Given type 'int'" and a newline.
std::string Given(const std::string& type) { return "Given type '" + type + "'\n"; }
// The order matters: the declared or left-hand type comes first and the type of the expression
// second. For int x = "a" that is 'int' vs 'str', and swapping the arguments would make the row
// fail.
std::string Versus(const std::string& a, const std::string& b) { return "'" + a + "' vs '" + b + "'\n"; }

const char kAssign[] = "The type of the variable being assigned does not match the expression.\n";
// Used where a block exists but its end can be reached without a return, including an if whose
// else is present but whose own branch falls through.
const char kBlock[] = "This block needs to end with a return statement.\n";
// Used where the else itself is missing, also at the end of an "else if" chain.
const char kElse[] =
    "This function returns a value, so this if statement needs an else block which ends with a return statement.\n";
// Covers one value, several values and reterr in a void function. In a function returning a plain
// int, reterr gets a different message.
const char kVoidValue[] =
    "The function does not return a value ('void'), but the return statement has a return value.\n";

TEST(ScriptStatements, ChecksGolden) {
    // Function returning a str and an int, put in front of rows that need a tuple. It stays on the
    // same line as the rest, so it does not shift the reported line.
    const char* kPair = "tuple[str, int] P() { return \"a\", 1; } ";
    // Captures kPair by reference; it is used only while the table below is being built, within
    // the lifetime of kPair.
    auto P = [&](const std::string& rest) { return std::string(kPair) + rest; };
    // An if or assert takes a bool or an error value, whereas while and for conditions take only a
    // bool. A plain int is accepted where err[int] is expected, both in "err[int] e = 1" and in
    // "return 5". Adding with "x += "a"" is reported as a binary operator mismatch, since it is
    // treated as x + "a". Tuple values are counted from 1, so the int of P() is value 2. Inttype
    // values must be built from literals: even "B = A" is refused although A is itself a constant.
    const GoldenCase cases[] = {
        FailsTypes("void Start() { int x = \"a\"; }", kAssign, Versus("int", "str")),
        FailsTypes("void Start() { int x; str y = \"a\"; x = y; }", kAssign, Versus("int", "str")),
        FailsTypes("void Start() { int x; x += \"a\"; }",
                   "The expression on the left and right side of a binary operator must have the same type.\n",
                   Versus("int", "str")),
        Compiles(P("void Start() { str a; int b; a, b = P(); str c, int d = P(); int e, int f; }")),
        FailsTypes(P("void Start() { int a; int b; a, b = P(); }"), kAssign,
                   Versus("tuple[int, int]", "tuple[str, int]")),
        Fails("void Start() { int a, int b = 5; }",
              "You can only use '=' in the declaration group with a function that returns a tuple.\n"),
        Fails(P("void Start() { str a, int b, int c = P(); }"),
              "The number of declarations in the group does not match the number of values in the tuple.\n"),
        FailsTypes(P("void Start() { str a, str b = P(); }"),
                   "The type of value 2 in the tuple does not match the declaration type.\n", Versus("str", "int")),
        FailsTypes("void Start() { if 1 { } }",
                   "The expression used for the condition must evaluate to a boolean or error value.\n", Given("int")),
        Compiles("void Start() { err[int] e = 1; if e { } if true { } else { } assert e; assert true; }"),
        FailsTypes("void Start() { if int v in 5 { } }",
                   "The expression used for the condition must evaluate to a error type.\n", Given("int")),
        FailsTypes("void Start() { if str v in StringParseInteger(\"1\") { } }",
                   "The variable declaration type must match the error value.\n", Versus("str", "int")),
        Compiles("void Start() { if int v in StringParseInteger(\"1\") { Log(\"%v%\"); } else { } }"),
        FailsTypes("void Start() { while 1 { } }",
                   "The expression used for the condition must evaluate to a boolean.\n", Given("int")),
        FailsTypes("void Start() { err[int] e; while e { } }",
                   "The expression used for the condition must evaluate to a boolean.\n", Given("err[int]")),
        FailsTypes("void Start() { for int i = 0; i; i += 1 { } }",
                   "The expression used for the condition must evaluate to a boolean.\n", Given("int")),
        Compiles("void Start() { for str c in \"abc\" { } int[] l; for int i in l { } }"),
        FailsTypes("void Start() { for int c in \"abc\" { } }",
                   "The variable on the left of 'in' must be a 'str' when iterating over a string.\n", Given("int")),
        FailsTypes("void Start() { str[] l; for int s in l { } }",
                   "The variable on the left of 'in' must match the type of the items in the list on the right.\n",
                   Versus("int", "str")),
        FailsTypes("void Start() { for int i in 5 { } }",
                   "The expression on the right of 'in' must be a list or string.\n", Given("int")),
        Fails("int f() { return; } void Start() {}",
              "The function returns a value, but the return statement does not specify a return value.\n"),
        Fails("void Start() { return 1; }", kVoidValue),
        Fails("void Start() { return 1, 2; }", kVoidValue),
        FailsTypes("int f() { return \"a\"; } void Start() {}",
                   "The type of the expression does not match the return type of the function.\n",
                   Versus("int", "str")),
        FailsTypes("tuple[int, str] f() { return 1, 2; } void Start() {}",
                   "The type of the expression does not match the declared return type of the function.\n",
                   Versus("tuple[int, str]", "tuple[int, int]")),
        Compiles("err[int] f() { return 5; } void Start() {}"),
        Fails("void Start() { reterr StringParseInteger(\"1\"); }", kVoidValue),
        Fails("int f() { reterr StringParseInteger(\"1\"); return 1; } void Start() {}",
              "'reterr' can only be used in functions that return an error value.\n"),
        FailsTypes("err[int] f() { reterr 5; return 1; } void Start() {}", "The expression must be an error value.\n",
                   Given("int")),
        Compiles("err[int] f() { reterr StringParseFloat(\"1\"); return 1; } void Start() {}"),
        FailsTypes("void Start() { assert 1; }", "The asserted expression must evaluate to a boolean or error value.\n",
                   Given("int")),
        Fails("int k; inttype I { A = k; }; void Start() {}", "The expression is not a constant integer.\n"),
        Fails("inttype I { A = 1; B = A; }; void Start() {}", "The expression is not a constant integer.\n"),
        Compiles("inttype I { A = 1 << 4 | 3 & ~2 ~| 5 - -1 * 2 / 1; B = 0; }; void Start() { I i = A; }"),
        // A constant used before its inttype's declaration still has the inttype.
        Compiles("void Start() { Colour c = RED; } inttype Colour { RED = 1; };"),
    };
    EXPECT_GOLDEN(cases);
}

// A function with a result must not be able to run off its end. The check follows the structure of
// the code and does not evaluate variables, so "if b" with "else if !b" still needs a final else.
TEST(ScriptStatements, ReturnPathsGolden) {
    // "while true" counts as an ending unless it has a break of its own; a break in an inner loop
    // leaves only that loop, so the outer one still never finishes. A return inside a for does not
    // count, as the body might not run. "assert false" ends a path but "assert true" does not. A
    // reterr alone is not enough either, because execution goes on when there is no error. An if
    // counts only when both branches end, and nested plain blocks are looked through.
    const GoldenCase cases[] = {
        Compiles("int f() { while true { } } void Start() {}"),
        Fails("int f() { while true { break; } } void Start() {}", kBlock),
        Compiles("int f() { while true { for int i = 0; i < 3; i += 1 { break; } } } void Start() {}"),
        Compiles("int f() { while true { int[] l; for int i in l { break; } while true { break; } } } void Start() {}"),
        Fails("int f(bool b) { if b { return 1; } } void Start() {}", kElse),
        Compiles("int f(bool b) { if b { return 1; } else { return 2; } } void Start() {}"),
        Compiles(
            "int f(bool b) { if b { return 1; } else if !b { return 2; } else { assert false; } } void Start() {}"),
        Fails("int f(bool b) { if b { return 1; } else if !b { return 2; } } void Start() {}", kElse),
        Fails("int f(bool b) { if b { } else { return 2; } } void Start() {}", kBlock),
        Compiles("int f() { assert false; } void Start() {}"),
        Fails("int f() { assert true; } void Start() {}", kBlock),
        Fails("int f() { } void Start() {}", kBlock),
        Compiles("int f() { { { return 1; } } } void Start() {}"),
        Compiles("int f() { if int v in StringParseInteger(\"1\") { return v; } else { return 0; } } void Start() {}"),
        Fails("err[int] f() { reterr StringParseInteger(\"1\"); } void Start() {}", kBlock),
        Fails("int f() { for int i = 0; i < 2; i += 1 { return 1; } } void Start() {}", kBlock),
        Fails("int f() {\n  int x = 1;\n}\nvoid Start() {}", kBlock),
    };
    EXPECT_GOLDEN(cases);
}

} // namespace
