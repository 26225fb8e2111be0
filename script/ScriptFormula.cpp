/*
 * Computes a number from a typed expression in x and pi by one of two routes that have to agree.
 * FormulaEvaluateChecked refuses text with statement tokens, then tries a small tokenizer and
 * precedence-climbing parser that evaluates while it parses. When that declines, the text is
 * placed between the two halves of the template and run as a script, whose natives fetch the input
 * and store the output through thread-local variables. Both routes call the same small
 * mathematical functions, so a change to one of those reaches both, but a change to the grammar
 * has to be matched by hand.
 */
#include "script/ScriptFormula.h"

#include <cmath>
#include <cstring>
#include <string>

#include "script/ScriptDiagnostics.h"
#include "script/ScriptNumber.h"
#include "script/ScriptRun.h"

// The text holds no newline before the two at its end, and its length is what
// FormulaRememberErrorOffset subtracts to turn a position in the source into one in the formula. A
// native declared here also needs an entry in kFormulaNames and kFormulaNatives.
const char kFormulaTemplatePrefix[] =
    "void _SetOutput(float y) #extcall; float _GetInput() #extcall; float pow(float x, float y) #extcall;"
    "float mod(float x, float y) #extcall;float acos(float x) #extcall;float asin(float x) #extcall;"
    "float atan(float x) #extcall;float cos(float x) #extcall;float cosh(float x) #extcall;"
    "float sin(float x) #extcall;float sinh(float x) #extcall;float tan(float x) #extcall;"
    "float tanh(float x) #extcall;float abs(float x) #extcall;float ceil(float x) #extcall;"
    "float floor(float x) #extcall;float frac(float x) #extcall;float round(float x) #extcall;"
    "float max(float x, float y) #extcall;float min(float x, float y) #extcall;float exp(float x) #extcall;"
    "float log(float x) #extcall;float sqrt(float x) #extcall;float _Evaluate(float x, float pi) { return \n\n";
// The leading newlines end a line comment the formula may finish with; without them such a comment
// would swallow the semicolon and the closing brace. Start passes pi as 2*asin(1), and FastPrefix
// repeats that same computation.
const char kFormulaTemplateSuffix[] = "\n\n; }void Start() { _SetOutput(_Evaluate(_GetInput(), 2*asin(1))); }";

// Room the template needs beside the formula.
constexpr uint64_t kFormulaTemplateRoom = 4000;
// Length of both native tables, the count handed to the run, and the end of the name search in
// FastCall.
constexpr uint64_t kFormulaNativeCount = 23;

static const char kFormulaRefused[] =
    "The formula was refused: it may only be an expression, without ';', '{' or '}'.\n";

// The evaluator's input and output. Each thread has its own pair; ScriptRun
// itself lets one run happen at a time.
static thread_local double tFormulaInput;
// Reset to 0.0 before a compiled run, so the result of an earlier formula cannot be read back. The
// direct route uses neither variable.
static thread_local double tFormulaOutput;
static thread_local bool tFormulaDirectOff;

// Stored inverted, so that the flag's zero start means direct evaluation is on. It is
// thread-local: a call affects the calling thread alone.
void FormulaSetDirectEvaluation(bool enabled) { tFormulaDirectOff = !enabled; }

// ---- Natives --------------------------------------------------------------------------------

static bool NativeGetInput(ScriptContext* context) {
    if (!ScriptHostPopByFormat(context, "")) return false;
    ScriptHostReturnDouble(context, tFormulaInput);
    return true;
}

static bool NativeSetOutput(ScriptContext* context) {
    double y;
    if (!ScriptHostPopByFormat(context, "F", &y)) return false;
    // Infinities and NaN become 0.0, so log(0) or 1/0 gives 0. FormulaEvaluateChecked applies the
    // same rule to a direct result, which keeps the two routes equal.
    tFormulaOutput = std::isfinite(y) ? y : 0.0;
    return true;
}

