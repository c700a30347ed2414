#pragma once
// What the profile stages' tests share on the backend they are linked with:
// float textures and their contents, and images compared with NaN and the
// infinities in them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "GpuTest.h"
#include "HostReference.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance::profile_test {

// A 2D float texture, a single row included (its type would otherwise follow
// from the size and make it 1D).
inline std::shared_ptr<TextureHolder> texture(int width, int height, const std::vector<float>* data = nullptr) {
    TextureDesc desc = test::texture_desc(width, height, 1, TextureDesc::rgba32float);
    desc.type = TextureDesc::i2d;
    return TextureHolder::Make(test::queue(), desc, data ? data->data() : nullptr);
}

inline std::vector<float> floats_of(const std::shared_ptr<TextureHolder>& t) {
    std::vector<float> data;
    EXPECT_FALSE(t->get_bytes(data));
    return data;
}

// A 37 x 23 source of values spread over `low` .. `low + spread`; with
// specials, some channels (an alpha among them) hold NaN, both infinities,
// far-off values and values just beyond 0 .. 1.
inline reference::HostImage source_image(uint32_t seed, float low, float spread, bool with_specials) {
    reference::HostImage source = reference::HostImage::make(37, 23, seed);
    for (float& v : source.rgba) v = v * spread + low;
    if (with_specials) {
        const float inf = std::numeric_limits<float>::infinity();
        const float specials[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f, 1.2f, -0.3f};
        for (size_t i = 0; i < std::size(specials); ++i) source.rgba[i * 9] = specials[i];
    }
    return source;
}

// NaN meets NaN, an infinity the same infinity, anything else within the tolerance.
inline void expect_image_near(const std::vector<float>& image, const std::vector<float>& expected, float tolerance) {
    ASSERT_EQ(image.size(), expected.size());
    for (size_t i = 0; i < image.size(); ++i) {
        if (std::isnan(expected[i]) || std::isinf(expected[i])) {
            ASSERT_EQ(std::isnan(image[i]), std::isnan(expected[i])) << "float " << i << ": " << image[i];
            if (std::isinf(expected[i])) {
                ASSERT_EQ(image[i], expected[i]) << "float " << i;
            }
            continue;
        }
        ASSERT_NEAR(image[i], expected[i], tolerance) << "float " << i;
    }
}

}  // namespace vorlance::profile_test
