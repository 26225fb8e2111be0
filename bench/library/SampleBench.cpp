// Sample library: importing a 60-second stereo 24-bit 48 kHz WAV (the file
// already in memory, as the import panel hands it over: hash, conversion,
// normalisation, the write and the index append), the conversion alone, and
// loading an index of 10,000 samples; an SFZ instrument of 128 keys in 16
// velocity layers (2,048 regions, the largest made realistically), and the
// refusal of 4 MB texts past the import script's budgets.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/SampleDatabase.h"
#include "library/Settings.h"
#include "library/WavImport.h"
#include "tests/TemporaryFolder.h"
#include "tests/library/WavTestFiles.h"

// Times sample imports, a bare WAV conversion, an index load and the refusal of oversized SFZ
// texts, against a scratch library in one temporary folder. The benchmarks share that folder, the
// HOME variable and the library's global index, so BenchHome has to run before the first library
// call. A benchmark that fills the index removes index.ini and frees the copy in memory when it
// ends, so the next one starts empty. The long WAV and the piano are built once, in function-local
// statics, before the timed loops use them.
static TemporaryFolder benchFolder("tessary-sample-bench");

static std::string BenchHome() {
    // The initialiser runs on the first call and not again, so later callers get the path without
    // another mkdir or settings write. HOME is set before SettingsWrite, so the user's own home is
    // not the one in force at that point.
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
        // A frame is two channels of 3 bytes, so the data comes to 2,880,000 * 6 = 17,280,000
        // bytes.
        std::string data(frames * 6, '\0');
        uint32_t state = 1;
        for (size_t i = 0; i < data.size(); i++) {
            state = state * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods. The fixed seed gives the same audio in each run.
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
        // Deleting the stored sample is kept off the clock. Without it the folder would grow by a
        // minute of audio per iteration.
        state.PauseTiming();
        char name[kSampleFileNameBytes];
        SampleFileName(id, name);
        unlink((library + "/" + name).c_str());
        state.ResumeTiming();
    }
    // The loop removes sample files but leaves their index entries, so the index goes here, on
    // disk and in memory.
    unlink((library + "/index.ini").c_str());
    SampleDatabaseFreeIndex();
    state.SetBytesProcessed(state.iterations() * (int64_t)wav.size());
}
BENCHMARK(BenchImportMinuteOfStereo24)->Unit(benchmark::kMillisecond);

