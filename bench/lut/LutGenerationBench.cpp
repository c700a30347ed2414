// A 33^3 LUT of a colour look (the print with a warm colour head and toning)
// generated on PoCL through Pellara's generation (generate_lut, without the
// dialogs: the 33^3 lattice through the film processor and the .cube
// file), against ociobakelut baking a comparable chain to a 33^3 .cube in
// the same run: a configuration of our own whose colour space
// applies a logarithmic transform and a 33^3 .cube file (the one Pellara
// wrote), baked from its reference space.
//
// Each Pellara iteration is one whole file; its first generation (kernel
// programs built or read from the container's program cache) runs before
// the timing and is printed on its own. Each ociobakelut iteration is one run
// of the program, start-up included.
//
//   build/bench/lut_generation_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/lut_generator/LutGeneration.h"
#include "vorlance/lut_generator/Pellara.h"
#include "vorlance/tools/SampleLooks.h"
#include "vorlance/user/User.h"

namespace {

namespace fs = std::filesystem;
using namespace vorlance;

const fs::path& folder() {
    static const fs::path path = fs::temp_directory_path() / "vorlance_lut_generation_bench";
    return path;
}

// Alerts are failures of the generation: the benchmark stops with the text.
class BenchDialogs : public lut_generator::PellaraDialogs {
public:
    std::string failure;
    void alert(const std::string&, const std::string& message) override { failure = message; }
    std::vector<std::string> ask_save_paths(const std::string&, const std::string&) override { return {}; }
};

struct Generation {
    std::shared_ptr<platform::User> user;
    State look = tools::sample_look("print_colour_head");
    BenchDialogs dialogs;
    std::string error;

    Generation() {
        setenv("VORLANCE_USER_LOCAL", (folder() / "user").c_str(), 1);
        fs::create_directories(folder() / "user");
        auto made = platform::User::Make("com.vorlance.bench", 0);
        if (!made) {
            error = "no user container: " + made.error().message();
            return;
        }
        user = made.value();
        // The settings and the program cache of Pellara's own run.
        lut_generator::use_lut_gpu_settings();
        set_gpu_library_path(user->container_dir() + "/opencl_cache");
        // The programs an installation ships, for bench/cold/first_runs.sh.
        if (const char* installed = std::getenv("VORLANCE_INSTALLED_PROGRAMS"))
            set_gpu_installed_programs_path(installed);
        look.enabled = true;
        look.export_options.options.resolution = 1;  // 33 points
    }

    bool run(const fs::path& path) {
        return lut_generator::generate_lut(path.string(), look, "Rec.709", "Sample look", "-", *user, dialogs);
    }
};

Generation& generation() {
    static Generation g;
    return g;
}

void PellaraGenerateLut33(benchmark::State& state) {
    Generation& g = generation();
    if (!g.error.empty()) {
        state.SkipWithError(g.error.c_str());
        return;
    }
    const fs::path target = folder() / "pellara-33.cube";
    for (auto _ : state) {
        if (!g.run(target)) {
            state.SkipWithError(("generation failed: " + g.dialogs.failure).c_str());
            return;
        }
    }
}

// The configuration ociobakelut bakes from: a log transform, then the .cube.
void write_config(const fs::path& cube) {
    std::ofstream out(folder() / "config.ocio", std::ios::trunc);
    out << "ocio_profile_version: 2\n"
           "search_path: \".\"\n"
           "roles:\n  default: linear\n  scene_linear: linear\n"
           "file_rules:\n  - !<Rule> {name: Default, colorspace: linear}\n"
           "displays:\n  display:\n    - !<View> {name: linear, colorspace: linear}\n"
           "colorspaces:\n"
           "  - !<ColorSpace>\n    name: linear\n"
           "  - !<ColorSpace>\n    name: look\n"
           "    from_scene_reference: !<GroupTransform>\n"
           "      children:\n"
           "        - !<LogAffineTransform> {base: 2, log_side_slope: 0.0625, log_side_offset: 0.6, "
           "lin_side_slope: 1, lin_side_offset: 0.01}\n"
           "        - !<FileTransform> {src: "
        << cube.filename().string() << ", interpolation: tetrahedral}\n";
}

void OcioBakeLut33(benchmark::State& state) {
    if (std::system("command -v ociobakelut > /dev/null 2>&1") != 0) {
        state.SkipWithError("ociobakelut is not installed");
        return;
    }
    const fs::path cube = folder() / "pellara-33.cube";
    if (!fs::exists(cube)) {
        state.SkipWithError("no .cube of Pellara's to bake from");
        return;
    }
    write_config(cube);
    const std::string command = "ociobakelut --iconfig '" + (folder() / "config.ocio").string() +
                                "' --inputspace linear --outputspace look --format resolve_cube --cubesize 33 '" +
                                (folder() / "baked-33.cube").string() + "' > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ociobakelut failed");
            return;
        }
    }
}

class Ratios : public vorlance::bench::RatioReporter {
    void print_ratios() override {
        print_ratio("pellara 33^3 / ociobakelut 33^3", "pellara_generate_lut_33_pocl", "ociobakelut_33");
    }
};

}  // namespace

int main(int argc, char** argv) {
    fs::create_directories(folder() / "pocl");
    setenv("POCL_CACHE_DIR", (folder() / "pocl").c_str(), 0);
    benchmark::Initialize(&argc, argv);
    {
        // The first file: the programs are built (or read from the cache)
        // and every kernel made; untimed by the benchmark.
        Generation& g = generation();
        const auto start = std::chrono::steady_clock::now();
        const bool done = g.error.empty() && g.run(folder() / "pellara-33.cube");
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("pellara first 33^3 file: %s, %.2f s\n", done ? "written" : "failed", took.count());
    }
    benchmark::RegisterBenchmark("pellara_generate_lut_33_pocl", PellaraGenerateLut33)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("ociobakelut_33", OcioBakeLut33)->Unit(benchmark::kMillisecond)->UseRealTime();
    Ratios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
