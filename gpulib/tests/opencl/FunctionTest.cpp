#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OpenClTestSupport.h"
#include "ProbeKernels.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/StreamSpace.h"
#include "vorlance/gpu/opencl/DeviceCache.h"
#include "vorlance/gpu/opencl/Function.h"

namespace vorlance::opencl {
namespace {

using testing::probe_library_path;

// Gives the tests the backend state of a function.
class ProbeFunction : public vorlance::Function {
public:
    using vorlance::Function::Function;
    impl::Function& backend() const { return *function_impl_; }
};

using testing::error_of;

class OpenClFunction : public testing::QueueTest {
protected:
    void SetUp() override {
        QueueTest::SetUp();
        ASSERT_NE(queue_, nullptr);
    }
    std::shared_ptr<ProbeFunction> make(const std::string& name, bool wait = true) {
        return std::make_shared<ProbeFunction>(queue_, name, wait, probe_library_path);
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
        const auto s = CommandEncoder::compute_size_for(c.m, c.w, c.h, c.d);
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
    EXPECT_EQ(impl::Function::work_dimension(CS{{1024, 1, 1}, {16, 1, 1}, 0}), 1u);
    EXPECT_EQ(impl::Function::work_dimension(CS{{1024, 16, 1}, {16, 16, 1}, 0}), 2u);
    EXPECT_EQ(impl::Function::work_dimension(CS{{1024, 1, 1}, {16, 16, 1}, 0}), 2u);
    EXPECT_EQ(impl::Function::work_dimension(CS{{48, 48, 33}, {16, 16, 1}, 0}), 3u);
    EXPECT_EQ(impl::Function::work_dimension(CS{{16, 16, 1}, {16, 16, 2}, 0}), 3u);
}

TEST_F(OpenClFunction, EveryArgumentReachesTheDeviceInItsLayout) {
    auto echo = make("probe_echo");
    TextureDesc desc;
    desc.width = 10;
    desc.height = 1;
    desc.pixel_format = TextureDesc::rgba32uint;
    desc.type = TextureDesc::i1d;
    auto out = TextureHolder::Make(queue_, desc);

    math::float4x4 m;
    for (unsigned i = 0; i < 16; ++i) m(i % 4, i / 4) = float(i) + 0.5f;  // storage order i
    auto bind_all = [&](bool flag) {
        return [&, flag](vorlance::CommandEncoder& e) {
            e.set(out, 0);
            e.set(uint32_t{7}, 1);
            e.set(-3, 2);
            e.set(2.5f, 3);
            e.set(flag, 4);
            e.set(math::float2{1.0f, 2.0f}, 5);
            e.set(math::float3{1.0f, 2.0f, 3.0f}, 6);
            e.set(math::float4{4.0f, 5.0f, 6.0f, 7.0f}, 7);
            e.set(math::int3{-1, 0, 9}, 8);
            e.set(math::uint3{10u, 11u, 12u}, 9);
            e.set(math::bool3{true, false, true}, 10);
            e.set(math::int2{-5, 5}, 11);
            e.set(m, 12);
            return vorlance::CommandEncoder::Size{1, 1, 1};
        };
    };
    echo->execute(bind_all(true));
    std::vector<uint32_t> w(40);
    ASSERT_FALSE(out->get_bytes(w.data(), w.size() * 4));
    auto f = [](float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return u;
    };
    const std::vector<uint32_t> expected_head = {
        7u,   uint32_t(-3), f(2.5f), 1u, f(1), f(2), f(1), f(2), f(3), f(4), f(5),         f(6),
        f(7), uint32_t(-1), 0u,      9u, 10u,  11u,  12u,  1u,   0u,   1u,   uint32_t(-5), 5u};
    EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 24), expected_head);
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(w[24 + i], f(float(i) + 0.5f)) << "matrix element " << i;

