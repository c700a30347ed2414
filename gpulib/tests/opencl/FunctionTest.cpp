// What is the OpenCL backend's own about launches: the work-group geometry,
// the runtime's texts for arguments it refuses, kernels shared per queue and
// context, and the wait.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "OpenClTestSupport.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/common/Function.h"
#include "vorlance/gpu/opencl/Context.h"
#include "vorlance/gpu/opencl/Launch.h"

namespace vorlance::opencl {
namespace {

using testing::error_of;

// Gives the tests the shared state of a function.
class ProbeFunction : public vorlance::Function {
public:
    using vorlance::Function::Function;
    const impl::Function& backend() const { return *function_impl_; }
    cl_kernel kernel() const { return static_cast<cl_kernel>(backend().kernel().handle); }
};

class OpenClFunction : public testing::QueueTest {
protected:
    std::shared_ptr<ProbeFunction> make(const std::string& name, bool wait = true) {
        return std::make_shared<ProbeFunction>(queue_, name, wait, test::probe_library());
    }
};

TEST(OpenClLaunchGeometry, BlockAndGridFollowTheWorkGroupLimit) {
    struct Case {
        size_t m, w, h, d;
        size_t bw, bh, gw, gh, gd, tig;
    };
    const Case cases[] = {
        {256, 1920, 1080, 1, 16, 16, 1920, 1088, 1, 8160},
        {1024, 1920, 1080, 1, 64, 16, 1920, 1088, 1, 2040},
        {8192, 1920, 1080, 1, 256, 32, 2048, 1088, 1, 272},
        {4096, 1920, 1080, 1, 128, 32, 1920, 1088, 1, 510},  // PoCL's limit
        {64, 100, 10, 1, 16, 4, 112, 12, 1, 21},
        {256, 33, 33, 33, 16, 16, 48, 48, 33, 9},
        {256, 4096, 1, 1, 16, 16, 4096, 16, 1, 256},
        {256, 1, 1, 1, 16, 16, 16, 16, 1, 1},
        {257, 1, 1, 1, 16, 16, 16, 16, 1, 1},
        {1025, 1, 1, 1, 32, 32, 32, 32, 1, 1},
        // Limits below 16 keep every block dimension at least 1.
        {8, 20, 3, 1, 8, 1, 24, 3, 1, 9},
        {1, 5, 2, 1, 1, 1, 5, 2, 1, 10},
    };
    for (const Case& c : cases) {
        const auto s = compute_size_for(c.m, c.w, c.h, c.d);
        const std::string at = "m " + std::to_string(c.m) + ", " + std::to_string(c.w) + " x " + std::to_string(c.h);
        EXPECT_EQ(s.block.width, c.bw) << at;
        EXPECT_EQ(s.block.height, c.bh) << at;
        EXPECT_EQ(s.block.depth, 1u) << at;
        EXPECT_LE(s.block.width * s.block.height, c.m) << at;
        EXPECT_EQ(s.grid.width, c.gw) << at;
        EXPECT_EQ(s.grid.height, c.gh) << at;
        EXPECT_EQ(s.grid.depth, c.gd) << at;
        EXPECT_EQ(s.threads_in_grid, c.tig) << at;
    }
}

TEST(OpenClLaunchGeometry, WorkDimensionFromGridAndBlock) {
    using CS = vorlance::CommandEncoder::ComputeSize;
    EXPECT_EQ(work_dimension(CS{{1024, 1, 1}, {16, 1, 1}, 0}), 1u);
    EXPECT_EQ(work_dimension(CS{{1024, 16, 1}, {16, 16, 1}, 0}), 2u);
    EXPECT_EQ(work_dimension(CS{{1024, 1, 1}, {16, 16, 1}, 0}), 2u);
    EXPECT_EQ(work_dimension(CS{{48, 48, 33}, {16, 16, 1}, 0}), 3u);
    EXPECT_EQ(work_dimension(CS{{16, 16, 1}, {16, 16, 2}, 0}), 3u);
}

TEST_F(OpenClFunction, LimitsAndCountsComeFromTheRuntimeOnce) {
    auto echo = make("probe_echo");
    EXPECT_EQ(echo->backend().kernel().parameter_sizes.size(), 13u);
    size_t limit = 0;
    clGetKernelWorkGroupInfo(echo->kernel(), Context(queue_).get_device_id(), CL_KERNEL_WORK_GROUP_SIZE, sizeof limit,
                             &limit, nullptr);
    EXPECT_EQ(echo->get_block_max_size(), limit);
    EXPECT_EQ(echo->ask_compute_size(1920, 1080, 1).block.width, compute_size_for(limit, 1920, 1080, 1).block.width);
    EXPECT_EQ(make("probe_fill")->backend().kernel().parameter_sizes.size(), 3u);
}

// Kernel arguments beyond the parameters and of sizes the parameters cannot
// take fail in the runtime's words, by the kind of argument.
TEST_F(OpenClFunction, RefusedArgumentsAreNamedAsTheRuntimeNamesThem) {
    auto echo = make("probe_echo");
    auto bind = [&](const std::function<void(vorlance::CommandEncoder&)>& binding) {
        return error_of([&] {
            echo->execute([&](vorlance::CommandEncoder& e) {
                binding(e);
                return vorlance::CommandEncoder::Size{1, 1, 1};
            });
        });
    };
    TextureDesc desc;
    desc.width = desc.height = 4;
    const auto texture = TextureHolder::Make(queue_, desc);
    const auto buffer = vorlance::MemoryHolder::Make(queue_, size_t{16});
    EXPECT_EQ(bind([](auto& e) { e.set(2.0f, 40); }),
              "Unable to pass to kernel probe_echo bytes at index: 40, error code: -49");
    EXPECT_EQ(bind([&](auto& e) { e.set(texture, 13); }),
              "Unable to pass to kernel probe_echo the texture buffer at index: 13");
    EXPECT_EQ(bind([&](auto& e) { e.set(buffer, 20); }),
              "Unable to pass to kernel probe_echo the memory object at index: 20");
    // A size the parameter cannot take (16 bytes for a float2, 2 for a uint,
    // 12 for a float3, which occupies four lanes; PoCL itself would let the
    // last pass) is refused as it is bound, in the runtime's words.
    const float floats[16] = {1, 2, 3};
    EXPECT_EQ(bind([&](auto& e) { e.set(floats, 16, 5); }),
              "Unable to pass to kernel probe_echo bytes at index: 5, error code: -51");
    EXPECT_EQ(bind([&](auto& e) { e.set(floats, 2, 1); }),
              "Unable to pass to kernel probe_echo bytes at index: 1, error code: -51");
    EXPECT_EQ(bind([&](auto& e) { e.set(floats, 12, 6); }),
              "Unable to pass to kernel probe_echo bytes at index: 6, error code: -51");
}

TEST_F(OpenClFunction, KernelsAreSharedPerQueueAndFailuresAreNotCached) {
    auto a = make("probe_fill");
    auto b = make("probe_fill");
    EXPECT_EQ(a->kernel(), b->kernel());
    EXPECT_EQ(a->get_name(), "probe_fill");
    EXPECT_EQ(a->get_library_path(), test::probe_library());

    vorlance::gpu_device_cache cache;
    const void* other_queue = cache.get_default_command_queue();
    auto c = std::make_shared<ProbeFunction>(other_queue, "probe_fill", true, test::probe_library());
    EXPECT_NE(c->kernel(), a->kernel());

    // Not an entry point of the program: the failure repeats on every construction.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(error_of([&] { make("no_such_kernel"); }), "Unable to create kernel for: no_such_kernel");
    }
    EXPECT_EQ(error_of([&] { std::make_shared<ProbeFunction>(queue_, "k", true, "missing/source.cl"); }),
              "could not find embedded opencl code for 'missing/source.cl' error: kernel source is not found");
}

// The record of a queue of one context that reports the handle of another
// context's queue, as a runtime does that hands out a released queue's
// address again.
class ReusedAddress final : public Context {
public:
    ReusedAddress(const void* real_queue, const void* reported) : Context(real_queue), reported_(reported) {}
    const void* get_command_queue() const override { return reported_; }

private:
    const void* reported_;
};

// A queue handle that the runtime hands out again for another context must not
// be served the kernels of the first one: the caches key by queue and context.
TEST(OpenClFunctionCache, ReusedQueueAddressOfAnotherContextGetsItsOwnKernel) {
    const void* first = test::queue();
    const impl::Function earlier(driver::open_queue(first), "probe_fill", test::probe_library());

    vorlance::gpu_device_cache cache;
    for (int i = 0; i < 16; ++i) cache.get_default_command_queue();
    const void* second = cache.get_default_command_queue();  // a queue of a second context
    const auto record = std::make_shared<ReusedAddress>(second, first);
    ASSERT_NE(record->get_context_handle(), Context(first).get_context_handle());
    const impl::Function later(record, "probe_fill", test::probe_library());

    cl_context kernel_context = nullptr;
    clGetKernelInfo(static_cast<cl_kernel>(later.kernel().handle), CL_KERNEL_CONTEXT, sizeof kernel_context,
                    &kernel_context, nullptr);
    EXPECT_EQ(kernel_context, Context(second).get_context());
    EXPECT_NE(later.kernel().handle, earlier.kernel().handle);
}

// With the wait flag a launch returns after the kernel has run: its results
// are in the host memory that a buffer of this kind shares with PoCL, with no
// read or finish in between.
TEST_F(OpenClFunction, WaitFlagReturnsAfterTheKernelHasRun) {
    constexpr size_t count = 1 << 16;
    constexpr uint32_t rounds = 500;
    alignas(4096) static uint32_t host[count];
    std::fill(std::begin(host), std::end(host), 0u);
    cl_int code = CL_SUCCESS;
    cl_mem buffer = clCreateBuffer(Context(queue_).get_context(), CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, sizeof host,
                                   host, &code);
    ASSERT_EQ(code, CL_SUCCESS);
    const auto wrapped = vorlance::MemoryHolder::Make(queue_, static_cast<const void*>(buffer));
    auto slow = make("probe_slow_sum", true);
    EXPECT_TRUE(slow->get_wait_completed());
    slow->execute([&](vorlance::CommandEncoder& e) {
        e.set(wrapped, 0);
        e.set(static_cast<uint32_t>(count), 1);
        e.set(rounds, 2);
        return vorlance::CommandEncoder::Size{count, 1, 1};
    });
    for (size_t i : {size_t(0), count / 2, count - 1}) {
        uint32_t v = uint32_t(i);
        for (uint32_t r = 0; r < rounds; ++r) v = v * 1664525u + 1013904223u;
        EXPECT_EQ(host[i], v) << i;
    }
    clFinish(static_cast<cl_command_queue>(const_cast<void*>(queue_)));
    clReleaseMemObject(buffer);
}

}  // namespace
}  // namespace vorlance::opencl
