// Property-list values and their serialisation.
//
// Serial form (little-endian): "TCFP", u8 format version 1, then one value.
// A value is a tag byte and its body:
//   1 integer number: i64
//   2 float number:   f64 bits
//   3 string:         u32 length, bytes (no NUL)
//   4 data:           u32 length, bytes
//   5 dictionary:     u32 count, count x (u32 key length, key bytes, value)
// The reader checks every length against the bytes left, refuses duplicate
// keys, NUL inside strings, nesting deeper than CFSerialMaximumDepth and
// trailing bytes.

#include "platform/cf/CFValue.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Holds numbers, strings, data and dictionaries in one reference-counted struct, where `kind`
// tells which fields count, and turns a tree of them into bytes and back. A dictionary owns one
// reference to each value in its entries, so dropping the last reference to the root lets go of
// the tree below it. Writing walks the tree recursively and appends to a byte vector. Reading
// moves a cursor over the caller's bytes, keeps the first error and releases a half-built
// dictionary on failure. The count is atomic, but the contents have no lock.
struct CFValue {
    std::atomic<int32_t> references{1};
    CFValueKind kind;
    bool isFloat = false;
    int64_t integer = 0;
    // Filled for both sorts of number, so a float read needs no branch. In a float number
    // `integer` stays 0 and must not be read.
    double real = 0.0;
    std::string text;                                      // string
    std::vector<uint8_t> bytes;                            // data
    // Insertion order, keys unique because CFDictionarySetValue overwrites an existing one.
    // CFEqual relies on that uniqueness.
    std::vector<std::pair<std::string, CFValue*>> entries; // dictionary

    explicit CFValue(CFValueKind k) : kind(k) {}
};

static constexpr uint8_t serialMagic[4] = {'T', 'C', 'F', 'P'};
// The reader tests for equality, so raising this makes it refuse bytes written before.
static constexpr uint8_t serialVersion = 1;

// These numbers are part of the byte format and are not the CFValueKind numbers: the number kind
// splits into two tags, so a string is kind 2 but tag 3.
enum SerialTag : uint8_t {
    SerialTagInteger = 1,
    SerialTagFloat = 2,
    SerialTagString = 3,
    SerialTagData = 4,
    SerialTagDictionary = 5,
};

CFValue* CFNumberCreateInt64(int64_t value) {
    CFValue* v = new CFValue(CFKindNumber);
    v->integer = value;
    // Rounds beyond 2^53: 9007199254740993 gives 9007199254740992.0 here, while `integer` keeps
    // the exact value.
    v->real = (double)value;
    return v;
}

CFValue* CFNumberCreateFloat64(double value) {
    CFValue* v = new CFValue(CFKindNumber);
    v->isFloat = true;
    v->real = value;
    return v;
}

CFValue* CFStringCreate(const char* utf8) {
    CFValue* v = new CFValue(CFKindString);
    // A null pointer gives an empty string, not a null value.
    if (utf8) v->text = utf8;
    return v;
}

CFValue* CFDataCreate(const void* bytes, size_t length) {
    CFValue* v = new CFValue(CFKindData);
    // With length 0 the pointer is not touched, so it may be null.
    if (length) v->bytes.assign((const uint8_t*)bytes, (const uint8_t*)bytes + length);
    return v;
}

CFValue* CFDictionaryCreate() { return new CFValue(CFKindDictionary); }

CFValue* CFRetain(CFValue* value) {
    // Relaxed is enough: the caller already holds a reference, so the value cannot go away
    // meanwhile and nothing else needs ordering.
    if (value) value->references.fetch_add(1, std::memory_order_relaxed);
    return value;
}

