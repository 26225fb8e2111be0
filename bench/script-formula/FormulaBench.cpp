// Fixed cost of one script run and of one formula evaluation (compile of the
// template, code for the reused base library, run, release).
#include <benchmark/benchmark.h>

#include <cstring>

#include "script/ScriptFormula.h"
#include "script/ScriptRun.h"

static void BM_ScriptRunEmptyStart(benchmark::State& state) {
    static const char kSource[] = "void Start() { }";
    for (auto _ : state) {
        int status = ScriptRun(kSource, nullptr, nullptr, 0, 0);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_ScriptRunEmptyStart)->Unit(benchmark::kMicrosecond);

static void BM_FormulaEvaluate(benchmark::State& state) {
    double x = 0.0;
    for (auto _ : state) {
        double y = FormulaEvaluate("sin(x*pi) * 0.5 + pow(x, 2)", x);
        benchmark::DoNotOptimize(y);
        x += 0.001;
    }
}
BENCHMARK(BM_FormulaEvaluate)->Unit(benchmark::kMicrosecond);

static void BM_FormulaEvaluateNumber(benchmark::State& state) {
    for (auto _ : state) {
        double y = FormulaEvaluateClamped("50", 0.0, 100.0);
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK(BM_FormulaEvaluateNumber)->Unit(benchmark::kMicrosecond);

// The same formula with the direct evaluation off: what a formula outside
// plain arithmetic (base library calls, operations) costs.
static void BM_FormulaEvaluateCompiled(benchmark::State& state) {
    FormulaSetDirectEvaluation(false);
    double x = 0.0;
    for (auto _ : state) {
        double y = FormulaEvaluate("sin(x*pi) * 0.5 + pow(x, 2)", x);
        benchmark::DoNotOptimize(y);
        x += 0.001;
    }
    FormulaSetDirectEvaluation(true);
}
BENCHMARK(BM_FormulaEvaluateCompiled)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
