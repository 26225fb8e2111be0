// UI definition parser: tokens, expressions, pairs, sections, with blocks,
// macros, and every error text byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/toolkit/UIDefinition.h"

namespace {

// What the parser handed to its callback, one line per call:
// "section|kind|key=value key flag ...".
struct Recorded {
    std::vector<std::string> calls;
};

std::string Text(const UIToken& token) { return token.text ? std::string(token.text, token.length) : ""; }

void RecordCall(void* context, const UIToken* kind, const UITokenList* pairs, const char* section) {
    std::string line = std::string(section) + "|" + Text(*kind) + "|";
    for (uint64_t i = 0; i + 1 < pairs->count; i += 2) {
        if (i) line += " ";
        line += Text(pairs->tokens[i]);
        if (pairs->tokens[i + 1].kind != kUITokenEnd) line += "=" + Text(pairs->tokens[i + 1]);
    }
    ((Recorded*)context)->calls.push_back(line);
}

struct Parsed {
    std::vector<std::string> calls;
    std::string errors;
};

Parsed Parse(const std::string& text) {
    Recorded recorded;
    testing::internal::CaptureStderr();
    DefinitionFileParse(&recorded, text.data(), text.data() + text.size(), RecordCall);
    return Parsed{recorded.calls, testing::internal::GetCapturedStderr()};
}

} // namespace

TEST(UIDefinition, TokenKinds) {
    const std::string text = ": = ; + * { } macro with word 'quoted text' \"double\" $x - ( ) ... [ ] .5 macros";
    const uint32_t expected[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 11, 11, 13, 14, 15, 16, 17, 18, 19, 11, 11, 0};
    const char* cursor = text.data();
    for (uint32_t kind : expected) {
        UIToken token = UIParseToken(&cursor, text.data() + text.size());
        EXPECT_EQ(token.kind, kind) << "at " << Text(token);
        if (kind == 13) {
            EXPECT_EQ(Text(token), "x");
        }
        if (kind == 11 && token.text[0] == 'q') {
            EXPECT_EQ(Text(token), "quoted text");
        }
    }
}

TEST(UIDefinition, CommentsAndWhitespaceAreSkipped) {
    Parsed p = Parse("# a comment\n\tnull:\r\n x = 1 # another\n;");
    EXPECT_EQ(p.calls, std::vector<std::string>({"default|null|x=1"}));
    EXPECT_EQ(p.errors, "");
}

TEST(UIDefinition, Expressions) {
    const struct {
        const char* value;
        const char* result;
    } cases[] = {
        {"10 + 2 * 3", "16"},
        {"(1 + 2) * 3", "9"},
        {"7 - 2 - 1", "4"},
        {"2 * 3 * 4", "24"},
        {"2 * (3 + 4) - 1", "13"},
        {"abc + 1", "1"},                  // a text that is no number counts as 0
        {"2147483647 + 1", "-2147483648"}, // 32-bit result, wrapped
        {"'word'", "word"},                // a lone operand stays as written
    };
    for (const auto& c : cases) {
        Parsed p = Parse(std::string("null: x = ") + c.value + ";");
        ASSERT_EQ(p.calls.size(), 1u) << c.value;
        EXPECT_EQ(p.calls[0], std::string("default|null|x=") + c.result) << c.value;
        EXPECT_EQ(p.errors, "") << c.value;
    }
}

TEST(UIDefinition, FlagKeysAndWithBlocks) {
    EXPECT_EQ(Parse("dial: param = 'Master Volume' tiny x = 4;").calls,
              std::vector<std::string>({"default|dial|param=Master Volume tiny x=4"}));
    // The with-pairs come first; the builder keeps the last.
    EXPECT_EQ(Parse("with x = 5 { null: x = 7; } null: y = 1;").calls,
              std::vector<std::string>({"default|null|x=5 x=7", "default|null|y=1"}));
    // Nested with blocks, cut back at each close.
    EXPECT_EQ(Parse("with a = 1 { with b = 2 { null: c = 3; } null: d = 4; }").calls,
              std::vector<std::string>({"default|null|a=1 b=2 c=3", "default|null|a=1 d=4"}));
}

TEST(UIDefinition, SectionsAndBodies) {
    Parsed p = Parse("null: x = 1 { null: y = 2; }\n[about]\nnull: z = 3;");
    EXPECT_EQ(p.calls, std::vector<std::string>({"default|null|x=1", "default|__open|", "default|null|y=2",
                                                 "default|__close|", "about|null|z=3"}));
    EXPECT_EQ(p.errors, "");
    std::string thirty(30, 's'), thirtyOne(31, 's');
    EXPECT_EQ(Parse("[" + thirty + "] null: ;").calls, std::vector<std::string>({thirty + "|null|"}));
    Parsed tooLong = Parse("[" + thirtyOne + "] null: ;");
    EXPECT_TRUE(tooLong.calls.empty());
    EXPECT_EQ(tooLong.errors, "DefinitionFileParse: Section name too long.\n");
}

