// 32-bit float stereo WAV files for the offline renderer.
//
// The file is written safely: the samples go to a temporary file in the
// target's folder (an unnamed one where the file system offers it, so even
// a killed program leaves nothing behind), and only the finished file (its
// header holding the real length, flushed to disk) is renamed over the
// target. An interrupted, failed or concurrent render therefore never
// leaves a broken or mixed file and never removes what was there; of two
// renders to one path, the one that finishes last wins, whole. A target that
// is a symbolic link stays a link to the replaced file.
#pragma once

#include <sys/types.h>

#include <cstdint>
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
    int fd = -1;
    std::string target;    // the file replaced at the end (a link's target)
    std::string temporary; // the named temporary file; empty for an unnamed one
    uint32_t sampleRate = 0;
    uint64_t frameCount = 0;
    std::vector<uint8_t> pending; // samples not yet written
};

// The target's identity when it exists: a render refuses to write onto its
// own input. False when there is no such file.
bool WavFileTargetIdentity(const char* path, dev_t* device, ino_t* inode);

// Opens the temporary file beside the target; false with a message when the
// target cannot be written (no folder, not a regular file, no permission).
bool WavFileCreate(WavFile* wav, const char* path, uint32_t sampleRate, std::string* message);
// Appends interleaved frames; false with a message on a failed write.
bool WavFileAppend(WavFile* wav, const float* interleaved, uint64_t frameCount, std::string* message);
// Keeps only the first frameCount frames (an automatic tail ends where the
// sound died away).
bool WavFileTruncate(WavFile* wav, uint64_t frameCount, std::string* message);
// Writes the header, flushes and renames the file over the target. On
// failure the temporary file is removed and the target is untouched.
bool WavFileFinish(WavFile* wav, std::string* message);
// Removes the temporary file; the target is untouched.
void WavFileAbandon(WavFile* wav);
