/*
 * Pins how names are declared and found: which clashes are errors, what may be used ahead of its
 * declaration, how types inherit, and where external functions come from. Most cases are table
 * rows pairing a script with its expected report; the rest call Compile directly because they vary
 * the external names or generate large sources. Two tests also guard against endless recursion on
 * self-referring types and against slow lookup in crowded scopes.
 */
#include <gtest/gtest.h>

#include "ScriptTestSupport.h"

namespace {

// Second line of the report when the earlier declaration is in the base library; clashes within
// the script itself do not have it.
const char kBaseClash[] = "It was declared in base library module.\n";

TEST(ScriptScopes, NamesAndImportsGolden) {
    // Functions may be called ahead of their definition, but a local may not be used early, not
    // even in its own initializer. A local may hide a global, yet not an argument or a local of an
    // enclosing block; sibling blocks may reuse a name. Inttype constants live in the surrounding
    // scope, which is why X in both A and B clashes. The trailing 2 in one row is the line of the
    // second Start. Problems with Start or Initialise as a whole use GeneralReport, which takes no
    // line.
    const GoldenCase cases[] = {
        Fails("str StringTrim(str s) { return s; } void Start() {}",
              std::string("The identifier 'StringTrim' was already used in this scope.\n") + kBaseClash),
        Fails("int Log; void Start() {}",
              std::string("The identifier 'Log' was already used in this scope.\n") + kBaseClash),
        Compiles("void f() { g(); } void g() { } void Start() {}"),
        Fails("void f() { x = 1; int x; } void Start() {}",
              "The identifier 'x' is used before it is declared in this scope.\n"),
        Fails("void f() { int x = x; } void Start() {}",
              "The identifier 'x' is used before it is declared in this scope.\n"),
        Fails("void Start() { y = 1; }", "Could not find identifier 'y' inside its scope.\n"),
        Compiles("int g; void f() { g = 1; } void Start() { str g = \"local hides global\"; }"),
        Fails("void f(int a) { int a; } void Start() {}", "The identifier 'a' was already used in this scope.\n"),
        Fails("void f(int a, str a) { } void Start() {}", "The identifier 'a' was already used in this scope.\n"),
        Fails("void f() { int i; { int i; } } void Start() {}", "The identifier 'i' was already used in this scope.\n"),
        Compiles("void f() { { int i; } { int i; } } void Start() {}"),
        Compiles("void f() { for int i = 0; i < 2; i += 1 { } for int i = 0; i < 2; i += 1 { } } void Start() {}"),
        Fails("int g; str g; void Start() {}", "The identifier 'g' was already used in this scope.\n"),
        Fails("void g() { } void Start() {} void g() { }", "The identifier 'g' was already used in this scope.\n"),
        Fails("inttype A { X = 1; }; inttype B { X = 2; }; void Start() {}",
              "The identifier 'X' was already used in this scope.\n"),
        Fails("inttype A : B { }; inttype B : A { }; void Start() {}", "Cyclic type inheritance.\n"),
        Fails("inttype A : A { }; void Start() {}", "Cyclic type inheritance.\n"),
        Fails("inttype A : int { }; void Start() {}", "Types can only inherit from similar types.\n"),
        Fails("handletype H : I; inttype I { }; void Start() {}", "Types can only inherit from similar types.\n"),
        Compiles("handletype H : G; handletype G; inttype I : J { A = 1; }; inttype J { B = 2; }; void Start() {}"),
        Fails("a.T g; void Start() {}", "The identifier 'a' did not resolve to an imported module.\n"),
        Fails("void Start() { Foo x; }", "The identifier did not resolve to a type.\n"),
        Fails("int f; void Start() { f[] x; }", "The identifier did not resolve to a type.\n"),
        Fails("Foo f() { } void Start() {}", "The identifier 'Foo' did not resolve to a type.\n"),
        Fails("void Start() { Foo(); } void Foo() #extcall;", "No such external function 'Foo'.\n"),
        Fails("void Start() { int x = 1; }\nvoid Start() { }",
              "The identifier 'Start' was already used in this scope.\n", 2),
        {"void start() {}", 1, GeneralReport("The script does not have a start function 'Start'.\n")},
        {"void Start(int a) {}", 1,
         GeneralReport("The start function 'Start' should take no arguments and return 'void'.\n")},
        {"int Start() { return 1; }", 1,
         GeneralReport("The start function 'Start' should take no arguments and return 'void'.\n")},
        {"int Start; ", 1, GeneralReport("The start function 'Start' should take no arguments and return 'void'.\n")},
        {"void Start() {} int Initialise() { return 1; }", 1,
         GeneralReport("The 'Initialise' function in the module '__input__' should take no arguments and return "
                       "'void'.\n")},
        Compiles("void Initialise() {} void Start() {}"),
    };
    EXPECT_GOLDEN(cases);
}

TEST(ScriptScopes, ExternalFunctionsComeFromTheTable) {
    // Only Host is declared with #extcall, so it is the only name the table must supply; Log and
    // RandomInt are called without an entry in either list.
    const std::string source = "void Host(int x) #extcall; void Start() { Host(1); Log(\"x\"); RandomInt(1, 2); }";
    // The unrelated name comes first, so Host must be found beyond the first entry.
    EXPECT_EQ(Compile(source, 0, {"Other", "Host"}).status, 0);
    CompileResult without = Compile(source, 0, {"Other"});
    EXPECT_EQ(without.status, 1);
    EXPECT_EQ(without.diagnostics, Report(source, 1, "No such external function 'Host'.\n"));
}

// Types are followed only as far as needed: s.next.next.v takes two steps around S's loop. The
// functype mismatch compares two types that each return themselves and differ only in their
// arguments, so both the comparison and the printing must stop by themselves. The printed form
// shows two levels and puts "..." for the deeper return types.
TEST(ScriptScopes, RecursiveTypesTerminate) {
    // Declarations are copied shallowly, so these graphs are cyclic.
    const GoldenCase cases[] = {
        Compiles("struct S { S next; int v; }; void Start() { S s = new S; s.next = new S; int v = s.next.next.v; }"),
        Compiles("struct A { B b; }; struct B { A a; }; void Start() { A a = new A; B b = a.b; a = b.a; }"),
        Compiles("functype F F(); F g; void Start() { F f = g; F h = f(); h = f()()(); }"),
        Compiles("functype F G(); functype G F(); void Start() { F f; G g = f(); f = g(); }"),
        FailsTypes("functype F F(); functype G G(int x); void Start() { F f; G g = f; }",
                   "The type of the variable being assigned does not match the expression.\n",
                   "'... --(int) --(int)' vs '... --() --()'\n"),
        FailsTypes("struct S { S next; }; void Start() { S s; int x = s.next; }",
                   "The type of the variable being assigned does not match the expression.\n", "'int' vs 'S'\n"),
    };
    EXPECT_GOLDEN(cases);
}

TEST(ScriptScopes, ManyDeclarationsCompile) {
    // Scopes with many entries are indexed: this stays fast.
    std::string source;
    // Makes 40000 global names. Checking each new one against all earlier ones by linear search
    // would take about 800 million comparisons.
    for (int i = 0; i < 20000; i++) {
        std::string n = std::to_string(i);
        source += "int g" + n + "; int f" + n + "() { return g" + n + "; }\n";
    }
    // Calls the function declared last, so a lookup has to reach the far end of the scope.
    source += "void Start() { int x = f19999(); }";
    EXPECT_EQ(Compile(source).status, 0);
}

} // namespace
