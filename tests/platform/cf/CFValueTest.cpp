/*
 * Builds property-list values, looks them up, turns them into bytes and reads them back. One
 * nested sample dictionary feeds the lookup, round-trip and malformed-input tests, while the
 * stable-form test pins the exact bytes of a smaller one. A dictionary keeps what is put into it
 * alive, so the tests release their own reference right after inserting and release the dictionary
 * last. Reading bytes gives either a value the caller must release or null with a reason, and the
 * last two tests fix the nesting depth where one turns into the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cf/CFValue.h"

namespace {

// The dictionary an instance state looks like, with a nested dictionary.
CFValue* MakeSample() {
    // The caller owns the returned dictionary and releases it. Everything inside is then held by
    // the dictionaries alone.
    CFValue* dictionary = CFDictionaryCreate();
    // Zero bytes inside and at the end show that data is measured by its length and not ended by a
    // zero.
    const uint8_t blob[] = {0, 1, 2, 0xFF, 0};
    CFValue* items[] = {CFDataCreate(blob, sizeof blob), CFNumberCreateInt64(1), CFNumberCreateInt64(-0x61756d75),
                        CFStringCreate("User Patch"), CFNumberCreateFloat64(-2.5)};
    // Pairs with items by position, so an entry added to one array needs its partner in the other
    // and a higher loop bound.
    const char* keys[] = {"data", "version", "type", "name", "gain"};
    for (int i = 0; i < 5; i++) {
        CFDictionarySetValue(dictionary, keys[i], items[i]);
        // The dictionary holds its own reference by now, so this gives up only the one from the
        // create call.
        CFRelease(items[i]);
    }
    CFValue* inner = CFDictionaryCreate();
    // Empty data made from a null pointer, stored under an empty key: both must survive the round
    // trip.
    CFValue* empty = CFDataCreate(nullptr, 0);
    CFDictionarySetValue(inner, "", empty);
    CFRelease(empty);
    CFDictionarySetValue(dictionary, "inner", inner);
    CFRelease(inner);
    return dictionary;
}

// A copy, so the bytes stay usable after the data value is released. The malformed-input test
// depends on that.
std::vector<uint8_t> Bytes(const CFValue* data) {
    return std::vector<uint8_t>(CFDataGetBytes(data), CFDataGetBytes(data) + CFDataGetLength(data));
}

TEST(CFValue, DictionaryReplacesAndLooksUp) {
    CFValue* dictionary = MakeSample();
    // The five entries from the loop and the inner dictionary; what is inside the inner one is not
    // counted.
    EXPECT_EQ(CFDictionaryGetCount(dictionary), 6u);
    CFValue* two = CFNumberCreateInt64(2);
    CFDictionarySetValue(dictionary, "version", two);
    CFRelease(two);
    int64_t version = 0;
    EXPECT_TRUE(CFNumberGetInt64(CFDictionaryGetValue(dictionary, "version"), &version));
    EXPECT_EQ(version, 2);
    // Setting an existing key replaced its value and added no entry.
    EXPECT_EQ(CFDictionaryGetCount(dictionary), 6u);
    EXPECT_STREQ(CFStringGetCString(CFDictionaryGetValue(dictionary, "name")), "User Patch");
    EXPECT_EQ(CFDictionaryGetValue(dictionary, "missing"), nullptr);
    // Asking a value of the wrong kind answers "no", not garbage.
    EXPECT_EQ(CFStringGetCString(CFDictionaryGetValue(dictionary, "data")), nullptr);
    EXPECT_FALSE(CFNumberGetInt64(CFDictionaryGetValue(dictionary, "name"), &version));
    CFRelease(dictionary);
}

// Checks the round trip twice: the value read back equals the original, and writing it again gives
// the same bytes, so entry order survives as well.
TEST(CFValue, SerialisationRoundTrips) {
    CFValue* dictionary = MakeSample();
    CFValue* serial = CFValueSerialise(dictionary);
    const char* error = nullptr;
    CFValue* back = CFValueDeserialise(CFDataGetBytes(serial), CFDataGetLength(serial), &error);
    ASSERT_NE(back, nullptr) << error;
    EXPECT_TRUE(CFEqual(dictionary, back));
    CFValue* again = CFValueSerialise(back);
    EXPECT_EQ(Bytes(serial), Bytes(again));
    CFRelease(again);
    CFRelease(back);
    CFRelease(serial);
    CFRelease(dictionary);
}

// The serial form is what hosts keep in files: pinned byte for byte.
TEST(CFValue, SerialFormIsStable) {
    CFValue* dictionary = CFDictionaryCreate();
    CFValue* one = CFNumberCreateInt64(1);
    CFValue* hi = CFStringCreate("hi");
    CFValue* half = CFNumberCreateFloat64(0.5);
    CFValue* blob = CFDataCreate("\x01\x02", 2);
    // The expected bytes below list the entries in this order, so the form follows insertion and
    // does not sort its keys.
    CFDictionarySetValue(dictionary, "n", one);
    CFDictionarySetValue(dictionary, "s", hi);
    CFDictionarySetValue(dictionary, "f", half);
    CFDictionarySetValue(dictionary, "d", blob);
    for (CFValue* v : {one, hi, half, blob}) CFRelease(v);
    CFValue* serial = CFValueSerialise(dictionary);
    // Each value starts with a tag byte: 1 integer, 2 float, 3 string, 4 data, 5 dictionary.
    // Counts and lengths are four bytes, lowest first, and a key is a length and its characters
    // without a tag. The float 0.5 is 0x3FE0000000000000, so its two non-zero bytes come last.
    const std::vector<uint8_t> expected = {
        'T', 'C', 'F', 'P', 1,                                        // magic, format version
        5,   4,   0,   0,   0,                                        // dictionary of 4
        1,   0,   0,   0,   'n', 1, 1, 0, 0, 0, 0,   0,   0,    0,    // "n": integer 1
        1,   0,   0,   0,   's', 3, 2, 0, 0, 0, 'h', 'i',             // "s": string "hi"
        1,   0,   0,   0,   'f', 2, 0, 0, 0, 0, 0,   0,   0xE0, 0x3F, // "f": float 0.5
        1,   0,   0,   0,   'd', 4, 2, 0, 0, 0, 1,   2,               // "d": data 01 02
    };
    EXPECT_EQ(Bytes(serial), expected);
    CFRelease(serial);
    CFRelease(dictionary);
}

// Asking a float for an integer succeeds even when no integer fits: NaN gives 0 and a value too
// large gives the largest int64.
TEST(CFValue, FloatNumbersConvert) {
    CFValue* nan = CFNumberCreateFloat64(NAN);
    // Neither result is 7, so a conversion that writes nothing is noticed.
    int64_t v = 7;
    EXPECT_TRUE(CFNumberGetInt64(nan, &v));
    EXPECT_EQ(v, 0);
    CFRelease(nan);
    CFValue* huge = CFNumberCreateFloat64(1e300);
    EXPECT_TRUE(CFNumberGetInt64(huge, &v));
    EXPECT_EQ(v, INT64_MAX);
    CFRelease(huge);
}

// Each row: a corrupted copy of a valid serial form and the reason it fails.
TEST(CFValue, MalformedInputIsRefused) {
    CFValue* dictionary = MakeSample();
    CFValue* serial = CFValueSerialise(dictionary);
    const std::vector<uint8_t> good = Bytes(serial);
    CFRelease(serial);
    CFRelease(dictionary);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"bad magic", {'T', 'C', 'F', 'X', 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}});
    cases.push_back({"bad version", {'T', 'C', 'F', 'P', 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}});
    cases.push_back({"magic only", {'T', 'C', 'F', 'P', 1}});
    cases.push_back({"unknown tag", {'T', 'C', 'F', 'P', 1, 9}});
    cases.push_back({"short number", {'T', 'C', 'F', 'P', 1, 1, 0, 0, 0}});
    // The length reads as 0x00FFFFFF, 16777215 bytes, while two follow. It has to be checked
    // against what is left before it is used.
    cases.push_back({"data longer than bytes", {'T', 'C', 'F', 'P', 1, 4, 0xFF, 0xFF, 0xFF, 0x00, 1, 2}});
    cases.push_back({"string with NUL", {'T', 'C', 'F', 'P', 1, 3, 2, 0, 0, 0, 'a', 0}});
    cases.push_back({"huge dictionary count", {'T', 'C', 'F', 'P', 1, 5, 0xFF, 0xFF, 0xFF, 0xFF}});
    cases.push_back({"duplicate key", {'T', 'C', 'F', 'P', 1, 5, 2, 0, 0, 0,   1, 0, 0, 0, 'k',
                                       4,   0,   0,   0,   0, 1, 0, 0, 0, 'k', 4, 0, 0, 0, 0}});
    // The whole valid form with one extra byte: input must end exactly where its value does.
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    cases.push_back({"trailing byte", trailing});
    // Starts at 5, where only the header is left, and cuts at every seventh byte after that, so
    // the breaks fall at varied points inside entries.
    for (size_t cut = 5; cut < good.size(); cut += 7)
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + cut)});
    // Seventeen nested dictionaries, each with one key "k".
    std::vector<uint8_t> deep = {'T', 'C', 'F', 'P', 1};
    // Ten bytes for each level: the dictionary tag, a count of 1, a key length of 1 and the key.
    // The value of that key is the next level.
    for (int i = 0; i < 17; i++) deep.insert(deep.end(), {5, 1, 0, 0, 0, 1, 0, 0, 0, 'k'});
    // An empty dictionary closes the innermost key, so the depth is the one thing wrong with this
    // input.
    deep.insert(deep.end(), {5, 0, 0, 0, 0});
    cases.push_back({"too deep", deep});

    for (const Case& c : cases) {
        const char* error = nullptr;
        CFValue* value = CFValueDeserialise(c.bytes.data(), c.bytes.size(), &error);
        EXPECT_EQ(value, nullptr) << c.what;
        EXPECT_NE(error, nullptr) << c.what;
        // On the expected path value is null, so this relies on CFRelease accepting null. It frees
        // the value if a row is wrongly accepted.
        CFRelease(value);
    }
}

TEST(CFValue, SixteenLevelsAreAccepted) {
    std::vector<uint8_t> deep = {'T', 'C', 'F', 'P', 1};
    // Sixteen dictionaries around the empty innermost one are the deepest input accepted; one more
    // is the "too deep" row above.
    for (int i = 0; i < 16; i++) deep.insert(deep.end(), {5, 1, 0, 0, 0, 1, 0, 0, 0, 'k'});
    deep.insert(deep.end(), {5, 0, 0, 0, 0});
    const char* error = nullptr;
    CFValue* value = CFValueDeserialise(deep.data(), deep.size(), &error);
    EXPECT_NE(value, nullptr) << (error ? error : "");
    CFRelease(value);
}

} // namespace
