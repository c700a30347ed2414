// What is the CUDA backend's own about launches: square blocks of the resident
// block limit, parameters whose sizes the driver tells (a texture of the wrong
// dimensionality is refused), and the wait on a queue that does not wait for
// the default stream.

#include <gtest/gtest.h>

#include <cuda.h>

#include <vector>

#include "GpuTest.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance {
namespace {

TEST(CudaLaunch, GeometryUsesSquareBlocksOfTheResidentBlockLimit) {
    // The stand-in's default device allows 16 resident blocks per multiprocessor.
    const Function function(test::queue(), "probe_flags", true, test::probe_library());
    struct Case {
        size_t w, h, d;
        size_t gx, gy, gz;
        size_t threads;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 1, 1, 1},     {16, 16, 1, 1, 1, 1, 1}, {17, 1, 1, 2, 1, 1, 2}, {1920, 1080, 1, 120, 68, 1, 8160},
        {33, 33, 33, 3, 3, 33, 9},
    };
    for (const Case& c : cases) {
        const auto size = function.ask_compute_size(c.w, c.h, c.d);
        EXPECT_EQ(size.block.width, 16u);
        EXPECT_EQ(size.block.height, 16u);
        EXPECT_EQ(size.block.depth, 1u);
        EXPECT_EQ(size.grid.width, c.gx) << c.w;
        EXPECT_EQ(size.grid.height, c.gy) << c.h;
        EXPECT_EQ(size.grid.depth, c.gz) << c.d;
        EXPECT_EQ(size.threads_in_grid, c.threads) << c.w << "x" << c.h;
    }
    EXPECT_EQ(function.get_block_max_size(), 1024u);
}

// The view of a 3D texture is 104 bytes, the parameter of a 2D one 96: the
// driver would copy the wrong bytes, so the binding is refused.
TEST(CudaLaunch, TextureOfAnotherDimensionalityIsRefused) {
    auto extent = std::make_shared<Function>(test::queue(), "probe_extent", true, test::probe_library());
    TextureDesc volume;
    volume.width = volume.height = volume.depth = 4;
    volume.type = TextureDesc::i3d;
    const auto texture = TextureHolder::Make(test::queue(), volume);
    const auto out = test::words(test::queue(), 5, 7);
    EXPECT_EQ(test::error_of([&] {
                  extent->execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
                      encoder.set(texture, 0);
                      encoder.set(out, 1);
                      return {1, 1, 1};
                  });
              }),
              "Unable to bind argument 0 of kernel probe_extent: the parameter takes 96 bytes, not 104");
    EXPECT_EQ(test::read_words(out), std::vector<uint32_t>(5, 7));
}

TEST(CudaLaunch, WaitingLaunchOnANonBlockingQueueHasFinishedWhenExecuteReturns) {
    CUcontext context = nullptr;
    ASSERT_EQ(cuStreamGetCtx(static_cast<CUstream>(const_cast<void*>(test::queue())), &context), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxPushCurrent(context), CUDA_SUCCESS);
    CUstream stream = nullptr;
    ASSERT_EQ(cuStreamCreate(&stream, CU_STREAM_NON_BLOCKING), CUDA_SUCCESS);
    CUcontext popped = nullptr;
    cuCtxPopCurrent(&popped);

    const auto out = test::words(stream, 1000, 0);
    auto function = std::make_shared<Function>(stream, "probe_fill", false, test::probe_library());
    function->set_wait_completed(true);
    EXPECT_TRUE(function->get_wait_completed());
    function->execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
        encoder.set(out, 0);
        encoder.set(uint32_t{1000}, 1);
        encoder.set(3.f, 2);
        return {1000, 1, 1};
    });
    EXPECT_EQ(test::read_floats(out), std::vector<float>(1000, 3.f));
}

}  // namespace
}  // namespace vorlance
