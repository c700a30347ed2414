#pragma once
// Textures of the GPU tests on the backend a test program is linked with: 2D
// textures made from host floats and read back as floats.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "GpuTest.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance::test {

// A 2D texture of width x height texels, a single row included (its type
// would otherwise follow from the size and make it 1D), filled from `data`
// (four floats a texel, converted by the device for other formats) when given.
inline std::shared_ptr<TextureHolder> texture(int width, int height, const std::vector<float>* data = nullptr,
                                              TextureDesc::PixelFormat format = TextureDesc::rgba32float) {
    TextureDesc desc = texture_desc(width, height, 1, TextureDesc::rgba32float);
    desc.type = TextureDesc::i2d;
    auto floats = TextureHolder::Make(queue(), desc, data ? data->data() : nullptr);
    if (format == TextureDesc::rgba32float) return floats;
    desc.pixel_format = format;
    auto converted = TextureHolder::Make(queue(), desc);
    if (data) PassKernel(queue(), floats, converted, true, "").process();
    return converted;
}

// The floats of a texture of any float format (half texels widened exactly).
inline std::vector<float> floats_of(const std::shared_ptr<TextureHolder>& t) {
    std::shared_ptr<TextureHolder> readable = t;
    if (t->get_pixel_format() != TextureDesc::rgba32float) {
        readable = texture(static_cast<int>(t->get_width()), static_cast<int>(t->get_height()));
        PassKernel(queue(), t, readable, true, "").process();
    }
    std::vector<float> data;
    EXPECT_FALSE(readable->get_bytes(data));
    return data;
}

}  // namespace vorlance::test
