// The WAV reader: one row per refusal (every W-code and text), the accepted
// shapes the reader must still take (odd chunks, loops, crops, wavetables),
// the conversion of each format, and the golden 44-byte sample file.
#include "SampleTestSupport.h"

#include <fcntl.h>
#include <unistd.h>
#include <cmath>

#include "library/WavImport.h"

namespace {

// What one conversion returned, held by value: data is a copy of the reader's buffer, so a result
// stays valid after Convert has freed the original. A null error means the file was accepted.
struct WavConversion {
    const char* error;
    std::vector<float> data;
    SampleFileHeader header;
};

// Runs the reader in memory only: the descriptor is -1 and no hash is passed, so the samples come
// back through the data pointer. A value of -1 for start, end or loopStart leaves that setting to
// the file, and a gain of 1 changes nothing.
WavConversion Convert(const std::string& bytes, uint32_t kind = kSampleKindSample, bool normalise = false,
                      int64_t start = -1, int64_t end = -1, int64_t loopStart = -1, float gain = 1.0f) {
    // Zeroing the result keeps the header defined when the reader refuses a file before filling it
    // in.
    WavConversion result = {};
    float* data = nullptr;
    uint64_t frames = 0;
    result.error = SampleDatabaseReadWAV((const uint8_t*)bytes.data(), bytes.size(), normalise, kind, 0x3C, -1, nullptr,
                                         start, end, loopStart, &data, &frames, &result.header, gain);
    // The frame count is per channel, so the interleaved buffer holds frames times channels
    // floats. The caller owns that buffer and releases it with free, which accepts the null left
    // by a refusal.
    if (data) result.data.assign(data, data + frames * result.header.channels);
    free(data);
    return result;
}

// Overwrites a 32-bit size field in a finished file, so that a single field is wrong and the rest
// stays valid. The four bytes at offset must exist, and they are stored in the machine's byte
// order, which matches RIFF on a little-endian machine.
std::string WithSize(std::string bytes, size_t offset, uint32_t value) {
    memcpy(&bytes[offset], &value, 4);
    return bytes;
}

const std::string kFormat16Mono = WavFormat(1, 1, 44100, 16);
// Five frames is the smallest sample the reader takes, so the rows built on this chunk fail, or
// pass, for the reason they name and not for being too short.
const std::string kFiveFrames = WavChunk("data", WavSamples16({1, 2, 3, 4, 5}));

// The kind is part of the row because the wavetable limits apply only to wavetables, while the
// loop checks need the sample kind.
struct RefusalRow {
    const char* name;
    std::string bytes;
    uint32_t kind;
    const char* error;
};

TEST(WavImport, EveryRefusalHasItsText) {
    const std::string good = WavMono16(Ramp(100));
    // Each row breaks one rule at its edge. The correct RIFF size is the file size less 8, so less
    // 7 reaches one byte too far. Stereo 16-bit frames take 4 bytes, and 7 bytes leave 3 over. A
    // loop end of 101 lies one past 100 frames. For wavetables, 1000 samples leave 232 over when
    // cut into frames of 256, and 257 * 64 samples make one frame more than the 256 allowed.
    const std::vector<RefusalRow> rows = {
        {"11 bytes", std::string("RIFF\0\0\0\0WAV", 11), kSampleKindSample, "The sample data is too small."},
        {"not RIFF", "RIFX" + good.substr(4), kSampleKindSample, "The file is not in the standard WAV format. (W1)"},
        {"RIFF size past the end", WithSize(good, 4, (uint32_t)good.size() - 7), kSampleKindSample,
         "The file is not in the standard WAV format. (W2)"},
        {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12), kSampleKindSample,
         "The file is not in the standard WAV format. (W3)"},
        {"no chunks", "RIFF" + LE32(4) + "WAVE", kSampleKindSample,
         "The WAV file is missing sample data or format information. (W7)"},
        {"chunk header cut", WavFile("fmt "), kSampleKindSample, "The file is not encoded correctly. (W4)"},
        // 0xFFFFFFFF rounds up to 2^32 in 64 bits instead of wrapping to 0.
        {"chunk size 0xFFFFFFFF", WavFile(kFormat16Mono + "junk" + LE32(0xFFFFFFFF) + std::string(8, '\0')),
         kSampleKindSample, "The file is not encoded correctly. (W5)"},
        {"chunk past the end", WavFile(kFormat16Mono + "junk" + LE32(40) + std::string(20, '\0')), kSampleKindSample,
         "The file is not encoded correctly. (W6)"},
        {"no data chunk", WavFile(kFormat16Mono), kSampleKindSample,
         "The WAV file is missing sample data or format information. (W7)"},
        {"no format chunk", WavFile(kFiveFrames), kSampleKindSample,
         "The WAV file is missing sample data or format information. (W7)"},
        {"format of 15 bytes at the very end", WavFile(kFiveFrames + "fmt " + LE32(15) + kFormat16Mono.substr(8, 15)),
         kSampleKindSample, "The file was not encoded correctly"},
        {"8-bit PCM", WavFile(WavFormat(1, 1, 44100, 8) + WavChunk("data", std::string(10, '\x80'))), kSampleKindSample,
         "The file contains samples in an unsupported format.\r\nThe supported formats are: 16-bit integer, 24-bit "
         "integer and 32-bit float."},
        {"64-bit float", WavFile(WavFormat(3, 1, 44100, 64) + WavChunk("data", std::string(80, '\0'))),
         kSampleKindSample,
         "The file contains samples in an unsupported format.\r\nThe supported formats are: 16-bit integer, 24-bit "
         "integer and 32-bit float."},
        {"three channels", WavFile(WavFormat(1, 3, 44100, 16) + WavChunk("data", std::string(30, '\0'))),
         kSampleKindSample,
         "The contains an unsupported number of stereo channels.\r\nOnly mono and 2-channel stereo samples are "
         "supported."},
        {"999 Hz", WavFile(WavFormat(1, 1, 999, 16) + kFiveFrames), kSampleKindSample,
         "The sample rate is out of the supported range (1 kHz to 1000 kHz)."},
        {"1000001 Hz", WavFile(WavFormat(1, 1, 1000001, 16) + kFiveFrames), kSampleKindSample,
         "The sample rate is out of the supported range (1 kHz to 1000 kHz)."},
        {"7 data bytes of 16-bit stereo", WavFile(WavFormat(1, 2, 44100, 16) + WavChunk("data", std::string(7, '\0'))),
         kSampleKindSample, "The file is not encoded correctly. (W8)"},
        {"4 frames", WavMono16({1, 2, 3, 4}), kSampleKindSample, "The file contains too few samples (less than 5)."},
        {"loop start at the end", WavMono16(Ramp(100), WavSampler(1, 100, 100)), kSampleKindSample,
         "The file is not encoded correctly. (W9)"},
        {"loop end past the end", WavMono16(Ramp(100), WavSampler(1, 10, 101)), kSampleKindSample,
         "The file is not encoded correctly. (W10)"},
        {"loop backwards", WavMono16(Ramp(200), WavSampler(1, 100, 50)), kSampleKindSample,
         "The file is not encoded correctly. (W11)"},
        {"wavetable of 16384 frames", WavMono16(Ramp(16384)), kSampleKindWavetable,
         "The wavetable contains an unsupported wavetable frame size.\r\n64 to 8192 samples is the supported range."},
        {"wavetable frame not dividing",
         WavMono16(Ramp(1000), WavChunk("clm ", std::string("<!>256 10000000 ") + kWavetableMarker + "        ")),
         kSampleKindWavetable, "The size of wavetable frames does not divide the number of samples in the file."},
        {"wavetable of 257 frames",
         WavMono16(Ramp(257 * 64), WavChunk("clm ", std::string("<!>64 10000000 ") + kWavetableMarker + "         ")),
         kSampleKindWavetable, "The sample contains too many wavetable frames. The maximum is 256."},
    };
    for (const RefusalRow& row : rows) {
        WavConversion result = Convert(row.bytes, row.kind);
        ASSERT_NE(result.error, nullptr) << row.name;
        EXPECT_STREQ(result.error, row.error) << row.name;
        // A refused file must not hand out samples either, so a caller that looks at the data sees
        // nothing half converted.
        EXPECT_TRUE(result.data.empty()) << row.name;
    }
}

