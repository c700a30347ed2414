#pragma once
// What the tests of the multi-pass film kernels share: their test pictures,
// states with the kernel under test switched on, and the comparison with
// host models.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "GlowReference.h"
#include "GpuTest.h"
#include "ImageTestSupport.h"
#include "TextureSupport.h"
#include "vorlance/state/State.h"

namespace vorlance::test {

inline image_reference::HostImage highlights(int width = 64, int height = 36) {
    return glow_reference::highlights(width, height);
}

// A default state; its image-kernel and film-kernel dependencies are read
// from here only.
inline State glow_state() {
    State state;
    state.halation_options.enabled = true;
    state.bloom_options.enabled = true;
    state.input.ca_reduction.enabled = true;
    return state;
}

// The largest absolute difference of two images of one size.
inline double max_difference(const std::vector<float>& a, const std::vector<float>& b) {
    EXPECT_EQ(a.size(), b.size());
    double worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, double(std::fabs(a[i] - b[i])));
    return worst;
}

inline std::vector<double> as_doubles(const std::vector<float>& v) {
    return {v.begin(), v.end()};
}

}  // namespace vorlance::test
