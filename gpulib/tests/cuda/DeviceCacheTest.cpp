// The CUDA device cache and contexts over the stand-in's simulated devices.
// Each test configures the devices it needs before it makes a cache.

#include <gtest/gtest.h>

#include <cuda.h>
#include <cuda_runtime.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/QueueRelease.h"
#include "vorlance/gpu/cuda/Context.h"
#include "vorlance_standin/config.h"

namespace {

using vorlance::gpu_device_cache;

vorlance_standin::DeviceConfig device(int multiprocessors, const char* name = "Vorlance CPU stand-in") {
    vorlance_standin::DeviceConfig config;
    config.multiprocessor_count = multiprocessors;
    config.name = name;
    return config;
}

CUcontext current_context() {
    CUcontext context = nullptr;
    (void)cuCtxGetCurrent(&context);
    return context;
}

// A context of its own and a stream in it, made as a host application makes
// them, for tests that destroy both while the library still has a record of
// the stream. Its release is published at the end, as its owner does, so that
// a stream made later at the same address does not find the dead context.
struct OwnStream {
    CUcontext context = nullptr;
    CUstream stream = nullptr;

    OwnStream() {
        vorlance_standin::configure_devices({device(16)});
        EXPECT_EQ(cuInit(0), CUDA_SUCCESS);
        EXPECT_EQ(cuCtxCreate(&context, nullptr, 0, 0), CUDA_SUCCESS);
        EXPECT_EQ(cuStreamCreate(&stream, 0), CUDA_SUCCESS);
        CUcontext popped = nullptr;
        EXPECT_EQ(cuCtxPopCurrent(&popped), CUDA_SUCCESS);
    }
    ~OwnStream() { vorlance::publish_queue_release(stream); }
    OwnStream(const OwnStream&) = delete;
    OwnStream& operator=(const OwnStream&) = delete;
};

TEST(CudaDeviceCache, MachineWithoutDevicesHasNothingToLend) {
    vorlance_standin::configure_devices({});
    gpu_device_cache cache;
    EXPECT_TRUE(cache.get_device_list().empty());
    EXPECT_EQ(cache.get_default_device(), nullptr);
    EXPECT_EQ(cache.get_default_command_queue(), nullptr);
    EXPECT_EQ(cache.get_command_queue(0), nullptr);
    EXPECT_EQ(cache.get_device(0), nullptr);
    EXPECT_EQ(vorlance::get_gpu_device_id(nullptr), UINT64_MAX);
    EXPECT_EQ(vorlance::get_gpu_device_name(nullptr), "");
}

TEST(CudaDeviceCache, DefaultDeviceHasTheMostMultiprocessorsFirstOfEquals) {
    struct Case {
        std::vector<int> multiprocessors;
        uint64_t expected;
    };
    const Case cases[] = {
        {{28, 28}, 0}, {{20, 28}, 1}, {{28, 20}, 0}, {{8, 30, 30}, 1}, {{0, 0}, 0}, {{16}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.multiprocessors));
        std::vector<vorlance_standin::DeviceConfig> devices;
        for (size_t i = 0; i < c.multiprocessors.size(); ++i) {
            devices.push_back(device(c.multiprocessors[i], ("device " + std::to_string(i)).c_str()));
        }
        vorlance_standin::configure_devices(devices);
        gpu_device_cache cache;
        const void* chosen = cache.get_default_device();
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(vorlance::get_gpu_device_id(chosen), c.expected);
        EXPECT_EQ(vorlance::get_gpu_device_name(chosen), "device " + std::to_string(c.expected));
        EXPECT_EQ(chosen, cache.get_device(c.expected));
        const void* queue = cache.get_default_command_queue();
        ASSERT_NE(queue, nullptr);
        EXPECT_EQ(vorlance::cuda::Context(queue).get_device_id(), static_cast<CUdevice>(c.expected));
    }
}

TEST(CudaDeviceCache, ListsEveryItemAsAGpu) {
    vorlance_standin::configure_devices({device(10, "first"), device(12, "second")});
    gpu_device_cache cache;
    const std::vector<const void*> all = cache.get_device_list();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(vorlance::get_gpu_device_name(all[0]), "first");
    EXPECT_EQ(vorlance::get_gpu_device_name(all[1]), "second");
    EXPECT_EQ(cache.get_device_list(vorlance::device_type_gpu), all);
    EXPECT_EQ(cache.get_device_list(vorlance::device_type_gpu | vorlance::device_type_other), all);
    EXPECT_TRUE(cache.get_device_list(vorlance::device_type_cpu).empty());
    EXPECT_TRUE(cache.get_device_list(vorlance::device_type_other).empty());
    EXPECT_EQ(cache.get_device(2), nullptr);
    EXPECT_EQ(cache.get_command_queue(2), nullptr);
}