// Turns a one-argument function into a native at compile time. If the argument cannot be popped it
// returns false before Function is called, leaving no return value.
template <double (*Function)(double)>
static bool NativeUnary(ScriptContext* context) {
    double x;
    if (!ScriptHostPopByFormat(context, "F", &x)) return false;
    ScriptHostReturnDouble(context, Function(x));
    return true;
}

// The arguments must reach Function in the order written in the formula, since Power and Remainder
// are not symmetric: pow(2, 3) is 8 while pow(3, 2) is 9.
template <double (*Function)(double, double)>
static bool NativeBinary(ScriptContext* context) {
    double x, y;
    if (!ScriptHostPopByFormat(context, "FF", &x, &y)) return false;
    ScriptHostReturnDouble(context, Function(x, y));
    return true;
}

// A comparison with NaN is false, so y is returned when either side is NaN: a NaN in x is dropped,
// a NaN in y is passed on. Minimum behaves the same way, unlike fmax and fmin.
static double Maximum(double x, double y) { return x > y ? x : y; }
static double Minimum(double x, double y) { return x < y ? x : y; }
static double Power(double x, double y) { return pow(x, y); }
// The result takes the sign of x: mod(-7, 3) is -1, not 2.
static double Remainder(double x, double y) { return fmod(x, y); }
static double Acos(double x) { return acos(x); }
static double Asin(double x) { return asin(x); }
static double Atan(double x) { return atan(x); }
static double Cos(double x) { return cos(x); }
static double Cosh(double x) { return cosh(x); }
static double Sin(double x) { return sin(x); }
static double Sinh(double x) { return sinh(x); }
static double Tan(double x) { return tan(x); }
static double Tanh(double x) { return tanh(x); }
static double Absolute(double x) { return fabs(x); }
static double Ceil(double x) { return ceil(x); }
static double Floor(double x) { return floor(x); }
// Measured from the floor, so a negative x still gives a non-negative fraction: frac(-1.25) is
// -1.25 - (-2) = 0.75.
static double Fraction(double x) { return x - floor(x); }
// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
static double Round(double x) { return round(x); }
static double Exp(double x) { return exp(x); }
static double Log(double x) { return log(x); }
static double Sqrt(double x) { return sqrt(x); }

// The order is a contract. Entry i names function i of kFormulaNatives, and FastCall relies on the
// positions too: 0 and 1 are the template's own input and output, 2 to 5 take two arguments, the
// rest take one.
static const char* const kFormulaNames[kFormulaNativeCount] = {
    "_GetInput", "_SetOutput", "max",  "min", "pow",  "mod",   "acos", "asin",  "atan", "cos", "cosh", "sin",
    "sinh",      "tan",        "tanh", "abs", "ceil", "floor", "frac", "round", "exp",  "log", "sqrt"};

// Same order as kFormulaNames. Swapping two entries here alone would leave the direct route right
// and make the compiled one call the wrong function.
static const ScriptHostFunction kFormulaNatives[kFormulaNativeCount] = {
    NativeGetInput,          NativeSetOutput,   NativeBinary<Maximum>, NativeBinary<Minimum>, NativeBinary<Power>,
    NativeBinary<Remainder>, NativeUnary<Acos>, NativeUnary<Asin>,     NativeUnary<Atan>,     NativeUnary<Cos>,
    NativeUnary<Cosh>,       NativeUnary<Sin>,  NativeUnary<Sinh>,     NativeUnary<Tan>,      NativeUnary<Tanh>,
    NativeUnary<Absolute>,   NativeUnary<Ceil>, NativeUnary<Floor>,    NativeUnary<Fraction>, NativeUnary<Round>,
    NativeUnary<Exp>,        NativeUnary<Log>,  NativeUnary<Sqrt>};

// ---- Refusal of statement tokens ----------------------------------------------------------

