// 32-bit float stereo WAV writer: every field is written byte by byte in
// little-endian order, so the file is the same on every machine.
#include "apps/render/WavWriter.h"

#include <cerrno>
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

std::vector<uint8_t> WavHeaderFloatStereo(uint64_t frameCount, uint32_t sampleRate) {
  const uint32_t channels = 2, bytesPerSample = 4;
  if (frameCount > WAV_MAXIMUM_FRAMES) frameCount = WAV_MAXIMUM_FRAMES;
  uint32_t dataBytes = (uint32_t)(frameCount * channels * bytesPerSample);
  std::vector<uint8_t> out;
  out.reserve(WAV_HEADER_BYTES);
  WavPutTag(&out, "RIFF");
  WavPutU32(&out, WAV_HEADER_BYTES - 8 + dataBytes);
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
  return out;
}

void WavAppendSamples(std::vector<uint8_t>* out, const float* interleaved, uint64_t frameCount) {
  for (uint64_t i = 0; i < frameCount * 2; i++) {
    uint32_t bits;
    std::memcpy(&bits, &interleaved[i], 4);
    WavPutU32(out, bits);
  }
}

bool WavFileCreate(WavFile* wav, const char* path, std::string* message) {
  wav->path = path;
  wav->file = std::fopen(path, "wb");
  if (!wav->file) *message = std::string("cannot create ") + path + ": " + std::strerror(errno);
  return wav->file != nullptr;
}

bool WavFileWrite(WavFile* wav, const std::vector<uint8_t>& bytes, std::string* message) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), wav->file) == bytes.size()) return true;
  *message = "cannot write " + wav->path + ": " + std::strerror(errno);
  return false;
}

bool WavFileClose(WavFile* wav, bool keep, std::string* message) {
  if (!wav->file) return false;
  bool ok = std::fclose(wav->file) == 0;
  wav->file = nullptr;
  if (!ok && keep) *message = "cannot write " + wav->path + ": " + std::strerror(errno);
  if (!ok || !keep) std::remove(wav->path.c_str());
  return ok && keep;
}