// The buffer holds only eight frames while the stated size is one over the limit. The reader
// therefore has to refuse on the number alone; parsing with that size would run far outside the
// buffer.
TEST(WavImport, TooLargeIsRefusedBeforeAnyRead) {
    const std::string bytes = WavMono16(Ramp(8));
    float* data = nullptr;
    EXPECT_STREQ(SampleDatabaseReadWAV((const uint8_t*)bytes.data(), kWavDataLimit + 1, false, 1, 0, -1, nullptr, -1,
                                       -1, -1, &data, nullptr, nullptr, 1.0f),
                 "The sample data is too large.");
}

TEST(WavImport, AcceptsTheShapesWritersProduce) {
    // Five frames is the least accepted.
    WavConversion five = Convert(WavMono16({1, 2, 3, 4, 5}));
    ASSERT_EQ(five.error, nullptr);
    EXPECT_EQ(five.header.frameCount, 5u);
    // An odd chunk followed directly by the next one (the pad byte left out).
    WavConversion unpadded = Convert(WavFile(kFormat16Mono + WavChunk("LIST", "abc", false) + kFiveFrames));
    ASSERT_EQ(unpadded.error, nullptr);
    EXPECT_EQ(unpadded.header.frameCount, 5u);
    // ... and an odd last chunk without its pad byte at the very end.
    WavConversion lastOdd = Convert(WavFile(kFormat16Mono + kFiveFrames + WavChunk("note", "xyz", false)));
    ASSERT_EQ(lastOdd.error, nullptr);
    // A loop of zero length is accepted; its end becomes the end, and a loop
    // starting there, past the last frame kept, is stored as 0.
    WavConversion loop = Convert(WavMono16(Ramp(200), WavSampler(1, 100, 100)));
    ASSERT_EQ(loop.error, nullptr);
    EXPECT_EQ(loop.header.loopStart, 0u);
    EXPECT_EQ(loop.header.frameCount, 100u);
    // The ordinary case next to the empty loop: the loop end of 150 becomes the frame count as it
    // is, without adding one, and the start stays at 60.
    WavConversion inner = Convert(WavMono16(Ramp(200), WavSampler(1, 60, 150)));
    EXPECT_EQ(inner.header.loopStart, 60u);
    EXPECT_EQ(inner.header.frameCount, 150u);
    // Two loops: the sampler chunk is not used.
    WavConversion twoLoops = Convert(WavMono16(Ramp(200), WavSampler(2, 100, 50)));
    ASSERT_EQ(twoLoops.error, nullptr);
    EXPECT_EQ(twoLoops.header.frameCount, 200u);
    // A later chunk of the same id replaces the earlier one.
    WavConversion later = Convert(WavFile(kFormat16Mono + WavChunk("data", WavSamples16(Ramp(7))) + kFiveFrames));
    ASSERT_EQ(later.error, nullptr);
    EXPECT_EQ(later.header.frameCount, 5u);
}

