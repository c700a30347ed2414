// The CPU render worker on the backend this program is linked with, around a
// look double: the double records the texture the worker hands it and writes
// a known picture into the destination, or throws. So the test sees what the
// worker gives the look and what it makes of the look's result: each layout
// and depth in and out, unequal row bytes through a second buffer with the
// input left alone, a bottom-up frame upright for the look and back, a
// device index this machine lacks, a machine without a device, and the
// command queue given back after a throw, also by render threads at once.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "GpuTest.h"
#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/plugin/HostPixels.h"
#include "vorlance/plugin/Render.h"
#include "vorlance/processor/Filter.h"
#include "vorlance/testhost/World.h"
#include "vorlance_standin/config.h"

namespace vorlance::plugin {

namespace {

// The look double's behaviour for the next calls.
struct LookDouble {
    bool throws = false;
    int calls = 0;
    // The source texture as the worker handed it, row 0 first.
    std::vector<float> source;
    size_t width = 0;
    size_t height = 0;
};
LookDouble look;
// Render threads call the double at once; it records one call at a time.
std::mutex look_mutex;

// What the double writes: red rises along x, green along y (top row 0).
std::array<float, 4> written_texel(size_t x, size_t y, size_t width, size_t height) {
    return {float(x) / float(width), float(y) / float(height), 0.5f, 1.0f};
}

}  // namespace

void run_film(const void* command_queue, const State&, const std::shared_ptr<TextureHolder>& source,
              const std::shared_ptr<TextureHolder>& destination) {
    const std::lock_guard lock(look_mutex);
    ++look.calls;
    if (look.throws) throw std::runtime_error("the look failed");
    look.width = source->get_width();
    look.height = source->get_height();
    ASSERT_EQ(source->get_bytes(look.source), Error());
    std::vector<float> picture;
    for (size_t y = 0; y < destination->get_height(); ++y)
        for (size_t x = 0; x < destination->get_width(); ++x)
            for (const float v : written_texel(x, y, destination->get_width(), destination->get_height()))
                picture.push_back(v);
    const auto made = destination->get_desc().make(command_queue, picture.data());
    Filter(command_queue, made, destination, true, std::string()).process();
}

void release_film_processors(const void*) {}

namespace {

using testhost::PixelLayout;
using testhost::World;
using testhost::WorldShape;

struct LayoutCase {
    const char* name;
    PixelLayout layout;
    int format;
    int depth;
    // The largest channel value (8-bit 255, 16-bit 32768, float 1).
    double white;
    // Whether the world's channels are in B G R A order (else A R G B).
    bool bgra_order;
};

const LayoutCase layouts[] = {
    {"argb8", PixelLayout::argb8, argb, 8, 255, false},   {"argb16", PixelLayout::argb16, argb, 16, 32768, false},
    {"argb32", PixelLayout::argb32f, argb, 32, 1, false}, {"bgra8", PixelLayout::bgra8, bgra, 8, 255, true},
    {"bgra32", PixelLayout::bgra32f, bgra, 32, 1, true},
};

// The world's channels of a picture in (r, g, b, a).
std::array<double, 4> world_channels(const LayoutCase& c, const std::array<double, 4>& rgba) {
    const std::array<double, 4> scaled = {rgba[0] * c.white, rgba[1] * c.white, rgba[2] * c.white, rgba[3] * c.white};
    return c.bgra_order ? std::array<double, 4>{scaled[2], scaled[1], scaled[0], scaled[3]}
                        : std::array<double, 4>{scaled[3], scaled[0], scaled[1], scaled[2]};
}

// The input picture: red along x, green along y, blue fixed, opaque.
std::array<double, 4> input_rgba(int32_t x, int32_t y, int32_t width, int32_t height) {
    return {double(x) / width, double(y) / height, 0.25, 1.0};
}

void fill_input(World& world, const LayoutCase& c) {
    for (int32_t y = 0; y < world.height(); ++y)
        for (int32_t x = 0; x < world.width(); ++x)
            world.set_channels(x, y, world_channels(c, input_rgba(x, y, world.width(), world.height())));
}

// The worker's arguments for a world: the row with the lowest address and
// the positive row bytes, as the legacy render hands a bottom-up world over.
const uint8_t* lowest_row(const World& world) {
    const auto* data = static_cast<const uint8_t*>(world.world().data);
    return world.row_bytes() >= 0 ? data : data + int64_t(world.height() - 1) * world.row_bytes();
}

void expect_source_is_input(const LayoutCase& c, int32_t width, int32_t height) {
    ASSERT_EQ(look.width, size_t(width));
    ASSERT_EQ(look.height, size_t(height));
    const double step = 1.0 / c.white;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const std::array<double, 4> expected = input_rgba(x, y, width, height);
            for (size_t k = 0; k < 4; ++k)
                ASSERT_NEAR(look.source[(size_t(y) * width + x) * 4 + k], expected[k], step)
                    << "texel " << x << "," << y << " channel " << k;
        }
    }
}

