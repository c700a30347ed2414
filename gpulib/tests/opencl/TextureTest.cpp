/*
 * Tests OpenCL textures on a real queue: creation from host bytes, buffers and images, reading
 * back, and the errors of each path. A descriptor built by the fixture goes to a texture holder,
 * whose contents are then read into host memory or a device buffer and compared with the input.
 * Reads return an Error that tests true on failure, so ASSERT_FALSE means success, while failed
 * creation throws and is compared by message. The tests share the fixture's queue but create their
 * own textures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "OpenClTestSupport.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/opencl/DeviceCache.h"
#include "vorlance/gpu/opencl/Texture.h"

namespace vorlance::opencl {
namespace {

using testing::error_of;

// Bytes that every format keeps unchanged: for half floats, finite values
// only (a NaN payload need not survive).
std::vector<unsigned char> pattern(size_t length, TextureDesc::PixelFormat format) {
    std::vector<unsigned char> bytes(length);
    // The step of 37 makes neighbouring bytes differ, so shifted or swapped data shows up: the
    // first bytes are 11, 48 and 85.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>((i * 37 + 11) & 0xFF);
    if (format == TextureDesc::rgba16float) {
        // On a little-endian host the odd byte holds the sign, the exponent and the top of the
        // mantissa. The mask leaves an exponent of at most 14, and 31 would mean infinity or NaN.
        // Byte 3, for example, goes from 0x7A to 0x3A.
        for (size_t i = 1; i < length; i += 2) bytes[i] &= 0x3B;  // exponent below 0x1F
    }
    if (format == TextureDesc::rgba32float) {
        // Clears the sign and the top exponent bit, which keeps the exponent field at 127 or less
        // and the value below 2.
        for (size_t i = 3; i < length; i += 4) bytes[i] &= 0x3F;  // small finite floats
    }
    return bytes;
}

class OpenClTexture : public testing::QueueTest {
protected:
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

TEST_F(OpenClTexture, EveryFormatAndDimensionRoundTrips) {
    struct Dim {
        TextureDesc::Type type;
        size_t w, h, d;
    };
    const TextureDesc::PixelFormat formats[] = {TextureDesc::rgba16float, TextureDesc::rgba32float,
                                                TextureDesc::rgba8uint, TextureDesc::rgba16uint,
                                                TextureDesc::rgba32uint};
    // Bytes per channel, in the same order as the formats above; the two arrays must be changed
    // together.
    const size_t bytes[] = {2, 4, 1, 2, 4};
    for (const Dim& dim :
         {Dim{TextureDesc::i1d, 19, 1, 1}, Dim{TextureDesc::i2d, 7, 5, 1}, Dim{TextureDesc::i3d, 5, 4, 3}}) {
        for (size_t f = 0; f < 5; ++f) {
            const auto d = desc(dim.w, dim.h, dim.d, formats[f], dim.type);
            // Four channels per texel: the 7 by 5 image in rgba16float takes 7 * 5 * 4 * 2 = 280
            // bytes.
            const size_t length = dim.w * dim.h * dim.d * 4 * bytes[f];
            const auto data = pattern(length, formats[f]);
            auto texture = TextureHolder::Make(queue_, d, data.data());
            const std::string at = "type " + std::to_string(dim.type) + " format " + std::to_string(f);
            ASSERT_EQ(texture->get_length(), length) << at;
            EXPECT_EQ(texture->get_desc(), d) << at;
            EXPECT_EQ(texture->get_desc().label, "probe") << at;
            std::vector<unsigned char> back(length, 0);
            ASSERT_FALSE(texture->get_bytes(back.data(), back.size())) << at;
            EXPECT_EQ(back, data) << at;

            // The same contents through a device buffer and back into a new texture.
            cl_int code = CL_SUCCESS;
            cl_mem buffer = clCreateBuffer(static_cast<opencl::TextureHolder&>(*texture).get_context(),
                                           CL_MEM_READ_WRITE, length, nullptr, &code);
            ASSERT_EQ(code, CL_SUCCESS);
            ASSERT_FALSE(texture->get_bytes(DeviceBuffer{buffer, length})) << at;
            // The last argument marks the pointer as an OpenCL memory object instead of host
            // bytes.
            auto copy = TextureHolder::Make(queue_, d, buffer, true);
            std::vector<unsigned char> copied(length, 0);
            ASSERT_FALSE(copy->get_bytes(copied.data(), copied.size())) << at;
            EXPECT_EQ(copied, data) << at;
            // Released only after the new texture has been read back, so the buffer outlives the
            // copy made from it.
            clReleaseMemObject(buffer);

            // A 2D image of the same format is copied device to device.
            if (dim.type == TextureDesc::i2d) {
                auto from_image = TextureHolder::Make(queue_, d, texture->get_memory(), true);
                std::vector<unsigned char> image_copy(length, 0);
                ASSERT_FALSE(from_image->get_bytes(image_copy.data(), image_copy.size())) << at;
                EXPECT_EQ(image_copy, data) << at;
            }
        }
    }
}

TEST_F(OpenClTexture, LengthsAndReadBackBounds) {
    // 17 cubed is 4913 texels, at 8 bytes each for half floats and 4 for rgba8uint in the next
    // line.
    EXPECT_EQ(desc(17, 17, 17, TextureDesc::rgba16float, TextureDesc::i3d).make(queue_)->get_length(), 39304u);
    EXPECT_EQ(desc(17, 17, 17, TextureDesc::rgba8uint, TextureDesc::i3d).make(queue_)->get_length(), 19652u);

    std::vector<float> host(16, 1.5f);
    auto t = TextureHolder::Make(queue_, desc(2, 2, 1, TextureDesc::rgba32float, TextureDesc::i2d), host.data());
    ASSERT_EQ(t->get_length(), 64u);
    // One byte less than the 64 the texture needs; the 0xEE filling reveals a partial write.
    std::vector<unsigned char> shorter(63, 0xEE);
    const Error short_read = t->get_bytes(shorter.data(), shorter.size());
    EXPECT_EQ(short_read.code(), 603);
    EXPECT_EQ(short_read.message(), "Texture length greater then buffer length");
    EXPECT_EQ(shorter, std::vector<unsigned char>(63, 0xEE)) << "nothing is written";
    std::vector<float> exact(16, 0.0f);
    EXPECT_FALSE(t->get_bytes(exact.data(), 64));
    EXPECT_EQ(exact, host);

    const Error null_target = t->get_bytes(DeviceBuffer{nullptr, 64});
    EXPECT_EQ(null_target.code(), 603);
    EXPECT_EQ(null_target.message(), "Target buffer is undefined");
    // The address of an int is no memory object, so the length has to be compared before the
    // runtime is given the handle.
    int dummy = 0;
    EXPECT_EQ(t->get_bytes(DeviceBuffer{&dummy, 63}).code(), 603) << "a short device target is refused";

    // The runtime's answer to a copy or a read stays readable on the texture:
    // an image is no buffer to copy into, and the next good read clears it.
    const auto& context = static_cast<const opencl::TextureHolder&>(*t);
    // 4 * 4 texels of 16 bytes make 256, more than the 64 to be copied. The length check therefore
    // passes and the refusal comes from the runtime.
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
    // This overload sizes the vector itself, in floats: 3 * 3 texels with 4 channels give 36
    // elements.
    EXPECT_FALSE(empty->get_bytes(any));
    EXPECT_EQ(any.size(), 36u);
}

TEST_F(OpenClTexture, CreationFlagsKeepOnlyTheAccessBits) {
    // 15 is 1 + 2 + 4 + 8. The three low bits are read-write, write-only and read-only, so 8 is
    // dropped and 7 remains. The second argument alone decides whether CL_MEM_COPY_HOST_PTR is
    // added.
    EXPECT_EQ(image_flags(15, false), cl_mem_flags(7));
    EXPECT_EQ(image_flags(15, true), cl_mem_flags(7 | CL_MEM_COPY_HOST_PTR));
    EXPECT_EQ(image_flags(1, false), cl_mem_flags(CL_MEM_READ_WRITE));
    EXPECT_EQ(image_flags(4, false), cl_mem_flags(CL_MEM_READ_ONLY));
    // Neither bit is an access bit, so nothing is left; no default access is put in.
    EXPECT_EQ(image_flags(8 | 0x100, false), cl_mem_flags(0));

    auto d = desc(4, 4, 1, TextureDesc::rgba32float, TextureDesc::i2d);
    d.mem_flags = 4;
    auto read_only = TextureHolder::Make(queue_, d);
    cl_mem_flags flags = 0;
    // Asks the runtime itself, which shows that the descriptor's flags reached the image creation
    // and not just the helper above.
    clGetMemObjectInfo(static_cast<cl_mem>(read_only->get_memory()), CL_MEM_FLAGS, sizeof flags, &flags, nullptr);
    EXPECT_EQ(flags, cl_mem_flags(CL_MEM_READ_ONLY));
}

TEST_F(OpenClTexture, CreationFailuresNameTheCause) {
    // A 3D image is no source of a copy.
    auto cube = desc(4, 4, 4, TextureDesc::rgba32float, TextureDesc::i3d).make(queue_);
    // 4338 is 0x10F2, the OpenCL object type of a 3D image, printed in decimal.
    EXPECT_EQ(error_of([&] {
                  TextureHolder::Make(queue_, desc(4, 4, 1, TextureDesc::rgba32float, TextureDesc::i2d),
                                      cube->get_memory(), true);
              }),
              "Unable to copy image from object buffer type 4338");
    // A 2D image of another channel type cannot be copied into a float image.
    auto bytes = desc(4, 4, 1, TextureDesc::rgba8uint, TextureDesc::i2d).make(queue_);
    // Both images are 4 by 4, so only the format differs. A result of 0 from rfind means that the
    // message starts with this text, which leaves the runtime's error number open.
    EXPECT_EQ(error_of([&] {
                  TextureHolder::Make(queue_, desc(4, 4, 1, TextureDesc::rgba32float, TextureDesc::i2d),
                                      bytes->get_memory(), true);
              }).rfind("Unable to create texture: -", 0),
              0u);
    const auto limits = Context(queue_).get_max_texture_size(1);
    EXPECT_EQ(error_of([&] {
                  // One texel wider than the device's limit, with a height of 4, so the width is
                  // what fails.
                  desc(limits.width + 1, 4, 1, TextureDesc::rgba32float, TextureDesc::i2d).make(queue_);
              }).rfind("Unable to create texture: -", 0),
              0u);
    auto bad = desc(4, 4, 1, TextureDesc::rgba32float, TextureDesc::i2d);
    bad.pixel_format = static_cast<TextureDesc::PixelFormat>(9);
    // 9 matches no pixel format, and -39 is CL_INVALID_IMAGE_FORMAT_DESCRIPTOR.
    EXPECT_EQ(error_of([&] { TextureHolder::Make(queue_, bad); }), "Unable to create texture: -39");
    // Starts again from a valid descriptor, so that the channel count is the only thing wrong; -65
    // is CL_INVALID_IMAGE_DESCRIPTOR.
    bad = desc(4, 4, 1, TextureDesc::rgba32float, TextureDesc::i2d);
    bad.channels = 3;
    EXPECT_EQ(error_of([&] { TextureHolder::Make(queue_, bad); }), "Unable to create texture: -65");
}

}  // namespace
}  // namespace vorlance::opencl