TEST(WavImport, ConvertsEachFormat) {
    WavConversion pcm16 = Convert(WavMono16({32767, -32767, 0, 16384, -1}));
    ASSERT_EQ(pcm16.error, nullptr);
    // Division is by 32767, so both 32767 and -32767 reach exactly full scale. The floats are
    // compared exactly, because the expected values come from the same division.
    EXPECT_EQ(pcm16.data, (std::vector<float>{1.0f, -1.0f, 0.0f, 16384.0f / 32767.0f, -1.0f / 32767.0f}));
    EXPECT_EQ(pcm16.header.magic, kSampleFileMagic);
    EXPECT_EQ(pcm16.header.sampleRate, 44100u);
    EXPECT_EQ(pcm16.header.channels, 1);
    EXPECT_EQ(pcm16.header.rootNote, 0x3C);
    EXPECT_EQ(pcm16.header.wavetableFrameSize, 0);

    // 24-bit: 0x800000 sign-extends to -8388608, slightly below -1.0.
    std::string bytes24 = std::string("\x00\x00\x80", 3) + std::string("\xFF\xFF\x7F", 3) + std::string(9, '\0');
    WavConversion pcm24 = Convert(WavFile(WavFormat(1, 1, 48000, 24) + WavChunk("data", bytes24)));
    ASSERT_EQ(pcm24.error, nullptr);
    EXPECT_EQ(pcm24.data[0], -8388608.0f / 8388607.0f);
    EXPECT_LT(pcm24.data[0], -1.0f);
    EXPECT_EQ(pcm24.data[1], 1.0f);

    // Float stereo keeps the interleaving; non-finite samples become 0.
    std::vector<float> stereo = {0.5f, -0.25f, NAN, 0.125f, INFINITY, 1.0f, 0, 0, 0, 0};
    WavConversion float32 = Convert(WavFile(WavFormat(3, 2, 96000, 32) + WavChunk("data", WavSamplesFloat(stereo))));
    ASSERT_EQ(float32.error, nullptr);
    EXPECT_EQ(float32.header.channels, 2);
    EXPECT_EQ(float32.data, (std::vector<float>{0.5f, -0.25f, 0.0f, 0.125f, 0.0f, 1.0f, 0, 0, 0, 0}));
}

