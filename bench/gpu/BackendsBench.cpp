// The same GPU workloads on both backends in one run: the CUDA stand-in (CPU
// threads running the kernels compiled as host C++) and PoCL (OpenCL on the
// CPU). Each backend lives in its own probe module, loaded side by side.
//
// The baseline, measured in the same run: a 1920 x 1080 RGBA float frame
// (33 MB) copied by as many host threads as the machine has, each copying one
// slice with memcpy: the cost of moving the frame's bytes once through memory.
// After the run the time of each workload is given as a ratio to that copy,
// and the backends' times as a ratio to each other (the medians, when the run
// has --benchmark_repetitions).
//
// Workloads of the GPU library's probe modules: the 1920 x 1080 float pass
// copy ("kernel_vorlance_pass") and the conversion of a 65^3 3D LUT into a
// 33^3 one ("kernel_resample3DLut_to_3DLut" over a fresh 33^3 identity). Of
// the film probe modules: each film stage on the same frame, given as a ratio
// to the pass copy (a stage adds its workload in
// framework/tests/processor/FilmCases.cpp and its name below).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BackendProbe.h"
#include "ParallelCopy.h"
#include "RatioReporter.h"

namespace {

constexpr size_t frame_bytes = size_t{1920} * 1080 * 16;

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

// The library's probe module of a backend, or the film program's.
const Probe& probe(const std::string& backend, bool film) {
    static const Probe cuda(VORLANCE_PROBE_CUDA);
    static const Probe opencl(VORLANCE_PROBE_OPENCL);
    static const Probe film_cuda(VORLANCE_FILM_PROBE_CUDA);
    static const Probe film_opencl(VORLANCE_FILM_PROBE_OPENCL);
    if (film) return backend == "CUDA" ? film_cuda : film_opencl;
    return backend == "CUDA" ? cuda : opencl;
}

void Workload(benchmark::State& state, const std::string& backend, const std::string& workload, bool film) {
    const Probe& p = probe(backend, film);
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

// The frame's bytes copied by every hardware thread at once, one slice each.
void MemcpyThreads(benchmark::State& state) {
    std::vector<unsigned char> source(frame_bytes, 0x5A);
    std::vector<unsigned char> target(frame_bytes, 0);
    vorlance::bench::ParallelCopy copy(std::thread::hardware_concurrency(), source.data(), target.data(), frame_bytes);
    for (auto _ : state) copy.run();
    state.counters["threads"] = copy.threads();
}

const char* const workloads[] = {"pass_copy_1920x1080", "lut_3d_65_to_3d_33"};
const char* const film_workloads[] = {
    "film_normalize_1920x1080",
    // The profile stages.
    "film_profile_1920x1080",
    "camera_profile_1920x1080",
};

class Ratios : public vorlance::bench::RatioReporter {
    void print_ratios() override {
        for (const char* backend : {"CUDA", "OpenCL"}) {
            print_ratio(std::string(backend) + " pass copy / multi-threaded memcpy",
                        std::string(backend) + "/pass_copy_1920x1080", "memcpy_1920x1080");
            for (const char* workload : film_workloads) {
                print_ratio(std::string(backend) + " " + workload + " / pass copy",
                            std::string(backend) + "/film/" + workload, std::string(backend) + "/pass_copy_1920x1080");
            }
        }
        for (const char* workload : workloads) {
            print_ratio(std::string("OpenCL / CUDA stand-in, ") + workload, std::string("OpenCL/") + workload,
                        std::string("CUDA/") + workload);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const auto pocl_cache = std::filesystem::temp_directory_path() / "vorlance_bench_pocl";
    std::filesystem::create_directories(pocl_cache);
    setenv("POCL_CACHE_DIR", pocl_cache.c_str(), 0);
    benchmark::RegisterBenchmark("memcpy_1920x1080", MemcpyThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (const char* backend : {"CUDA", "OpenCL"}) {
        for (const char* workload : workloads) {
            benchmark::RegisterBenchmark((std::string(backend) + "/" + workload).c_str(), Workload,
                                         std::string(backend), std::string(workload), false)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (const char* workload : film_workloads) {
            benchmark::RegisterBenchmark((std::string(backend) + "/film/" + workload).c_str(), Workload,
                                         std::string(backend), std::string(workload), true)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    Ratios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