// Follows the tokenizer's rules for what is no token: white space, line and
// block comments and string literals (whose interpolations stay inside the
// literal's token). Anything the tokenizer would reject fails to compile anyway.
bool FormulaHoldsStatementToken(const char* formula, uint64_t length) {
    const char* s = formula;
    uint64_t i = 0;
    while (i < length) {
        char c = s[i];
        char next = i + 1 < length ? s[i + 1] : 0;
        // Tested before the comment and string cases, which is enough because those cases below
        // step over their whole contents and never return here in the middle of one.
        if (c == ';' || c == '{' || c == '}') return true;
        if (c == '/' && next == '/') {
            while (i < length && s[i] != '\n') i++;
            continue;
        }
        if (c == '/' && next == '*') {
            // The search begins after both opening characters, so the opening star cannot also
            // serve as the closing one.
            uint64_t end = i + 2;
            while (end + 1 < length && !(s[end] == '*' && s[end + 1] == '/')) end++;
            if (end + 1 >= length) return false; // runs into the template: a compile error
            // Scanning resumes after the closing pair, so a semicolon directly behind a comment is
            // still found.
            i = end + 2;
            continue;
        }
        if (c == '"') {
            i++;
            // A literal ends at its quote or at the end of the line, so an unclosed quote hides
            // text on its own line but not a semicolon on the next one.
            while (i < length && s[i] != '"' && s[i] != '\n') {
                // An escaped character is skipped together with its backslash, so an escaped quote
                // does not end the literal.
                if (s[i] == '\\' && i + 1 < length && s[i + 1] != '\n')
                    i++;
                else if (s[i] == '%') {
                    // An interpolation runs to the next percent sign. If a quote or a line end
                    // comes first, the literal is taken to end there, and the outer loop is left
                    // at that character.
                    i++;
                    while (i < length && s[i] != '%' && s[i] != '"' && s[i] != '\n') i++;
                    if (i >= length || s[i] != '%') break;
                }
                i++;
            }
            // Steps over the closing quote, or over the newline that cut the literal short.
            i++;
            continue;
        }
        i++;
    }
    return false;
}

// ---- Direct evaluation of plain arithmetic ------------------------------------------------------

// Most formulas are arithmetic on x, pi and number literals with the natives
// above. Such a formula is evaluated here directly, with the same double
// operations and natives the compiled template would run, so the result is
// the same to the bit; compiling the template and the base library costs far
// more than the arithmetic. Anything outside this small subset (other names,
// types other than float and bool, operations, literal forms, deep nesting
// or any error) goes through ScriptRun, which also gives the diagnostics.

