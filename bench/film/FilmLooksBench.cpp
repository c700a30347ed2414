// The whole film processor on a 1920 x 1080 half-float frame, on the CUDA
// stand-in and on PoCL in one run, against three baselines of the same run:
//   - the pass copy of the same half-float frame on the same backend;
//   - a bandwidth bound: the full-frame passes a frame of the look makes
//     (launches and copies over at least the frame's texels, counted in a
//     frame of the look) x the half-float frame's bytes / the bandwidth of a
//     multi-threaded memcpy (each pass reads and writes the frame once);
//   - ffmpeg's float chain at the same size: a 33^3 3D LUT, a Gaussian blur of
//     sigma 10 and temporal noise in planar float RGB, over frames of its test
//     source, the source's own time (the same run without the chain) taken
//     off, when ffmpeg is installed.
// The default look also runs on a 960 x 540 frame: its cost should follow the
// pixels. Frames per second are printed for each look, and each goal's ratio
// with the goal beside it.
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

// The passes of a frame of the default and of the heaviest look, from the
// probe: full-frame and all, of the default, then of the heaviest.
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

// ffmpeg's wall time (-benchmark's rtime) for `frames` frames of its test
// source at 1920 x 1080 through the filter chain (none when empty); 0 when
// ffmpeg is missing or reports no time.
double ffmpeg_seconds(const std::string& chain) {
    std::string command =
        "ffmpeg -nostdin -hide_banner -benchmark -f lavfi -i testsrc2=size=1920x1080:rate=30 "
        "-frames:v " +
        std::to_string(ffmpeg_frames);
    if (!chain.empty()) command += " -vf \"" + chain + "\"";
    command += " -f null - 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0.0;
    std::string output;
    char buffer[4096];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    pclose(pipe);
    std::smatch match;
    if (!std::regex_search(output, match, std::regex("rtime=([0-9.]+)s"))) return 0.0;
    return std::stod(match[1]);
}

// Seconds per frame of ffmpeg's float chain, its source's own time taken
// off (the better of three runs of each), or 0 when ffmpeg is missing.
double ffmpeg_seconds_per_frame(const std::filesystem::path& folder) {
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) return 0.0;
    const auto cube = folder / "chain.cube";
    write_cube(cube);
    const std::string chain = "format=gbrpf32le,lut3d=file='" + cube.string() + "',gblur=sigma=10,noise=alls=20:allf=t";
    double with_chain = 0.0, source_alone = 0.0;
    for (int run = 0; run < 3; ++run) {
        const double a = ffmpeg_seconds(chain);
        const double b = ffmpeg_seconds("");
        if (a > 0 && (with_chain == 0 || a < with_chain)) with_chain = a;
        if (b > 0 && (source_alone == 0 || b < source_alone)) source_alone = b;
    }
    if (with_chain <= source_alone) return 0.0;
    return (with_chain - source_alone) / ffmpeg_frames;
}

class Ratios : public vorlance::bench::RatioReporter {
public:
    double ffmpeg_seconds = 0.0;

private:
    void print_ratios() override {
        const double memcpy_seconds = time_of("memcpy_1920x1080") / 1e3;  // milliseconds in the table
        struct Look {
            const char* workload;
            double ffmpeg_goal;  // the largest ratio to ffmpeg's chain the look should take, per backend
            double opencl_goal;
        };
        const Look looks[] = {{"film_look_default_1920x1080", 4.0, 5.0}, {"film_look_heaviest_1920x1080", 10.0, 10.0}};
        for (const char* backend : {"CUDA", "OpenCL"}) {
            const std::vector<float> passes = pass_counts(backend);
            for (size_t k = 0; k < 2; ++k) {
                const std::string name = std::string(backend) + "/" + looks[k].workload;
                const double seconds = time_of(name) / 1e3;
                if (seconds <= 0) continue;
                const double full = passes.size() == 4 ? passes[2 * k] : 0.0;
                const double all = passes.size() == 4 ? passes[2 * k + 1] : 0.0;
                std::printf("%s: %.1f frames per second, %.0f full-frame launches (%.0f in all)\n", name.c_str(),
                            1.0 / seconds, full, all);
                print_ratio(name + " / pass copy", name, std::string(backend) + "/film_pass_copy_half_1920x1080");
                if (memcpy_seconds > 0 && full > 0) {
                    // A pass reads and writes the half-float frame once; the
                    // memcpy moves the float frame (twice the bytes) once.
                    const double bound = full * memcpy_seconds * frame_bytes_half / frame_bytes_float;
                    std::printf("ratio %s / bandwidth bound (%.0f full-frame launches): %.2f\n", name.c_str(), full,
                                seconds / bound);
                }
                if (ffmpeg_seconds > 0) {
                    const double goal = std::string(backend) == "CUDA" ? looks[k].ffmpeg_goal : looks[k].opencl_goal;
                    std::printf("ratio %s / ffmpeg float chain: %.2f (goal %.0f)\n", name.c_str(),
                                seconds / ffmpeg_seconds, goal);
                }
            }
            const double full_size = time_of(std::string(backend) + "/film_look_default_1920x1080");
            const double quarter = time_of(std::string(backend) + "/film_look_default_960x540");
            if (full_size > 0 && quarter > 0) {
                std::printf("ratio %s/film_look_default 960x540 / 1920x1080: %.2f (goal 0.35)\n", backend,
                            quarter / full_size);
            }
        }
        if (ffmpeg_seconds > 0) {
            std::printf("ffmpeg float chain (lut3d, gblur sigma 10, noise) at 1920x1080: %.1f frames per second\n",
                        1.0 / ffmpeg_seconds);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const auto folder = std::filesystem::temp_directory_path() / "vorlance_film_looks_bench";
    std::filesystem::create_directories(folder / "pocl");
    setenv("POCL_CACHE_DIR", (folder / "pocl").c_str(), 0);
    benchmark::RegisterBenchmark("memcpy_1920x1080", MemcpyThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
    for (const char* backend : {"CUDA", "OpenCL"}) {
        for (const char* workload : {"film_pass_copy_half_1920x1080", "film_look_default_1920x1080",
                                     "film_look_default_960x540", "film_look_heaviest_1920x1080"}) {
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
