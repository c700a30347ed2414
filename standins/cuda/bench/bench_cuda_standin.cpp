// The CUDA stand-in's launch path against plain memcpy: a 1920 x 1080 RGBA
// float frame copied by a kernel (between buffers, and texture to surface)
// and by as many host threads as the stand-in's pool has, each copying one
// slice with memcpy; and the cost of launching an empty kernel, as one block
// and as a whole frame's grid. Compare the times of one run with each other.
#include <benchmark/benchmark.h>
#include <cuda.h>
#include <cuda_runtime.h>

#include <cstring>
#include <vector>

#include "ParallelCopy.h"
#include "vorlance_standin/config.h"

namespace {

constexpr int width = 1920, height = 1080;
// A pixel is four floats of 4 bytes, hence 16; the frame comes to 33,177,600 bytes.
constexpr std::size_t frame_bytes = std::size_t{width} * height * 16;

// Creates everything the benchmarks share. The order matters: the driver is initialised first,
// then the context is made current, and only then can the module be loaded and memory allocated.
struct Setup {
    CUcontext context = nullptr;
    CUmodule module = nullptr;
    CUfunction copy_buffer = nullptr, copy_texture = nullptr, empty = nullptr;
    void* src = nullptr;
    void* dst = nullptr;
    cudaArray_t src_array = nullptr, dst_array = nullptr;
    cudaTextureObject_t texture = 0;
    cudaSurfaceObject_t surface = 0;

    Setup() {
        cuInit(0);
        cuCtxCreate(&context, nullptr, 0, 0);
        cuModuleLoad(&module, VRLN_BENCH_MODULE);
        cuModuleGetFunction(&copy_buffer, module, "kernel_copy_buffer");
        cuModuleGetFunction(&copy_texture, module, "kernel_copy_texture");
        cuModuleGetFunction(&empty, module, "kernel_empty");
        cudaMalloc(&src, frame_bytes);
        cudaMalloc(&dst, frame_bytes);
        std::vector<float> host(frame_bytes / 4);
        // The pattern repeats every 977 floats, which does not divide a row of 7680, so
        // neighbouring rows differ: the second one starts at 841.
        for (std::size_t i = 0; i < host.size(); ++i) host[i] = static_cast<float>(i % 977);
        cudaMemcpy(src, host.data(), frame_bytes, cudaMemcpyHostToDevice);
        cudaMemset(dst, 0, frame_bytes);
        const auto desc = cudaCreateChannelDesc<float4>();
        // An array must be created with this flag before a surface object can be bound to it, as
        // happens with `dst_array` below.
        cudaMallocArray(&src_array, &desc, width, height, cudaArraySurfaceLoadStore);
        cudaMallocArray(&dst_array, &desc, width, height, cudaArraySurfaceLoadStore);
        cudaMemcpy2DToArray(src_array, 0, 0, host.data(), width * 16, width * 16, height, cudaMemcpyHostToDevice);
        cudaMemcpy2DToArray(dst_array, 0, 0, host.data(), width * 16, width * 16, height, cudaMemcpyHostToDevice);
        cudaResourceDesc r{};
        r.resType = cudaResourceTypeArray;
        r.res.array.array = src_array;
        cudaTextureDesc t{};
        // Point filtering and element reads return the stored floats unchanged, so the texture
        // kernel does a plain copy.
        t.filterMode = cudaFilterModePoint;
        t.readMode = cudaReadModeElementType;
        cudaCreateTextureObject(&texture, &r, &t, nullptr);
        r.res.array.array = dst_array;
        cudaCreateSurfaceObject(&surface, &r);
    }
};

// Built on the first call and then shared. The benchmarks call it before their timed loop, so this
// work is not measured.
Setup& setup() {
    static Setup s;
    return s;
}

// Rounds the grid up to cover the frame with 16 x 16 blocks: 120 across and 68 down. The last row
// of blocks reaches 8 lines past the height of 1080.
void launch_frame(benchmark::State& state, CUfunction f, void** params) {
    for (auto _ : state) {
        if (cuLaunchKernel(f, (width + 15) / 16, (height + 15) / 16, 1, 16, 16, 1, 0, nullptr, params, nullptr) !=
            CUDA_SUCCESS) {
            // The loop has to be left after this call, so the function returns without setting a
            // byte count.
            state.SkipWithError("launch failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_bytes));
}

void BM_MemcpyThreads(benchmark::State& state) {
    auto& s = setup();
    vorlance::bench::ParallelCopy copy(vorlance_standin::worker_count(), s.src, s.dst, frame_bytes);
    for (auto _ : state) copy.run();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_bytes));
    state.counters["threads"] = copy.threads();
}
// The copying is done by other threads, so the main thread's CPU time would not show its cost.
BENCHMARK(BM_MemcpyThreads)->UseRealTime();

void BM_KernelCopyBuffer(benchmark::State& state) {
    auto& s = setup();
    int w = width, h = height;
    // Holds the addresses of the arguments, in the kernel's parameter order.
    void* params[] = {&s.src, &s.dst, &w, &h};
    launch_frame(state, s.copy_buffer, params);
}
BENCHMARK(BM_KernelCopyBuffer)->UseRealTime();

void BM_KernelCopyTexture(benchmark::State& state) {
    auto& s = setup();
    int w = width, h = height;
    void* params[] = {&s.texture, &s.surface, &w, &h};
    launch_frame(state, s.copy_texture, params);
}
BENCHMARK(BM_KernelCopyTexture)->UseRealTime();

void BM_EmptyLaunchOneBlock(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) cuLaunchKernel(s.empty, 1, 1, 1, 16, 16, 1, 0, nullptr, nullptr, nullptr);
}
BENCHMARK(BM_EmptyLaunchOneBlock)->UseRealTime();

// Launches 120 x 68 = 8160 blocks that do nothing; set against the single block above, this shows
// the cost per block.
void BM_EmptyLaunchFrameGrid(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state)
        cuLaunchKernel(s.empty, (width + 15) / 16, (height + 15) / 16, 1, 16, 16, 1, 0, nullptr, nullptr, nullptr);
}
BENCHMARK(BM_EmptyLaunchFrameGrid)->UseRealTime();

}  // namespace
