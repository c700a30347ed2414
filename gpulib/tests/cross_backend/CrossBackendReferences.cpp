// The host reference of every case of the cross-backend table: the image each
// case should give, computed on the host from the definitions of its kernels
// (HostReference.h) and the same inputs (CrossBackendInputs.h).
#include "CrossBackend.h"

#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include "CrossBackendCases.h"
#include "CrossBackendInputs.h"
#include "HostReference.h"

namespace vorlance::cross_backend {

namespace {

using namespace vorlance::reference;

// The dimensions are not checked against the data, so a caller has to pass the ones it made the
// data with: test_image(37, 23, 2) holds 37 * 23 * 4 = 3404 floats and goes with 37 and 23.
HostImage image_of(const std::vector<float>& data, int width, int height) {
    return HostImage{width, height, data};
}

// Every texel of a width x height result, computed by `texel`.
std::vector<float> each_texel(int width, int height, const std::function<std::array<float, 4>(int, int)>& texel) {
    std::vector<float> out;
    // Widening width first makes the whole product a size_t. Texels are appended row by row, so
    // texel (x, y) starts at float (y * width + x) * 4; the test compares images by index and
    // relies on that order.
    out.reserve(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto t = texel(x, y);
            out.insert(out.end(), t.begin(), t.end());
        }
    }
    return out;
}

// The identities of the LUT kinds (vorlance/gpu/clut/CLut.h).
std::vector<float> identity_1d(int n) {
    return each_texel(n, 1, [&](int x, int) {
        // Dividing by n - 1 makes the entries span 0 to 1 inclusive: with n = 64, entry 1 is 1/63
        // and entry 63 is exactly 1. n must be at least 2, as n = 1 would give 0/0.
        const float v = static_cast<float>(x) / static_cast<float>(n - 1);
        return std::array<float, 4>{v, v, v, 1.0f};
    });
}
std::vector<float> identity_2d(int n) {
    // n has to be a perfect square, because the blue slices are laid out as level x level tiles of
    // n x n texels. For n = 16 level is 4 and the side 64, and 64 * 64 = 4096 = 16^3 entries.
    const int level = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n))));
    const int side = level * n;
    return each_texel(side, side, [&](int x, int y) {
        // Texel (37, 18) with n = 16 is column 5, row 2 of tile (2, 1): r = 5/16, g = 2/16, b = (2
        // + 4 * 1)/16 = 6/16. The divisor here is n, not n - 1 as in the 1D and 3D identities, so
        // the largest entry is 15/16.
        const float r = static_cast<float>(x % n) / static_cast<float>(n);
        const float g = static_cast<float>(y % n) / static_cast<float>(n);
        const float b = static_cast<float>(x / n + level * (y / n)) / static_cast<float>(n);
        return std::array<float, 4>{r, g, b, 1.0f};
    });
}
HostVolume identity_3d(int n) {
    HostVolume volume{n, n, n, {}};
    // Red varies fastest and blue slowest, so entry (x, y, z) starts at float ((z * n + y) * n +
    // x) * 4.
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float d = static_cast<float>(n - 1);
                volume.rgba.insert(volume.rgba.end(), {x / d, y / d, z / d, 1.0f});
            }
    return volume;
}

// A conversion: the target's identity, each texel looked up in the source.
std::vector<float> convert(const std::vector<float>& target,
                           const std::function<std::array<float, 3>(std::array<float, 3>)>& lookup) {
    std::vector<float> out;
    // Only the target's colour is looked up; its fourth float is skipped and the result's alpha is
    // set to 1. The target's length must be a multiple of 4.
    for (size_t i = 0; i < target.size(); i += 4) {
        const auto rgb = lookup({target[i], target[i + 1], target[i + 2]});
        out.insert(out.end(), {rgb[0], rgb[1], rgb[2], 1.0f});
    }
    return out;
}

// The two texels' worth of one channel split: the source resampled to the
// buffer's size, transformed (log-linear, inverse) where the channel says so.
std::vector<float> split_channel(const HostImage& source, int c, int width, int height, bool transform, float slope,
                                 float offset) {
    std::vector<float> values;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // One float per texel is kept, that of channel c, so the result is a plane of width *
            // height values in row order.
            float v = ref_sampled_color(source, width, height, x, y)[c];
            if (transform) v = ref_mix(v, ref_linear_log(v, slope, offset, 1), 1.0f);
            values.push_back(v);
        }
    }
    return values;
}