    // false binds a 32-bit 0 in the same slot. Every launch binds all its
    // arguments again: what an earlier launch set does not count.
    echo->execute(bind_all(false));
    ASSERT_FALSE(out->get_bytes(w.data(), w.size() * 4));
    EXPECT_EQ(w[3], 0u);
    EXPECT_EQ(w[0], 7u);
}

TEST_F(OpenClFunction, BindingErrorsNameTheKernelAndTheIndex) {
    auto echo = make("probe_echo");
    auto& encoder = *echo->backend().encoder();
    const float floats[16] = {1, 2, 3};
    EXPECT_EQ(error_of([&] { encoder.set(nullptr, 16, 2); }),
              "Unable to pass to kernel probe_echo the memory object at index: 2");
    // A size the parameter cannot take (16 bytes for a float2) is the runtime's
    // CL_INVALID_ARG_SIZE. PoCL lets 12 bytes pass for a 16-byte three- or
    // four-lane vector, so the narrower parameter is the one tried here.
    EXPECT_EQ(error_of([&] { encoder.set(floats, 16, 5); }),
              "Unable to pass to kernel probe_echo bytes at index: 5, error code: -51");
    EXPECT_EQ(error_of([&] { encoder.set(floats, 2, 1); }),
              "Unable to pass to kernel probe_echo bytes at index: 1, error code: -51");
    EXPECT_EQ(error_of([&] { encoder.set(std::shared_ptr<TextureHolder>(), 0); }),
              "Unable to pass to kernel probe_echo the memory object at index: 0");
    // Indices the kernel does not declare are refused before the runtime is
    // asked, naming the count; probe_echo declares 13 arguments (0 to 12).
    EXPECT_EQ(echo->backend().argument_count(), 13u);
    EXPECT_EQ(error_of([&] { encoder.set(2.0f, 40); }),
              "Argument 40 of kernel probe_echo is not declared: the kernel takes 13 arguments");
    EXPECT_EQ(error_of([&] { encoder.set(uint32_t{1}, 13); }),
              "Argument 13 of kernel probe_echo is not declared: the kernel takes 13 arguments");
    EXPECT_EQ(error_of([&] { encoder.set(std::shared_ptr<vorlance::TextureHolder>(), 13); }),
              "Argument 13 of kernel probe_echo is not declared: the kernel takes 13 arguments");
    EXPECT_EQ(error_of([&] { encoder.set(std::shared_ptr<vorlance::MemoryHolder>(), 20); }),
              "Argument 20 of kernel probe_echo is not declared: the kernel takes 13 arguments");
    EXPECT_EQ(error_of([&] { encoder.set(1.0f, -1); }),
              "Unable to bind argument -1 of kernel probe_echo: the index is negative");
    EXPECT_EQ(error_of([&] { encoder.set(math::float4x4{}, 12); }), "no error") << "the last declared index binds";
    EXPECT_EQ(make("probe_fill")->backend().argument_count(), 2u);

    CommandEncoder null_kernel(nullptr, echo->get_name(), nullptr, 0);
    EXPECT_EQ(error_of([&] { null_kernel.set(1.0f, 0); }), "Unable to pass bytes to null kernel probe_echo");
    EXPECT_EQ(error_of([&] { null_kernel.set(std::shared_ptr<TextureHolder>(), 0); }),
              "Unable to pass texture to null kernel probe_echo");
}

TEST_F(OpenClFunction, KernelsAreSharedPerQueueAndFailuresAreNotCached) {
    auto a = make("probe_fill");
    auto b = make("probe_fill");
    EXPECT_EQ(a->backend().kernel(), b->backend().kernel());
    EXPECT_EQ(a->get_name(), "probe_fill");
    EXPECT_EQ(a->get_library_path(), probe_library_path);

    const void* other_queue = cache_.get_default_command_queue();
    auto c = std::make_shared<ProbeFunction>(other_queue, "probe_fill", true, probe_library_path);
    EXPECT_NE(c->backend().kernel(), a->backend().kernel());

    // Not an entry point of the program: the failure repeats on every construction.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(error_of([&] { make("no_such_kernel"); }), "Unable to create kernel for: no_such_kernel");
    }
    EXPECT_EQ(error_of([&] { std::make_shared<ProbeFunction>(queue_, "k", true, "missing/source.cl"); }),
              "could not find embedded opencl code for 'missing/source.cl' error: kernel source is not found");
}