void expect_output_is_written(const LayoutCase& c, const World& output, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const std::array<float, 4> t = written_texel(x, y, width, height);
            const std::array<double, 4> expected = world_channels(c, {t[0], t[1], t[2], t[3]});
            const std::array<double, 4> got = output.channels(x, y);
            for (size_t k = 0; k < 4; ++k)
                ASSERT_NEAR(got[k], expected[k], c.white > 1 ? 1.0 : 1e-6)
                    << "pixel " << x << "," << y << " channel " << k;
        }
    }
}

TEST(RenderWorker, EachLayoutInAndOutWithEqualAndUnequalRowBytes) {
    const int32_t width = 13;
    const int32_t height = 7;
    for (const LayoutCase& c : layouts) {
        for (const int32_t output_padding : {0, 24}) {
            SCOPED_TRACE(std::string(c.name) + (output_padding ? " unequal row bytes" : " equal row bytes"));
            const auto input = World::Make(c.layout, WorldShape{width, height, 8, false});
            const auto output = World::Make(c.layout, WorldShape{width, height, 8 + output_padding, false});
            fill_input(*input, c);
            const std::vector<uint8_t> input_before = input->bytes();
            look = LookDouble{};
            render_host_buffers(input->world().data, State(), 0, c.format, c.depth, uint64_t(width), uint64_t(height),
                                uint64_t(input->row_bytes()), uint64_t(output->row_bytes()), output->world().data);
            EXPECT_EQ(look.calls, 1);
            expect_source_is_input(c, width, height);
            expect_output_is_written(c, *output, width, height);
            EXPECT_TRUE(output->padding_intact());
            EXPECT_EQ(input->bytes(), input_before);
        }
    }
}

TEST(RenderWorker, ABottomUpFrameIsUprightForTheLookAndWrittenBackAsStored) {
    const LayoutCase& c = layouts[3];  // bgra8, the second host's legacy frames
    const int32_t width = 6;
    const int32_t height = 5;
    const auto input = World::Make(c.layout, WorldShape{width, height, 4, true});
    const auto output = World::Make(c.layout, WorldShape{width, height, 0, true});
    ASSERT_LT(input->row_bytes(), 0);
    fill_input(*input, c);
    look = LookDouble{};
    render_host_buffers(lowest_row(*input), State(), 0, c.format, c.depth, uint64_t(width), uint64_t(height),
                        uint64_t(-input->row_bytes()), uint64_t(-output->row_bytes()),
                        const_cast<uint8_t*>(lowest_row(*output)), true);
    // Row 0 of the look's texture is the picture's top row, and the look's
    // top row reaches the world's top row.
    expect_source_is_input(c, width, height);
    expect_output_is_written(c, *output, width, height);
    EXPECT_TRUE(output->padding_intact());
}

TEST(RenderWorker, ADeviceIndexThisMachineLacksRendersOnTheFirstDevice) {
    const LayoutCase& c = layouts[0];
    for (const int device_index : {-1, 1, 7, 1000}) {
        SCOPED_TRACE(device_index);
        const auto input = World::Make(c.layout, WorldShape{4, 3, 0, false});
        const auto output = World::Make(c.layout, WorldShape{4, 3, 0, false});
        fill_input(*input, c);
        look = LookDouble{};
        render_host_buffers(input->world().data, State(), device_index, c.format, c.depth, 4, 3,
                            uint64_t(input->row_bytes()), uint64_t(output->row_bytes()), output->world().data);
        EXPECT_EQ(look.calls, 1);
        expect_output_is_written(c, *output, 4, 3);
    }
}

