// The same GPU workloads on both backends in one run: the CUDA stand-in (CPU
// threads running the kernels compiled as host C++) and PoCL (OpenCL on the
// CPU). Each backend lives in its own probe module, loaded side by side. After
// the run the time of each workload on PoCL is given as a ratio to the CUDA
// stand-in's, the baseline measured in the same run.
//
// Workloads: the 1920 x 1080 float pass copy ("kernel_vorlance_pass"), and
// the conversion of a 65^3 3D LUT into a 33^3 one
// ("kernel_resample3DLut_to_3DLut" over a fresh 33^3 identity).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BackendProbe.h"

namespace {

struct Probe {
    explicit Probe(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        setup = reinterpret_cast<vrln_probe_bench_setup_fn>(dlsym(handle, "vrln_probe_bench_setup"));
        run = reinterpret_cast<vrln_probe_bench_run_fn>(dlsym(handle, "vrln_probe_bench_run"));
        teardown = reinterpret_cast<vrln_probe_bench_teardown_fn>(dlsym(handle, "vrln_probe_bench_teardown"));
    }
    bool ok() const { return handle && setup && run && teardown; }
    void* handle = nullptr;
    vrln_probe_bench_setup_fn setup = nullptr;
    vrln_probe_bench_run_fn run = nullptr;
    vrln_probe_bench_teardown_fn teardown = nullptr;
};

const Probe& probe(const std::string& backend) {
    static const Probe cuda(VORLANCE_PROBE_CUDA);
    static const Probe opencl(VORLANCE_PROBE_OPENCL);
    return backend == "CUDA" ? cuda : opencl;
}

void Workload(benchmark::State& state, const std::string& backend, const std::string& workload) {
    const Probe& p = probe(backend);
    if (!p.ok()) {
        state.SkipWithError((backend + " probe module could not be loaded").c_str());
        return;
    }
    void* work = p.setup(workload.c_str());
    if (!work) {
        state.SkipWithError(("no workload " + workload).c_str());
        return;
    }
    for (auto _ : state) p.run(work);  // each run waits for its kernels
    p.teardown(work);
}

// Prints the usual table, then the PoCL / CUDA stand-in ratio of each workload.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* workload : {"pass_copy_1920x1080", "lut_3d_65_to_3d_33"}) {
            const auto cuda = times_.find(std::string("CUDA/") + workload);
            const auto opencl = times_.find(std::string("OpenCL/") + workload);
            if (cuda == times_.end() || opencl == times_.end() || cuda->second <= 0) continue;
            std::printf("ratio OpenCL / CUDA stand-in, %s: %.3f\n", workload, opencl->second / cuda->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    const auto pocl_cache = std::filesystem::temp_directory_path() / "vorlance_bench_pocl";
    std::filesystem::create_directories(pocl_cache);
    setenv("POCL_CACHE_DIR", pocl_cache.c_str(), 0);
    for (const char* backend : {"CUDA", "OpenCL"}) {
        for (const char* workload : {"pass_copy_1920x1080", "lut_3d_65_to_3d_33"}) {
            benchmark::RegisterBenchmark((std::string(backend) + "/" + workload).c_str(), Workload,
                                         std::string(backend), std::string(workload))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
