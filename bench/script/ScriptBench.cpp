// Script interpreter benchmarks: small programs in the script language, each
// with a Lua 5.4 twin that prints the same checksum. Both run in-process, so
// the ratios compare interpreters, not process start-up.
//
//   tessary_script_bench              Google Benchmark timings (ours, and Lua's
//                                     when the benchmark was built with it)
//   tessary_script_bench --compare    checksums and the best of five
//                                     interleaved runs of each, with the ratio
//   tessary_script_bench --run NAME   one run of ours (for callgrind)
//   tessary_script_bench --lua NAME   one run of Lua's twin (for callgrind)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "script/ScriptRun.h"

#ifdef TESSARY_BENCH_LUA
#include <lua.hpp>
#endif

// Whole programs, then one program per operation that lags behind.
static const char* const kPrograms[] = {"fib", "floatloop",  "mandelbrot", "strings",      "sort",   "maps",
                                        "sfz", "map_insert", "map_lookup", "string_equal", "baselib"};

// Binary mode passes the program's bytes on without newline translation. A path that cannot be
// opened gives an empty string, not an error.
static std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The directory is fixed when the benchmark is built. The extension brings its own dot, so "fib"
// with ".tsc" ends in "/fib.tsc".
static std::string ProgramPath(const char* name, const char* extension) {
    return std::string(TESSARY_SCRIPT_BENCH_DIR) + "/" + name + extension;
}

// Runs a script; returns its Log output with the colour reset removed.
static std::string RunOurs(const std::string& source, int* status) {
    ScriptRunRequest request;
    // The request points into source instead of owning a copy, so source has to stay alive and
    // unchanged until the run returns.
    request.source = source.data();
    request.length = source.size();
    std::string output;
    *status = ScriptRunCaptured(&request, &output);
    std::string clean;
    for (size_t i = 0; i < output.size(); i++) {
        // The reset sequence is five characters long: skipping 4 here and 1 in the loop's own step
        // passes over all of it. Near the end of the output compare() sees fewer than five
        // characters and reports a difference, so it never reads past the end.
        if (output.compare(i, 5, "\x1b[0;m") == 0) {
            i += 4;
            continue;
        }
        clean += output[i];
    }
    return clean;
}

#ifdef TESSARY_BENCH_LUA
// print() into the string held as the function's upvalue.
static int LuaPrint(lua_State* lua) {
    // RunLua stores the address of its output string here as light userdata, which Lua neither
    // copies nor frees.
    std::string* out = (std::string*)lua_touserdata(lua, lua_upvalueindex(1));
    int count = lua_gettop(lua);
    for (int i = 1; i <= count; i++) {
        size_t length;
        // luaL_tolstring pushes the converted value onto the stack, and text points into that
        // value. It is therefore appended before the pop, and the pop keeps the stack level from
        // one argument to the next.
        const char* text = luaL_tolstring(lua, i, &length);
        if (i > 1) *out += '\t';
        out->append(text, length);
        lua_pop(lua, 1);
    }
    *out += '\n';
    return 0;
}

// Each call builds and closes its own Lua state, so no globals carry over between rounds, and a
// timing covers opening the libraries and compiling as well as running.
static std::string RunLua(const std::string& source) {
    std::string output;
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    lua_pushlightuserdata(lua, &output);
    lua_pushcclosure(lua, LuaPrint, 1);
    // This has to follow luaL_openlibs, which installs the standard print and would overwrite
    // ours.
    lua_setglobal(lua, "print");
    // On failure the error message is on top of the stack. Adding it to the output makes a broken
    // twin differ from our checksum, and it must be read before lua_close frees it.
    if (luaL_dostring(lua, source.c_str()) != LUA_OK) output += lua_tostring(lua, -1);
    lua_close(lua);
    return output;
}
#endif

