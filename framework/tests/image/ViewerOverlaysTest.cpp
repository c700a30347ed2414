// The viewer overlays on the backend this test program is linked with: the
// overlay, false-colour, clipping and viewport kernels against their host
// references, the legend fitting and variants, and the legend caches.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "GpuTest.h"
#include "HostReference.h"
#include "OverlayReference.h"
#include "TextureSupport.h"
#include "vorlance/foundation/BuiltinData.h"
#include "vorlance/image/ViewerOverlays.h"

namespace vorlance {
namespace {

using reference::HostImage;
using test::floats_of;
using test::texture;

std::shared_ptr<TextureHolder> texture_of(const HostImage& image) {
    return texture(image.width, image.height, &image.rgba);
}

void expect_near_all(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) ASSERT_NEAR(actual[i], expected[i], tolerance) << "float " << i;
}

TEST(ViewerOverlays, OverlayImageMatchesItsHostReference) {
    const HostImage source = HostImage::make(23, 17, 5);
    HostImage overlay = HostImage::make(9, 6, 8);
    struct Case {
        float opacity;
        bool h, v;
    };
    for (const Case c : {Case{1.0f, false, false}, Case{0.6f, true, false}, Case{1.0f, false, true}}) {
        SCOPED_TRACE(c.opacity);
        auto destination = texture(23, 17);
        // A 9 x 6 image fitted into 23 x 17 keeps its size times 23 / 9 ...
        // the kernel fits with the given interpolation; compare with the fitted image itself.
        OverlayKernel kernel(test::queue(), texture_of(source), destination, texture_of(overlay),
                             OverlayKernel::Options{c.opacity, c.h, c.v}, 0, true, "");
        ASSERT_TRUE(kernel.get_fitted_overlay());
        const auto fitted = kernel.get_fitted_overlay();
        EXPECT_EQ(fitted->get_width(), 23u);
        EXPECT_EQ(fitted->get_height(), 15u);  // floor(6 * 23 / 9)
        EXPECT_FLOAT_EQ(kernel.get_offset().x.get(), 0.0f);
        EXPECT_FLOAT_EQ(kernel.get_offset().y.get(), 1.0f);
        kernel.process();
        const HostImage fitted_image{23, 15, floats_of(fitted)};
        const auto expected = overlay_reference::overlay_image(source, fitted_image, c.opacity, c.h, c.v, 0.0f, 1.0f);
        expect_near_all(floats_of(destination), expected, 2e-6f);
    }
}

TEST(ViewerOverlays, OverlayWithoutAnImageCopiesThePicture) {
    const HostImage source = HostImage::make(11, 7, 2);
    auto destination = texture(11, 7);
    OverlayKernel kernel(test::queue(), texture_of(source), destination, nullptr, OverlayKernel::Options{}, 1, true,
                         "");
    EXPECT_FALSE(kernel.get_fitted_overlay());
    kernel.process();
    EXPECT_EQ(floats_of(destination), source.rgba);
}

TEST(ViewerOverlays, LegendVariantsAndPlacement) {
    EXPECT_EQ(select_overlay_variant(1024), 0);
    EXPECT_EQ(select_overlay_variant(1025), 1);
    EXPECT_EQ(select_overlay_variant(1920), 1);
    EXPECT_EQ(select_overlay_variant(4096), 1);
    EXPECT_EQ(select_overlay_variant(4097), 2);
    // The three variants are the same picture.
    auto& gradient = overlay::false_color_gradient_image::instance();
    const auto v0 = gradient.get(test::queue(), 0);
    const auto v1 = gradient.get(test::queue(), 1);
    const auto v2 = gradient.get(test::queue(), 2);
    ASSERT_TRUE(v0 && v1 && v2);
    EXPECT_NE(v0, v1);
    EXPECT_EQ(v0->get_width(), 3840u);
    EXPECT_EQ(v0->get_height(), 2160u);
    EXPECT_EQ(floats_of(v0), floats_of(v2));
    EXPECT_FALSE(gradient.get(test::queue(), 3));

    // 16:9 gets the legend at full size; 4:3 at 1440 x 810, centred down.
    struct Case {
        int width, height;
        size_t fitted_w, fitted_h;
        float offset_x, offset_y;
    };
    for (const Case c : {Case{1920, 1080, 1920, 1080, 0, 0}, Case{1440, 1080, 1440, 810, 0, 135},
                         Case{1080, 1440, 1080, 607, 0, 416.5f}}) {
        SCOPED_TRACE(c.width);
        FalseColorsKernel kernel(test::queue(), nullptr, texture(c.width, c.height), true, "");
        const auto fitted = kernel.get_fitted_overlay();
        ASSERT_TRUE(fitted);
        EXPECT_EQ(fitted->get_width(), c.fitted_w);
        EXPECT_EQ(fitted->get_height(), c.fitted_h);
        EXPECT_FLOAT_EQ(kernel.get_offset().x.get(), c.offset_x);
        EXPECT_FLOAT_EQ(kernel.get_offset().y.get(), c.offset_y);
        // The default orientation code mirrors nothing.
        EXPECT_EQ(legend_orientation_code(), 0);
        EXPECT_FALSE(kernel.get_options().is_h_flipped);
        EXPECT_FALSE(kernel.get_options().is_v_flipped);
    }
}

// A pure green whose Rec.709 luminance is exactly y in single precision, on
// any device: with red and blue 0 the sums add nothing, fused or not. (The
// green weight is the one whose products land on every float near 1.)
float green_with_luminance(float y) {
    volatile float g = y / 0.7154f;
    for (int step = 0; step < 16 && 0.7154f * g != y; ++step) {
        g = 0.7154f * g < y ? std::nextafter(g, 1e9f) : std::nextafter(g, -1e9f);
    }
    EXPECT_EQ(0.7154f * g, y);
    return g;
}

TEST(ViewerOverlays, FalseColourZones) {
    const std::vector<float> palette = false_color_palette();
    ASSERT_EQ(palette.size(), 48u);
    // Luminance 1.0 is the last zone, 0.999 zone 14; negatives zone 0, 0.5
    // zone 7 (7.5 truncated), everything above 1 the last zone.
    const std::vector<std::array<float, 3>> colours = {{0, green_with_luminance(1.0f), 0},
                                                       {0.999f, 0.999f, 0.999f},
                                                       {-0.5f, -0.5f, -0.5f},
                                                       {0, 0, 0},
                                                       {0.5f, 0.5f, 0.5f},
                                                       {3, 3, 3}};
    const std::vector<int> zones = {15, 14, 0, 0, 7, 15};
    std::vector<float> source;
    for (const auto& c : colours) source.insert(source.end(), {c[0], c[1], c[2], 0.5f});
    const int n = static_cast<int>(colours.size());
    auto destination = texture(n, 1);
    FalseColorsKernel kernel(test::queue(), FalseColorsKernel::Options{false}, nullptr, nullptr, true, "");
    EXPECT_EQ(kernel.get_levels(), 16);
    kernel.process(texture(n, 1, &source), destination);
    const auto image = floats_of(destination);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(image[i * 4 + c], palette[3 * zones[i] + c]);
        EXPECT_EQ(image[i * 4 + 3], 0.5f);
    }
    // The same against the host reference over a random picture.
    const HostImage picture = HostImage::make(31, 9, 4);
    auto out = texture(31, 9);
    kernel.process(texture_of(picture), out);
    EXPECT_EQ(floats_of(out), overlay_reference::false_color(picture, palette));
}

