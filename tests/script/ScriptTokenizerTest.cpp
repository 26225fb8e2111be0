/*
 * Checks the script tokenizer from two sides. Some tests read tokens straight from a source held
 * in memory and compare their kinds, texts and line numbers. Others compile whole scripts and
 * compare the exit status and the full standard error, so that both the wording of an error and
 * the line it is reported at are pinned. The direct tests share one helper, which sets the global
 * compiler options for the length of a call and clears them again, so a test must not expect
 * options to last between calls.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ScriptTestSupport.h"
#include "script/ScriptDiagnostics.h"
#include "script/ScriptTokenizer.h"

namespace {

struct TokenCase {
    const char* source;
    // These are the raw numbers of the token kinds, so renumbering the kinds means updating the
    // table.
    std::vector<int> kinds; // up to and including end of input
    uint32_t options = 0;
};

// The module is static so that it still exists when the caller reads the returned tokens. It is
// reset on entry, so nothing set by one call carries over to the next.
std::vector<ScriptToken> Tokens(const char* source, uint32_t options, bool baseModule = false) {
    static ScriptModule module;
    module = ScriptModule{};
    module.name = "__input__";
    module.source = source;
    // The length ends at the first zero byte, so a source that contains one cannot be tested
    // through this helper.
    module.length = strlen(source);
    module.isBaseModule = baseModule;
    gScriptCompiler.options = options;
    ScriptTokenizer state;
    TokenizerInitialise(&state, &module);
    std::vector<ScriptToken> tokens;
    while (true) {
        ScriptToken token = TokenNext(&state);
        tokens.push_back(token);
        // The token is stored before this test, so the list includes the end of input. The size
        // limit ends the loop after 65 tokens if the end never comes.
        if (token.kind <= ASTKindEndOfInput || tokens.size() > 64) break;
    }
    // The options are global, and a later test in the same process would otherwise start with this
    // call's value.
    gScriptCompiler.options = 0;
    return tokens;
}

TEST(ScriptTokenizer, KindsOfEachSpelling) {
    // Adjacent characters form the longest operator: "a<=b" holds the single kind 37, while "a<
    // =b" holds 35 and then 32. Only a lone 0 has kind 86; "00" and "0.0" are ordinary numbers of
    // kind 4.
    const TokenCase cases[] = {
        {"a<=b", {2, 37, 2, 1}},
        {"a< =b", {2, 35, 32, 2, 1}},
        {"~| ~ |", {54, 53, 51, 1}},
        {"+ - * / ( ) [ ] { } , = ; > < >= <= == != && || += -= *= /= . : ! << >> | & ~ %",
         {20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
          39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 70, 1}},
        {"0 00 0.0 0x10 10", {86, 4, 4, 4, 4, 1}},
        {"0", {4, 1}, 1}, // the formula option reads a lone 0 as a number
        {"0x1F 1_000 1.5 3.x", {4, 4, 4, 4, 1}},
        {"if while for int float bool void return else #extcall str functype null false true assert struct new "
         "#option #inline await tuple in err #success reterr inttype handletype anytype break continue",
         {190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205,
          207, 208, 209, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 222, 223, 1}},
        {"If _x x9 \xc3\xa9t\xc3\xa9", {2, 2, 2, 2, 1}},
        {"\"x=%x + 1%, y\" z", {3, 2, 1}},
        {"a // comment", {2, 1}},
        {"a /* b */ c", {2, 2, 1}},
        {"#!/usr/bin/env tessary\nx", {2, 1}},
        {"", {1}},
    };
    for (const TokenCase& row : cases) {
        std::vector<ScriptToken> tokens = Tokens(row.source, row.options);
        std::vector<int> kinds;
        for (const ScriptToken& token : tokens) kinds.push_back(token.kind);
        EXPECT_EQ(kinds, row.kinds) << row.source;
    }
}

// With the same option, the table above expects an ordinary number for "0" in a module that is not
// the base module.
TEST(ScriptTokenizer, FormulaOptionLeavesTheBaseModuleZero) {
    EXPECT_EQ(Tokens("0", 1, true)[0].kind, ASTKindZeroLiteral);
}

