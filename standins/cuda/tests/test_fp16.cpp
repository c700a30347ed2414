// Half-precision conversions of the stand-in against the processor's own
// F16C conversion instructions: every half value to float, and floats from
// every exponent with random mantissas, rounded to nearest and towards zero.
#include <cuda_fp16.h>
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

// The target attribute enables F16C for this function alone, so the rest of the file builds
// without it. Call it only after __builtin_cpu_supports has confirmed the instructions, as both
// tests do.
__attribute__((target("f16c"))) unsigned short hardware_half(float f, bool nearest) {
    // The rounding mode is encoded in the instruction and must be a compile-time constant, hence
    // two calls rather than one with a variable mode.
    const __m128i h = nearest ? _mm_cvtps_ph(_mm_set_ss(f), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)
                              : _mm_cvtps_ph(_mm_set_ss(f), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    return static_cast<unsigned short>(_mm_extract_epi16(h, 0));
}

__attribute__((target("f16c"))) float hardware_float(unsigned short h) {
    return _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(h)));
}

float from_bits(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

}  // namespace

TEST(StandinHalf, EveryHalfConvertsToTheSameFloat) {
    if (!__builtin_cpu_supports("f16c")) GTEST_SKIP() << "no F16C instructions on this processor";
    // The counter is wider than a half: a 16-bit one would wrap at 0xFFFF and the loop would not
    // end.
    for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
        const float expected = hardware_float(static_cast<unsigned short>(h));
        const float got = __half2float(__ushort_as_half(static_cast<unsigned short>(h)));
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(got)) << std::hex << h;
        } else {
            // Comparing bytes tells -0 from +0, which == would accept as equal. NaNs are compared
            // only as NaN, so their payloads may differ.
            ASSERT_EQ(0, std::memcmp(&expected, &got, sizeof got)) << std::hex << h;
        }
    }
}

TEST(StandinHalf, FloatsRoundAsTheHardwareRounds) {
    if (!__builtin_cpu_supports("f16c")) GTEST_SKIP() << "no F16C instructions on this processor";
    std::mt19937 rng(20240607);
    int checked = 0;
    for (std::uint32_t sign = 0; sign < 2; ++sign) {
        // Exponent 255 holds the infinities and NaNs, which are checked separately below.
        for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
            for (int k = 0; k < 2000; ++k) {
                std::uint32_t mantissa = rng() & 0x7FFFFFu;
                // Ties and their neighbours: the bits below the half's mantissa at 1000...0.
                if (k % 4 == 0) mantissa = (mantissa & ~0x1FFFu) | 0x1000u;
                // A half keeps 10 of the 23 mantissa bits, so 13 are dropped for normal results:
                // 0x1000 is exactly half a unit, 0x0FFF just under it.
                if (k % 4 == 1) mantissa = (mantissa & ~0x1FFFu) | 0x0FFFu;
                const float f = from_bits((sign << 31) | (exponent << 23) | mantissa);
                ASSERT_EQ(hardware_half(f, true), __half_as_ushort(__float2half_rn(f))) << f;
                ASSERT_EQ(hardware_half(f, true), __half_as_ushort(__float2half(f))) << f;
                ASSERT_EQ(hardware_half(f, false), __half_as_ushort(__float2half_rz(f))) << f;
                ++checked;
            }
        }
    }
    // 65520 lies midway between 65504, the largest half, and 65536: nearest gives infinity,
    // towards zero gives 65504. At the small end, 2.9802322e-8 is 2^-25, a tie that goes to zero,
    // while the next float up rounds to 2^-24.
    for (float special : {INFINITY, -INFINITY, 65504.0f, 65519.99f, 65520.0f, -65520.0f, 5.9604645e-8f, 2.9802322e-8f,
                          2.9802326e-8f, 0.0f, -0.0f}) {
        EXPECT_EQ(hardware_half(special, true), __half_as_ushort(__float2half_rn(special))) << special;
        EXPECT_EQ(hardware_half(special, false), __half_as_ushort(__float2half_rz(special))) << special;
    }
    // NaN becomes the canonical quiet NaN.
    EXPECT_EQ(0x7FFF, __half_as_ushort(__float2half(NAN)));
    // The sign of a NaN is dropped as well.
    EXPECT_EQ(0x7FFF, __half_as_ushort(__float2half_rz(-NAN)));
    EXPECT_EQ(2 * 255 * 2000, checked);
}