// sox, recorders and most editors write 24-bit files (and often any file)
// with the extensible header: its sub-format reads as the plain tag.
TEST(WavImport, TheExtensibleHeaderReadsAsItsSubFormat) {
    // The ten 16-bit values serve as five stereo frames in the accepted rows and as ten mono
    // frames in most refused ones. The 24-bit string is 30 bytes, or ten mono frames.
    const std::string pcm16 = WavSamples16({32767, -32767, 0, 16384, -1, 7, 8, 9, 10, 11});
    const std::string pcm24 = std::string("\x00\x00\x80\xFF\xFF\x7F", 6) + std::string(24, '\x11');
    const std::string float32 = WavSamplesFloat({0.5f, -0.25f, 0.125f, 1.0f, 0, 0.75f, 0, 0, 0, 0});
    const struct {
        const char* name;
        std::string extensible, plain; // plain: the same samples under the plain tag
        // A reference, so the strings declared above must outlive the table. Two rows share the
        // same 24-bit data.
        const std::string& data;
    } accepted[] = {
        {"16-bit PCM stereo", WavFormatExtensible(1, 2, 44100, 16, 16), WavFormat(1, 2, 44100, 16), pcm16},
        {"24-bit PCM mono", WavFormatExtensible(1, 1, 48000, 24, 24), WavFormat(1, 1, 48000, 24), pcm24},
        {"20 valid bits in 24", WavFormatExtensible(1, 1, 48000, 24, 20), WavFormat(1, 1, 48000, 24), pcm24},
        {"32-bit float stereo", WavFormatExtensible(3, 2, 96000, 32, 32), WavFormat(3, 2, 96000, 32), float32},
    };
    for (const auto& row : accepted) {
        const std::string& data = row.data;
        // The plain file is the reference: both are built from the same data bytes, so a
        // difference in samples or header can come only from how the format chunk was read.
        WavConversion extensible = Convert(WavFile(row.extensible + WavChunk("data", data)));
        WavConversion plain = Convert(WavFile(row.plain + WavChunk("data", data)));
        ASSERT_EQ(plain.error, nullptr) << row.name;
        ASSERT_EQ(extensible.error, nullptr) << row.name;
        EXPECT_EQ(extensible.data, plain.data) << row.name;
        EXPECT_EQ(memcmp(&extensible.header, &plain.header, sizeof plain.header), 0) << row.name;
    }
    const char* unsupported =
        "The file contains samples in an unsupported format.\r\nThe supported formats are: 16-bit integer, 24-bit "
        "integer and 32-bit float.";
    // The refused rows cut this chunk by byte offset. Eight bytes of chunk header and 16 of plain
    // fields put the extension size at 24, so 26 is where the text resumes after it is replaced.
    // The body is 40 bytes, and keeping 38 loses the last two of the sub-format GUID.
    std::string pcmFormat = WavFormatExtensible(1, 1, 44100, 16, 16);
    const struct {
        const char* name;
        std::string format;
    } refused[] = {
        {"ADPCM sub-format", WavFormatExtensible(2, 1, 44100, 16, 16)},
        {"8-bit PCM sub-format", WavFormatExtensible(1, 1, 44100, 8, 8)},
        {"64-bit float sub-format", WavFormatExtensible(3, 1, 44100, 64, 64)},
        {"a sub-format of another family",
         WavFormatExtensible(1, 1, 44100, 16, 16, std::string("\x21\x07\xD3\x11\x86\x44\xC8\xC1\xCA\x00\x00\x00", 12) + "ab")},
        {"no extension (18 bytes)", WavChunk("fmt ", pcmFormat.substr(8, 16) + LE16(0))},
        {"an extension cut short", WavChunk("fmt ", pcmFormat.substr(8, 38))},
        {"an extension size below 22", pcmFormat.substr(0, 24) + LE16(21) + pcmFormat.substr(26)},
    };
    for (const auto& row : refused) {
        // The 20 data bytes do not divide into 8-byte frames, yet the 64-bit row expects the
        // format text. The format must therefore be judged before the data size is.
        WavConversion result = Convert(WavFile(row.format + WavChunk("data", pcm16)));
        ASSERT_NE(result.error, nullptr) << row.name;
        EXPECT_STREQ(result.error, unsupported) << row.name;
    }
}

