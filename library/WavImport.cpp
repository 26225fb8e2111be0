// Map: texts - reading little-endian fields - the chunk walk - format and
// loop checks - cropping - wavetable frames - conversion and scaling -
// output.
//
// All offsets and sizes are 64-bit: a chunk size near 2^32 can neither wrap
// an offset nor reach outside the buffer, and every field is read only after
// its bytes are known to lie inside the chunk area.
#include "library/WavImport.h"

#include "base/Hash.h"
#include "library/File.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

const char kWavetableMarker[] = "wavetable (www.xferrecords.com)";
const char kWavTextWriteFailed[] =
    "The sample could not be written to the library.\r\nTry checking if your drive is low on free space.";
const char kWavTextOutOfMemory[] = "Insufficient memory is available. Try again later.";

static const char kWavTextTooSmall[] = "The sample data is too small.";
static const char kWavTextTooLarge[] = "The sample data is too large.";
static const char kWavTextW1[] = "The file is not in the standard WAV format. (W1)";
static const char kWavTextW2[] = "The file is not in the standard WAV format. (W2)";
static const char kWavTextW3[] = "The file is not in the standard WAV format. (W3)";
static const char kWavTextW4[] = "The file is not encoded correctly. (W4)";
static const char kWavTextW5[] = "The file is not encoded correctly. (W5)";
static const char kWavTextW6[] = "The file is not encoded correctly. (W6)";
static const char kWavTextW7[] = "The WAV file is missing sample data or format information. (W7)";
static const char kWavTextW8[] = "The file is not encoded correctly. (W8)";
static const char kWavTextW9[] = "The file is not encoded correctly. (W9)";
static const char kWavTextW10[] = "The file is not encoded correctly. (W10)";
static const char kWavTextW11[] = "The file is not encoded correctly. (W11)";
static const char kWavTextBounds[] = "The file was not encoded correctly";
static const char kWavTextFormat[] =
    "The file contains samples in an unsupported format.\r\nThe supported formats are: 16-bit integer, 24-bit "
    "integer and 32-bit float.";
static const char kWavTextChannels[] =
    "The contains an unsupported number of stereo channels.\r\nOnly mono and 2-channel stereo samples are "
    "supported.";
static const char kWavTextRate[] = "The sample rate is out of the supported range (1 kHz to 1000 kHz).";
static const char kWavTextTooFew[] = "The file contains too few samples (less than 5).";
static const char kWavTextTooMany[] = "The file contains too many samples (more than 200 million).";
static const char kWavTextFrameSize[] =
    "The wavetable contains an unsupported wavetable frame size.\r\n64 to 8192 samples is the supported range.";
static const char kWavTextFrameDivide[] =
    "The size of wavetable frames does not divide the number of samples in the file.";
static const char kWavTextFrameCount[] = "The sample contains too many wavetable frames. The maximum is 256.";

static uint16_t WavU16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t WavU32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

enum : uint16_t { kWavTagPCM = 1, kWavTagFloat = 3, kWavTagExtensible = 0xFFFE };

// The extensible header's sub-format is a GUID whose first two bytes are the
// plain format tag and whose other fourteen are these.
static const uint8_t kWavSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint64_t kWavExtensibleFormatBytes = 40;

// What the chunk walk found; pointers into the caller's buffer.
struct WavChunks {
    const uint8_t* format; // at least 16 bytes
    uint64_t formatSize;   // the chunk's size, as read
    const uint8_t* data;
    uint64_t dataSize;      // exact, not rounded
    const uint8_t* sampler; // at least 60 bytes, plain samples only
    char clm[64];           // "clm " text of a wavetable, zero-padded
    bool hasClm;
};