TEST(ScriptTokenizer, TextsAndLines) {
    std::vector<ScriptToken> tokens = Tokens("abc /* 1\n2\n */ \"q\\\"%x%\"\n0x1F", 0);
    // This has to stop the test on failure, because the checks below index up to tokens[3].
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(std::string(tokens[0].text, tokens[0].length), "abc");
    EXPECT_EQ(tokens[0].line, 1u);
    // A string's text is the raw bytes between the quotes.
    EXPECT_EQ(std::string(tokens[1].text, tokens[1].length), "q\\\"%x%");
    EXPECT_EQ(tokens[1].line, 3u);
    EXPECT_EQ(std::string(tokens[2].text, tokens[2].length), "0x1F");
    EXPECT_EQ(tokens[2].line, 4u);
    // The end is sticky.
    EXPECT_EQ(tokens[3].kind, ASTKindEndOfInput);
}

TEST(ScriptTokenizer, ErrorsGolden) {
    const char* escape =
        "String contains unrecognized escape sequence '\\q'. Possibilities are: '\\\\', '\\%', '\\n', '\\r', "
        "'\\t', '\\x..' and '\\\"'\n";
    const GoldenCase cases[] = {
        Fails("void Start() { } /* never\nclosed", "Block comment does not end before the end of the file.\n", 2),
        Fails("void Start() { int a#b = 1; }", "Unrecognised #-token '#b'.\n"),
        Fails("void Start() { int a = 2 ^ 3; }", "Unexpected character '^'.\n"),
        Fails("void Start() { Log(\"abc); }\n", "String does not end before the end of the line.\n"),
        Fails("void Start() { Log(\"abc", "String does not end before the end of the line.\n"),
        Fails("void Start() { Log(\"a%x", "String does not end before the end of the line (in interpolation).\n"),
        Fails("void Start() { Log(\"a%x\n%\"); }", "String interpolation expressions must stay on a single line.\n"),
        Fails("void Start() { Log(\"100%\"); }", "Strings are not allowed within a string interpolation expression.\n"),
        Fails("void Start() { Log(\"\\q\"); }", escape),
        Fails("void Start() { Log(\"\\", "End of file reached before end of string escape sequence.\n"),
        Fails("void Start() { Log(\"\\x4", "End of file reached before end of string escape sequence.\n"),
        Fails("void Start() { Log(\"\\x4\"); }", "The two characters following '\\x' must be hexadecimal digits.\n"),
        Fails("void Start() { Log(\"\\xg0\"); }", "The two characters following '\\x' must be hexadecimal digits.\n"),
        Compiles("#!/bin/tessary\nvoid Start() { Log(\"\\\" \\% \\\\ \\n \\r \\t \\x4A %1% %true%\"); }"),
        Compiles("void Start() { } // last line without a line feed"),
    };
    EXPECT_GOLDEN(cases);
}

// The whole output is compared, so a second copy of the report would fail the row.
TEST(ScriptTokenizer, ErrorMetDuringLookaheadIsReportedOnce) {
    // The parser peeks at the '$' before it reads it, and a quiet attempt at a
    // declaration reads it again after restoring the state.
    const GoldenCase cases[] = {
        Fails("void Start() { int x = 1 $ }", "Unexpected character '$'.\n"),
        Fails("void Start() { a $ b; }", "Unexpected character '$'.\n"),
        Fails("void Start() { int[ $ x; }", "Unexpected character '$'.\n"),
        Fails("void Start() { if int v $ }", "Unexpected character '$'.\n"),
    };
    EXPECT_GOLDEN(cases);
}

TEST(ScriptTokenizer, ControlByteIsEscapedInTheMessage) {
    // The message shows the byte as an escape; the echoed line stays as written.
    const struct {
        // A std::string with an explicit length is needed for the first row, as construction from
        // a plain literal would stop at the zero byte.
        std::string source;
        const char* message;
    } cases[] = {
        {std::string("void Start() { \0 }", 17), "Unexpected character '\\x00'.\n"},
        {"void Start() { \x01 }", "Unexpected character '\\x01'.\n"},
        {"void Start() { \x1b }", "Unexpected character '\\x1b'.\n"},
        {"void Start() { \x7f }", "Unexpected character '\\x7f'.\n"},
    };
    for (const auto& row : cases) {
        CompileResult result = Compile(row.source);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.diagnostics, Report(row.source, 1, row.message)) << row.message;
    }
}

} // namespace
