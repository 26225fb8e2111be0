// WAV files built in code for the sample tests, the fuzz targets and the
// benchmarks (no binary fixtures): chunks, format, data and sampler loops.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline std::string LE16(uint32_t v) { return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF)}; }
inline std::string LE32(uint32_t v) { return LE16(v & 0xFFFF) + LE16(v >> 16); }

inline std::string WavChunk(const std::string& id, const std::string& body, bool pad = true) {
    std::string chunk = id + LE32((uint32_t)body.size()) + body;
    if (pad && body.size() % 2) chunk += '\0';
    return chunk;
}

inline std::string WavFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    uint32_t blockAlign = channels * bits / 8;
    return WavChunk("fmt ",
                    LE16(tag) + LE16(channels) + LE32(rate) + LE32(rate * blockAlign) + LE16(blockAlign) + LE16(bits));
}

// The extensible format chunk (tag 0xFFFE): the plain fields, the size of
// the extension (22), the valid bits, the channel mask and the sub-format
// GUID, whose first two bytes are subTag and whose rest is tail.
inline std::string WavFormatExtensible(uint16_t subTag, uint16_t channels, uint32_t rate, uint16_t bits,
                                       uint16_t validBits,
                                       const std::string& tail = std::string("\x00\x00\x00\x00\x10\x00\x80\x00"
                                                                             "\x00\xAA\x00\x38\x9B\x71",
                                                                             14)) {
    uint32_t blockAlign = channels * bits / 8;
    return WavChunk("fmt ", LE16(0xFFFE) + LE16(channels) + LE32(rate) + LE32(rate * blockAlign) + LE16(blockAlign) +
                                LE16(bits) + LE16(22) + LE16(validBits) + LE32(channels == 2 ? 3 : 4) + LE16(subTag) +
                                tail);
}

inline std::string WavSamples16(const std::vector<int16_t>& samples) {
    std::string bytes;
    for (int16_t s : samples) bytes += LE16((uint16_t)s);
    return bytes;
}

inline std::string WavSamplesFloat(const std::vector<float>& samples) {
    std::string bytes(samples.size() * 4, '\0');
    memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// A sampler chunk with loopCount loops, the first from start to end.
inline std::string WavSampler(uint32_t loopCount, uint32_t start, uint32_t end) {
    std::string body(36, '\0');
    memcpy(&body[28], &loopCount, 4);
    std::string loop(24, '\0');
    memcpy(&loop[8], &start, 4);
    memcpy(&loop[12], &end, 4);
    return WavChunk("smpl", body + loop);
}

// RIFF header around the chunks, its size counting them exactly.
inline std::string WavFile(const std::string& chunks) {
    return "RIFF" + LE32((uint32_t)(4 + chunks.size())) + "WAVE" + chunks;
}

// A 16-bit mono WAV of the given samples at 44.1 kHz.
inline std::string WavMono16(const std::vector<int16_t>& samples, const std::string& extra = "") {
    return WavFile(WavFormat(1, 1, 44100, 16) + extra + WavChunk("data", WavSamples16(samples)));
}

// A ramp of n samples, different for every seed, so files have different ids.
inline std::vector<int16_t> Ramp(size_t n, int seed = 0) {
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; i++) samples[i] = (int16_t)((int)(i * 97 + seed * 131) % 20000 - 10000);
    return samples;
}
