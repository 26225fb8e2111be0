// Unit preset files: the state of one synthesis unit (a generator, an
// envelope, a math modulator, an LFO or a curve) saved on its own and loaded
// into any unit of the same kind. The state itself is the editor's unit
// stream (written and read by the editor hook); this module names, writes,
// lists and reads the files that wrap it:
//
//     NN_Name.dat in the "UserUnitPresets" folder
//     u64 magic 0x58F2B8D640265C55, u64 version 1, then the unit stream
//
// NN is the unit kind as two decimal digits, so that the units of one kind
// share their presets (the generators use kind 0, the envelopes kind 2, ...).
//
// Main thread (any thread that owns its buffers).
#pragma once

#include <cstddef>
#include <cstdint>

struct MyPlugin;

constexpr uint64_t kUnitPresetMagic = 0x58F2B8D640265C55ull;
constexpr uint64_t kUnitPresetVersion = 1;
constexpr uint64_t kUnitPresetHeaderBytes = 16;
constexpr uint64_t kUnitPresetStreamMinimum = 4; // the unit stream's count of values
constexpr uint64_t kUnitPresetFileLimit = 1000000; // bytes read of a preset file
constexpr size_t kUnitPresetFileNameMinimum = 7;   // "NN_.dat"
constexpr size_t kUnitPresetFileNameMaximum = 249;
constexpr uint32_t kUnitPresetKindLimit = 100; // kinds 0-99: two digits

// The texts the unit menu shows when a preset cannot be loaded.
extern const char* const kUnitPresetFolderErrorText;  // "The unit preset folder could not be accessed."
extern const char* const kUnitPresetInvalidErrorText; // "The selected file did not contain a unit preset."

// True when a typed name can name a preset file of the folder itself: not
// holding '/' or a NUL, and not "." or "..", which would leave the folder
// or name no file.
bool UnitPresetNameAcceptable(const char* name, size_t length);

// The 16 header bytes (magic, version) that start a preset file.
void UnitPresetHeader(uint8_t out[kUnitPresetHeaderBytes]);

// Writes a preset (header and unit stream in bytes, as one buffer) as
// folder/NN_name.dat, replacing one of the same kind and name through a
// temporary file. False, and nothing written, for a kind above 99, a name
// UnitPresetNameAcceptable refuses, or a failed write.
bool UnitPresetWrite(const char32_t* folder, uint32_t kind, const char* name, const uint8_t* bytes, uint64_t length);

// The preset files of a kind in the folder, sorted in natural order of
// their names: file names of 7-249 characters starting with the two digits
// and '_', ending with ".dat" in any letter case (a new array of new wide
// strings, the file names as they are, so that "02_Bass.DAT" is read back
// on a file system that tells letter cases apart; UnitPresetListFree frees
// it). Count 0 for a missing folder.
void UnitPresetList(const char32_t* folder, uint32_t kind, char32_t*** files, uint64_t* count);
void UnitPresetListFree(char32_t** files, uint64_t count);
// The name a listed file shows: without the kind's "NN_" and the
// extension, into out (capacity units, terminated).
void UnitPresetDisplayName(const char32_t* file, char32_t* out, size_t capacity);

// Reads folder/file whole (a file as listed). On a read failure shows
// kUnitPresetFolderErrorText, on a file that is no preset (another header,
// or no unit stream behind it) kUnitPresetInvalidErrorText, and returns null. Otherwise the file's bytes
// (free them) with *streamOffset the start of the unit stream.
uint8_t* UnitPresetRead(MyPlugin* instance, const char32_t* folder, const char32_t* file, uint64_t* length,
                        uint64_t* streamOffset);