TEST(ViewerOverlays, FalseColoursWithLegendsColourTheRampAndDrawTheScale) {
    const std::vector<float> palette = false_color_palette();
    std::vector<float> black(1920 * 1080 * 4, 0.0f);
    for (size_t i = 3; i < black.size(); i += 4) black[i] = 1.0f;
    auto destination = texture(1920, 1080);
    auto kernel = make_false_colors_kernel(test::queue(), nullptr, nullptr, true, "");
    kernel->set_show_overlay(true);
    kernel->process(texture(1920, 1080, &black), destination);
    const auto image = floats_of(destination);
    auto at = [&](int x, int y, int c) { return image[(static_cast<size_t>(y) * 1920 + x) * 4 + c]; };
    // Column 96 of the half-size ramp (columns 82 to 111) near its top is
    // the brightest zone an 8-bit white reaches (255 / 256: zone 14); near its
    // bottom black, zone 0; the picture elsewhere is zone 0.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(at(96, 80, c), palette[42 + c]);
        EXPECT_EQ(at(96, 1000, c), palette[c]);
        EXPECT_EQ(at(1500, 500, c), palette[c]);
    }
    // The scale panel greys the left edge after the colouring.
    EXPECT_NE(at(20, 540, 0), palette[0]);
    // Legends off: the colouring alone.
    kernel->set_show_overlay(false);
    kernel->process(texture(1920, 1080, &black), destination);
    const auto plain = floats_of(destination);
    EXPECT_EQ(plain[(540 * 1920 + 20) * 4], palette[0]);
}