static void BenchConvertMinuteOfStereo24(benchmark::State& state) {
    const std::string& wav = BenchMinuteOfStereo24();
    int fd = open((BenchHome() + "/converted.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (auto _ : state) {
        // One descriptor serves the whole loop. ftruncate leaves the file offset where it was, so
        // without lseek a write at the old position would leave a hole at the start.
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
        // For 10,000 entries the longest section is 85 characters, well inside the buffer. Entries
        // 0, 3, 6 and so on are wavetables, the rest samples, and the odd multiplier keeps the
        // section names distinct.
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
    // Checked after the loop, so it costs no measured time. A parser that dropped or merged
    // sections would otherwise look fast.
    if (sampleIndex.count != (uint64_t)state.range(0)) state.SkipWithError("the index lost entries");
    SampleDatabaseFreeIndex();
    unlink((library + "/index.ini").c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BenchIndexLoad)->Arg(10000)->Unit(benchmark::kMillisecond);

// The instrument of the SFZ import's budgets (library/SfzImport.h): 16
// layers of 128 regions with the opcodes a sampler library writes, one
// short wave file per layer.
static std::string BenchGrandPiano(void) {
    static const std::string path = [] {
        std::string folder = BenchHome() + "/Grand Piano";
        mkdir(folder.c_str(), 0775);
        mkdir((folder + "/samples").c_str(), 0775);
        // Regions inherit the global opcodes unless they set their own: those below replace volume
        // and ampeg_release, while ampeg_attack and amp_veltrack stay inherited. default_path goes
        // in front of the sample names, so regions give the bare file name.
        std::string sfz = "// 128 keys x 16 velocity layers\n<control>\ndefault_path=samples/\n<global>\n"
                          "ampeg_attack=0.001 ampeg_release=0.8 amp_veltrack=100 volume=-6\n";
        for (int layer = 0; layer < 16; layer++) {
            std::string wave = "Piano_v" + std::to_string(layer + 1) + ".wav";
            // 4,800 frames are a tenth of a second, and end=4799 in the regions is the last of
            // them. The constant level differs by layer, from 100 to 1600, so no two wave files
            // are alike.
            std::vector<int16_t> samples(4800, (int16_t)(100 * (layer + 1)));
            FILE* file = fopen((folder + "/samples/" + wave).c_str(), "wb");
            std::string bytes = WavFile(WavFormat(1, 1, 48000, 16) + WavChunk("data", WavSamples16(samples)));
            fwrite(bytes.data(), 1, bytes.size(), file);
            fclose(file);
            // Layers tile the velocities without gap or overlap: layer 0 takes 0 to 7, layer 15
            // takes 120 to 127.
            sfz += "<group> lovel=" + std::to_string(layer * 8) + " hivel=" + std::to_string(layer * 8 + 7) + "\n";
            // One region per key, with tuning from -5 to 5 and volume from -0.5 to -4.5. Key 7
            // gets tune=2 and volume=-2.5.
            for (int key = 0; key < 128; key++)
                sfz += "<region> sample=" + wave + " lokey=" + std::to_string(key) + " hikey=" + std::to_string(key) +
                       " pitch_keycenter=" + std::to_string(key) + " tune=" + std::to_string(key % 11 - 5) +
                       " volume=-" + std::to_string(key % 5) + ".5 offset=0 end=4799 loop_mode=no_loop"
                       " ampeg_release=0.6 // key " + std::to_string(key) + "\n";
        }
        std::string sfzPath = folder + "/Grand Piano.sfz";
        FILE* file = fopen(sfzPath.c_str(), "wb");
        fwrite(sfz.data(), 1, sfz.size(), file);
        fclose(file);
        return sfzPath;
    }();
    return path;
}

static void BenchImportGrandPianoSfz(benchmark::State& state) {
    std::string library = BenchHome() + "/Samples";
    std::string path = BenchGrandPiano();
    uint32_t note = 0;
    for (auto _ : state) {
        uint64_t id = 0;
        const char* error = SampleDatabaseImportFile(path.c_str(), nullptr, ++note, 0, kSampleKindSample, &id, false);
        if (error) state.SkipWithError(error);
        state.PauseTiming();
        char name[kSampleFileNameBytes];
        SampleFileName(id, name);
        unlink((library + "/" + name).c_str());
        state.ResumeTiming();
    }
    unlink((library + "/index.ini").c_str());
    SampleDatabaseFreeIndex();
    // 16 layers of 128 regions, so the rate reads as regions per second. It must follow the loops
    // in BenchGrandPiano.
    state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BenchImportGrandPianoSfz)->Unit(benchmark::kMillisecond);

// 4 MB texts the budgets refuse: 0 only headers (the step budget), 1 one
// region of a million opcodes (the memory budget).
static void BenchRefuseHostileSfz(benchmark::State& state) {
    std::string unit = state.range(0) == 0 ? "<group>" : "a=b ";
    // Whole units are added while the text stays within 4,194,000 bytes, just under 4 MiB. That
    // gives 599,142 headers of 7 bytes, or 1,048,492 opcodes of 4 bytes after the 29-byte region
    // start.
    std::string text = state.range(0) == 0 ? "" : "<region> key=60 sample=x.wav ";
    while (text.size() + unit.size() <= 4194000) text += unit;
    std::string path = BenchHome() + "/hostile" + std::to_string(state.range(0)) + ".sfz";
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    for (auto _ : state) {
        uint64_t id = 0;
        const char* error = SampleDatabaseImportFile(path.c_str(), nullptr, 60, 0, kSampleKindSample, &id, false);
        // The check is the reverse of the other benchmarks: an error message is the expected
        // result, and null means the text got through.
        if (!error) state.SkipWithError("a hostile text was imported");
    }
    unlink(path.c_str());
    SampleDatabaseFreeIndex();
}
BENCHMARK(BenchRefuseHostileSfz)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