static const char* WavWalkChunks(const uint8_t* data, uint64_t end, bool wavetable, WavChunks* chunks) {
    uint64_t offset = 12;
    while (offset != end) {
        if (offset + 8 >= end) return kWavTextW4;
        const uint8_t* id = data + offset;
        uint64_t size = WavU32(data + offset + 4);
        uint64_t rounded = size + (size & 1);
        if (rounded >= end) return kWavTextW5;
        uint64_t body = offset + 8;
        if (body + size > end) return kWavTextW6;
        if (!memcmp(id, "fmt ", 4) && rounded > 15) {
            // A 15-byte chunk rounds up to 16: its pad byte must be there too.
            if (body + 16 > end) return kWavTextBounds;
            chunks->format = data + body;
            chunks->formatSize = size;
        } else if (!memcmp(id, "data", 4)) {
            chunks->data = data + body;
            chunks->dataSize = size;
        } else if (!memcmp(id, "smpl", 4) && rounded > 59 && !wavetable) {
            chunks->sampler = data + body;
        } else if (!memcmp(id, "clm ", 4) && rounded >= 40 && rounded <= 56 && wavetable) {
            memset(chunks->clm, 0, sizeof chunks->clm);
            memcpy(chunks->clm, data + body, size);
            chunks->hasClm = true;
        }
        uint64_t next = body + rounded;
        if (size & 1) {
            if (next == end + 1) break; // the last chunk without its pad byte
            // Some writers omit the pad: a nonzero byte there starts the next chunk.
            if (data[body + size] != 0) next = body + size;
        }
        offset = next;
    }
    return nullptr;
}

// The frame size named by the "clm " text, or 0 without the marker.
static uint64_t WavetableFrameSizeFromClm(const char clm[64]) {
    size_t markerLength = strlen(kWavetableMarker);
    bool marked = false;
    for (size_t i = 0; i + markerLength <= 64 && !marked; i++)
        marked = !memcmp(clm + i, kWavetableMarker, markerLength);
    if (!marked) return 0;
    uint64_t size = 0;
    for (size_t i = 3; i < 64 && clm[i] >= '0' && clm[i] <= '9' && size < 1000000; i++)
        size = size * 10 + (uint64_t)(clm[i] - '0');
    return size;
}

static void WavConvert(const uint8_t* source, uint32_t bitsPerSample, uint64_t count, float* out) {
    switch (bitsPerSample) {
        case 16:
            for (uint64_t i = 0; i < count; i++) out[i] = (float)(int16_t)WavU16(source + 2 * i) / 32767.0f;
            break;
        case 24:
            for (uint64_t i = 0; i < count; i++) {
                const uint8_t* p = source + 3 * i;
                int32_t v = (int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) >> 8;
                out[i] = (float)v / 8388607.0f;
            }
            break;
        default:
            for (uint64_t i = 0; i < count; i++) {
                float v;
                memcpy(&v, source + 4 * i, 4);
                // Non-finite samples would poison the peak and every sample scaled by it.
                out[i] = std::isfinite(v) ? v : 0.0f;
            }
            break;
    }
}

static void WavScale(float* samples, uint64_t count, float factor) {
    for (uint64_t i = 0; i < count; i++) samples[i] *= factor;
}

