#pragma once
// The inputs of the cross-backend cases, made alike in each backend's probe
// module and in the test, which computes the host reference from them.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace vorlance::cross_backend {

// A fixed pseudo-random image: values in [-0.25, 1.25), so out-of-range
// colours are part of every case.
inline std::vector<float> test_image(size_t width, size_t height, uint32_t seed) {
    std::vector<float> data(width * height * 4);
    uint32_t state = seed;
    for (float& v : data) {
        state = state * 1664525u + 1013904223u;
        v = float(state >> 8) / float(1u << 24) * 1.5f - 0.25f;
    }
    return data;
}

// 64 x 48 with NaN, both infinities, a large negative value and a denormal.
inline std::vector<float> image_with_specials() {
    auto data = test_image(64, 48, 1);
    data[5] = std::numeric_limits<float>::quiet_NaN();
    data[77] = std::numeric_limits<float>::infinity();
    data[78] = -std::numeric_limits<float>::infinity();
    data[200] = -1e30f;
    data[201] = 1e-40f;
    return data;
}

// 33 x 17 texels of four 8-bit channels.
inline std::vector<uint8_t> rgba8_bytes() {
    std::vector<uint8_t> bytes(33 * 17 * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    return bytes;
}

// 32 x 24, positive everywhere, for the log transform of the channel case.
inline std::vector<float> positive_image() {
    auto data = test_image(32, 24, 8);
    for (float& v : data) v = (v < 0 ? -v : v) + 0.01f;
    return data;
}

}  // namespace vorlance::cross_backend
