#pragma once
// What the film stage tests share: textures on the test's backend, the images
// a stage makes, and the comparison of an image with its host reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GpuTest.h"
#include "HostReference.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/state/State.h"

namespace vorlance::processor::film_test {

// A 2D texture, a single row included (its type would otherwise follow from
// the size and make it 1D).
inline std::shared_ptr<TextureHolder> texture(int width, int height, const std::vector<float>* data = nullptr,
                                              TextureDesc::PixelFormat format = TextureDesc::rgba32float) {
    TextureDesc desc = test::texture_desc(width, height, 1, format);
    desc.type = TextureDesc::i2d;
    return TextureHolder::Make(test::queue(), desc, data ? data->data() : nullptr);
}

inline std::vector<float> floats_of(const std::shared_ptr<TextureHolder>& t) {
    std::vector<float> data;
    EXPECT_FALSE(t->get_bytes(data));
    return data;
}

// A row of colours as a 1-texel-high image.
inline reference::HostImage row(const std::vector<float>& rgba) {
    return {static_cast<int>(rgba.size() / 4), 1, rgba};
}

// A test image with values below, inside and above 0 .. 1.
inline reference::HostImage wide_image(int width, int height, uint32_t seed) {
    reference::HostImage image = reference::HostImage::make(width, height, seed);
    for (float& v : image.rgba) v = v * 1.5f - 0.25f;
    return image;
}

// Runs a stage made by `make(source, destination)` over the image into a
// destination of width x height and returns what it wrote.
template <class Make>
std::vector<float> run(const reference::HostImage& image, int width, int height, Make make) {
    auto destination = texture(width, height);
    auto kernel = make(texture(image.width, image.height, &image.rgba), destination);
    kernel->process();
    return floats_of(destination);
}

// Every float within tolerance x max(1, |expected|); NaN must meet NaN.
inline void expect_image_near(const std::vector<float>& image, const std::vector<float>& expected, float tolerance,
                              const std::string& what = "") {
    ASSERT_EQ(image.size(), expected.size()) << what;
    for (size_t i = 0; i < image.size(); ++i) {
        if (std::isnan(expected[i])) {
            ASSERT_TRUE(std::isnan(image[i])) << what << " float " << i;
            continue;
        }
        ASSERT_NEAR(image[i], expected[i], tolerance * std::max(1.0f, std::fabs(expected[i])))
            << what << " float " << i << " (texel " << i / 4 << ", channel " << i % 4 << ")";
    }
}

}  // namespace vorlance::processor::film_test