namespace {

// kFastEnd comes first and has a second use: FastTokenize starts an operator's kind with it to
// mean that none was recognised yet.
enum FastKind : uint8_t {
    kFastEnd,
    kFastNumber,
    kFastName,
    kFastIf,
    kFastElse,
    kFastTrue,
    kFastFalse,
    kFastOpen,
    kFastClose,
    kFastComma,
    kFastNot,
    kFastAdd,
    kFastSubtract,
    kFastMultiply,
    kFastDivide,
    kFastLess,
    kFastGreater,
    kFastLessEqual,
    kFastGreaterEqual,
    kFastEqual,
    kFastNotEqual,
    kFastAnd,
    kFastOr,
};

// A token refers to the formula by position and length and copies no text, so the formula must
// outlive the parser. 32 bits are enough because FormulaEvaluateDirect declines text over 4096
// bytes.
struct FastToken {
    uint8_t kind;
    uint32_t position;
    uint32_t length;
};

// The end token takes a slot as well, which leaves 255 for the formula. Going over this or the two
// limits below is no error; the formula is then handed to ScriptRun.
constexpr int kFastMaxTokens = 256;
// Well inside the interpreter's evaluation stack and the parser's depth limit.
constexpr int kFastMaxDepth = 24;
constexpr int kFastMaxStack = 16;

// Lives on the C stack of FormulaEvaluateDirect for one formula. at is the next token to read,
// depth the number of FastExpression calls now open.
struct FastParser {
    const char* text;
    FastToken tokens[kFastMaxTokens];
    int count;
    int at;
    int depth;
    double x;
};

struct FastValue {
    bool isBool;
    double value; // a bool is 0 or 1
    int stack;    // evaluation-stack slots the compiled code would need
};

bool FastIsDigit(char c) { return c >= '0' && c <= '9'; }
// Takes an unsigned char because the test for bytes from 128 up would fail on a signed one. A '#'
// may start a name but not continue it, as FastIsNameContinue leaves it out.
bool FastIsLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '#' || c >= 128;
}
bool FastIsNameContinue(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || FastIsDigit((char)c) || c == '_' || c >= 128;
}
// Deliberately wider than a plain decimal: it gathers what other literal forms may contain, so
// that 0x10 or 1e5 is seen whole and declined, not split into a number and a name.
bool FastIsNumberContinue(char c) {
    return FastIsDigit(c) || c == '.' || c == '_' || c == 'x' || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Fills the token array and closes it with kFastEnd. A false result means the text is outside the
// subset, not that it is wrong. The end token is what stops the parser, which does no bounds
// checks of its own.
bool FastTokenize(FastParser* p, const char* s, uint64_t length) {
    p->count = 0;
    uint64_t i = 0;
    while (true) {
        while (i < length) {
            char c = s[i];
            char next = i + 1 < length ? s[i + 1] : 0;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                i++;
            } else if (c == '/' && next == '/') {
                while (i < length && s[i] != '\n') i++;
            } else if (c == '/' && next == '*') {
                uint64_t end = i + 2;
                while (end + 1 < length && !(s[end] == '*' && s[end + 1] == '/')) end++;
                if (end + 1 >= length) return false;
                i = end + 2;
            } else {
                break;
            }
        }
        // Checked before the slot is taken, and so also for the end token.
        if (p->count == kFastMaxTokens) return false;
        FastToken* token = &p->tokens[p->count++];
        token->position = (uint32_t)i;
        token->length = 1;
        if (i >= length) {
            token->kind = kFastEnd;
            return true;
        }
        char c = s[i];
        char next = i + 1 < length ? s[i + 1] : 0;
        uint8_t kind = kFastEnd;
        if (FastIsDigit(c)) {
            // Plain decimal literals only: digits, optionally '.' and more digits.
            uint64_t end = i;
            while (end < length && FastIsNumberContinue(s[end])) end++;
            uint64_t digits = i;
            while (digits < end && FastIsDigit(s[digits])) digits++;
            // The number may be followed by one point and at least one digit. So 12 and 1.5 pass,
            // while 1. and 1.2.3 are declined.
            if (digits < end) {
                if (s[digits] != '.' || digits + 1 == end) return false;
                for (uint64_t k = digits + 1; k < end; k++)
                    if (!FastIsDigit(s[k])) return false;
            }
            token->kind = kFastNumber;
            token->length = (uint32_t)(end - i);
            i = end;
            continue;
        }
        if (FastIsLetter((unsigned char)c)) {
            uint64_t end = i + 1;
            while (end < length && FastIsNameContinue((unsigned char)s[end])) end++;
            token->length = (uint32_t)(end - i);
            const char* name = s + i;
            uint64_t n = end - i;
            token->kind = kFastName;
            // Keywords are compared over the full length, so a name such as iffy stays a plain
            // name.
            if (n == 2 && memcmp(name, "if", 2) == 0)
                token->kind = kFastIf;
            else if (n == 4 && memcmp(name, "else", 4) == 0)
                token->kind = kFastElse;
            else if (n == 4 && memcmp(name, "true", 4) == 0)
                token->kind = kFastTrue;
            else if (n == 5 && memcmp(name, "false", 5) == 0)
                token->kind = kFastFalse;
            i = end;
            continue;
        }
        // Two-character operators first, as the tokenizer reads them.
        if (c == '<' && next == '=')
            kind = kFastLessEqual;
        else if (c == '>' && next == '=')
            kind = kFastGreaterEqual;
        else if (c == '=' && next == '=')
            kind = kFastEqual;
        else if (c == '!' && next == '=')
            kind = kFastNotEqual;
        else if (c == '&' && next == '&')
            kind = kFastAnd;
        else if (c == '|' && next == '|')
            kind = kFastOr;
        if (kind != kFastEnd) {
            token->kind = kind;
            token->length = 2;
            i += 2;
            continue;
        }
        // Two-character operators outside the subset are declined here; otherwise they would be
        // taken apart, a shift becoming two comparisons, for example.
        if ((next == '=' && (c == '+' || c == '-' || c == '*' || c == '/')) || (c == '<' && next == '<') ||
            (c == '>' && next == '>') || (c == '~' && next == '|'))
            return false;
        switch (c) {
            case '+': kind = kFastAdd; break;
            case '-': kind = kFastSubtract; break;
            case '*': kind = kFastMultiply; break;
            case '/': kind = kFastDivide; break;
            case '<': kind = kFastLess; break;
            case '>': kind = kFastGreater; break;
            case '!': kind = kFastNot; break;
            case '(': kind = kFastOpen; break;
            case ')': kind = kFastClose; break;
            case ',': kind = kFastComma; break;
            // Covers what has no place in the subset, such as a quote, a bracket, a lone '=' or a
            // literal that starts with a point.
            default: return false;
        }
        token->kind = kind;
        i++;
    }
}

