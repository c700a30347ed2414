// One 1920 x 1080 frame of the default look through the plug-in's render
// paths on the backend this program is linked with, against the film
// processor alone on a texture of that frame in the same run:
//   - the CPU smart render's worker (host memory in and out, 8-bit and
//     32-bit float ARGB), with its uploads, conversions and the copy back;
//   - the GPU path (the host's device buffer of float BGRA converted into a
//     texture, the look, and the write-back into the host's output buffer).
// Each iteration ends when the queue has finished the frame; each benchmark
// runs its frame once before it is timed, so that no program build is timed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "RatioReporter.h"
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/plugin/HostPixels.h"
#include "vorlance/plugin/Render.h"

namespace {

using namespace vorlance;
using namespace vorlance::plugin;

constexpr uint64_t width = 1920;
constexpr uint64_t height = 1080;

// A command queue of the first device for the whole run.
const void* queue() {
    static const void* q = [] {
        gpu_device_cache& cache = gpu_device_cache::instance();
        return cache.get_command_queue(get_gpu_device_id(cache.get_device_list().front()));
    }();
    return q;
}

// Waits for everything queued so far: a blocking read on the in-order queue.
void finish() {
    static const auto marker = MemoryHolder::Make(queue(), size_t{16});
    uint8_t bytes[16];
    if (marker->get_bytes(bytes, sizeof bytes)) std::abort();
}

State look() {
    return State();
}

std::shared_ptr<TextureHolder> frame_texture() {
    std::vector<float> texels(width * height * 4);
    for (uint64_t i = 0; i < width * height; ++i) {
        const float u = float(i % width) / width;
        const float v = float(i / width) / height;
        texels[i * 4 + 0] = 0.1f + 0.8f * u;
        texels[i * 4 + 1] = 0.9f - 0.7f * v;
        texels[i * 4 + 2] = 0.2f + 0.5f * u * v;
        texels[i * 4 + 3] = 1.0f;
    }
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    return desc.make(queue(), texels.data());
}

void FilmAlone(benchmark::State& bench) {
    const State state = look();
    const auto source = frame_texture();
    TextureDesc desc = source->get_desc();
    const auto destination = TextureHolder::Make(queue(), desc);
    // The first run builds the programs.
    run_film(queue(), state, source, destination);
    finish();
    for (auto _ : bench) {
        run_film(queue(), state, source, destination);
        finish();
    }
}

void CpuSmartRender(benchmark::State& bench, int depth) {
    const State state = look();
    const uint64_t row_bytes = width * 4 * (depth == 8 ? 1 : 4);
    std::vector<uint8_t> input(height * row_bytes, 0x60);
    std::vector<uint8_t> output(height * row_bytes);
    if (depth == 32) {
        auto* channels = reinterpret_cast<float*>(input.data());
        for (size_t i = 0; i < input.size() / 4; ++i) channels[i] = (i % 4 == 0) ? 1.0f : float(i % 97) / 97.0f;
    }
    render_host_buffers(input.data(), state, 0, argb, depth, width, height, row_bytes, row_bytes, output.data());
    for (auto _ : bench) {
        render_host_buffers(input.data(), state, 0, argb, depth, width, height, row_bytes, row_bytes, output.data());
        benchmark::DoNotOptimize(output.data());
    }
}

void GpuPath(benchmark::State& bench) {
    const State state = look();
    const uint64_t row_bytes = width * 16;
    std::vector<float> pixels(width * height * 4, 0.5f);
    const auto input = MemoryHolder::Make(queue(), pixels.data(), pixels.size() * sizeof(float));
    const auto output = MemoryHolder::Make(queue(), size_t(height * row_bytes));
    const auto frame = [&] {
        const Buffer2Texture source(queue(), input->get_memory(), width, height, row_bytes, gpu_bgra, 32, true, false,
                                    std::string());
        TextureDesc desc;
        desc.width = width;
        desc.height = height;
        const auto destination = TextureHolder::Make(queue(), desc);
        run_film(queue(), state, source.get_texture(), destination);
        BufferFromTexture(queue(), row_bytes, gpu_bgra, 32, output->get_memory(), destination, true, false,
                          std::string());
        finish();
    };
    frame();
    for (auto _ : bench) frame();
}

class Ratios : public vorlance::bench::RatioReporter {
    void print_ratios() override {
        print_ratio("cpu smart render argb8 / film alone", "cpu_smart_render_argb8_1920x1080", "film_alone_1920x1080");
        print_ratio("cpu smart render argb32 / film alone", "cpu_smart_render_argb32_1920x1080",
                    "film_alone_1920x1080");
        print_ratio("gpu path / film alone (goal 1.15 at most)", "gpu_path_1920x1080", "film_alone_1920x1080");
    }
};

}  // namespace

int main(int argc, char** argv) {
    const auto folder = std::filesystem::temp_directory_path() / "vorlance_render_bench";
    std::filesystem::create_directories(folder / "pocl");
    setenv("POCL_CACHE_DIR", (folder / "pocl").c_str(), 0);
    benchmark::RegisterBenchmark("film_alone_1920x1080", FilmAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("cpu_smart_render_argb8_1920x1080", CpuSmartRender, 8)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("cpu_smart_render_argb32_1920x1080", CpuSmartRender, 32)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("gpu_path_1920x1080", GpuPath)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    Ratios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