TEST(UIDefinition, Macros) {
    // x and y are forwarded by "..." as well: their keys start with a lower-case letter.
    Parsed p = Parse("macro knob { dial: x = $x y = $y ...; } knob: x = 10 y = 20 tiny;");
    EXPECT_EQ(p.calls, std::vector<std::string>({"default|dial|x=10 y=20 x=10 y=20 tiny"}));
    EXPECT_EQ(p.errors, "");
    // Substitution inside quoted texts ("$" is no word character), a later
    // pair winning, "$" left where no key matches.
    EXPECT_EQ(Parse("macro m { null: label = 'name$a$z$'; } m: a = 1 a = 2;").calls,
              std::vector<std::string>({"default|null|label=name2$z$"}));
    // Only keys starting with a-z are forwarded. The with-pairs reach the
    // use (and are forwarded) and the expanded definition (inside the block).
    EXPECT_EQ(Parse("macro m { null: ...; } with w = 3 { m: A = 1 b = 2 c; }").calls,
              std::vector<std::string>({"default|null|w=3 w=3 b=2 c"}));
    // A macro used twice expands twice.
    EXPECT_EQ(Parse("macro m { null: x = $x; } m: x = 1; m: x = 2;").calls,
              std::vector<std::string>({"default|null|x=1", "default|null|x=2"}));
}

TEST(UIDefinition, ErrorTexts) {
    const struct {
        const char* text;
        const char* errors;
        size_t calls; // callbacks made before the parse ended
    } cases[] = {
        {"null: ; $", "UIParseToken: Invalid macro variable.\n", 1},
        {"null: x = 'open",
         "UIParseToken: Invalid string.\n"
         "UIInterfaceFileParseKeyValuePairs: Expected string for key. Got '' (0). "
         "Previous token was 'open'.\n",
         0},
        {"null: ; null: x = 1 @", "UIParseToken: Invalid character '@'.\n", 0},
        // The token in the closing bracket's place is taken as it, ";" included.
        {"null: x = (1 + 2;",
         "UIInterfaceFileEvaluate: Missing right bracket.\n"
         "UIInterfaceFileParseKeyValuePairs: Expected string for key. Got '' (0). "
         "Previous token was ';'.\n",
         0},
        {"null: x = (1 + 2 ] y = 3;", "UIInterfaceFileEvaluate: Missing right bracket.\n", 1},
        {"null: x = 1 = 2;",
         "UIInterfaceFileParseKeyValuePairs: Expected string for key. Got '=' (2). "
         "Previous token was '1'.\n",
         0},
        {"null: x = -5;", "UIInterfaceFileParseKeyValuePairs: Expected string for value.\n", 0},
        {"null: ; [ ] null: ;", "DefinitionFileParse: Expected section name.\n", 1},
        {"[abc; null: ;", "DefinitionFileParse: Expected ']'.\n", 0},
        {"with x = 1; null: ;", "DefinitionFileParse: Expected '{' to begin with body.\n", 0},
        {"null: ; } null: ;", "DefinitionFileParse: Unexpected right bracket.\n", 1},
        {"macro { }", "DefinitionFileParse: Expected macro name.\n", 0},
        {"macro m ;", "DefinitionFileParse: Expected macro body.\n", 0},
        {"macro a { null: ; macro b { } } ",
         "DefinitionFileParse: Nested macros.\n"
         "DefinitionFileParse: Unexpected right bracket.\n",
         0},
        {"macro a { null: ;", "DefinitionFileParse: Unexpected end of file in macro.\n", 0},
        {"null x = 1;", "DefinitionFileParse: Expected colon.\n", 0},
        {"macro m { null: ; } m: {", "DefinitionFileParse: Macro evaluation must be followed by ';'.\n", 0},
        {"macro m { m: ; } m: ;", "DefinitionFileParse: Recursive macro evaluation.\n", 0},
        {"macro m { null: x = $q; } m: ;",
         "DefinitionFileParse: Macro variable not found.\n"
         "UIInterfaceFileParseKeyValuePairs: Expected string for value.\n",
         0},
        {"null: ; = x", "DefinitionFileParse: Invalid token at top level.\n", 1},
        // A section header inside an element body would let the builder
        // climb out of the list it builds into.
        {"null: { [about] null: ; }", "DefinitionFileParse: Section header inside an element body.\n", 2},
    };
    for (const auto& c : cases) {
        Parsed p = Parse(c.text);
        EXPECT_EQ(p.errors, c.errors) << c.text;
        EXPECT_EQ(p.calls.size(), c.calls) << c.text;
    }
}

TEST(UIDefinition, InvalidCharacterAnywherePreventsEveryCallback) {
    Parsed p = Parse("null: x = 1;\nnull: y = 2;\nnull: label = 'fine' ! ;");
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(p.errors, "UIParseToken: Invalid character '!'.\n");
}

TEST(UIDefinition, DeepBracketsAndLongTextsEndCleanly) {
    // Brackets deeper than the evaluator follows make the value no string.
    std::string deep = "null: x = " + std::string(5000, '(') + "1;";
    Parsed p = Parse(deep);
    EXPECT_TRUE(p.calls.empty());
    EXPECT_NE(p.errors.find("Expected string for value"), std::string::npos);
    // A macro used until its expansions pass the token limit stops with its own text.
    std::string sum = "null: x = 1";
    for (int i = 0; i < 1000; i++) sum += " + 1";
    std::string many = "macro m { " + sum + "; }";
    for (int i = 0; i < 600; i++) many += " m: ;";
    Parsed q = Parse(many);
    EXPECT_GT(q.calls.size(), 100u);
    EXPECT_EQ(q.calls[0], "default|null|x=1001");
    EXPECT_NE(q.errors.find("DefinitionFileParse: Too many tokens (the limit is 1048576).\n"), std::string::npos);
}