// A higher number binds tighter, and 0 means the token is no binary operator. Two levels are kept
// outside this table: 70 for unary minus and not, above the rest, and 13 for the choice, below
// kFastOr.
int FastPrecedence(uint8_t kind) {
    switch (kind) {
        case kFastMultiply:
        case kFastDivide: return 60;
        case kFastAdd:
        case kFastSubtract: return 50;
        case kFastLess:
        case kFastGreater:
        case kFastLessEqual:
        case kFastGreaterEqual: return 25;
        case kFastEqual:
        case kFastNotEqual: return 20;
        case kFastAnd: return 15;
        case kFastOr: return 14;
        default: return 0;
    }
}

// Lengths are compared first, since a token is not zero-terminated and memcmp alone would let a
// prefix match.
bool FastNameIs(const FastParser* p, const FastToken& token, const char* name) {
    return strlen(name) == token.length && memcmp(p->text + token.position, name, token.length) == 0;
}

bool FastExpression(FastParser* p, int minimum, FastValue* out);

// Entered with the name already consumed and at on the opening parenthesis. It parses the exact
// number of arguments, so a missing or extra one fails at the comma or closing test and leaves the
// report to the compiler.
bool FastCall(FastParser* p, const FastToken& name, FastValue* out) {
    int index = -1;
    // Starts at 2, so a formula that calls _GetInput or _SetOutput is not evaluated directly.
    for (int i = 2; i < (int)kFormulaNativeCount; i++)
        if (FastNameIs(p, name, kFormulaNames[i])) index = i;
    if (index < 0) return false;
    int arity = index <= 5 ? 2 : 1; // max, min, pow, mod take two
    p->at++;                        // '('
    double arguments[2];
    int stack = 0;
    for (int a = 0; a < arity; a++) {
        if (a > 0 && p->tokens[p->at++].kind != kFastComma) return false;
        FastValue argument;
        if (!FastExpression(p, 0, &argument) || argument.isBool) return false;
        arguments[a] = argument.value;
        // While argument a is computed, the a earlier results already occupy slots. For max(x, 2)
        // the needs are 1 + 0 and 1 + 1, so stack becomes 2, and the value returned below reports
        // 3.
        if (argument.stack + a > stack) stack = argument.stack + a;
    }
    if (p->tokens[p->at++].kind != kFastClose) return false;
    double x = arguments[0], y = arity == 2 ? arguments[1] : 0.0;
    double r = 0.0;
    // The cases are positions in kFormulaNames; a new native needs its case here as well as its
    // table entries.
    switch (index) {
        case 2: r = Maximum(x, y); break;
        case 3: r = Minimum(x, y); break;
        case 4: r = Power(x, y); break;
        case 5: r = Remainder(x, y); break;
        case 6: r = Acos(x); break;
        case 7: r = Asin(x); break;
        case 8: r = Atan(x); break;
        case 9: r = Cos(x); break;
        case 10: r = Cosh(x); break;
        case 11: r = Sin(x); break;
        case 12: r = Sinh(x); break;
        case 13: r = Tan(x); break;
        case 14: r = Tanh(x); break;
        case 15: r = Absolute(x); break;
        case 16: r = Ceil(x); break;
        case 17: r = Floor(x); break;
        case 18: r = Fraction(x); break;
        case 19: r = Round(x); break;
        case 20: r = Exp(x); break;
        case 21: r = Log(x); break;
        case 22: r = Sqrt(x); break;
        default: return false;
    }
    *out = FastValue{false, r, stack + 1};
    return true;
}

