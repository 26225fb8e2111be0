// Formulas: values, the clamped form, diagnostics on the formula's line and
// refused texts that would add code around the expression.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "script/ScriptDiagnostics.h"
#include "script/ScriptFormula.h"

namespace {

void Capture(void* user, const char* text, size_t length) { ((std::string*)user)->append(text, length); }

// Evaluates with standard error captured.
struct Evaluation {
    bool ok;
    double value;
    std::string diagnostics;
};

Evaluation Evaluate(const std::string& formula, double x = 0.0) {
    Evaluation result;
    ScriptDiagnosticsSetSink(Capture, &result.diagnostics);
    result.ok = FormulaEvaluateChecked(formula.data(), formula.size(), x, &result.value);
    ScriptDiagnosticsSetSink(nullptr, nullptr);
    return result;
}

TEST(Formula, Values) {
    struct Row {
        const char* formula;
        double x;
        double expected;
    };
    const Row rows[] = {
        {"pi", 0, 3.141592653589793},
        {"x*2", 0.25, 0.5},
        {"1/0", 0, 0.0}, // the infinity is cleaned on output
        {"-1/0", 0, 0.0},
        {"0/0", 0, 0.0}, // and so is NaN
        {"50", 0, 50.0}, // integer literals are floats
        {"7/2", 0, 3.5},
        {"frac(-0.25)", 0, 0.75},
        {"round(2.5) + round(-2.5)", 0, 0.0},
        {"round(2.5)", 0, 3.0},
        {"mod(-7, 3)", 0, -1.0}, // the sign of x
        {"max(x, 0.5) + min(x, 0.5)", 0.75, 1.25},
        {"max(0/0, 1)", 0, 1.0}, // NaN > 1 is false: y
        {"pow(2, 10)", 0, 1024.0},
        {"abs(-3) + ceil(1.2) + floor(1.8)", 0, 6.0},
        {"sqrt(16) + exp(0) + log(1)", 0, 5.0},
        {"cos(0) + sin(0) + tan(0) + atan(0) + acos(1) + asin(0)", 0, 1.0},
        {"cosh(0) + sinh(0) + tanh(0)", 0, 1.0},
        {"sin(x*pi/2)", 1, 1.0},
        {"x if x > 0.5 else 1 - x", 0.25, 0.75},
        {"  x  // a comment\n * 3", 2, 6.0},
        {"x /* ; { } */ + 1", 1, 2.0},
        {"StringParseFloat(\"2.5\"):default(0)", 0, 2.5},
        {"StringParseFloat(\"a;b\"):default(4)", 0, 4.0}, // a ';' inside a string is no token
    };
    for (const Row& row : rows) {
        Evaluation e = Evaluate(row.formula, row.x);
        EXPECT_TRUE(e.ok) << row.formula << "\n" << e.diagnostics;
        EXPECT_DOUBLE_EQ(e.value, row.expected) << row.formula;
        EXPECT_EQ(FormulaEvaluate(row.formula, row.x), e.value) << row.formula;
    }
    // NaN and infinities pass through every native but the output.
    EXPECT_EQ(Evaluate("sqrt(-1) if sqrt(-1) != sqrt(-1) else 5").value, 0.0);
}

TEST(Formula, SeveralLinesShiftTheTemplateButCompile) {
    Evaluation e = Evaluate("x +\n1 +\n\n2", 1);
    EXPECT_TRUE(e.ok) << e.diagnostics;
    EXPECT_EQ(e.value, 4.0);
}

TEST(Formula, ClampedForm) {
    ScriptDiagnosticsSetSink([](void*, const char*, size_t) {}, nullptr);
    EXPECT_EQ(FormulaEvaluateClamped("150", 0, 100), 100.0);
    EXPECT_EQ(FormulaEvaluateClamped("sqrt(-1)", 0, 100), 0.0);
    EXPECT_EQ(FormulaEvaluateClamped("-5", 0, 100), 0.0);
    EXPECT_EQ(FormulaEvaluateClamped("42.5", 0, 100), 42.5);
    EXPECT_EQ(FormulaEvaluateClamped("x + 3", 2, 10), 3.0);      // input 0
    EXPECT_EQ(FormulaEvaluateClamped("nonsense", 10, 20), 10.0); // a failure counts as 0
    EXPECT_EQ(FormulaEvaluateClamped("nonsense", -20, 20), 0.0);
    ScriptDiagnosticsSetSink(nullptr, nullptr);
}

TEST(Formula, ErrorsReportTheFormulasLine) {
    struct Row {
        const char* formula;
        const char* expected; // a part of the diagnostics
    };
    const Row rows[] = {
        {"y + 1", "line 3"}, {"x +", "line"}, {"\"text\"", "line 3"}, {"x + true", "line 3"}, {"Start()", "line 3"},
    };
    for (const Row& row : rows) {
        Evaluation e = Evaluate(row.formula, 1);
        EXPECT_FALSE(e.ok) << row.formula;
        EXPECT_EQ(e.value, 0.0) << row.formula;
        EXPECT_NE(e.diagnostics.find(row.expected), std::string::npos) << row.formula << "\n" << e.diagnostics;
        EXPECT_NE(e.diagnostics.find("__input__"), std::string::npos) << row.formula << "\n" << e.diagnostics;
    }
    // An empty formula leaves the template's return without a value.
    EXPECT_FALSE(Evaluate("").ok);
    EXPECT_FALSE(Evaluate("  // nothing").ok);
    // A run-time failure (the base library's assertion) also gives 0.
    Evaluation e = Evaluate("IntegerModulo(1, 0):float()");
    EXPECT_FALSE(e.ok);
    EXPECT_NE(e.diagnostics.find("line 3"), std::string::npos) << e.diagnostics;
}

TEST(Formula, StatementTokensAreRefused) {
    const char* refused[] = {
        "1; } void Evil() { while true {} } float _Unused() { return 1",
        "x; }",
        "0\n; }\nvoid Initialise() { Log(\"owned\"); }\nfloat _F() { return 0",
        "{",
        "}",
        "x /* comment */ ;",
        "\"%x%\" ; 1",
    };
    for (const char* formula : refused) {
        Evaluation e = Evaluate(formula, 1);
        EXPECT_FALSE(e.ok) << formula;
        EXPECT_EQ(e.value, 0.0) << formula;
        EXPECT_EQ(e.diagnostics, "The formula was refused: it may only be an expression, without ';', '{' or '}'.\n")
            << formula;
    }
    // Embedded NUL bytes never reach the compiler either.
    std::string withNul("1\0; }", 5);
    EXPECT_FALSE(Evaluate(withNul).ok);
    // An unterminated block comment would swallow the template: a compile error.
    Evaluation comment = Evaluate("x /* ; {");
    EXPECT_FALSE(comment.ok);
    EXPECT_NE(comment.diagnostics.find("Block comment"), std::string::npos) << comment.diagnostics;
}

TEST(Formula, DeepNestingIsAnErrorNotACrash) {
    for (int depth : {200, 5000, 100000}) {
        std::string formula = std::string(depth, '(') + "x" + std::string(depth, ')');
        Evaluation e = Evaluate(formula, 2);
        if (depth <= 200) {
            EXPECT_TRUE(e.ok) << depth << e.diagnostics.substr(0, 300);
            EXPECT_EQ(e.value, 2.0);
        } else {
            EXPECT_FALSE(e.ok) << depth;
            EXPECT_NE(e.diagnostics.find("line 3"), std::string::npos) << e.diagnostics.substr(0, 300);
        }
    }
    std::string minus(100000, '-');
    EXPECT_FALSE(Evaluate(minus + "x").ok);
    std::string calls;
    for (int i = 0; i < 3000; i++) calls += "abs(";
    calls += "x" + std::string(3000, ')');
    EXPECT_FALSE(Evaluate(calls).ok);
}

TEST(Formula, RunawayFormulasStopWithinTheirBudget) {
    // A base library loop with a huge count, and one building a huge string:
    // each fails like a compile error (0.0, a message), well before it could
    // freeze the editor.
    const struct {
        const char* formula;
        const char* message;
    } cases[] = {
        {"StringRepeat(\"ab\", (100000000):truncate()):len():float()",
         "The script was stopped: it ran past its budget of 20000 steps.\n"},
        {"StringRepeat(StringRepeat(\"ab\", (10000):truncate()), (10000):truncate()):len():float()",
         "The script was stopped: it ran past its budget of 20000 steps.\n"},
        {"1 if StringContains(StringRepeat(\"ab\", (9000):truncate()), StringRepeat(\"ab\", (4000):truncate()) + "
         "\"c\") else 0",
         "The script was stopped: it ran past its budget of 20000 steps.\n"},
    };
    for (const auto& row : cases) {
        Evaluation result = Evaluate(row.formula);
        EXPECT_FALSE(result.ok) << row.formula;
        EXPECT_EQ(result.value, 0.0);
        EXPECT_NE(result.diagnostics.find(row.message), std::string::npos) << result.diagnostics;
    }
    // The same library call with a sensible count passes.
    EXPECT_EQ(Evaluate("StringRepeat(\"ab\", (1000):truncate()):len():float()").value, 2000.0);
}

TEST(Formula, EvaluatesAgainAfterFailures) {
    Evaluation bad = Evaluate("x +", 1);
    EXPECT_FALSE(bad.ok);
    Evaluation good = Evaluate("x + 1", 1);
    EXPECT_TRUE(good.ok) << good.diagnostics;
    EXPECT_EQ(good.value, 2.0);
    // A curve: one evaluation per point.
    for (int i = 0; i <= 10; i++) EXPECT_DOUBLE_EQ(FormulaEvaluate("x*x", i / 10.0), (i / 10.0) * (i / 10.0));
}

} // namespace

