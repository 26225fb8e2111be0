// The settings file: "%s/Library/Preferences/oblin.audio.ini" under HOME,
// section "Tessary". It is the only configuration of the system.
//
// Everything fails silently: a missing file or key reads as null or 0 and the
// callers apply their defaults. An unset or empty HOME means there is no
// settings file at all. Main thread (the tool and tests call it from theirs).
#pragma once

#include <cstddef>
#include <cstdint>

struct MyPlugin;

enum {
    SettingsBufferBytes = 1000000,  // the read buffer; at most one byte less is read
    SettingsPathBytes = 4096,
};

// Values read once by the first instance (SettingsLoadProcessValues) and then
// changed only through the operations below or the MIDI-learn overlay.
struct SettingsValues {
    uint32_t refreshMilliseconds;  // "UIRefresh", 0 -> 50
    uint32_t uiScale;              // always starts at 100, whatever "UIScale" holds
    uint32_t baseScale;            // 100
    uint32_t skin;                 // "UISkin", 0 -> 1
    uint32_t dialSmoothing;        // "DialSmoothing", 0 -> 2 (2 on, 1 off)
    uint32_t lfoPhaseIndicator;    // "LFOPhaseIndicator", 0 -> 2
    uint8_t learnPriorController;  // "MIDILearnCCForPriorPatch", 0 none
    uint8_t learnNextController;   // "MIDILearnCCForNextPatch", 0 none
};

extern SettingsValues settingsValues;

// Calls into the editor and platform that a settings change triggers; null
// entries are skipped. The UI layers install them when they start.
struct SettingsHooks {
    void (*skinReload)(void);
    void (*scaleAndSkinChanged)(MyPlugin* instance);
    void (*refreshChanged)(MyPlugin* instance);
    // Visits every instance of the process (null: no instances to tell).
    void (*forEachInstance)(void (*visit)(MyPlugin* instance));
};

extern SettingsHooks settingsHooks;

// The settings file's path into out; false when HOME is unset or empty or
// the path does not fit.
bool SettingsFilePath(char* out, size_t capacity);

// New wide string with extraBytes of spare room behind its terminator, or
// null when the file, the section or the key is missing.
wchar_t* SettingsReadString(const wchar_t* key, size_t extraBytes);
// atoi of the value; 0 when missing. generic searches section "generic".
int SettingsReadInt(const wchar_t* key, bool generic);

// Set one key of section "Tessary" and replace the file. False (and nothing
// written) when there is no settings file path, the key or value holds a line
// break or a NUL (or the key is one the file could not give back: empty,
// holding '=', starting with '[' or ';'), the file is not a regular file or
// is too large to be read whole, or the replacement could not be written.
bool SettingsWrite(const wchar_t* key, const wchar_t* value);
bool SettingsWriteUnsigned(const wchar_t* key, uint32_t number);

// Read the process-wide values above and apply their defaults.
void SettingsLoadProcessValues(void);

void SettingsSetScaleAndSkin(uint64_t ignored, uint32_t skin);
void SettingsSetRefreshInterval(uint32_t milliseconds);
double SettingsRefreshInterval(void);  // seconds