TEST(ViewerOverlays, ClippingLevelsAreInclusive) {
    // Pure reds, whose luma is 0.299 * red with no rounding of a sum.
    const std::vector<float> reds = {0.5f, 0.25f, 0.75f, 1.0f, 0.9f};
    std::vector<float> source;
    for (float r : reds) source.insert(source.end(), {r, 0.0f, 0.0f, 0.5f});
    auto destination = texture(5, 1);
    ClippingColorsKernel kernel(test::queue(), nullptr, nullptr, true, "");
    EXPECT_EQ(kernel.get_low(), 0.0f);
    EXPECT_EQ(kernel.get_high(), 1.0f);
    kernel.set_level(std::pair<float, float>{0.299f * 0.5f, 0.299f * 1.0f});
    kernel.process(texture(5, 1, &source), destination);
    const std::vector<float> expected = {0, 0,    1, 0.5f, 0, 0,    1,    0.5f, 0.75f, 0,
                                         0, 0.5f, 1, 0,    0, 0.5f, 0.9f, 0,    0,     0.5f};
    EXPECT_EQ(floats_of(destination), expected);
    // low >= high: the low test comes first.
    kernel.set_level(0.299f * 0.75f, 0.299f * 0.25f);
    kernel.process(texture(5, 1, &source), destination);
    const auto crossed = floats_of(destination);
    for (int i : {0, 1, 2}) EXPECT_EQ(crossed[i * 4 + 2], 1.0f) << i;
    for (int i : {3, 4}) EXPECT_EQ(crossed[i * 4], 1.0f) << i;
    // Against the host over a random picture.
    const HostImage picture = HostImage::make(19, 13, 6);
    auto out = texture(19, 13);
    kernel.set_level(0.3f, 0.7f);
    kernel.process(texture_of(picture), out);
    EXPECT_EQ(floats_of(out), overlay_reference::clipping_colors(picture, 0.3f, 0.7f));
}

TEST(ViewerOverlays, ViewportOverlayCopiesIntoTheCanvas) {
    const HostImage picture = HostImage::make(13, 7, 9);
    for (const auto& [ox, oy] : {std::pair{0.0f, 0.0f}, std::pair{3.7f, 2.2f}}) {
        auto canvas = texture(20, 12);
        ViewportOverlayKernel(test::queue(), canvas, canvas, texture_of(picture), math::float2{ox, oy}, true, "")
            .process();
        expect_near_all(floats_of(canvas), overlay_reference::viewport_overlay(picture, 20, 12, ox, oy), 1e-5f);
    }
    // Equal sizes at offset 0: an exact copy of an opaque picture.
    HostImage opaque = picture;
    for (size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 1.0f;
    auto copy = texture(13, 7);
    ViewportOverlayKernel(test::queue(), copy, copy, texture_of(opaque), math::float2{0.0f, 0.0f}, true, "").process();
    expect_near_all(floats_of(copy), opaque.rgba, 1e-6f);
}

// A queue's release notice drops its legends: the queue made again, perhaps
// at the same address, decodes its own, which holds the picture (a middle
// part is compared; the legend is 3840 x 2160).
TEST(ViewerOverlays, ALegendOfAReleasedQueueIsDecodedAgainForTheNextQueue) {
    auto& gradient = overlay::false_color_gradient_image::instance();
    test::OwnQueue own;
    const size_t decodes = gradient.decode_count();
    auto first = gradient.get(own.get(), 0);
    ASSERT_TRUE(first);
    const std::vector<float> middle = floats_of(TextureHolder::Crop(first, 0.49f, 0.49f, 0.49f, 0.49f));
    first.reset();
    EXPECT_EQ(gradient.count(own.get()), 1u);

    const void* released = own.get();
    own.remake();
    EXPECT_EQ(gradient.count(released), 0u);
    const auto second = gradient.get(own.get(), 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(gradient.decode_count(), decodes + 2);
    EXPECT_EQ(second->get_command_queue(), own.get());
    EXPECT_EQ(floats_of(TextureHolder::Crop(second, 0.49f, 0.49f, 0.49f, 0.49f)), middle);
}

TEST(ViewerOverlays, LegendCachesDecodeOncePerQueueUnderThreads) {
    auto& scale = overlay::false_color_scale_image::instance();
    const void* queue = test::fresh_queue();
    const size_t before = scale.decode_count();
    std::vector<std::shared_ptr<TextureHolder>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { got[t] = scale.get(queue, 1); });
    for (auto& th : threads) th.join();
    EXPECT_EQ(scale.decode_count(), before + 1);
    for (const auto& t : got) EXPECT_EQ(t, got[0]);
    // Another variant or a colour space of another type is another entry.
    StreamSpace camera;
    camera.type = VRLN_Camera;
    EXPECT_NE(scale.get(queue, 1, camera), got[0]);
    EXPECT_NE(scale.get(queue, 0), got[0]);
    EXPECT_EQ(scale.decode_count(), before + 3);
    EXPECT_EQ(scale.get(queue, 1), got[0]);
}

}  // namespace
}  // namespace vorlance
