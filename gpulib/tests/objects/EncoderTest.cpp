// The CUDA command encoder: what each binding puts into the kernel-parameter
// array, and the launch geometry.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DeviceWords.h"
#include "TestQueues.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/StreamSpace.h"
#include "vorlance/gpu/cuda/CommandEncoder.h"
#include "vorlance/gpu/cuda/Function.h"

namespace vorlance {
namespace {

using test::make_queue;
using test::probe_module_path;

// An encoder for a probe kernel, as the launch code makes it.
struct EncoderFixture {
    explicit EncoderFixture(const char* kernel = "probe_flags")
        : context(make_queue()),
          function(&context, kernel, probe_module_path()),
          encoder(function.get_kernel(), &function) {}

    template <class T>
    T value(int index) const {
        // Copies the bytes out of the slot, so T must be the type bound there and the index must
        // have been bound. An index past the end of the array makes at() throw.
        T v;
        std::memcpy(&v, encoder.args_.at(static_cast<size_t>(index)), sizeof v);
        return v;
    }

    // Members are built in this order and destroyed in reverse: function takes the address of
    // context, and encoder takes function's kernel and address. Reordering them would hand out
    // objects not yet built.
    cuda::Context context;
    cuda::Function function;
    cuda::CommandEncoder encoder;
};

TEST(CudaEncoder, ArgumentsArePlacedByIndexWhateverTheBindingOrder) {
    EncoderFixture f;
    // Binding the highest index first has to grow the array to four slots at once, with null in
    // those not bound yet.
    f.encoder.set(int{33}, 3);
    ASSERT_EQ(f.encoder.args_.size(), 4u);
    EXPECT_EQ(f.encoder.args_[0], nullptr);
    f.encoder.set(int{30}, 0);
    f.encoder.set(int{31}, 1);
    f.encoder.set(int{32}, 2);
    ASSERT_EQ(f.encoder.args_.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.value<int>(i), 30 + i);

    // A second binding of an index replaces the first.
    f.encoder.set(2.5f, 2);
    // The replacement also changes the type, from int to float, without adding a slot.
    EXPECT_EQ(f.value<float>(2), 2.5f);
    EXPECT_EQ(f.encoder.args_.size(), 4u);
}

TEST(CudaEncoder, ValuesAreBoxedAtTheirDeviceWidth) {
    EncoderFixture f;
    math::float3 colour{1.f, 2.f, 3.f};
    f.encoder.set(colour, 0);
    const auto c = f.value<float3>(0);
    EXPECT_EQ(c.x, 1.f);
    EXPECT_EQ(c.y, 2.f);
    EXPECT_EQ(c.z, 3.f);
    static_assert(sizeof(float3) == 12 && sizeof(int3) == 12 && sizeof(uint3) == 12);

    math::int3 lattice{-1, 0, 7};
    f.encoder.set(lattice, 1);
    const auto l = f.value<int3>(1);
    EXPECT_EQ(l.x, -1);
    EXPECT_EQ(l.z, 7);

    // The narrow integers go through the byte form at their own width.
    f.encoder.set(uint16_t{0xBEEF}, 2);
    EXPECT_EQ(f.value<uint16_t>(2), 0xBEEF);
    f.encoder.set(int8_t{-3}, 3);
    EXPECT_EQ(f.value<int8_t>(3), -3);
}

TEST(CudaEncoder, MatricesTravelInTheirColumnOrder) {
    EncoderFixture f;
    math::float3x3 m;
    // Each entry spells its own position: row 2, column 1 holds 21 and must land at entry 1 * 3 +
    // 2 = 5.
    for (unsigned row = 0; row < 3; ++row)
        for (unsigned column = 0; column < 3; ++column) m(row, column) = static_cast<float>(10 * row + column);
    f.encoder.set(m, 0);
    const auto encoded = f.value<cuda::encode_float3x3>(0);
    // Column by column: (0,0) (1,0) (2,0) (0,1) ...
    const float expected[9] = {0, 10, 20, 1, 11, 21, 2, 12, 22};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(encoded.entries[i], expected[i]) << i;
}

TEST(CudaEncoder, FlagsReachTheKernelAsFourByteZeroOrOne) {
    const void* queue = make_queue();
    // Word 0 receives the flag and words 1 to 3 the three lanes.
    test::DeviceWords out(queue, 4);
    auto function = std::make_shared<Function>(queue, "probe_flags", true, probe_module_path());
    math::bool3 lanes;
    lanes[0] = 5;  // any non-zero lane is true
    lanes[1] = 0;
    lanes[2] = 0xFFFFFFFFu;
    function->execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
        // Binds the address of the device pointer and its size, so the kernel gets the pointer
        // itself as its argument.
        encoder.set(out.pointer(), sizeof(void*), 0);
        encoder.set(true, 1);
        encoder.set(lanes, 2);
        return {1, 1, 1};
    });
    EXPECT_EQ(out.read(), (std::vector<uint32_t>{1, 1, 0, 1}));

    function->execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
        encoder.set(out.pointer(), sizeof(void*), 0);
        encoder.set(false, 1);
        encoder.set(math::bool3{true, false, true}, 2);
        return {1, 1, 1};
    });
    // The lanes now come from plain bools and must read as before, so only word 0 differs from the
    // first run.
    EXPECT_EQ(out.read(), (std::vector<uint32_t>{0, 1, 0, 1}));
}

