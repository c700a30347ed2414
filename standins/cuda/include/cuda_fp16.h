/* Half-precision type and conversions of the CUDA stand-in, usable on the host
 * and in kernel source compiled for the stand-in. Conversions follow IEEE 754
 * binary16: __float2half and __float2half_rn round to nearest even,
 * __float2half_rz truncates towards zero (and so never turns a finite value
 * into infinity); NaN becomes the canonical 0x7FFF, as the hardware's
 * conversion gives. */
#ifndef VRLN_STANDIN_CUDA_FP16_H
#define VRLN_STANDIN_CUDA_FP16_H

#ifdef __cplusplus

#include <cstdint>
#include <cstring>

struct __half_raw {
    unsigned short x;
};

namespace vorlance_standin::detail {

inline std::uint32_t float_bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

inline float bits_float(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

inline unsigned short float_to_half_bits(float f, bool round_nearest) {
    const std::uint32_t x = float_bits(f);
    const auto sign = static_cast<unsigned short>((x >> 16) & 0x8000u);
    const std::uint32_t ax = x & 0x7FFFFFFFu;
    if (ax > 0x7F800000u) return 0x7FFFu;                                       // NaN
    if (ax == 0x7F800000u) return static_cast<unsigned short>(sign | 0x7C00u);  // infinity
    if (round_nearest) {
        if (ax >= 0x477FF000u) return static_cast<unsigned short>(sign | 0x7C00u);  // rounds past 65504
    } else if (ax >= 0x47800000u) {
        return static_cast<unsigned short>(sign | 0x7BFFu);  // truncation keeps the largest finite value
    }
    if (ax < 0x38800000u) {  // below 2^-14: a subnormal half or zero
        const std::uint32_t e = ax >> 23;
        if (e < 102u) return sign;  // below 2^-25 rounds (or truncates) to zero
        const std::uint32_t m = (ax & 0x7FFFFFu) | 0x800000u;
        const std::uint32_t shift = 126u - e;
        std::uint32_t h = m >> shift;
        if (round_nearest) {
            const std::uint32_t rem = m & ((1u << shift) - 1u);
            const std::uint32_t halfway = 1u << (shift - 1u);
            if (rem > halfway || (rem == halfway && (h & 1u))) ++h;
        }
        return static_cast<unsigned short>(sign | h);
    }
    std::uint32_t h = (ax - 0x38000000u) >> 13;  // rebias the exponent from 127 to 15
    if (round_nearest) {
        const std::uint32_t rem = ax & 0x1FFFu;
        if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) ++h;
    }
    return static_cast<unsigned short>(sign | h);
}

inline float half_bits_to_float(unsigned short h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1Fu;
    const std::uint32_t mantissa = h & 0x3FFu;
    if (exponent == 0) {
        const float v = static_cast<float>(mantissa) * 5.9604644775390625e-8f;  // mantissa * 2^-24, exact
        return sign ? -v : v;
    }
    if (exponent == 31) return bits_float(sign | 0x7F800000u | (mantissa << 13));
    return bits_float(sign | ((exponent + 112u) << 23) | (mantissa << 13));
}

}  // namespace vorlance_standin::detail

struct __half {
    __half() = default;
    constexpr __half(const __half_raw& raw) : __x(raw.x) {}
    __half(float f) : __x(vorlance_standin::detail::float_to_half_bits(f, true)) {}
    operator float() const { return vorlance_standin::detail::half_bits_to_float(__x); }
    constexpr operator __half_raw() const { return __half_raw{__x}; }

protected:
    unsigned short __x;
};

inline __half __float2half_rn(float f) {
    return __half_raw{vorlance_standin::detail::float_to_half_bits(f, true)};
}
inline __half __float2half(float f) {
    return __float2half_rn(f);
}
inline __half __float2half_rz(float f) {
    return __half_raw{vorlance_standin::detail::float_to_half_bits(f, false)};
}
inline float __half2float(__half h) {
    return vorlance_standin::detail::half_bits_to_float(static_cast<__half_raw>(h).x);
}
inline unsigned short __half_as_ushort(__half h) {
    return static_cast<__half_raw>(h).x;
}
inline __half __ushort_as_half(unsigned short u) {
    return __half_raw{u};
}
inline short __half_as_short(__half h) {
    return static_cast<short>(static_cast<__half_raw>(h).x);
}
inline __half __short_as_half(short s) {
    return __half_raw{static_cast<unsigned short>(s)};
}

#endif

#endif
