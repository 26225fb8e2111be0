/*
 * Checks that number formatting gives six decimals, words for infinities and a point under any
 * locale, all inside a 32-byte buffer.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "script/ScriptInterpreter.h"

static std::string Float(double value) {
    char out[32];
    return std::string(out, (size_t)ScriptFormatFloat(value, out));
}

TEST(ScriptNumberText, FloatsMatchFixedNotationAndStayBounded) {
    EXPECT_EQ(Float(1.5), "1.500000");
    EXPECT_EQ(Float(-0.25), "-0.250000");
    EXPECT_EQ(Float(INFINITY), "inf");
    EXPECT_EQ(Float(-INFINITY), "-inf");
    // Written out in full this value has 301 integer digits, so the text must stop at 29
    // characters.
    EXPECT_EQ(Float(1e300).size(), 29u);
    EXPECT_EQ(Float(1e300).substr(0, 4), "1000");
    char out[32];
    EXPECT_EQ(std::string(out, (size_t)ScriptFormatInt(INT64_MIN, out)), "-9223372036854775808");
}

TEST(ScriptNumberText, IgnoresTheLocale) {
    const char* previous = setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the returned string.
    std::string saved = previous ? previous : "C";
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
    EXPECT_EQ(Float(2.5), "2.500000");
    setlocale(LC_NUMERIC, saved.c_str());
}
