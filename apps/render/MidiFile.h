// Standard MIDI file reader (formats 0 and 1) for the offline renderer.
//
// The reader takes the whole file as bytes and returns every channel event of
// every track merged into one list in playing order, plus the tempo map. The
// bytes are outside input: every length is checked, and a malformed file gives
// a message that says what is wrong and at which byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One channel message (note on/off, controller, pressure, bend, program).
struct MidiFileEvent {
    uint64_t tick;
    uint8_t status; // 0x80-0xEF, channel in the low four bits
    uint8_t data1;
    uint8_t data2;  // 0 for one-byte messages
    uint16_t track; // the track chunk it came from, 0 first
};

struct MidiFileTempo {
    uint64_t tick;
    uint32_t microsecondsPerQuarter;
    double seconds; // from the start of the file to this change (filled by MidiFileRead)
};

struct MidiFile {
    uint16_t format;
    uint16_t trackCount;
    // Ticks per quarter note, or (SMPTE timing) 0 with ticksPerSecond set.
    uint32_t ticksPerQuarter;
    double ticksPerSecond;
    std::vector<MidiFileEvent> events; // sorted by tick, then track, then file order
    std::vector<MidiFileTempo> tempos; // sorted by tick; the first change wins over 120 bpm
};

constexpr uint32_t MIDI_FILE_DEFAULT_TEMPO = 500000; // 120 bpm
constexpr size_t MIDI_FILE_MAX_BYTES = 64u << 20;
// Channel messages kept from one file; a hostile file of two-byte events
// would otherwise ask for gigabytes.
constexpr size_t MIDI_FILE_MAX_EVENTS = 2000000;

struct MidiFileResult {
    bool ok;
    std::string message; // what failed and where, when !ok
};

// Parses `size` bytes into `file` (cleared first).
MidiFileResult MidiFileRead(const uint8_t* data, size_t size, MidiFile* file);

// Seconds from the start of the file to `tick`, through the tempo map: a
// binary search over the changes, whose start times MidiFileRead works out
// once (a file may hold millions of them).
double MidiFileTickToSeconds(const MidiFile* file, uint64_t tick);

// The tempo in beats per minute in force at `tick` (a binary search as above).
double MidiFileTempoAt(const MidiFile* file, uint64_t tick);
