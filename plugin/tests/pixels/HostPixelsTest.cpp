// The pixel conversion between the hosts' buffers and float textures on the
// backend this test program is linked with: every layout and depth against
// the host reference and back, through host memory, through a device buffer
// of the library and through a host's own device buffer (a cl_mem of the
// test host's context, a CUDA pointer inside a larger allocation), with
// padded rows; the figures of the layouts, out-of-range texels, and frames
// refused before anything is launched.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "GpuTest.h"
#include "PixelsReference.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/plugin/HostPixels.h"
#include "vorlance/testhost/GpuDevice.h"
#include "vorlance/testhost/World.h"

namespace vorlance::plugin {
namespace {

using reference::Channels;
using reference::Order;
using reference::Storage;
using testhost::GpuDevice;
using testhost::GpuFramework;
using testhost::PixelLayout;
using testhost::World;
using testhost::WorldShape;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

struct LayoutCase {
    const char* name;
    PixelLayout world;
    int format;
    int depth;
    reference::Layout layout;
};

const LayoutCase layout_cases[] = {
    {"argb8", PixelLayout::argb8, argb, 8, {Order::argb, Storage::u8}},
    {"argb16", PixelLayout::argb16, argb, 16, {Order::argb, Storage::u16}},
    {"argb32", PixelLayout::argb32f, argb, 32, {Order::argb, Storage::f32}},
    {"bgra8", PixelLayout::bgra8, bgra, 8, {Order::bgra, Storage::u8}},
    {"bgra32", PixelLayout::bgra32f, bgra, 32, {Order::bgra, Storage::f32}},
    {"vuya8", PixelLayout::vuya8, vuya, 8, {Order::vuya, Storage::u8}},
    {"vuya32", PixelLayout::vuya32f, vuya, 32, {Order::vuya, Storage::f32}},
    {"gpu_bgra", PixelLayout::gpu_bgra32f, gpu_bgra, 32, {Order::bgra, Storage::f32}},
    {"bgra16f", PixelLayout::gpu_bgra16f, bgra16f, 16, {Order::bgra, Storage::f16}},
};

// The test host's device of this backend's framework, made once.
std::shared_ptr<GpuDevice> host_device() {
    static const std::shared_ptr<GpuDevice> device = [] {
        auto made = GpuDevice::Make(test::is_cuda() ? GpuFramework::cuda : GpuFramework::opencl);
        if (!made) throw std::runtime_error(made.error().message());
        return *made;
    }();
    return device;
}

// A 2D float texture of `texels` (RGBA, row by row) on the queue.
std::shared_ptr<TextureHolder> float_texture(const void* queue, int width, int height,
                                             const std::vector<float>& texels) {
    TextureDesc desc = test::texture_desc(width, height, 1, TextureDesc::rgba32float);
    desc.type = TextureDesc::i2d;
    return TextureHolder::Make(queue, desc, texels.data());
}

std::vector<float> floats_of(const std::shared_ptr<TextureHolder>& texture) {
    std::vector<float> data;
    EXPECT_FALSE(texture->get_bytes(data));
    return data;
}

bool same_value(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Where the frame lives while it is converted.
enum class Path {
    host_memory,     // host memory, the device buffer flag clear
    library_buffer,  // a device buffer made by the library from the host's bytes, the flag set
    host_buffer,     // the test host's own device buffer, wrapped, on the host's queue
};

const char* path_name(Path path) {
    return path == Path::host_memory ? "host memory" : path == Path::library_buffer ? "library buffer" : "host buffer";
}

// A world of the layout and the buffer the conversion is handed for it.
class Frame {
public:
    Frame(const LayoutCase& c, Path path, WorldShape shape) : path_(path) {
        if (path == Path::host_buffer) {
            // CUDA frames sit inside a larger allocation, as host allocators
            // place them; OpenCL buffers take no offset.
            const bool cuda = test::is_cuda();
            world_ = World::Make(c.world, shape, host_device(), cuda ? 256 : 0, cuda ? 64 : 0);
            queue_ = host_device()->queue();
        } else {
            world_ = World::Make(testhost::is_gpu_layout(c.world) ? PixelLayout::bgra32f : c.world, shape);
            queue_ = test::queue();
        }
    }

    // The pixels are set in the world; upload() puts them where the
    // conversion reads them.
    World& world() { return *world_; }
    const void* queue() const { return queue_; }
    bool is_device() const { return path_ != Path::host_memory; }
    uint64_t row_bytes() const { return static_cast<uint64_t>(world_->row_bytes()); }

    void* buffer() {
        switch (path_) {
            case Path::host_memory:
                return world_->world().data;
            case Path::library_buffer:
                if (!memory_) {
                    const std::vector<uint8_t> bytes = world_->bytes();
                    memory_ = MemoryHolder::Make(queue_, bytes.data(), bytes.size());
                }
                return memory_->get_memory();
            case Path::host_buffer:
                return world_->device_buffer();
        }
        return nullptr;
    }

    // Brings a library buffer's bytes back into the world.
    void download() {
        if (path_ != Path::library_buffer || !memory_) return;
        std::vector<uint8_t> bytes;
        ASSERT_FALSE(memory_->get_bytes(bytes));
        world_->set_bytes(bytes);
    }

private:
    Path path_;
    std::unique_ptr<World> world_;
    const void* queue_ = nullptr;
    std::shared_ptr<MemoryHolder> memory_;
};

// Pixels of every kind a layout holds: channel values in memory order,
// spread over the range, with the ends and, for floats, values beyond it.
std::vector<Channels> sample_pixels(Storage storage, size_t count) {
    std::vector<Channels> pixels(count);
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const std::vector<double> floats = {0.0, 1.0, -1.0, 2.0, 0.5, -0.25, 1.25, nan_f, inf_f, -inf_f};
    for (size_t i = 0; i < count; ++i) {
        for (size_t k = 0; k < 4; ++k) {
            const size_t n = i * 4 + k;
            double& v = pixels[i][k];
            switch (storage) {
                case Storage::u8:
                    v = n < 3 ? double(n * 127) : double(next() % 256);  // 0, 127, 254 first
                    if (n == 3) v = 255;
                    break;
                case Storage::u16:
                    v = n < 2 ? double(n * 32768) : double(next() % 32769);
                    break;
                case Storage::f32:
                    v = n < floats.size() ? floats[n] : double(next() % 100000) / 50000.0 - 0.5;
                    break;
                case Storage::f16:
                    // Half values of every kind: subnormals, infinities and NaN
                    // among them.
                    v = reference::half_value(static_cast<uint16_t>(n < 4 ? 0x3C00u : next() & 0xFFFFu));
                    break;
            }
        }
    }
    return pixels;
}

// What the device's result may differ from the reference's by, relative to
// the larger of 1 and the value: into the texture, the reciprocal of the
// white and the product rounded to single precision; out of it, the product
// with the white (matches() lets a product next to a whole number truncate
// to either side); a few more roundings through the VUYA matrices. Channel
// orders and float copies are exact.
double tolerance(const reference::Layout& layout) {
    if (layout.order == Order::vuya) return 1e-6;
    return layout.storage == Storage::u8 || layout.storage == Storage::u16 ? 2.4e-7 : 0.0;
}

// One layout through one path: buffer to texture against the reference,
// then the device's texture back into a second buffer of the layout against
// the reference, with the padding between rows untouched.
void round_trip(const LayoutCase& c, Path path) {
    SCOPED_TRACE(std::string(c.name) + " through " + path_name(path));
    const WorldShape shape{7, 5, 16};
    Frame input(c, path, shape);
    const std::vector<Channels> pixels = sample_pixels(c.layout.storage, size_t(shape.width) * shape.height);
    input.world().set_pixels(pixels);
    const std::vector<Channels> held = input.world().pixels();  // as the world stores them

    Buffer2Texture to_texture(input.queue(), input.buffer(), shape.width, shape.height, input.row_bytes(), c.format,
                              c.depth, input.is_device(), false, "");
    const auto texture = to_texture.get_texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->get_desc(), (TextureDesc{size_t(shape.width), size_t(shape.height), 1, 4,
                                                TextureDesc::rgba32float, TextureDesc::i2d, 1, ""}));
    const std::vector<float> texels = floats_of(texture);
    ASSERT_EQ(texels.size(), held.size() * 4);
    const double relative = tolerance(c.layout);
    for (size_t i = 0; i < held.size(); ++i) {
        const Channels expected = reference::to_texture(c.layout, held[i]);
        for (int k = 0; k < 4; ++k) {
            const double got = texels[i * 4 + k];
            const bool ok = std::isnan(expected[k]) || std::isinf(expected[k])
                                ? same_value(got, expected[k])
                                : std::fabs(got - expected[k]) <= relative * std::fmax(1.0, std::fabs(expected[k]));
            EXPECT_TRUE(ok) << "pixel " << i << " channel " << k << ": " << got << " against " << expected[k];
        }
    }

    Frame output(c, path, shape);
    BufferFromTexture(output.queue(), output.row_bytes(), c.format, c.depth, output.buffer(), texture,
                      output.is_device(), false, "");
    output.download();
    const std::vector<Channels> written = output.world().pixels();
    for (size_t i = 0; i < written.size(); ++i) {
        const Channels texel{texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2], texels[i * 4 + 3]};
        const Channels scaled = reference::scaled_for_buffer(c.layout, texel);
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(reference::matches(c.layout.storage, written[i][k], scaled[k], relative))
                << "pixel " << i << " channel " << k << ": " << written[i][k] << " for " << scaled[k];
        }
        // Every layout but VUYA comes back as it was.
        if (c.layout.order != Order::vuya) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_TRUE(same_value(written[i][k], held[i][k]))
                    << "pixel " << i << " channel " << k << ": " << written[i][k] << " was " << held[i][k];
            }
        }
    }
    EXPECT_TRUE(output.world().padding_intact()) << "the bytes between the rows are the host's";
    EXPECT_TRUE(input.world().padding_intact());
}

