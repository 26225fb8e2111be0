// Content library: sorting names in natural order, and the start-up read of
// a patch database cache of 10,000 user patches.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/File.h"
#include "library/PatchDatabase.h"
#include "library/Settings.h"
#include "library/WideString.h"
#include "tests/TemporaryFolder.h"

// Times two library tasks with Google Benchmark: sorting 10,000 names through
// CompareByteStringPointers, and loading a patch database from disk. The sort works in memory
// alone; the load first points HOME at a temporary folder, records a patch folder in the settings
// and writes a hand-built cache there. The sort's pointer list is refilled in each iteration
// because qsort works in place, and a second pass would otherwise be given sorted input.
static void BenchNaturalSort(benchmark::State& state) {
    std::vector<std::string> names;
    for (int i = 0; i < state.range(0); i++) names.push_back("Bass " + std::to_string((i * 7919) % 100000) + " lead");
    std::vector<const char*> pointers;
    for (auto _ : state) {
        pointers.clear();
        for (const std::string& name : names) pointers.push_back(name.c_str());
        qsort(pointers.data(), pointers.size(), sizeof(char*), CompareByteStringPointers);
        benchmark::DoNotOptimize(pointers.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BenchNaturalSort)->Arg(10000);

static void BenchDatabaseLoad(benchmark::State& state) {
    TemporaryFolder folder("tessary-bench");
    std::string home = folder.string();
    setenv("HOME", home.c_str(), 1);
    std::string patches = home + "/Patches";
    FolderCreateAll(patches.c_str());
    std::u32string wide(patches.begin(), patches.end());
    SettingsWrite(U"UserPatches", wide.c_str());
    std::string image(8, 0);
    image[0] = 1;
    for (int i = 0; i < state.range(0); i++) {
        std::string path = "/Folder " + std::to_string(i % 40) + "/Patch " + std::to_string(i) + ".synthpatch";
        uint8_t header[16] = {};
        // The multiplier is odd, so the product modulo 2^64 differs for each i and no two records
        // share a hash.
        uint64_t hash = 0x9E3779B97F4A7C15ull * (uint64_t)(i + 1);
        memcpy(header, &hash, 8);
        header[9] = 1;
        uint16_t length = (uint16_t)path.size();
        memcpy(header + 12, &length, 2);
        // Bytes 12 to 15 hold lengths that must match the text appended below: two bytes for the
        // path, then 6 for "Author" and 17 for the date.
        header[14] = 6;
        header[15] = 17;
        image.append((const char*)header, 16);
        image += path + "Author" + "2026/01/02, 03:04";
    }
    for (const char* name : {"/Patch Database.dat", "/Patch Database Backup.dat"})
        FileReplaceContents((patches + name).c_str(), image.data(), image.size(), false, nullptr);
    for (auto _ : state) {
        PatchDatabaseLoad();
        benchmark::DoNotOptimize(patchList.count);
        PatchDatabaseFreeAll();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BenchDatabaseLoad)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
