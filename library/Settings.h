// The settings file: "%s/Library/Preferences/oblin.audio.ini" under HOME,
// section "Tessary". It is the only configuration of the system.
//
// Everything fails silently: a missing file or key reads as null or 0 and the
// callers apply their defaults. An unset or empty HOME means there is no
// settings file at all. The file is replaced whole (temporary file, flush,
// rename) under an advisory lock on its folder. Main thread (the tool and
// tests call it from theirs).
#pragma once

#include <cstddef>
#include <cstdint>

struct MyPlugin;

enum {
    SettingsBufferBytes = 1000000, // the read buffer; at most one byte less is read
    SettingsPathBytes = 4096,
};

// The settings file's path into out; false when HOME is unset or empty or
// the path does not fit.
bool SettingsFilePath(char* out, size_t capacity);

// New wide string with extraBytes of spare room behind its terminator, or
// null when the file, the section or the key is missing.
char32_t* SettingsReadString(const char32_t* key, size_t extraBytes);
// What a read found. A file that is there but could not be read (or not
// whole, and the key was not in the part read) says nothing about the key:
// a caller that would write a default for an absent key must not do so.
enum SettingsReadResult { kSettingsFound, kSettingsAbsent, kSettingsUnreadable };
char32_t* SettingsReadStringResult(const char32_t* key, size_t extraBytes, SettingsReadResult* result);
// atoi of the value; 0 when missing. generic searches section "generic".
int SettingsReadInt(const char32_t* key, bool generic);
// SettingsReadInt for a byte key: what the instance start-up hook answers
// with (the first instance reads its process-wide values through it).
int32_t SettingsReadIntBytes(const char* key);

// Set one key of section "Tessary" and replace the file. False (and nothing
// written) when there is no settings file path, the key or value holds a line
// break or a NUL (or the key is one the file could not give back: empty,
// holding '=', starting with '[' or ';'), the file is not a regular file or
// is too large to be read whole, or the replacement could not be written.
bool SettingsWrite(const char32_t* key, const char32_t* value);
bool SettingsWriteUnsigned(const char32_t* key, uint32_t number);

// UI preference operations (SettingsPreferences.cpp): store the value in the
// process-wide settings (PluginProcess), write its key, and tell every
// instance. The editor and platform fill the calls a change triggers when
// they start: a hook table of the shape every seam has
// (engine/PluginHooks.h). Null entries are skipped. Main thread.
struct SettingsHooks {
    void* user; // handed to every entry

    // In SettingsSetScaleAndSkin, in call order: the current UI scale in
    // percent, written to "UIScale" (null: 100); reload skin images and
    // palette; then, after the keys are written, once per instance.
    int32_t (*uiScale)(void* user);
    void (*skinReload)(void* user);
    void (*scaleAndSkinChanged)(void* user, MyPlugin* instance);
    // In SettingsSetRefreshInterval, once per instance.
    void (*refreshChanged)(void* user, MyPlugin* instance);
};

extern SettingsHooks SettingsHooksTable;

void SettingsSetScaleAndSkin(uint64_t ignored, uint32_t skin);
void SettingsSetRefreshInterval(uint32_t milliseconds);
double SettingsRefreshInterval(void); // seconds
