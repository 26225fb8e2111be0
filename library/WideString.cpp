/*
 * Builds, copies, narrows and orders zero-terminated 32-bit strings. Text enters by sign-extending
 * each byte and leaves by keeping each unit's low byte, so no decoding takes place. One template
 * holds the ordering rules; the 32-bit and 8-bit entry points measure their texts and call it, and
 * the qsort comparators only unwrap an element first. No state is shared between calls.
 */
#include "library/WideString.h"

#include <cstdlib>
#include <cstring>

char32_t* WCharStringFromCString(const char* bytes, int64_t length) {
    if (length == -1) length = bytes ? (int64_t)strlen(bytes) : 0;
    if (!bytes || length < 1) length = 0;
    // Zeroed memory supplies the terminator, so the loop writes only the text. With an explicit
    // length, zero bytes inside the source are copied too, and later length scans stop at the
    // first one.
    char32_t* string = (char32_t*)calloc((size_t)length + 1, sizeof(char32_t));
    if (!string) return nullptr;
    for (int64_t i = 0; i < length; i++) string[i] = WCharFromByte(bytes[i]);
    return string;
}

size_t WCharStringLength(const char32_t* string) {
    size_t length = 0;
    while (string[length]) length++;
    return length;
}

// The destination must already have room for the text and its terminator; nothing is checked here.
void WCharStringCopy(char32_t* destination, const char32_t* source) {
    size_t i = 0;
    do destination[i] = source[i];
    while (source[i++]);
}

void WCharStringAppend(char32_t* destination, const char32_t* source) {
    WCharStringCopy(destination + WCharStringLength(destination), source);
}

char32_t* WCharStringDuplicate(const char32_t* source) {
    if (!source) return nullptr;
    size_t length = WCharStringLength(source);
    char32_t* copy = (char32_t*)malloc((length + 1) * sizeof(char32_t));
    if (copy) memcpy(copy, source, (length + 1) * sizeof(char32_t));
    return copy;
}

char* WCharStringNarrow(const char32_t* string) {
    size_t length = WCharStringLength(string);
    char* bytes = (char*)malloc(length + 1);
    if (!bytes) return nullptr;
    for (size_t i = 0; i < length; i++) {
        bytes[i] = (char)(string[i] & 0xFF);
        // The test is on the low byte, so a unit such as 0x0100 is refused although it is not
        // itself zero.
        if (!bytes[i]) {
            free(bytes);
            return nullptr;
        }
    }
    bytes[length] = 0;
    return bytes;
}

// One body for both widths: Unit is the signed unit type the values compare as.
template <typename Unit>
static int StringCompareNatural(const Unit* a, size_t la, const Unit* b, size_t lb) {
    if ((a == b && la == lb) || (la == 0 && lb == 0)) return 0;
    for (;;) {
        // One text has run out first, so the shorter sorts first: "ab" before "abc".
        if (la == 0 || lb == 0) return la ? 1 : -1;
        Unit ca = *a, cb = *b;
        if (ca >= '0' && ca <= '9' && cb >= '0' && cb <= '9') {
            // Saturating at INT64_MAX makes every overlong run compare equal.
            int64_t na = 0, nb = 0;
            for (; la && *a >= '0' && *a <= '9'; a++, la--) {
                int digit = (int)(*a - '0');
                // The limit is tested before multiplying, so the sum cannot overflow:
                // 922337203685477580 followed by 7 gives exactly INT64_MAX, while followed by 8 it
                // saturates.
                na = na > (INT64_MAX - digit) / 10 ? INT64_MAX : na * 10 + digit;
            }
            for (; lb && *b >= '0' && *b <= '9'; b++, lb--) {
                int digit = (int)(*b - '0');
                nb = nb > (INT64_MAX - digit) / 10 ? INT64_MAX : nb * 10 + digit;
            }
            if (na != nb) return na > nb ? 1 : -1;
            // Leading zeros add no value, so "a01" and "a1" compare equal; a result of 0 does not
            // mean identical texts.
            if (la == 0 && lb == 0) return 0;
            continue;
        }
        if (ca >= 'a' && ca <= 'z') ca = (Unit)(ca - 32);
        if (cb >= 'a' && cb <= 'z') cb = (Unit)(cb - 32);
        // Exchanging '.' and ' ' puts "a b" after "a.b" in every list.
        if (ca == '.')
            ca = ' ';
        else if (ca == ' ')
            ca = '.';
        if (cb == '.')
            cb = ' ';
        else if (cb == ' ')
            cb = '.';
        bool aLetter = ca >= 'A' && ca <= 'Z', bLetter = cb >= 'A' && cb <= 'Z';
        bool aDigit = ca >= '0' && ca <= '9', bDigit = cb >= '0' && cb <= '9';
        // Letters go before digits, the reverse of ASCII: "a" sorts before "1". Other characters
        // keep their numeric order.
        if (aLetter && bDigit) return -1;
        if (aDigit && bLetter) return 1;
        if (ca != cb) return ca > cb ? 1 : -1;
        a++, b++, la--, lb--;
        if (la == 0 && lb == 0) return 0;
    }
}

int StringCompareNatural32(const char32_t* a, const char32_t* b) {
    return StringCompareNatural<int32_t>((const int32_t*)a, WCharStringLength(a), (const int32_t*)b,
                                         WCharStringLength(b));
}

int StringCompareNatural32Length(const char32_t* a, size_t la, const char32_t* b, size_t lb) {
    return StringCompareNatural<int32_t>((const int32_t*)a, la, (const int32_t*)b, lb);
}

// Signed units make byte 0xE9 compare as -23, the same value its widened form has, so both widths
// sort alike.
int StringCompareNatural8(const char* a, const char* b) {
    return StringCompareNatural<signed char>((const signed char*)a, strlen(a), (const signed char*)b, strlen(b));
}

// qsort passes the address of each element, hence the extra dereference to reach the string.
int CompareWideStringPointers(const void* a, const void* b) {
    return StringCompareNatural32(*(char32_t* const*)a, *(char32_t* const*)b);
}

int CompareRecordsByWideName(const void* a, const void* b) {
    return StringCompareNatural32(((char32_t* const*)a)[1], ((char32_t* const*)b)[1]);
}

int CompareByteStringPointers(const void* a, const void* b) {
    return StringCompareNatural8(*(char* const*)a, *(char* const*)b);
}
