#pragma once
// The cases of the pixel conversion's cross-backend table and their inputs,
// made alike in each backend's probe module (PixelsCases.cpp) and in the
// test (PixelsTable.cpp), which computes the host reference from them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "CrossBackendInputs.h"
#include "PixelsReference.h"
#include "vorlance/plugin/HostPixels.h"

namespace vorlance::plugin::pixels_cases {

using reference::Layout;
using reference::Order;
using reference::Storage;

// One kernel: a frame of the layout into a texture, or a texture into it.
struct PixelCase {
    const char* name;  // the kernel's
    int format;
    int depth;
    Layout layout;
    bool into_texture;
};

inline const std::vector<PixelCase>& cases() {
    static const std::vector<PixelCase> all = {
        {"kernel_argb_to_texture_8b", argb, 8, {Order::argb, Storage::u8}, true},
        {"kernel_argb_to_texture_16b", argb, 16, {Order::argb, Storage::u16}, true},
        {"kernel_argb_to_texture_32b", argb, 32, {Order::argb, Storage::f32}, true},
        {"kernel_bgra_to_texture_8b", bgra, 8, {Order::bgra, Storage::u8}, true},
        {"kernel_bgra_to_texture_32b", bgra, 32, {Order::bgra, Storage::f32}, true},
        {"kernel_bgra16f_to_texture", bgra16f, 16, {Order::bgra, Storage::f16}, true},
        {"kernel_vuya_to_texture_8b", vuya, 8, {Order::vuya, Storage::u8}, true},
        {"kernel_vuya_to_texture_32b", vuya, 32, {Order::vuya, Storage::f32}, true},
        {"kernel_texture_to_argb_8b", argb, 8, {Order::argb, Storage::u8}, false},
        {"kernel_texture_to_argb_16b", argb, 16, {Order::argb, Storage::u16}, false},
        {"kernel_texture_to_argb_32b", argb, 32, {Order::argb, Storage::f32}, false},
        {"kernel_texture_to_bgra_8b", bgra, 8, {Order::bgra, Storage::u8}, false},
        {"kernel_texture_to_bgra_32b", bgra, 32, {Order::bgra, Storage::f32}, false},
        {"kernel_texture_to_bgra16f", bgra16f, 16, {Order::bgra, Storage::f16}, false},
        {"kernel_texture_to_vuya_8b", vuya, 8, {Order::vuya, Storage::u8}, false},
        {"kernel_texture_to_vuya_32b", vuya, 32, {Order::vuya, Storage::f32}, false},
    };
    return all;
}

inline const PixelCase* find_case(const std::string& name) {
    for (const PixelCase& c : cases()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

// The frames: 37 x 23 pixels in rows padded by 16 bytes (a whole pixel of
// every layout, so each layout's rows stay aligned); the textures written
// back are the 64 x 48 image with NaN, infinities, a large negative value
// and a denormal (CrossBackendInputs.h).
inline constexpr size_t frame_width = 37;
inline constexpr size_t frame_height = 23;
inline constexpr size_t texture_width = 64;
inline constexpr size_t texture_height = 48;
inline constexpr size_t row_padding = 16;

inline size_t channel_bytes(Storage storage) {
    return storage == Storage::u8 ? 1 : storage == Storage::f32 ? 4 : 2;
}
inline size_t row_bytes(Storage storage, size_t width) {
    return width * 4 * channel_bytes(storage) + row_padding;
}

// The bytes of a frame of the layout: every bit pattern for the integer and
// half layouts (for 16-bit values up to 65535, beyond the host's white; for
// halves subnormals, infinities and NaN), the test image with its special
// values and values beyond 0 .. 1 for floats; the padding filled too.
inline std::vector<uint8_t> frame_bytes(Storage storage) {
    std::vector<uint8_t> bytes(row_bytes(storage, frame_width) * frame_height);
    uint32_t state = 977;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    if (storage == Storage::f32) {
        const std::vector<float> image = cross_backend::image_with_specials();
        const size_t row = row_bytes(storage, frame_width);
        for (size_t y = 0; y < frame_height; ++y) {
            std::memcpy(&bytes[y * row], &image[y * frame_width * 4], frame_width * 16);
        }
        const float specials[] = {-1.0f, 2.0f, std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN()};
        std::memcpy(&bytes[row + 40], specials, sizeof specials);
    }
    return bytes;
}

// The channels of pixel (x, y) of a frame, in memory order, as numbers.
inline reference::Channels pixel_of(Storage storage, const std::vector<uint8_t>& bytes, size_t width, size_t x,
                                    size_t y) {
    const uint8_t* p = &bytes[y * row_bytes(storage, width) + x * 4 * channel_bytes(storage)];
    reference::Channels c{};
    for (size_t k = 0; k < 4; ++k) {
        switch (storage) {
            case Storage::u8:
                c[k] = p[k];
                break;
            case Storage::u16:
            case Storage::f16: {
                uint16_t v;
                std::memcpy(&v, p + 2 * k, 2);
                c[k] = storage == Storage::u16 ? double(v) : reference::half_value(v);
                break;
            }
            case Storage::f32: {
                float v;
                std::memcpy(&v, p + 4 * k, 4);
                c[k] = v;
                break;
            }
        }
    }
    return c;
}

// Every pixel's channels of a frame, as floats, row by row.
inline std::vector<float> pixels_of(Storage storage, const std::vector<uint8_t>& bytes, size_t width, size_t height) {
    std::vector<float> out;
    out.reserve(width * height * 4);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            for (double v : pixel_of(storage, bytes, width, x, y)) out.push_back(static_cast<float>(v));
        }
    }
    return out;
}

}  // namespace vorlance::plugin::pixels_cases