// Reads one operand: a literal, name, call, unary operation or parenthesised expression. The token
// is consumed before it is judged, which is harmless because a false result abandons the whole
// parse.
bool FastPrefix(FastParser* p, FastValue* out) {
    const FastToken token = p->tokens[p->at++];
    switch (token.kind) {
        case kFastNumber: {
            // The script's own literal conversion yields the double as a 64-bit word, and memcpy
            // reinterprets it without changing a bit. Another parser here could round differently
            // from the compiled route.
            uint64_t bits = ScriptNumberLiteralWord(p->text + token.position, token.length, true);
            double value;
            memcpy(&value, &bits, sizeof value);
            *out = FastValue{false, value, 1};
            return true;
        }
        case kFastTrue: *out = FastValue{true, 1.0, 1}; return true;
        case kFastFalse: *out = FastValue{true, 0.0, 1}; return true;
        case kFastName:
            // A name before a parenthesis is looked up as a function, so x(2) fails in FastCall
            // and is not read as the variable.
            if (p->tokens[p->at].kind == kFastOpen) return FastCall(p, token, out);
            if (FastNameIs(p, token, "x"))
                *out = FastValue{false, p->x, 1};
            else if (FastNameIs(p, token, "pi"))
                *out = FastValue{false, 2.0 * Asin(1.0), 1};
            else
                return false;
            return true;
        case kFastSubtract:
        case kFastNot: {
            FastValue operand;
            // 70 lies above every binary precedence, so the operand stops before the next
            // operator: -x*2 is (-x)*2.
            if (!FastExpression(p, 70, &operand)) return false;
            // Minus needs a number and not needs a bool; the other two pairings are declined.
            if (operand.isBool != (token.kind == kFastNot)) return false;
            out->isBool = operand.isBool;
            out->value = operand.isBool ? (operand.value == 0.0 ? 1.0 : 0.0) : -operand.value;
            out->stack = operand.stack;
            return true;
        }
        case kFastOpen:
            if (!FastExpression(p, 0, out)) return false;
            return p->tokens[p->at++].kind == kFastClose;
        default: return false;
    }
}

