/*
 * Creates textures from host data, from other images and with no data, reads them back and checks
 * what the runtime reports. Most cases go through the desc helper, and then through
 * TextureHolder::Make or the description's own make. An Error counts as true when something
 * failed, so EXPECT_FALSE around get_bytes means the read worked. Creation failures are thrown
 * instead and caught by error_of.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "OpenClTestSupport.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/opencl/Texture.h"

namespace vorlance::opencl {
namespace {

using testing::error_of;

class OpenClTexture : public testing::QueueTest {
protected:
    // Fills in what the cases vary, plus a fixed label; the remaining fields keep their defaults,
    // which a case may change afterwards, as the one with mem_flags does.
    TextureDesc desc(size_t w, size_t h, size_t d, TextureDesc::PixelFormat f, TextureDesc::Type t) const {
        TextureDesc desc;
        desc.width = w;
        desc.height = h;
        desc.depth = d;
        desc.pixel_format = f;
        desc.type = t;
        desc.label = "probe";
        return desc;
    }
};

// A 2D image of the same format is copied device to device.
TEST_F(OpenClTexture, ImagesOfTheSameFormatAreCopiedDeviceToDevice) {
    // 7 x 5 texels of 4 floats give 140 different values, and the unequal sides would expose
    // swapped dimensions.
    std::vector<float> texels(7 * 5 * 4);
    std::iota(texels.begin(), texels.end(), 0.f);
    const auto d = desc(7, 5, 1, TextureDesc::rgba32float, TextureDesc::i2d);
    auto texture = TextureHolder::Make(queue_, d, texels.data());
    auto from_image = TextureHolder::Make(queue_, d, texture->get_memory(), true);
    std::vector<float> copy;
    ASSERT_FALSE(from_image->get_bytes(copy));
    EXPECT_EQ(copy, texels);
}

TEST_F(OpenClTexture, ReadBackResultsAreKeptOnTheContext) {
    std::vector<float> host(16, 1.5f);
    auto t = TextureHolder::Make(queue_, desc(2, 2, 1, TextureDesc::rgba32float, TextureDesc::i2d), host.data());
    std::vector<float> exact(16, 0.0f);
    // The runtime's answer to a copy or a read stays readable on the texture:
    // an image is no buffer to copy into, and the next good read clears it.
    const auto& context = static_cast<const opencl::TextureHolder&>(*t).context();
    // This image holds 4 x 4 texels of 16 bytes, the 256 bytes passed below, while t needs only
    // 64. The refusal therefore comes from the kind of object, not from lack of room.
    auto other = desc(4, 4, 1, TextureDesc::rgba32float, TextureDesc::i2d).make(queue_);
    const Error into_image = t->get_bytes(DeviceBuffer{other->get_memory(), 256});
    EXPECT_EQ(into_image.code(), 400);
    EXPECT_EQ(into_image.message(), "Texture could not be copied to device");
    EXPECT_EQ(context.last_error(), CL_INVALID_MEM_OBJECT);
    EXPECT_FALSE(t->get_bytes(exact.data(), 64));
    EXPECT_EQ(context.last_error(), CL_SUCCESS);

    // An uninitialised texture reads back without error.
    auto empty = desc(3, 3, 1, TextureDesc::rgba32float, TextureDesc::i2d).make(queue_);
    std::vector<float> any;
    EXPECT_FALSE(empty->get_bytes(any));
    // 3 x 3 texels of 4 floats make 36; the values themselves are undefined and stay unchecked.
    EXPECT_EQ(any.size(), 36u);
}

TEST_F(OpenClTexture, CreationFlagsKeepOnlyTheAccessBits) {
    // Only the low three bits, read-write, write-only and read-only, pass the mask: 15 & 7 is 7.
    // The copy flag lies outside the mask, so it has to be added after it.
    EXPECT_EQ(image_flags(15, false), cl_mem_flags(7));
    EXPECT_EQ(image_flags(15, true), cl_mem_flags(7 | CL_MEM_COPY_HOST_PTR));
    EXPECT_EQ(image_flags(1, false), cl_mem_flags(CL_MEM_READ_WRITE));
    EXPECT_EQ(image_flags(4, false), cl_mem_flags(CL_MEM_READ_ONLY));
    EXPECT_EQ(image_flags(8 | 0x100, false), cl_mem_flags(0));

    auto d = desc(4, 4, 1, TextureDesc::rgba32float, TextureDesc::i2d);
    d.mem_flags = 4;
    auto read_only = TextureHolder::Make(queue_, d);
    cl_mem_flags flags = 0;
    // Asks the live image, which shows that mem_flags of the description really reaches the
    // creation call.
    clGetMemObjectInfo(static_cast<cl_mem>(read_only->get_memory()), CL_MEM_FLAGS, sizeof flags, &flags, nullptr);
    EXPECT_EQ(flags, cl_mem_flags(CL_MEM_READ_ONLY));
}

TEST_F(OpenClTexture, CreationFailuresNameTheCause) {
    // A 3D image is no source of a copy.
    auto cube = desc(4, 4, 4, TextureDesc::rgba32float, TextureDesc::i3d).make(queue_);
    // 4338 is the value of CL_MEM_OBJECT_IMAGE3D, the type the runtime gives for the cube.
    EXPECT_EQ(error_of([&] {
                  TextureHolder::Make(queue_, desc(4, 4, 1, TextureDesc::rgba32float, TextureDesc::i2d),
                                      cube->get_memory(), true);
              }),
              "Unable to copy image from object buffer type 4338");
    // A 2D image of another channel type cannot be copied into a float image.
    auto bytes = desc(4, 4, 1, TextureDesc::rgba8uint, TextureDesc::i2d).make(queue_);
    // Only the start of the message is compared, since rfind with position 0 looks nowhere else.
    // The digits after the minus are the runtime's error code, which may differ between drivers.
    EXPECT_EQ(error_of([&] {
                  TextureHolder::Make(queue_, desc(4, 4, 1, TextureDesc::rgba32float, TextureDesc::i2d),
                                      bytes->get_memory(), true);
              }).rfind("Unable to create texture: -", 0),
              0u);
    // One texel wider than the limit while the height stays small, so the width alone causes the
    // failure.
    const auto limits = Context(queue_).get_max_texture_size(1);
    EXPECT_EQ(error_of([&] {
                  desc(limits.width + 1, 4, 1, TextureDesc::rgba32float, TextureDesc::i2d).make(queue_);
              }).rfind("Unable to create texture: -", 0),
              0u);
}

}  // namespace
}  // namespace vorlance::opencl
