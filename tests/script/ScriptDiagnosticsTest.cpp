/*
 * Checks the text of compiler reports byte by byte, the script arena that compiles draw their
 * memory from, and the conversion of number literals. Whole scripts go through Compile or a golden
 * table, while the finer cases call the reporting, arena and literal functions directly. Those
 * direct calls work on the global gScriptCompiler and on a global sink, so each test has to put
 * back what it changed before the next one runs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ScriptTestSupport.h"
#include "script/ScriptDiagnostics.h"
#include "script/ScriptNumber.h"

namespace {

TEST(ScriptDiagnostics, ReportBytesExactly) {
    // Written out byte by byte once, so the helpers the other tables use are
    // themselves pinned.
    CompileResult result = Compile("void Start() { int x = \"a\"; }");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.diagnostics,
              "\x1b[0;33mError on line 1 of '__input__':\x1b[0m\n"
              "The type of the variable being assigned does not match the expression.\n"
              "'int' vs 'str'\n"
              ">> void Start() { int x = \"a\"; }\n");
    // Function names are case-sensitive, so start does not count as Start. The error belongs to no
    // place in the source, and the report therefore has neither a line number nor an echo.
    result = Compile("void start() { }");
    EXPECT_EQ(result.diagnostics,
              "\x1b[0;33mGeneral error:\x1b[0m\n"
              "The script does not have a start function 'Start'.\n");
}

TEST(ScriptDiagnostics, SourceEcho) {
    const GoldenCase cases[] = {
        // The line of the error, among several, without its line feed.
        Fails("void Start() {\n  int x = 1;\n  x = \"a\";\n}\n", "", 3),
        // The last line of a text without a final line feed, whole.
        Fails("void Start() {\n}\nint g = 5;", "Expected a semicolon after the global variable definition.\n", 3),
        // An error at the end after a final line feed echoes the empty last line.
        Fails("void Start() { }\nint g\n", "Expected a semicolon after the global variable definition.\n", 3),
        Fails("void Start() {\r\n  int x = 1 $\r\n}", "Unexpected character '$'.\n", 2),
    };
    std::vector<GoldenCase> table(std::begin(cases), std::end(cases));
    // This report has a second line of detail after the message, which the row above leaves out,
    // so its expected text is built here with Report.
    table[0].expected =
        Report(table[0].source, 3, "The type of the variable being assigned does not match the expression.\n",
               "'int' vs 'str'\n");
    EXPECT_GOLDEN(table);
}

TEST(ScriptDiagnostics, LinePastTheEndEchoesNothing) {
    std::string captured;
    // The sink gets a plain function and a user pointer, here the string to append to. Text is
    // appended because one report may arrive in several pieces.
    ScriptDiagnosticsSetSink(
        [](void* user, const char* text, size_t length) { ((std::string*)user)->append(text, length); }, &captured);
    ScriptModule module{};
    module.name = "__input__";
    module.source = "one line";
    module.length = 8;
    ASTNode node{};
    node.token.line = 5;
    // A report is printed only while this is 0, so a value left over from an earlier compile would
    // swallow the first message.
    gScriptCompiler.reported = 0;
    PrintErrorAtNode(&module, &node, "Message %d.\n", 7);
    // One report per compile: a second one is swallowed.
    PrintErrorAtNode(&module, &node, "Second.\n");
    gScriptCompiler.reported = 0;
    // The sink points at a local string and has to be removed before the test returns.
    ScriptDiagnosticsSetSink(nullptr, nullptr);
    EXPECT_EQ(captured, Header(5) + "Message 7.\n>> \n");
}

TEST(ScriptDiagnostics, OutOfMemoryIsReportedOnceAndCleanly) {
    std::string source = "void Start() { int x = 1; }";
    ScriptCompileRequest request;
    request.source = source.data();
    request.length = source.size();
    // A limit of one byte is less than any block, so the very first allocation fails.
    request.arenaLimitInBytes = 1;
    std::string diagnostics;
    EXPECT_EQ(ScriptCheckSourceCaptured(&request, &diagnostics), 1);
    EXPECT_EQ(diagnostics, "Internal error: not enough memory to run the script.\n");
    EXPECT_EQ(strlen(kScriptOutOfMemoryText), 53u);
    // A program needing several blocks, cut off at each block boundary.
    std::string big;
    // 3000 small functions make the arena grow past one block, so that the limits below can cut
    // the compile off at different stages.
    for (int i = 0; i < 3000; i++) big += "int f" + std::to_string(i) + "(int a) { return a + 1; }\n";
    big += "void Start() { }";
    request.source = big.data();
    request.length = big.size();
    for (uint64_t blocks = 1; blocks <= 6; blocks++) {
        request.arenaLimitInBytes = blocks * kScriptArenaBlockSize;
        // Either outcome is accepted for a given limit, as long as the text fits it: the full
        // message on failure, nothing on success. The string is reused between rounds, so the call
        // has to replace the text and not add to it.
        int status = ScriptCheckSourceCaptured(&request, &diagnostics);
        if (status == 1)
            EXPECT_EQ(diagnostics, "Internal error: not enough memory to run the script.\n") << blocks;
        else
            EXPECT_EQ(diagnostics, "") << blocks;
        // Holds after success and failure alike: a compile that is cut off halfway must still give
        // back all its allocations.
        EXPECT_EQ(gScriptCompiler.liveAllocations, 0u);
    }
}

TEST(ScriptDiagnostics, ArenaGivesLargeRequestsTheirOwnBlock) {
    void* small = ScriptArenaAllocate(16);
    ASSERT_NE(small, nullptr);
    uint64_t size = 2 * 1048576;
    char* large = (char*)ScriptArenaAllocate(size);
    ASSERT_NE(large, nullptr);
    // The current block is exactly as large as the request and already full, so the next
    // allocation has to open another block.
    EXPECT_EQ(gScriptCompiler.capacity, size);
    EXPECT_EQ(gScriptCompiler.used, size);
    // Memory from the arena comes zeroed, checked here at both ends of the block.
    EXPECT_EQ(large[0], 0);
    EXPECT_EQ(large[size - 1], 0);
    // Strings are rounded up to whole words.
    char* next = (char*)ScriptArenaAllocate(3);
    char* after = (char*)ScriptArenaAllocate(1);
    // Both pointers lie in the same new block, so their distance is the rounded size of the first
    // request: 3 bytes take up 8.
    EXPECT_EQ(after - next, 8);
    ScriptArenaRelease();
}

// An integer is built as value * base + digit with underscores skipped, so 0x1F is 1 * 16 + 15 =
// 31. The arithmetic is 64 bits wide, and 2 to the power of 64 comes out as 0.
TEST(ScriptNumbers, LiteralValuesAccumulateDigitByDigit) {
    struct Row {
        const char* text;
        bool isFloat;
        uint64_t word;
    } rows[] = {
        {"0x1F", false, 31},
        {"0xff", false, 255},
        {"0b101", false, 5},
        {"1_000", false, 1000},
        {"9223372036854775807", false, 9223372036854775807ull},
        {"18446744073709551616", false, 0}, // wraps
    };
    for (const Row& row : rows)
        EXPECT_EQ(ScriptNumberLiteralWord(row.text, strlen(row.text), row.isFloat), row.word) << row.text;
    // Float literals are returned as the bit pattern of a double, so the comparison is on bits and
    // allows no rounding difference.
    auto Bits = [](double value) {
        uint64_t bits;
        memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    // Decimals are added digit by digit: 3 * 0.1 is 0.30000000000000004 and not the double nearest
    // to 0.3. Switching to a correctly rounding parser would change the values of existing scripts
    // and fail here.
    EXPECT_EQ(ScriptNumberLiteralWord("0.3", 3, true), Bits(0.0 + 3 * 0.1));
    EXPECT_NE(ScriptNumberLiteralWord("0.3", 3, true), Bits(0.3));
    EXPECT_EQ(ScriptNumberLiteralWord("1_2.5_0", 7, true), Bits(12.5));
    // The flag decides the type, not the spelling: without a decimal point the text still becomes
    // the double 50.0.
    EXPECT_EQ(ScriptNumberLiteralWord("50", 2, true), Bits(50.0));
}

} // namespace
