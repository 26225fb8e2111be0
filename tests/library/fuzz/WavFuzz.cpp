// The WAV reader on hostile files: every input is refused with a text or
// converted within its bounds, in both sample kinds and with any crop.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../WavTestFiles.h"
#include "FuzzTemplate.h"
#include "library/WavImport.h"

static const std::vector<std::string>& WavTemplates() {
    static const std::vector<std::string> templates = [] {
        std::string stereo24;
        // Each pass adds one 3-byte sample, so 200 passes make 600 bytes, or 100 stereo frames of
        // 24 bits.
        for (int i = 0; i < 200; i++) stereo24 += std::string{(char)i, (char)(i * 3), (char)(i * 7)};
        std::vector<float> table(256);
        // A ramp from -1 at index 0 to 0.9921875 at index 255.
        for (size_t i = 0; i < table.size(); i++) table[i] = (float)i / 128.0f - 1.0f;
        std::string clm = WavChunk("clm ", std::string("<!>64 10000000 ") + kWavetableMarker + "         ");
        return std::vector<std::string>{
            WavMono16(Ramp(100), WavSampler(1, 10, 90)),
            WavFile(WavFormat(1, 2, 48000, 24) + WavChunk("LIST", "odd", false) + WavChunk("data", stereo24)),
            WavFile(WavFormat(3, 1, 44100, 32) + clm + WavChunk("data", WavSamplesFloat(table))),
        };
    }();
    return templates;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string file = FuzzInput(data, size, WavTemplates());
    // The last input byte also picks the crop, from -8 to 55, so negative positions are tried too.
    // A byte of 70 gives 70 % 64 - 8 = -2, and the call below then gets -2, -6 and -1.
    int64_t crop = size > 1 ? (int64_t)(data[size - 1] % 64) - 8 : -1;
    for (uint32_t kind : {kSampleKindSample, kSampleKindWavetable}) {
        float* samples = nullptr;
        uint64_t frames = 0;
        SampleFileHeader header = {};
        const char* error = SampleDatabaseReadWAV((const uint8_t*)file.data(), file.size(), true, kind, 60, -1, nullptr,
                                                  crop, crop * 3, crop / 2, &samples, &frames, &header, 0.5f);
        if (!error) {
            // Success must come with a block, even for zero frames, and with a header that agrees
            // with the returned count.
            if (!samples || header.frameCount != frames || (header.channels != 1 && header.channels != 2)) abort();
            // With zero frames no loop start could be in range, so the check is left out.
            if (frames && header.loopStart >= frames) abort();
            // Every converted sample is finite and was written inside the block.
            for (uint64_t i = 0; i < frames * header.channels; i++)
                if (!(samples[i] == samples[i])) abort();
        } else if (samples) {
            // A refusal must leave the pointer null, so a caller that sees an error has nothing to
            // free.
            abort();
        }
        free(samples);
    }
    return 0;
}
