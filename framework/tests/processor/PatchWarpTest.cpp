// The perspective warp of damage patches: the matrix of four moved corners
// and the texture warp on the backend this program is linked with.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "DamageReference.h"
#include "GpuTest.h"
#include "HostReference.h"
#include "TextureSupport.h"
#include "vorlance/damage/PatchWarp.h"

namespace vorlance {
namespace {

using reference::HostImage;
using test::floats_of;
using test::texture;

// Checks the warp in two layers: first the nine entries that make_warp_matrix derives from eight
// corner offsets, then the image that WarpKernel makes with such a matrix. The matrix cases push
// corners through apply and compare them with hand-worked or host-solved positions. The kernel
// cases go through warped, which runs the pass and reads the floats back. Matrices are stored
// column by column, so entries 6 and 7 hold the translation.
constexpr std::array<float, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// (x', y') of the point (x, y) through the column-by-column matrix.
std::array<double, 2> apply(const std::array<float, 9>& w, double x, double y) {
    // Entries 2, 5 and 8 form the bottom row, whose product with (x, y, 1) is the perspective
    // divisor. It must not be zero for the points passed in.
    const double d = w[2] * x + w[5] * y + w[8];
    return {(w[0] * x + w[3] * y + w[6]) / d, (w[1] * x + w[4] * y + w[7]) / d};
}

TEST(WarpMatrix, TheWorkedExample) {
    // Offsets o0 = o1 = 0.1: the corner (0, 1) moves to (0.1, 0.9), the other
    // three stay; H = (0.8889, 0.1111, 0; 0, 1, 0; -0.1111, 0.1111, 1).
    std::array<float, 9> w{};
    make_warp_matrix({0.1f, 0.1f, 0, 0, 0, 0, 0, 0}, w, true);
    const std::array<double, 9> expected = {8.0 / 9, 0, -1.0 / 9, 1.0 / 9, 1, 1.0 / 9, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(w[i], expected[i], 1e-6) << i;
    // The divisor at (0, 1) is 1/9 + 1 = 10/9, so x' = (1/9) / (10/9) = 0.1 and y' = 1 / (10/9) =
    // 0.9.
    const auto moved = apply(w, 0, 1);
    EXPECT_NEAR(moved[0], 0.1, 1e-6);
    EXPECT_NEAR(moved[1], 0.9, 1e-6);
    for (const auto& [x, y] : {std::pair{1.0, 1.0}, {1.0, 0.0}, {0.0, 0.0}}) {
        const auto kept = apply(w, x, y);
        EXPECT_NEAR(kept[0], x, 1e-6);
        EXPECT_NEAR(kept[1], y, 1e-6);
    }
}

TEST(WarpMatrix, CornersLandWhereTheOffsetsSayAndMatchTheHostSolution) {
    // Pushes the corners inwards, then outwards, then all by 0.3, which shrinks the unit square to
    // 0.3 .. 0.7 on both axes.
    const std::array<std::array<float, 8>, 3> offsets = {{
        {0.05f, 0.1f, 0.2f, 0.0f, 0.15f, 0.1f, 0.0f, 0.25f},
        {-0.3f, -0.2f, -0.1f, -0.4f, -0.25f, -0.05f, -0.2f, -0.35f},
        {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f},
    }};
    for (const auto& o : offsets) {
        std::array<float, 9> w{};
        make_warp_matrix(o, w, true);
        const auto host = damage_reference::warp_matrix(o, true);
        // The tolerance is absolute up to magnitude 1 and relative above it, since float rounding
        // grows with the entry.
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(w[i], host[i], 1e-6 * std::max(1.0, std::fabs(host[i])));
        // Each row is a corner followed by its target. A positive offset moves inwards, so it is
        // added at coordinate 0 and subtracted at 1: in the first set (1, 1) goes to (1 - 0.2, 1 -
        // 0) = (0.8, 1).
        const std::array<std::array<double, 4>, 4> corners = {
            {{0, 1, o[0], 1.0 - o[1]}, {1, 1, 1.0 - o[2], 1.0 - o[3]}, {1, 0, 1.0 - o[4], o[5]}, {0, 0, o[6], o[7]}}};
        for (const auto& c : corners) {
            const auto p = apply(w, c[0], c[1]);
            EXPECT_NEAR(p[0], c[2], 1e-5);
            EXPECT_NEAR(p[1], c[3], 1e-5);
        }
    }
}

TEST(WarpMatrix, IdentityWithoutWarpOrOffsetsAndForFoldedCorners) {
    std::array<float, 9> w{};
    // With the warp switched off the offsets must have no effect, so the result is compared
    // exactly.
    make_warp_matrix({0.3f, 0.1f, 0.2f, 0.4f, 0.1f, 0.2f, 0.3f, 0.1f}, w, false);
    EXPECT_EQ(w, identity);
    // Overwrites the identity left by the call above, so that a call which wrote nothing would be
    // noticed.
    w.fill(7.0f);
    make_warp_matrix({}, w, true);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(w[i], identity[i], 1e-7) << i;
    // All four corners moved onto the centre: no transform exists.
    make_warp_matrix({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, w, true);
    EXPECT_EQ(w, identity);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    make_warp_matrix({nan, 0, 0, 0, 0, 0, 0, 0}, w, true);
    // A NaN compares unequal to everything, so this also shows that none reached the matrix.
    EXPECT_EQ(w, identity);
}

std::vector<float> warped(const HostImage& source, int width, int height, const std::array<float, 9>& w) {
    auto destination = texture(width, height);
    WarpKernel(test::queue(), texture(source.width, source.height, &source.rgba), destination, w, true, "").process();
    return floats_of(destination);
}

TEST(WarpKernel, IdentityCopiesTexelForTexel) {
    const HostImage source = HostImage::make(32, 16, 4);
    EXPECT_EQ(warped(source, 32, 16, identity), source.rgba);
}

TEST(WarpKernel, MatchesItsHostModel) {
    const HostImage source = HostImage::make(32, 32, 6);
    // Offsets that put no sample position on a texel border, where float and
    // double may truncate apart.
    std::array<float, 9> w{};
    make_warp_matrix({0.13f, 0.07f, -0.11f, 0.09f, 0.06f, -0.04f, 0.03f, 0.12f}, w, true);
    // Equal size and a larger destination (bilinear reads).
    for (const auto& [width, height] : {std::pair{32, 32}, std::pair{40, 24}}) {
        SCOPED_TRACE(width);
        const auto image = warped(source, width, height, w);
        const auto expected = damage_reference::warp_image(source, width, height, w);
        // Stops here on a size mismatch, because the loop indexes both images by the size of the
        // first.
        ASSERT_EQ(image.size(), expected.size());
        size_t bad = 0;
        for (size_t i = 0; i < image.size(); ++i) {
            // The counter advances only for a differing component, and only the first five are
            // reported, though all are counted.
            if (std::fabs(image[i] - expected[i]) > 2e-5f && bad++ < 5) {
                // Four floats make a texel, stored row by row: at width 32, component 130 belongs
                // to texel 32, which is x 0, y 1.
                const int t = int(i / 4);
                ADD_FAILURE() << "texel " << t % width << ", " << t / width;
            }
        }
        EXPECT_EQ(bad, 0u);
    }
}

TEST(WarpKernel, OutsideTheSourceAndNoDivisorGiveOpaqueBlack) {
    const HostImage source = HostImage::make(16, 16, 8);
    // Shifted right by half the width: the left half of the destination reads
    // from x < 0.
    const std::array<float, 9> shift = {1, 0, 0, 0, 1, 0, -0.5f, 0, 1};
    const auto image = warped(source, 16, 16, shift);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const size_t i = (y * 16 + x) * 4;
            if (x < 8) {
                EXPECT_EQ(std::vector<float>(image.begin() + i, image.begin() + i + 4),
                          (std::vector<float>{0, 0, 0, 1}));
            } else {
                EXPECT_EQ(image[i], source.texel(x - 8, y)[0]);
            }
        }
    // The bottom row is zero too, so the divisor is 0 at every texel and no source position
    // exists.
    const auto none = warped(source, 16, 16, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (size_t i = 0; i < none.size(); ++i) EXPECT_EQ(none[i], i % 4 == 3 ? 1.0f : 0.0f);
}

}  // namespace
}  // namespace vorlance
