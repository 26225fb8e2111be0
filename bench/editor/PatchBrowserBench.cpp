// The patch browser with 10,000 user patches in the patch list: opening it
// (a fresh view copied and sorted, the page built, the first paint with the
// current patch revealed) and re-sorting the view by each column.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/snapshot/EditorSession.h"
#include "editor/EditorCommands.h"
#include "editor/PatchBrowser.h"
#include "engine/PluginInstance.h"
#include "library/PatchDatabase.h"
#include "library/WideString.h"
#include "tests/TemporaryFolder.h"

namespace {

constexpr uint64_t kPatches = 10000;

char32_t* Wide(const std::string& text) { return WCharStringFromCString(text.c_str(), -1); }

// Names with and without category prefixes, numbers in them, a few
// authors and folders, dates over two years and some ratings.
void FillPatchList() {
    static const char* const prefixes[] = {"BA ", "LD ", "PD ", "", "FX ", "Pl "};
    static const char* const words[] = {"Warm", "Glass", "Acid", "Deep", "Soft", "Wide", "Dark", "Bright"};
    // Releases the entries already there before the pointer to them is overwritten.
    PatchDatabaseFreeList();
    // The zeroed memory matters below: the date loop copies no terminator and relies on the zeros
    // after the text.
    patchList.entries = (PatchListEntry*)calloc(kPatches, sizeof(PatchListEntry));
    patchList.capacity = kPatches;
    // A fixed seed gives the same list on each run with the same C library, so timings can be
    // compared.
    srand(21);
    for (uint64_t i = 0; i < kPatches; i++) {
        PatchListEntry& e = patchList.entries[i];
        std::string folder = "/home/user/Patches/Folder " + std::to_string(i % 37);
        // The prefix cycles with the index while word and number are random. Entry 3 has no
        // prefix, entry 4 starts with "FX ", and names may repeat.
        std::string name = std::string(prefixes[i % 6]) + words[rand() % 8] + " " + std::to_string(rand() % 500);
        e.path = Wide(folder + "/" + name + ".synthpatch");
        e.folder = Wide("Folder " + std::to_string(i % 37));
        e.name = Wide(name);
        // Every fifth entry, starting with entry 0, gets "--" in place of an author.
        e.author = Wide(i % 5 ? "Author " + std::to_string(i % 11) : "--");
        char date[24];
        // The text has 17 characters, as in "2025/01/01, 00:00", and fits the 24 with its
        // terminator. Days stop at 28 so that every month has them.
        snprintf(date, sizeof date, "%.4d/%.2d/%.2d, %.2d:%.2d", 2025 + rand() % 2, 1 + rand() % 12, 1 + rand() % 28,
                 rand() % 24, rand() % 60);
        for (int k = 0; date[k]; k++) e.date[k] = (char32_t)date[k];
        // Multiplying by an odd number modulo 2^64 maps different indices to different hashes, so
        // no two entries share one.
        e.hash = (uint64_t)i * 0x9E3779B97F4A7C15ull;
        e.sequence = (uint32_t)i;
        // About one entry in six draws a rating from 0 to 5, and a drawn 0 leaves it unrated, so
        // roughly 14 % carry a rating.
        e.rating = (uint32_t)(rand() % 6 == 0 ? rand() % 6 : 0);
    }
    patchList.count = kPatches;
}

// Keeps one open editor for the benchmarks. home is declared before session, so the folder exists
// before the session starts and is removed only after the destructor has ended it.
struct Session {
    TemporaryFolder home{"tessary-browser-bench"};
    EditorSession session;
    bool ok = false;
    Session() {
        setenv("HOME", home.string().c_str(), 1);
        std::string message;
        ok = EditorSessionStart(&session, TESSARY_BINARY_DIR "/bin/Tessary.component/Contents/Resources/respack.dat",
                                &message) &&
             EditorSessionOpen(&session, 100);
        // Filled after the editor has opened, so that the made-up list replaces any that is there
        // by then.
        if (ok) FillPatchList();
    }
    ~Session() { EditorSessionEnd(&session); }
};

Session& Shared() {
    // Built on the first call and kept until the program exits, so both benchmarks use the same
    // 10,000 entries and pay for them once, outside their loops.
    static Session session;
    return session;
}

void BM_OpenBrowser10k(benchmark::State& state) {
    Session& s = Shared();
    if (!s.ok) return state.SkipWithError("the editor did not open");
    // Clears the sort column and prefix setting another benchmark may have left, so the order of
    // the runs does not matter.
    PatchBrowserGlobals = {};
    for (auto _ : state) {
        EditorCommand(s.session.plugin, kEditorCommandPatchBrowser);
        EditorSessionDraw(&s.session);
    }
    // Counts patches, not openings, so the rate reads as patches per second.
    state.SetItemsProcessed((int64_t)(state.iterations() * kPatches));
}
BENCHMARK(BM_OpenBrowser10k)->Unit(benchmark::kMillisecond);

void BM_SortView10k(benchmark::State& state) {
    Session& s = Shared();
    if (!s.ok) return state.SkipWithError("the editor did not open");
    PatchBrowserGlobals = {};
    PatchBrowserGlobals.sortColumn = (int32_t)state.range(0);
    PatchBrowserGlobals.hidePrefixes = 1;
    // Opened once before timing and after the sort settings are in place, so the loop measures
    // only the rebuilding of the view.
    EditorCommand(s.session.plugin, kEditorCommandPatchBrowser);
    for (auto _ : state) PatchBrowserRebuildView(s.session.plugin);
    state.SetItemsProcessed((int64_t)(state.iterations() * kPatches));
}
// The range includes both ends: five runs, for sort columns 0 to 4.
BENCHMARK(BM_SortView10k)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