namespace {

// Plain arithmetic is evaluated without compiling the template; both ways
// must agree to the bit, and whatever the direct way does not know goes to
// the compiler.
TEST(Formula, DirectEvaluationMatchesTheCompiledTemplate) {
    const char* formulas[] = {
        "pi",
        "x",
        "-x",
        "--x",
        "-0",
        "0 - 0",
        "1/0",
        "-1/0",
        "0/0",
        "x*2",
        "0.1 + 0.2",
        "1.25 * x - 3 / 7",
        "2*asin(1)",
        "sin(x*pi) * 0.5 + pow(x, 2)",
        "max(x, 0.5) + min(x, 0.5)",
        "max(0/0, 1)",
        "min(1, 0/0)",
        "mod(-7.5, 2)",
        "frac(-x)",
        "round(x * 10) / 10",
        "x if x > 0.5 else 1 - x",
        "1 if x < 0.2 else 2 if x < 0.4 else 3",
        "x if !(x > 0.3) && x != 0.1 || x == 0.9 else -x",
        "1 if true == (x >= 0.5) else 0",
        "1 if false != x <= 0.5 else 0",
        "abs(x - 0.5) * 2 - 1",
        "sqrt(x) + exp(x) + log(x + 1) + tanh(x) + cosh(x) + sinh(x) + atan(x) + acos(x) + asin(x)",
        "tan(x) + cos(x) + ceil(x) + floor(x)",
        "(((x)))",
        "1 - x - x - x",
        "x / 3 / 7",
        "100",
        "007",
        "1.5",
        "x /* note */ * 2 // trailing",
        "((1 + (2 + (3 + (4 + x)))))",
    };
    for (double x : {0.0, 0.1, 0.25, 0.5, 0.9, 1.0, -0.75}) {
        for (const char* formula : formulas) {
            std::string text = formula;
            FormulaSetDirectEvaluation(true);
            Evaluation direct = Evaluate(text, x);
            FormulaSetDirectEvaluation(false);
            Evaluation compiled = Evaluate(text, x);
            FormulaSetDirectEvaluation(true);
            ASSERT_TRUE(compiled.ok) << formula << "\n" << compiled.diagnostics;
            EXPECT_TRUE(direct.ok) << formula;
            EXPECT_EQ(memcmp(&direct.value, &compiled.value, sizeof(double)), 0)
                << formula << " x=" << x << ": " << direct.value << " vs " << compiled.value;
        }
    }
    // Outside the subset the compiler decides, errors included.
    for (const char* formula : {"1_000", "0x10", "IntegerAbsolute(-3):float()", "x:truncate():float()", "1 + true",
                                "sin(1, 2)", "x(1)", "y", "1 < 2 < 3", "!x", "-true", "1.", "2e3"}) {
        FormulaSetDirectEvaluation(true);
        Evaluation direct = Evaluate(formula, 1);
        FormulaSetDirectEvaluation(false);
        Evaluation compiled = Evaluate(formula, 1);
        FormulaSetDirectEvaluation(true);
        EXPECT_EQ(direct.ok, compiled.ok) << formula;
        EXPECT_EQ(direct.value, compiled.value) << formula;
        EXPECT_EQ(direct.diagnostics, compiled.diagnostics) << formula;
    }
}

} // namespace