TEST_F(OpenClFunction, LaunchCoversTheExtentAndRefusesAnEmptyBlock) {
    auto fill = make("probe_fill");
    EXPECT_EQ(fill->get_block_max_size(), fill->backend().encoder()->get_block_max_size());
    auto target = TextureDesc{37, 5, 1, 4, TextureDesc::rgba32float, TextureDesc::i2d, 1, ""}.make(queue_);
    EXPECT_THROW(fill->execute(vorlance::Function::Binder()), std::bad_function_call);
    // The function lock was released: the next launch goes through.
    fill->execute([&](vorlance::CommandEncoder& e) {
        e.set(target, 0);
        e.set(0.5f, 1);
        return vorlance::CommandEncoder::Size{37, 5, 1};
    });
    std::vector<float> texels;
    ASSERT_FALSE(target->get_bytes(texels));
    const auto geometry = fill->ask_compute_size(37, 5, 1);
    for (size_t y = 0; y < 5; ++y) {
        for (size_t x = 0; x < 37; ++x) {
            const float* t = &texels[(y * 37 + x) * 4];
            ASSERT_EQ(t[0], x * 0.5f);
            ASSERT_EQ(t[1], y * 0.5f);
            ASSERT_EQ(t[2], float(geometry.grid.width));
            ASSERT_EQ(t[3], float(geometry.block.width));
        }
    }
}

// Arguments stay set on the shared cl_kernel between launches, so a launch
// that leaves one out would run with whatever an earlier launch bound there,
// perhaps an image released since. Such a launch is refused before anything
// is enqueued.
TEST_F(OpenClFunction, LaunchThatLeavesADeclaredArgumentUnboundIsRefused) {
    auto fill = make("probe_fill");
    const TextureDesc desc{37, 5, 1, 4, TextureDesc::rgba32float, TextureDesc::i2d, 1, ""};
    auto earlier = desc.make(queue_);
    fill->execute([&](vorlance::CommandEncoder& e) {
        e.set(earlier, 0);
        e.set(0.5f, 1);
        return vorlance::CommandEncoder::Size{37, 5, 1};
    });
    std::vector<float> filled;
    ASSERT_FALSE(earlier->get_bytes(filled));
    ASSERT_EQ(filled[4 * 3], 1.5f);  // texel (3, 0)

    const std::vector<float> nines(37 * 5 * 4, 9.0f);
    auto current = vorlance::TextureHolder::Make(queue_, desc, nines.data());
    auto contents = [](const std::shared_ptr<vorlance::TextureHolder>& t) {
        std::vector<float> texels;
        EXPECT_FALSE(t->get_bytes(texels));
        return texels;
    };

    // probe_fill declares (out, scale).
    struct Case {
        const char* name;
        std::vector<int> bound;
        const char* error;
    };
    const Case cases[] = {
        {"nothing", {}, "Argument 0 of kernel probe_fill is not set"},
        {"no image: the earlier launch's stays on the kernel", {1}, "Argument 0 of kernel probe_fill is not set"},
        {"no scale", {0}, "Argument 1 of kernel probe_fill is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of([&] {
                      fill->execute([&](vorlance::CommandEncoder& e) {
                          for (int index : c.bound) {
                              if (index == 0) {
                                  e.set(current, 0);
                              } else {
                                  e.set(2.0f, 1);
                              }
                          }
                          return vorlance::CommandEncoder::Size{37, 5, 1};
                      });
                  }),
                  c.error);
        EXPECT_EQ(contents(earlier), filled);
        EXPECT_EQ(contents(current), nines);
    }

    // An empty buffer holder binds nothing, so its index stays unbound.
    auto slow = make("probe_slow_sum");
    EXPECT_EQ(error_of([&] {
                  slow->execute([&](vorlance::CommandEncoder& e) {
                      e.set(std::shared_ptr<vorlance::MemoryHolder>(), 0);
                      e.set(uint32_t{1}, 1);
                      return vorlance::CommandEncoder::Size{16, 1, 1};
                  });
              }),
              "Argument 0 of kernel probe_slow_sum is not set");

    // The function lock was released on the way out: a complete launch runs.
    fill->execute([&](vorlance::CommandEncoder& e) {
        e.set(current, 0);
        e.set(2.0f, 1);
        return vorlance::CommandEncoder::Size{37, 5, 1};
    });
    EXPECT_EQ(contents(current)[4 * 3], 6.0f);
}

