/*
 * Pins the trees the parser builds and the messages it gives for syntax mistakes. Shape turns a
 * subtree into a string, StatementShape compiles one statement inside a small program and returns
 * the shape of its node, or the diagnostics if the compile fails, and TreeShapes compares those
 * strings with a table. The message test needs no tree: it lists sources with the report expected
 * for them. StatementShape works through a diagnostics sink and a compile that outlive the call
 * unless undone, so it releases the compile and clears the sink before it returns.
 */
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"
#include "script/ScriptDiagnostics.h"

namespace {

// Compact spelling of a subtree: (kind child...), names and literals by text.
std::string Shape(const ASTNode* node) {
    // The kind is printed as its enum number, so inserting or reordering ASTKind values changes
    // the expected strings in TreeShapes. For "y + 1" the result is "(20 (66 y) (4 1))": the
    // addition, then the identifier and the number as its children.
    std::string out = "(" + std::to_string(node->kind);
    // Only these three kinds print their token. Operator and method names do not show, so
    // "abc":len() gives "(47 (3 abc) (62))" with no trace of "len". An empty string literal still
    // prints the separating space, as "(3 )".
    if (node->kind == ASTKindExpressionIdentifier || node->kind == ASTKindNumberLiteral ||
        node->kind == ASTKindStringLiteral)
        out += " " + std::string(node->token.text, node->token.length);
    // Children are a linked list through next, printed in source order; recursion depth equals
    // tree depth, which is small for the statements used here.
    for (const ASTNode* child = node->firstChild; child; child = child->next) out += " " + Shape(child);
    return out + ")";
}

// The shape of the only statement of f in "void f() { <statement> } ...".
std::string StatementShape(const std::string& statement, const std::string& declarations = "") {
    // Start is appended because a program without it is rejected. The declarations must not define
    // f or Start themselves, since a second use of the name would be a compile error.
    std::string source = declarations + " void f() { " + statement + " } void Start() {}";
    ScriptCompileRequest request;
    request.source = source.data();
    request.length = source.size();
    std::string diagnostics;
    // The lambda captures nothing, so that it can convert to a plain function pointer; the string
    // to append to travels through the user pointer instead.
    ScriptDiagnosticsSetSink(
        [](void* user, const char* text, size_t length) { ((std::string*)user)->append(text, length); }, &diagnostics);
    ScriptModule* module = nullptr;
    std::string shape;
    // This is a full compile, not just a parse, so the statement's names must resolve and its
    // types must match before a tree is available.
    if (ScriptCompileProgram(&request, &module)) {
        for (ASTNode* declaration = module->root->firstChild; declaration; declaration = declaration->next) {
            if (declaration->kind == ASTKindFunction && ASTTokenIs(declaration->token, "f")) {
                // The second child of the function node holds the body, and the block of
                // statements is that node's first child. A change to how function nodes are laid
                // out has to be followed here.
                ASTNode* block = declaration->firstChild->next->firstChild;
                // The statement must not be empty: the loop below reads last->next without a null
                // check. With several statements the final one is returned.
                ASTNode* last = block->firstChild;
                while (last->next) last = last->next;
                shape = Shape(last);
            }
        }
    } else {
        // Returning the report in place of a shape makes the failed comparison print why the
        // statement did not compile.
        shape = diagnostics;
    }
    // The shape is a string of its own by now, so nothing of the module's tree is read after this
    // call.
    ScriptCompileRelease();
    // The sink still holds the address of the local diagnostics string, so leaving it set would
    // let a later report write to a dead object.
    ScriptDiagnosticsSetSink(nullptr, nullptr);
    return shape;
}

TEST(ScriptParser, TreeShapes) {
    // Names the rows rely on: numbers in x, y, a, b and e, conditions in c and d, a function with
    // one argument in g, and one returning two values in t for the "a, b = t();" row.
    const char* declarations =
        "int x; int y; int a; int b; bool c; bool d; int e; int g(int v) { return v; } tuple[int, int] t() { return 1, "
        "2; }";
    // Nesting shows precedence: in "x = 1 + 2 * 3 - 4 / 5;" the subtraction 21 is outermost,
    // holding the addition 20 on its left and the division 23 on its right. Ternaries nest to the
    // right, each as value, condition, alternative. Some forms are rewritten: "a += b;" gives the
    // same tree as "a = a + b;", and a trailing comma in a list adds no child.
    struct Row {
        // Bodies become blocks of kind 65 even without braces, so "while c;" ends in an empty
        // (65). An "else if" is an if node inside such a block, and if and for statements are
        // themselves wrapped in one.
        const char* statement;
        // Interpolated strings nest to the left. "x=%x%, y=%y%" first joins "x=", x and ", y="
        // into an inner node 70, then an outer 70 adds y and the empty text after the last percent
        // sign.
        const char* shape;
    } rows[] = {
        {"x = y + 1;", "(32 (66 x) (20 (66 y) (4 1)))"},
        {"a += b;", "(32 (66 a) (20 (66 a) (66 b)))"},
        {"x = 1 + 2 * 3 - 4 / 5;", "(32 (66 x) (21 (20 (4 1) (22 (4 2) (4 3))) (23 (4 4) (4 5))))"},
        {"c = 1 << 2 < 3 == c && d || !c;",
         "(32 (66 c) (41 (40 (38 (35 (49 (4 1) (4 2)) (4 3)) (66 c)) (66 d)) (48 (66 c))))"},
        {"x = a | b ~| a & b;", "(32 (66 x) (51 (66 a) (54 (66 b) (52 (66 a) (66 b)))))"},
        {"x = a if c else b if d else e;", "(32 (66 x) (88 (66 a) (66 c) (88 (66 b) (66 d) (66 e))))"},
        {"x = -g(1) - ~a;", "(32 (66 x) (21 (24 (67 (66 g) (62 (4 1)))) (53 (66 a))))"},
        {"x = (a + b) * 2;", "(32 (66 x) (22 (20 (66 a) (66 b)) (4 2)))"},
        {"int[] l = [1, 2, ];", "(68 (72 (193)) (74 (4 1) (4 2)))"},
        {"str s = \"x=%x%, y=%y%\";", "(68 (200) (70 (70 (3 x=) (66 x) (3 , y=)) (66 y) (3 )))"},
        {"err[int] r = new err[int] \"INVALID_FORMAT\";", "(68 (215 (193)) (208 (215 (193)) (3 INVALID_FORMAT)))"},
        {"int n = \"abc\":len();", "(68 (193) (47 (3 abc) (62)))"},
        {"for int i = 0; i < 10; i += 1 { }",
         "(65 (192 (68 (193) (86)) (35 (66 i) (4 10)) (32 (66 i) (20 (66 i) (4 1))) (65)))"},
        {"for str s in \"abc\" { }", "(65 (80 (68 (200)) (3 abc) (65)))"},
        {"if c x = 1; else if d x = 2; else x = 3;",
         "(65 (190 (66 c) (65 (32 (66 x) (4 1))) (65 (190 (66 d) (65 (32 (66 x) (4 2))) (65 (32 (66 x) (4 "
         "3)))))))"},
        {"while c;", "(191 (66 c) (65))"},
        {"a, b = t();", "(32 (79 (66 a) (66 b)) (67 (66 t) (62)))"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the statement is printed to tell
    // which row it was.
    for (const Row& row : rows) EXPECT_EQ(StatementShape(row.statement, declarations), row.shape) << row.statement;
}

// Many rows use undeclared names or leave out a needed return, yet expect only the syntax message.
// "int x = a.1;" reports the missing field name although a does not exist, so syntax errors must
// be reported ahead of name and return checks.
TEST(ScriptParser, MessagesGolden) {
    // One type here and 20 more from the loop make 21, one above the tuple maximum.
    std::string tuple21 = "tuple[int";
    for (int i = 0; i < 20; i++) tuple21 += ", int";
    tuple21 += "] f() { } void Start() {}";
    // a0 plus a1 to a20 makes 21 arguments, one too many.
    std::string arguments21 = "void f(int a0";
    for (int i = 1; i < 21; i++) arguments21 += ", int a" + std::to_string(i);
    arguments21 += ") { } void Start() {}";
    // a0 to a19 makes exactly 20 arguments, the largest count accepted, so the pair of rows pins
    // both sides of the limit.
    std::string arguments20 = "void f(int a0";
    for (int i = 1; i < 20; i++) arguments20 += ", int a" + std::to_string(i);
    arguments20 += ") { } void Start() {}";
    // Small differences choose the message. In "[a = b = c]" the first '=' separates key and
    // value, so it is the second that counts as an assignment. A list starting with a plain value
    // rejects a later pair, while one starting with a pair rejects a later plain value. "int[5]"
    // is reported as a list type, but "int[str g" as a map type, because a type follows the
    // bracket. A comment marker inside "%a // b%" does not hide the rest: it still counts as
    // several expressions.
    const GoldenCase cases[] = {
        Fails("void Start() { int x = (1 + 2; }", "Expected a matching closing bracket.\n"),
        Fails("void Start() { int[] a; int x = a[1; }", "Expected a matching closing bracket.\n"),
        Fails("void Start() { int x = ; }",
              "Expected an expression. Expressions can start with a variable identifier, a string literal, a "
              "number, 'await', 'new', '-', '!', '[' or '('.\n"),
        Fails("void Start() { if x return 1; }",
              "Expected an expression. Expressions can start with a variable identifier, a string literal, a "
              "number, 'await', 'new', '-', '!', '[' or '('.\n"),
        Fails("void Start() { int x = a.1; }", "Expected an identifier for the struct field after '.'.\n"),
        Fails("void Start() { int x = a:1(); }", "Expected an identifier for the operation name after ':'.\n"),
        Fails("void Start() { int x = a:cast int; }", "Expected a '(' before the type to cast to.\n"),
        Fails("void Start() { int x = a:cast(int; }", "Expected a ')' after the type to cast to.\n"),
        Fails("void Start() { int x = 1 if true; }", "Expected \"else\" for the ternary operator.\n"),
        Fails("void Start() { f(x = 1); }", "Variable assignment is not allowed within an expression.\n"),
        Fails("void Start() { int[] l = [x = 1]; int y = [a = b = c]; }",
              "Variable assignment is not allowed within an expression.\n"),
        Fails("void Start() { Log(\"%a b%\"); }", "String interpolation contains multiple expressions.\n"),
        Fails("void Start() { Log(\"%a // b%\"); }", "String interpolation contains multiple expressions.\n"),
        Fails("void Start() { int[] l = [1 2]; }", "Expected a comma between initializer items.\n"),
        Fails("void Start() { int[str] m = [a = 1, 2]; }", "Expected an equals sign after the key.\n"),
        Fails("void Start() { int[] l = [1, a = 2]; }", "Expected \"<key> = <value>\" in struct/map initializer.\n"),
        Fails("void Start() { int n = \"a\":len; }", "Expected a '(' to start the list of arguments.\n"),
        Fails("void Start() { Log(\"a\" \"b\"); }", "Expected a comma to separate function arguments.\n"),
        Fails("void f(int a int b) { } void Start() {}", "Expected a comma to separate function arguments.\n"),
        Fails("void f(1 a) { } void Start() {}", "Expected a type. This can be a builtin type or an identifier.\n"),
        Fails("void f(void a) { } void Start() {}", "The 'void' type is not allowed here.\n"),
        Fails("void f(tuple[int, int] a) { } void Start() {}", "The 'tuple' type is not allowed here.\n"),
        Fails("err int g; void Start() {}", "Expected a '[' after 'err'.\n"),
        Fails("err[int g; void Start() {}", "Expected a ']' after the type of 'err'.\n"),
        Fails("err[err[int]] g; void Start() {}", "Error types cannot be nested.\n"),
        Fails("tuple int f() { } void Start() {}", "Expected a '[' after 'tuple'.\n"),
        Fails("tuple[int; str] f() { } void Start() {}", "Expected a ',' or ']' in the type list for 'tuple'.\n"),
        Fails("tuple[int] f() { } void Start() {}", "A tuple must have at least two types in its list.\n"),
        Fails(tuple21, "Too many values in the tuple (maximum is 20).\n"),
        Fails("a.1 g; void Start() {}", "Expected an identifier for the type to import from the module 'a'.\n"),
        Fails("tuple[int, int][] f() { } void Start() {}", "\"tuple\" is not a valid type for storage in a list.\n"),
        Fails("void[] f() { } void Start() {}", "\"void\" is not a valid type for storage in a list.\n"),
        Fails("int[5] g; void Start() {}", "Expected a ']' after the '[' in an list type.\n"),
        Fails("int[str g; void Start() {}", "Expected a ']' after the '[' in an map type.\n"),
        Fails("void Start() { while true return; }", "Expected a block or semicolon after the while condition.\n"),
        Fails("void Start() { for int i = 0; i < 3 i += 1 { } }", "Expected a semicolon.\n"),
        Fails("void Start() { for int i = 0; i < 3; i += 1 return; }",
              "Expected a block or semicolon to complete the for statement.\n"),
        Fails("void Start() { int[] l; for x in l { } }", "Expected a semicolon at the end of the expression.\n"),
        Fails("int f() { return 1 2; } void Start() {}", "Expected a semicolon at the end of the statement.\n"),
        Fails("void Start() { while true { break } }", "Expected a semicolon at the end of the statement.\n"),
        Fails("void Start() { assert true }", "Expected a semicolon at the end of the statement.\n"),
        Fails("void Start() { int x; x = 1 }", "Expected a semicolon at the end of the expression.\n"),
        Fails("void Start() { int x = 1 }", "Expected a semicolon at the end of the variable declaration.\n"),
        Fails("void Start() { int a, int 5; }", "Expected an identifier for the variable name.\n"),
        Fails("void Start() { int a, int b = f() }",
              "Expected a semicolon at the end of the variable declaration group.\n"),
        Fails("void Start() { int a, int b }", "Expected one of ',', '=' or ';' in the variable declaration group.\n"),
        Fails("functype void F() { } void Start() {}", "Expected a semicolon after the argument list.\n"),
        Fails("functype void F; void Start() {}", "Expected a '(' to start the argument list.\n"),
        Fails("functype int 5(); void Start() {}",
              "Expected an identifier for the name of the function pointer type.\n"),
        Fails("struct { int a; }; void Start() {}", "Expected the name of the struct.\n"),
        Fails("struct S int a; }; void Start() {}", "Expected a '{' for the struct contents after the name.\n"),
        Fails("struct S { int 1; }; void Start() {}", "Expected an identifier for the field name.\n"),
        Fails("struct S { int a }; void Start() {}", "Expected a semicolon after the field name.\n"),
        Fails("struct S { int a; } void Start() {}", "Expected a semicolon after the struct body.\n"),
        Fails("inttype { }; void Start() {}", "Expected the name of the inttype.\n"),
        Fails("inttype I A = 1; }; void Start() {}", "Expected a '{' for the inttype contents after the name.\n"),
        Fails("inttype I { 1 = 1; }; void Start() {}", "Expected an identifier for the constant.\n"),
        Fails("inttype I { A 1; }; void Start() {}", "Expected '=' between the constant name and the value.\n"),
        Fails("inttype I { A = 1 }; void Start() {}", "Expected a semicolon after the constant value.\n"),
        Fails("inttype I { A = 1; } void Start() {}", "Expected a semicolon after the inttype body.\n"),
        Fails("handletype ; void Start() {}", "Expected the name of the handletype.\n"),
        Fails("handletype H : G void Start() {}", "Expected a semicolon after the handletype identifier.\n"),
        Fails("int 5; void Start() {}", "Expected an identifier for the name of the function or global variable.\n"),
        Fails("int g = 5; void Start() {}", "Expected a semicolon after the global variable definition.\n"),
        Fails("int g #option = 5; void Start() {}", "Expected a semicolon after the global variable definition.\n"),
        Fails(arguments21, "Functions cannot have more than 20 arguments.\n"),
        Compiles(arguments20),
        Fails("void f(int 5) { } void Start() {}", "Expected an identifier for the name of the function argument.\n"),
        Fails("void f() #extcall void Start() {}", "Expected a semicolon after 'extcall'.\n"),
        Fails("void f() return; void Start() {}", "Expected a '{' to start the function body.\n"),
        Compiles("int g #option; int[][str] m; tuple[int, str] f() { return 1, \"a\"; } void Start() { }"),
    };
    EXPECT_GOLDEN(cases);
}

} // namespace