TEST(CudaEncoder, StreamSpaceTravelsInItsCudaForm) {
    StreamSpace space;
    space.type = VRLN_Camera;
    space.expandable = true;
    space.transform_func.cs_params.gamma.base = 2.4f;
    space.transform_lut.inverse = {0, 33, 3};
    const auto record = make_stream_space_record<VRLN_StreamSpaceCuda>(space);

    EncoderFixture f;
    f.encoder.set(space, 0);
    // Compares whole records byte by byte, padding included, so the encoder must produce exactly
    // what make_stream_space_record does.
    EXPECT_EQ(std::memcmp(f.encoder.args_[0], &record, sizeof record), 0);
}

TEST(CudaEncoder, GeometryUsesSquareBlocksOfTheResidentBlockLimit) {
    // The stand-in's default device allows 16 resident blocks per multiprocessor.
    EncoderFixture f;
    struct Case {
        size_t w, h, d;
        size_t gx, gy, gz;
        size_t threads;
    };
    // Width and height are divided by 16 and rounded up, while depth stays as it is because a
    // block is one deep: 1920 x 1080 gives 120 x 68, since 1080 / 16 = 67.5. The thread count is
    // the grid's width times its height without the depth, so 33 x 33 x 33 gives 3 * 3 = 9 and not
    // 297.
    const Case cases[] = {
        {1, 1, 1, 1, 1, 1, 1},     {16, 16, 1, 1, 1, 1, 1}, {17, 1, 1, 2, 1, 1, 2}, {1920, 1080, 1, 120, 68, 1, 8160},
        {33, 33, 33, 3, 3, 33, 9},
    };
    for (const Case& c : cases) {
        const auto size = f.encoder.ask_compute_size(c.w, c.h, c.d);
        EXPECT_EQ(size.block.width, 16u);
        EXPECT_EQ(size.block.height, 16u);
        EXPECT_EQ(size.block.depth, 1u);
        EXPECT_EQ(size.grid.width, c.gx) << c.w;
        EXPECT_EQ(size.grid.height, c.gy) << c.h;
        EXPECT_EQ(size.grid.depth, c.gz) << c.d;
        EXPECT_EQ(size.threads_in_grid, c.threads) << c.w << "x" << c.h;
    }
    // This limit is separate from the block chosen above, which has 16 * 16 = 256 threads.
    EXPECT_EQ(f.encoder.get_block_max_size(), 1024u);
}

TEST(CudaEncoder, UnboundArgumentsAreReportedWithKernelAndIndex) {
    const void* queue = make_queue();
    // The fill of 7 is a marker: as long as all four words still read 7 after a refused launch,
    // the kernel has written nothing.
    test::DeviceWords out(queue, 4, 7);
    auto function = std::make_shared<Function>(queue, "probe_flags", true, probe_module_path());

    // probe_flags declares three parameters (out, flag, lanes). A gap, a
    // launch that stops short of the last parameter and bindings beyond it are
    // all refused before anything runs.
    struct Case {
        const char* name;
        std::vector<int> bound;
        const char* error;
    };
    // Gaps are reported by the lowest unset index, so binding only index 0 names argument 1. An
    // index beyond the declared ones is named itself: binding 0, 1, 2 and 5 reports 5, not the
    // empty slots 3 and 4.
    const Case cases[] = {
        {"gap", {0, 2}, "Argument 1 of kernel probe_flags is not set"},
        {"last missing", {0, 1}, "Argument 2 of kernel probe_flags is not set"},
        {"only the first", {0}, "Argument 1 of kernel probe_flags is not set"},
        {"nothing", {}, "Argument 0 of kernel probe_flags is not set"},
        {"one extra", {0, 1, 2, 3}, "Argument 3 of kernel probe_flags is not declared: the kernel takes 3 arguments"},
        {"extra after a gap",
         {0, 1, 2, 5},
         "Argument 5 of kernel probe_flags is not declared: the kernel takes 3 arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            function->execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
                for (int index : c.bound) {
                    if (index == 0) {
                        encoder.set(out.pointer(), sizeof(void*), 0);
                    } else {
                        // The value is a mere placeholder, even for the three-lane argument 2,
                        // because each case is refused before the launch.
                        encoder.set(uint32_t{1}, index);
                    }
                }
                return {1, 1, 1};
            });
            ADD_FAILURE() << "the launch ran";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(out.read(), (std::vector<uint32_t>{7, 7, 7, 7}));
    }

    // An empty buffer holder binds nothing, so its index stays unbound.
    EncoderFixture f;
    // The count is asked of the driver at the first lookup of a kernel on a
    // queue and comes with the cached kernel afterwards.
    EXPECT_EQ(f.function.get_parameter_count(), 3u);
    // A second Function for the same kernel and context must report the same count, and the next
    // line checks that another kernel from the same module keeps its own.
    EXPECT_EQ(cuda::Function(&f.context, "probe_flags", probe_module_path()).get_parameter_count(), 3u);
    EXPECT_EQ(cuda::Function(&f.context, "probe_extent", probe_module_path()).get_parameter_count(), 2u);
    f.encoder.set(std::shared_ptr<MemoryHolder>(), 0);
    f.encoder.set(1.f, 1);
    // Index 1 is bound, so the array has a slot 0, but that slot is still empty and the check has
    // to notice it.
    EXPECT_THROW(f.encoder.check_arguments(), std::runtime_error);

    // A missing texture is refused at once.
    try {
        // Index 3 lies beyond the three declared parameters, yet the error is about the texture:
        // set() itself refuses it, before any check of the argument count.
        f.encoder.set(std::shared_ptr<TextureHolder>(), 3);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to bind argument 3 of kernel probe_flags: no texture");
    }
}

}  // namespace
}  // namespace vorlance