TEST(WavImport, NormalisesAndAppliesGain) {
    // The peak is found by magnitude: -16384 is the largest, so it becomes -1.0 and 8192 becomes
    // 0.5, with the sign kept.
    WavConversion loud = Convert(WavMono16({8192, -16384, 0, 4096, 0}), kSampleKindSample, true);
    ASSERT_EQ(loud.error, nullptr);
    EXPECT_FLOAT_EQ(loud.data[1], -1.0f);
    EXPECT_FLOAT_EQ(loud.data[0], 0.5f);
    // A NaN must not become the peak and silence everything.
    std::vector<float> withNan = {NAN, 0.5f, 0, 0, 0};
    WavConversion nan = Convert(WavFile(WavFormat(3, 1, 44100, 32) + WavChunk("data", WavSamplesFloat(withNan))),
                                kSampleKindSample, true);
    ASSERT_EQ(nan.error, nullptr);
    EXPECT_EQ(nan.data, (std::vector<float>{0, 1.0f, 0, 0, 0}));
    // Silence (peak below 0.0001) stays silent.
    WavConversion silent = Convert(WavMono16({0, 0, 0, 0, 0}), kSampleKindSample, true);
    EXPECT_EQ(silent.data, std::vector<float>(5, 0.0f));
    // Gain after normalisation.
    WavConversion gained = Convert(WavMono16({16384, 0, 0, 0, 0}), kSampleKindSample, true, -1, -1, -1, 0.5f);
    EXPECT_FLOAT_EQ(gained.data[0], 0.5f);
}

TEST(WavImport, CropsOnlyInsideTheSample) {
    std::vector<int16_t> ramp(100);
    // Each sample holds its own index, so the first sample of a result tells exactly where the
    // crop began.
    for (int i = 0; i < 100; i++) ramp[i] = (int16_t)i;
    const std::string file = WavMono16(ramp, WavSampler(1, 40, 90));
    struct Row {
        int64_t start, end, loopStart;
        uint32_t frames, loop;
        int16_t first;
    };
    // The loop end makes 90 the working length. A start of 10 leaves 80 frames and moves the loop
    // from 40 to 30. A start of 86 would leave only 4 frames, below the minimum of 5, so it is
    // ignored. With 10 to 30, 20 frames remain, and the moved loop start of 30 lies outside them,
    // so 0 is stored.
    const Row rows[] = {
        {-1, -1, -1, 90, 40, 0},  // the loop end is the end
        {10, -1, -1, 80, 30, 10}, // crop the front: the loop moves with it
        {50, -1, -1, 40, 0, 50},  // a crop past the loop start puts the loop at 0
        {-1, 60, -1, 60, 40, 0},  // an earlier end
        {-1, 4, -1, 90, 40, 0},   // an end of 4 or less is no end
        {-1, -1, 20, 90, 20, 0},  // the loop start moved
        {-1, -1, 86, 90, 40, 0},  // ... but not into the last 5 frames
        {86, -1, -1, 90, 40, 0},  // no crop into the last 5 frames
        {-20, -1, -1, 90, 40, 0}, // a negative start is no crop
        {10, 30, -1, 20, 0, 10},  // the loop start (40) lies past the 20 frames kept
    };
    for (const Row& row : rows) {
        WavConversion result = Convert(file, kSampleKindSample, false, row.start, row.end, row.loopStart);
        ASSERT_EQ(result.error, nullptr);
        EXPECT_EQ(result.header.frameCount, row.frames) << row.start << " " << row.end << " " << row.loopStart;
        EXPECT_EQ(result.header.loopStart, row.loop) << row.start << " " << row.end << " " << row.loopStart;
        // The counts alone would also match a crop taken from the wrong place; this checks that
        // the kept frames start at the right one.
        EXPECT_EQ(result.data[0], (float)row.first / 32767.0f);
    }
}

