// 32-bit float stereo WAV writer: header fields are written byte by byte in
// little-endian order, so the file is the same on every machine.
#include "apps/render/WavWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void WavPutU16(std::vector<uint8_t>* out, uint32_t value) {
  out->push_back((uint8_t)value);
  out->push_back((uint8_t)(value >> 8));
}

void WavPutU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back((uint8_t)(value >> shift));
}

void WavPutTag(std::vector<uint8_t>* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }

}  // namespace

std::vector<uint8_t> WavEncodeFloatStereo(const float* interleaved, uint64_t frameCount, uint32_t sampleRate) {
  const uint32_t channels = 2, bytesPerSample = 4;
  // A RIFF size is 32 bits: longer renders are cut at the largest whole frame count.
  const uint64_t maximumFrames = (0xFFFFFFFFull - 64) / (channels * bytesPerSample);
  if (frameCount > maximumFrames) frameCount = maximumFrames;
  uint32_t dataBytes = (uint32_t)(frameCount * channels * bytesPerSample);
  std::vector<uint8_t> out;
  out.reserve(58 + (size_t)dataBytes);
  WavPutTag(&out, "RIFF");
  WavPutU32(&out, 4 + (8 + 18) + (8 + 4) + (8 + dataBytes));
  WavPutTag(&out, "WAVE");
  WavPutTag(&out, "fmt ");
  WavPutU32(&out, 18);
  WavPutU16(&out, 3);  // IEEE float
  WavPutU16(&out, channels);
  WavPutU32(&out, sampleRate);
  WavPutU32(&out, sampleRate * channels * bytesPerSample);
  WavPutU16(&out, channels * bytesPerSample);
  WavPutU16(&out, 8 * bytesPerSample);
  WavPutU16(&out, 0);  // no extension
  WavPutTag(&out, "fact");
  WavPutU32(&out, 4);
  WavPutU32(&out, (uint32_t)frameCount);
  WavPutTag(&out, "data");
  WavPutU32(&out, dataBytes);
  for (uint64_t i = 0; i < frameCount * channels; i++) {
    uint32_t bits;
    std::memcpy(&bits, &interleaved[i], 4);
    WavPutU32(&out, bits);
  }
  return out;
}

bool WavWriteFile(const char* path, const std::vector<uint8_t>& bytes, std::string* message) {
  FILE* file = std::fopen(path, "wb");
  if (!file) {
    *message = std::string("cannot create ") + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) *message = std::string("cannot write ") + path + ": " + std::strerror(errno);
  return ok;
}
