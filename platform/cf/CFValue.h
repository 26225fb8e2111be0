#pragma once
// Property-list values: the small set of reference-counted numbers, strings,
// data blobs and dictionaries that the instance state is built from, and a
// byte serialisation a host can keep in a file.
//
// A value starts with one reference; CFRetain adds one, CFRelease drops one
// and frees the value with the last. Dictionaries retain what they hold.
// Not for the audio thread: every create allocates.

#include <cstddef>
#include <cstdint>

enum CFValueKind : uint8_t {
    CFKindNumber = 1,
    CFKindString = 2,
    CFKindData = 3,
    CFKindDictionary = 4,
};

// Limits of the reader: deeper nesting or longer items are refused.
constexpr uint32_t CFSerialMaximumDepth = 16;
constexpr uint32_t CFSerialMaximumItemBytes = 64u << 20;

struct CFValue;

CFValue* CFNumberCreateInt64(int64_t value);
CFValue* CFNumberCreateFloat64(double value);
// Copies the bytes; a NUL inside ends the string.
CFValue* CFStringCreate(const char* utf8);
CFValue* CFDataCreate(const void* bytes, size_t length);
CFValue* CFDictionaryCreate();

CFValue* CFRetain(CFValue* value);
void CFRelease(CFValue* value); // null is ignored
CFValueKind CFGetKind(const CFValue* value);

// False when the value is not a number. An integer number read as a float and
// the other way round converts (a float truncates toward zero, NaN gives 0).
bool CFNumberGetInt64(const CFValue* value, int64_t* out);
bool CFNumberGetFloat64(const CFValue* value, double* out);
bool CFNumberIsFloat(const CFValue* value);
// Null when the value is not a string.
const char* CFStringGetCString(const CFValue* value);
// Null and 0 when the value is not data.
const uint8_t* CFDataGetBytes(const CFValue* value);
size_t CFDataGetLength(const CFValue* value);

// Retains the value and replaces (releasing) an earlier value of the key.
// Does nothing when `dictionary` is not a dictionary.
void CFDictionarySetValue(CFValue* dictionary, const char* key, CFValue* value);
// Borrowed pointer (not retained), null when absent or not a dictionary.
CFValue* CFDictionaryGetValue(const CFValue* dictionary, const char* key);
size_t CFDictionaryGetCount(const CFValue* dictionary);
// Entries in insertion order; false past the end.
bool CFDictionaryGetEntry(const CFValue* dictionary, size_t index, const char** key, CFValue** value);

// Deep comparison of kind and contents (dictionary order does not matter).
bool CFEqual(const CFValue* a, const CFValue* b);

// The serialised form of `value` as a new data value.
CFValue* CFValueSerialise(const CFValue* value);
// A new value read from serialised bytes, or null with a message in *error
// (a static text) when the bytes are malformed, truncated or too deep.
CFValue* CFValueDeserialise(const void* bytes, size_t length, const char** error);
