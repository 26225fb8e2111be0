// The base library's edge cases: each row is a Start body whose assertions
// state the documented result, each run and reported on its own; the last
// table lists calls whose own assertion must stop the run inside the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/ScriptRun.h"

namespace {

struct Result {
    int status;
    std::string diagnostics;
};

Result RunBody(const std::string& body) {
    std::string source = "void Start() {\n" + body + "\n}\n";
    ScriptRunRequest request;
    request.source = source.data();
    request.length = source.size();
    Result result;
    result.status = ScriptRunCaptured(&request, &result.diagnostics);
    return result;
}

// Bytes of a string as "b0 b1 ...", for comparing encodings.
const char kBytes[] =
    "str Bytes(str s) { str r = \"\"; for int i = 0; i < s:len(); i += 1 { r += \"%s:byte(i)% \"; } return r; }\n";

// A row's statements: split at semicolons outside string literals, blocks
// and for headers, and after a block that no "else" follows.
std::vector<std::string> Statements(const std::string& row) {
    // A single pass over the characters, in which the text gathered so far is closed off whenever
    // a statement is seen to end. Only three things need tracking: whether the scan is inside a
    // string, how many blocks are open, and whether the current statement is a for loop.
    std::vector<std::string> statements;
    std::string current;
    bool inString = false;
    int depth = 0;
    // Drops leading blanks and skips text that is only blanks, so spaces between statements do not
    // become empty entries.
    auto finish = [&] {
        size_t start = current.find_first_not_of(" \t\n");
        if (start != std::string::npos) statements.push_back(current.substr(start));
        current.clear();
    };
    for (size_t i = 0; i < row.size(); i++) {
        char c = row[i];
        // The character is added before it is examined, so a closing semicolon or brace stays with
        // its statement.
        current += c;
        if (inString) {
            // The character after a backslash is taken along with it, so an escaped quote does not
            // end the string. The bound covers a row that ends in a backslash.
            if (c == '\\' && i + 1 < row.size())
                current += row[++i];
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            // From here on, braces and semicolons are plain text. The row with "z{" in a string
            // depends on this, as its brace would otherwise open a block that never closes.
            inString = true;
        } else if (c == '{') {
            depth++;
        } else if (c == '}') {
            // Looks past blanks for what follows the block. In "if int v in ... { ... } else { ...
            // }" the first closing brace is followed by else, so both branches stay in one
            // statement.
            size_t next = row.find_first_not_of(" \t\n", i + 1);
            // The depth is lowered first, for each closing brace, and only the outermost one can
            // end a statement. Inner blocks, such as an if inside a for loop, leave the depth
            // above zero.
            if (--depth == 0 && (next == std::string::npos || row.compare(next, 4, "else") != 0)) finish();
        } else if (c == ';' && depth == 0) {
            // A for statement's header holds two semicolons of its own.
            size_t start = current.find_first_not_of(" \t\n");
            // In "for int i = 0; i < 200; i += 1 { ... }" both header semicolons are passed over,
            // and the loop ends at its closing brace. The search for the start cannot fail, since
            // the text holds at least the semicolon just added.
            if (current.compare(start, 4, "for ") != 0) finish();
        }
    }
    // Picks up a last statement that has no terminator; if only blanks are left, nothing is added.
    finish();
    return statements;
}

// Runs each assertion of a row on its own, after the row's other statements
// that come before it, so that a failure names the assertion that failed.
void ExpectEveryAssertion(const std::string& row) {
    // Grows by each statement without an assertion. Assertions are not added, so one that fails
    // cannot stop the script before a later one is reached.
    std::string setup;
    for (const std::string& statement : Statements(row)) {
        // This is a plain text search, so a loop with assertions inside, or a statement that calls
        // ":assert()", also counts as an assertion. Such a statement is run but not kept, so later
        // statements in the row cannot use a variable it declares.
        if (statement.find("assert") == std::string::npos) {
            setup += statement + "\n";
            continue;
        }
        // Each assertion gets a complete script of its own. With "a, b = StringSplitLast(...)"
        // after an earlier split, the next assertion sees both assignments in order and so checks
        // the second result. The Bytes helper is put in front of every script, whether the row
        // uses it or not.
        std::string source = std::string(kBytes) + "void Start() {\n" + setup + statement + "\n}\n";
        ScriptRunRequest request;
        request.source = source.data();
        request.length = source.size();
        std::string diagnostics;
        // A false assertion makes the run return a status other than 0. The loop then goes on to
        // the next assertion.
        EXPECT_EQ(ScriptRunCaptured(&request, &diagnostics), 0) << statement << "\n" << diagnostics;
    }
}

TEST(ScriptBaseLibraryEdges, Strings) {
    // Each comma-separated entry is one row, and its variables are not visible to other rows. The
    // last argument of StringSplitByCharacter keeps empty pieces: ",a," gives three pieces with
    // true and one with false. With true as its last argument, StringFind searches backwards for a
    // match starting at or before the index: "bc" in "abcabc" is found at 4 from index 5, but at 1
    // from index 3.
    const char* rows[] = {
        // Splitting.
        "str[] p = StringSplitByCharacter(\",a,\", \",\", true); assert p:len() == 3 && p[0] == \"\" && p[1] == \"a\""
        " && p[2] == \"\"; assert StringSplitByCharacter(\",a,\", \",\", false):len() == 1;"
        "assert StringSplitByCharacter(\"abc\", \",\", false)[0] == \"abc\";",
        "str a, str b = StringSplitFirst(\"k::v::w\", \"::\"); assert a == \"k\" && b == \"v::w\";"
        "a, b = StringSplitLast(\"k::v::w\", \"::\"); assert a == \"k::v\" && b == \"w\";"
        "a, b = StringSplitLast(\"\", \"/\"); assert a == \"\" && b == \"\";"
        "a, b = StringSplitFirst(\"/x\", \"/\"); assert a == \"\" && b == \"x\";",
        // Finding.
        "assert StringFind(\"abcabc\", \"bc\", 5, true) == 4; assert StringFind(\"abcabc\", \"bc\", 3, true) == 1;"
        "assert StringFind(\"abc\", \"c\", 10, false) == -1; assert StringFind(\"abc\", \"a\", -1, false) == -1;"
        "assert StringFind(\"ab\", \"abc\", 0, false) == -1; assert StringFindLast(\"\", \"a\") == -1;"
        "assert StringFindLast(\"aaa\", \"aa\") == 1; assert StringFindFirst(\"xaa\", \"aa\") == 1;",
        "assert StringContains(\"\", \"\"); assert !StringContains(\"\", \"a\"); assert !StringContains(\"a\", \"ab\");"
        "assert StringContains(\"abc\", \"abc\");",
        // Replacing: left to right, without overlap.
        "str r, int n = StringReplaceAllWithCount(\"aaaa\", \"aa\", \"b\"); assert r == \"bb\" && n == 2;"
        "r, n = StringReplaceAllWithCount(\"aaa\", \"aa\", \"b\"); assert r == \"ba\" && n == 1;"
        "r, n = StringReplaceAllWithCount(\"abc\", \"x\", \"y\"); assert r == \"abc\" && n == 0;"
        "assert StringReplaceAll(\"a\\\\b\\\\c\", \"\\\\\", \"/\") == \"a/b/c\";"
        "assert StringReplaceFirst(\"abc\", \"x\", \"y\") == \"abc\"; assert StringReplaceLast(\"aXbX\", \"X\", \"\") "
        "== \"aXb\";",
        // Trimming, joining, repeating, affixes.
        "assert StringTrim(\"\") == \"\"; assert StringTrim(\" \\t\\r\\n \") == \"\"; assert StringTrim(\"\\x0bx\") == "
        "\"\\x0bx\";"
        "assert StringTrim(\"a  b\") == \"a  b\";"
        "assert StringJoin(new str[], \",\", true) == \"\"; assert StringJoin([\"a\"], \", \", true) == \"a, \";"
        "assert StringRepeat(\"x\", 0) == \"\"; assert StringRepeat(\"\", 5) == \"\";"
        "assert StringEndsWith(\"\", \"\") && StringStartsWith(\"a\", \"\") && !StringStartsWith(\"a\", \"ab\");"
        "assert !StringEndsWith(\"b\", \"ab\"); assert StringRemoveOptionalPrefix(\"x\", \"xyz\") == \"x\";"
        "assert StringRemoveOptionalSuffix(\"a.wav.wav\", \".wav\") == \"a.wav\";",
        // Characters: the first byte counts; space is exactly one byte.
        "assert CharacterIsAlnum(\"a-\") && CharacterIsAlnum(\"Z\") && CharacterIsAlnum(\"0\") && "
        "!CharacterIsAlnum(\"_\");"
        "assert !CharacterIsAlnum(\"\\xc3\\xa4\"); assert !CharacterIsSpace(\"  \") && !CharacterIsSpace(\"\");"
        "assert CharacterIsSpace(\"\\t\") && CharacterIsSpace(\"\\r\"); assert !CharacterIsDigit(\"a1\") && "
        "CharacterIsDigit(\"9a\");"
        "assert CharacterToUpperRaw(\"ab\") == \"A\"; assert CharacterToUpperRaw(\"Ab\") == \"Ab\";"
        "assert CharacterToLowerRaw(\"@\") == \"@\"; assert CharacterToLowerRaw(\"[\") == \"[\";"
        "assert StringToUpperRaw(\"\\xc3\\xa4z{\") == \"\\xc3\\xa4Z{\"; assert StringToLowerRaw(\"\") == \"\";"
        "assert CharacterToByte(\"A\") == 65; assert StringFromByte(255):byte(0) == 255; assert StringSlice(\"abc\", "
        "1, 3) == \"bc\";",
        // Paths.
        "assert PathTrimTrailingSlash(\"a//\") == \"a/\"; assert PathTrimTrailingSlash(\"\") == \"\";"
        "assert PathEnsureTrailingSlash(\"a/\") == \"a/\"; assert PathEnsureTrailingSlash(\"a\") == \"a/\";"
        "assert PathGetLeadingDirectories(\"/a\") == \"\"; assert PathGetLeadingDirectories(\"a/b/\") == \"a/b\";"
        "assert PathGetLeadingDirectories(\"\") == \"\";",
    };
    for (const char* row : rows) ExpectEveryAssertion(row);
}

TEST(ScriptBaseLibraryEdges, Parsing) {
    // An empty text or a lone minus parses as 0, and underscores are skipped, while a plus sign, a
    // blank or a hexadecimal prefix is an error. One past the largest integer wraps to the
    // smallest, which is written as -9223372036854775807 - 1. Floats are compared exactly, so 0.3
    // is checked against the product 3.0 * 0.1. In the last row, "1x" must not enter the block,
    // where the assertion would fail.
    const char* rows[] = {
        "assert StringParseInteger(\"\"):assert() == 0; assert StringParseInteger(\"-\"):assert() == 0;"
        "assert StringParseInteger(\"007\"):assert() == 7; assert StringParseInteger(\"_1_\"):assert() == 1;"
        "assert StringParseInteger(\"9223372036854775807\"):assert() == 9223372036854775807;"
        "assert StringParseInteger(\"9223372036854775808\"):assert() == -9223372036854775807 - 1;", // wraps
        "assert !StringParseInteger(\"0x10\"):success(); assert !StringParseInteger(\"+1\"):success();"
        "assert !StringParseInteger(\" 1\"):success(); assert !StringParseInteger(\"--1\"):success();"
        "assert !StringParseInteger(\"1.0\"):success(); assert StringParseInteger(\"1e\"):error() == "
        "\"INVALID_FORMAT\";",
        "assert StringParseFloat(\".5\"):assert() == 0.5; assert StringParseFloat(\"1_0.2_5\"):assert() == 10.25;"
        "assert StringParseFloat(\"-0.125\"):assert() == -0.125; assert StringParseFloat(\"3.\"):assert() == 3.0;"
        "assert StringParseFloat(\"0.3\"):assert() == 3.0 * 0.1;"
        "assert !StringParseFloat(\"1.2.3\"):success(); assert !StringParseFloat(\"1,5\"):success();"
        "assert !StringParseFloat(\"+1\"):success(); assert !StringParseFloat(\"inf\"):success();"
        "assert StringParseFloat(\"-\"):assert() == 0.0; assert StringParseFloat(\"x\"):error() == \"INVALID_FORMAT\";",
        "if int v in StringParseInteger(\"12\") { assert v == 12; } else { assert false; }"
        "if int w in StringParseInteger(\"1x\") { assert false; }",
    };
    for (const char* row : rows) ExpectEveryAssertion(row);
}

TEST(ScriptBaseLibraryEdges, Mathematics) {
    // The modulo result is never negative: -1 modulo 5 is 4. Bit counts are over 64 bits, so -2
    // has 63 leading ones. 0.0 / 0.0 supplies a NaN, for which MathSign gives 0.0 and FloatMaximum
    // returns the other argument. MathLinearRemap also works with a reversed output range: 2.0
    // lies halfway from 1.0 to 3.0, so it maps to 2.0, halfway from 3.0 to 1.0. The random rows
    // check only bounds and format, because the values differ between runs.
    const char* rows[] = {
        "assert IntegerModulo(-9, 3) == 0; assert IntegerModulo(-1, 5) == 4; assert IntegerModulo(4, 1) == 0;"
        "assert IntegerModulo(-9223372036854775807 - 1, 3) == 1; assert IntegerModulo(9223372036854775807, 2) == 1;",
        "assert IntegerClamp(-3, -2, 2) == -2; assert IntegerClamp(1, 1, 1) == 1; assert IntegerAbsolute(0) == 0;"
        "assert IntegerMaximum(-1, -2) == -1; assert IntegerMinimum(-1, -2) == -2;",
        "assert IntegerCountLeastSignificantOneBits(-1) == 64; assert IntegerCountLeastSignificantOneBits(6) == 0;"
        "assert IntegerCountMostSignificantZeroBits(0) == 64; assert IntegerCountMostSignificantZeroBits(-1) == 0;"
        "assert IntegerCountMostSignificantOneBits(0) == 0; assert IntegerCountMostSignificantOneBits(-2) == 63;"
        "assert IntegerCountOneBits(0) == 0; assert IntegerCountOneBits(-9223372036854775807 - 1) == 1;"
        "assert IntegerCountLeastSignificantZeroBits(-9223372036854775807 - 1) == 63;"
        "assert IntegerCountMostSignificantZeroBits(9223372036854775807) == 1;",
        "assert MathSign(0.0) == 0.0; assert MathSign(0.0 / 0.0) == 0.0; assert MathSign(0.000001) == 1.0;"
        "assert FloatMaximum(0.0 / 0.0, 1.0) == 1.0; assert FloatMinimum(2.0, 2.0) == 2.0;"
        "assert FloatClamp(5.0, 1.0, 1.0) == 1.0; assert FloatClamp(1.0, 1.0, 2.0) == 1.0; assert FloatClamp(0.0 / "
        "0.0, 1.0, 2.0) != 1.0;"
        "assert FloatClamp01(-0.5) == 0.0; assert FloatClamp01(0.25) == 0.25; assert FloatAbsolute(-0.0) == 0.0;"
        "assert MathLinearRemap(0.0, -1.0, 1.0, 0.0, 10.0) == 5.0; assert MathLinearRemap(2.0, 1.0, 3.0, 3.0, 1.0) == "
        "2.0;",
        "assert RandomFloat(1.5, 1.5) == 1.5; for int i = 0; i < 200; i += 1 { float r = RandomFloat01();"
        " assert r >= 0.0 && r <= 1.0; int k = RandomInt(-2, 2); assert k >= -2 && k <= 2; }"
        "assert RandomInt(5, 5) == 5; int any = RandomInt(-9223372036854775807 - 1, 9223372036854775807);",
        "str hex = \"0123456789abcdef\"; for int n = 0; n < 20; n += 1 { str u = UUIDGenerate(); assert u:len() == 36;"
        " for int i = 0; i < 36; i += 1 { if i == 8 || i == 13 || i == 18 || i == 23 { assert u[i] == \"-\"; }"
        " else { assert StringContains(hex, u[i]); } } assert u[14] == \"4\"; assert StringContains(\"89ab\", u[19]); }"
        "assert UUIDGenerate() != UUIDGenerate();",
    };
    // A loop with assertions in it runs as one statement, so a failure there prints the whole
    // loop, not the pass that failed.
    for (const char* row : rows) ExpectEveryAssertion(row);
}

TEST(ScriptBaseLibraryEdges, UTF8) {
    // The string s holds code points of 1, 2, 3 and 4 bytes, so its boundaries are 0, 1, 3, 6 and
    // 10. Advance steps up through them, Retreat steps down, and an index between two of them
    // gives -1. Decoding joins the payload bits: bytes 195 and 169 give 3 * 64 + 41 = 233.
    // Encoding accepts values up to 2097151, the most that the 21 payload bits of four bytes can
    // hold. The last row's steps of 7 cover all four encoded lengths, since 65536 is below 70000.
    const char* rows[] = {
        "assert _StringUTF8CodepointLength(127) == 1 && _StringUTF8CodepointLength(195) == 2;"
        "assert _StringUTF8CodepointLength(226) == 3 && _StringUTF8CodepointLength(240) == 4;"
        "assert _StringUTF8CodepointLength(128) == 0 && _StringUTF8CodepointLength(248) == 0;"
        "assert _StringUTF8CodepointLength(255) == 0;",
        // Advance: invalid leading bytes and sequences running past the end give -1.
        "str s = \"a\\xc3\\xa9\\xe2\\x82\\xac\\xf0\\x9f\\x98\\x80\"; assert StringUTF8Advance(s, 0) == 1;"
        "assert StringUTF8Advance(s, 1) == 3; assert StringUTF8Advance(s, 3) == 6; assert StringUTF8Advance(s, 6) == "
        "10;"
        "assert StringUTF8Advance(s, 2) == -1; assert StringUTF8Advance(s, -1) == -1;"
        "assert StringUTF8Advance(\"\\xc3\", 0) == -1; assert StringUTF8Advance(\"\\xf0\\x9f\\x98\", 0) == -1;"
        "assert StringUTF8Advance(\"\\xff\", 0) == -1;",
        // Retreat: the start of the code point ending exactly at i.
        "str s = \"a\\xc3\\xa9\\xe2\\x82\\xac\\xf0\\x9f\\x98\\x80\"; assert StringUTF8Retreat(s, 10) == 6;"
        "assert StringUTF8Retreat(s, 6) == 3; assert StringUTF8Retreat(s, 3) == 1; assert StringUTF8Retreat(s, 1) == 0;"
        "assert StringUTF8Retreat(s, 2) == -1; assert StringUTF8Retreat(s, 9) == -1; assert StringUTF8Retreat(s, -1) "
        "== -1;"
        "assert StringUTF8Retreat(\"\\x80\\x80\\x80\\x80\\x80\", 5) == -1; assert StringUTF8Retreat(\"\\x80\", 1) == "
        "-1;",
        // Count.
        "assert StringUTF8Count(\"\") == 0; assert StringUTF8Count(\"a\\xc3\\xa9\\xe2\\x82\\xac\\xf0\\x9f\\x98\\x80\") "
        "== 4;"
        "assert StringUTF8Count(\"a\\xc3\") == -1; assert StringUTF8Count(\"\\x80a\") == -1; assert "
        "StringUTF8Count(\"\\xf8\") == -1;",
        // Decode: 65533 for every malformed form.
        "assert StringUTF8Decode(\"\\xc3\\xa9\", 0) == 233; assert StringUTF8Decode(\"\\xe2\\x82\\xac\", 0) == 8364;"
        "assert StringUTF8Decode(\"\\xf0\\x9f\\x98\\x80\", 0) == 128512; assert StringUTF8Decode(\"z\", 0) == 122;"
        "assert StringUTF8Decode(\"z\", -1) == 65533; assert StringUTF8Decode(\"\\xc3\", 0) == 65533;"
        "assert StringUTF8Decode(\"\\xc3a\", 0) == 65533; assert StringUTF8Decode(\"\\xe2\\x82\\xc0\", 0) == 65533;"
        "assert StringUTF8Decode(\"\\xff\", 0) == 65533; assert StringUTF8Decode(\"\\xbf\", 0) == 65533;"
        "assert StringUTF8Decode(\"a\\xc3\\xa9\", 1) == 233;",
        // Encode at every length boundary; larger values give 65533's encoding.
        "assert Bytes(StringUTF8Encode(0)) == \"0 \"; assert Bytes(StringUTF8Encode(127)) == \"127 \";"
        "assert Bytes(StringUTF8Encode(128)) == \"194 128 \"; assert Bytes(StringUTF8Encode(2047)) == \"223 191 \";"
        "assert Bytes(StringUTF8Encode(2048)) == \"224 160 128 \"; assert Bytes(StringUTF8Encode(65535)) == \"239 191 "
        "191 \";"
        "assert Bytes(StringUTF8Encode(65536)) == \"240 144 128 128 \";"
        "assert Bytes(StringUTF8Encode(2097151)) == \"247 191 191 191 \";"
        "assert Bytes(StringUTF8Encode(2097152)) == \"239 191 189 \"; assert StringUTF8Encode(-1) == "
        "StringUTF8Encode(65533);",
        "for int v = 0; v < 70000; v += 7 { str e = StringUTF8Encode(v); assert StringUTF8Decode(e, 0) == v;"
        " assert StringUTF8Count(e) == 1; assert StringUTF8Advance(e, 0) == e:len(); assert StringUTF8Retreat(e, "
        "e:len()) == 0; }",
    };
    for (const char* row : rows) ExpectEveryAssertion(row);
}

TEST(ScriptBaseLibraryEdges, LibraryAssertionsStopTheRun) {
    // Each row holds a single call, since the first failed assertion ends the run. The calls break
    // a precondition: an empty search text or separator, a modulus below 1, limits in the wrong
    // order, or an index outside the string. For "abc", StringUTF8Retreat refuses 0, which has
    // nothing before it, and 4, which is past the end, whereas the UTF8 test expects -1 for a
    // negative index.
    const char* rows[] = {
        "StringSplitFirst(\"a\", \"\");",
        "StringSplitLast(\"a\", \"\");",
        "StringFindFirst(\"a\", \"\");",
        "StringReplaceAll(\"a\", \"\", \"b\");",
        "StringSplitByCharacter(\"a\", \"\", true);",
        "IntegerModulo(1, -1);",
        "IntegerClamp(0, 2, 1);",
        "FloatClamp(0.0, 2.0, 1.0);",
        "RandomFloat(2.0, 1.0);",
        "StringUTF8Retreat(\"abc\", 0);",
        "StringUTF8Retreat(\"abc\", 4);",
    };
    for (const char* row : rows) {
        Result r = RunBody(row);
        EXPECT_EQ(r.status, 1) << row;
        // The status alone does not tell where the run stopped. The module name in the output
        // shows that the library's own check was reached.
        EXPECT_NE(r.diagnostics.find("__base_module__"), std::string::npos) << row << "\n" << r.diagnostics;
    }
}

} // namespace
