// The whole film processor on a 1920 x 1080 half-float frame, on the CUDA
// stand-in and on PoCL in one run, against three baselines of the same run:
//   - the pass copy of the same half-float frame on the same backend, with the number of
//     passes the look runs printed beside the ratio;
//   - a bandwidth bound: passes x frame bytes / the bandwidth of a
//     multi-threaded memcpy of the frame (each pass reads and writes it once);
//   - ffmpeg running a comparable chain on the same frame (a 33^3 3D LUT,
//     a Gaussian blur and noise: lut3d, gblur, noise), timed with -benchmark
//     over a fixed number of frames, when ffmpeg is installed.
// Frames per second are printed for each look.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BackendProbe.h"
#include "ParallelCopy.h"
#include "ProbeModule.h"
#include "RatioReporter.h"
#include "vorlance/tools/TestChart.h"

namespace {

constexpr size_t frame_bytes_float = size_t{1920} * 1080 * 16;
constexpr size_t frame_bytes_half = size_t{1920} * 1080 * 8;
constexpr int ffmpeg_frames = 30;

using vorlance::bench::ProbeModule;

const ProbeModule& probe(const std::string& backend) {
    static const ProbeModule cuda(VORLANCE_FILM_LOOK_PROBE_CUDA);
    static const ProbeModule opencl(VORLANCE_FILM_LOOK_PROBE_OPENCL);
    return backend == "CUDA" ? cuda : opencl;
}

void Workload(benchmark::State& state, const std::string& backend, const std::string& workload) {
    vorlance::bench::run_probe_workload(state, probe(backend), backend, workload);
}

void MemcpyThreads(benchmark::State& state) {
    std::vector<unsigned char> source(frame_bytes_float, 0x5A);
    std::vector<unsigned char> target(frame_bytes_float, 0);
    vorlance::bench::ParallelCopy copy(std::thread::hardware_concurrency(), source.data(), target.data(),
                                       frame_bytes_float);
    for (auto _ : state) copy.run();
}

// The passes of the default and the heaviest look, from the probe.
std::vector<float> pass_counts(const std::string& backend) {
    const ProbeModule& p = probe(backend);
    if (!p.handle) return {};
    const auto run_case = reinterpret_cast<vrln_probe_run_fn>(dlsym(p.handle, "vrln_probe_run"));
    const auto free_case = reinterpret_cast<vrln_probe_free_fn>(dlsym(p.handle, "vrln_probe_free"));
    if (!run_case || !free_case) return {};
    float* data = nullptr;
    size_t count = 0;
    char error[256] = {};
    if (run_case("film_look_pass_counts", &data, &count, error, sizeof error) != 0) return {};
    std::vector<float> counts(data, data + count);
    free_case(data);
    return counts;
}

// An identity 33^3 cube with a gentle S-curve, for ffmpeg's lut3d.
void write_cube(const std::filesystem::path& path) {
    std::ofstream out(path);
    out << "LUT_3D_SIZE 33\n";
    for (int b = 0; b < 33; ++b)
        for (int g = 0; g < 33; ++g)
            for (int r = 0; r < 33; ++r) {
                auto curve = [](int i) {
                    const double x = i / 32.0;
                    return x * x * (3.0 - 2.0 * x) * 0.5 + x * 0.5;
                };
                out << curve(r) << ' ' << curve(g) << ' ' << curve(b) << '\n';
            }
}

// Seconds per frame of ffmpeg's chain on the chart, from its -benchmark
// line ("bench: utime=... rtime=1.234s"), or 0 when ffmpeg is missing.
double ffmpeg_seconds_per_frame(const std::filesystem::path& folder) {
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) return 0.0;
    const auto chart = folder / "chart.png";
    const auto cube = folder / "chain.cube";
    vorlance::tools::write_png16(chart.string(), vorlance::tools::make_test_chart(1920, 1080));
    write_cube(cube);
    const std::string command = "ffmpeg -nostdin -hide_banner -benchmark -loop 1 -i '" + chart.string() +
                                "' -frames:v " + std::to_string(ffmpeg_frames) +
                                " -vf \"format=gbrpf32le,lut3d=file='" + cube.string() +
                                "',gblur=sigma=2,format=yuv444p16le,noise=alls=20:allf=t\" -f null - 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0.0;
    std::string output;
    char buffer[4096];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    pclose(pipe);
    std::smatch match;
    if (!std::regex_search(output, match, std::regex("rtime=([0-9.]+)s"))) return 0.0;
    return std::stod(match[1]) / ffmpeg_frames;
}

class Ratios : public vorlance::bench::RatioReporter {
public:
    double ffmpeg_seconds = 0.0;

private:
    void print_ratios() override {
        const double memcpy_seconds = time_of("memcpy_1920x1080") / 1e3;  // milliseconds in the table
        for (const char* backend : {"CUDA", "OpenCL"}) {
            const std::vector<float> passes = pass_counts(backend);
            const char* looks[] = {"film_look_default_1920x1080", "film_look_heaviest_1920x1080"};
            for (size_t k = 0; k < 2; ++k) {
                const std::string name = std::string(backend) + "/" + looks[k];
                const double seconds = time_of(name) / 1e3;
                if (seconds <= 0) continue;
                const double n = passes.size() == 2 ? passes[k] : 0.0;
                std::printf("%s: %.1f frames per second, %.0f passes\n", name.c_str(), 1.0 / seconds, n);
                print_ratio(name + " / pass copy", name, std::string(backend) + "/film_pass_copy_half_1920x1080");
                if (memcpy_seconds > 0 && n > 0) {
                    // A pass reads and writes the half-float frame once; the
                    // memcpy moves the float frame (twice the bytes) once.
                    const double bound = n * memcpy_seconds * frame_bytes_half / frame_bytes_float;
                    std::printf("ratio %s / bandwidth bound (%.0f passes): %.2f\n", name.c_str(), n, seconds / bound);
                }
                if (ffmpeg_seconds > 0)
                    std::printf("ratio %s / ffmpeg lut3d+gblur+noise: %.2f\n", name.c_str(), seconds / ffmpeg_seconds);
            }
        }
        if (ffmpeg_seconds > 0) std::printf("ffmpeg chain: %.1f frames per second\n", 1.0 / ffmpeg_seconds);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const auto folder = std::filesystem::temp_directory_path() / "vorlance_film_looks_bench";
    std::filesystem::create_directories(folder / "pocl");
    setenv("POCL_CACHE_DIR", (folder / "pocl").c_str(), 0);
    benchmark::RegisterBenchmark("memcpy_1920x1080", MemcpyThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (const char* backend : {"CUDA", "OpenCL"}) {
        for (const char* workload :
             {"film_pass_copy_half_1920x1080", "film_look_default_1920x1080", "film_look_heaviest_1920x1080"}) {
            benchmark::RegisterBenchmark((std::string(backend) + "/" + workload).c_str(), Workload,
                                         std::string(backend), std::string(workload))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::Initialize(&argc, argv);
    Ratios reporter;
    reporter.ffmpeg_seconds = ffmpeg_seconds_per_frame(folder);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
