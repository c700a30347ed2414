#pragma once
// What the image kernel tests share: comparison of an image with its host
// reference, and test pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ImageReference.h"
#include "TextureSupport.h"

namespace vorlance::test {

// Every float of an image within a tolerance of its reference (relative to
// values above 1), NaN where the reference has NaN and the same infinity
// where it has one. Reports the first few that are not.
inline void expect_image(const std::vector<float>& got, const std::vector<double>& expected, double tolerance) {
    ASSERT_EQ(got.size(), expected.size());
    size_t reported = 0;
    for (size_t i = 0; i < got.size() && reported < 8; ++i) {
        bool ok;
        if (std::isnan(expected[i])) {
            ok = std::isnan(got[i]);
        } else if (std::isinf(expected[i])) {
            ok = got[i] == expected[i];
        } else {
            ok = std::fabs(got[i] - expected[i]) <= tolerance * std::max(1.0, std::fabs(expected[i]));
        }
        if (!ok) {
            ++reported;
            ADD_FAILURE() << "float " << i << " (texel " << i / 4 << ", channel " << i % 4 << "): " << got[i] << " for "
                          << expected[i];
        }
    }
}

// A fixed pseudo-random picture with values in [-0.25, 1.25).
inline image_reference::HostImage noise(int width, int height, uint32_t seed) {
    auto image = image_reference::HostImage::make(width, height, seed);
    for (float& v : image.rgba) v = v * 1.5f - 0.25f;
    return image;
}

// A picture that changes slowly, so that filtered reads of the stand-in
// (whose texture unit holds its weights with 8 fractional bits) differ from
// exact ones by far less than the tolerances.
inline image_reference::HostImage smooth(int width, int height) {
    image_reference::HostImage image{width, height, std::vector<float>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<float>(x) / width;
            p[1] = static_cast<float>(y) / height;
            p[2] = 0.25f + 0.5f * std::sin(0.05f * x + 0.08f * y);
            p[3] = 0.75f;
        }
    return image;
}

inline std::shared_ptr<TextureHolder> texture_of(const image_reference::HostImage& image) {
    return texture(image.width, image.height, &image.rgba);
}

}  // namespace vorlance::test
