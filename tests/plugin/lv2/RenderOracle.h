// tessary-render as the reference for the plugin's sound: the test writes
// its events as a standard MIDI file (480 ticks a quarter, one tempo), runs
// the renderer with a block size and patch, and reads the WAV it wrote.
// At 120 bpm and 48 kHz one tick is exactly 50 frames, so the plugin gets
// the same events at the same frames.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../apps/ProgramRun.h"

struct RenderOracleEvent {
    uint32_t tick;
    uint8_t status, data1, data2;
};

constexpr uint32_t kRenderOracleTicksPerQuarter = 480;

inline void RenderOraclePutVariable(std::vector<uint8_t>* out, uint32_t value) {
    uint8_t bytes[5];
    int count = 0;
    do {
        bytes[count++] = value & 0x7F;
        value >>= 7;
    } while (value);
    while (count-- > 0) out->push_back((uint8_t)(bytes[count] | (count ? 0x80 : 0)));
}

// A format-0 file of `events` (sorted by tick) at `beatsPerMinute`.
inline std::vector<uint8_t> RenderOracleMidiFile(const std::vector<RenderOracleEvent>& events, double beatsPerMinute) {
    std::vector<uint8_t> track;
    uint32_t tempo = (uint32_t)(60e6 / beatsPerMinute + 0.5);
    track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, (uint8_t)(tempo >> 16), (uint8_t)(tempo >> 8), (uint8_t)tempo});
    uint32_t last = 0;
    for (const RenderOracleEvent& event : events) {
        RenderOraclePutVariable(&track, event.tick - last);
        last = event.tick;
        track.push_back(event.status);
        track.push_back(event.data1);
        if ((event.status & 0xF0) != 0xC0 && (event.status & 0xF0) != 0xD0) track.push_back(event.data2);
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, kRenderOracleTicksPerQuarter >> 8,
                                 kRenderOracleTicksPerQuarter & 0xFF, 'M', 'T', 'r', 'k'};
    uint32_t size = (uint32_t)track.size();
    file.insert(file.end(), {(uint8_t)(size >> 24), (uint8_t)(size >> 16), (uint8_t)(size >> 8), (uint8_t)size});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// The interleaved samples of a 32-bit float WAV file; empty when unreadable.
inline std::vector<float> RenderOracleReadWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (!std::memcmp(&bytes[at], "data", 4)) {
            size_t count = std::min<size_t>(size, bytes.size() - at - 8) / sizeof(float);
            std::vector<float> samples(count);
            std::memcpy(samples.data(), &bytes[at + 8], count * sizeof(float));
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// Runs tessary-render over `events`; the interleaved output, or empty with
// the renderer's message in *error.
inline std::vector<float> RenderOracleRun(const std::string& folder, const std::vector<RenderOracleEvent>& events,
                                          double beatsPerMinute, uint32_t block, double tailSeconds,
                                          const std::vector<std::string>& patchArguments, std::string* error) {
    std::string midi = folder + "/oracle.mid", wav = folder + "/oracle.wav";
    std::vector<uint8_t> file = RenderOracleMidiFile(events, beatsPerMinute);
    std::ofstream(midi, std::ios::binary).write((const char*)file.data(), (std::streamsize)file.size());
    std::vector<std::string> arguments = {"--midi", midi, "--out", wav, "--block", std::to_string(block),
                                          "--tail", std::to_string(tailSeconds), "-q"};
    arguments.insert(arguments.end(), patchArguments.begin(), patchArguments.end());
    ProgramResult result = ProgramRun(TESSARY_BINARY_DIR "/bin/tessary-render", arguments, {}, 300);
    if (result.status != 0) {
        *error = result.err;
        return {};
    }
    return RenderOracleReadWav(wav);
}
