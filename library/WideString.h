// Wide strings and the natural order every user-visible list is sorted by.
//
// A wide string is a zero-terminated array of 32-bit units (wchar_t is 32-bit
// and signed on every platform this builds for). Bytes are widened one to one
// with sign extension and narrowed by keeping each unit's low byte, so a byte
// string survives the round trip exactly; no UTF-8 decoding happens here.
// All functions may be called from any thread; the producers allocate with
// malloc and the consumer frees.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(wchar_t) == 4, "wide strings need 32-bit units");

// New wide string of length + 1 units; length -1 means up to the zero byte.
// A null source or a length below 1 gives a new empty string. Null only when
// memory is exhausted.
wchar_t* WCharStringFromCString(const char* bytes, int64_t length);
size_t WCharStringLength(const wchar_t* string);
void WCharStringCopy(wchar_t* destination, const wchar_t* source);
void WCharStringAppend(wchar_t* destination, const wchar_t* source);
// New wide copy of a wide string (null for null).
wchar_t* WCharStringDuplicate(const wchar_t* source);

// New byte string holding the low byte of every unit. Null when a unit's low
// byte is zero (narrowing would cut the text short and change its meaning,
// which for a path means another file) or when memory is exhausted.
char* WCharStringNarrow(const wchar_t* string);

// Case-insensitive natural order: digit runs compare by value. -1, 0 or 1.
int StringCompareNatural32(const wchar_t* a, const wchar_t* b);
int StringCompareNatural8(const char* a, const char* b);

// qsort comparators built on the natural order.
int CompareWideStringPointers(const void* a, const void* b);  // elements: wchar_t*
int CompareRecordsByWideName(const void* a, const void* b);   // second word: wchar_t*
int CompareByteStringPointers(const void* a, const void* b);  // elements: char*
