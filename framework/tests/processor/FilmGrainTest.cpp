// The film grain pass on the backend this test program is linked with: its
// levels and sizes, the grain generator's noise against the statistics of
// the ideal gradient noise of its parameters, the resampler against its host
// reference, the 8-bit forms against the float ones, the canvas held to the
// device's limit, seeded runs, and the random engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "FilmGrainReference.h"
#include "GpuTest.h"
#include "GrainSoftening.h"
#include "HostReference.h"
#include "TextureSupport.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/processor/FilmGrainKernel.h"
#include "vorlance/processor/RandomEngine.h"

namespace vorlance::processor {
namespace {

using film_reference::channel_stats;
using test::floats_of;
using test::texture;

using film_reference::constant_image;

std::shared_ptr<TextureHolder> texture_of(int width, int height, TextureDesc::PixelFormat format,
                                          const void* data = nullptr) {
    TextureDesc desc = test::texture_desc(width, height, 1, format);
    desc.type = TextureDesc::i2d;
    return TextureHolder::Make(test::queue(), desc, data);
}

// The working pixel format changed for one test and restored after it.
class WorkingFormat {
public:
    explicit WorkingFormat(TextureDesc::PixelFormat format) : saved_(working_pixel_format.load()) {
        working_pixel_format = format;
    }
    ~WorkingFormat() { working_pixel_format = saved_; }

private:
    TextureDesc::PixelFormat saved_;
};

// ---- The random engines.

TEST(GrainRandomEngines, FollowTheStandardSequenceUnderTheirLock) {
    // The standard's check: the 10000th value after the default seed.
    RandomEngine32 engine32;
    engine32.seed(5489u);
    uint32_t value32 = 0;
    for (int i = 0; i < 10000; ++i) value32 = engine32.draw();
    EXPECT_EQ(value32, 4123659995u);
    RandomEngine64 engine64;
    engine64.seed(5489u);
    uint64_t value64 = 0;
    for (int i = 0; i < 10000; ++i) value64 = engine64.draw();
    EXPECT_EQ(value64, 9981545732273789042ull);

    // A uniform value is (d2 2^21 + (d1 >> 11)) 2^-53 of two words in turn.
    std::mt19937 words(77u);
    RandomEngine32 uniform;
    uniform.seed(77u);
    for (int i = 0; i < 1000; ++i) {
        const uint32_t d1 = words();
        const uint32_t d2 = words();
        const double expected = (d2 * 2097152.0 + (d1 >> 11)) / 9007199254740992.0;
        const double u = uniform.uniform();
        ASSERT_EQ(u, expected);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    // The largest words give the largest double below 1.
    EXPECT_EQ((4294967295.0 * 2097152.0 + (4294967295u >> 11)) * 0x1p-53, 1.0 - 0x1p-53);

    // Threads drawing at once share one sequence: together they draw exactly
    // its first values, none twice and none lost.
    RandomEngine32 shared;
    shared.seed(2024u);
    std::vector<uint32_t> a(20000), b(20000);
    std::thread first([&] {
        for (auto& v : a) v = shared.draw();
    });
    std::thread second([&] {
        for (auto& v : b) v = shared.draw();
    });
    first.join();
    second.join();
    std::vector<uint32_t> drawn = a;
    drawn.insert(drawn.end(), b.begin(), b.end());
    std::mt19937 reference(2024u);
    std::vector<uint32_t> expected(drawn.size());
    for (auto& v : expected) v = reference();
    std::sort(drawn.begin(), drawn.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drawn, expected);

    // The two grains have engines of their own.
    EXPECT_NE(&grain_random_engine(), &scan_grain_random_engine());
}

// ---- Levels, options and sizes.

TEST(FilmGrain, LevelsAndOptionsOfTheState) {
    EXPECT_FLOAT_EQ(relative_level(50.0f, 0.0f, 100.0f), 0.5f);
    EXPECT_FLOAT_EQ(relative_level(1.0f, 1.0f, 48.0f), 1.0f);
    EXPECT_FLOAT_EQ(relative_level(48.0f, 1.0f, 48.0f), 2.0f);
    EXPECT_FLOAT_EQ(grain_response(states::Span{0.0f, 0.0f, 100.0f}), 0.2f);
    EXPECT_FLOAT_EQ(grain_response(states::Span{100.0f, 0.0f, 100.0f}), 1.0f);
    EXPECT_FLOAT_EQ(grain_response(states::Span{50.0f, 0.0f, 100.0f}), 0.12f * 0.25f + 0.34f + 0.2f);

    struct Case {
        const char* name;
        void (*change)(states::Grain&);
        float scale;
        float color;
    };
    const Case cases[] = {
        {"defaults", [](states::Grain&) {}, 1.0f, 0.5f},
        {"not coloured: green and blue fully their own", [](states::Grain& g) { g.is_colored = false; }, 1.0f, 1.0f},
        {"colour 20", [](states::Grain& g) { g.color.value = 20.0f; }, 1.0f, 0.2f},
        {"scale 48 held to 1.4", [](states::Grain& g) { g.scale.value = 48.0f; }, 1.4f, 0.5f},
        {"scale below 0.5 held", [](states::Grain& g) { g.scale.value = 0.2f; }, 0.5f, 0.5f},
        {"unclustered in the state, clustered all the same", [](states::Grain& g) { g.is_clustered = false; }, 1.0f,
         0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        state.grain_options.cluster_size = 2.25f;
        state.grain_options.rotation = 0.75f;
        c.change(state.grain_options);
        FilmGrainKernel kernel(test::queue(), State{}, nullptr, nullptr, true, "");
        kernel.update(state);
        const auto& o = kernel.get_options();
        EXPECT_EQ(o.is_clustered, 1u);
        EXPECT_EQ(o.colored, 1u);
        EXPECT_FALSE(o.is_8bit);
        EXPECT_FLOAT_EQ(o.scale, c.scale);
        EXPECT_FLOAT_EQ(o.color, c.color);
        EXPECT_FLOAT_EQ(o.cluster_size, 2.25f);
        EXPECT_FLOAT_EQ(o.rotation, 0.75f);
    }
    // The resampler's scale of a grain scale of 48 is 2.5, its blur factor 2.
    states::Grain grain;
    grain.scale.value = 48.0f;
    EXPECT_FLOAT_EQ(grain.scale.mapped(), 2.5f);
    EXPECT_FLOAT_EQ(relative_level(grain.scale), 2.0f);
    // The resolution factor maps 100 to 0.1 and 0 to 16.
    grain.resolution_factor.value = 100.0f;
    EXPECT_FLOAT_EQ(grain.resolution_factor.mapped(), 0.1f);
    grain.resolution_factor.value = 0.0f;
    EXPECT_FLOAT_EQ(grain.resolution_factor.mapped(), 16.0f);
}

TEST(FilmGrain, CanvasFactorRadiusAndGrainTexture) {
    auto frame = texture_of(1920, 1080, TextureDesc::rgba16float);
    State state;
    FilmGrainKernel kernel(test::queue(), state, frame, frame, true, "");
    // The default 5200 x 3100 canvas over a 1920 x 1080 frame: 3100 / 1080.
    EXPECT_NEAR(kernel.canvas_factor(), 2.870f, 5e-4f);
    EXPECT_FLOAT_EQ(kernel.canvas_factor(), 3100.0f / 1080.0f);
    // radius = relative_level(scale) mapped(resolution) / factor x 1.6 x k,
    // k = 0.3 a^2 + 0.7 a + 0.05 of the amount's level a.
    const double a = 0.2;
    const double k = 0.3 * a * a + 0.7 * a + 0.05;
    EXPECT_NEAR(kernel.blur_radius(), 1.0 * 4.075 / (3100.0 / 1080.0) * 1.6 * k, 1e-5);
    state.grain_options.resolution_type = 1;
    state.grain_options.amount.value = 0.0f;  // k is still 0.05
    kernel.update(state);
    EXPECT_NEAR(kernel.blur_radius(), 4.075 / (3100.0 / 1080.0) * 1.2 * 0.05, 1e-5);

    // The grain texture has the frame's aspect and spans the canvas.
    const TextureDesc desc = kernel.grain_texture_desc();
    EXPECT_EQ(desc.width, static_cast<size_t>(1920.0 * double(3100.0f / 1080.0f)));
    EXPECT_EQ(desc.height, 3100u);
    EXPECT_EQ(desc.pixel_format, working_pixel_format.load());
    EXPECT_EQ(desc.mem_flags, 8);
    EXPECT_EQ(desc.type, TextureDesc::i2d);

    // A frame larger than the canvas: a factor below 1 and a smaller texture.
    State small_canvas;
    small_canvas.grain_options.canvas_size = {50.0f, 30.0f};
    auto small = texture(64, 36);
    FilmGrainKernel shrunk(test::queue(), small_canvas, small, small, true, "");
    EXPECT_FLOAT_EQ(shrunk.canvas_factor(), 30.0f / 36.0f);
    EXPECT_EQ(shrunk.grain_texture_desc().width, 53u);
    EXPECT_EQ(shrunk.grain_texture_desc().height, 30u);
    // The canvas is read at construction only.
    shrunk.update(State{});
    EXPECT_FLOAT_EQ(shrunk.canvas_factor(), 30.0f / 36.0f);

    // Without a source or a destination: no texture.
    FilmGrainKernel empty(test::queue(), state, nullptr, small, true, "");
    EXPECT_EQ(empty.grain_texture_desc().width, 0u);
    EXPECT_EQ(empty.grain_texture_desc().height, 0u);
    EXPECT_EQ(empty.make_grain_texture(), nullptr);
}

TEST(FilmGrain, GrainCellsAreTheIntegerPartOfTheExactProduct) {
    // Output texel t reads around cell t x canvas / scale / (output - 1),
    // rounded down, also where the product is a whole number (every tenth
    // texel of 101 over 1010, every texel of 2 over 5).
    struct Case {
        int output;
        int canvas;
        int scale_quarters;  // the scale in quarters, exact in a float
    };
    const Case cases[] = {{854, 5516, 4}, {480, 3100, 4}, {101, 1010, 4}, {100, 1000, 10},
                          {201, 5511, 5}, {57, 570, 4},   {2, 5, 4},      {640, 5760, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.output << " over " << c.canvas << ", scale " << c.scale_quarters << "/4");
        const math::uint4 steps =
            film_grain_cell_steps(size_t(c.output), 1, size_t(c.canvas), 1, c.scale_quarters / 4.0f);
        EXPECT_EQ(steps[2], 0u);
        EXPECT_EQ(steps[3], 0u);
        for (int t = 0; t < c.output; ++t) {
            const int64_t exact = int64_t(t) * c.canvas * 4 / (int64_t(c.scale_quarters) * (c.output - 1));
            ASSERT_EQ(film_grain_cell(t, steps[0], steps[1]), exact) << "texel " << t;
        }
    }
    // One texel along an axis, and scales that are not positive: cell 0.
    for (const float scale : {1.0f, 0.0f, -1.0f, NAN}) {
        const math::uint4 steps = film_grain_cell_steps(1, 40, 10, 400, scale);
        EXPECT_EQ(steps[0], 0u);
        EXPECT_EQ(steps[1], 0u);
        if (scale > 0.0f) {
            EXPECT_EQ(film_grain_cell(39, steps[2], steps[3]), 400);
        } else {
            EXPECT_EQ(film_grain_cell(39, steps[2], steps[3]), 0);
        }
    }
}

// A device whose largest 2D texture is 300 x 100.
class SmallDeviceGrain : public FilmGrainKernel {
public:
    using FilmGrainKernel::FilmGrainKernel;
    TextureSize get_max_texture_size(TextureDesc::Type type) const override {
        if (type == TextureDesc::i2d) return {300, 100, 1};
        return FilmGrainKernel::get_max_texture_size(type);
    }
};

TEST(FilmGrain, CanvasHeldToTheDeviceLimitStillFillsTheFrame) {
    const reference::HostImage source = reference::HostImage::make(64, 36, 3);
    auto destination = texture(64, 36);
    const auto nan = constant_image(64, 36, {NAN, NAN, NAN, NAN});
    auto filled = texture(64, 36, &nan);
    SmallDeviceGrain kernel(test::queue(), State{}, texture(64, 36, &source.rgba), filled, true, "");
    // 5511 x 3100 wanted; each side held to the limit on its own.
    const TextureDesc desc = kernel.grain_texture_desc();
    EXPECT_EQ(desc.width, 300u);
    EXPECT_EQ(desc.height, 100u);
    kernel.process();
    for (float v : floats_of(filled)) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
}

// ---- The generator.

struct GeneratorRun {
    std::vector<float> image;
    int width;
    int height;
};

GeneratorRun generate(const FilmGrainGenerator::Options& options, std::array<float, 4> colour, int width = 256,
                      int height = 256, uint32_t seed = 11u) {
    const auto source_data = constant_image(8, 8, colour);
    auto source = texture(8, 8, &source_data);
    auto grain = texture(width, height);
    grain_random_engine().seed(seed);
    FilmGrainGenerator(test::queue(), options, source, grain, true, "").process();
    return {floats_of(grain), width, height};
}

FilmGrainGenerator::Options generator_options(float rotation, float color = 0.5f) {
    FilmGrainGenerator::Options o;
    o.cluster_size = 1.6f;
    o.scale = 1.0f;
    o.color = color;
    o.rotation = rotation;
    return o;
}

// The ideal noise sampled where the unturned generator samples it: lattice
// coordinates x / (scale cluster_size), one field per z.
std::vector<float> ideal_field(int width, int height, double cell, double z, uint64_t seed) {
    std::vector<float> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float v = static_cast<float>(film_reference::ideal_grain_noise(x / cell, y / cell, z, seed) + 0.5);
            out.insert(out.end(), {v, v, v, 1.0f});
        }
    return out;
}

TEST(FilmGrain, GeneratorNoiseHasTheStatisticsOfItsParameters) {
    // Unturned (rotation 0): a gradient noise whose cells are scale x
    // cluster_size texels (here 1.25 x 3.2 = 4), so neighbours correlate and
    // texels more than a cell apart do not.
    auto unturned = generator_options(0.0f);
    unturned.cluster_size = 3.2f;
    unturned.scale = 1.25f;
    const auto flat = generate(unturned, {0.0f, 0.0f, 0.0f, 1.0f});
    const auto ideal = ideal_field(256, 256, 4.0, 0.0, 5u);
    for (int lag : {1, 2, 6}) {
        SCOPED_TRACE(lag);
        const auto device = channel_stats(flat.image, 256, 256, 0, lag);
        const auto model = channel_stats(ideal, 256, 256, 0, lag);
        EXPECT_NEAR(device.mean, model.mean, 0.02);
        EXPECT_NEAR(device.variance / model.variance, 1.0, 0.15);
        EXPECT_NEAR(device.correlation_x, model.correlation_x, 0.06);
        EXPECT_NEAR(device.correlation_y, model.correlation_y, 0.06);
    }
    EXPECT_GT(channel_stats(flat.image, 256, 256, 0, 1).correlation_x, 0.7);
    EXPECT_LT(std::fabs(channel_stats(flat.image, 256, 256, 0, 8).correlation_x), 0.06);
    for (size_t i = 3; i < flat.image.size(); i += 4) ASSERT_EQ(flat.image[i], 1.0f);

    // Clustered (the default rotation 1): every texel turns the field by its
    // own hashed angle, so the grain keeps its spread and loses its
    // correlation.
    const auto clustered = generate(generator_options(1.0f), {0.0f, 0.0f, 0.0f, 1.0f});
    const auto c = channel_stats(clustered.image, 256, 256, 0, 1);
    std::vector<float> scattered;
    std::mt19937 positions(3u);
    std::uniform_int_distribution<int> cell(0, 1 << 20);
    for (int i = 0; i < 65536; ++i) {
        const float v = static_cast<float>(
            film_reference::ideal_grain_noise(cell(positions) / 65536.0, cell(positions) / 65536.0, 0.0, 9u) + 0.5);
        scattered.insert(scattered.end(), {v, v, v, 1.0f});
    }
    const auto spread = channel_stats(scattered, 256, 256, 0, 1);
    EXPECT_NEAR(c.mean, spread.mean, 0.02);
    EXPECT_NEAR(c.variance / spread.variance, 1.0, 0.15);
    EXPECT_LT(std::fabs(c.correlation_x), 0.05);
    EXPECT_LT(std::fabs(c.correlation_y), 0.05);
}

TEST(FilmGrain, GeneratorColourAndLuminanceMixes) {
    // Green and blue take `color` of fields of their own: with fields of equal
    // spread their correlation with red is (1 - c) / sqrt((1 - c)^2 + c^2).
    for (float color : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(color);
        const auto run = generate(generator_options(0.0f, color), {0.0f, 0.0f, 0.0f, 1.0f});
        const double expected = (1.0 - color) / std::sqrt((1.0 - color) * (1.0 - color) + color * color);
        EXPECT_NEAR(film_reference::channel_correlation(run.image, 0, 1), expected, 0.05);
        EXPECT_NEAR(film_reference::channel_correlation(run.image, 0, 2), expected, 0.05);
    }
    // The luminance mixes two fields: a black frame draws the first, a white
    // one the second with the same spread, a mid-grey frame their mean, half
    // the variance.
    const auto black = channel_stats(generate(generator_options(0.0f), {0, 0, 0, 1}).image, 256, 256, 0);
    const auto white = channel_stats(generate(generator_options(0.0f), {1, 1, 1, 1}).image, 256, 256, 0);
    const auto grey = channel_stats(generate(generator_options(0.0f), {0.5f, 0.5f, 0.5f, 1}).image, 256, 256, 0);
    EXPECT_NEAR(white.variance / black.variance, 1.0, 0.15);
    EXPECT_NEAR(grey.variance / black.variance, 0.5, 0.1);
}

TEST(FilmGrain, GeneratorIsReproducibleFromItsSeed) {
    const auto a = generate(generator_options(1.0f), {0.3f, 0.6f, 0.2f, 1.0f}, 64, 48, 99u);
    const auto b = generate(generator_options(1.0f), {0.3f, 0.6f, 0.2f, 1.0f}, 64, 48, 99u);
    const auto c = generate(generator_options(1.0f), {0.3f, 0.6f, 0.2f, 1.0f}, 64, 48, 100u);
    EXPECT_EQ(a.image, b.image);
    EXPECT_NE(a.image, c.image);
}

TEST(FilmGrain, EightBitGeneratorStoresTheFloatGrainIn255StepsOverItsSpread) {
    auto options = generator_options(1.0f);
    const auto floats = generate(options, {0.4f, 0.5f, 0.6f, 1.0f}, 96, 64, 7u);
    options.is_8bit = true;
    const auto source_data = constant_image(8, 8, {0.4f, 0.5f, 0.6f, 1.0f});
    auto grain = texture_of(96, 64, TextureDesc::rgba8uint);
    grain_random_engine().seed(7u);
    FilmGrainGenerator(test::queue(), options, texture(8, 8, &source_data), grain, true, "").process();
    std::vector<uint8_t> bytes(grain->get_length());
    ASSERT_FALSE(grain->get_bytes(bytes.data(), bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) {
        const float f = floats.image[i];
        // The grain over -2 .. 3 in 255 steps.
        const float encoded = i % 4 == 3 ? 1.0f : (f + 2.0f) / 5.0f;
        const float expected = std::floor(std::clamp(encoded, 0.0f, 1.0f) * 255.0f + 0.5f);
        ASSERT_NEAR(bytes[i], expected, 1.0f) << "byte " << i;
    }
}

// ---- The resampler.

// A grain texture of values around 0.5.
reference::HostImage grain_image(int width, int height) {
    reference::HostImage g = reference::HostImage::make(width, height, 17);
    for (size_t i = 0; i < g.rgba.size(); ++i) g.rgba[i] = i % 4 == 3 ? 1.0f : 0.1f + 0.8f * g.rgba[i];
    return g;
}

film_reference::GrainWeights weights_of(const states::Grain& g) {
    return {film_reference::grain_response_of(g.amount.value, g.amount.min, g.amount.max),
            film_reference::grain_response_of(g.shadows.value, g.shadows.min, g.shadows.max),
            film_reference::grain_response_of(g.midtones.value, g.midtones.min, g.midtones.max),
            film_reference::grain_response_of(g.highlights.value, g.highlights.min, g.highlights.max)};
}

TEST(FilmGrain, ResamplerMatchesItsHostReference) {
    reference::HostImage frame = reference::HostImage::make(64, 36, 23);
    for (size_t i = 3; i < frame.rgba.size(); i += 16) frame.rgba[i] = 0.25f;  // some translucent texels
    const reference::HostImage grain = grain_image(157, 89);
    reference::HostImage mask = reference::HostImage::make(32, 18, 4);

    struct Case {
        const char* name;
        void (*change)(states::Grain&);
        bool masked;
    };
    const Case cases[] = {
        {"defaults", [](states::Grain&) {}, false},
        {"amount 0 still overlays by 0.2", [](states::Grain& g) { g.amount.value = 0.0f; }, false},
        {"strong highlights, scale 48",
         [](states::Grain& g) {
             g.amount.value = 100.0f;
             g.highlights.value = 100.0f;
             g.scale.value = 48.0f;
         },
         false},
        {"overscan mask", [](states::Grain& g) { g.amount.value = 80.0f; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        c.change(state.grain_options);
        auto destination = texture(64, 36, &frame.rgba);
        auto grain_texture = texture(157, 89, &grain.rgba);
        impl::FilmGrainKernelImpl(test::queue(), state, false, nullptr, destination, grain_texture,
                                  c.masked ? texture(32, 18, &mask.rgba) : nullptr, true, "")
            .process();
        const auto image = floats_of(destination);
        const auto expected =
            film_reference::film_grain_resample(frame, grain, state.grain_options.scale.mapped(),
                                                weights_of(state.grain_options), c.masked ? &mask : nullptr);
        ASSERT_EQ(image.size(), expected.size());
        // Powers and exponentials in single precision against double, and a
        // mask read bilinearly (the pass kernel's bound of 1e-5).
        for (size_t i = 0; i < image.size(); ++i) ASSERT_NEAR(image[i], expected[i], 3e-5f) << "float " << i;
    }
}

TEST(FilmGrain, EightBitResamplerDecodesTheStoredGrain) {
    const reference::HostImage frame = reference::HostImage::make(40, 30, 31);
    std::vector<uint8_t> bytes(97 * 61 * 4);
    std::mt19937 random(5u);
    for (auto& b : bytes) b = static_cast<uint8_t>(random() & 0xFF);
    reference::HostImage as_floats{97, 61, std::vector<float>(bytes.size())};
    for (size_t i = 0; i < bytes.size(); ++i) as_floats.rgba[i] = bytes[i] / 255.0f * 5.0f - 2.0f;

    State state;
    state.grain_options.amount.value = 70.0f;
    auto eight = texture(40, 30, &frame.rgba);
    impl::FilmGrainKernelImpl(test::queue(), state, true, nullptr, eight,
                              texture_of(97, 61, TextureDesc::rgba8uint, bytes.data()), nullptr, true, "")
        .process();
    auto floats = texture(40, 30, &frame.rgba);
    impl::FilmGrainKernelImpl(test::queue(), state, false, nullptr, floats, texture(97, 61, &as_floats.rgba), nullptr,
                              true, "")
        .process();
    const auto a = floats_of(eight);
    const auto b = floats_of(floats);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 4e-6f) << "float " << i;
}

// ---- The whole pass.

TEST(FilmGrain, PassWithoutTexturesLeavesTheDestination) {
    const auto data = constant_image(8, 8, {0.25f, 0.5f, 0.75f, 1.0f});
    auto destination = texture(8, 8, &data);
    FilmGrainKernel(test::queue(), State{}, nullptr, destination, true, "").process();
    EXPECT_EQ(floats_of(destination), data);
    FilmGrainKernel kernel(test::queue(), State{}, texture(8, 8, &data), nullptr, true, "");
    kernel.process();
    EXPECT_EQ(kernel.get_name(), "kernel_vorlance_pass");
}

// The pass over a canvas of 10 x 10 texels per frame texel (the default
// canvas would draw 5511 x 3100 grain texels for these small frames).
std::vector<float> grain_pass(State state, const reference::HostImage& source, uint32_t seed,
                              const std::vector<float>& before) {
    state.grain_options.canvas_size = {source.width * 10.0f, source.height * 10.0f};
    auto destination = texture(source.width, source.height, &before);
    grain_random_engine().seed(seed);
    FilmGrainKernel kernel(test::queue(), state, texture(source.width, source.height, &source.rgba), destination, true,
                           "");
    kernel.process();
    return floats_of(destination);
}

TEST(FilmGrain, PassIsSeededSoftensAndCopiesWithoutARadius) {
    const reference::HostImage source = reference::HostImage::make(64, 36, 41);
    const auto zeros = constant_image(64, 36, {0, 0, 0, 0});
    const auto nan = constant_image(64, 36, {NAN, NAN, NAN, NAN});
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        State state;
        state.grain_options.resolution_type = type;
        // Seeded: the same grain; another seed: other grain.
        const auto a = grain_pass(state, source, 3u, zeros);
        EXPECT_EQ(a, grain_pass(state, source, 3u, nan));
        EXPECT_NE(a, grain_pass(state, source, 4u, zeros));
        for (float v : a) ASSERT_TRUE(std::isfinite(v));
    }
    // A resolution factor beyond its range gives no positive radius: the
    // source is copied in and grained, whatever the destination held.
    State sharp;
    sharp.grain_options.resolution_factor.value = 110.0f;
    {
        FilmGrainKernel kernel(test::queue(), sharp, nullptr, texture(64, 36), true, "");
        EXPECT_LE(kernel.blur_radius(), 0.0f);
    }
    const auto from_nan = grain_pass(sharp, source, 8u, nan);
    EXPECT_EQ(from_nan, grain_pass(sharp, source, 8u, source.rgba));
    for (float v : from_nan) ASSERT_TRUE(std::isfinite(v));
}

// The frame of the pass drawn the long way: the source softened, the whole
// canvas drawn, the resampler over it.
std::vector<float> grain_pass_over_the_whole_canvas(FilmGrainKernel& kernel,
                                                    const std::shared_ptr<TextureHolder>& source,
                                                    const std::vector<float>& before, uint32_t seed) {
    auto destination = texture(static_cast<int>(source->get_width()), static_cast<int>(source->get_height()), &before);
    kernel.set_source(source);
    kernel.set_destination(destination);
    impl::soften_for_grain(kernel, kernel.get_state().grain_options.resolution_type, kernel.blur_radius(), source,
                           destination);
    auto canvas = kernel.make_grain_texture();
    FilmGrainGenerator::Options options = kernel.get_options();
    options.is_8bit = canvas->get_pixel_format() == TextureDesc::rgba8uint;
    grain_random_engine().seed(seed);
    FilmGrainGenerator(test::queue(), options, source, canvas, true, "").process();
    impl::FilmGrainKernelImpl(test::queue(), kernel.get_state(), options.is_8bit, source, destination, canvas, nullptr,
                              true, "")
        .process();
    return floats_of(destination);
}

// Where two frames of the same size differ: how many values, the largest
// difference and the first texel that differs.
struct FrameDifference {
    size_t values = 0;
    double worst = 0.0;
    int first_x = -1;
    int first_y = -1;
};

FrameDifference difference(const std::vector<float>& a, const std::vector<float>& b, int width) {
    FrameDifference d;
    if (a.size() != b.size()) {
        d.values = std::max(a.size(), b.size());
        return d;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (d.values++ == 0) {
            d.first_x = static_cast<int>(i / 4 % width);
            d.first_y = static_cast<int>(i / 4 / width);
        }
        d.worst = std::max(d.worst, std::fabs(double(a[i]) - double(b[i])));
    }
    return d;
}

void expect_same_frame(const std::vector<float>& drawn_where_read, const std::vector<float>& whole, int width) {
    const FrameDifference d = difference(drawn_where_read, whole, width);
    EXPECT_EQ(d.values, 0u) << "worst " << d.worst << ", first at (" << d.first_x << ", " << d.first_y << ")";
}

TEST(FilmGrain, PassDrawsTheCanvasOnlyWhereItIsReadAndKeepsItBetweenFrames) {
    struct Case {
        const char* name;
        int width;
        int height;
        states::Grain::CanvasSize canvas;
        float scale;        // grain_options.scale (48 maps to a resampler scale of 2.5)
        float next_scale;   // the next frame's, drawn on the kept canvas
        double most_drawn;  // of the canvas, by the first frame; 0: not counted
    };
    const states::Grain::CanvasSize shipped;
    const Case cases[] = {
        // Read at 3 of every 10 texels along each axis.
        {"sparse canvas", 64, 36, {640.0f, 360.0f}, 1.0f, 48.0f, 0.1},
        // Cells 5 / 2.5 = 2 texels apart, read from 0 to 40 % of each axis.
        {"dense canvas read in part", 64, 36, {320.0f, 180.0f}, 48.0f, 1.0f, 0.17},
        // Every texel is read.
        {"dense canvas", 64, 36, {128.0f, 72.0f}, 1.0f, 48.0f, 1.0},
        // Frames of the sizes hosts render and odd ones, where the cells of
        // some texels land on whole canvas texels.
        {"854 x 480, grain size 1", 854, 480, shipped, 1.0f, 2.0f, 0.0},
        {"854 x 480, grain size 2", 854, 480, shipped, 2.0f, 5.0f, 0.0},
        {"854 x 480, grain size 5", 854, 480, shipped, 5.0f, 1.0f, 0.0},
        {"101 x 57, 10 canvas texels a texel", 101, 57, {1010.0f, 570.0f}, 1.0f, 2.0f, 0.0},
        {"100 x 56, 10 canvas texels a texel", 100, 56, {1000.0f, 560.0f}, 1.0f, 2.0f, 0.0},
        {"201 x 113", 201, 113, shipped, 1.0f, 2.0f, 0.0},
        {"640 x 360, 5760 x 3240 canvas", 640, 360, {5760.0f, 3240.0f}, 1.0f, 2.0f, 0.0},
        // One column: every texel's cell is 0.
        {"1 x 40", 1, 40, {10.0f, 400.0f}, 1.0f, 2.0f, 0.0},
    };
    for (const TextureDesc::PixelFormat format : {TextureDesc::rgba16float, TextureDesc::rgba8uint}) {
        SCOPED_TRACE(format == TextureDesc::rgba8uint ? "8-bit canvas" : "half-float canvas");
        WorkingFormat working(format);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const reference::HostImage frame = reference::HostImage::make(c.width, c.height, 29);
            const auto zeros = constant_image(c.width, c.height, {0, 0, 0, 0});
            State state;
            state.grain_options.canvas_size = c.canvas;
            state.grain_options.scale.value = c.scale;
            auto source = texture(c.width, c.height, &frame.rgba);
            FilmGrainKernel kernel(test::queue(), state, source, texture(c.width, c.height, &zeros), true, "");
            grain_random_engine().seed(17u);
            kernel.process();
            const std::shared_ptr<TextureHolder> canvas = kernel.get_grain_texture();
            ASSERT_NE(canvas, nullptr);
            ASSERT_EQ(canvas->get_pixel_format(), format);

            // The same frame as from the whole canvas, texel for texel.
            {
                FilmGrainKernel whole(test::queue(), state, source, nullptr, true, "");
                expect_same_frame(floats_of(kernel.get_destination()),
                                  grain_pass_over_the_whole_canvas(whole, source, zeros, 17u), c.width);
            }

            // The next frame, of another grain size, on the kept canvas:
            // what the last frame drew and this one does not read stays.
            state.grain_options.scale.value = c.next_scale;
            kernel.update(state);
            kernel.set_destination(texture(c.width, c.height, &zeros));
            grain_random_engine().seed(18u);
            kernel.process();
            EXPECT_EQ(kernel.get_grain_texture(), canvas);
            {
                FilmGrainKernel whole(test::queue(), state, source, nullptr, true, "");
                expect_same_frame(floats_of(kernel.get_destination()),
                                  grain_pass_over_the_whole_canvas(whole, source, zeros, 18u), c.width);
            }

            if (c.most_drawn > 0.0 && format != TextureDesc::rgba8uint) {
                // The canvas texels the first frame's grain size draws, over
                // a canvas of NaN.
                const auto nan = constant_image(static_cast<int>(canvas->get_width()),
                                                static_cast<int>(canvas->get_height()), {NAN, NAN, NAN, NAN});
                auto blank = texture(static_cast<int>(canvas->get_width()), static_cast<int>(canvas->get_height()),
                                     &nan, canvas->get_pixel_format());
                state.grain_options.scale.value = c.scale;
                FilmGrainGenerator generator(test::queue(), grain_generator_options(state.grain_options), source, blank,
                                             true, "");
                generator.set_reader(c.width, c.height, state.grain_options.scale.mapped());
                generator.process();
                const auto texels = floats_of(blank);
                size_t drawn = 0;
                for (size_t i = 0; i < texels.size(); i += 4) drawn += std::isfinite(texels[i]) ? 1 : 0;
                EXPECT_LE(double(drawn) / double(texels.size() / 4), c.most_drawn);
                EXPECT_GT(drawn, size_t(c.width) * size_t(c.height));
            }
        }
    }

    // A frame of another size gets a canvas of its own.
    State state;
    state.grain_options.canvas_size = {640.0f, 360.0f};
    FilmGrainKernel kernel(test::queue(), state, texture(64, 36), texture(64, 36), true, "");
    kernel.process();
    const std::shared_ptr<TextureHolder> canvas = kernel.get_grain_texture();
    kernel.process(texture(64, 64, nullptr), texture(64, 64, nullptr));
    EXPECT_NE(kernel.get_grain_texture(), canvas);
    EXPECT_EQ(kernel.get_grain_texture()->get_width(), kernel.grain_texture_desc().width);
}

TEST(FilmGrain, PassOverAnEightBitCanvas) {
    // The working format decides: an 8-bit grain texture runs the 8-bit
    // kernels, which give the float kernels' image up to the grain's steps.
    const reference::HostImage source = reference::HostImage::make(48, 27, 12);
    const auto zeros = constant_image(48, 27, {0, 0, 0, 0});
    State state;
    state.grain_options.canvas_size = {480.0f, 270.0f};
    std::vector<float> eight;
    {
        WorkingFormat format(TextureDesc::rgba8uint);
        FilmGrainKernel kernel(test::queue(), state, texture(48, 27), texture(48, 27), true, "");
        EXPECT_EQ(kernel.make_grain_texture()->get_pixel_format(), TextureDesc::rgba8uint);
        eight = grain_pass(state, source, 21u, zeros);
    }
    std::vector<float> floats;
    {
        WorkingFormat format(TextureDesc::rgba32float);
        floats = grain_pass(state, source, 21u, zeros);
    }
    double worst = 0.0;
    double total = 0.0;
    for (size_t i = 0; i < eight.size(); ++i) {
        worst = std::max(worst, std::fabs(double(eight[i]) - floats[i]));
        total += std::fabs(double(eight[i]) - floats[i]);
    }
    // Half a step of 5 / 255 in each grain texel, a ninth of it in their mean
    // on average; the overlay moves a colour by at most twice its grain.
    EXPECT_LT(worst, 0.02);
    EXPECT_LT(total / eight.size(), 0.002);
    EXPECT_NE(eight, floats);
}

TEST(FilmGrain, OverscanMaskIsKeptUntilReplaced) {
    FilmGrainKernel kernel(test::queue(), State{}, nullptr, nullptr, true, "");
    EXPECT_EQ(kernel.get_overscan_mask(), nullptr);
    auto mask = texture(4, 4);
    kernel.set_overscan_mask(mask);
    kernel.update(State{});
    EXPECT_EQ(kernel.get_overscan_mask(), mask);
    kernel.set_overscan_mask(nullptr);
    EXPECT_EQ(kernel.get_overscan_mask(), nullptr);
}

}  // namespace
}  // namespace vorlance::processor