TEST(HostPixels, EveryLayoutAndDepthIntoATextureAndBack) {
    for (const LayoutCase& c : layout_cases) {
        const bool gpu_layout = testhost::is_gpu_layout(c.world);
        for (const Path path : {Path::host_memory, Path::library_buffer, Path::host_buffer}) {
            // The hosts keep their GPU frames on the device and only those.
            if (gpu_layout != (path == Path::host_buffer) && c.format != gpu_bgra) continue;
            // A half-float frame in host memory has no world to hold it.
            if (c.format == gpu_bgra && path == Path::library_buffer) continue;
            round_trip(c, path);
        }
    }
}

// The layouts' own figures, one pixel or texel each.
TEST(HostPixels, FiguresOfTheLayouts) {
    const void* queue = test::queue();
    struct In {
        PixelLayout world;
        int format;
        int depth;
        Channels pixel;
        std::array<float, 4> texel;
        float tolerance;
    };
    const In into[] = {
        {PixelLayout::argb8, argb, 8, {255, 255, 0, 0}, {1, 0, 0, 1}, 0},
        {PixelLayout::argb16, argb, 16, {32768, 32768, 16384, 0}, {1, 0.5f, 0, 1}, 0},
        // Above the host's white a 16-bit channel reads above 1.
        {PixelLayout::argb16, argb, 16, {65535, 0, 1, 40000}, {0, 1.0f / 32768, 40000.0f / 32768, 65535.0f / 32768}, 0},
        // n / 255 is n times the single-precision reciprocal: 51 gives 0.2
        // within one unit in the last place.
        {PixelLayout::bgra8, bgra, 8, {0, 51, 255, 102}, {1, 0.2f, 0, 0.4f}, 3e-8f},
        // The 8-bit chroma offset is half the full scale, not 128/255: mid
        // grey is not quite neutral.
        {PixelLayout::vuya8, vuya, 8, {128, 128, 255, 255}, {1.00275f, 0.99793f, 1.00346f, 1}, 1e-5f},
        {PixelLayout::vuya32f, vuya, 32, {0, 0, 0.5, 0.25}, {0.5f, 0.5f, 0.5f, 0.25f}, 0},
    };
    for (const In& c : into) {
        SCOPED_TRACE(testhost::layout_name(c.world));
        auto world = World::Make(c.world, WorldShape{1, 1});
        world->set_channels(0, 0, c.pixel);
        Buffer2Texture b2t(queue, world->world().data, 1, 1, world->row_bytes(), c.format, c.depth, false, true, "");
        const auto texel = floats_of(b2t.get_texture());
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(texel[k], c.texel[k], c.tolerance) << k;
    }

    struct Out {
        PixelLayout world;
        int format;
        int depth;
        std::vector<float> texel;
        Channels pixel;
    };
    const Out out_of[] = {
        {PixelLayout::argb8, argb, 8, {1, 0.5f, 0, 1}, {255, 255, 127, 0}},
        {PixelLayout::argb16, argb, 16, {1, 0.5f, 0.25f, 1}, {32768, 32768, 16384, 8192}},
        {PixelLayout::bgra8, bgra, 8, {1, 0.5f, 0.2f, 0.4f}, {51, 127, 255, 102}},
        // Grey has no chroma: U and V sit at the offset, 0.5 x 255.
        {PixelLayout::vuya8, vuya, 8, {0.5f, 0.5f, 0.5f, 1}, {127, 127, 127, 255}},
    };
    for (const Out& c : out_of) {
        SCOPED_TRACE(testhost::layout_name(c.world));
        auto world = World::Make(c.world, WorldShape{1, 1});
        BufferFromTexture(queue, world->row_bytes(), c.format, c.depth, world->world().data,
                          float_texture(queue, 1, 1, c.texel), false, true, "");
        EXPECT_EQ(world->channels(0, 0), c.pixel);
    }

    // Half floats are stored rounded toward zero: 0.7 becomes 1433 / 2048,
    // not the nearer 1434 / 2048, and 65519 the largest half, not infinity.
    auto half_world = World::Make(PixelLayout::gpu_bgra16f, WorldShape{1, 1}, host_device());
    BufferFromTexture(host_device()->queue(), half_world->row_bytes(), bgra16f, 32, half_world->device_buffer(),
                      float_texture(host_device()->queue(), 1, 1, {0.7f, -0.7f, 65519, 1}), true, true, "");
    EXPECT_EQ(half_world->channels(0, 0), (Channels{65504, -1433.0 / 2048, 1433.0 / 2048, 1}));
}

