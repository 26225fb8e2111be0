// The base library's native twins against the script bodies they stand in
// for: every row runs once with the twins and once without, and what the run
// writes (results, run-time reports with their lines and back traces, budget
// stops) and its status must be the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "script/ScriptBaseNative.h"
#include "script/ScriptRun.h"

namespace {

// Runs script snippets twice, once with the native twins switched on and once with them off, and
// compares the status and the captured text of the two runs. Run turns a snippet into a whole
// program and executes it under one setting of the switch. ExpectSameAsBody pairs two such runs
// and hands back the one made without twins, which the tests then check against what the row
// should do. The switch lives outside the run request, so Run sets it before each run and turns it
// on again afterwards.
struct Outcome {
    int status;
    // Log lines and run-time reports arrive in this one string in the order they were written, so
    // a comparison also covers their order.
    std::string output;
};

// Results are logged one per line; floats also as a scaled integer, so that
// the last bits count.
const char kPrinters[] =
    "void S(str x) { Log(\"[\" + x + \"]\"); }\n"
    "void I(int x) { Log(\"%x%\"); }\n"
    "void B(bool x) { Log(\"%x%\"); }\n"
    "void F(float x) { float w = x * 1125899906842624.0; Log(\"%x% %w:truncate()%\"); }\n";

Outcome Run(const std::string& body, bool twins, uint64_t steps) {
    std::string source = std::string(kPrinters) + "void Start() {\n" + body + "\n}\n";
    ScriptRunRequest request;
    // The request gets a pointer and a length, so source has to stay alive and unchanged until the
    // run returns.
    request.source = source.data();
    request.length = source.size();
    request.stepBudget = steps;
    ScriptBaseNativeSetEnabled(twins);
    Outcome outcome;
    outcome.status = ScriptRunCaptured(&request, &outcome.output);
    // This sets the switch to on and does not restore an earlier value: a caller that had turned
    // the twins off finds them on after the call.
    ScriptBaseNativeSetEnabled(true);
    return outcome;
}

// The outcome of the body, when the twins give the same; a row that does not
// compile would pass unseen, so the callers look at the outcome too.
Outcome ExpectSameAsBody(const std::string& body, uint64_t steps = 0) {
    Outcome twin = Run(body, true, steps);
    Outcome script = Run(body, false, steps);
    // EXPECT lets the output be compared even when the status differs, and the ASSERT forms need a
    // function that returns void.
    EXPECT_EQ(twin.status, script.status) << body;
    EXPECT_EQ(twin.output, script.output) << body;
    // Returning the run without twins makes the callers' own checks judge the reference behaviour,
    // while a deviating twin already shows up in the comparisons above.
    return script;
}

TEST(ScriptBaseLibraryTwins, GiveWhatTheBodiesGive) {
    // Adjacent literals join into one row and only a comma ends it. Doubled backslashes leave the
    // escape for the script to read. The smallest integer is written as -9223372036854775807 - 1
    // because its positive counterpart exceeds the signed 64-bit range. The UTF-8 string has 13
    // bytes, ending in a stray continuation byte and a cut-off sequence, and its first loop runs
    // from -1 to 13 to step outside both ends. The encoder values sit on both sides of each change
    // in encoded length.
    const char* rows[] = {
        // Strings, with null, empty and tree-shaped arguments.
        "str n; str t = \"a\" + \"b,\" + \"c\"; S(StringSlice(t, 1, 3)); I(CharacterToByte(n));"
        "I(CharacterToByte(\"\\xff\")); I(StringFromByte(0):len()); S(StringFromByte(65));",
        "B(StringContains(\"abcab\", \"ab\")); B(StringContains(\"\", \"\")); B(StringContains(\"a\", \"ab\"));"
        "B(StringContains(\"xyz\", \"z\")); B(StringContains(\"xyz\", \"yx\"));",
        "str n; S(StringTrim(\" \\t a b \\r\\n\")); S(StringTrim(n)); S(StringTrim(\"   \")); S(StringTrim(\"\\x0bx\"));",
        "for str p in StringSplitByCharacter(\",a,,b,\", \",\", true) { S(p); }"
        "for str p in StringSplitByCharacter(\",a,,b,\", \",\", false) { S(p); }"
        "I(StringSplitByCharacter(\"\", \",\", true):len()); I(StringSplitByCharacter(\"\", \",\", false):len());"
        "str n; I(StringSplitByCharacter(n, \",\", true):len());",
        "str a, str b = StringSplitFirst(\"k::v::w\", \"::\"); S(a); S(b); a, b = StringSplitLast(\"k::v::w\", \"::\");"
        "S(a); S(b); a, b = StringSplitFirst(\"none\", \"=\"); S(a); S(b); a, b = StringSplitLast(\"=x=\", \"=\"); S(a);"
        "S(b);",
        "str[] l = [\"a\", \"\", \"c\" + \"d\"]; str[] n; S(StringJoin(l, \", \", false)); S(StringJoin(l, \";\", true));"
        "S(StringJoin(n, \",\", true)); S(StringJoin([\"x\"], \",\", false));",
        "B(StringEndsWith(\"ab\", \"b\")); B(StringEndsWith(\"b\", \"ab\")); B(StringStartsWith(\"ab\", \"\"));"
        "B(StringStartsWith(\"ab\", \"b\"));",
        "B(CharacterIsAlnum(\"\")); B(CharacterIsAlnum(\"q!\")); B(CharacterIsSpace(\"\\n\"));"
        "B(CharacterIsSpace(\"  \")); B(CharacterIsDigit(\"7\")); B(CharacterIsDigit(\"\"));",
        "S(CharacterToUpperRaw(\"q\")); S(CharacterToUpperRaw(\"\")); S(CharacterToLowerRaw(\"Q!\"));"
        "S(StringToUpperRaw(\"Mixed \\xe4 Case{}\")); S(StringToLowerRaw(\"Mixed@[Case]\")); S(StringToLowerRaw(\"\"));",
        "S(StringRemoveOptionalPrefix(\"prefix.x\", \"prefix.\")); S(StringRemoveOptionalPrefix(\"x\", \"xy\"));"
        "S(StringRemoveOptionalSuffix(\"a.wav\", \".wav\")); S(StringRemoveOptionalSuffix(\"a\", \"\"));",
        "I(StringFind(\"abcabc\", \"bc\", 2, false)); I(StringFind(\"abcabc\", \"bc\", 3, true));"
        "I(StringFind(\"abc\", \"c\", -1, false)); I(StringFind(\"abc\", \"c\", 9, true)); I(StringFind(\"abc\", \"a\","
        " -1, true)); I(StringFindFirst(\"xaa\", \"aa\")); I(StringFindLast(\"aaa\", \"aa\")); I(StringFindLast(\"\","
        " \"a\"));",
        "str r, int n = StringReplaceAllWithCount(\"aaaa\", \"aa\", \"b\"); S(r); I(n);"
        "r, n = StringReplaceAllWithCount(\"abc\", \"x\", \"y\"); S(r); I(n); S(StringReplaceAll(\"a.b.c\", \".\", \"::\"));"
        "S(StringReplaceFirst(\"a.b.c\", \".\", \"\")); S(StringReplaceLast(\"a.b.c\", \".\", \"-\"));"
        "S(StringReplaceLast(\"abc\", \"x\", \"-\"));",
        "S(StringRepeat(\"ab\", 3)); S(StringRepeat(\"\", 1000)); S(StringRepeat(\"x\", 0));",
        "I(StringParseInteger(\"-1_000\"):assert()); S(StringParseInteger(\"1-\"):error()); I(StringParseInteger(\"\")"
        ":assert()); I(StringParseInteger(\"99999999999999999999\"):assert()); F(StringParseFloat(\"-12_3.4_56789\")"
        ":assert()); S(StringParseFloat(\"1.2.3\"):error()); F(StringParseFloat(\"-\"):assert());"
        "F(StringParseFloat(\".1\"):assert()); F(StringParseFloat(\"0.30000000000000004\"):assert());",
        "S(PathTrimTrailingSlash(\"a/b/\")); S(PathTrimTrailingSlash(\"\")); S(PathEnsureTrailingSlash(\"\"));"
        "S(PathEnsureTrailingSlash(\"a/\")); S(PathGetLeadingDirectories(\"a/b/c\")); S(PathGetLeadingDirectories(\"c\"));",
        // Mathematics.
        "I(IntegerModulo(-7, 3)); I(IntegerModulo(-9223372036854775807 - 1, 7)); I(IntegerAbsolute(-9223372036854775807"
        " - 1)); I(IntegerMaximum(-1, 2)); I(IntegerMinimum(-1, 2)); I(IntegerClamp(9, -2, 2));",
        "int[] xs = [0, -1, 1, 6, -2, 9223372036854775807, -9223372036854775807 - 1]; for int x in xs {"
        " I(IntegerCountLeastSignificantZeroBits(x)); I(IntegerCountLeastSignificantOneBits(x));"
        " I(IntegerCountMostSignificantZeroBits(x)); I(IntegerCountMostSignificantOneBits(x));"
        " I(IntegerCountOneBits(x)); }",
        "float nan = 0.0 / 0.0; F(MathLinearRemap(0.3, 0.1, 0.7, -3.3, 9.1)); F(MathSign(nan)); F(MathSign(-0.5));"
        "F(FloatAbsolute(-0.0)); F(FloatMaximum(nan, 1.0)); F(FloatMinimum(1.0, nan)); F(FloatClamp(nan, 0.0, 1.0));"
        "F(FloatClamp01(1.5)); F(FloatClamp01(-0.0));",
        // UTF-8.
        "str s = \"a\\xc3\\xa9\\xe2\\x82\\xac\\xf0\\x9f\\x98\\x80\\x80\\xe2\\x82\"; for int i = -1; i <= s:len(); i += 1"
        " { I(_StringUTF8CodepointLength(s:byte(i))); I(StringUTF8Advance(s, i)); I(StringUTF8Decode(s, i)); }"
        " for int i = 1; i <= s:len(); i += 1 { I(StringUTF8Retreat(s, i)); }"
        " I(StringUTF8Count(s)); I(StringUTF8Count(\"a\\xc3\\xa9\")); I(StringUTF8Retreat(s, -1));",
        "int[] vs = [-1, 0, 127, 128, 2047, 2048, 65535, 65536, 2097151, 2097152]; for int v in vs {"
        " str e = StringUTF8Encode(v); for int i = 0; i < e:len(); i += 1 { I(e:byte(i)); } }",
    };
    for (const char* row : rows) {
        Outcome outcome = ExpectSameAsBody(row);
        // A run that stopped halfway would leave the later calls of its row uncompared, hence the
        // demand for status 0.
        EXPECT_EQ(outcome.status, 0) << row << outcome.output;
    }
}

// Each row makes one failing call, since the first failure ends the run. Several sit just past an
// accepted value: a repeat count of 0 passes in the test above and -1 fails here, and for the
// three bytes of "abc" position 4 is one beyond the end.
TEST(ScriptBaseLibraryTwins, LeaveTheStopsToTheBodies) {
    // The report, its line in the library and the back trace stay the body's.
    const char* rows[] = {
        "StringFind(\"abc\", \"\", 0, false);",
        "str[] p = StringSplitByCharacter(\"a,b\", \",,\", true);",
        "str a, str b = StringSplitLast(\"a\", \"\");",
        "StringReplaceAll(\"abc\", \"\", \"x\");",
        "StringReplaceFirst(\"abc\", \"\", \"x\");",
        "str r = StringRepeat(\"a\", -1);",
        "Log(StringSlice(\"abc\", 2, 1));",
        "Log(StringFromByte(256));",
        "int m = IntegerModulo(3, 0);",
        "int c = IntegerClamp(1, 2, 1);",
        "float f = FloatClamp(1.0, 2.0, 1.0);",
        "int r = StringUTF8Retreat(\"abc\", 4);",
    };
    for (const char* row : rows) {
        Outcome outcome = ExpectSameAsBody(row);
        // Two runs that both finished without an error would compare equal too, so the report
        // itself has to be found.
        EXPECT_NE(outcome.output.find("Runtime error on line"), std::string::npos) << row << outcome.output;
        // A report that named only the test's own script would fail here.
        EXPECT_NE(outcome.output.find("__base_module__"), std::string::npos) << row << outcome.output;
    }
}

// A budget that runs out inside a library call stops the run where the body
// would have stopped it; with room to spare the twin does the work.
TEST(ScriptBaseLibraryTwins, StopAtTheBudgetAsTheBodiesDo) {
    // The rows differ only in the repeat count, so under the same budget the count alone decides
    // between a stop and a finish.
    const char* rows[] = {
        "str r = StringRepeat(\"ab\", 100000); Log(\"%r:len()%\");",
        "str r = StringRepeat(\"ab\", 100); Log(\"%r:len()%\");",
    };
    // The comparison inside the call holds the twin to this message as well: one that built all
    // 200000 characters without regard to the budget would log a length and differ.
    EXPECT_NE(ExpectSameAsBody(rows[0], 5000).output.find("ran past its budget of 5000 steps"), std::string::npos);
    // With 100 repeats both runs have to finish within 5000 steps and log the length 200.
    EXPECT_EQ(ExpectSameAsBody(rows[1], 5000).status, 0);
}

} // namespace
