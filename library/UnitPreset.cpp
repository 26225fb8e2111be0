// Unit preset files: names, writing, listing and reading.
#include "library/UnitPreset.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "library/File.h"
#include "library/LibraryDialog.h"
#include "library/WideString.h"

const char* const kUnitPresetFolderErrorText = "The unit preset folder could not be accessed.";
const char* const kUnitPresetInvalidErrorText = "The selected file did not contain a unit preset.";

// Lower case, because HasExtension folds only the file's own letters before it compares.
static const char32_t kExtension[] = U".dat";
static constexpr size_t kExtensionLength = 4;
static constexpr size_t kPrefixLength = 3; // "NN_"

// An empty name passes: for kind 7 it gives "07_.dat", exactly the 7 characters that Kept accepts
// as a minimum.
bool UnitPresetNameAcceptable(const char* name, size_t length) {
    if (!name) return false;
    // The name becomes one component of a path inside the preset folder: a
    // slash would reach into (or out of) other folders, a NUL would cut the
    // path short, and "." and ".." name folders, not files.
    if (memchr(name, '/', length) || memchr(name, 0, length)) return false;
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) return false;
    return true;
}

// The shifts fix the order to little-endian on any machine, so byte 0 is the magic's lowest byte,
// 0x55, and byte 8 is the version's, 1.
void UnitPresetHeader(uint8_t out[kUnitPresetHeaderBytes]) {
    uint64_t words[2] = {kUnitPresetMagic, kUnitPresetVersion};
    for (int w = 0; w < 2; w++)
        for (int b = 0; b < 8; b++) out[w * 8 + b] = (uint8_t)(words[w] >> (8 * b));
}

// Kind 7 gives "07_" and kind 42 gives "42_". Kind 107 would also give "07_", so callers refuse
// kinds from kUnitPresetKindLimit up before they get here.
static void PrefixOf(uint32_t kind, char out[kPrefixLength + 1]) {
    out[0] = (char)('0' + kind / 10 % 10);
    out[1] = (char)('0' + kind % 10);
    out[2] = '_';
    out[3] = 0;
}

// The bytes are written as they come, without a check of their header. strlen ends at the first
// NUL, so a caller holding a counted name must pass it to UnitPresetNameAcceptable itself to catch
// a NUL inside.
bool UnitPresetWrite(const char32_t* folder, uint32_t kind, const char* name, const uint8_t* bytes, uint64_t length) {
    if (!folder || kind >= kUnitPresetKindLimit || !name || !UnitPresetNameAcceptable(name, strlen(name))) return false;
    char* narrow = WCharStringNarrow(folder);
    if (!narrow) return false;
    char prefix[kPrefixLength + 1];
    PrefixOf(kind, prefix);
    std::string path = std::string(narrow) + "/" + prefix + name + ".dat";
    free(narrow);
    return FileReplaceContents(path.c_str(), bytes, length, true, nullptr);
}

// ".dat" in any letter case at the end of name (length units).
static bool HasExtension(const char32_t* name, size_t length) {
    // Without this, tail would point before the start of a short name.
    if (length < kExtensionLength) return false;
    const char32_t* tail = name + length - kExtensionLength;
    for (size_t i = 0; i < kExtensionLength; i++) {
        char32_t c = tail[i];
        // Folds A to Z only, which is enough for the three letters compared.
        if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
        if (c != kExtension[i]) return false;
    }
    return true;
}

// For kind 2 "02_Bass.DAT" is kept and "03_Bass.dat" is not. The minimum length keeps the prefix
// loop inside the name; the maximum lets the fixed buffers of the sort in UnitPresetList hold
// every name.
static bool Kept(const char32_t* name, uint32_t kind) {
    size_t length = WCharStringLength(name);
    if (length < kUnitPresetFileNameMinimum || length > kUnitPresetFileNameMaximum) return false;
    char prefix[kPrefixLength + 1];
    PrefixOf(kind, prefix);
    for (size_t i = 0; i < kPrefixLength; i++)
        if (name[i] != (char32_t)prefix[i]) return false;
    return HasExtension(name, length);
}