// Texels outside 0 .. 1 and the special values in every layout: integer
// channels saturate (NaN to 0), float ones keep them, halves keep infinities
// and NaN and stop at the largest finite half.
TEST(HostPixels, OutOfRangeTexelsInEveryLayout) {
    const std::vector<float> specials = {-1.0f,      2.0f,         inf_f, nan_f,  -inf_f, 1e6f,
                                         0.9999999f, 255.5f / 255, -0.0f, 1e-30f, 1.0f,   0.5f};
    const int width = int(specials.size());
    for (const LayoutCase& c : layout_cases) {
        SCOPED_TRACE(c.name);
        // Every special value in every channel position: four texels of each,
        // the value rotated through red, green, blue and alpha.
        std::vector<float> texels;
        for (int rotation = 0; rotation < 4; ++rotation) {
            for (int x = 0; x < width; ++x) {
                for (int k = 0; k < 4; ++k) texels.push_back(specials[size_t(x + k + rotation) % specials.size()]);
            }
        }
        Frame frame(c, testhost::is_gpu_layout(c.world) ? Path::host_buffer : Path::host_memory,
                    WorldShape{width, 4, 8});
        BufferFromTexture(frame.queue(), frame.row_bytes(), c.format, c.depth, frame.buffer(),
                          float_texture(frame.queue(), width, 4, texels), frame.is_device(), true, "");
        const std::vector<Channels> written = frame.world().pixels();
        for (size_t i = 0; i < written.size(); ++i) {
            const Channels texel{texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2], texels[i * 4 + 3]};
            const Channels scaled = reference::scaled_for_buffer(c.layout, texel);
            for (int k = 0; k < 4; ++k) {
                EXPECT_TRUE(reference::matches(c.layout.storage, written[i][k], scaled[k], tolerance(c.layout)))
                    << "pixel " << i << " channel " << k << ": " << written[i][k] << " for " << scaled[k];
            }
        }
        EXPECT_TRUE(frame.world().padding_intact());
    }
}

