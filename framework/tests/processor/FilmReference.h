#pragma once
// Host references of the film stages, written from their definitions: what a
// stage's kernel computes, computed on the host in double precision from float
// inputs (a branch is chosen by the same float comparison the device makes),
// for the stage tests and the film cross-backend table. The reads of the GPU
// library (sampled_color) come from its own references (HostReference.h), the
// shared colour functions from ColorReference.h.

#include <array>
#include <cmath>
#include <vector>

#include "ColorReference.h"
#include "HostReference.h"

namespace vorlance::film_reference {

using color_reference::rec709_decode;
using color_reference::rec709_encode;
using color_reference::srgb_decode;
using color_reference::srgb_encode;

// Film normalize of one colour: red, green and blue through both curves in
// order, alpha kept.
inline std::array<float, 4> film_normalize(const std::array<float, 4>& c, bool direction) {
    std::array<float, 4> out = c;
    for (int i = 0; i < 3; ++i) {
        out[i] =
            direction ? float(srgb_decode(float(rec709_encode(c[i])))) : float(srgb_encode(float(rec709_decode(c[i]))));
    }
    return out;
}

// Film normalize of a source image into a destination of width x height.
inline std::vector<float> film_normalize(const reference::HostImage& source, int width, int height, bool direction) {
    std::vector<float> out;
    out.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto c = film_normalize(reference::ref_sampled_color(source, width, height, x, y), direction);
            out.insert(out.end(), c.begin(), c.end());
        }
    return out;
}

}  // namespace vorlance::film_reference

// The profile stages (camera profile, film profile).
#include "ProfileReference.h"
