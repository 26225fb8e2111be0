// Behaviour of the base library, run through the interpreter: each row is a
// Start body whose assertions hold for the library's documented results.
#include <gtest/gtest.h>

#include "script/ScriptRun.h"

namespace {

int RunBody(const std::string& body, std::string* diagnostics) {
    std::string source = "void Start() {\n" + body + "\n}\n";
    ScriptRunRequest request;
    // The request is given a pointer and a length, so source has to stay alive and unchanged until
    // the run returns.
    request.source = source.data();
    request.length = source.size();
    return ScriptRunCaptured(&request, diagnostics);
}

// Neighbouring literals join into one row, and only a comma after a literal ends it; a stray comma
// would cut a row in two and could part a variable from the assertions that use it.
TEST(ScriptBaseLibrary, DocumentedResults) {
    // Some of the numbers: -7 modulo 3 is 2, because -7 = 3 * -3 + 2. Code point 8364 is 0x20AC,
    // in UTF-8 the bytes 226, 130, 172. 3000000 lies above the last code point, 1114111, and so
    // encodes as the replacement character 65533. In a version 4 UUID, character 14 is the version
    // digit and character 19 is one of 8, 9, a and b, counted from 0.
    const char* rows[] = {
        "assert StringSplitByCharacter(\"a,,b\", \",\", false):len() == 2;"
        "assert StringSplitByCharacter(\"a,,b\", \",\", true):len() == 3;"
        "assert StringSplitByCharacter(\"\", \",\", true):len() == 1;"
        "assert StringSplitByCharacter(\"\", \",\", false):len() == 0;"
        "assert StringSplitByCharacter(\"a,b,\", \",\", true)[2] == \"\";",
        "assert StringFindLast(\"abcabc\", \"bc\") == 4; assert StringFindFirst(\"abcabc\", \"bc\") == 1;"
        "assert StringFindFirst(\"abc\", \"x\") == -1; assert StringFind(\"abcabc\", \"c\", 3, false) == 5;",
        "assert StringParseInteger(\"-1_000\"):assert() == -1000; assert !StringParseInteger(\"1-\"):success();"
        "assert StringParseInteger(\"1-\"):error() == \"INVALID_FORMAT\"; assert StringParseFloat(\"\"):assert() == "
        "0.0;"
        "assert StringParseFloat(\"-2.5\"):assert() == -2.5; assert !StringParseFloat(\"1e3\"):success();",
        "assert IntegerModulo(-7, 3) == 2; assert IntegerModulo(7, 3) == 1; assert IntegerAbsolute(-4) == 4;"
        "assert IntegerClamp(9, 0, 5) == 5; assert IntegerMaximum(2, 3) == 3; assert IntegerMinimum(2, 3) == 2;",
        "assert IntegerCountLeastSignificantZeroBits(0) == 64; assert IntegerCountLeastSignificantZeroBits(8) == 3;"
        "assert IntegerCountLeastSignificantOneBits(7) == 3; assert IntegerCountMostSignificantZeroBits(1) == 63;"
        "assert IntegerCountMostSignificantOneBits(-1) == 64; assert IntegerCountOneBits(-1) == 64;"
        "assert IntegerCountOneBits(5) == 2;",
        "str e = StringUTF8Encode(8364); assert e:len() == 3; assert e:byte(0) == 226; assert e:byte(1) == 130;"
        "assert e:byte(2) == 172; assert StringUTF8Decode(e, 0) == 8364; assert StringUTF8Decode(128:str(), 0) == "
        "65533;"
        "assert StringUTF8Count(\"a\" + e) == 2; assert StringUTF8Advance(e, 0) == 3; assert StringUTF8Retreat(e, 3) "
        "== 0;"
        "assert StringUTF8Encode(3000000) == StringUTF8Encode(65533);",
        "assert StringTrim(\" \\t a b \\r\\n\") == \"a b\"; assert StringContains(\"abc\", \"\");"
        "assert StringContains(\"abc\", \"bc\"); assert !StringContains(\"abc\", \"cd\");"
        "assert StringJoin([\"a\", \"b\"], \",\", true) == \"a,b,\"; assert StringJoin([\"a\", \"b\"], \",\", false) "
        "== \"a,b\";"
        "assert StringToUpperRaw(\"aZ1\") == \"AZ1\"; assert StringToLowerRaw(\"aZ1\") == \"az1\";"
        "assert StringReplaceAll(\"aaa\", \"a\", \"bb\") == \"bbbbbb\"; assert StringReplaceFirst(\"abab\", \"b\", "
        "\"x\") == \"axab\";"
        "assert StringReplaceLast(\"abab\", \"b\", \"x\") == \"abax\"; assert StringRepeat(\"ab\", 3) == \"ababab\";"
        "str a, int n = StringReplaceAllWithCount(\"a.b.c\", \".\", \"/\"); assert a == \"a/b/c\" && n == 2;"
        "str l, str r = StringSplitLast(\"a/b/c\", \"/\"); assert l == \"a/b\" && r == \"c\";"
        "str f, str g = StringSplitFirst(\"abc\", \"/\"); assert f == \"abc\" && g == \"\";",
        "assert PathTrimTrailingSlash(\"a/\") == \"a\"; assert PathEnsureTrailingSlash(\"\") == \"/\";"
        "assert PathGetLeadingDirectories(\"a/b/c.wav\") == \"a/b\"; assert PathGetLeadingDirectories(\"c\") == \"\";"
        "assert StringRemoveOptionalPrefix(\"prefix_x\", \"prefix_\") == \"x\"; assert "
        "StringRemoveOptionalSuffix(\"x.wav\", \".wav\") == \"x\";"
        "assert CharacterIsAlnum(\"z\") && !CharacterIsAlnum(\"-\") && CharacterIsDigit(\"7\") && "
        "CharacterIsSpace(\"\\n\");",
        "assert MathSign(-2.0) == -1.0; assert FloatClamp01(1.5) == 1.0; assert FloatAbsolute(-0.5) == 0.5;"
        "assert MathLinearRemap(5.0, 0.0, 10.0, 0.0, 1.0) == 0.5; float r = RandomFloat(2.0, 3.0); assert r >= 2.0 && "
        "r <= 3.0;"
        "str u = UUIDGenerate(); assert u:len() == 36; assert u[14] == \"4\"; assert u[8] == \"-\";"
        "assert StringContains(\"89ab\", u[19]);",
    };
    // Each row runs as a separate program, so names may repeat between rows and a failing row does
    // not keep the later ones from running. The row is printed with the report, since line numbers
    // alone would not tell the rows apart.
    for (const char* row : rows) {
        std::string diagnostics;
        EXPECT_EQ(RunBody(row, &diagnostics), 0) << row << "\n" << diagnostics;
    }
}

TEST(ScriptBaseLibrary, AssertionsStopTheRun) {
    // The arguments have the right types, so these calls compile and it is their values that are
    // refused: an empty search text, a zero divisor, a separator of two characters and a negative
    // count.
    for (const char* row : {"StringFind(\"abc\", \"\", 0, false);", "IntegerModulo(1, 0);",
                            "StringSplitByCharacter(\"a\", \"ab\", true);", "StringRepeat(\"a\", -1);"}) {
        std::string diagnostics;
        // The exact status matters: 1 is the script's own failure, reported through diagnostics,
        // and not a crash of the test program.
        EXPECT_EQ(RunBody(row, &diagnostics), 1) << row;
        EXPECT_FALSE(diagnostics.empty()) << row;
    }
}

} // namespace