// The grown pool lists the device once per pool; get_device keeps the first.
TEST(CudaDeviceCache, GrownPoolsAreListedAsDevicesOfTheirOwn) {
    vorlance_standin::configure_devices({device(16)});
    const CUcontext before = current_context();
    gpu_device_cache cache;
    // Making the pools leaves the caller's context stack as it was.
    EXPECT_EQ(current_context(), before);
    for (int i = 0; i < 17; ++i) ASSERT_NE(cache.get_command_queue(0), nullptr);
    EXPECT_EQ(current_context(), before);
    const std::vector<const void*> items = cache.get_device_list();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(vorlance::get_gpu_device_id(items[1]), 0u);
    EXPECT_EQ(cache.get_device(0), items[0]);
}

TEST(CudaDeviceCache, DestroyingTheCacheReleasesItsQueues) {
    vorlance_standin::configure_devices({device(16)});
    CUstream queue = nullptr;
    {
        gpu_device_cache cache;
        queue = static_cast<CUstream>(const_cast<void*>(cache.get_command_queue(0)));
        CUcontext context = nullptr;
        ASSERT_EQ(cuStreamGetCtx(queue, &context), CUDA_SUCCESS);
    }
    CUcontext context = nullptr;
    EXPECT_EQ(cuStreamGetCtx(queue, &context), CUDA_ERROR_INVALID_HANDLE);
}

// The queue and context that the program's cache lent in the exit test below,
// looked up again after the cache is gone.
CUstream exit_queue = nullptr;
CUcontext exit_context = nullptr;

// Registered before the program's cache is made, so it runs after the cache is
// destroyed at exit: the queue and its context must be gone by then (a cache
// that was never destroyed would leave both).
void check_cache_released_at_exit() {
    CUcontext context = nullptr;
    if (cuStreamGetCtx(exit_queue, &context) != CUDA_ERROR_INVALID_HANDLE) std::_Exit(2);
    if (cuCtxPushCurrent(exit_context) != CUDA_ERROR_INVALID_CONTEXT) std::_Exit(3);
}

// A program that uses the process-wide cache ends cleanly: the cache is
// destroyed at exit, after the queue records made after it (the first context
// of a queue makes them) and after the driver's per-thread state of the main
// thread is gone, and still finds both. Run in a fresh process, so that the
// cache and the records are made in that order.
TEST(CudaDeviceCache, ProgramCacheIsDestroyedCleanlyAtExit) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            vorlance_standin::configure_devices({device(16)});
            std::atexit(check_cache_released_at_exit);
            const void* queue = gpu_device_cache::instance().get_default_command_queue();
            if (queue == nullptr) std::_Exit(4);
            exit_queue = static_cast<CUstream>(const_cast<void*>(queue));
            exit_context = vorlance::cuda::Context(queue).get_command_context();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(CudaContext, ReadsTheLimitsOfTheQueuesDevice) {
    struct Case {
        int major;
        bool half_texture;
    };
    for (const Case c : {Case{4, false}, Case{5, true}, Case{8, true}}) {
        SCOPED_TRACE(c.major);
        vorlance_standin::DeviceConfig config = device(16);
        config.major = c.major;
        config.max_threads_per_block = 512;
        config.max_threads_dim = {512, 256, 32};
        config.max_texture_1d = 4096;
        config.max_texture_2d = {8192, 4096};
        config.max_texture_3d = {100, 200, 300};
        vorlance_standin::configure_devices({config});
        gpu_device_cache cache;
        const vorlance::cuda::Context context(cache.get_command_queue(0));
        EXPECT_EQ(context.has_half_texture(), c.half_texture);
        EXPECT_EQ(context.get_max_threads_per_block(), 512u);
        EXPECT_EQ(context.get_device_ref().max_block_dims[1], 256);
        using vorlance::TextureDesc;
        const auto d1 = context.get_max_texture_size(TextureDesc::i1d);
        const auto d2 = context.get_max_texture_size(TextureDesc::i2d);
        const auto d3 = context.get_max_texture_size(TextureDesc::i3d);
        const auto other = context.get_max_texture_size(static_cast<TextureDesc::Type>(7));
        EXPECT_EQ((std::vector<size_t>{d1.width, d1.height, d1.depth}), (std::vector<size_t>{4096, 1, 1}));
        EXPECT_EQ((std::vector<size_t>{d2.width, d2.height, d2.depth}), (std::vector<size_t>{8192, 4096, 1}));
        EXPECT_EQ((std::vector<size_t>{d3.width, d3.height, d3.depth}), (std::vector<size_t>{100, 200, 300}));
        EXPECT_EQ((std::vector<size_t>{other.width, other.height, other.depth}), (std::vector<size_t>{1, 1, 1}));

        size_t total = 0;
        size_t free = 0;
        context.get_mem_info(&total, &free);
        EXPECT_EQ(total, config.total_memory);
        EXPECT_LE(free, total);
        cudaDeviceProp properties{};
        context.get_device_info(properties);
        EXPECT_EQ(properties.major, c.major);
    }
}