std::vector<float> channels_split_and_join() {
    const HostImage source = image_of(positive_image(), 32, 24);
    // These values repeat those of the case body in LibraryCases.cpp; a change to slope, offset,
    // flags or buffer sizes has to be made in both places.
    const float slope[4] = {0.5f, 0.5f, 1.0f, 1.0f};
    const float offset[4] = {1.0f, 2.0f, 0.0f, 0.0f};
    const bool transformed[4] = {true, true, false, false};
    const int widths[4] = {32, 16, 32, 32};
    const int heights[4] = {24, 12, 24, 24};
    std::vector<float> result;
    std::vector<float> buffers[4];
    for (int c = 0; c < 4; ++c) {
        // The four planes come first in the result, in channel order: 768 + 192 + 768 + 768 = 2496
        // floats.
        buffers[c] = split_channel(source, c, widths[c], heights[c], transformed[c], slope[c], offset[c]);
        result.insert(result.end(), buffers[c].begin(), buffers[c].end());
    }
    // The join: each channel from its buffer, read directly at full size and
    // through the cubic B-spline otherwise, transformed forward.
    const auto joined = each_texel(32, 24, [&](int x, int y) {
        std::array<float, 4> texel{};
        for (int c = 0; c < 4; ++c) {
            const int w = widths[c], h = heights[c];
            auto read = [&](int i, int j) {
                const long index = static_cast<long>(j) * w + i;
                // Only the linear index is tested, not the column. In the 16 x 12 buffer, i = 16
                // with j = 0 gives index 16, the first value of row 1, while indices -1 and 192
                // give 0.
                return index < 0 || index >= static_cast<long>(w) * h ? 0.0f : buffers[c][static_cast<size_t>(index)];
            };
            float v;
            if (w == 32 && h == 24) {
                v = read(x, y);
            } else {
                // The position is scaled with no half-texel shift: for the 16 x 12 buffer, texel
                // (5, 7) reads at (2.5, 3.5).
                const float sx = static_cast<float>(x * w) / 32.0f, sy = static_cast<float>(y * h) / 24.0f;
                v = ref_cubic(sx, sy, [&](int i, int j, float px, float py) {
                    const float r = read(HostImage::index(px) + i, HostImage::index(py) + j);
                    // ref_cubic works on four components, so the single value is repeated and the
                    // first one taken from its result.
                    return std::array<float, 4>{r, r, r, r};
                })[0];
            }
            // The buffer holds transformed values, so the interpolation runs on those, and the
            // forward transform has to come after it.
            if (transformed[c]) v = ref_linear_log(v, slope[c], offset[c], 0);
            texel[c] = v;
        }
        return texel;
    });
    // The joined image adds 32 * 24 * 4 = 3072 floats after the planes, 5568 in all.
    result.insert(result.end(), joined.begin(), joined.end());
    return result;
}

std::vector<float> rgb_gray(int n) {
    // With equal r, g and b in each entry, a conversion to a 1D table samples the source along its
    // grey diagonal.
    return identity_1d(n);
}