// A zero width, height or depth launches nothing (OpenCL refuses a zero global
// size), yet the arguments are still checked, so a faulty launch shows itself
// whatever the size of its image.
TEST_F(OpenClFunction, EmptyExtentLaunchesNothingButItsArgumentsAreChecked) {
    auto fill = make("probe_fill");
    const TextureDesc desc{8, 4, 1, 4, TextureDesc::rgba32float, TextureDesc::i2d, 1, ""};
    const std::vector<float> nines(8 * 4 * 4, 9.0f);
    auto target = vorlance::TextureHolder::Make(queue_, desc, nines.data());
    const vorlance::CommandEncoder::Size extents[] = {{0, 4, 1}, {8, 0, 1}, {8, 4, 0}, {0, 0, 0}};
    for (const auto& extent : extents) {
        SCOPED_TRACE(std::to_string(extent.width) + " x " + std::to_string(extent.height) + " x " +
                     std::to_string(extent.depth));
        EXPECT_EQ(error_of([&] {
                      fill->execute([&](vorlance::CommandEncoder& e) {
                          e.set(target, 0);
                          e.set(1.0f, 1);
                          return extent;
                      });
                  }),
                  "no error");
        std::vector<float> texels;
        ASSERT_FALSE(target->get_bytes(texels));
        EXPECT_EQ(texels, nines);
        EXPECT_EQ(error_of([&] {
                      fill->execute([&](vorlance::CommandEncoder& e) {
                          e.set(1.0f, 1);
                          return extent;
                      });
                  }),
                  "Argument 0 of kernel probe_fill is not set");
    }
}

// A queue handle that the runtime hands out again for another context must not
// be served the kernels of the first one: the caches key by queue and context.
TEST(OpenClFunctionCache, ReusedQueueAddressOfAnotherContextGetsItsOwnKernel) {
    cl_platform_id platform = nullptr;
    clGetPlatformIDs(1, &platform, nullptr);
    cl_device_id device = nullptr;
    clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr);
    bool reused = false;
    for (int attempt = 0; attempt < 20 && !reused; ++attempt) {
        cl_int code = CL_SUCCESS;
        cl_context first_context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &code);
        cl_command_queue first = clCreateCommandQueue(first_context, device, 0, &code);
        { ProbeFunction f(first, "probe_fill", true, probe_library_path); }
        clReleaseCommandQueue(first);
        clReleaseContext(first_context);

        cl_context second_context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &code);
        cl_command_queue second = clCreateCommandQueue(second_context, device, 0, &code);
        reused = second == first;
        ProbeFunction f(second, "probe_fill", true, probe_library_path);
        cl_context kernel_context = nullptr;
        clGetKernelInfo(f.backend().kernel(), CL_KERNEL_CONTEXT, sizeof kernel_context, &kernel_context, nullptr);
        EXPECT_EQ(kernel_context, second_context) << "attempt " << attempt;
        // Kept for the process, as the caches keep their kernels.
        (void)second;
    }
    if (!reused) GTEST_SKIP() << "the runtime never handed out the same queue address twice";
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
    auto slow = make("probe_slow_sum", true);
    EXPECT_TRUE(slow->get_wait_completed());
    slow->execute([&](vorlance::CommandEncoder& e) {
        e.set(static_cast<const void*>(&buffer), sizeof buffer, 0);
        e.set(rounds, 1);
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