// The second context of a queue copies the record of the first and asks the
// driver nothing: it still works after the stream itself is gone.
TEST(CudaContext, SecondContextOfAQueueCopiesTheCachedRecord) {
    const OwnStream made;
    ASSERT_NE(made.stream, nullptr);
    const CUcontext own = made.context;
    const CUstream stream = made.stream;

    const vorlance::cuda::Context first(stream);
    EXPECT_EQ(first.get_command_context(), own);
    ASSERT_EQ(cuStreamDestroy(stream), CUDA_SUCCESS);
    const vorlance::cuda::Context second(stream);
    EXPECT_EQ(second.get_command_context(), own);
    EXPECT_EQ(second.get_device_id(), first.get_device_id());
    EXPECT_EQ(cuCtxDestroy(own), CUDA_SUCCESS);
}

// A stream's release notice drops its record: the handle is asked of the
// driver again, which no longer knows it, and a stream made later, at the
// same address or not, is given its own context.
TEST(CudaContext, AReleasedStreamsRecordGoesWithItsNotice) {
    auto made = std::make_unique<OwnStream>();
    const CUcontext first_context = made->context;
    const CUstream first_stream = made->stream;
    EXPECT_EQ(vorlance::cuda::Context(first_stream).get_command_context(), first_context);

    vorlance::publish_queue_release(first_stream);
    ASSERT_EQ(cuStreamDestroy(first_stream), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxDestroy(first_context), CUDA_SUCCESS);
    made->stream = nullptr;
    EXPECT_THROW(vorlance::cuda::Context{first_stream}, std::runtime_error);

    const OwnStream again;
    EXPECT_EQ(vorlance::cuda::Context(again.stream).get_command_context(), again.context);
}

TEST(CudaContext, UnknownQueueFailsWithTheDriverCallAndLeavesTheStackAlone) {
    vorlance_standin::configure_devices({device(16)});
    gpu_device_cache cache;  // initialises the driver as a program's first use does
    const CUcontext before = current_context();
    int not_a_stream = 0;
    try {
        vorlance::cuda::Context context(&not_a_stream);
        FAIL() << "a context of an unknown queue was made";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("CUDA error at src/platforms/cuda/Context:", 0), 0u) << text;
        const std::string tail =
            " 400(cudaErrorInvalidResourceHandle), kernel: ; : "
            "cuStreamGetCtx(get_cu_command_queue(), &device_ref_.context)";
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    }
    EXPECT_EQ(current_context(), before);
}

TEST(CudaContext, PushAndPopMakeTheQueuesContextCurrent) {
    vorlance_standin::configure_devices({device(16)});
    gpu_device_cache cache;
    const vorlance::cuda::Context context(cache.get_command_queue(0));
    const CUcontext before = current_context();
    {
        vorlance::cuda::CurrentContext current(context);
        EXPECT_EQ(current_context(), context.get_command_context());
    }
    EXPECT_EQ(current_context(), before);
    // A pop with nothing pushed is refused and reported.
    while (current_context() != nullptr) {
        CUcontext popped = nullptr;
        ASSERT_EQ(cuCtxPopCurrent(&popped), CUDA_SUCCESS);
    }
    EXPECT_THROW(context.pop_context(), std::runtime_error);
}

// The scope for work that must not throw (freeing memory, the memory query)
// makes the context current while it lives; once the context is gone it
// pushes nothing, pops nothing and the memory query answers 0 and 0.
TEST(CudaContext, QuietScopeDoesNothingWhenTheContextIsGone) {
    const OwnStream made;
    ASSERT_NE(made.stream, nullptr);
    const CUcontext own = made.context;
    const vorlance::cuda::Context context(made.stream);
    const CUcontext before = current_context();
    {
        vorlance::cuda::CurrentContext current(context, std::nothrow);
        EXPECT_TRUE(current.active());
        EXPECT_EQ(current_context(), own);
    }
    EXPECT_EQ(current_context(), before);

    ASSERT_EQ(cuCtxDestroy(own), CUDA_SUCCESS);
    {
        vorlance::cuda::CurrentContext current(context, std::nothrow);
        EXPECT_FALSE(current.active());
        EXPECT_EQ(current_context(), before);
    }
    EXPECT_EQ(current_context(), before);
    size_t total = 1;
    size_t free = 1;
    context.get_mem_info(&total, &free);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(free, 0u);
    EXPECT_EQ(current_context(), before);
}

}  // namespace
