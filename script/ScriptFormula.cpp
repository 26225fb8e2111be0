#include "script/ScriptFormula.h"

#include <cmath>
#include <cstring>
#include <string>

#include "script/ScriptDiagnostics.h"
#include "script/ScriptRun.h"

const char kFormulaTemplatePrefix[] =
    "void _SetOutput(float y) #extcall; float _GetInput() #extcall; float pow(float x, float y) #extcall;"
    "float mod(float x, float y) #extcall;float acos(float x) #extcall;float asin(float x) #extcall;"
    "float atan(float x) #extcall;float cos(float x) #extcall;float cosh(float x) #extcall;"
    "float sin(float x) #extcall;float sinh(float x) #extcall;float tan(float x) #extcall;"
    "float tanh(float x) #extcall;float abs(float x) #extcall;float ceil(float x) #extcall;"
    "float floor(float x) #extcall;float frac(float x) #extcall;float round(float x) #extcall;"
    "float max(float x, float y) #extcall;float min(float x, float y) #extcall;float exp(float x) #extcall;"
    "float log(float x) #extcall;float sqrt(float x) #extcall;float _Evaluate(float x, float pi) { return \n\n";
const char kFormulaTemplateSuffix[] = "\n\n; }void Start() { _SetOutput(_Evaluate(_GetInput(), 2*asin(1))); }";

// Room the template needs beside the formula.
constexpr uint64_t kFormulaTemplateRoom = 4000;
constexpr uint64_t kFormulaNativeCount = 23;

static const char kFormulaRefused[] =
    "The formula was refused: it may only be an expression, without ';', '{' or '}'.\n";

// The evaluator's input and output. Each thread has its own pair; ScriptRun
// itself lets one run happen at a time.
static thread_local double tFormulaInput;
static thread_local double tFormulaOutput;

// ---- Natives --------------------------------------------------------------------------------

static bool NativeGetInput(ScriptContext* context) {
    if (!ScriptHostPopByFormat(context, "")) return false;
    ScriptHostReturnDouble(context, tFormulaInput);
    return true;
}

static bool NativeSetOutput(ScriptContext* context) {
    double y;
    if (!ScriptHostPopByFormat(context, "F", &y)) return false;
    tFormulaOutput = std::isfinite(y) ? y : 0.0;
    return true;
}

template <double (*Function)(double)>
static bool NativeUnary(ScriptContext* context) {
    double x;
    if (!ScriptHostPopByFormat(context, "F", &x)) return false;
    ScriptHostReturnDouble(context, Function(x));
    return true;
}

template <double (*Function)(double, double)>
static bool NativeBinary(ScriptContext* context) {
    double x, y;
    if (!ScriptHostPopByFormat(context, "FF", &x, &y)) return false;
    ScriptHostReturnDouble(context, Function(x, y));
    return true;
}

static double Maximum(double x, double y) { return x > y ? x : y; }
static double Minimum(double x, double y) { return x < y ? x : y; }
static double Power(double x, double y) { return pow(x, y); }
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
static double Fraction(double x) { return x - floor(x); }
static double Round(double x) { return round(x); }
static double Exp(double x) { return exp(x); }
static double Log(double x) { return log(x); }
static double Sqrt(double x) { return sqrt(x); }

static const char* const kFormulaNames[kFormulaNativeCount] = {
    "_GetInput", "_SetOutput", "max",  "min",  "pow",   "mod",   "acos", "asin", "atan", "cos", "cosh", "sin",
    "sinh",      "tan",        "tanh", "abs",  "ceil",  "floor", "frac", "round", "exp", "log", "sqrt"};

static const ScriptHostFunction kFormulaNatives[kFormulaNativeCount] = {
    NativeGetInput,         NativeSetOutput,        NativeBinary<Maximum>, NativeBinary<Minimum>,
    NativeBinary<Power>,    NativeBinary<Remainder>, NativeUnary<Acos>,    NativeUnary<Asin>,
    NativeUnary<Atan>,      NativeUnary<Cos>,       NativeUnary<Cosh>,     NativeUnary<Sin>,
    NativeUnary<Sinh>,      NativeUnary<Tan>,       NativeUnary<Tanh>,     NativeUnary<Absolute>,
    NativeUnary<Ceil>,      NativeUnary<Floor>,     NativeUnary<Fraction>, NativeUnary<Round>,
    NativeUnary<Exp>,       NativeUnary<Log>,       NativeUnary<Sqrt>};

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
        if (c == ';' || c == '{' || c == '}') return true;
        if (c == '/' && next == '/') {
            while (i < length && s[i] != '\n') i++;
            continue;
        }
        if (c == '/' && next == '*') {
            uint64_t end = i + 2;
            while (end + 1 < length && !(s[end] == '*' && s[end + 1] == '/')) end++;
            if (end + 1 >= length) return false;  // runs into the template: a compile error
            i = end + 2;
            continue;
        }
        if (c == '"') {
            i++;
            while (i < length && s[i] != '"' && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < length && s[i + 1] != '\n') i++;
                else if (s[i] == '%') {
                    i++;
                    while (i < length && s[i] != '%' && s[i] != '"' && s[i] != '\n') i++;
                    if (i >= length || s[i] != '%') break;
                }
                i++;
            }
            i++;
            continue;
        }
        i++;
    }
    return false;
}

// ---- Evaluation -------------------------------------------------------------------------------

bool FormulaEvaluateChecked(const char* formula, uint64_t length, double x, double* value) {
    *value = 0.0;
    if (!formula) formula = "";
    if (memchr(formula, 0, length) || FormulaHoldsStatementToken(formula, length)) {
        ScriptDiagnosticsWrite(kFormulaRefused, sizeof kFormulaRefused - 1);
        return false;
    }
    std::string source;
    source.reserve(length + kFormulaTemplateRoom);
    source.append(kFormulaTemplatePrefix);
    source.append(formula, length);
    source.append(kFormulaTemplateSuffix);

    tFormulaInput = x;
    tFormulaOutput = 0.0;
    ScriptRunRequest request;
    request.source = source.data();
    request.length = source.size();
    request.hostFunctions = kFormulaNatives;
    request.names = kFormulaNames;
    request.count = kFormulaNativeCount;
    request.options = 1;
    if (ScriptRunRequestRun(&request) != 0) return false;
    *value = tFormulaOutput;
    return true;
}

double FormulaEvaluate(const char* formula, double x) {
    double value;
    FormulaEvaluateChecked(formula, formula ? strlen(formula) : 0, x, &value);
    return value;
}

double FormulaEvaluateClamped(const char* formula, double minimum, double maximum) {
    double value = FormulaEvaluate(formula, 0.0);
    if (value < minimum || std::isnan(value)) return minimum;
    if (value > maximum) return maximum;
    return value;
}
