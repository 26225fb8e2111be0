// 32-bit float stereo WAV files for the offline renderer, written as they
// are rendered: the header first (the length is known up front), then the
// samples block by block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint32_t WAV_HEADER_BYTES = 58;
// The RIFF sizes are 32 bits: the most whole stereo float frames a file holds.
constexpr uint64_t WAV_MAXIMUM_FRAMES = (0xFFFFFFFFull - WAV_HEADER_BYTES) / 8;

// The 58-byte header (IEEE float format tag 3 and the fact chunk that non-PCM
// files carry) for `frameCount` frames (at most WAV_MAXIMUM_FRAMES).
std::vector<uint8_t> WavHeaderFloatStereo(uint64_t frameCount, uint32_t sampleRate);

// Appends interleaved samples as little-endian floats to `out`.
void WavAppendSamples(std::vector<uint8_t>* out, const float* interleaved, uint64_t frameCount);

struct WavFile {
  FILE* file;
  std::string path;
};

// Creates the file; false with a message when it cannot.
bool WavFileCreate(WavFile* wav, const char* path, std::string* message);
// Writes bytes; false with a message on a failed write.
bool WavFileWrite(WavFile* wav, const std::vector<uint8_t>& bytes, std::string* message);
// Closes the file; false with a message when the last writes failed. With
// `keep` false the file is removed (a failed render leaves no partial file).
bool WavFileClose(WavFile* wav, bool keep, std::string* message);