const std::map<std::string, std::function<std::vector<float>()>>& references() {
    // The entries are functions, so a reference is computed only when its case asks for it. Each
    // key must equal a name in the case table.
    static const std::map<std::string, std::function<std::vector<float>()>> table = {
        {"pass_copy_with_specials", [] { return image_with_specials(); }},
        {"pass_copy_rgba8",
         [] {
             const auto bytes = rgba8_bytes();
             // The bytes become floats from 0 to 255 without scaling, as in the probe's case.
             return std::vector<float>(bytes.begin(), bytes.end());
         }},
        {"pass_bilinear_resize",
         [] {
             const HostImage source = image_of(test_image(37, 23, 2), 37, 23);
             return each_texel(80, 50, [&](int x, int y) { return ref_sampled_color(source, 80, 50, x, y); });
         }},
        {"texture_crop",
         [] {
             // Margins 0.1, 0.25 of 40 and 0.2, 0.1 of 30, floored: 4, 10, 6, 3.
             const HostImage source = image_of(test_image(40, 30, 4), 40, 30);
             return each_texel(26, 21, [&](int x, int y) { return source.texel(x + 4, y + 6); });
         }},
        {"texture_flip_both",
         [] {
             const HostImage source = image_of(test_image(21, 13, 5), 21, 13);
             // The last column is 20 and the last row 12, so result texel (0, 0) comes from the
             // source's opposite corner, (20, 12).
             return each_texel(21, 13, [&](int x, int y) { return source.texel(20 - x, 12 - y); });
         }},
        {"texture_rotate_left",
         [] {
             const HostImage source = image_of(test_image(21, 13, 6), 21, 13);
             // Width and height swap. Result (0, 0) is source (20, 0): the top right corner moves
             // to the top left.
             return each_texel(13, 21, [&](int x, int y) { return source.texel(20 - y, x); });
         }},
        {"texture_rotate_right",
         [] {
             const HostImage source = image_of(test_image(21, 13, 7), 21, 13);
             // Result (0, 0) is source (0, 12): the bottom left corner moves to the top left.
             return each_texel(13, 21, [&](int x, int y) { return source.texel(y, 12 - x); });
         }},
        {"channels_split_and_join", channels_split_and_join},
        {"lut_identity_1d_64", [] { return identity_1d(64); }},
        {"lut_identity_2d_16", [] { return identity_2d(16); }},
        {"lut_identity_3d_17", [] { return identity_3d(17).rgba; }},
        // A Hald table's texels read row by row are the entries of the 3D table.
        {"lut_identity_hald_16", [] { return identity_3d(16).rgba; }},
        {"lut_hald_16_to_3d_9",
         [] {
             // The nodes do not line up: the target's 1/8 lies between source entries 1/15 and
             // 2/15, so this case exercises the filtering.
             const HostVolume source = identity_3d(16);
             return convert(identity_3d(9).rgba, [&](auto rgb) { return ref_sample3DLutLattice(rgb, source); });
         }},
        {"lut_3d_17_to_3d_33",
         [] {
             // Every second target node along an axis falls on a source entry; the others lie
             // halfway between two.
             const HostVolume source = identity_3d(17);
             return convert(identity_3d(33).rgba, [&](auto rgb) { return ref_sample3DLutLattice(rgb, source); });
         }},
        {"lut_3d_17_to_2d_16",
         [] {
             const HostVolume source = identity_3d(17);
             // Conversions from a 3D table to a 2D or 1D one use ref_sample3DLut, those to another
             // 3D table ref_sample3DLutLattice; a new row has to pick the matching lookup.
             return convert(identity_2d(16), [&](auto rgb) { return ref_sample3DLut(rgb, source); });
         }},
        {"lut_2d_16_to_3d_17",
         [] {
             const HostImage source = image_of(identity_2d(16), 64, 64);
             // The target reaches 1.0 while the 2D source's entries end at 15/16, so
             // ref_sample2DLut decides what the top of the range gives.
             return convert(identity_3d(17).rgba, [&](auto rgb) { return ref_sample2DLut(rgb, source); });
         }},
        {"lut_2d_16_to_1d_32",
         [] {
             const HostImage source = image_of(identity_2d(16), 64, 64);
             return convert(rgb_gray(32), [&](auto rgb) { return ref_sample2DLut(rgb, source); });
         }},
        {"lut_3d_17_to_1d_32",
         [] {
             const HostVolume source = identity_3d(17);
             return convert(rgb_gray(32), [&](auto rgb) { return ref_sample3DLut(rgb, source); });
         }},
        {"lut_1d_64_to_3d_9",
         [] {
             // The 1D table is treated as an image one row high. The target's 1/8 falls between
             // its entries 7/63 and 8/63.
             const HostImage source = image_of(identity_1d(64), 64, 1);
             return convert(identity_3d(9).rgba, [&](auto rgb) { return ref_sample1DLut(rgb, source); });
         }},
        {"lut_copy_3d_17", [] { return identity_3d(17).rgba; }},
    };
    return table;
}

}  // namespace

const std::vector<CaseInfo>& case_table() {
    // Built on first use, so a caller does not depend on the order in which the source files'
    // statics are initialised.
    static const std::vector<CaseInfo> table(std::begin(cases), std::end(cases));
    return table;
}

std::vector<float> reference_image(const std::string& case_name) {
    const auto& table = references();
    const auto found = table.find(case_name);
    // A missing reference is an error, unlike an empty image, which makes the test compare the two
    // backends with each other alone.
    if (found == table.end()) throw std::runtime_error("no host reference for " + case_name);
    return found->second();
}

}  // namespace vorlance::cross_backend
