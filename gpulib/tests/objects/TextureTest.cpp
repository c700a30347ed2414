// Textures of either backend: lengths per pixel format, uploads and downloads
// in every format and dimensionality through host and device memory, copies
// between textures, the checks of the downloads, and the descriptions no
// backend takes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "GpuTest.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Launches.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance {
namespace {

// The round-trip, pass and volume tests upload known bytes to textures on the shared test queue,
// run the step under test and compare what get_bytes brings back. Descriptions come from desc_of
// and bytes from pattern, sized by a texture's own get_length because a device may store more per
// texel than the format suggests. Refusals arrive in two ways: a download returns an Error with a
// non-zero code, while TextureHolder::Make throws.
TextureDesc desc_of(size_t w, size_t h, size_t d, TextureDesc::PixelFormat format) {
    TextureDesc desc = test::texture_desc(w, h, d, format);
    desc.label = "probe";
    return desc;
}

// Bytes that every format keeps unchanged: for floats, finite values only (a
// NaN payload need not survive a device).
std::vector<uint8_t> pattern(size_t length, TextureDesc::PixelFormat format, unsigned seed) {
    std::vector<uint8_t> bytes(length);
    // The step 37 is odd, so the sequence passes through all 256 byte values before it repeats,
    // and the seed shifts its start: seed 1 gives 11, 48, 85. The masks below assume little-endian
    // channels, with sign and exponent bits in the last byte.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((i * 37 + 11 * seed) & 0xFF);
    if (format == TextureDesc::rgba16float) {
        // The mask clears the sign and the highest and lowest exponent bits, so the exponent is at
        // most 14 and values stay below 1. Byte 3 of every four is masked too, which keeps the
        // data finite where half floats are stored as 32-bit channels.
        for (size_t i = 1; i < length; i += 2) bytes[i] &= 0x3B;  // exponent below 0x1F
    }
    if (format == TextureDesc::rgba32float) {
        // Without the sign and the top exponent bit the exponent is at most 127, so values lie
        // from 0 to below 2.
        for (size_t i = 3; i < length; i += 4) bytes[i] &= 0x3F;  // small finite floats
    }
    return bytes;
}

TEST(Texture, LengthCountsTheBytesTheDeviceStores) {
    struct Case {
        size_t w, h, d;
        TextureDesc::PixelFormat format;
        size_t bytes_per_texel;
    };
    // Half floats are 16-bit channels on both devices here, except that CUDA
    // has no one-dimensional half storage.
    const size_t half_row = test::is_cuda() ? 16 : 8;
    // The one-dimensional half row is the case that differs by backend: 256 texels take 4096 bytes
    // on CUDA and 2048 elsewhere.
    const Case cases[] = {
        {1920, 1080, 1, TextureDesc::rgba32float, 16},   {64, 32, 1, TextureDesc::rgba16float, 8},
        {256, 1, 1, TextureDesc::rgba16float, half_row}, {17, 17, 17, TextureDesc::rgba16float, 8},
        {17, 17, 17, TextureDesc::rgba8uint, 4},         {64, 32, 1, TextureDesc::rgba16uint, 8},
        {64, 32, 1, TextureDesc::rgba32uint, 16},
    };
    for (const Case& c : cases) {
        const auto texture = TextureHolder::Make(test::queue(), desc_of(c.w, c.h, c.d, c.format));
        EXPECT_EQ(texture->get_length(), c.w * c.h * c.d * c.bytes_per_texel)
            << c.w << "x" << c.h << "x" << c.d << " format " << c.format;
        EXPECT_EQ(texture->get_pixel_format(), c.format);
    }
    // A literal total, 1920 * 1080 * 16, checks the length independently of the product formed in
    // the loop.
    EXPECT_EQ(TextureHolder::Make(test::queue(), desc_of(1920, 1080, 1, TextureDesc::rgba32float))->get_length(),
              33177600u);
}

TEST(Texture, DownloadsRefuseShortOrMissingTargets) {
    const void* queue = test::queue();
    const auto texture = TextureHolder::Make(queue, desc_of(64, 32, 1, TextureDesc::rgba32float));
    const size_t length = texture->get_length();

    // The fill value makes a partial write visible: the refusal has to come before the first byte
    // is copied.
    std::vector<uint8_t> host(length, 0xAB);
    const Error short_host = texture->get_bytes(host.data(), length - 1);
    EXPECT_EQ(short_host.code(), 603);
    EXPECT_EQ(short_host.message(), "Texture length greater then buffer length");
    EXPECT_EQ(host, std::vector<uint8_t>(length, 0xAB)) << "a refused download wrote into the buffer";
    // A buffer of exactly the texture's length is accepted, so the limit is inclusive.
    EXPECT_EQ(texture->get_bytes(host.data(), length).code(), 0);

    const char* no_target = test::is_cuda() ? "Target buffer undefined" : "Target buffer is undefined";
    // The stated length is sufficient, so only the null pointer can cause this refusal.
    const Error null_device = texture->get_bytes(DeviceBuffer{nullptr, length});
    EXPECT_EQ(null_device.code(), 603);
    EXPECT_EQ(null_device.message(), no_target);

    const auto device = MemoryHolder::Make(queue, length - 1);
    // The check goes by the length given in DeviceBuffer, here one byte too small although the
    // memory itself is valid.
    const Error short_device = texture->get_bytes(DeviceBuffer{device->get_memory(), device->get_length()});
    EXPECT_EQ(short_device.code(), 603);
    EXPECT_EQ(short_device.message(), "Texture length greater then buffer length");

    const auto small = TextureHolder::Make(queue, desc_of(4, 2, 1, TextureDesc::rgba32float));
    // The vector starts empty and get_bytes sizes it, counting floats and not bytes: 4 * 2 texels
    // of 4 channels give 32.
    std::vector<float> floats;
    EXPECT_EQ(small->get_bytes(floats).code(), 0);
    EXPECT_EQ(floats.size(), 32u);
}

TEST(Texture, EveryFormatAndDimensionalityRoundTripsThroughHostAndDevice) {
    const TextureDesc::PixelFormat formats[] = {TextureDesc::rgba16float, TextureDesc::rgba32float,
                                                TextureDesc::rgba8uint, TextureDesc::rgba16uint,
                                                TextureDesc::rgba32uint};
    struct Shape {
        size_t w, h, d;
    };
    const void* queue = test::queue();
    unsigned seed = 1;
    for (const auto format : formats) {
        // The extents differ within each shape, so swapped axes would show, and the rows are short
        // and uneven, so row padding leaking into the data would too: 7 texels of rgba8uint are
        // only 28 bytes.
        for (const Shape& s : {Shape{19, 1, 1}, Shape{7, 5, 1}, Shape{5, 4, 3}}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " " << s.w << "x" << s.h << "x" << s.d);
            const TextureDesc desc = desc_of(s.w, s.h, s.d, format);
            // This temporary texture serves only to ask for the stored length, which must be known
            // before the upload data can be made.
            const size_t length = TextureHolder::Make(queue, desc)->get_length();
            // A new seed for each case keeps data left over from an earlier texture from passing
            // as the right result.
            const auto bytes = pattern(length, format, seed++);

            const auto texture = TextureHolder::Make(queue, desc, bytes.data());
            EXPECT_EQ(texture->get_desc(), desc);
            // Equality of descriptions leaves the label out, so it needs a check of its own.
            EXPECT_EQ(texture->get_desc().label, "probe");
            std::vector<uint8_t> back(length, 0);
            ASSERT_EQ(texture->get_bytes(back.data(), back.size()).code(), 0);
            EXPECT_EQ(back, bytes);

            // Through device memory: a download into a buffer and a new
            // texture made from it.
            const auto buffer = MemoryHolder::Make(queue, length);
            ASSERT_EQ(texture->get_bytes(DeviceBuffer{buffer->get_memory(), length}).code(), 0);
            // The final true goes with a device memory object as the source, where the upload
            // above passes host bytes and omits it.
            const auto from_device = TextureHolder::Make(queue, desc, buffer->get_memory(), true);
            std::vector<uint8_t> again(length, 0);
            ASSERT_EQ(from_device->get_bytes(again.data(), again.size()).code(), 0);
            // Comparing with the original bytes covers the whole chain: host upload, device
            // download, device upload and host download.
            EXPECT_EQ(again, bytes);
        }
    }
}

