// Map: file path and whole-file read - reading one key - the rewrite that
// sets one key - process-wide values and the UI preference operations.
#include "library/Settings.h"

#include "library/File.h"
#include "library/INI.h"
#include "library/WideString.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static const char settingsSection[] = "Tessary";

bool SettingsFilePath(char* out, size_t capacity) {
    const char* home = getenv("HOME");
    if (!home || !home[0]) return false;
    int length = snprintf(out, capacity, "%s/Library/Preferences/oblin.audio.ini", home);
    return length > 0 && (size_t)length < capacity;
}

// Reads at most SettingsBufferBytes - 1 bytes into a new zero-terminated
// buffer. *whole tells whether that was the entire file. A missing file gives
// null with *missing set. The settings file is not counted as content.
static char* SettingsReadText(const char* path, uint64_t* length, bool* whole, bool* missing) {
    *length = 0;
    *whole = false;
    *missing = false;
    int fd = FileOpenReadBytes(path, false);
    if (fd < 0) {
        *missing = access(path, F_OK) != 0 && errno == ENOENT;
        return nullptr;
    }
    char* text = (char*)malloc(SettingsBufferBytes);
    int64_t got = text ? FileReadUpTo(fd, text, SettingsBufferBytes - 1) : -1;
    if (got >= 0) {
        // One more byte tells a file of exactly the limit from a larger one.
        char probe;
        *whole = got < SettingsBufferBytes - 1 || FileReadUpTo(fd, &probe, 1) == 0;
    }
    close(fd);
    if (got < 0) {
        free(text);
        return nullptr;
    }
    text[got] = 0;
    *length = (uint64_t)got;
    return text;
}

// The value of key in section, or null; points into text.
static const char* SettingsFindValue(char* text, uint64_t length, const char* section, const char* key) {
    INIState state = {};
    state.cursor = (uint8_t*)text;
    state.remaining = length;
    while (INIParse(&state, true)) {
        if (state.kind == INIItemKey && state.section && !strcmp(state.section, section) && !strcmp(state.key, key))
            return state.value;
    }
    return nullptr;
}

// Reads key (wide) from section; calls use with the value or null, and
// tells what the read found.
template <typename Use>
static SettingsReadResult SettingsLookup(const char32_t* key, const char* section, Use use) {
    char path[SettingsPathBytes];
    char* narrowKey = WCharStringNarrow(key);
    char* text = nullptr;
    uint64_t length = 0;
    bool whole = false, missing = true;
    if (narrowKey && SettingsFilePath(path, sizeof path)) {
        int lock = FileLockFolderOf(path, false);
        text = SettingsReadText(path, &length, &whole, &missing);
        FileUnlockFolder(lock);
    }
    const char* value = text && length >= 1 ? SettingsFindValue(text, length, section, narrowKey) : nullptr;
    use(value);
    SettingsReadResult result = value                  ? kSettingsFound
                                : (text && whole) || missing ? kSettingsAbsent
                                                             : kSettingsUnreadable;
    free(text);
    free(narrowKey);
    return result;
}

char32_t* SettingsReadStringResult(const char32_t* key, size_t extraBytes, SettingsReadResult* result) {
    char32_t* wide = nullptr;
    bool outOfMemory = false;
    SettingsReadResult found = SettingsLookup(key, settingsSection, [&](const char* value) {
        if (!value) return;
        size_t length = strlen(value);
        wide = (char32_t*)calloc(1, (length + 1) * sizeof(char32_t) + extraBytes);
        if (wide)
            for (size_t i = 0; i < length; i++) wide[i] = WCharFromByte(value[i]);
        else
            outOfMemory = true;
    });
    if (result) *result = outOfMemory ? kSettingsUnreadable : found;
    return wide;
}

char32_t* SettingsReadString(const char32_t* key, size_t extraBytes) {
    return SettingsReadStringResult(key, extraBytes, nullptr);
}

int SettingsReadInt(const char32_t* key, bool generic) {
    int result = 0;
    SettingsLookup(key, generic ? "generic" : settingsSection, [&](const char* value) {
        if (value) result = atoi(value);
    });
    return result;
}

