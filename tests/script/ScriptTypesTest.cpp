#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

namespace {

// The result ends in a line feed because the echoed source line follows it directly in the report.
std::string Given(const std::string& type) { return "Given type '" + type + "'\n"; }
// The order matters. For an assignment the variable's type comes first and the expression's
// second, for a binary operator left comes before right, and in an initializer the type set by
// earlier items comes before that of the current one.
std::string Versus(const std::string& a, const std::string& b) { return "'" + a + "' vs '" + b + "'\n"; }

// Covers how a literal's digits, prefix and decimal point are checked, and which type the literal
// then has.
TEST(ScriptTypes, NumberLiteralsGolden) {
    // A lone 0 has a type of its own, spelled "0". An int variable accepts it, as the first row
    // shows with "int e = 0", but a float variable does not. The rows that pass 1 as their options
    // use the formula option, under which "float f = 2" compiles and a prefixed literal such as
    // 0x10 is refused because it would be a float.
    const GoldenCase cases[] = {
        Compiles("void Start() { int a = 0x1F; int b = 0b101; int c = 1_000; float d = 1.5; int e = 0; }"),
        Fails("void Start() { int x = 0x1x; }", "Invalid number. \"x\" was unexpected.\n"),
        Fails("void Start() { float x = 3.x; }", "Invalid number. \"x\" was unexpected.\n"),
        Fails("void Start() { int x = 0x; }", "Invalid number. \"x\" was unexpected.\n"),
        Fails("void Start() { int x = 12ab; }",
              "The digits ABCDEF cannot be used with the hexadecimal prefix, \"0x\".\n"),
        Fails("void Start() { int x = 0b1b; }",
              "The digits ABCDEF cannot be used with the hexadecimal prefix, \"0x\".\n"),
        Fails("void Start() { int x = 0b102; }", "In binary literals, only the digits 0 and 1 can be used.\n"),
        Fails("void Start() { float x = 1.2.3; }",
              "Invalid number. There should either be one decimal place (for a float), or none (for an "
              "integer).\n"),
        Fails("void Start() { float x = 0x1.5; }", "Floats literals cannot have the \"0x\" or \"0b\" prefix.\n"),
        FailsTypes("void Start() { float f = 0; }",
                   "The type of the variable being assigned does not match the expression.\n", Versus("float", "0")),
        Compiles("void Start() { float f = 2; float g = 2 * 3 / 4; }", 1),
        Fails("void Start() { float f = 0x10; }", "Floats literals cannot have the \"0x\" or \"0b\" prefix.\n", 1, 1),
        FailsTypes("void Start() { int i = 2; }",
                   "The type of the variable being assigned does not match the expression.\n", Versus("int", "float")),
    };
    // The last row runs with the formula option, where every literal is a float.
    std::vector<GoldenCase> table(std::begin(cases), std::end(cases));
    // FailsTypes has no options parameter, so the option is set here, on a copy because the array
    // is const. It goes to whichever row is last, so new rows must be added above the "int i = 2"
    // row. Otherwise that row would run without the option and compile cleanly.
    table.back().options = 1;
    EXPECT_GOLDEN(table);
}

// Works through the expression checks in turn: operators, interpolation, indexing, fields, calls,
// "new", initializers, the ':' operations of each type, and conversions between declared types.
TEST(ScriptTypes, ExpressionsGolden) {
    const char* kDecls = "struct S { int a; str b; }; functype void F(int a); ";
    // Puts the body inside Start, after the shared declarations. D("int i; i();") gives the struct
    // S, the function type F and then "void Start() { int i; i(); }". The complete text is the
    // row's source, so it is also what the report must echo. Rows that need functions of their own
    // write out the full script instead.
    auto D = [&](const std::string& body) { return std::string(kDecls) + "void Start() { " + body + " }"; };
    // A failing row should contain just one mistake, since its expected output is a single report.
    // Operations on function pointers build on each other: from "bool g(int a, str b)", curry(1)
    // leaves a function taking a str, curry("x") leaves one with no arguments, assert() uses up
    // the bool result, and only then does async() accept it. The rows before that one take away
    // one of these steps at a time and pin the message for it.
    const GoldenCase cases[] = {
        Fails(D("int x = S;"), "The identifier \"S\" did not resolve to a variable, function or constant.\n"),
        FailsTypes(D("str x = -\"a\";"), "Expected a int or float for the unary negate '-' operator.\n", Given("str")),
        FailsTypes(D("bool x = ~true;"), "Expected a int or float for the bitwise not '~' operator.\n", Given("bool")),
        FailsTypes(D("bool x = !1;"), "Expected a bool for the logical not '!' operator.\n", Given("int")),
        FailsTypes(D("int x = 1 + \"a\";"),
                   "The expression on the left and right side of a binary operator must have the same type.\n",
                   Versus("int", "str")),
        FailsTypes(D("err[int] a; err[int] b; bool c = a == b;"), "These types cannot be compared.\n",
                   Given("err[int]")),
        FailsTypes(D("bool c = 1 && 2;"), "This operator expects boolean expressions.\n", Given("int")),
        FailsTypes(D("bool c = true + false;"), "The add operator expects integers, floats or strings.\n",
                   Given("bool")),
        FailsTypes(D("bool c = \"a\" < \"b\";"), "This operator expects either integers or floats.\n", Given("str")),
        FailsTypes(D("str c = \"a\" * \"b\";"), "This operator expects either integers or floats.\n", Given("str")),
        FailsTypes(D("int c = 1 if 2 else 3;"), "Expected a bool for the ternary operator condition.\n", Given("int")),
        FailsTypes(D("int c = 1 if true else \"a\";"), "The types of the values of the ternary operator must match.\n",
                   Versus("int", "str")),
        Fails(D("S s; str x = \"%s%\";"), "The expression cannot be converted to a string.\n"),
        Compiles(D("int[] l; str x = \"%l% %1.5% %true% %0%\"; str y = \"%x%\";")),
        Fails(D("int i; int x = i[0];"), "The expression being indexed must be a string, list or map.\n"),
        Fails(D("int[str] m; int x = m[1];"), "The index must be a string.\n"),
        Fails(D("int[] l; int x = l[\"a\"];"), "The index must be a integer.\n"),
        Fails(D("int i; int x = i.a;"),
              "This expression is not a struct or an imported module. You cannot use the '.' operator on it.\n"),
        Fails(D("S s; int x = s.c;"), "The field 'c' is not in the struct 'S'.\n"),
        FailsTypes(D("int i; i();"), "The expression being called is not a function.\n", Given("int")),
        Fails("void f(int a) { } void Start() { f(1, 2); }", "The function 'f' takes 1 argument, but 2 were passed.\n"),
        Fails("void f(int a, int b) { } void Start() { f(); }",
              "The function 'f' takes 2 arguments, but only 0 were passed.\n"),
        Fails("void f(int a, int b) { } void Start() { f(1); }",
              "The function 'f' takes 2 arguments, but only 1 was passed.\n"),
        Fails(D("F f; f();"), "The function pointer takes 1 argument, but only 0 were passed.\n"),
        FailsTypes("void f(int a, str b) { } void Start() { f(1, 2); }", "The types for argument 2 do not match.\n",
                   Versus("str", "int")),
        Fails(D("int x = new int;"),
              "This type is not a struct, map, list or error. 'new' is used to create new instances of structs, maps, "
              "lists and errors.\n"),
        Fails(D("err[int] e = new err[int] 5;"), "The error message should be a string.\n"),
        Fails(D("int x = await 1;"), "Expected a list of task IDs to wait on.\n"),
        Fails(D("int x = [];"),
              "Empty initializers are not allowed in this context. Instead, put 'new T[]' where 'T' is the item "
              "type.\n"),
        Fails(D("int[str] m = [];"),
              "Empty initializers are not allowed in this context. Instead, put 'new T[]' where 'T' is the item "
              "type.\n"),
        Compiles(D("int[] l = []; S s = []; S t = [a = 1, b = \"x\"]; int[] z = [0, 1];")),
        FailsTypes(D("int[] l = [1, 2.0];"), "The type of this item is different to the ones before it in the list.\n",
                   Versus("int", "float")),
        Fails(D("S s = [1 = 2];"), "Keys in a struct initializer must be identifiers.\n"),
        Fails(D("S s = [c = 2];"), "The field \"c\" was not found in the structure \"S\".\n"),
        Fails(D("S s = [a = 1, a = 2];"), "Structure initializer contain the field \"a\" more than once.\n"),
        FailsTypes(D("S s = [b = 1];"), "The structure initializer value for \"b\" does not match the field's type.\n",
                   Versus("str", "int")),
        Compiles(D("int[str] m = [\"a\" = 1, \"b\" = 2]; str[int] n = [0 = \"a\"];")),
        Fails(D("int[int] m = [1.5 = 2];"), "The keys in the map initializer must be either integers or strings.\n"),
        FailsTypes(D("int[int] m = [1 = 2, \"a\" = 3];"),
                   "The type of this key is different to the ones before it in the initializer.\n",
                   Versus("int", "str")),
        FailsTypes(D("int[int] m = [1 = 2, 2 = \"a\"];"),
                   "The type of this value is different to the ones before it in the initializer.\n",
                   Versus("int", "str")),
        Fails(D("int a; int b; a, b;"),
              "A comma separated list of expressions can only be used to assign a tuple return value to variables.\n"),
        Fails(D("int[] l; int n = l:add(1):len();"), "This is not an expression.\n"),
        // An operation without a result has no type; the type line spells it "none".
        FailsTypes(D("int[] l; int n = l:add(1);"),
                   "The type of the variable being assigned does not match the expression.\n", Versus("int", "none")),
        FailsTypes(D("int[] l; if l:add(1) { }"),
                   "The expression used for the condition must evaluate to a boolean or error value.\n", Given("none")),
        FailsTypes(D("int n = true:len();"), "This type does not have any ':' operations.\n", Given("bool")),
        FailsTypes(D("int n = \"a\":size();"), "This type does not have an operation called 'size'.\n", Given("str")),
        FailsTypes(D("int[] l; l:add(\"a\");"), "Incorrect first argument type for the operation 'add'.\n",
                   Versus("int", "str")),
        FailsTypes(D("int[] l; l:insert(1, \"a\");"), "Incorrect second argument type for the operation 'insert'.\n",
                   Versus("int", "str")),
        Fails(D("int[] l; l:add();"), "Incorrect number of arguments for the operation 'add'.\n"),
        Fails(D("float[] l; int i = l:find(1.5);"), "The 'find' operation cannot be used with floats.\n"),
        Fails(D("float[] l; bool b = l:find_and_delete(1.5);"),
              "The 'find_and_delete' operation cannot be used with floats.\n"),
        Fails(D("err[void] e; e:default(1);"),
              "The 'default' operation cannot be used with error values of type void.\n"),
        Fails(D("str[str] m; err[str] e = m:get();"), ":get() takes exactly one argument, the key.\n"),
        FailsTypes(D("str[str] m; err[str] e = m:get(1);"), "Invalid key type for the map.\n", Versus("str", "int")),
        Fails("void g(int a) { } void Start() { int id = g:async(); }",
              "The function pointer should take no arguments. Use ':curry(...)' to set them before ':async()'.\n"),
        Fails("int g() { return 1; } void Start() { int id = g:async(); }",
              "The function pointer should not return anything. Use ':discard()' or ':assert()' before "
              "':async()'.\n"),
        Fails("int g() { return 1; } void Start() { g:assert(); }",
              "The return value of the function must be a bool to assert it.\n"),
        Fails("void g() { } void Start() { g:discard(); }",
              "The return value cannot be discarded from a function that already returns void.\n"),
        Fails("tuple[int, int] g() { return 1, 2; } void Start() { g:discard(); }",
              "The discard operation cannot be used on a function returning a tuple.\n"),
        Fails("int g() { return 1; } void Start() { g:discard(1); }", "This operation does not take any arguments.\n"),
        Fails("int g(int a) { return 1; } void Start() { g:curry(); }", ":curry() needs an argument.\n"),
        Fails("int g(int a) { return 1; } void Start() { g:curry(1, 2); }",
              "You can only curry one argument at a time.\n"),
        Fails("int g() { return 1; } void Start() { g:curry(1); }",
              "The function pointer doesn't take any arguments.\n"),
        Fails("int g(int a) { return 1; } void Start() { g:curry(\"a\"); }",
              "The curried argument does not match the type of the first argument.\n"),
        Compiles(
            "bool g(int a, str b) { return true; } void Start() { int id = g:curry(1):curry(\"x\"):assert():async(); "
            "int[] ids = [id]; int done = await ids; }"),
        Compiles(D("str[str][] l = new str[str][]; str[str] m = new str[str]; err[str] e = m:get(\"k\"); "
                   "bool h = m:has(\"k\"); int n = l:len() + m:len() + \"abc\":len(); anytype a = 5; "
                   "int back = a:cast(int); float f = 3:float(); int t = 2.5:truncate(); str c = 65:str();")),
        Fails("void g() { } void Start() { err[void] e = g(); }",
              "You cannot assign a value of 'void' to 'err[void]'.\nInstead, use the constant '#success'.\n"),
        Compiles("handletype Base; handletype Derived : Base; inttype Colour { RED = 1; }; "
                 "inttype Shade : Colour { DARK = 2; }; void Take(Base b) { } "
                 "void Start() { Derived d; Take(d); Colour c = RED; Shade s = c; Shade z = 0; "
                 "bool same = s == c; err[int] e = 5; err[void] ok = #success; anytype a = 5; anytype b = a; }"),
    };
    // A failing row does not end the loop, so one run lists all the rows that differ, each with
    // its source.
    EXPECT_GOLDEN(cases);
}

// A type's spelling is read out of an error message: a value v of that type is assigned to an int,
// and the report must name the type after "vs". This works only for types that an int variable
// refuses, which is why there is no row for int itself.
TEST(ScriptTypes, Spellings) {
    struct Row {
        // Must declare the name v, because the shared Start body uses it. It may be a variable or
        // a function.
        const char* declaration;
        // Structs, int types and handle types are spelled by their names, but a function type is
        // spelled by its signature: v of type F gives "void --(int, str)", not "F". A function
        // used without a call is spelled the same way.
        const char* spelling;
    } rows[] = {
        {"float v;", "float"},
        {"bool v;", "bool"},
        {"str v;", "str"},
        {"anytype v;", "anytype"},
        {"int[] v;", "int[]"},
        {"str[int] v;", "str[int]"},
        {"float[str][] v;", "float[str][]"},
        {"err[int] v;", "err[int]"},
        {"err[void] v;", "err[void]"},
        {"S v;", "S"},
        {"I v;", "I"},
        {"H v;", "H"},
        {"F v;", "void --(int, str)"},
        {"tuple[int, str] v() { return 1, \"a\"; }", "tuple[int, str]"},
        {"str v(int a, float b) { return \"\"; }", "str --(int, float)"},
    };
    for (const Row& row : rows) {
        std::string source = std::string(
                                 "struct S { int a; }; inttype I { }; handletype H; "
                                 "functype void F(int a, str b); ") +
                             row.declaration + " void Start() { int x = v; }";
        // Comparing with position 0 asks whether the declaration starts with "tuple". In that row
        // v is a function, and only a call to it has the tuple type; the bare name would be
        // spelled as a function.
        bool call = std::string(row.declaration).find("tuple") == 0;
        // The 10 is the length of "int x = v;", so the whole statement is replaced by one that
        // calls v.
        if (call) source.replace(source.find("int x = v;"), 10, "int x = v();");
        CompileResult result = Compile(source);
        // Only the text is compared here. The declaration is printed on failure to show which row
        // it was.
        EXPECT_EQ(result.diagnostics,
                  Report(source, 1, "The type of the variable being assigned does not match the expression.\n",
                         Versus("int", row.spelling)))
            << row.declaration;
    }
    // null is a literal with a type of its own and is assigned directly, so it needs no
    // declaration and stays outside the table.
    std::string null = "void Start() { int x = null; }";
    EXPECT_EQ(Compile(null).diagnostics,
              Report(null, 1, "The type of the variable being assigned does not match the expression.\n",
                     Versus("int", "null")));
}

} // namespace
