// A small stand-in for libFuzzer so every fuzz target also runs as a bounded
// smoke test under the ordinary compilers and sanitizers: it feeds the seed
// files, then deterministic mutations of them, to LLVMFuzzerTestOneInput.
//
// usage: <target> [--iterations N] [--seed S] SEED_FILE_OR_FOLDER...
#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Collects seed inputs from the files and folders on the command line, runs each through
// LLVMFuzzerTestOneInput unchanged, then runs mutated copies of seeds picked at random. The seeds
// gather in one list that is complete before the first run. Both the picks and the edits draw from
// one generator state, so the seed number and the seed list decide the whole sequence. A target
// reports a finding by ending the process; its return value is not looked at.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static std::vector<std::vector<uint8_t>> fuzzSeeds;

static void FuzzAddFile(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(file);
    fuzzSeeds.push_back(std::move(bytes));
}

static void FuzzAddPath(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        FuzzAddFile(path);
        return;
    }
    DIR* dir = opendir(path.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        // Skips . and .., which would recurse without end, and hidden files with them.
        if (entry->d_name[0] != '.') FuzzAddPath(path + "/" + entry->d_name);
    }
    closedir(dir);
}

// xorshift64*: fixed sequence for a given seed, so a finding reproduces.
static uint64_t fuzzState = 0x9E3779B97F4A7C15ull;
static uint64_t FuzzRandom() {
    fuzzState ^= fuzzState >> 12;
    fuzzState ^= fuzzState << 25;
    fuzzState ^= fuzzState >> 27;
    return fuzzState * 0x2545F4914F6CDD1Dull;
}

static void FuzzMutate(std::vector<uint8_t>& bytes) {
    int edits = 1 + (int)(FuzzRandom() % 8);
    for (int i = 0; i < edits; i++) {
        // An empty input gets position 0, which only the insertion can use; the other edits are
        // skipped. Otherwise at is below the size, so a truncation drops at least one byte.
        size_t at = bytes.empty() ? 0 : FuzzRandom() % bytes.size();
        switch (FuzzRandom() % 6) {
            case 0:
                if (!bytes.empty()) bytes[at] ^= (uint8_t)(1u << (FuzzRandom() % 8));
                break;
            case 1:
                if (!bytes.empty()) bytes[at] = (uint8_t)FuzzRandom();
                break;
            case 2:
                if (!bytes.empty()) bytes.resize(at);
                break;
            case 3: bytes.insert(bytes.begin() + (ptrdiff_t)at, (uint8_t)FuzzRandom()); break;
            case 4:
                if (!bytes.empty()) bytes.erase(bytes.begin() + (ptrdiff_t)at);
                break;
            case 5: { // interesting values: 0, 0xFF, 0x7F, 0x80
                static const uint8_t values[] = {0, 0xFF, 0x7F, 0x80};
                if (!bytes.empty()) bytes[at] = values[FuzzRandom() % 4];
                break;
            }
        }
    }
}

int main(int argc, char** argv) {
    long iterations = 2000;
    // The generator would never leave state 0, hence the | 1 on the seed: --seed 4 and --seed 5
    // give the same sequence.
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--iterations") && i + 1 < argc)
            iterations = atol(argv[++i]);
        else if (!strcmp(argv[i], "--seed") && i + 1 < argc)
            fuzzState = strtoull(argv[++i], nullptr, 0) | 1;
        else
            FuzzAddPath(argv[i]);
    }
    // One empty seed keeps the modulo below from dividing by zero.
    if (fuzzSeeds.empty()) fuzzSeeds.push_back({});
    for (const auto& seed : fuzzSeeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (long i = 0; i < iterations; i++) {
        // A copy, so edits do not pile up in the seeds.
        std::vector<uint8_t> input = fuzzSeeds[FuzzRandom() % fuzzSeeds.size()];
        FuzzMutate(input);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    printf("fuzz smoke: %zu seeds, %ld mutations, no finding\n", fuzzSeeds.size(), iterations);
    return 0;
}
