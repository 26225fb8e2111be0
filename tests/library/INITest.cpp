/*
 * Runs INIParse over short texts and INIEmit over single items, and compares the results with
 * literal strings. ParseAll drives the parser to its end and flattens what it finds, so a table
 * row can give the whole expected sequence, while the emit test fills an INIState by hand and
 * checks the bytes and the returned length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/INI.h"

// Every item as "kind|section|key|value" for compact expectations.
static std::vector<std::string> ParseAll(std::string text, bool terminate) {
    std::vector<std::string> items;
    text.push_back(0); // the caller's terminating zero
    INIState state = {};
    // text is a by-value copy, so the parser gets a writable buffer and the second call for a case
    // starts from unchanged text.
    state.cursor = (uint8_t*)&text[0];
    state.remaining = text.size() - 1;
    while (INIParse(&state, terminate)) {
        std::string section = state.section ? std::string(state.section, state.sectionLength) : "";
        std::string key = state.key ? std::string(state.key, state.keyLength) : "";
        std::string value = state.value ? std::string(state.value, state.valueLength) : "";
        items.push_back(std::to_string(state.kind) + "|" + section + "|" + key + "|" + value);
        // Stops after 101 items, so a parser that no longer advances gives a failed comparison and
        // not a hang.
        if (items.size() > 100) break;
    }
    return items;
}

struct ParseCase {
    std::string text;
    std::vector<std::string> items;
};

TEST(INI, ParseTable) {
    const ParseCase cases[] = {
        {"", {}},
        {"  \r\n\n ", {}},
        {"[Tessary]\nUIRefresh=17\n", {"1|Tessary||", "0|Tessary|UIRefresh|17"}},
        // Nothing is trimmed: the key keeps its trailing space.
        {"[Tessary]\nUIRefresh = 17\r\n", {"1|Tessary||", "0|Tessary|UIRefresh | 17\r"}},
        {"; note\n[a]\nx", {"2||; note|", "1|a||", "0|a|x|"}},
        {"[open section\nk=v", {"1|open section\nk=v||"}},
        {"\tk=v=w\n", {"0||\tk|v=w"}},
        // A zero byte ends a part; parsing goes on behind it.
        {std::string("k=v\0j=w", 7), {"0||k|v", "0||j|w"}},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(ParseAll(c.text, true), c.items) << c.text.c_str();
        EXPECT_EQ(ParseAll(c.text, false), c.items) << c.text.c_str();
    }
}

TEST(INI, EmbeddedZeroBytesNeverStallTheParser) {
    std::string text("[s]\0\0k=v\0", 9);
    std::vector<std::string> items = ParseAll(text, true);
    // The limit leaves room for a few empty items at the zero bytes, but the last item must still
    // be k=v in section s.
    ASSERT_LT(items.size(), 5u);
    EXPECT_EQ(items.back(), "0|s|k|v");
}

TEST(INI, EmitItems) {
    char out[64];
    INIState item = {};
    item.section = (char*)"Tessary";
    item.sectionLength = 7;
    item.key = item.value = (char*)"";
    // INIEmit has filled out and returned its byte count before the string is built, so the output
    // needs no terminating zero.
    EXPECT_EQ(std::string(out, INIEmit(&item, out, sizeof out)), "\n[Tessary]\n");

    item.key = (char*)"UISkin";
    item.keyLength = 6;
    item.value = (char*)"1";
    item.valueLength = 1;
    EXPECT_EQ(std::string(out, INIEmit(&item, out, sizeof out)), "UISkin=1\n");
    EXPECT_EQ(INIEmit(&item, out, 4), 4u); // never beyond capacity

    item.key = (char*)"; note";
    item.keyLength = 6;
    item.value = (char*)"";
    item.valueLength = 0;
    EXPECT_EQ(std::string(out, INIEmit(&item, out, sizeof out)), "; note\n");

    // A key that starts with '[' would read back as a section header, so nothing is written for
    // it.
    item.key = (char*)"[x";
    item.keyLength = 2;
    item.value = (char*)"1";
    item.valueLength = 1;
    EXPECT_EQ(INIEmit(&item, out, sizeof out), 0u);
}
