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
// framework/tests/processor/FilmCases.cpp and its name below). Of the pixel
// conversion's probe modules (plugin/tests/pixels/PixelsCases.cpp): a
// 1920 x 1080 frame of each depth from its device buffer into a float
// texture and back, each given as a ratio to the pass copy.
// to the pass copy of that frame in the film module: the float frame for film
// normalize, a 1920 x 1080 half-float frame (the pipeline's working
// precision) for the single-pass stages (a stage adds its workload in
// framework/tests/processor/FilmCases.cpp and its name below).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ParallelCopy.h"
#include "ProbeModule.h"
#include "RatioReporter.h"

namespace {

constexpr size_t frame_bytes = size_t{1920} * 1080 * 16;

using vorlance::bench::ProbeModule;

// Whose probe modules a workload is in.
enum class Area { library, film, pixels };

// The library's probe module of a backend, the film program's or the pixel
// conversion's.
const ProbeModule& probe(const std::string& backend, Area area) {
    static const ProbeModule cuda(VORLANCE_PROBE_CUDA);
    static const ProbeModule opencl(VORLANCE_PROBE_OPENCL);
    static const ProbeModule film_cuda(VORLANCE_FILM_PROBE_CUDA);
    static const ProbeModule film_opencl(VORLANCE_FILM_PROBE_OPENCL);
    static const ProbeModule pixels_cuda(VORLANCE_PIXELS_PROBE_CUDA);
    static const ProbeModule pixels_opencl(VORLANCE_PIXELS_PROBE_OPENCL);
    if (area == Area::film) return backend == "CUDA" ? film_cuda : film_opencl;
    if (area == Area::pixels) return backend == "CUDA" ? pixels_cuda : pixels_opencl;
    return backend == "CUDA" ? cuda : opencl;
}

void Workload(benchmark::State& state, const std::string& backend, const std::string& workload, Area area) {
    vorlance::bench::run_probe_workload(state, probe(backend, area), backend, workload);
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
const char* const pixel_workloads[] = {
    "pixels_in_8b_1920x1080",      "pixels_out_8b_1920x1080",     "pixels_in_16b_1920x1080", "pixels_out_16b_1920x1080",
    "pixels_in_32b_1920x1080",     "pixels_out_32b_1920x1080",    "pixels_in_16f_1920x1080", "pixels_out_16f_1920x1080",
    "pixels_in_vuya_8b_1920x1080", "pixels_out_vuya_8b_1920x1080"};
// The film workloads and the pass copy each is set against.
struct FilmWorkload {
    const char* name;
    const char* baseline;
};
const char* const film_half_copy = "film/film_pass_copy_half_1920x1080";
const FilmWorkload film_workloads[] = {
    // name, baseline
    {"film_pass_copy_half_1920x1080", "pass_copy_1920x1080"},
    {"film_normalize_1920x1080", "pass_copy_1920x1080"},
    {"film_compression_half_1920x1080", film_half_copy},
    {"source_boost_half_1920x1080", film_half_copy},
    {"white_balance_half_1920x1080", film_half_copy},
    {"film_saturation_half_1920x1080", film_half_copy},
    {"film_expand_half_1920x1080", film_half_copy},
    {"output_blend_half_1920x1080", film_half_copy},
    {"stream_aces_cct_inverse_half_1920x1080", film_half_copy},
    {"color_head_half_1920x1080", film_half_copy},
    {"gate_weave_half_1920x1080", film_half_copy},
    {"vignette_half_1920x1080", film_half_copy},
    // The profile stages.
    {"film_profile_1920x1080", "pass_copy_1920x1080"},
    {"camera_profile_1920x1080", "pass_copy_1920x1080"},
    // Chromatic-aberration reduction, halation and bloom (each prints the
    // number of passes it launches).
    {"ca_reduction_1920x1080", "pass_copy_1920x1080"},
    {"halation_1920x1080", "pass_copy_1920x1080"},
    {"film_bloom_1920x1080", "pass_copy_1920x1080"},
    {"halation_bloom_mixer_1920x1080", "pass_copy_1920x1080"},
    // The grain stages and the print, on a half-float frame.
    {"film_grain_1920x1080", "pass_copy_1920x1080"},
    // A quarter of the pixels: the grain's cost follows them.
    {"film_grain_960x540", "film/film_grain_1920x1080"},
    {"film_grain_generator_1920x1080", "pass_copy_1920x1080"},
    {"scan_grain_1920x1080", "pass_copy_1920x1080"},
    {"film_print_1920x1080", "pass_copy_1920x1080"},
    {"film_print_lut_bake", "pass_copy_1920x1080"},
    // The overscan pass.
    {"overscan_1920x1080", "pass_copy_1920x1080"},
    // The film damage pass.
    {"film_damage_1920x1080", "pass_copy_1920x1080"},
};

class Ratios : public vorlance::bench::RatioReporter {
    void print_ratios() override {
        for (const char* backend : {"CUDA", "OpenCL"}) {
            print_ratio(std::string(backend) + " pass copy / multi-threaded memcpy",
                        std::string(backend) + "/pass_copy_1920x1080", "memcpy_1920x1080");
            // The half-float frame holds half the bytes the memcpy moves.
            const double half_copy = time_of(std::string(backend) + "/" + film_half_copy);
            const double threaded_copy = time_of("memcpy_1920x1080");
            if (half_copy > 0 && threaded_copy > 0) {
                std::printf("ratio %s half-float pass copy / multi-threaded memcpy of its bytes: %.2f\n", backend,
                            half_copy / (threaded_copy / 2.0));
            }
            for (const FilmWorkload& workload : film_workloads) {
                print_ratio(std::string(backend) + " " + workload.name + " / " + workload.baseline,
                            std::string(backend) + "/film/" + workload.name,
                            std::string(backend) + "/" + workload.baseline);
            }
            for (const char* workload : pixel_workloads) {
                print_ratio(std::string(backend) + " " + workload + " / pass copy",
                            std::string(backend) + "/pixels/" + workload,
                            std::string(backend) + "/pass_copy_1920x1080");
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
                                         std::string(backend), std::string(workload), Area::library)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (const FilmWorkload& workload : film_workloads) {
            benchmark::RegisterBenchmark((std::string(backend) + "/film/" + workload.name).c_str(), Workload,
                                         std::string(backend), std::string(workload.name), Area::film)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (const char* workload : pixel_workloads) {
            benchmark::RegisterBenchmark((std::string(backend) + "/pixels/" + workload).c_str(), Workload,
                                         std::string(backend), std::string(workload), Area::pixels)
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
