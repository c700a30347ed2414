// CUDA textures: lengths per pixel format and storage, uploads and downloads
// in every format and dimensionality, the checks of the downloads, the wrapper
// fields a kernel receives, and the failure of an allocation beyond the
// device's memory.

#include <gtest/gtest.h>

#include <cuda_runtime.h>
#include <vorlance_standin/config.h>
#include <vorlance_standin/objects.h>

#include <cstring>
#include <random>
#include <vector>

#include "TestQueues.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/cuda/Texture.h"

namespace vorlance {
namespace {

using test::make_queue;

TextureDesc desc_of(size_t w, size_t h, size_t d, TextureDesc::PixelFormat format) {
    TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.depth = d;
    desc.pixel_format = format;
    desc.type = TextureDesc::type_for_size(w, h, d);
    return desc;
}

const cuda::TextureHolder& cuda_of(const std::shared_ptr<TextureHolder>& texture) {
    return dynamic_cast<const cuda::TextureHolder&>(*texture);
}

// Device memory in the context of a queue, for the device-side copies.
struct DeviceBytes {
    DeviceBytes(const void* queue, size_t length) : length(length) {
        cuStreamGetCtx(static_cast<CUstream>(const_cast<void*>(queue)), &context);
        cuCtxPushCurrent(context);
        cudaMalloc(&memory, length);
        CUcontext popped;
        cuCtxPopCurrent(&popped);
    }
    ~DeviceBytes() {
        cuCtxPushCurrent(context);
        cudaFree(memory);
        CUcontext popped;
        cuCtxPopCurrent(&popped);
    }
    CUcontext context = nullptr;
    void* memory = nullptr;
    size_t length;
};

TEST(CudaTexture, LengthCountsTheBytesTheDeviceStores) {
    const void* modern = make_queue(0);
    const void* old = make_queue(1);
    struct Case {
        const void* queue;
        size_t w, h, d;
        TextureDesc::PixelFormat format;
        size_t bytes_per_texel;
    };
    const Case cases[] = {
        {modern, 1920, 1080, 1, TextureDesc::rgba32float, 16},
        {modern, 64, 32, 1, TextureDesc::rgba16float, 8},   // 16-bit half storage
        {old, 64, 32, 1, TextureDesc::rgba16float, 16},     // no 16-bit textures: 32-bit storage
        {modern, 256, 1, 1, TextureDesc::rgba16float, 16},  // there is no 1D half storage
        {modern, 17, 17, 17, TextureDesc::rgba16float, 8},
        {old, 17, 17, 17, TextureDesc::rgba16float, 16},
        {modern, 17, 17, 17, TextureDesc::rgba8uint, 4},
        {modern, 64, 32, 1, TextureDesc::rgba16uint, 8},
        {modern, 64, 32, 1, TextureDesc::rgba32uint, 16},
    };
    for (const Case& c : cases) {
        const auto texture = TextureHolder::Make(c.queue, desc_of(c.w, c.h, c.d, c.format));
        EXPECT_EQ(texture->get_length(), c.w * c.h * c.d * c.bytes_per_texel)
            << c.w << "x" << c.h << "x" << c.d << " format " << c.format;
        EXPECT_EQ(texture->get_pixel_format(), c.format);
    }
    EXPECT_EQ(TextureHolder::Make(modern, desc_of(1920, 1080, 1, TextureDesc::rgba32float))->get_length(), 33177600u);
}

TEST(CudaTexture, DownloadsRefuseShortOrMissingTargets) {
    const void* queue = make_queue();
    const auto texture = TextureHolder::Make(queue, desc_of(1920, 1080, 1, TextureDesc::rgba32float));
    const size_t length = texture->get_length();

    std::vector<uint8_t> host(length, 0xAB);
    const Error short_host = texture->get_bytes(host.data(), length - 1);
    EXPECT_EQ(short_host.code(), 603);
    EXPECT_EQ(short_host.message(), "Texture length greater then buffer length");
    EXPECT_EQ(host, std::vector<uint8_t>(length, 0xAB)) << "a refused download wrote into the buffer";
    EXPECT_EQ(texture->get_bytes(host.data(), length).code(), 0);

    const Error null_device = texture->get_bytes(DeviceBuffer{nullptr, length});
    EXPECT_EQ(null_device.code(), 603);
    EXPECT_EQ(null_device.message(), "Target buffer undefined");

    DeviceBytes device(queue, length - 1);
    const Error short_device = texture->get_bytes(DeviceBuffer{device.memory, device.length});
    EXPECT_EQ(short_device.code(), 603);
    EXPECT_EQ(short_device.message(), "Texture length greater then buffer length");

    const auto small = TextureHolder::Make(queue, desc_of(4, 2, 1, TextureDesc::rgba32float));
    std::vector<float> floats;
    EXPECT_EQ(small->get_bytes(floats).code(), 0);
    EXPECT_EQ(floats.size(), 32u);
}

// Random bytes that survive every storage bit for bit (halves and floats are
// moved, never converted).
std::vector<uint8_t> pattern(size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

TEST(CudaTexture, EveryFormatAndDimensionalityRoundTripsThroughHostAndDevice) {
    const TextureDesc::PixelFormat formats[] = {TextureDesc::rgba16float, TextureDesc::rgba32float,
                                                TextureDesc::rgba8uint, TextureDesc::rgba16uint,
                                                TextureDesc::rgba32uint};
    struct Shape {
        size_t w, h, d;
    };
    const Shape shapes[] = {{256, 1, 1}, {7, 5, 1}, {5, 4, 3}};
    unsigned seed = 1;
    for (int device = 0; device < 2; ++device) {
        const void* queue = make_queue(device);
        for (const auto format : formats) {
            for (const Shape& s : shapes) {
                SCOPED_TRACE(testing::Message()
                             << "device " << device << " format " << format << " " << s.w << "x" << s.h << "x" << s.d);
                const TextureDesc desc = desc_of(s.w, s.h, s.d, format);
                auto probe = TextureHolder::Make(queue, desc);
                const auto bytes = pattern(probe->get_length(), seed++);

                const auto texture = TextureHolder::Make(queue, desc, bytes.data());
                std::vector<uint8_t> back(bytes.size(), 0);
                ASSERT_EQ(texture->get_bytes(back.data(), back.size()).code(), 0);
                EXPECT_EQ(back, bytes);

                // Through device memory: a download into a buffer and a new
                // texture made from it.
                DeviceBytes device_copy(queue, bytes.size());
                ASSERT_EQ(texture->get_bytes(DeviceBuffer{device_copy.memory, device_copy.length}).code(), 0);
                const auto from_device = TextureHolder::Make(queue, desc, device_copy.memory, true);
                std::vector<uint8_t> again(bytes.size(), 0);
                ASSERT_EQ(from_device->get_bytes(again.data(), again.size()).code(), 0);
                EXPECT_EQ(again, bytes);
            }
        }
    }
}

TEST(CudaTexture, VolumesUploadRowsInXThenYThenZ) {
    const size_t n = 33;
    std::vector<float> lattice(n * n * n * 4);
    for (size_t z = 0; z < n; ++z)
        for (size_t y = 0; y < n; ++y)
            for (size_t x = 0; x < n; ++x) {
                float* texel = &lattice[((z * n + y) * n + x) * 4];
                texel[0] = static_cast<float>(x);
                texel[1] = static_cast<float>(y);
                texel[2] = static_cast<float>(z);
                texel[3] = 1.f;
            }
    const auto texture = TextureHolder::Make(make_queue(), desc_of(n, n, n, TextureDesc::rgba32float), lattice.data());
    EXPECT_EQ(texture->get_type(), TextureDesc::i3d);
    std::vector<float> back;
    ASSERT_EQ(texture->get_bytes(back).code(), 0);
    ASSERT_EQ(back.size(), lattice.size());
    EXPECT_EQ(back, lattice);
    // The last slice is there too, not only the first.
    const float* last = &back[(((n - 1) * n + 2) * n + 3) * 4];
    EXPECT_EQ(last[0], 3.f);
    EXPECT_EQ(last[1], 2.f);
    EXPECT_EQ(last[2], 32.f);
}

TEST(CudaTexture, KernelsReceiveTheWrapperOfTheRightFamily) {
    const void* modern = make_queue(0);
    const auto row = TextureHolder::Make(modern, desc_of(256, 1, 1, TextureDesc::rgba32float));
    EXPECT_EQ(row->get_type(), TextureDesc::i1d);
    EXPECT_EQ(cuda_of(row).wrapper().get_height(), 1u);
    EXPECT_EQ(cuda_of(row).wrapper().get_type(), TextureDesc::i1d);

    const auto half = TextureHolder::Make(modern, desc_of(8, 4, 1, TextureDesc::rgba16float));
    const auto& wrapper = dynamic_cast<const nvcc::texture2d<float4, 1>&>(cuda_of(half).wrapper());
    EXPECT_EQ(half->get_memory(), wrapper.get_view());
    EXPECT_EQ(wrapper.view().width_, 8u);
    EXPECT_EQ(wrapper.view().height_, 4u);
    EXPECT_TRUE(wrapper.view().half_);
    EXPECT_TRUE(wrapper.view().normalized_);
    EXPECT_EQ(wrapper.view().element_size_, 16u);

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
    EXPECT_FALSE(linear(TextureHolder::Make(queue, desc_of(8, 1, 1, TextureDesc::rgba32float))));
    EXPECT_FALSE(linear(TextureHolder::Make(queue, desc_of(8, 8, 1, TextureDesc::rgba16float))));
    EXPECT_FALSE(linear(TextureHolder::Make(queue, desc_of(8, 8, 1, TextureDesc::rgba8uint))));
    EXPECT_FALSE(linear(TextureHolder::Make(queue, desc_of(8, 8, 1, TextureDesc::rgba16uint))));
    EXPECT_FALSE(linear(TextureHolder::Make(queue, desc_of(8, 8, 1, TextureDesc::rgba32uint))));
    EXPECT_FALSE(linear(TextureHolder::Make(queue, desc_of(8, 8, 8, TextureDesc::rgba32uint))));
}

TEST(CudaTexture, AllocationBeyondFreeMemoryThrowsTheMemoryMessageAndLeavesNothing) {
    const void* queue = make_queue();
    const size_t before = vorlance_standin::allocated_bytes(0);
    size_t free = 0;
    size_t total = 0;
    {
        CUcontext context;
        cuStreamGetCtx(static_cast<CUstream>(const_cast<void*>(queue)), &context);
        cuCtxPushCurrent(context);
        cudaMemGetInfo(&free, &total);
        cuCtxPopCurrent(&context);
    }
    try {
        TextureHolder::Make(queue, desc_of(65536, 65536, 1, TextureDesc::rgba32float));
        FAIL() << "64 GiB fitted into the stand-in";
    } catch (const texture::memory_exception& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("GPU runtime error: ", 0), 0u) << text;
        EXPECT_NE(text.find("texture: 65536x65536 type: 0 CUDA error at "), std::string::npos) << text;
        const std::string device_line = ". \r\nVorlance CPU stand-in has total dedicated memory " +
                                        std::to_string(total >> 20) + " MB and " + std::to_string(free >> 20) +
                                        " MB is free. \r\nPlease lower Project resolution, turn on Proxy Mode or "
                                        "upgrade your hardware";
        EXPECT_NE(text.find(device_line), std::string::npos) << text;
    }
    EXPECT_EQ(vorlance_standin::allocated_bytes(0), before);
}

TEST(CudaTexture, DescriptionsTheWrappersCannotHoldAreRefused) {
    const void* queue = make_queue();
    TextureDesc three_channels = desc_of(4, 4, 1, TextureDesc::rgba32float);
    three_channels.channels = 3;
    TextureDesc empty = desc_of(0, 4, 1, TextureDesc::rgba32float);
    TextureDesc unknown = desc_of(4, 4, 1, static_cast<TextureDesc::PixelFormat>(7));
    TextureDesc tall_row = desc_of(4, 4, 1, TextureDesc::rgba32float);
    tall_row.type = TextureDesc::i1d;
    for (const TextureDesc& desc : {three_channels, empty, unknown, tall_row}) {
        try {
            TextureHolder::Make(queue, desc);
            ADD_FAILURE() << "accepted " << desc.width << "x" << desc.height << " channels " << desc.channels;
        } catch (const texture::memory_exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Texture description is not supported: ", 0), 0u) << e.what();
        }
    }
}

TEST(TextureDescription, EqualityIgnoresTheLabel) {
    TextureDesc a = desc_of(8, 8, 1, TextureDesc::rgba32float);
    TextureDesc b = a;
    b.label = "intermediate";
    EXPECT_EQ(a, b);
    b.mem_flags = 8;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vorlance
