// 32-bit float stereo WAV files for the offline renderer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The complete file image of interleaved stereo float samples (IEEE float
// format tag 3, with the fact chunk that non-PCM files carry).
std::vector<uint8_t> WavEncodeFloatStereo(const float* interleaved, uint64_t frameCount, uint32_t sampleRate);

// Writes the image to `path`; false with a message when it fails.
bool WavWriteFile(const char* path, const std::vector<uint8_t>& bytes, std::string* message);
