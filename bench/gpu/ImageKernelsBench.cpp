// The image kernels' blurs on both backends in one run (the CUDA stand-in and
// PoCL, each in its own probe module of the image cross-backend table, loaded
// side by side), and the host's reference blur of the same frame.
//
// Workloads, on a 1920 x 1080 RGBA frame in float and in half: the Gaussian
// blur of radius 10 (red, green and blue; 23 weights at sigma 5) and the fast
// blur of radius 24 (the largest radius at full resolution, 17 folded
// samples). Each is given as a ratio to the pass copy of the same frame in the
// same pixel format, measured in the same run. The float Gaussian blur is also
// set against OpenCV's cv::GaussianBlur of the same frame with the same kernel
// (23 x 23, sigma 5, all four channels) on the host threads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "CrossBackendInputs.h"
#include "ProbeModule.h"
#include "RatioReporter.h"

namespace {

using vorlance::bench::ProbeModule;

const ProbeModule& probe(const std::string& backend) {
    static const ProbeModule cuda(VORLANCE_IMAGE_PROBE_CUDA);
    static const ProbeModule opencl(VORLANCE_IMAGE_PROBE_OPENCL);
    return backend == "CUDA" ? cuda : opencl;
}

void Workload(benchmark::State& state, const std::string& backend, const std::string& workload) {
    vorlance::bench::run_probe_workload(state, probe(backend), backend, workload);
}

// The same frame as the probes' workloads, blurred by OpenCV.
void OpenCvGaussianBlur(benchmark::State& state) {
    std::vector<float> data = vorlance::cross_backend::test_image(1920, 1080, 3);
    const cv::Mat source(1080, 1920, CV_32FC4, data.data());
    cv::Mat destination(1080, 1920, CV_32FC4);
    for (auto _ : state) cv::GaussianBlur(source, destination, cv::Size(23, 23), 5.0, 5.0, cv::BORDER_REPLICATE);
    state.counters["threads"] = cv::getNumThreads();
}

const char* const workloads[] = {"pass_copy_1920x1080",
                                 "pass_copy_half_1920x1080",
                                 "gaussian_blur_10_float_1920x1080",
                                 "gaussian_blur_10_half_1920x1080",
                                 "fast_blur_24_float_1920x1080",
                                 "fast_blur_24_half_1920x1080"};

class Ratios : public vorlance::bench::RatioReporter {
    void print_ratios() override {
        for (const std::string backend : {"CUDA", "OpenCL"}) {
            for (const std::string blur : {"gaussian_blur_10", "fast_blur_24"}) {
                print_ratio(backend + " " + blur + " float / pass copy", backend + "/" + blur + "_float_1920x1080",
                            backend + "/pass_copy_1920x1080");
                print_ratio(backend + " " + blur + " half / pass copy half", backend + "/" + blur + "_half_1920x1080",
                            backend + "/pass_copy_half_1920x1080");
            }
            print_ratio(backend + " gaussian_blur_10 float / cv::GaussianBlur",
                        backend + "/gaussian_blur_10_float_1920x1080", "opencv_gaussian_blur_10_float_1920x1080");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const auto pocl_cache = std::filesystem::temp_directory_path() / "vorlance_bench_pocl";
    std::filesystem::create_directories(pocl_cache);
    setenv("POCL_CACHE_DIR", pocl_cache.c_str(), 0);
    benchmark::RegisterBenchmark("opencv_gaussian_blur_10_float_1920x1080", OpenCvGaussianBlur)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const char* backend : {"CUDA", "OpenCL"}) {
        for (const char* workload : workloads) {
            benchmark::RegisterBenchmark((std::string(backend) + "/" + workload).c_str(), Workload,
                                         std::string(backend), std::string(workload))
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