// A key or value that the file could not give back unchanged is refused: a
// line break or NUL would split the line and rewrite other settings.
static bool SettingsTextIsStorable(const char* text, bool isKey) {
    if (isKey && (!text[0] || text[0] == '[' || text[0] == ';' || strchr(text, '='))) return false;
    return !strchr(text, '\n') && !strchr(text, '\r');
}

struct SettingsOutput {
    char* data;
    size_t length;
    bool full;
};

static void SettingsEmit(SettingsOutput* output, const INIState* item) {
    size_t room = SettingsBufferBytes - output->length;
    size_t written = INIEmit(item, output->data + output->length, room);
    output->length += written;
    // Filling the buffer to the last byte means the item may have been cut.
    if (output->length >= SettingsBufferBytes) output->full = true;
}

static void SettingsEmitKey(SettingsOutput* output, const char* key, const char* value) {
    INIState item = {};
    item.key = (char*)key;
    item.keyLength = strlen(key);
    item.value = (char*)value;
    item.valueLength = strlen(value);
    SettingsEmit(output, &item);
}

bool SettingsWrite(const char32_t* key, const char32_t* value) {
    char path[SettingsPathBytes];
    if (!SettingsFilePath(path, sizeof path)) return false;
    char* narrowKey = WCharStringNarrow(key);
    char* narrowValue = WCharStringNarrow(value);
    bool ok = narrowKey && narrowValue && SettingsTextIsStorable(narrowKey, true) &&
              SettingsTextIsStorable(narrowValue, false);
    if (!ok) {
        free(narrowKey);
        free(narrowValue);
        return false;
    }
#if defined(__linux__)
    // Linux home folders have no Library/Preferences of their own.
    std::string folder = path;
    folder.resize(folder.rfind('/'));
    FolderCreateAll(folder.c_str());
#endif
    int lock = FileLockFolderOf(path, true);
    uint64_t length = 0;
    bool whole = false, missing = false;
    char* text = SettingsReadText(path, &length, &whole, &missing);
    SettingsOutput output = {(char*)malloc(SettingsBufferBytes), 0, false};
    // An unreadable file, or one larger than can be read whole, is left alone:
    // rewriting what was read would drop the rest.
    ok = output.data && ((text && whole) || missing);
    if (ok) {
        INIState state = {};
        state.cursor = (uint8_t*)text;
        state.remaining = text ? length : 0;
        bool written = false, sawProduct = false, previousInProduct = false;
        while (INIParse(&state, true)) {
            bool inProduct = state.section && !strcmp(state.section, settingsSection);
            if (state.kind == INIItemSection && !inProduct && previousInProduct && !written) {
                SettingsEmitKey(&output, narrowKey, narrowValue);
                written = true;
            }
            if (inProduct) sawProduct = true;
            previousInProduct = inProduct;
            // A bare "=" line carries nothing, and the writer would take it
            // for a section item and repeat the section header.
            if (state.kind == INIItemKey && state.keyLength == 0 && state.valueLength == 0) continue;
            if (state.kind == INIItemKey && inProduct && !strcmp(state.key, narrowKey)) {
                SettingsEmitKey(&output, narrowKey, narrowValue);
                written = true;
                continue;
            }
            SettingsEmit(&output, &state);
        }
        if (!written) {
            if (!sawProduct) {
                INIState header = {};
                header.section = (char*)settingsSection;
                header.sectionLength = strlen(settingsSection);
                header.key = header.value = (char*)"";
                SettingsEmit(&output, &header);
            }
            SettingsEmitKey(&output, narrowKey, narrowValue);
        }
        ok = !output.full && FileReplaceContents(path, output.data, output.length, false, nullptr);
    }
    FileUnlockFolder(lock);
    free(output.data);
    free(text);
    free(narrowKey);
    free(narrowValue);
    return ok;
}

bool SettingsWriteUnsigned(const char32_t* key, uint32_t number) {
    char text[16];
    snprintf(text, sizeof text, "%u", number);
    char32_t* wide = WCharStringFromCString(text, -1);
    bool ok = wide && SettingsWrite(key, wide);
    free(wide);
    return ok;
}

int32_t SettingsReadIntBytes(const char* key) {
    char32_t* wide = WCharStringFromCString(key, -1);
    int32_t value = wide ? SettingsReadInt(wide, false) : 0;
    free(wide);
    return value;
}
