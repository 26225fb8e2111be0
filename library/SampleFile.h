// The library's sample file format, shared by the WAV reader, the SFZ
// importer, the sample database and banks.
//
// A sample file is named by the sample's id as 16 upper-case hexadecimal
// digits and ".dat". A plain sample or wavetable is one SampleFileHeader
// followed by frames x channels 32-bit floats (frames interleaved by
// channel); an SFZ instrument is a sequence of zones, each a SampleZoneRecord
// followed by such a header and its data. Everything is little-endian.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The records below are written and read as they lie in memory.
static_assert(std::endian::native == std::endian::little, "sample files are little-endian");

constexpr uint64_t kSampleFileMagic = 0x6594AD8F60215989ull;
constexpr uint64_t kSampleZoneMagic = 0x6594AD8F6021599Full;

// The id 0 stands for no sample; the import preview always uses the id 1.
constexpr uint64_t kSampleIdNone = 0;
constexpr uint64_t kSampleIdPreview = 1;

// Sample kinds (the index's "category" key).
enum : uint32_t {
    kSampleKindOther = 0,
    kSampleKindSample = 1,    // "sample"
    kSampleKindWavetable = 2, // "wavetable"
};

constexpr uint32_t kSampleRateMinimum = 1000;
constexpr uint32_t kSampleRateMaximum = 1000000;

struct SampleFileHeader {
    uint64_t magic;      // kSampleFileMagic
    uint32_t sampleRate; // Hz, 1,000 to 1,000,000
    uint32_t loopStart;  // frame
    uint32_t frameCount;
    uint16_t wavetableFrameSize; // frames per wavetable frame; 0 for a plain sample
    uint8_t channels;            // 1 or 2
    uint8_t rootNote;            // low byte of the import's note word
};
static_assert(sizeof(SampleFileHeader) == 24, "SampleFileHeader is a 24-byte file format");
static_assert(offsetof(SampleFileHeader, sampleRate) == 8 && offsetof(SampleFileHeader, loopStart) == 12 &&
                  offsetof(SampleFileHeader, frameCount) == 16 &&
                  offsetof(SampleFileHeader, wavetableFrameSize) == 20 && offsetof(SampleFileHeader, channels) == 22 &&
                  offsetof(SampleFileHeader, rootNote) == 23,
              "SampleFileHeader layout");

// One zone of an SFZ instrument. Pitches are cents relative to note 60,
// velocities 0-1; the upper bounds are exclusive.
struct SampleZoneRecord {
    uint64_t magic; // kSampleZoneMagic
    uint64_t zero0;
    float lowestPitch;
    float pitchUpperBound;
    float lowestVelocity;
    float velocityUpperBound;
    uint8_t zero1[16];
    uint32_t pitchKeyTrackingOff; // 1 when the zone plays at its root pitch on every key
    float rootPitch;
    uint64_t zero2;
};
static_assert(sizeof(SampleZoneRecord) == 64, "SampleZoneRecord is a 64-byte file format");
static_assert(offsetof(SampleZoneRecord, lowestPitch) == 16 && offsetof(SampleZoneRecord, velocityUpperBound) == 28 &&
                  offsetof(SampleZoneRecord, pitchKeyTrackingOff) == 48 && offsetof(SampleZoneRecord, rootPitch) == 52,
              "SampleZoneRecord layout");

// "0123456789ABCDEF.dat" for an id, zero-terminated (21 bytes).
constexpr size_t kSampleFileNameBytes = 21;
void SampleFileName(uint64_t id, char name[kSampleFileNameBytes]);
