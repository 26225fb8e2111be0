/*
 * Compiles small scripts to pin down what the base module declares and how the formula option
 * treats number literals. One test walks the main module's root scope after a compile, turns the
 * base entries into names with printed signatures and compares them with a full table. The formula
 * test wraps expressions in the evaluator's template and passes them to Compile with the option
 * set and the host function names. The scope walk reads memory and global state owned by the
 * compiler, so it has to be done before ScriptCompileRelease.
 */
#include <gtest/gtest.h>

#include <map>

#include "ScriptTestSupport.h"
#include "script/ScriptDiagnostics.h"
#include "script/ScriptTypes.h"

namespace {

TEST(ScriptBaseModule, CompilesWithoutDiagnostics) {
    // Even a script that calls nothing has the base module compiled ahead of it, so a mistake in
    // the library's own source shows up here.
    CompileResult result = Compile("void Start() { }");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.diagnostics, "");
    // The formula option never changes the base module.
    EXPECT_EQ(Compile("void Start() { }", 1).diagnostics, "");
}

TEST(ScriptBaseModule, DeclaresExactlyTheLibrary) {
    // A signature is spelled as the return type, then "--" and the parameter types in parentheses.
    // A function added to the library, removed from it or given other types needs the same change
    // here. Helpers with a leading underscore are listed too, because the scope walk does not
    // filter by name.
    const std::map<std::string, std::string> expected = {
        {"Log", "void --(str)"},
        {"RandomInt", "int --(int, int)"},
        {"StringSlice", "str --(str, int, int)"},
        {"CharacterToByte", "int --(str)"},
        {"StringFromByte", "str --(int)"},
        {"StringContains", "bool --(str, str)"},
        {"StringTrim", "str --(str)"},
        {"StringSplitByCharacter", "str[] --(str, str, bool)"},
        {"StringSplitFirst", "tuple[str, str] --(str, str)"},
        {"StringSplitLast", "tuple[str, str] --(str, str)"},
        {"StringJoin", "str --(str[], str, bool)"},
        {"StringEndsWith", "bool --(str, str)"},
        {"StringStartsWith", "bool --(str, str)"},
        {"CharacterIsAlnum", "bool --(str)"},
        {"CharacterIsSpace", "bool --(str)"},
        {"CharacterIsDigit", "bool --(str)"},
        {"CharacterToUpperRaw", "str --(str)"},
        {"CharacterToLowerRaw", "str --(str)"},
        {"StringToUpperRaw", "str --(str)"},
        {"StringToLowerRaw", "str --(str)"},
        {"StringRemoveOptionalPrefix", "str --(str, str)"},
        {"StringRemoveOptionalSuffix", "str --(str, str)"},
        {"StringFind", "int --(str, str, int, bool)"},
        {"StringFindFirst", "int --(str, str)"},
        {"StringFindLast", "int --(str, str)"},
        {"StringReplaceFirst", "str --(str, str, str)"},
        {"StringReplaceLast", "str --(str, str, str)"},
        {"StringReplaceAllWithCount", "tuple[str, int] --(str, str, str)"},
        {"StringReplaceAll", "str --(str, str, str)"},
        {"StringRepeat", "str --(str, int)"},
        {"StringParseFloat", "err[float] --(str)"},
        {"StringParseInteger", "err[int] --(str)"},
        {"UUIDGenerate", "str --()"},
        {"PathTrimTrailingSlash", "str --(str)"},
        {"PathEnsureTrailingSlash", "str --(str)"},
        {"PathGetLeadingDirectories", "str --(str)"},
        {"IntegerModulo", "int --(int, int)"},
        {"IntegerAbsolute", "int --(int)"},
        {"IntegerMaximum", "int --(int, int)"},
        {"IntegerMinimum", "int --(int, int)"},
        {"IntegerClamp", "int --(int, int, int)"},
        {"IntegerCountLeastSignificantZeroBits", "int --(int)"},
        {"IntegerCountLeastSignificantOneBits", "int --(int)"},
        {"IntegerCountMostSignificantZeroBits", "int --(int)"},
        {"IntegerCountMostSignificantOneBits", "int --(int)"},
        {"IntegerCountOneBits", "int --(int)"},
        {"MathLinearRemap", "float --(float, float, float, float, float)"},
        {"MathSign", "float --(float)"},
        {"FloatAbsolute", "float --(float)"},
        {"FloatMaximum", "float --(float, float)"},
        {"FloatMinimum", "float --(float, float)"},
        {"FloatClamp", "float --(float, float, float)"},
        {"FloatClamp01", "float --(float)"},
        {"RandomFloat", "float --(float, float)"},
        {"RandomFloat01", "float --()"},
        {"_StringUTF8CodepointLength", "int --(int)"},
        {"StringUTF8Advance", "int --(str, int)"},
        {"StringUTF8Retreat", "int --(str, int)"},
        {"StringUTF8Count", "int --(str)"},
        {"StringUTF8Decode", "int --(str, int)"},
        {"StringUTF8Encode", "str --(int)"},
    };
    std::string source = "void Start() { }";
    ScriptCompileRequest request;
    request.source = source.data();
    request.length = source.size();
    ScriptModule* main = nullptr;
    ASSERT_TRUE(ScriptCompileProgram(&request, &main));
    std::map<std::string, std::string> declared;
    // The base functions are reached through the main module's scope, where they stand as inline
    // entries; other kinds of entry, which are not the library's, are skipped.
    const ASTScope* scope = main->root->scope;
    uint32_t slot = 0;
    for (uint64_t i = 0; i < scope->count; i++) {
        const ASTNode* entry = scope->entries[i];
        if (entry->kind != ASTKindInline) continue;
        EXPECT_TRUE(entry->module && entry->module->isBaseModule);
        // Slots start at 0 and follow the order of the entries without a gap. The table is a
        // sorted map and cannot see order, so this line is the check on it.
        EXPECT_EQ(entry->slot, slot++); // every base declaration is a function with a slot
        std::string spelling;
        PrintType(entry->type, spelling);
        // The token is a pointer with a length, so both are needed to build the name. The map owns
        // copies of the strings, which is why it can still be compared after the compiler has
        // released its memory.
        declared[std::string(entry->token.text, entry->token.length)] = spelling;
    }
    // The base module compiled first and the main module last.
    ASSERT_NE(gScriptCompiler.modules, nullptr);
    EXPECT_STREQ(gScriptCompiler.modules->name, "__base_module__");
    // The modules form a linked list, and main has to follow the base module directly, with
    // nothing compiled in between.
    EXPECT_EQ(gScriptCompiler.modules->next, main);
    ScriptCompileRelease();
    // Comparing whole maps catches a missing function, an extra one and a changed signature alike.
    EXPECT_EQ(declared, expected);
}