TEST(HostPixels, KernelsOfEachLayoutAndDepth) {
    struct Row {
        int format;
        int depth;
        const char* to_texture;
        const char* from_texture;
        uint32_t pixel_bytes;
    };
    const Row rows[] = {
        {argb, 8, "kernel_argb_to_texture_8b", "kernel_texture_to_argb_8b", 4},
        {argb, 16, "kernel_argb_to_texture_16b", "kernel_texture_to_argb_16b", 8},
        {argb, 32, "kernel_argb_to_texture_32b", "kernel_texture_to_argb_32b", 16},
        {argb, 0, "kernel_argb_to_texture_32b", "kernel_texture_to_argb_32b", 16},
        {bgra, 8, "kernel_bgra_to_texture_8b", "kernel_texture_to_bgra_8b", 4},
        {bgra, 16, "kernel_bgra_to_texture_32b", "kernel_texture_to_bgra_32b", 16},
        {vuya, 8, "kernel_vuya_to_texture_8b", "kernel_texture_to_vuya_8b", 4},
        {vuya, 32, "kernel_vuya_to_texture_32b", "kernel_texture_to_vuya_32b", 16},
        {gpu_bgra, 8, "kernel_bgra_to_texture_32b", "kernel_texture_to_bgra_32b", 16},
        {gpu_bgra, 16, "kernel_bgra_to_texture_32b", "kernel_texture_to_bgra_32b", 16},
        {bgra16f, 8, "kernel_bgra16f_to_texture", "kernel_texture_to_bgra16f", 8},
        {bgra16f, 32, "kernel_bgra16f_to_texture", "kernel_texture_to_bgra16f", 8},
        {5, 8, "", "", 0},
        {-1, 32, "", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "format " << row.format << ", depth " << row.depth);
        const PixelKernels kernels = pixel_kernels(row.format, row.depth);
        EXPECT_EQ(kernels.to_texture, row.to_texture);
        EXPECT_EQ(kernels.from_texture, row.from_texture);
        EXPECT_EQ(kernels.pixel_bytes, row.pixel_bytes);
        if (row.pixel_bytes == 0) {
            // An unknown layout reaches the kernel lookup with an empty name.
            EXPECT_THROW(Buffer2Texture(test::queue(), nullptr, 4, 4, 64, row.format, row.depth, false, true, ""),
                         std::exception);
            continue;
        }
        // Every kernel is in the program.
        const Buffer2Texture b2t(test::queue(), nullptr, 4, 4, 64, row.format, row.depth, false, true, "");
        EXPECT_EQ(b2t.get_name(), row.to_texture);
        const Function back(test::queue(), row.from_texture, true, "");
        EXPECT_EQ(back.get_name(), row.from_texture);
    }
}