// A pass between two textures of one description is a copy of their bytes,
// one pass for the launch count, in every format and dimensionality: the
// integer formats too, which a float kernel would read through float
// conversions, and the infinities and signed zeros of the floats.
TEST(Texture, PassBetweenTexturesOfOneDescriptionCopiesTheirBytes) {
    const TextureDesc::PixelFormat formats[] = {TextureDesc::rgba16float, TextureDesc::rgba32float,
                                                TextureDesc::rgba8uint, TextureDesc::rgba16uint,
                                                TextureDesc::rgba32uint};
    struct Shape {
        size_t w, h, d;
    };
    const void* queue = test::queue();
    unsigned seed = 3;
    for (const auto format : formats) {
        for (const Shape& s : {Shape{19, 1, 1}, Shape{37, 23, 1}, Shape{9, 7, 5}}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " " << s.w << "x" << s.h << "x" << s.d);
            const TextureDesc desc = desc_of(s.w, s.h, s.d, format);
            const size_t length = TextureHolder::Make(queue, desc)->get_length();
            auto bytes = pattern(length, format, seed++);
            // The four specials fill exactly one texel, 16 bytes, and replace the first one. They
            // are added here because pattern yields neither infinities nor negative values.
            if (format == TextureDesc::rgba32float && length >= 16) {
                const float specials[] = {INFINITY, -INFINITY, -0.0f, 3.0e38f};
                std::memcpy(bytes.data(), specials, sizeof specials);
            }
            const auto source = TextureHolder::Make(queue, desc, bytes.data());
            // The destination starts with known wrong bytes, so a pass that writes nothing, or
            // only a part, fails the comparison.
            const std::vector<uint8_t> stale(length, 0x7B);
            const auto destination = TextureHolder::Make(queue, desc, stale.data());
            // Only the difference of the counter is checked, so launches made by earlier cases do
            // not matter.
            const uint64_t before = launch_count();
            // The recorder has to exist before process() runs in order to see its launch.
            LaunchRecorder recorder;
            PassKernel(queue, source, destination, true, "").process();
            EXPECT_EQ(launch_count() - before, 1u);
            const auto passes = recorder.extents();
            ASSERT_EQ(passes.size(), 1u);
            // Only the product is compared, which leaves a backend free to arrange the extent
            // differently, for example 851 texels for 37 x 23.
            EXPECT_EQ(passes[0].width * passes[0].height * passes[0].depth, s.w * s.h * s.d);
            EXPECT_EQ(recorder.count_at_least(s.w * s.h * s.d), 1u);
            // Together with the line above this pins the size from both sides: one launch reaches
            // 851 texels and none reaches 852.
            EXPECT_EQ(recorder.count_at_least(s.w * s.h * s.d + 1), 0u);
            std::vector<uint8_t> back(length, 0);
            ASSERT_EQ(destination->get_bytes(back.data(), back.size()).code(), 0);
            EXPECT_EQ(back, bytes);
        }
    }
}