void CFRelease(CFValue* value) {
    if (!value) return;
    // fetch_sub returns the count before the drop, so 1 means this was the last reference.
    // Acquire-release makes the other threads' earlier use of the value visible before it is
    // deleted.
    if (value->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Recursive for nested dictionaries. Other kinds have no entries, and a value retained
    // elsewhere survives with one reference less.
    for (auto& entry : value->entries) CFRelease(entry.second);
    delete value;
}

// Needs a non-null value, unlike the typed getters below, which test for null.
CFValueKind CFGetKind(const CFValue* value) { return value->kind; }

bool CFNumberGetInt64(const CFValue* value, int64_t* out) {
    if (!value || value->kind != CFKindNumber) return false;
    if (!value->isFloat) {
        *out = value->integer;
    } else {
        // Converting an out-of-range double to int64_t is undefined, so the ends are clamped
        // first. The bound is 2^63, which itself does not fit, hence >=. In between the cast
        // truncates: 2.9 gives 2 and -2.9 gives -2.
        double r = value->real;
        if (std::isnan(r))
            *out = 0;
        else if (r >= 9.2233720368547758e18)
            *out = INT64_MAX;
        else if (r <= -9.2233720368547758e18)
            *out = INT64_MIN;
        else
            *out = (int64_t)r;
    }
    return true;
}

bool CFNumberGetFloat64(const CFValue* value, double* out) {
    if (!value || value->kind != CFKindNumber) return false;
    *out = value->real;
    return true;
}

bool CFNumberIsFloat(const CFValue* value) { return value && value->kind == CFKindNumber && value->isFloat; }

const char* CFStringGetCString(const CFValue* value) {
    // The pointer belongs to the value and is good only while the value lives.
    return value && value->kind == CFKindString ? value->text.c_str() : nullptr;
}

const uint8_t* CFDataGetBytes(const CFValue* value) {
    // Empty data may also give null here, so tell the kinds apart with CFGetKind.
    return value && value->kind == CFKindData ? value->bytes.data() : nullptr;
}

size_t CFDataGetLength(const CFValue* value) { return value && value->kind == CFKindData ? value->bytes.size() : 0; }

void CFDictionarySetValue(CFValue* dictionary, const char* key, CFValue* value) {
    if (!dictionary || dictionary->kind != CFKindDictionary || !key || !value) return;
    // Retained before the old value is released: setting the value a key already holds could
    // otherwise free it in between.
    CFRetain(value);
    for (auto& entry : dictionary->entries) {
        if (entry.first == key) {
            CFRelease(entry.second);
            entry.second = value;
            return;
        }
    }
    dictionary->entries.emplace_back(key, value);
}

CFValue* CFDictionaryGetValue(const CFValue* dictionary, const char* key) {
    if (!dictionary || dictionary->kind != CFKindDictionary || !key) return nullptr;
    for (const auto& entry : dictionary->entries)
        if (entry.first == key) return entry.second;
    return nullptr;
}

size_t CFDictionaryGetCount(const CFValue* dictionary) {
    return dictionary && dictionary->kind == CFKindDictionary ? dictionary->entries.size() : 0;
}

bool CFDictionaryGetEntry(const CFValue* dictionary, size_t index, const char** key, CFValue** value) {
    // The count is 0 for null and for other kinds, so this one test covers them too. Both results
    // are borrowed, and adding an entry can move the key text, so don't keep `key` across a set.
    if (index >= CFDictionaryGetCount(dictionary)) return false;
    *key = dictionary->entries[index].first.c_str();
    *value = dictionary->entries[index].second;
    return true;
}

bool CFEqual(const CFValue* a, const CFValue* b) {
    if (a == b) return true;
    if (!a || !b || a->kind != b->kind) return false;
    switch (a->kind) {
        case CFKindNumber:
            if (a->isFloat != b->isFloat) return false;
            // Floats compare by bits: a NaN equals the same NaN, but 0.0 and -0.0 differ. Integer
            // 1 and float 1.0 were already told apart above.
            return a->isFloat ? std::memcmp(&a->real, &b->real, sizeof a->real) == 0 : a->integer == b->integer;
        case CFKindString: return a->text == b->text;
        case CFKindData: return a->bytes == b->bytes;
        case CFKindDictionary:
            // With equal counts and unique keys, looking up a's keys in b is enough. A key missing
            // from b gives null, which compares unequal.
            if (a->entries.size() != b->entries.size()) return false;
            for (const auto& entry : a->entries)
                if (!CFEqual(entry.second, CFDictionaryGetValue(b, entry.first.c_str()))) return false;
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- writing

static void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    // Lowest byte first whatever the machine's order: 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

static void PutU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

static void PutBytes(std::vector<uint8_t>& out, const void* bytes, size_t length) {
    PutU32(out, (uint32_t)length);
    out.insert(out.end(), (const uint8_t*)bytes, (const uint8_t*)bytes + length);
}

// Needs a non-null value. Dictionary entries go out in insertion order, so two dictionaries that
// CFEqual calls equal can give different bytes.
static void SerialWrite(std::vector<uint8_t>& out, const CFValue* value) {
    switch (value->kind) {
        case CFKindNumber:
            if (value->isFloat) {
                uint64_t bits;
                // Copies the raw bits, so -0.0 and NaN come back unchanged.
                std::memcpy(&bits, &value->real, 8);
                out.push_back(SerialTagFloat);
                PutU64(out, bits);
            } else {
                out.push_back(SerialTagInteger);
                PutU64(out, (uint64_t)value->integer);
            }
            break;
        case CFKindString:
            out.push_back(SerialTagString);
            PutBytes(out, value->text.data(), value->text.size());
            break;
        case CFKindData:
            out.push_back(SerialTagData);
            PutBytes(out, value->bytes.data(), value->bytes.size());
            break;
        case CFKindDictionary:
            out.push_back(SerialTagDictionary);
            PutU32(out, (uint32_t)value->entries.size());
            for (const auto& entry : value->entries) {
                PutBytes(out, entry.first.data(), entry.first.size());
                SerialWrite(out, entry.second);
            }
            break;
    }
}

CFValue* CFValueSerialise(const CFValue* value) {
    std::vector<uint8_t> out(serialMagic, serialMagic + 4);
    out.push_back(serialVersion);
    // A null value leaves just the five header bytes, which CFValueDeserialise refuses as
    // truncated.
    if (value) SerialWrite(out, value);
    return CFDataCreate(out.data(), out.size());
}

// ---------------------------------------------------------------- reading

struct SerialReader {
    const uint8_t* at;
    size_t left;
    const char* error;
};

static bool Fail(SerialReader& r, const char* message) {
    // Keeps the first message, the one nearest the cause. The false result lets callers write
    // `return Fail(...)`.
    if (!r.error) r.error = message;
    return false;
}

static bool TakeU8(SerialReader& r, uint8_t* out) {
    if (r.left < 1) return Fail(r, "property list truncated");
    *out = *r.at++;
    r.left--;
    return true;
}

static bool TakeU32(SerialReader& r, uint32_t* out) {
    // The bytes are widened to uint32_t before shifting, since a promoted int could overflow at <<
    // 24.
    if (r.left < 4) return Fail(r, "property list truncated");
    *out = (uint32_t)r.at[0] | (uint32_t)r.at[1] << 8 | (uint32_t)r.at[2] << 16 | (uint32_t)r.at[3] << 24;
    r.at += 4;
    r.left -= 4;
    return true;
}

static bool TakeU64(SerialReader& r, uint64_t* out) {
    if (r.left < 8) return Fail(r, "property list truncated");
    uint64_t v = 0;
    // Starts at the highest byte, which the later shifts push to the top: the reverse of PutU64.
    for (int i = 7; i >= 0; i--) v = v << 8 | r.at[i];
    *out = v;
    r.at += 8;
    r.left -= 8;
    return true;
}

// A length-prefixed run of bytes, checked against what is left.
static bool TakeBytes(SerialReader& r, const uint8_t** bytes, uint32_t* length) {
    if (!TakeU32(r, length)) return false;
    if (*length > CFSerialMaximumItemBytes) return Fail(r, "property list item longer than 64 MiB");
    // Compares lengths rather than pointers, so a huge length cannot wrap past the end. `*bytes`
    // points into the caller's buffer and must be copied to outlive it.
    if (*length > r.left) return Fail(r, "property list truncated");
    *bytes = r.at;
    r.at += *length;
    r.left -= *length;
    return true;
}

static CFValue* SerialRead(SerialReader& r, uint32_t depth) {
    // The outermost value has depth 0, so values at depth 16 are still read and those at 17 are
    // refused. This bounds the recursion.
    if (depth > CFSerialMaximumDepth) {
        Fail(r, "property list nested deeper than 16 levels");
        return nullptr;
    }
    uint8_t tag;
    if (!TakeU8(r, &tag)) return nullptr;
    switch (tag) {
        case SerialTagInteger:
        case SerialTagFloat: {
            uint64_t bits;
            if (!TakeU64(r, &bits)) return nullptr;
            if (tag == SerialTagInteger) return CFNumberCreateInt64((int64_t)bits);
            double real;
            std::memcpy(&real, &bits, 8);
            return CFNumberCreateFloat64(real);
        }
        case SerialTagString: {
            const uint8_t* bytes;
            uint32_t length;
            if (!TakeBytes(r, &bytes, &length)) return nullptr;
            // Strings are handed out as C strings, where a NUL would hide the rest.
            if (std::memchr(bytes, 0, length)) {
                Fail(r, "property list string holds a NUL byte");
                return nullptr;
            }
            CFValue* v = new CFValue(CFKindString);
            v->text.assign((const char*)bytes, length);
            return v;
        }
        case SerialTagData: {
            const uint8_t* bytes;
            uint32_t length;
            if (!TakeBytes(r, &bytes, &length)) return nullptr;
            return CFDataCreate(bytes, length);
        }
        case SerialTagDictionary: {
            uint32_t count;
            if (!TakeU32(r, &count)) return nullptr;
            // Every entry needs at least a key length and a tag.
            if (count > r.left / 5) {
                Fail(r, "property list dictionary count exceeds its bytes");
                return nullptr;
            }
            CFValue* dictionary = CFDictionaryCreate();
            for (uint32_t i = 0; i < count; i++) {
                const uint8_t* key;
                uint32_t keyLength;
                // Each break in this loop follows a recorded error, which is how the test after
                // the loop tells failure from a full read.
                if (!TakeBytes(r, &key, &keyLength)) break;
                std::string name((const char*)key, keyLength);
                // Checked first because the lookup and the set below take the key as a C string
                // and would cut it at a NUL.
                if (name.find('\0') != std::string::npos) {
                    Fail(r, "property list key holds a NUL byte");
                    break;
                }
                if (CFDictionaryGetValue(dictionary, name.c_str())) {
                    Fail(r, "property list dictionary repeats a key");
                    break;
                }
                CFValue* value = SerialRead(r, depth + 1);
                if (!value) break;
                CFDictionarySetValue(dictionary, name.c_str(), value);
                // The dictionary took its own reference, so this drops the one from creation and
                // leaves the dictionary as sole owner.
                CFRelease(value);
            }
            if (r.error) {
                // Also frees the entries read so far.
                CFRelease(dictionary);
                return nullptr;
            }
            return dictionary;
        }
        default: Fail(r, "property list holds an unknown value tag"); return nullptr;
    }
}

CFValue* CFValueDeserialise(const void* bytes, size_t length, const char** error) {
    const char* unused;
    if (!error) error = &unused;
    *error = nullptr;
    // The length test comes first, so the four magic bytes and the version byte can be read.
    if (!bytes || length < 5 || std::memcmp(bytes, serialMagic, 4) != 0) {
        *error = "not a property list (bad magic)";
        return nullptr;
    }
    if (((const uint8_t*)bytes)[4] != serialVersion) {
        *error = "property list format version is not 1";
        return nullptr;
    }
    SerialReader r{(const uint8_t*)bytes + 5, length - 5, nullptr};
    CFValue* value = SerialRead(r, 0);
    if (value && r.left != 0) {
        CFRelease(value);
        // No error is set yet after a successful read, so this message is the one reported.
        Fail(r, "property list has bytes after its value");
        value = nullptr;
    }
    if (!value) *error = r.error ? r.error : "property list unreadable";
    return value;
}
