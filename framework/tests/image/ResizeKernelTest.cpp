// The resize kernels (Lanczos and Gaussian) on the backend this test program
// is linked with, against their host reference (ImageReference.h): every
// size up and down, a picture of its own size, detail finer than the
// reduction, NaN and infinities, and the kernel run in place.
#include "vorlance/image/ResizeKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GpuTest.h"
#include "ImageReference.h"
#include "ImageTestSupport.h"
#include "TextureSupport.h"

namespace vorlance {
namespace {

using image_reference::HostImage;
using test::expect_image;
using test::floats_of;
using test::texture;

constexpr int filters[] = {ResizeKernel::gauss, ResizeKernel::lanczos};

std::vector<float> resized(const HostImage& source, int width, int height, int filter) {
    auto destination = texture(width, height);
    ResizeKernel(test::queue(), texture(source.width, source.height, &source.rgba), destination, filter, true, "")
        .process();
    return floats_of(destination);
}

std::vector<double> reference(const HostImage& source, int width, int height, int filter) {
    return image_reference::resize(source, width, height, filter == ResizeKernel::lanczos);
}

TEST(ResizeKernel, BothFiltersAtEverySizeMatchTheirReference) {
    EXPECT_EQ(ResizeKernel::kernel_name(ResizeKernel::gauss), "kernel_gauss");
    EXPECT_EQ(ResizeKernel::kernel_name(ResizeKernel::lanczos), "kernel_lanczos");
    // Values outside 0 .. 1 are part of the picture. Equal size, enlarged,
    // reduced by 3 and by 9, and destinations of one texel on an axis (the
    // whole source averaged there).
    const HostImage source = test::noise(37, 23, 5);
    const std::pair<int, int> sizes[] = {{37, 23}, {80, 50}, {13, 9}, {5, 3}, {1, 1}, {1, 7}, {9, 1}};
    for (const int filter : filters) {
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(::testing::Message()
                         << ResizeKernel::kernel_name(filter) << " to " << width << " x " << height);
            // Weights and sums in single precision over up to 223 x 139
            // taps, where PoCL contracts into fused multiply-adds; a sample
            // position may lie one rounding away from the reference's.
            expect_image(resized(source, width, height, filter), reference(source, width, height, filter), 2e-5);
        }
    }
}

TEST(ResizeKernel, LanczosCopiesItsOwnSizeAndAFlatPictureStaysFlat) {
    // Lanczos weighs every other texel of an integer distance 0: at equal
    // sizes the picture comes back as it was, specials included.
    HostImage source = test::noise(21, 13, 7);
    source.rgba[(4 * 21 + 6) * 4] = std::numeric_limits<float>::quiet_NaN();
    source.rgba[(9 * 21 + 15) * 4 + 1] = std::numeric_limits<float>::infinity();
    source.rgba[(2 * 21 + 3) * 4 + 2] = 1e30f;
    const auto copy = resized(source, 21, 13, ResizeKernel::lanczos);
    expect_image(copy, std::vector<double>(source.rgba.begin(), source.rgba.end()), 1e-6);

    // Both filters' weights sum to 1 whatever the sizes.
    const HostImage flat{16, 12, std::vector<float>(16 * 12 * 4, 0.3f)};
    for (const int filter : filters) {
        for (const auto& [width, height] : {std::pair{16, 12}, std::pair{40, 3}, std::pair{5, 30}, std::pair{1, 1}}) {
            SCOPED_TRACE(::testing::Message()
                         << ResizeKernel::kernel_name(filter) << " to " << width << " x " << height);
            for (const float v : resized(flat, width, height, filter)) ASSERT_NEAR(v, 0.3f, 1e-6f);
        }
    }
}

TEST(ResizeKernel, AReductionAveragesDetailFinerThanItsSpacing) {
    // A checkerboard of single texels made 9 times smaller: every
    // destination texel weighs the texels of its whole footprint and lands
    // near their mean, grey, where a sampler of a few texels would read
    // nearly black or white. (The border texels' footprints reach beyond
    // the picture, where the edge texels stand in, several times over.)
    HostImage board{64, 64, std::vector<float>(64 * 64 * 4, 1.0f)};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) board.rgba[(static_cast<size_t>(y) * 64 + x) * 4 + c] = float((x + y) % 2);
    for (const int filter : filters) {
        SCOPED_TRACE(ResizeKernel::kernel_name(filter));
        const auto out = resized(board, 8, 8, filter);
        expect_image(out, reference(board, 8, 8, filter), 2e-5);
        for (int y = 1; y < 7; ++y)
            for (int x = 1; x < 7; ++x)
                for (int c = 0; c < 4; ++c) {
                    ASSERT_NEAR(out[(y * 8 + x) * 4 + c], c == 3 ? 1.0f : 0.5f, 0.02f) << x << ", " << y << " " << c;
                }
    }
}

TEST(ResizeKernel, NaNAndInfinitiesReachOnlyTheTexelsWhoseFilterWeighsThem) {
    HostImage source = test::noise(16, 12, 11);
    source.rgba[(5 * 16 + 7) * 4] = std::numeric_limits<float>::quiet_NaN();
    source.rgba[(2 * 16 + 3) * 4 + 1] = std::numeric_limits<float>::infinity();
    source.rgba[(9 * 16 + 12) * 4 + 2] = -std::numeric_limits<float>::infinity();
    source.rgba[(10 * 16 + 2) * 4 + 3] = 1e30f;
    for (const int filter : filters) {
        for (const auto& [width, height] : {std::pair{16, 12}, std::pair{29, 19}, std::pair{7, 5}}) {
            SCOPED_TRACE(::testing::Message()
                         << ResizeKernel::kernel_name(filter) << " to " << width << " x " << height);
            // Relative 2e-5 of the 1e30 texel's share where it is weighed.
            // The reference gives NaN and the infinities exactly to the
            // texels whose taps weigh them, so a kernel that let a tap of
            // weight 0 through (0 times NaN) would show here.
            expect_image(resized(source, width, height, filter), reference(source, width, height, filter), 2e-5);
        }
    }
}

TEST(ResizeKernel, InPlaceIsTheSameAsIntoAnotherTextureAndTexturesAreRequired) {
    const HostImage source = test::noise(21, 13, 9);
    for (const int filter : filters) {
        auto same = texture(21, 13, &source.rgba);
        ResizeKernel(test::queue(), same, same, filter, true, "").process();
        expect_image(floats_of(same), reference(source, 21, 13, filter), 2e-5);
    }
    auto some = texture(4, 4);
    EXPECT_EQ(
        test::error_of([&] { ResizeKernel(test::queue(), some, nullptr, ResizeKernel::gauss, true, "").process(); }),
        "Kernel kernel_gauss has no destination texture");
    EXPECT_EQ(
        test::error_of([&] { ResizeKernel(test::queue(), nullptr, some, ResizeKernel::lanczos, true, "").process(); }),
        "Kernel kernel_lanczos has no source texture");
    EXPECT_EQ(test::error_of([] { ResizeKernel::kernel_name(2); }), "ResizeKernel: no filter 2");
}

}  // namespace
}  // namespace vorlance