// The steady clock cannot jump when the system time is adjusted, so a difference is never
// negative.
static double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The result is the process exit code: 1 when any program's output differs between the two
// interpreters, or when there is no Lua to compare with.
static int Compare() {
#ifndef TESSARY_BENCH_LUA
    fprintf(stderr, "built without Lua 5.4 (liblua5.4-dev): nothing to compare with\n");
    return 1;
#else
    printf("%-13s %10s %10s %8s  %s\n", "program", "ours (s)", "lua (s)", "ratio", "checksum");
    int failures = 0;
    double logSum = 0;
    int counted = 0;
    for (const char* name : kPrograms) {
        std::string source = ReadFile(ProgramPath(name, ".tsc"));
        std::string luaSource = ReadFile(ProgramPath(name, ".lua"));
        // Both start far above any real run time, so the first round always replaces them. Keeping
        // the minimum drops rounds that other work on the machine slowed down.
        double best = 1e9, bestLua = 1e9;
        std::string ours, lua;
        // Ours and Lua's alternate within a round, so a slow change in processor speed affects
        // both sides of the ratio.
        for (int round = 0; round < 5; round++) {
            int status;
            auto start = std::chrono::steady_clock::now();
            ours = RunOurs(source, &status);
            best = std::min(best, Seconds(start));
            start = std::chrono::steady_clock::now();
            lua = RunLua(luaSource);
            bestLua = std::min(bestLua, Seconds(start));
        }
        bool same = ours == lua;
        failures += !same;
        // Summing logarithms gives the geometric mean, which treats a ratio and its inverse alike:
        // ratios of 2.0 and 0.5 sum to 0 and print 1.00, where a plain average would give 1.25.
        logSum += std::log(best / bestLua);
        counted++;
        // The table has room for the first line only. Without a newline find() returns npos and
        // substr() takes the whole output; the comparison above uses the full text either way.
        std::string shown = ours.substr(0, ours.find('\n'));
        printf("%-13s %10.4f %10.4f %8.2f  %s%s\n", name, best, bestLua, best / bestLua, shown.c_str(),
               same ? "" : "  MISMATCH");
        if (!same) printf("  ours: %s  lua:  %s", ours.c_str(), lua.c_str());
    }
    printf("geometric mean of the ratios: %.2f\n", std::exp(logSum / counted));
    return failures ? 1 : 0;
#endif
}

static void BM_Ours(benchmark::State& state, const char* name) {
    // The file is read before the timed loop, so disk access stays out of the figures.
    std::string source = ReadFile(ProgramPath(name, ".tsc"));
    for (auto _ : state) {
        int status;
        std::string output = RunOurs(source, &status);
        benchmark::DoNotOptimize(output);
        if (status) state.SkipWithError("script failed");
    }
}

#ifdef TESSARY_BENCH_LUA
static void BM_Lua(benchmark::State& state, const char* name) {
    std::string source = ReadFile(ProgramPath(name, ".lua"));
    for (auto _ : state) {
        std::string output = RunLua(source);
        benchmark::DoNotOptimize(output);
    }
}
#endif

// The options handled here return before Google Benchmark sees the command line. Without a name
// after it, --run falls through to the benchmark path.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--compare") == 0) return Compare();
        if (strcmp(argv[i], "--run") == 0 && i + 1 < argc) {
            int status;
            printf("%s", RunOurs(ReadFile(ProgramPath(argv[i + 1], ".tsc")), &status).c_str());
            // The script's own status becomes the exit code, so a failed script is visible to the
            // calling shell.
            return status;
        }
#ifdef TESSARY_BENCH_LUA
        if (strcmp(argv[i], "--lua") == 0 && i + 1 < argc) {
            printf("%s", RunLua(ReadFile(ProgramPath(argv[i + 1], ".lua"))).c_str());
            return 0;
        }
#endif
    }
    for (const char* name : kPrograms) {
        // Registration must come before RunSpecifiedBenchmarks. The prefixes let a filter choose
        // one interpreter or one program on both sides.
        benchmark::RegisterBenchmark((std::string("Script/") + name).c_str(), BM_Ours, name)
            ->Unit(benchmark::kMillisecond);
#ifdef TESSARY_BENCH_LUA
        benchmark::RegisterBenchmark((std::string("Lua/") + name).c_str(), BM_Lua, name)->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
