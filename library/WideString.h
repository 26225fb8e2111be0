// Wide strings and the natural order every user-visible list is sorted by.
//
// A wide string is a zero-terminated array of 32-bit units (char32_t). Bytes are widened one to one
// with sign extension (0xE9 becomes 0xFFFFFFE9) and narrowed by keeping each unit's low byte, so a byte
// string survives the round trip exactly; no UTF-8 decoding happens here.
// All functions may be called from any thread; the producers allocate with
// malloc and the consumer frees.
#pragma once

#include <cstddef>
#include <cstdint>

// The one widening rule of the whole system, for every byte that becomes a
// unit: a path handed over by a panel, a menu or a drop, a name read from a
// folder, a value read from the settings. Sign extension, so narrowing gives
// the byte back and two widenings of one path always compare equal (the
// patch walk, the database and the browser find a file by its wide path).
constexpr char32_t WCharFromByte(char byte) { return (char32_t)(int32_t)(signed char)byte; }

// New wide string of length + 1 units; length -1 means up to the zero byte.
// A null source or a length below 1 gives a new empty string. Null only when
// memory is exhausted.
char32_t* WCharStringFromCString(const char* bytes, int64_t length);
size_t WCharStringLength(const char32_t* string);
void WCharStringCopy(char32_t* destination, const char32_t* source);
void WCharStringAppend(char32_t* destination, const char32_t* source);
// New wide copy of a wide string (null for null).
char32_t* WCharStringDuplicate(const char32_t* source);

// New byte string holding the low byte of every unit. Null when a unit's low
// byte is zero (narrowing would cut the text short and change its meaning,
// which for a path means another file) or when memory is exhausted.
char* WCharStringNarrow(const char32_t* string);

// Case-insensitive natural order: digit runs compare by value; units compare
// as signed 32-bit values, so a widened byte of 0x80 or more sorts before
// ASCII. -1, 0 or 1.
int StringCompareNatural32(const char32_t* a, const char32_t* b);
// The same order on texts whose lengths are known (a sort that compares each
// text many times measures it once).
int StringCompareNatural32Length(const char32_t* a, size_t la, const char32_t* b, size_t lb);
int StringCompareNatural8(const char* a, const char* b);

// qsort comparators built on the natural order.
int CompareWideStringPointers(const void* a, const void* b); // elements: char32_t*
int CompareRecordsByWideName(const void* a, const void* b);  // second word: char32_t*
int CompareByteStringPointers(const void* a, const void* b); // elements: char*
