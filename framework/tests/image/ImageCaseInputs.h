#pragma once
// Inputs of the image kernels' cross-backend cases beyond the generic ones of
// CrossBackendInputs.h, made alike in the probe modules (ImageCases.cpp) and
// in the table's references (ImageTable.cpp).

#include <cstddef>
#include <vector>

#include "CrossBackendInputs.h"
#include "vorlance/gpu/kernels/shared/stream_space"

namespace vorlance::cross_backend {

// The sRGB and Rec.709 curves as a stream space carries them.
inline constexpr VRLN_GammaParameters srgb_curve{1, 1.0f / 2.4f, 0.0031308f, 12.92f, 0.055f, 1.055f, 0.04045f};
inline constexpr VRLN_GammaParameters rec709_curve{1, 0.45f, 0.018f, 4.5f, 0.099f, 1.099f, 0.081f};

// The 64 x 48 image with specials as ACES2065-1 pixels, its -1e30 made -2:
// NaN and both infinities mix into every channel of their texels, while a
// colour of 1e30 would leave the table's absolute tolerances to the
// rounding of its products.
inline std::vector<float> aces_image() {
    auto data = image_with_specials();
    data[200] = -2.0f;
    return data;
}

// 32 x 24 ACEScct texels from -0.125 to 0.625 (linear light up to about
// 2.3, so that the decoded values stay within the table's absolute
// tolerances), alpha as it comes.
inline std::vector<float> acescct_image() {
    auto data = test_image(32, 24, 31);
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % 4 != 3) data[i] *= 0.5f;
    }
    return data;
}

}  // namespace vorlance::cross_backend
