#pragma once
// The host reference of the pixel conversion: what each kernel computes, in
// double precision, from the definition of the layouts (channel orders, the
// whites 255 and 32768, the VUYA matrices and the 8-bit chroma offset, the
// saturated truncation into integer channels and the half float rounded
// toward zero). The tests hold the device's results against it.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace vorlance::plugin::reference {

using Channels = std::array<double, 4>;

enum class Order { argb, bgra, vuya };
enum class Storage { u8, u16, f32, f16 };

// A buffer layout as the reference sees it.
struct Layout {
    Order order;
    Storage storage;
};

inline double white_of(Storage storage) {
    return storage == Storage::u8 ? 255.0 : storage == Storage::u16 ? 32768.0 : 1.0;
}

// A half's 16 bits as its value.
inline double half_value(uint16_t bits) {
    const int exponent = (bits >> 10) & 0x1F;
    const int mantissa = bits & 0x3FF;
    const double sign = (bits & 0x8000) ? -1.0 : 1.0;
    if (exponent == 0) return sign * std::ldexp(mantissa, -24);
    if (exponent == 31) return mantissa ? std::numeric_limits<double>::quiet_NaN() : sign * INFINITY;
    return sign * std::ldexp(1024 + mantissa, exponent - 25);
}

// The half nearest to x toward zero, as a value: a finite value beyond the
// largest half (65504) becomes it; infinities and NaN are kept.
inline double half_toward_zero(double x) {
    if (std::isnan(x) || std::isinf(x)) return x;
    const double a = std::fabs(x);
    double q;
    if (a >= 65504.0) {
        q = 65504.0;
    } else if (a < std::ldexp(1.0, -14)) {
        q = std::trunc(std::ldexp(a, 24)) * std::ldexp(1.0, -24);  // subnormal steps of 2^-24
    } else {
        int e = 0;
        std::frexp(a, &e);                            // a = f * 2^e, 0.5 <= f < 1
        const double step = std::ldexp(1.0, e - 11);  // 10 mantissa bits below the leading one
        q = std::trunc(a / step) * step;
    }
    return std::copysign(q, x);
}

// An integer channel from its scaled value: truncated toward zero and
// saturated to 0 .. white, NaN giving 0.
inline double store_integer(double scaled, double white) {
    if (!(scaled > 0.0)) return 0.0;
    if (scaled >= white) return white;
    return std::trunc(scaled);
}

// The colour a pixel's channels (in memory order, as the buffer holds them:
// 0..255, raw 16-bit values, floats, halves' values) stand for.
inline Channels to_texture(Layout layout, const Channels& m) {
    Channels n = m;
    if (layout.storage == Storage::u8 || layout.storage == Storage::u16) {
        for (double& v : n) v /= white_of(layout.storage);
    }
    switch (layout.order) {
        case Order::argb:
            return {n[1], n[2], n[3], n[0]};
        case Order::bgra:
            return {n[2], n[1], n[0], n[3]};
        case Order::vuya: {
            const double offset = layout.storage == Storage::u8 ? 0.5 : 0.0;
            const double v = n[0] - offset;
            const double u = n[1] - offset;
            const double y = n[2];
            return {y + 1.4 * v, y - 0.343 * u - 0.711 * v, y + 1.765 * u, n[3]};
        }
    }
    return n;
}

// The channels in memory order before the store: what the colour becomes in
// the layout, scaled by the white of an integer layout (stored with
// store_integer) or as the float a float layout holds.
inline Channels scaled_for_buffer(Layout layout, const Channels& c) {
    Channels m{};
    switch (layout.order) {
        case Order::argb:
            m = {c[3], c[0], c[1], c[2]};
            break;
        case Order::bgra:
            m = {c[2], c[1], c[0], c[3]};
            break;
        case Order::vuya: {
            const double offset = layout.storage == Storage::u8 ? 0.5 : 0.0;
            const double y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
            const double u = -0.169 * c[0] - 0.331 * c[1] + 0.5 * c[2];
            const double v = 0.5 * c[0] - 0.419 * c[1] - 0.081 * c[2];
            m = {v + offset, u + offset, y, c[3]};
            break;
        }
    }
    if (layout.storage == Storage::u8 || layout.storage == Storage::u16) {
        for (double& v : m) v *= white_of(layout.storage);
    }
    return m;
}

// What the buffer holds after the store, channel by channel.
inline double stored(Storage storage, double scaled) {
    switch (storage) {
        case Storage::u8:
        case Storage::u16:
            return store_integer(scaled, white_of(storage));
        case Storage::f16:
            return half_toward_zero(scaled);
        case Storage::f32:
            return scaled;
    }
    return scaled;
}

inline Channels from_texture(Layout layout, const Channels& c) {
    Channels m = scaled_for_buffer(layout, c);
    for (double& v : m) v = stored(layout.storage, v);
    return m;
}

// Whether a stored channel is the reference's within the rounding of single
// precision: a float result within `relative` of the double one (relative
// to the larger of 1 and its size); an integer one equal to the store of a
// scaled value within that distance of the reference's (a product that lies
// next to a whole number may truncate to either side of it); a half the
// store of such a value. NaN meets NaN, an infinity the same infinity.
inline bool matches(Storage storage, double device, double scaled, double relative) {
    if (storage == Storage::f32) {
        if (std::isnan(scaled) || std::isinf(scaled)) return std::isnan(scaled) ? std::isnan(device) : device == scaled;
        return std::fabs(device - scaled) <= relative * std::fmax(1.0, std::fabs(scaled));
    }
    if (std::isnan(scaled)) return std::isnan(device) || device == stored(storage, scaled);
    const double slack = std::isinf(scaled) ? 0.0 : relative * std::fmax(1.0, std::fabs(scaled));
    const double low = stored(storage, scaled - slack);
    const double high = stored(storage, scaled + slack);
    if (std::isnan(device)) return false;
    return device >= low && device <= high;
}

}  // namespace vorlance::plugin::reference