TEST(Texture, VolumesUploadRowsInXThenYThenZ) {
    const size_t n = 33;
    std::vector<float> lattice(n * n * n * 4);
    for (size_t z = 0; z < n; ++z)
        for (size_t y = 0; y < n; ++y)
            for (size_t x = 0; x < n; ++x) {
                // Each texel holds its own coordinates, so exchanged axes or a shifted slice
                // change the values. For x 3, y 2, z 32 the texel index is (32 * 33 + 2) * 33 + 3
                // = 34917, and its floats start at 139668.
                float* texel = &lattice[((z * n + y) * n + x) * 4];
                texel[0] = static_cast<float>(x);
                texel[1] = static_cast<float>(y);
                texel[2] = static_cast<float>(z);
                texel[3] = 1.f;
            }
    const auto texture = TextureHolder::Make(test::queue(), desc_of(n, n, n, TextureDesc::rgba32float), lattice.data());
    EXPECT_EQ(texture->get_type(), TextureDesc::i3d);
    std::vector<float> back;
    ASSERT_EQ(texture->get_bytes(back).code(), 0);
    EXPECT_EQ(back, lattice);
    // The last slice is there too, not only the first.
    const float* last = &back[(((n - 1) * n + 2) * n + 3) * 4];
    EXPECT_EQ(last[0], 3.f);
    EXPECT_EQ(last[1], 2.f);
    EXPECT_EQ(last[2], 32.f);
}

// A description that contradicts itself would make get_length, and with it
// every download check, count other bytes than the device stores.
TEST(Texture, DescriptionsNoBackendCanHoldAreRefused) {
    // Each description below starts out valid and is spoiled in one respect, so that a refusal can
    // be traced to it. Here the channel count contradicts a four-channel format.
    TextureDesc three_channels = desc_of(4, 4, 1, TextureDesc::rgba32float);
    three_channels.channels = 3;
    TextureDesc empty = desc_of(0, 4, 1, TextureDesc::rgba32float);
    TextureDesc unknown = desc_of(4, 4, 1, static_cast<TextureDesc::PixelFormat>(7));
    TextureDesc unknown_type = desc_of(4, 4, 1, TextureDesc::rgba32float);
    unknown_type.type = static_cast<TextureDesc::Type>(5);
    TextureDesc tall_row = desc_of(4, 4, 1, TextureDesc::rgba32float);
    tall_row.type = TextureDesc::i1d;
    // The type was chosen for a depth of 1, so raising the depth afterwards makes the two
    // disagree.
    TextureDesc deep_plane = desc_of(4, 4, 1, TextureDesc::rgba32float);
    deep_plane.depth = 2;
    for (const TextureDesc& desc : {three_channels, empty, unknown, unknown_type, tall_row, deep_plane}) {
        try {
            TextureHolder::Make(test::queue(), desc);
            // This failure is not fatal, so the remaining descriptions are still tried.
            ADD_FAILURE() << "accepted " << desc.width << "x" << desc.height << "x" << desc.depth << " channels "
                          << desc.channels;
        } catch (const texture::memory_exception& e) {
            // A result of 0 from rfind with start 0 means that the message begins with this
            // prefix; the reason after it is left open.
            EXPECT_EQ(std::string(e.what()).rfind("Texture description is not supported: ", 0), 0u) << e.what();
        }
    }
}

TEST(TextureDescription, EqualityIgnoresTheLabel) {
    TextureDesc a = desc_of(8, 8, 1, TextureDesc::rgba32float);
    TextureDesc b = a;
    b.label = "intermediate";
    EXPECT_EQ(a, b);
    // The memory flags do take part in equality, unlike the label.
    b.mem_flags = 8;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vorlance
