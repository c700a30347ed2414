// What a default look state costs. The plug-in makes one for every frame, so
// after the first (which builds the damage patch and gate catalogues) a
// default State must be about as cheap as a copy of one, the baseline measured
// in the same run; the first is timed once, before the benchmarks, and
// printed. Beside them, the copy of a math::float4 against four plain floats.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "RatioReporter.h"
#include "vorlance/foundation/Math.h"
#include "vorlance/state/State.h"

namespace vorlance {
namespace {

void DefaultState(benchmark::State& state) {
    for (auto _ : state) {
        vorlance::State made;
        benchmark::DoNotOptimize(made);
    }
}

void StateCopy(benchmark::State& state) {
    const vorlance::State source;
    for (auto _ : state) {
        vorlance::State copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

void Float4Copy(benchmark::State& state) {
    vorlance::math::float4 source{1, 2, 3, 4};
    for (auto _ : state) {
        benchmark::DoNotOptimize(source);
        vorlance::math::float4 copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

void PlainFloatsCopy(benchmark::State& state) {
    struct Plain {
        float x, y, z, w;
    } source{1, 2, 3, 4};
    for (auto _ : state) {
        benchmark::DoNotOptimize(source);
        Plain copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

class Ratios : public bench::RatioReporter {
    void print_ratios() override {
        print_ratio("default State (after the first) / State copy", "DefaultState", "StateCopy");
        print_ratio("math::float4 copy / four plain floats (" + std::to_string(sizeof(math::float4)) + " and " +
                        std::to_string(4 * sizeof(float)) + " bytes)",
                    "Float4Copy", "PlainFloatsCopy");
    }
};

}  // namespace
}  // namespace vorlance

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    { const vorlance::State first; }
    const auto first = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("first default State of the process: %.1f ms\n", first);

    benchmark::RegisterBenchmark("DefaultState", vorlance::DefaultState);
    benchmark::RegisterBenchmark("StateCopy", vorlance::StateCopy);
    benchmark::RegisterBenchmark("Float4Copy", vorlance::Float4Copy);
    benchmark::RegisterBenchmark("PlainFloatsCopy", vorlance::PlainFloatsCopy);
    benchmark::Initialize(&argc, argv);
    vorlance::Ratios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