// The parser's precedence climbing, evaluating as it goes: every operation is
// pure, so computing both sides of a choice changes nothing.
bool FastExpression(FastParser* p, int minimum, FastValue* out) {
    // Failing paths leave depth raised, which does no harm because they end the whole parse; the
    // successful exit lowers it again.
    if (++p->depth > kFastMaxDepth) return false;
    FastValue left;
    if (!FastPrefix(p, &left)) return false;
    while (true) {
        uint8_t kind = p->tokens[p->at].kind;
        int precedence = FastPrecedence(kind);
        if (precedence) {
            // Stopping at an equal precedence makes operators group to the left. In 1 - 2 - 3 the
            // right side of the first minus is parsed with minimum 50, stops at the second minus
            // with 2, and the loop goes on with -1 - 3 = -4.
            if (precedence <= minimum) break;
            p->at++;
            FastValue right;
            if (!FastExpression(p, precedence, &right)) return false;
            // The left result keeps one slot while the right side is computed. x + 2 * 3 needs
            // max(1, 2 + 1) = 3 slots, but x + 2 + 3 needs 2.
            int stack = left.stack > right.stack + 1 ? left.stack : right.stack + 1;
            double a = left.value, b = right.value;
            if (kind == kFastAnd || kind == kFastOr) {
                if (!left.isBool || !right.isBool) return false;
                bool r = kind == kFastAnd ? (a != 0.0 && b != 0.0) : (a != 0.0 || b != 0.0);
                left = FastValue{true, r ? 1.0 : 0.0, stack};
            } else if (kind == kFastEqual || kind == kFastNotEqual) {
                if (left.isBool != right.isBool) return false;
                // With a NaN operand a == b is false, so '==' gives false and '!=' gives true.
                bool r = (a == b) == (kind == kFastEqual);
                left = FastValue{true, r ? 1.0 : 0.0, stack};
            } else {
                if (left.isBool || right.isBool) return false;
                bool isBool = true;
                bool r = false;
                double v = 0.0;
                switch (kind) {
                    case kFastAdd:
                        v = a + b;
                        isBool = false;
                        break;
                    case kFastSubtract:
                        v = a - b;
                        isBool = false;
                        break;
                    case kFastMultiply:
                        v = a * b;
                        isBool = false;
                        break;
                    case kFastDivide:
                        v = a / b;
                        isBool = false;
                        break;
                    case kFastLess: r = a < b; break;
                    case kFastGreater: r = a > b; break;
                    case kFastLessEqual: r = a <= b; break;
                    case kFastGreaterEqual: r = a >= b; break;
                    default: return false;
                }
                left = FastValue{isBool, isBool ? (r ? 1.0 : 0.0) : v, stack};
            }
        } else if (kind == kFastIf) {
            // Operands of the operators above are parsed with a minimum of at least 14 and leave
            // the choice to an outer call. The parts of a choice use 13, which is not refused
            // here, so a second choice after else belongs to that else.
            if (13 < minimum) break;
            p->at++;
            FastValue condition, otherwise;
            if (!FastExpression(p, 13, &condition) || !condition.isBool) return false;
            if (p->tokens[p->at++].kind != kFastElse) return false;
            // Both results must be of one type, since the value carries a single isBool whichever
            // side is taken.
            if (!FastExpression(p, 13, &otherwise) || otherwise.isBool != left.isBool) return false;
            int stack = left.stack;
            if (condition.stack > stack) stack = condition.stack;
            if (otherwise.stack > stack) stack = otherwise.stack;
            // The value before the if is the one chosen when the condition holds: x if x > 0 else
            // 0 gives 3 for x = 3 and 0 for x = -3.
            left = FastValue{left.isBool, condition.value != 0.0 ? left.value : otherwise.value, stack};
        } else {
            break;
        }
        if (left.stack > kFastMaxStack) return false;
    }
    p->depth--;
    *out = left;
    return true;
}

// True with the formula's value when the formula lies inside the subset.
bool FormulaEvaluateDirect(const char* formula, uint64_t length, double x, double* value) {
    if (length > 4096) return false;
    FastParser parser;
    parser.text = formula;
    parser.at = 0;
    parser.depth = 0;
    parser.x = x;
    if (!FastTokenize(&parser, formula, length)) return false;
    FastValue result;
    // A formula whose result is a bool is left to ScriptRun, which decides whether the template
    // accepts it.
    if (!FastExpression(&parser, 0, &result) || result.isBool) return false;
    // Catches text after a complete expression: 2 x parses as 2 and then stops at the name.
    if (parser.tokens[parser.at].kind != kFastEnd) return false;
    *value = result.value;
    return true;
}

} // namespace