void UnitPresetList(const char32_t* folder, uint32_t kind, char32_t*** names, uint64_t* count) {
    *names = nullptr;
    *count = 0;
    if (!folder || kind >= kUnitPresetKindLimit) return;
    size_t folderLength = WCharStringLength(folder);
    // Three more units: '/', '*' and the terminator.
    char32_t* pattern = (char32_t*)malloc((folderLength + 3) * sizeof(char32_t));
    if (!pattern) return;
    WCharStringCopy(pattern, folder);
    WCharStringAppend(pattern, U"/*");
    FileDirectoryIterator iterator;
    FileDirectoryOpen(&iterator, pattern);
    free(pattern);
    uint64_t capacity = 0;
    char32_t* name;
    bool isFolder, isFile;
    while (FileDirectoryNext(&iterator, &name, &isFolder, &isFile)) {
        if (!isFile || !Kept(name, kind)) continue;
        if (*count == capacity) {
            // The capacity goes 16, 32, 64 and so on.
            uint64_t grown = capacity ? capacity * 2 : 16;
            char32_t** larger = (char32_t**)realloc(*names, grown * sizeof(char32_t*));
            // A failed realloc leaves the old array valid, so the list ends early with the names
            // gathered so far, still counted and sorted.
            if (!larger) break;
            *names = larger;
            capacity = grown;
        }
        char32_t* kept = WCharStringDuplicate(name);
        if (!kept) break;
        (*names)[(*count)++] = kept;
    }
    FileDirectoryClose(&iterator);
    // Sorted by the names without their extension, as they are shown.
    if (*count > 1)
        qsort(*names, *count, sizeof(char32_t*), [](const void* a, const void* b) {
            // Kept has limited names to 249 units, so none is cut here. "02_Bass.dat" is compared
            // as "Bass".
            char32_t left[kUnitPresetFileNameMaximum + 1], right[kUnitPresetFileNameMaximum + 1];
            UnitPresetDisplayName(*(char32_t* const*)a, left, kUnitPresetFileNameMaximum + 1);
            UnitPresetDisplayName(*(char32_t* const*)b, right, kUnitPresetFileNameMaximum + 1);
            return StringCompareNatural32(left, right);
        });
}

void UnitPresetDisplayName(const char32_t* file, char32_t* out, size_t capacity) {
    size_t length = WCharStringLength(file);
    size_t n = 0;
    // Guards the unsigned subtraction in the loop; a shorter name shows as empty. "02_Bass.dat"
    // has 11 units, so units 3 to 6 are copied. A small capacity cuts the name but leaves room for
    // the terminator.
    if (length >= kPrefixLength + kExtensionLength)
        for (size_t i = kPrefixLength; i < length - kExtensionLength && n + 1 < capacity; i++) out[n++] = file[i];
    if (capacity) out[n] = 0;
}

void UnitPresetListFree(char32_t** names, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) free(names[i]);
    free(names);
}

// *streamOffset is set even when null is returned, so the caller has to test the pointer.
uint8_t* UnitPresetRead(MyPlugin* instance, const char32_t* folder, const char32_t* file, uint64_t* length,
                        uint64_t* streamOffset) {
    *length = 0;
    *streamOffset = kUnitPresetHeaderBytes;
    // One unit for the slash and one for the terminator.
    size_t size = WCharStringLength(folder) + 1 + WCharStringLength(file) + 1;
    char32_t* path = (char32_t*)malloc(size * sizeof(char32_t));
    if (!path) return nullptr;
    WCharStringCopy(path, folder);
    WCharStringAppend(path, U"/");
    WCharStringAppend(path, file);
    // The folder error text is passed along for a failed read, so the null return below shows no
    // message of its own.
    uint8_t* bytes = FileReadAll(instance, path, kUnitPresetFileLimit, kUnitPresetFolderErrorText, length);
    free(path);
    if (!bytes) return nullptr;
    // The smallest file accepted has 16 + 4 = 20 bytes. The length is tested first because memcmp
    // reads 16 bytes of the file.
    uint8_t header[kUnitPresetHeaderBytes];
    UnitPresetHeader(header);
    // The unit stream starts with the count of values it holds: a file
    // without it holds no values, and loading it would reset the unit.
    if (*length < kUnitPresetHeaderBytes + kUnitPresetStreamMinimum ||
        memcmp(bytes, header, kUnitPresetHeaderBytes) != 0) {
        free(bytes);
        *length = 0;
        LibraryShowError(instance, kUnitPresetInvalidErrorText);
        return nullptr;
    }
    return bytes;
}
