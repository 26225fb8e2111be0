// Making every style image of one UI scale from nothing: what the first
// editor open and every skin change cost (58 PNG decodes and 850 dial and
// slider renders). The figure that matters is 200 % on one core.
//
// usage: skin_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/ResPack.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UISkin.h"

static void BenchMakeEveryImage(benchmark::State& state, int32_t scale, int32_t first, int32_t end) {
    UIScaleSet(scale);
    for (auto _ : state) {
        UISkinReload();
        for (int32_t i = first; i < end; i++) benchmark::DoNotOptimize(UIStyleImageVariant(&UIStyleImages[(size_t)i]));
    }
    UIImagesFree();
    UIScaleSet(100);
}

int main(int argc, char** argv) {
    std::string pack = std::string(TESSARY_BINARY_DIR) + "/bin/Tessary.component/Contents/Resources/respack.dat";
    const char* message = nullptr;
    if (!ResPackLoadFromPath(pack.c_str(), &message)) {
        fprintf(stderr, "skin_bench: %s: %s\n", pack.c_str(), message);
        return 1;
    }
    for (int32_t scale : {100, 200, 300}) {
        std::string s = std::to_string(scale);
        benchmark::RegisterBenchmark(("every_image/" + s).c_str(), BenchMakeEveryImage, scale, 0, kStyleImageCount)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("artwork_png/" + s).c_str(), BenchMakeEveryImage, scale, 0, kStyleImagePNGCount)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("frames/" + s).c_str(), BenchMakeEveryImage, scale, kStyleImagePNGCount,
                                     kStyleImageCount)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
