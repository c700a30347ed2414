// What is the CUDA backend's own about textures: storage on a device without
// 16-bit texture channels, the view a kernel receives, filtering by storage,
// and the failure of an allocation beyond the device's memory.

#include <gtest/gtest.h>

#include <cuda_runtime.h>
#include <vorlance_standin/config.h>
#include <vorlance_standin/objects.h>

#include <cstring>
#include <random>
#include <vector>

#include "GpuTest.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/cuda/Texture.h"

namespace vorlance {
namespace {

// Device 0 is the default; the tests pass 1 where they need the device without 16-bit texture
// channels.
const void* make_queue(int device = 0) {
    return test::queue(device);
}

TextureDesc desc_of(size_t w, size_t h, size_t d, TextureDesc::PixelFormat format) {
    return test::texture_desc(w, h, d, format);
}

// The cast is to a reference, so a texture from another backend throws std::bad_cast and fails the
// test instead of being read as the wrong class. The pointer has to be non-null.
const cuda::TextureHolder& cuda_of(const std::shared_ptr<TextureHolder>& texture) {
    return dynamic_cast<const cuda::TextureHolder&>(*texture);
}

TEST(CudaTexture, HalfFloatsTakeFourBytesPerChannelWithoutSixteenBitTextures) {
    const void* old = make_queue(1);
    struct Case {
        size_t w, h, d;
        // Four channels of 4 bytes each, which gives 16; true half storage would take 8.
        size_t bytes_per_texel;
    };
    for (const Case& c : {Case{64, 32, 1, 16}, Case{17, 17, 17, 16}, Case{256, 1, 1, 16}}) {
        TextureDesc desc;
        desc.width = c.w;
        desc.height = c.h;
        desc.depth = c.d;
        desc.pixel_format = TextureDesc::rgba16float;
        desc.type = TextureDesc::type_for_size(c.w, c.h, c.d);
        const auto texture = TextureHolder::Make(old, desc);
        // For 64x32x1 this expects 64 * 32 * 16 = 32768 bytes, twice what 16-bit channels would
        // need.
        EXPECT_EQ(texture->get_length(), c.w * c.h * c.d * c.bytes_per_texel) << c.w << "x" << c.h << "x" << c.d;
        // The texture goes on reporting the format that was asked for; the wider storage shows
        // only in its length and its wrapper.
        EXPECT_EQ(texture->get_pixel_format(), TextureDesc::rgba16float);
        // What was stored in 32-bit channels comes back as it went in.
        std::vector<float> texels(texture->get_length() / 4, 0.25f);
        // The source data is 32-bit floats, laid out like the storage: 32768 bytes make 8192
        // floats for the 2048 texels of the first case.
        const auto filled = TextureHolder::Make(old, desc, texels.data());
        std::vector<float> back;
        ASSERT_EQ(filled->get_bytes(back).code(), 0);
        EXPECT_EQ(back, texels);
    }
}

TEST(CudaTexture, KernelsReceiveTheWrapperOfTheRightFamily) {
    const void* modern = make_queue(0);
    const auto row = TextureHolder::Make(modern, desc_of(256, 1, 1, TextureDesc::rgba32float));
    EXPECT_EQ(row->get_type(), TextureDesc::i1d);
    EXPECT_EQ(cuda_of(row).wrapper().get_height(), 1u);
    EXPECT_EQ(cuda_of(row).wrapper().get_type(), TextureDesc::i1d);

    const auto half = TextureHolder::Make(modern, desc_of(8, 4, 1, TextureDesc::rgba16float));
    // The argument has the size of the whole view struct, so a kernel gets the view by value and
    // not a pointer to it.
    EXPECT_EQ(dynamic_cast<const impl::Texture&>(*half).get_argument().size, sizeof(VRLN_Texture2d));
    // Half storage is still wrapped as a float4 texture. The reference cast throws if the wrapper
    // is of another element type.
    const auto& wrapper = dynamic_cast<const nvcc::texture2d<float4, 1>&>(cuda_of(half).wrapper());
    // get_memory() gives the address of the view, not of any texels. The filtering test below
    // relies on this when it casts that pointer.
    EXPECT_EQ(half->get_memory(), wrapper.get_view());
    EXPECT_EQ(wrapper.view().width_, 8u);
    EXPECT_EQ(wrapper.view().height_, 4u);
    EXPECT_TRUE(wrapper.view().half_);
    EXPECT_TRUE(wrapper.view().normalized_);
    // The element size is that of the float4 a kernel reads, 16 bytes, not the 8 bytes that four
    // halves occupy.
    EXPECT_EQ(wrapper.view().element_size_, 16u);

    // On the device without 16-bit channels the widening is visible here: the wrapper is not half
    // and names rgba32float, although rgba16float was requested.
    const auto volume = TextureHolder::Make(make_queue(1), desc_of(4, 4, 4, TextureDesc::rgba16float));
    EXPECT_FALSE(cuda_of(volume).wrapper().is_half());
    EXPECT_EQ(cuda_of(volume).wrapper().get_pixel_format(), TextureDesc::rgba32float);
}

TEST(CudaTexture, OnlyFloatStorageIsFilteredLinearly) {
    // The stand-in's texture object is the record CUDA would be given; CUDA
    // refuses linear filtering for reads that do not return floats.
    auto linear = [](const std::shared_ptr<TextureHolder>& texture) {
        const void* view = texture->get_memory();
        cudaTextureObject_t object = 0;
        // A static_cast from void* checks nothing, so each case must name the view struct that
        // belongs to the type the texture reports.
        switch (texture->get_type()) {
            case TextureDesc::i1d:
                object = static_cast<const VRLN_Texture1d*>(view)->texture_;
                break;
            case TextureDesc::i2d:
                object = static_cast<const VRLN_Texture2d*>(view)->texture_normalized_;
                break;
            case TextureDesc::i3d:
                object = static_cast<const VRLN_Texture3d*>(view)->texture_;
                break;
        }
        const auto* record = reinterpret_cast<const vorlance_standin::detail::TextureObject*>(object);
        return record->linear;
    };
    const void* queue = make_queue(0);
    EXPECT_TRUE(linear(TextureHolder::Make(queue, desc_of(8, 8, 1, TextureDesc::rgba32float))));
    EXPECT_TRUE(linear(TextureHolder::Make(queue, desc_of(8, 8, 8, TextureDesc::rgba32float))));
    // A one-row texture is read without linear filtering even when it stores floats.
    EXPECT_FALSE(linear(TextureHolder::Make(queue, desc_of(8, 1, 1, TextureDesc::rgba32float))));
    // Half texels lie in 16-bit unsigned channels, so the texture read returns integers and cannot
    // be filtered linearly.
    EXPECT_FALSE(linear(TextureHolder::Make(queue, desc_of(8, 8, 1, TextureDesc::rgba16float))));
    EXPECT_FALSE(linear(TextureHolder::Make(queue, desc_of(8, 8, 1, TextureDesc::rgba8uint))));
    EXPECT_FALSE(linear(TextureHolder::Make(queue, desc_of(8, 8, 1, TextureDesc::rgba16uint))));
    EXPECT_FALSE(linear(TextureHolder::Make(queue, desc_of(8, 8, 1, TextureDesc::rgba32uint))));
    EXPECT_FALSE(linear(TextureHolder::Make(queue, desc_of(8, 8, 8, TextureDesc::rgba32uint))));
}

TEST(CudaTexture, AllocationBeyondFreeMemoryThrowsTheMemoryMessageAndLeavesNothing) {
    const void* queue = make_queue();
    // Taken after the queue is made, so anything the queue allocates is already in the baseline
    // that the last line compares with.
    const size_t before = vorlance_standin::allocated_bytes(0);
    size_t free = 0;
    size_t total = 0;
    {
        CUcontext context;
        cuStreamGetCtx(static_cast<CUstream>(const_cast<void*>(queue)), &context);
        // cudaMemGetInfo reports on the current context's device, so the queue's context is made
        // current for the call and popped again afterwards.
        cuCtxPushCurrent(context);
        cudaMemGetInfo(&free, &total);
        cuCtxPopCurrent(&context);
    }
    try {
        // 65536 * 65536 texels of 16 bytes are 2^36 bytes, or 64 GiB.
        TextureHolder::Make(queue, desc_of(65536, 65536, 1, TextureDesc::rgba32float));
        FAIL() << "64 GiB fitted into the stand-in";
    } catch (const texture::memory_exception& e) {
        const std::string text = e.what();
        // rfind with start position 0 can match only at the beginning, so this checks a prefix.
        EXPECT_EQ(text.rfind("GPU runtime error: ", 0), 0u) << text;
        EXPECT_NE(text.find("texture: 65536x65536 type: 0 CUDA error at "), std::string::npos) << text;
        // The figures are whole megabytes, rounded down by the shift. Free memory was read before
        // the failed attempt, so the match also needs the attempt to leave that figure unchanged.
        const std::string device_line = ". \r\nVorlance CPU stand-in has total dedicated memory " +
                                        std::to_string(total >> 20) + " MB and " + std::to_string(free >> 20) +
                                        " MB is free. \r\nPlease lower Project resolution, turn on Proxy Mode or "
                                        "upgrade your hardware";
        EXPECT_NE(text.find(device_line), std::string::npos) << text;
    }
    EXPECT_EQ(vorlance_standin::allocated_bytes(0), before);
}

}  // namespace
}  // namespace vorlance
