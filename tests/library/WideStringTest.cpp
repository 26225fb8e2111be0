/*
 * Checks the natural string order and the conversions between byte strings and 32-bit strings. One
 * table of pairs drives both the byte and the wide comparison, so the two must agree on each row,
 * and a qsort call shows the same order through the pointer comparator. The later tests widen,
 * narrow, copy and append, then compare exact units or bytes. Strings returned by the widening and
 * narrowing functions belong to the caller, so the tests free them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "library/WideString.h"

struct NaturalCase {
    const char* a;
    const char* b;
    // The exact return value, not just its sign.
    int expected;
};

static const NaturalCase naturalCases[] = {
    {"", "", 0},
    {"", "a", -1},
    {"a", "", 1},
    {"abc", "ABC", 0},
    {"Name", "name", 0},
    {"file2", "file10", -1},
    {"file10", "file010", 0},
    {"Bass 9", "Bass 10", -1},
    {"Bass 10", "Bass 9", 1},
    {"Pad", "Pad 1", -1},
    {"a1", "aa", 1}, // a digit sorts after a letter
    {"aa", "a1", -1},
    {"a_", "a1", 1},    // '_' (95) against '1' (49) by value
    {"a.b", "a b", -1}, // '.' and ' ' exchange places
    {"a b", "a.b", 1},
    {"x007", "x7", 0},
    // Runs of more than 19 digits saturate and compare equal to each other...
    {"v1234567890123456789012345", "v9999999999999999999999999", 0},
    // ...but still above any run that fits.
    {"v1234567890123456789012345", "v9223372036854775806", 1},
    {"v12345678901234567890123z", "v99999999999999999999999a", 1},
    {"\xE9", "a", -1}, // a byte of 0x80 or more sorts before ASCII
    {"Lead", "lead 2", -1},
};

TEST(WideString, NaturalOrderTableForBothWidths) {
    for (const NaturalCase& c : naturalCases) {
        EXPECT_EQ(StringCompareNatural8(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        char32_t* a = WCharStringFromCString(c.a, -1);
        char32_t* b = WCharStringFromCString(c.b, -1);
        EXPECT_EQ(StringCompareNatural32(a, b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        free(a);
        free(b);
    }
}

TEST(WideString, SortComparatorsUseTheNaturalOrder) {
    const char* names[] = {"Pad 10", "pad 2", "Bass", "Pad 1"};
    // A plain byte sort would leave "pad 2" last, because 'p' is above 'P'.
    qsort(names, 4, sizeof names[0], CompareByteStringPointers);
    EXPECT_STREQ(names[0], "Bass");
    EXPECT_STREQ(names[1], "Pad 1");
    EXPECT_STREQ(names[2], "pad 2");
    EXPECT_STREQ(names[3], "Pad 10");
}

TEST(WideString, WideningSignExtendsAndNarrowingRestoresTheBytes) {
    char32_t* wide = WCharStringFromCString("a\xE9z", -1);
    ASSERT_EQ(WCharStringLength(wide), 3u);
    // As a signed byte 0xE9 is -23, and -23 in 32 bits is 0xFFFFFFE9. Narrowing keeps the low
    // byte, which is 0xE9 again.
    EXPECT_EQ((uint32_t)wide[1], 0xFFFFFFE9u);
    char* narrow = WCharStringNarrow(wide);
    EXPECT_STREQ(narrow, "a\xE9z");
    free(narrow);
    free(wide);

    // A null source still gives an allocated, empty string that has to be freed.
    char32_t* empty = WCharStringFromCString(nullptr, -1);
    EXPECT_EQ(empty[0], 0u);
    free(empty);
    char32_t* cut = WCharStringFromCString("abcdef", 3);
    EXPECT_EQ(WCharStringLength(cut), 3u);
    free(cut);
}

TEST(WideString, NarrowingRefusesAUnitThatWouldEndThePathEarly) {
    // 0x100 keeps a low byte of 0: "/tmp/a\x100/../x" must not become "/tmp/a".
    const char32_t path[] = {'/', 't', 'm', 'p', '/', 'a', 0x100, '/', 'x', 0};
    EXPECT_EQ(WCharStringNarrow(path), nullptr);
}

TEST(WideString, CopyAndAppend) {
    // Copy and append take no capacity, so the buffer must fit the result: 7 units and the
    // terminator here.
    char32_t buffer[16];
    WCharStringCopy(buffer, U"Bass");
    WCharStringAppend(buffer, U" 10");
    char* narrow = WCharStringNarrow(buffer);
    EXPECT_STREQ(narrow, "Bass 10");
    free(narrow);
}