TEST(WavImport, CutsWavetableFrames) {
    // Without the marker the whole sample is one frame.
    WavConversion single = Convert(WavMono16(Ramp(4096)), kSampleKindWavetable);
    ASSERT_EQ(single.error, nullptr);
    EXPECT_EQ(single.header.wavetableFrameSize, 4096);
    // With the marker the frame size comes from the "clm " text; a sampler
    // loop is not read for a wavetable.
    std::string clm = WavChunk("clm ", std::string("<!>2048 10000000 ") + kWavetableMarker);
    // The sampler loop is backwards on purpose. If it were read, the file would be refused, so a
    // null error shows it was skipped. The 8192 samples make four frames of 2048, and all of them
    // are kept.
    WavConversion marked = Convert(WavMono16(Ramp(8192), clm + WavSampler(1, 100, 50)), kSampleKindWavetable);
    ASSERT_EQ(marked.error, nullptr);
    EXPECT_EQ(marked.header.wavetableFrameSize, 2048);
    EXPECT_EQ(marked.header.frameCount, 8192u);
}

TEST(WavImport, WritesTheGoldenSampleFile) {
    char path[] = "/tmp/tessary-wav-XXXXXX";
    // mkstemp writes the final name into path, which is why path is a char array and not a pointer
    // to a literal. The file is read back and removed under that name.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string bytes = WavMono16({32767, -32767, 16384, -16384, 0});
    // The reader continues the hash from the value it is given, so it must start at the offset
    // basis to equal a one-pass hash of the finished file.
    uint64_t hash = kHashFNV1a64OffsetBasis;
    EXPECT_EQ(SampleDatabaseReadWAV((const uint8_t*)bytes.data(), bytes.size(), true, kSampleKindSample, 60, fd, &hash,
                                    -1, -1, -1, nullptr, nullptr, nullptr, 1.0f),
              nullptr);
    close(fd);
    std::string written = ReadFileText(path);
    // Removing the file before the assertions keeps a failed size check, which leaves the test at
    // once, from leaving it behind.
    unlink(path);
    // The header takes 24 bytes and the five float samples 20, which makes 44. The size is checked
    // first, so a changed layout is reported plainly before the byte comparison.
    ASSERT_EQ(written.size(), 44u);
    EXPECT_EQ(hash, HashFNV1a64(written.data(), written.size()));
    ExpectMatchesGolden(written, "sample-5-frames.dat");
}

TEST(WavImport, AFullDiskIsReported) {
    FileHooks saved = FileHooksTable;
    // The hook fails as a full disk does, with -1 and ENOSPC, without calling the real write. The
    // descriptor 1 passed below is standard output, and no samples are meant to reach it.
    FileHooksTable.write = [](void*, int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    const std::string bytes = WavMono16(Ramp(10));
    const char* error = SampleDatabaseReadWAV((const uint8_t*)bytes.data(), bytes.size(), false, 1, 0, 1, nullptr, -1,
                                              -1, -1, nullptr, nullptr, nullptr, 1.0f);
    // Restored before the check, so a failing expectation cannot leave later tests with a disk
    // that is always full.
    FileHooksTable = saved;
    EXPECT_STREQ(error, kWavTextWriteFailed);
}

} // namespace