// ---- Evaluation -------------------------------------------------------------------------------

// Where the last failed formula's compile report pointed, in the formula's
// own bytes: a report inside the template's text after the formula means the
// expression ended too early, so it points just past the formula's end.
static thread_local uint64_t tFormulaErrorOffset;
static thread_local bool tFormulaErrorKnown;

// Keeps the position in range at both ends. For a 4-byte formula, a report 9 bytes past the prefix
// becomes 4, and one inside the prefix becomes 0.
static void FormulaRememberErrorOffset(uint64_t length) {
    uint64_t position = gScriptCompiler.reportedOffset;
    uint64_t start = sizeof kFormulaTemplatePrefix - 1;
    // UINT64_MAX was stored before the run, so finding it here means no position was reported;
    // tFormulaErrorKnown then stays false.
    if (position == UINT64_MAX) return;
    tFormulaErrorOffset = position < start ? 0 : position - start > length ? length : position - start;
    tFormulaErrorKnown = true;
}

// Both results are reset first, so each failing return leaves 0.0 and no error position. A null
// formula counts as empty text, which the direct route declines and the compiler gets to judge.
bool FormulaEvaluateChecked(const char* formula, uint64_t length, double x, double* value) {
    *value = 0.0;
    tFormulaErrorKnown = false;
    if (!formula) {
        formula = "";
        length = 0;
    }
    // A zero byte inside the given length is refused too. This test has to come before both
    // routes, as nothing later looks for statement tokens.
    if (memchr(formula, 0, length) || FormulaHoldsStatementToken(formula, length)) {
        ScriptDiagnosticsWrite(kFormulaRefused, sizeof kFormulaRefused - 1);
        return false;
    }
    // A formula evaluated from inside a running script goes to ScriptRun,
    // which refuses it, as every nested run is refused.
    double direct;
    if (!tFormulaDirectOff && !ScriptRunInProgress() && FormulaEvaluateDirect(formula, length, x, &direct)) {
        *value = std::isfinite(direct) ? direct : 0.0;
        return true;
    }
    std::string source;
    source.reserve(length + kFormulaTemplateRoom);
    source.append(kFormulaTemplatePrefix);
    source.append(formula, length);
    source.append(kFormulaTemplateSuffix);

    tFormulaInput = x;
    tFormulaOutput = 0.0;
    ScriptRunRequest request;
    // The request points into source, so source must stay alive and unchanged until the run has
    // returned.
    request.source = source.data();
    request.length = source.size();
    request.hostFunctions = kFormulaNatives;
    request.names = kFormulaNames;
    request.count = kFormulaNativeCount;
    request.options = 1;
    request.memoryBudget = kFormulaMemoryBudget;
    request.stepBudget = kFormulaStepBudget;
    // Clears what an earlier compile left, so a run-time error is not given an old position.
    gScriptCompiler.reportedOffset = UINT64_MAX;
    if (ScriptRunRequestRun(&request) != 0) {
        FormulaRememberErrorOffset(length);
        return false;
    }
    *value = tFormulaOutput;
    return true;
}

// The offset is stored in either case but has a meaning only when true is returned.
bool FormulaErrorOffset(uint64_t* offset) {
    *offset = tFormulaErrorOffset;
    return tFormulaErrorKnown;
}

// The result flag can be ignored because a failure has already set value to 0.0.
double FormulaEvaluate(const char* formula, double x) {
    double value;
    FormulaEvaluateChecked(formula, formula ? strlen(formula) : 0, x, &value);
    return value;
}

// A failure is clamped like an ordinary 0.0: with the range 1 to 10 it gives 1, with -5 to 5 it
// gives 0.
double FormulaEvaluateClamped(const char* formula, double minimum, double maximum) {
    double value = FormulaEvaluate(formula, 0.0);
    if (value < minimum || std::isnan(value)) return minimum;
    if (value > maximum) return maximum;
    return value;
}