TEST(RenderWorker, WithoutAnyDeviceTheRenderFailsAndWritesNothing) {
    // Only the CUDA stand-in can be left without a device (before the
    // program's device cache is made).
    if (!test::is_cuda()) GTEST_SKIP() << "PoCL always has its device";
    vorlance_standin::configure_devices({});
    const LayoutCase& c = layouts[0];
    const auto input = World::Make(c.layout, WorldShape{4, 3, 0, false});
    const auto output = World::Make(c.layout, WorldShape{4, 3, 0, false});
    fill_input(*input, c);
    const std::vector<uint8_t> before = output->bytes();
    look = LookDouble{};
    // A frame not rendered is a failure the render reports, not a success.
    EXPECT_THROW(render_host_buffers(input->world().data, State(), 0, c.format, c.depth, 4, 3,
                                     uint64_t(input->row_bytes()), uint64_t(output->row_bytes()), output->world().data),
                 std::runtime_error);
    EXPECT_EQ(look.calls, 0);
    EXPECT_EQ(output->bytes(), before);
    EXPECT_TRUE(gpu_device_cache::instance().get_device_list().empty());
    vorlance_standin::reset_devices();
}

TEST(RenderWorker, AThrowingLookGivesTheQueueBackAndLeavesTheOutput) {
    const LayoutCase& c = layouts[2];
    const auto input = World::Make(c.layout, WorldShape{8, 4, 0, false});
    const auto output = World::Make(c.layout, WorldShape{8, 4, 0, false});
    fill_input(*input, c);
    const std::vector<uint8_t> output_before = output->bytes();
    gpu_device_cache& cache = gpu_device_cache::instance();
    const size_t items_before = cache.get_device_list().size();
    ASSERT_GT(items_before, 0u);
    // More throwing renders than a device has queues: a queue kept by a
    // throw would make the cache grow a further item for the device.
    look = LookDouble{};
    look.throws = true;
    for (int i = 0; i < 40; ++i) {
        EXPECT_THROW(
            render_host_buffers(input->world().data, State(), 0, c.format, c.depth, 8, 4, uint64_t(input->row_bytes()),
                                uint64_t(output->row_bytes()), output->world().data),
            std::runtime_error);
    }
    EXPECT_EQ(look.calls, 40);
    EXPECT_EQ(output->bytes(), output_before);
    EXPECT_EQ(cache.get_device_list().size(), items_before);
    // Every queue is free: as many borrows as a device has queues find them
    // without growing the pool.
    std::vector<const void*> borrowed;
    const uint64_t device = get_gpu_device_id(cache.get_device_list().front());
    for (int i = 0; i < 16; ++i) borrowed.push_back(cache.get_command_queue(device));
    EXPECT_EQ(cache.get_device_list().size(), items_before);
    for (const void* queue : borrowed) cache.return_command_queue(queue);

    look.throws = false;
    render_host_buffers(input->world().data, State(), 0, c.format, c.depth, 8, 4, uint64_t(input->row_bytes()),
                        uint64_t(output->row_bytes()), output->world().data);
    expect_output_is_written(c, *output, 8, 4);
}

// A host renders frames on several threads at once: each render borrows a
// queue of its own and gives it back, also when the look throws, and each
// output gets its frame.
TEST(RenderWorker, RenderThreadsAtOnceGiveEveryQueueBack) {
    const LayoutCase& c = layouts[2];
    gpu_device_cache& cache = gpu_device_cache::instance();
    const size_t items_before = cache.get_device_list().size();
    ASSERT_GT(items_before, 0u);
    constexpr int threads = 4;
    constexpr int frames = 10;
    look = LookDouble{};
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws ? "throwing look" : "look");
        look.throws = throws;
        std::atomic<int> wrong{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                const auto input = World::Make(c.layout, WorldShape{8, 4, 0, false});
                const auto output = World::Make(c.layout, WorldShape{8, 4, 0, false});
                fill_input(*input, c);
                for (int i = 0; i < frames; ++i) {
                    try {
                        render_host_buffers(input->world().data, State(), 0, c.format, c.depth, 8, 4,
                                            uint64_t(input->row_bytes()), uint64_t(output->row_bytes()),
                                            output->world().data);
                        if (throws) ++wrong;
                    } catch (const std::runtime_error&) {
                        if (!throws) ++wrong;
                    }
                }
                if (!throws) expect_output_is_written(c, *output, 8, 4);
            });
        }
        for (auto& worker : workers) worker.join();
        EXPECT_EQ(wrong.load(), 0);
    }
    EXPECT_EQ(look.calls, 2 * threads * frames);
    EXPECT_EQ(cache.get_device_list().size(), items_before);
    std::vector<const void*> borrowed;
    const uint64_t device = get_gpu_device_id(cache.get_device_list().front());
    for (int i = 0; i < 16; ++i) borrowed.push_back(cache.get_command_queue(device));
    EXPECT_EQ(cache.get_device_list().size(), items_before);
    for (const void* queue : borrowed) cache.return_command_queue(queue);
}

}  // namespace
}  // namespace vorlance::plugin