TEST(HostPixels, ANullBufferStoresTheSizesAndMakesNothing) {
    Buffer2Texture b2t(test::queue(), nullptr, 8, 6, 128, argb, 8, false, true, "");
    EXPECT_FALSE(b2t.get_texture());
    EXPECT_EQ(b2t.get_width(), 8u);
    EXPECT_EQ(b2t.get_row_bytes(), 128u);

    // A later set with a buffer converts; the same description keeps the
    // texture, another one replaces it.
    std::vector<uint8_t> pixels(6 * 128, 0x80);
    b2t.set(pixels.data(), 8, 6, 128, false, false);
    const auto first = b2t.get_texture();
    ASSERT_TRUE(first);
    b2t.set(pixels.data(), 8, 6, 128, false, false);
    EXPECT_EQ(b2t.get_texture(), first);
    b2t.set(pixels.data(), 4, 6, 128, false, false);
    EXPECT_NE(b2t.get_texture(), first);
    EXPECT_EQ(b2t.get_texture()->get_width(), 4u);
    b2t.set(nullptr, 2, 2, 8, false, false);
    EXPECT_EQ(b2t.get_texture()->get_width(), 4u) << "a null buffer keeps the texture";
}

// Frames their buffers cannot hold are refused before a texture is made or a
// kernel launched: the converter keeps what it had, the target keeps its
// bytes.
TEST(HostPixels, FramesTheBufferCannotHoldAreRefusedBeforeAnyLaunch) {
    const std::shared_ptr<GpuDevice> device = host_device();
    const void* queue = device->queue();
    const bool cuda = test::is_cuda();
    struct Refusal {
        const char* what;
        int format;
        int depth;
        uint64_t width;
        uint64_t height;
        uint64_t row_bytes;
        size_t buffer_bytes;  // the device buffer's own length
        const char* message;
    };
    const Refusal refusals[] = {
        {"one byte short", argb, 8, 8, 4, 32, 4 * 32 - 1, "shorter than 4 rows of 32 bytes"},
        {"short by a row", bgra16f, 16, 6, 5, 48, 4 * 48, "shorter than 5 rows of 48 bytes"},
        {"rows narrower than the width", argb, 32, 8, 4, 8 * 16 - 4, 4096, "cannot hold 8 pixels of 16 bytes"},
        {"rows narrower than the width", vuya, 8, 8, 4, 31, 4096, "cannot hold 8 pixels of 4 bytes"},
        {"rows not whole channels", argb, 16, 8, 4, 8 * 8 + 3, 4096, "not a multiple of 2"},
        {"rows not whole half pixels", bgra16f, 16, 4, 4, 4 * 8 + 4, 4096, "not a multiple of 8"},
        {"a bottom-up frame not turned around", argb, 8, 8, 4, uint64_t(-int64_t(32)), 4096, "do not fit in 32 bits"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // The device buffer of the host; in CUDA it sits 128 bytes into an
        // allocation that ends with it, so its length is its own.
        auto buffer = device->allocate(r.buffer_bytes, cuda ? 128 : 0, 0);
        ASSERT_TRUE(buffer) << buffer.error().message();
        const std::vector<uint8_t> canary(r.buffer_bytes, 0x5A);
        ASSERT_FALSE(device->write(*buffer, 0, canary.data(), canary.size()));

        Buffer2Texture b2t(queue, nullptr, 0, 0, 0, r.format, r.depth, true, true, "");
        const std::string refused =
            test::error_of([&] { b2t.set(*buffer, r.width, r.height, r.row_bytes, true, false); });
        EXPECT_NE(refused.find(r.message), std::string::npos) << refused;
        EXPECT_FALSE(b2t.get_texture());
        EXPECT_EQ(b2t.get_width(), 0u);

        const auto texture =
            float_texture(queue, int(r.width), int(r.height), std::vector<float>(r.width * r.height * 4, 0.5f));
        const std::string back = test::error_of(
            [&] { BufferFromTexture(queue, r.row_bytes, r.format, r.depth, *buffer, texture, true, true, ""); });
        EXPECT_NE(back.find(r.message), std::string::npos) << back;
        std::vector<uint8_t> after(r.buffer_bytes);
        ASSERT_FALSE(device->read(*buffer, 0, after.data(), after.size()));
        EXPECT_EQ(after, canary);
        device->release(*buffer);
    }

    // The type of what is refused: a standard invalid argument, which the
    // renders log and answer 0 for.
    std::vector<uint8_t> host(64);
    EXPECT_THROW(Buffer2Texture(test::queue(), host.data(), 8, 2, 16, argb, 8, false, true, ""), std::invalid_argument);
    // Nothing to write into, or nothing to write.
    const auto texture = float_texture(test::queue(), 2, 2, std::vector<float>(16, 0));
    EXPECT_THROW(BufferFromTexture(test::queue(), 8, argb, 8, nullptr, texture, false, true, ""),
                 std::invalid_argument);
    EXPECT_THROW(BufferFromTexture(test::queue(), 8, argb, 8, host.data(), nullptr, false, true, ""),
                 std::invalid_argument);
}

// The host's device buffer, in CUDA at the end of a larger allocation: the
// wrapped length runs to the allocation's end (the whole memory object in
// OpenCL), so the frame's rows fit exactly and one row more is refused.
TEST(HostPixels, AHostBufferIsWrappedWhereItLies) {
    const std::shared_ptr<GpuDevice> device = host_device();
    const WorldShape shape{5, 3, 8};
    auto world = World::Make(PixelLayout::gpu_bgra32f, shape, device, test::is_cuda() ? 512 : 0, 0);
    std::vector<Channels> pixels;
    for (int i = 0; i < shape.width * shape.height; ++i) pixels.push_back({i * 0.25, -1.0 * i, 0.5, 1});
    world->set_pixels(pixels);
    Buffer2Texture b2t(device->queue(), world->device_buffer(), shape.width, shape.height, world->row_bytes(), gpu_bgra,
                       32, true, true, "");
    const auto texels = floats_of(b2t.get_texture());
    EXPECT_EQ(texels[4 * 3 + 0], 0.5f) << "red from the third channel";
    EXPECT_EQ(texels[4 * 3 + 2], 0.75f) << "blue from the first";

    // One row more than the allocation holds past the pointer is refused.
    const std::string refused = test::error_of([&] {
        BufferFromTexture(device->queue(), world->row_bytes(), gpu_bgra, 32, world->device_buffer(),
                          float_texture(device->queue(), shape.width, shape.height + 1,
                                        std::vector<float>(size_t(shape.width) * (shape.height + 1) * 4, 0)),
                          true, true, "");
    });
    EXPECT_NE(refused.find("shorter than 4 rows"), std::string::npos) << refused;
    EXPECT_EQ(world->pixels(), pixels);
}

}  // namespace
}  // namespace vorlance::plugin
