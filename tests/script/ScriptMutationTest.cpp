// Bounded mutation run over the fuzz corpus: byte-wise and token-wise edits
// of valid programs must never crash or hang the compiler, and every compile
// prints at most one report (none exactly when it succeeds).
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>

#include "ScriptTestSupport.h"

namespace {

std::vector<std::string> Corpus() {
    std::vector<std::string> sources;
    std::string folder = std::string(TESSARY_TEST_DIR) + "/fuzz/corpus";
    DIR* dir = opendir(folder.c_str());
    // A missing folder gives an empty list, which the test's first assertion turns into a failure.
    if (!dir) return sources;
    while (dirent* entry = readdir(dir)) {
        // Skips "." and "..", which readdir also returns, along with hidden files.
        if (entry->d_name[0] == '.') continue;
        std::ifstream file(folder + "/" + entry->d_name, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        sources.push_back(text.str());
    }
    closedir(dir);
    return sources;
}

// External functions offered to the compiler. A corpus program that declares a #extcall function
// not listed here would fail the unedited pass.
const std::vector<const char*> kExterns = {"Host", "_GetInput", "_SetOutput", "max",  "min",   "pow",  "mod", "acos",
                                           "asin", "atan",      "cos",        "cosh", "sin",   "sinh", "tan", "tanh",
                                           "abs",  "ceil",      "floor",      "frac", "round", "exp",  "log", "sqrt"};

const char* const kPieces[] = {
    "(",    ")",      "{",      "}",       "[",        "]",     ",",    ";",        "=",       "+=",      ":",
    ".",    "%",      "\"",     "\\",      "if ",      "else ", "for ", " in ",     "while ",  "return ", "new ",
    "err[", "tuple[", "int ",   "str ",    "void ",    "0",     "1.5",  "0x",       "#",       "/*",      "//",
    "\n",   "x",      "await ", "struct ", "inttype ", " : ",   "null", "#success", "reterr ", "break;"};

// A fixed start makes the sequence repeat from run to run. It must not be zero, because the shifts
// and xors would keep it at zero.
uint64_t state = 0x853C49E6748FEA9Bull;
uint64_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
}

std::string Mutate(std::string text) {
    int edits = 1 + (int)(Next() % 4);
    for (int i = 0; i < edits; i++) {
        // Ranges from 0 to text.size() inclusive. The end position matters only when a piece is
        // inserted, which then appends; the other edits skip it, so an empty text can change only
        // through case 2.
        size_t at = text.empty() ? 0 : Next() % (text.size() + 1);
        switch (Next() % 5) {
            case 0:
                // Removes 1 to 8 bytes; erase itself stops at the end of the text.
                if (at < text.size()) text.erase(at, 1 + Next() % 8);
                break;
            case 1:
                if (at < text.size()) text[at] = (char)(Next() & 0xFF);
                break;
            case 2: text.insert(at, kPieces[Next() % (sizeof kPieces / sizeof kPieces[0])]); break;
            case 3: { // duplicate a stretch
                if (at < text.size()) text.insert(at, text.substr(at, 1 + Next() % 40));
                break;
            }
            default: { // swap two stretches at token boundaries
                // Two single bytes trade places, so the length stays the same.
                size_t other = text.empty() ? 0 : Next() % text.size();
                if (at < text.size()) std::swap(text[at], text[other]);
                break;
            }
        }
    }
    return text;
}

TEST(ScriptMutation, CompilerSurvivesEditedPrograms) {
    std::vector<std::string> corpus = Corpus();
    ASSERT_FALSE(corpus.empty());
    for (const std::string& source : corpus) {
        // Sources that mention _Evaluate compile with option 1, the rest with 0. They must succeed
        // unedited, so that later failures come from the edits.
        CompileResult result = Compile(source, source.find("_Evaluate") != std::string::npos, kExterns);
        EXPECT_EQ(result.status, 0) << source << result.diagnostics;
    }
    for (int iteration = 0; iteration < 3000; iteration++) {
        std::string source = Mutate(corpus[iteration % corpus.size()]);
        // An edit can add or remove anything, so both option values are tried, which makes 6000
        // compiles.
        for (uint32_t options = 0; options < 2; options++) {
            CompileResult result = Compile(source, options, kExterns);
            size_t reports = ScriptReportCount(result.diagnostics);
            ASSERT_LE(reports, 1u) << source << "\n" << result.diagnostics;
            ASSERT_EQ(result.status == 0, result.diagnostics.empty()) << source << "\n" << result.diagnostics;
        }
    }
}

} // namespace