const char* SampleDatabaseReadWAV(const uint8_t* data, uint64_t length, bool normalise, uint32_t kind,
                                  uint32_t noteWord, int fd, uint64_t* hash, int64_t start, int64_t end,
                                  int64_t loopStart, float** outData, uint64_t* outFrameCount,
                                  SampleFileHeader* outHeader, float gain) {
    if (outData) *outData = nullptr;
    if (outFrameCount) *outFrameCount = 0;
    if (length < 12) return kWavTextTooSmall;
    if (length > kWavDataLimit) return kWavTextTooLarge;
    if (memcmp(data, "RIFF", 4)) return kWavTextW1;
    uint64_t riffSize = WavU32(data + 4);
    if (riffSize > length - 8) return kWavTextW2;
    if (memcmp(data + 8, "WAVE", 4)) return kWavTextW3;
    uint64_t areaEnd = riffSize + 8;
    if (areaEnd == 12) return kWavTextW7;
    bool wavetable = kind == kSampleKindWavetable;
    WavChunks chunks = {};
    if (const char* error = WavWalkChunks(data, areaEnd, wavetable, &chunks)) return error;
    if (!chunks.data || !chunks.format) return kWavTextW7;

    uint16_t tag = WavU16(chunks.format);
    // Recorders and editors write 24-bit files (and often any file) with the
    // extensible header: its sub-format names the plain format the samples
    // are in. The samples fill their containers (bits per sample below);
    // fewer valid bits in them change nothing for a reader of the whole value.
    if (tag == kWavTagExtensible) {
        tag = 0;
        if (chunks.formatSize >= kWavExtensibleFormatBytes && WavU16(chunks.format + 16) >= 22 &&
            !memcmp(chunks.format + 26, kWavSubFormatTail, sizeof kWavSubFormatTail))
            tag = WavU16(chunks.format + 24);
    }
    uint32_t channels = WavU16(chunks.format + 2);
    uint32_t sampleRate = WavU32(chunks.format + 4);
    uint32_t bits = WavU16(chunks.format + 14);
    bool supported = (tag == kWavTagPCM && (bits == 16 || bits == 24)) || (tag == kWavTagFloat && bits == 32);
    if (!supported) return kWavTextFormat;
    if (channels != 1 && channels != 2) return kWavTextChannels;
    if (sampleRate < kSampleRateMinimum || sampleRate > kSampleRateMaximum) return kWavTextRate;
    uint64_t bytesPerFrame = bits / 8 * channels;
    if (chunks.dataSize % bytesPerFrame) return kWavTextW8;
    uint64_t frames = chunks.dataSize / bytesPerFrame;
    if (frames < kWavFrameMinimum) return kWavTextTooFew;
    if (frames > kWavFrameMaximum) return kWavTextTooMany;

    // The loop and the working end, then the caller's crop and loop.
    int64_t loop = 0;
    int64_t workingEnd = (int64_t)frames;
    if (chunks.sampler && WavU32(chunks.sampler + 28) == 1) {
        uint64_t loopFirst = WavU32(chunks.sampler + 44);
        uint64_t loopEnd = WavU32(chunks.sampler + 48);
        if (loopFirst >= frames) return kWavTextW9;
        if (loopEnd > frames) return kWavTextW10;
        if (loopFirst > loopEnd) return kWavTextW11;
        loop = (int64_t)loopFirst;
        workingEnd = (int64_t)loopEnd;
    }
    if (end > 4 && workingEnd > end) workingEnd = end;
    if (loopStart >= 0 && loopStart <= workingEnd - 5) loop = loopStart;
    int64_t first = 0;
    int64_t outputFrames = workingEnd;
    if (start >= 0 && start <= workingEnd - 5) {
        first = start;
        outputFrames = workingEnd - start;
        loop = loop > start ? loop - start : 0;
    }
    // A loop outside the frames kept would send a player past the data.
    if (loop >= outputFrames) loop = 0;

    uint32_t frameSize = 0;
    if (wavetable) {
        uint64_t size = chunks.hasClm ? WavetableFrameSizeFromClm(chunks.clm) : 0;
        if (size == 0) size = (uint64_t)outputFrames;
        if (size < kWavetableFrameSizeMinimum || size > kWavetableFrameSizeMaximum) return kWavTextFrameSize;
        if ((uint64_t)outputFrames % size) return kWavTextFrameDivide;
        uint64_t count = (uint64_t)outputFrames / size;
        if (count < 1 || count > kWavetableFrameCountMaximum) return kWavTextFrameCount;
        frameSize = (uint32_t)size;
    }

    uint64_t sampleCount = (uint64_t)outputFrames * channels;
    float* samples = (float*)malloc(sampleCount ? sampleCount * sizeof(float) : 1);
    if (!samples) return kWavTextOutOfMemory;
    WavConvert(chunks.data + (uint64_t)first * bytesPerFrame, bits, sampleCount, samples);
    if (normalise) {
        float peak = 0.0f;
        for (uint64_t i = 0; i < sampleCount; i++) peak = std::fmax(peak, std::fabs(samples[i]));
        if (peak >= 0.0001f) WavScale(samples, sampleCount, 1.0f / peak);
    }
    if (gain != 1.0f) WavScale(samples, sampleCount, gain);

    SampleFileHeader header = {};
    header.magic = kSampleFileMagic;
    header.sampleRate = sampleRate;
    header.loopStart = (uint32_t)loop;
    header.frameCount = (uint32_t)outputFrames;
    header.wavetableFrameSize = (uint16_t)frameSize;
    header.channels = (uint8_t)channels;
    header.rootNote = (uint8_t)(noteWord & 0xFF);

    if (fd < 0) {
        if (outFrameCount) *outFrameCount = (uint64_t)outputFrames;
        if (outHeader) *outHeader = header;
        if (outData)
            *outData = samples;
        else
            free(samples);
        return nullptr;
    }
    uint64_t dataBytes = sampleCount * sizeof(float);
    bool written = FileWriteExact(fd, &header, sizeof header) && FileWriteExact(fd, samples, dataBytes);
    if (written && hash) {
        *hash = HashFNV1a64Continue(*hash, &header, sizeof header);
        *hash = HashFNV1a64Continue(*hash, samples, dataBytes);
    }
    free(samples);
    return written ? nullptr : kWavTextWriteFailed;
}
