// Sample library: importing a 60-second stereo 24-bit 48 kHz WAV (the file
// already in memory, as the import panel hands it over: hash, conversion,
// normalisation, the write and the index append), the conversion alone, and
// loading an index of 10,000 samples.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/SampleDatabase.h"
#include "library/Settings.h"
#include "library/WavImport.h"
#include "tests/TemporaryFolder.h"
#include "tests/library/WavTestFiles.h"

static TemporaryFolder benchFolder("tessary-sample-bench");

static std::string BenchHome() {
    static std::string home = [] {
        std::string made = benchFolder.string();
        setenv("HOME", made.c_str(), 1);
        std::string library = made + "/Samples";
        mkdir(library.c_str(), 0775);
        std::u32string wide(library.begin(), library.end());
        SettingsWrite(U"UserContentStore", wide.c_str());
        return made;
    }();
    return home;
}

static const std::string& BenchMinuteOfStereo24(void) {
    static const std::string wav = [] {
        const uint32_t frames = 60 * 48000;
        std::string data(frames * 6, '\0');
        uint32_t state = 1;
        for (size_t i = 0; i < data.size(); i++) {
            state = state * 1664525u + 1013904223u;
            data[i] = (char)(state >> 24);
        }
        return WavFile(WavFormat(1, 2, 48000, 24) + WavChunk("data", data));
    }();
    return wav;
}

static void BenchImportMinuteOfStereo24(benchmark::State& state) {
    std::string library = BenchHome() + "/Samples";
    const std::string& wav = BenchMinuteOfStereo24();
    uint32_t note = 0;
    for (auto _ : state) {
        uint64_t id = 0;
        // A new root note each time, so no import meets its twin.
        const char* error = SampleDatabaseImport((const uint8_t*)wav.data(), wav.size(), U"Minute", ++note, 0,
                                                 kSampleKindSample, &id, false, false, "");
        if (error) state.SkipWithError(error);
        state.PauseTiming();
        char name[kSampleFileNameBytes];
        SampleFileName(id, name);
        unlink((library + "/" + name).c_str());
        state.ResumeTiming();
    }
    unlink((library + "/index.ini").c_str());
    SampleDatabaseFreeIndex();
    state.SetBytesProcessed(state.iterations() * (int64_t)wav.size());
}
BENCHMARK(BenchImportMinuteOfStereo24)->Unit(benchmark::kMillisecond);

static void BenchConvertMinuteOfStereo24(benchmark::State& state) {
    const std::string& wav = BenchMinuteOfStereo24();
    int fd = open((BenchHome() + "/converted.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (auto _ : state) {
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) state.SkipWithError("truncate");
        const char* error = SampleDatabaseReadWAV((const uint8_t*)wav.data(), wav.size(), true, kSampleKindSample, 60,
                                                  fd, nullptr, -1, -1, -1, nullptr, nullptr, nullptr, 1.0f);
        if (error) state.SkipWithError(error);
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * (int64_t)wav.size());
}
BENCHMARK(BenchConvertMinuteOfStereo24)->Unit(benchmark::kMillisecond);

static void BenchIndexLoad(benchmark::State& state) {
    std::string library = BenchHome() + "/Samples";
    std::string text;
    for (int i = 0; i < state.range(0); i++) {
        char section[160];
        snprintf(section, sizeof section, "\n[%016llX]\ncategory=%s\nsubcategory=%d\nname=Sample %d of the library\n",
                 (unsigned long long)(0x9E3779B97F4A7C15ull * (uint64_t)(i + 1)), i % 3 ? "sample" : "wavetable",
                 i % 10, i);
        text += section;
    }
    FILE* file = fopen((library + "/index.ini").c_str(), "wb");
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    for (auto _ : state) {
        SampleDatabaseReloadIndex();
        benchmark::DoNotOptimize(sampleIndex.count);
    }
    if (sampleIndex.count != (uint64_t)state.range(0)) state.SkipWithError("the index lost entries");
    SampleDatabaseFreeIndex();
    unlink((library + "/index.ini").c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BenchIndexLoad)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