// The formula evaluator's template, with its 23 host functions.
std::string Formula(const std::string& formula) {
    return "void _SetOutput(float y) #extcall; float _GetInput() #extcall; float pow(float x, float y) "
           "#extcall;float mod(float x, float y) #extcall;float acos(float x) #extcall;float asin(float x) "
           "#extcall;float atan(float x) #extcall;float cos(float x) #extcall;float cosh(float x) #extcall;float "
           "sin(float x) #extcall;float sinh(float x) #extcall;float tan(float x) #extcall;float tanh(float x) "
           "#extcall;float abs(float x) #extcall;float ceil(float x) #extcall;float floor(float x) #extcall;float "
           "frac(float x) #extcall;float round(float x) #extcall;float max(float x, float y) #extcall;float "
           "min(float x, float y) #extcall;float exp(float x) #extcall;float log(float x) #extcall;float sqrt(float "
           "x) #extcall;float _Evaluate(float x, float pi) { return \n\n" +
           formula + "\n\n; }void Start() { _SetOutput(_Evaluate(_GetInput(), 2*asin(1))); }";
}

// One name for each #extcall declaration in the template. The order differs from that of the
// declarations, so the two are matched by name and not by position.
const std::vector<const char*> kFormulaNatives = {
    "_GetInput", "_SetOutput", "max",  "min", "pow",  "mod",   "acos", "asin",  "atan", "cos", "cosh", "sin",
    "sinh",      "tan",        "tanh", "abs", "ceil", "floor", "frac", "round", "exp",  "log", "sqrt"};

TEST(ScriptBaseModule, FormulaTemplateCompiles) {
    // Only compiling is tested, not the value: 1/0 and sqrt(-1) have to be accepted although their
    // results are not ordinary numbers. Plain "50" and "0" show that an integer spelling satisfies
    // the float return type, and "x\n*\n2" that an expression may run over several lines.
    for (const char* formula : {"pi", "x*2", "50", "1/0", "sqrt(-1)", "max(x, 0.5) + min(pow(x, 2), mod(x, 3))",
                                "x\n*\n2", "0", "x if x > 0.5 else -x"}) {
        CompileResult result = Compile(Formula(formula), 1, kFormulaNatives);
        EXPECT_EQ(result.status, 0) << formula;
        EXPECT_EQ(result.diagnostics, "") << formula;
    }
    std::string source = Formula("");
    CompileResult empty = Compile(source, 1, kFormulaNatives);
    EXPECT_EQ(empty.status, 1);
    // The template has no parameter called y, so the name is unknown. Report gets the same source
    // as Compile, because the expected text echoes the faulty line.
    source = Formula("y + 1");
    EXPECT_EQ(Compile(source, 1, kFormulaNatives).diagnostics,
              Report(source, 3, "Could not find identifier 'y' inside its scope.\n"));
    // Without the formula option the literals are ints and the template fails.
    EXPECT_EQ(Compile(Formula("2"), 0, kFormulaNatives).status, 1);
}

} // namespace
