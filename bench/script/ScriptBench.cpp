// Script interpreter benchmarks: small programs in the script language, each
// with a Lua 5.4 twin that prints the same checksum.
//
//   tessary_script_bench              Google Benchmark timings of our runs
//   tessary_script_bench --compare    checksums and time ratios against lua5.4
//                                     (apt-get install lua5.4)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "script/ScriptRun.h"

static const char* const kPrograms[] = {"fib", "floatloop", "mandelbrot", "strings", "sort", "maps", "sfz"};

static std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

static std::string ProgramPath(const char* name, const char* extension) {
    return std::string(TESSARY_SCRIPT_BENCH_DIR) + "/" + name + extension;
}

// Runs a script; returns its Log output with the colour reset removed.
static std::string RunOurs(const std::string& source, int* status) {
    ScriptRunRequest request;
    request.source = source.data();
    request.length = source.size();
    std::string output;
    *status = ScriptRunCaptured(&request, &output);
    std::string clean;
    for (size_t i = 0; i < output.size(); i++) {
        if (output.compare(i, 5, "\x1b[0;m") == 0) {
            i += 4;
            continue;
        }
        clean += output[i];
    }
    return clean;
}

static std::string RunLua(const std::string& path) {
    std::string command = "lua5.4 '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    pclose(pipe);
    return output;
}

static double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static int Compare() {
    printf("%-12s %10s %10s %8s  %s\n", "program", "ours (s)", "lua (s)", "ratio", "checksum");
    int failures = 0;
    for (const char* name : kPrograms) {
        std::string source = ReadFile(ProgramPath(name, ".tsc"));
        double best = 1e9, bestLua = 1e9;
        std::string ours, lua;
        for (int round = 0; round < 3; round++) {
            int status;
            auto start = std::chrono::steady_clock::now();
            ours = RunOurs(source, &status);
            best = std::min(best, Seconds(start));
            start = std::chrono::steady_clock::now();
            lua = RunLua(ProgramPath(name, ".lua"));
            bestLua = std::min(bestLua, Seconds(start));
        }
        bool same = ours == lua;
        failures += !same;
        std::string shown = ours.substr(0, ours.find('\n'));
        printf("%-12s %10.3f %10.3f %8.2f  %s%s\n", name, best, bestLua, best / bestLua, shown.c_str(),
               same ? "" : "  MISMATCH");
        if (!same) printf("  ours: %s  lua:  %s", ours.c_str(), lua.c_str());
    }
    return failures ? 1 : 0;
}

static void BM_Program(benchmark::State& state, const char* name) {
    std::string source = ReadFile(ProgramPath(name, ".tsc"));
    for (auto _ : state) {
        int status;
        std::string output = RunOurs(source, &status);
        benchmark::DoNotOptimize(output);
        if (status) state.SkipWithError("script failed");
    }
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--compare") == 0) return Compare();
    for (const char* name : kPrograms)
        benchmark::RegisterBenchmark((std::string("Script/") + name).c_str(), BM_Program, name)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
