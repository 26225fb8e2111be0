// WAV and wavetable import: validates a RIFF/WAVE file held in memory and
// converts it into the library's sample format (SampleFile.h), either into a
// file descriptor or into memory.
//
// Supported: PCM 16 and 24 bit, IEEE float 32 bit (plain, or named by the
// sub-format of the extensible header); mono or stereo; 1 kHz to
// 1000 kHz; one sampler-chunk loop; wavetables cut by the "clm " chunk of the
// common wavetable convention. Every failure is answered with the message
// text the caller shows; nothing is shown here.
//
// Any thread; allocates the converted sample in one block.
#pragma once

#include <cstdint>

#include "library/SampleFile.h"

constexpr uint64_t kWavDataLimit = 1073741824; // bytes of the whole file
constexpr uint64_t kWavFrameMinimum = 5;
constexpr uint64_t kWavFrameMaximum = 200000000;
constexpr uint32_t kWavetableFrameSizeMinimum = 64;
constexpr uint32_t kWavetableFrameSizeMaximum = 8192;
constexpr uint32_t kWavetableFrameCountMaximum = 256;

// The marker text of the wavetable convention inside a "clm " chunk, whose
// text begins "<!>" and the frame size in decimal.
extern const char kWavetableMarker[];

extern const char kWavTextWriteFailed[]; // "The sample could not be written to the library.\r\n..."
extern const char kWavTextOutOfMemory[]; // "Insufficient memory is available. Try again later."

// Converts data (the whole file) and returns null on success or the message.
// - normalise scales to a peak of 1.0 (a peak below 0.0001 is left alone);
//   gain then multiplies every sample (1.0 leaves them).
// - kind kSampleKindWavetable cuts a wavetable; anything else is a plain sample.
// - the low byte of noteWord becomes the header's root note.
// - fd >= 0: header and data are written to it, and hash (when not null) is
//   continued over the header bytes and then the data bytes. fd < 0 selects
//   memory mode: nothing is written; *outData (malloc'd, the caller frees;
//   dropped when outData is null), *outFrameCount and *outHeader are set.
// - start, end and loopStart crop the sample and move its loop; negative or
//   out-of-range values leave the file's own.
const char* SampleDatabaseReadWAV(const uint8_t* data, uint64_t length, bool normalise, uint32_t kind,
                                  uint32_t noteWord, int fd, uint64_t* hash, int64_t start, int64_t end,
                                  int64_t loopStart, float** outData, uint64_t* outFrameCount,
                                  SampleFileHeader* outHeader, float gain);
