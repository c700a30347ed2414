/* The device dialect of the CUDA stand-in: what kernel source written for
 * CUDA needs in order to compile as host C++ (with -DVRLN_CUDA_STANDIN) into
 * a stand-in module file.
 *
 * - Qualifiers: __global__, __device__, __host__ and __constant__ vanish,
 *   __forceinline__ forces inlining. __shared__ and __syncthreads are not
 *   provided: the stand-in runs the threads of a block one after another, so
 *   kernels must not share memory or wait on each other within a block.
 * - threadIdx, blockIdx, blockDim and gridDim are per host thread, set by the
 *   runner before every kernel thread.
 * - Vector types and make_* come from the runtime headers; no operators are
 *   defined, as in the toolkit.
 * - Math: the C library's float functions, and the toolkit's intrinsics that
 *   kernels commonly use (__saturatef, rsqrtf, __expf, __float2int_rn, ...).
 *   The fast intrinsics are computed at full precision.
 * - tex1D/tex2D/tex3D<T> sample texture objects with the hardware's rules,
 *   surf1D/2D/3D read and write surface objects with x in bytes.
 * - VRLN_STANDIN_REGISTER(name), placed after a kernel's definition, enters
 *   the kernel into the module under its name.
 *
 * Texture sampling, as the toolkit documents it for the hardware:
 * - Coordinates are in texels, with texel i covering [i, i + 1), so its
 *   centre is at i + 0.5; normalised coordinates are first multiplied by the
 *   size of the axis.
 * - Point filtering reads the texel floor(u). Linear filtering reads the two
 *   texels floor(u - 0.5) and the next one per axis and mixes them with the
 *   weight frac(u - 0.5), which the hardware holds with 8 fractional bits; the
 *   stand-in rounds the weight to the nearest multiple of 1/256 as well, so a
 *   filtered value may differ from an exact mix by up to 1/512 of the step
 *   between neighbouring texels.
 * - Address modes apply to each texel index: clamp takes the edge texel,
 *   border reads the border colour, wrap repeats and mirror reflects the
 *   texture at each edge (period twice the size). Wrap and mirror exist only
 *   for normalised coordinates; with texel coordinates they act as clamp.
 * - Linear filtering applies to reads that return floats: float and half
 *   arrays, and 8- or 16-bit integer arrays read as normalised floats. As on
 *   the hardware, cudaCreateTextureObject refuses linear filtering of an
 *   integer array read as its element type (cudaErrorInvalidFilterSetting).
 */
#ifndef VRLN_STANDIN_DEVICE_H
#define VRLN_STANDIN_DEVICE_H

#include <cuda.h>
#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include <math.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "vorlance_standin/module_abi.h"
#include "vorlance_standin/objects.h"

#if defined(VRLN_STANDIN_PART)
/* A module built in parts (vorlance_add_cuda_standin_module PARTS) compiles
 * every kernel's source in each part; a kernel has internal linkage there, so
 * that only the part that registers it generates its code. */
#define __global__ static inline
#else
#define __global__
#endif
#define __device__
#define __host__
#define __constant__
#define __forceinline__ inline __attribute__((always_inline))
#define __noinline__ __attribute__((noinline))
#define __launch_bounds__(...)

/* ---- Built-in variables (defined in the stand-in library, one per host thread). */

extern __thread uint3 threadIdx __attribute__((tls_model("initial-exec")));
extern __thread uint3 blockIdx __attribute__((tls_model("initial-exec")));
extern __thread dim3 blockDim __attribute__((tls_model("initial-exec")));
extern __thread dim3 gridDim __attribute__((tls_model("initial-exec")));
/* Set by a trapping surface access outside its array; the launch reports it. */
extern __thread int vrln_standin_fault __attribute__((tls_model("initial-exec")));

constexpr int warpSize = 32;

/* ---- Math. */

/* Clamps to 0 .. 1, NaN giving 0, as the hardware's saturation does. On x86
 * it is a maximum and a minimum instruction: the same comparisons written in
 * C++ become branches, which data on both sides of the range mispredict. */
inline float __saturatef(float x) {
#if defined(__SSE__)
    return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(x), _mm_setzero_ps()), _mm_set_ss(1.0f)));
#else
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
#endif
}
inline float rsqrtf(float x) {
    return 1.0f / sqrtf(x);
}
inline float rcbrtf(float x) {
    return 1.0f / cbrtf(x);
}
inline float __fdividef(float a, float b) {
    return a / b;
}
inline float fdividef(float a, float b) {
    return a / b;
}
inline float __expf(float x) {
    return expf(x);
}
inline float __exp10f(float x) {
    return powf(10.0f, x);
}
inline float __logf(float x) {
    return logf(x);
}
inline float __log2f(float x) {
    return log2f(x);
}
inline float __log10f(float x) {
    return log10f(x);
}
inline float __powf(float a, float b) {
    return powf(a, b);
}
inline float __sinf(float x) {
    return sinf(x);
}
inline float __cosf(float x) {
    return cosf(x);
}
inline float __tanf(float x) {
    return tanf(x);
}
inline void __sincosf(float x, float* s, float* c) {
    *s = sinf(x);
    *c = cosf(x);
}
inline float __fadd_rn(float a, float b) {
    return a + b;
}
inline float __fsub_rn(float a, float b) {
    return a - b;
}
inline float __fmul_rn(float a, float b) {
    return a * b;
}
inline float __fdiv_rn(float a, float b) {
    return a / b;
}
inline float __fmaf_rn(float a, float b, float c) {
    return fmaf(a, b, c);
}
inline float __frcp_rn(float x) {
    return 1.0f / x;
}
inline float __fsqrt_rn(float x) {
    return sqrtf(x);
}

inline int min(int a, int b) {
    return a < b ? a : b;
}
inline int max(int a, int b) {
    return a > b ? a : b;
}
inline unsigned int min(unsigned int a, unsigned int b) {
    return a < b ? a : b;
}
inline unsigned int max(unsigned int a, unsigned int b) {
    return a > b ? a : b;
}
inline unsigned int min(int a, unsigned int b) {
    return min(static_cast<unsigned int>(a), b);
}
inline unsigned int max(int a, unsigned int b) {
    return max(static_cast<unsigned int>(a), b);
}
inline unsigned int min(unsigned int a, int b) {
    return min(a, static_cast<unsigned int>(b));
}
inline unsigned int max(unsigned int a, int b) {
    return max(a, static_cast<unsigned int>(b));
}
inline long long min(long long a, long long b) {
    return a < b ? a : b;
}
inline long long max(long long a, long long b) {
    return a > b ? a : b;
}
inline unsigned long long min(unsigned long long a, unsigned long long b) {
    return a < b ? a : b;
}
inline unsigned long long max(unsigned long long a, unsigned long long b) {
    return a > b ? a : b;
}
inline float min(float a, float b) {
    return fminf(a, b);
}
inline float max(float a, float b) {
    return fmaxf(a, b);
}
inline double min(double a, double b) {
    return fmin(a, b);
}
inline double max(double a, double b) {
    return fmax(a, b);
}

namespace vorlance_standin::detail {

/* Float to integer as the hardware converts: saturating, NaN gives 0. */
template <class I>
inline I saturate_to(float v) {
    if (!(v == v)) return 0;
    constexpr float lo = static_cast<float>(std::numeric_limits<I>::min());
    constexpr float hi = static_cast<float>(std::numeric_limits<I>::max());
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

template <class To, class From>
inline To bit_cast(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

}  // namespace vorlance_standin::detail

inline int __float2int_rn(float x) {
    return vorlance_standin::detail::saturate_to<int>(nearbyintf(x));
}
inline int __float2int_rz(float x) {
    return vorlance_standin::detail::saturate_to<int>(truncf(x));
}
inline int __float2int_rd(float x) {
    return vorlance_standin::detail::saturate_to<int>(floorf(x));
}
inline int __float2int_ru(float x) {
    return vorlance_standin::detail::saturate_to<int>(ceilf(x));
}
inline unsigned int __float2uint_rn(float x) {
    return vorlance_standin::detail::saturate_to<unsigned int>(nearbyintf(x));
}
inline unsigned int __float2uint_rz(float x) {
    return vorlance_standin::detail::saturate_to<unsigned int>(truncf(x));
}
inline unsigned int __float2uint_rd(float x) {
    return vorlance_standin::detail::saturate_to<unsigned int>(floorf(x));
}
inline unsigned int __float2uint_ru(float x) {
    return vorlance_standin::detail::saturate_to<unsigned int>(ceilf(x));
}
inline float __int2float_rn(int x) {
    return static_cast<float>(x);
}
inline float __uint2float_rn(unsigned int x) {
    return static_cast<float>(x);
}

inline int __float_as_int(float x) {
    return vorlance_standin::detail::bit_cast<int>(x);
}
inline float __int_as_float(int x) {
    return vorlance_standin::detail::bit_cast<float>(x);
}
inline unsigned int __float_as_uint(float x) {
    return vorlance_standin::detail::bit_cast<unsigned int>(x);
}
inline float __uint_as_float(unsigned int x) {
    return vorlance_standin::detail::bit_cast<float>(x);
}
inline long long __double_as_longlong(double x) {
    return vorlance_standin::detail::bit_cast<long long>(x);
}
inline double __longlong_as_double(long long x) {
    return vorlance_standin::detail::bit_cast<double>(x);
}

inline int __popc(unsigned int x) {
    return __builtin_popcount(x);
}
inline int __popcll(unsigned long long x) {
    return __builtin_popcountll(x);
}
inline int __clz(int x) {
    return x == 0 ? 32 : __builtin_clz(static_cast<unsigned int>(x));
}
inline int __clzll(long long x) {
    return x == 0 ? 64 : __builtin_clzll(static_cast<unsigned long long>(x));
}
inline int __ffs(int x) {
    return __builtin_ffs(x);
}
inline int __ffsll(long long x) {
    return __builtin_ffsll(x);
}
inline unsigned int __brev(unsigned int x) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(x);
}
inline int __mul24(int a, int b) {
    return static_cast<int>(static_cast<long long>((a << 8) >> 8) * ((b << 8) >> 8));
}
inline unsigned int __umul24(unsigned int a, unsigned int b) {
    return (a & 0xFFFFFFu) * (b & 0xFFFFFFu);
}
inline int __mulhi(int a, int b) {
    return static_cast<int>((static_cast<long long>(a) * b) >> 32);
}
inline unsigned int __umulhi(unsigned int a, unsigned int b) {
    return static_cast<unsigned int>((static_cast<unsigned long long>(a) * b) >> 32);
}
template <class T>
inline T __ldg(const T* p) {
    return *p;
}

/* ---- Texture sampling. */

namespace vorlance_standin::detail {

template <class T>
struct VectorTraits {
    using scalar = T;
    static constexpr int size = 1;
    static T make(const scalar* v) { return v[0]; }
};

#define VRLN_STANDIN_TRAITS(V, S, N)           \
    template <>                                \
    struct VectorTraits<V> {                   \
        using scalar = S;                      \
        static constexpr int size = N;         \
        static V make(const scalar* v) {       \
            V r;                               \
            std::memcpy(&r, v, sizeof(S) * N); \
            return r;                          \
        }                                      \
    };
#define VRLN_STANDIN_TRAITS_ALL(base, S) \
    VRLN_STANDIN_TRAITS(base##1, S, 1) VRLN_STANDIN_TRAITS(base##2, S, 2) VRLN_STANDIN_TRAITS(base##4, S, 4)
VRLN_STANDIN_TRAITS_ALL(float, float)
VRLN_STANDIN_TRAITS_ALL(char, signed char)
VRLN_STANDIN_TRAITS_ALL(uchar, unsigned char)
VRLN_STANDIN_TRAITS_ALL(short, short)
VRLN_STANDIN_TRAITS_ALL(ushort, unsigned short)
VRLN_STANDIN_TRAITS_ALL(int, int)
VRLN_STANDIN_TRAITS_ALL(uint, unsigned int)
#undef VRLN_STANDIN_TRAITS_ALL
#undef VRLN_STANDIN_TRAITS

inline const unsigned char* texel_address(const ArrayView& v, int x, int y, int z) {
    return v.data + static_cast<std::size_t>(z) * v.slice_pitch + static_cast<std::size_t>(y) * v.row_pitch +
           static_cast<std::size_t>(x) * static_cast<std::size_t>(v.element_size);
}

/* A texel of any other layout than four float or four half channels as four
 * floats: missing channels read as 0, a missing alpha as 1. Kept out of line:
 * every texture read of every kernel would otherwise carry all of it. */
__attribute__((noinline)) inline void load_float_other(const ArrayView& v, bool normalized_read, const unsigned char* p,
                                                       float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (v.type) {
        case ChannelType::f32:
            for (int c = 0; c < v.channels; ++c) std::memcpy(&out[c], p + 4 * c, 4);
            return;
        case ChannelType::f16:
            for (int c = 0; c < v.channels; ++c) {
                unsigned short h;
                std::memcpy(&h, p + 2 * c, 2);
                out[c] = half_bits_to_float(h);
            }
            return;
        case ChannelType::u8:
            for (int c = 0; c < v.channels; ++c) out[c] = normalized_read ? p[c] * (1.0f / 255.0f) : p[c];
            return;
        case ChannelType::s8:
            for (int c = 0; c < v.channels; ++c) {
                const auto s = static_cast<signed char>(p[c]);
                out[c] = normalized_read ? std::max(-1.0f, s * (1.0f / 127.0f)) : s;
            }
            return;
        case ChannelType::u16:
            for (int c = 0; c < v.channels; ++c) {
                unsigned short u;
                std::memcpy(&u, p + 2 * c, 2);
                out[c] = normalized_read ? u * (1.0f / 65535.0f) : u;
            }
            return;
        case ChannelType::s16:
            for (int c = 0; c < v.channels; ++c) {
                short s;
                std::memcpy(&s, p + 2 * c, 2);
                out[c] = normalized_read ? std::max(-1.0f, s * (1.0f / 32767.0f)) : s;
            }
            return;
        case ChannelType::u32:
            for (int c = 0; c < v.channels; ++c) {
                std::uint32_t u;
                std::memcpy(&u, p + 4 * c, 4);
                out[c] = static_cast<float>(u);
            }
            return;
        case ChannelType::s32:
            for (int c = 0; c < v.channels; ++c) {
                std::int32_t s;
                std::memcpy(&s, p + 4 * c, 4);
                out[c] = static_cast<float>(s);
            }
            return;
    }
}

/* One texel as four floats; missing channels read as 0, a missing alpha as 1. */
__attribute__((always_inline)) inline void load_float(const ArrayView& v, bool normalized_read, int x, int y, int z,
                                                      float out[4]) {
    const unsigned char* p = texel_address(v, x, y, z);
    if (v.channels == 4) {  // the working formats
        if (v.type == ChannelType::f32) {
            std::memcpy(out, p, 16);
            return;
        }
        if (v.type == ChannelType::f16) {
            unsigned short h[4];
            std::memcpy(h, p, 8);
            for (int c = 0; c < 4; ++c) out[c] = half_bits_to_float(h[c]);
            return;
        }
    }
    load_float_other(v, normalized_read, p, out);
}

/* One texel as four 32-bit integers (sign-extended for signed channels). */
inline void load_raw(const ArrayView& v, int x, int y, int z, std::uint32_t out[4]) {
    const unsigned char* p = texel_address(v, x, y, z);
    out[0] = out[1] = out[2] = out[3] = 0;
    for (int c = 0; c < v.channels; ++c) {
        switch (v.type) {
            case ChannelType::u8:
                out[c] = p[c];
                break;
            case ChannelType::s8:
                out[c] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(p[c])));
                break;
            case ChannelType::u16:
            case ChannelType::f16: {
                unsigned short u;
                std::memcpy(&u, p + 2 * c, 2);
                out[c] = u;
                break;
            }
            case ChannelType::s16: {
                short s;
                std::memcpy(&s, p + 2 * c, 2);
                out[c] = static_cast<std::uint32_t>(static_cast<std::int32_t>(s));
                break;
            }
            case ChannelType::u32:
            case ChannelType::s32:
            case ChannelType::f32:
                std::memcpy(&out[c], p + 4 * c, 4);
                break;
        }
    }
}

/* floor() of a coordinate as an index, kept in a range where the address
 * arithmetic cannot overflow; NaN lands far outside the texture. */
inline int coordinate_index(float u) {
    if (!(u > -1.0e9f)) return -1000000000;
    if (u > 1.0e9f) return 1000000000;
    return static_cast<int>(std::floor(u));
}

/* Maps a texel index onto the texture; false when it reads the border. */
inline bool address(int& i, int n, int mode, bool normalized_coords) {
    if (i >= 0 && i < n) return true;
    if (normalized_coords && mode == cudaAddressModeWrap) {
        i %= n;
        if (i < 0) i += n;
        return true;
    }
    if (normalized_coords && mode == cudaAddressModeMirror) {
        const int period = 2 * n;
        i %= period;
        if (i < 0) i += period;
        if (i >= n) i = period - 1 - i;
        return true;
    }
    if (mode == cudaAddressModeBorder) return false;
    i = i < 0 ? 0 : n - 1;
    return true;
}

/* The linear-filter weight as the hardware holds it: 8 fractional bits. */
inline float filter_weight(float fraction) {
    return std::floor(fraction * 256.0f + 0.5f) * (1.0f / 256.0f);
}

template <int D>
__attribute__((noinline)) void sample_float(const TextureObject& t, const float (&coords)[3], float out[4]) {
    const int sizes[3] = {t.view.width, t.view.height, t.view.depth};
    float u[3];
    for (int a = 0; a < D; ++a) u[a] = t.normalized_coords ? coords[a] * static_cast<float>(sizes[a]) : coords[a];
    if (!t.linear) {
        int idx[3] = {0, 0, 0};
        for (int a = 0; a < D; ++a) {
            idx[a] = coordinate_index(u[a]);
            if (!address(idx[a], sizes[a], t.address_mode[a], t.normalized_coords)) {
                std::memcpy(out, t.border, sizeof t.border);
                return;
            }
        }
        load_float(t.view, t.normalized_read, idx[0], idx[1], idx[2], out);
        return;
    }
    int lo[3] = {0, 0, 0};
    int hi[3] = {0, 0, 0};
    bool lo_in[3] = {true, true, true};
    bool hi_in[3] = {true, true, true};
    float w[3] = {0.0f, 0.0f, 0.0f};
    for (int a = 0; a < D; ++a) {
        const float shifted = u[a] - 0.5f;
        const int base = coordinate_index(shifted);
        w[a] = filter_weight(shifted - static_cast<float>(base));
        lo[a] = base;
        hi[a] = base + 1;
        lo_in[a] = address(lo[a], sizes[a], t.address_mode[a], t.normalized_coords);
        hi_in[a] = address(hi[a], sizes[a], t.address_mode[a], t.normalized_coords);
    }
    for (int c = 0; c < 4; ++c) out[c] = 0.0f;
    constexpr int corners = 1 << D;
    for (int k = 0; k < corners; ++k) {
        float weight = 1.0f;
        int idx[3] = {0, 0, 0};
        bool inside = true;
        for (int a = 0; a < D; ++a) {
            const bool upper = (k >> a) & 1;
            weight *= upper ? w[a] : 1.0f - w[a];
            idx[a] = upper ? hi[a] : lo[a];
            inside = inside && (upper ? hi_in[a] : lo_in[a]);
        }
        if (weight == 0.0f) continue;
        float texel[4];
        if (inside) {
            load_float(t.view, t.normalized_read, idx[0], idx[1], idx[2], texel);
        } else {
            std::memcpy(texel, t.border, sizeof texel);
        }
        for (int c = 0; c < 4; ++c) out[c] += weight * texel[c];
    }
}

template <int D>
__attribute__((noinline)) void sample_raw(const TextureObject& t, const float (&coords)[3], std::uint32_t out[4]) {
    const int sizes[3] = {t.view.width, t.view.height, t.view.depth};
    int idx[3] = {0, 0, 0};
    for (int a = 0; a < D; ++a) {
        const float u = t.normalized_coords ? coords[a] * static_cast<float>(sizes[a]) : coords[a];
        idx[a] = coordinate_index(u);
        if (!address(idx[a], sizes[a], t.address_mode[a], t.normalized_coords)) {
            for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint32_t>(static_cast<std::int64_t>(t.border[c]));
            return;
        }
    }
    load_raw(t.view, idx[0], idx[1], idx[2], out);
}

/* Point sampling of a texel that lies inside the texture; false when the
 * coordinates need the address mode (kept out of line). */
template <int D>
__attribute__((always_inline)) inline bool point_inside(const TextureObject& t, const float (&coords)[3],
                                                        int (&idx)[3]) {
    const int sizes[3] = {t.view.width, t.view.height, t.view.depth};
    for (int a = 0; a < D; ++a) {
        const float u = t.normalized_coords ? coords[a] * static_cast<float>(sizes[a]) : coords[a];
        if (!(u >= 0.0f && u < static_cast<float>(sizes[a]))) return false;
        idx[a] = static_cast<int>(u);  // u >= 0, so truncation is floor
        if (idx[a] >= sizes[a]) return false;
    }
    return true;
}

template <class T, int D>
__forceinline__ T fetch(cudaTextureObject_t object, float x, float y, float z) {
    const auto& t = *reinterpret_cast<const TextureObject*>(static_cast<std::uintptr_t>(object));
    const float coords[3] = {x, y, z};
    using Traits = VectorTraits<T>;
    using S = typename Traits::scalar;
    S values[4];
    int idx[3] = {0, 0, 0};
    if constexpr (std::is_same_v<S, float>) {
        if (!t.linear && point_inside<D>(t, coords, idx)) {
            load_float(t.view, t.normalized_read, idx[0], idx[1], idx[2], values);
        } else {
            sample_float<D>(t, coords, values);
        }
    } else {
        std::uint32_t raw[4];
        sample_raw<D>(t, coords, raw);
        for (int c = 0; c < 4; ++c) values[c] = static_cast<S>(raw[c]);
    }
    return Traits::make(values);
}

}  // namespace vorlance_standin::detail

template <class T>
__forceinline__ T tex1D(cudaTextureObject_t tex, float x) {
    return vorlance_standin::detail::fetch<T, 1>(tex, x, 0.0f, 0.0f);
}
template <class T>
__forceinline__ T tex2D(cudaTextureObject_t tex, float x, float y) {
    return vorlance_standin::detail::fetch<T, 2>(tex, x, y, 0.0f);
}
template <class T>
__forceinline__ T tex3D(cudaTextureObject_t tex, float x, float y, float z) {
    return vorlance_standin::detail::fetch<T, 3>(tex, x, y, z);
}
template <class T>
inline void tex1D(T* result, cudaTextureObject_t tex, float x) {
    *result = tex1D<T>(tex, x);
}
template <class T>
inline void tex2D(T* result, cudaTextureObject_t tex, float x, float y) {
    *result = tex2D<T>(tex, x, y);
}
template <class T>
inline void tex3D(T* result, cudaTextureObject_t tex, float x, float y, float z) {
    *result = tex3D<T>(tex, x, y, z);
}

/* ---- Surfaces: x is a byte offset into the row, y and z are rows and slices. */

namespace vorlance_standin::detail {

/* The address of size bytes at (x bytes, y, z), or null when the access is
 * dropped (zero mode outside, or trap mode outside, which also marks the
 * launch as faulted). Clamp mode moves the access onto the nearest texel. */
__forceinline__ unsigned char* surface_address(cudaSurfaceObject_t object, int x, int y, int z, std::size_t size,
                                               cudaSurfaceBoundaryMode mode) {
    const auto& s = *reinterpret_cast<const SurfaceObject*>(static_cast<std::uintptr_t>(object));
    const ArrayView& v = s.view;
    const long long row_bytes = static_cast<long long>(v.width) * v.element_size;
    const bool inside = x >= 0 && static_cast<long long>(x) + static_cast<long long>(size) <= row_bytes && y >= 0 &&
                        y < v.height && z >= 0 && z < v.depth;
    if (!inside) {
        if (mode == cudaBoundaryModeClamp) {
            const long long last = row_bytes - v.element_size;
            long long cx = std::clamp<long long>(x, 0, last < 0 ? 0 : last);
            if (cx + static_cast<long long>(size) > row_bytes) cx = row_bytes - static_cast<long long>(size);
            if (cx < 0) {
                vrln_standin_fault = CUDA_ERROR_ILLEGAL_ADDRESS;
                return nullptr;
            }
            x = static_cast<int>(cx);
            y = std::clamp(y, 0, v.height - 1);
            z = std::clamp(z, 0, v.depth - 1);
        } else {
            if (mode == cudaBoundaryModeTrap) vrln_standin_fault = CUDA_ERROR_ILLEGAL_ADDRESS;
            return nullptr;
        }
    }
    return v.data + static_cast<std::size_t>(z) * v.slice_pitch + static_cast<std::size_t>(y) * v.row_pitch +
           static_cast<std::size_t>(x);
}

}  // namespace vorlance_standin::detail

template <class T>
__forceinline__ void surf1Dwrite(T data, cudaSurfaceObject_t surf, int x,
                                 cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    if (unsigned char* p = vorlance_standin::detail::surface_address(surf, x, 0, 0, sizeof(T), mode))
        std::memcpy(p, &data, sizeof(T));
}
template <class T>
__forceinline__ void surf2Dwrite(T data, cudaSurfaceObject_t surf, int x, int y,
                                 cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    if (unsigned char* p = vorlance_standin::detail::surface_address(surf, x, y, 0, sizeof(T), mode))
        std::memcpy(p, &data, sizeof(T));
}
template <class T>
__forceinline__ void surf3Dwrite(T data, cudaSurfaceObject_t surf, int x, int y, int z,
                                 cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    if (unsigned char* p = vorlance_standin::detail::surface_address(surf, x, y, z, sizeof(T), mode))
        std::memcpy(p, &data, sizeof(T));
}
template <class T>
__forceinline__ T surf1Dread(cudaSurfaceObject_t surf, int x, cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    T r;
    std::memset(&r, 0, sizeof r);
    if (const unsigned char* p = vorlance_standin::detail::surface_address(surf, x, 0, 0, sizeof(T), mode))
        std::memcpy(&r, p, sizeof(T));
    return r;
}
template <class T>
__forceinline__ T surf2Dread(cudaSurfaceObject_t surf, int x, int y,
                             cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    T r;
    std::memset(&r, 0, sizeof r);
    if (const unsigned char* p = vorlance_standin::detail::surface_address(surf, x, y, 0, sizeof(T), mode))
        std::memcpy(&r, p, sizeof(T));
    return r;
}
template <class T>
__forceinline__ T surf3Dread(cudaSurfaceObject_t surf, int x, int y, int z,
                             cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    T r;
    std::memset(&r, 0, sizeof r);
    if (const unsigned char* p = vorlance_standin::detail::surface_address(surf, x, y, z, sizeof(T), mode))
        std::memcpy(&r, p, sizeof(T));
    return r;
}
template <class T>
__forceinline__ void surf1Dread(T* result, cudaSurfaceObject_t surf, int x,
                                cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    *result = surf1Dread<T>(surf, x, mode);
}
template <class T>
__forceinline__ void surf2Dread(T* result, cudaSurfaceObject_t surf, int x, int y,
                                cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    *result = surf2Dread<T>(surf, x, y, mode);
}
template <class T>
__forceinline__ void surf3Dread(T* result, cudaSurfaceObject_t surf, int x, int y, int z,
                                cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
    *result = surf3Dread<T>(surf, x, y, z, mode);
}

/* ---- Kernel registration. */

namespace vorlance_standin::detail {

template <class... A>
struct ParamLayout {
    static constexpr unsigned int count = sizeof...(A);
    static constexpr unsigned int sizes[count + 1] = {static_cast<unsigned int>(sizeof(A))..., 0u};
    static constexpr unsigned int aligns[count + 1] = {static_cast<unsigned int>(alignof(A))..., 1u};
    struct Offsets {
        unsigned int at[count + 1];
        unsigned int total;
    };
    static constexpr Offsets compute() {
        Offsets o{};
        unsigned int cursor = 0;
        for (unsigned int i = 0; i < count; ++i) {
            cursor = (cursor + aligns[i] - 1) / aligns[i] * aligns[i];
            o.at[i] = cursor;
            cursor += sizes[i];
        }
        o.total = cursor;
        return o;
    }
    static constexpr Offsets offsets = compute();
};

template <class T>
inline const T& param_at(const unsigned char* params, unsigned int offset) {
    return *std::launder(reinterpret_cast<const T*>(params + offset));
}

// Runs the blocks first_block .. end_block - 1. Threads of a launch are
// independent (the dialect offers no shared memory or barriers), so they may
// run in any order; the blocks of one block row are run one thread row at a
// time across all of them, so that a thread walks image rows from left to
// right, as the memory lies, instead of hopping between the rows of one block.
// The kernel is inlined into this loop (flatten), so what does not change from
// thread to thread (the parameters, the texture records) is read once.
template <auto F, class... A, std::size_t... I>
__attribute__((flatten)) inline void run_blocks_with(const unsigned char* params, const vrln_standin_launch* launch,
                                                     unsigned long long first_block, unsigned long long end_block,
                                                     std::index_sequence<I...>) {
    using Layout = ParamLayout<std::decay_t<A>...>;
    (void)params;  // a kernel without parameters reads none
    const unsigned int bx = launch->block[0], by = launch->block[1], bz = launch->block[2];
    const unsigned int gx = launch->grid[0], gy = launch->grid[1];
    blockDim = dim3(bx, by, bz);
    gridDim = dim3(gx, gy, launch->grid[2]);
    unsigned long long b = first_block;
    while (b < end_block) {
        // The blocks from b to the end of its block row (or of the range).
        const unsigned int first_x = static_cast<unsigned int>(b % gx);
        const unsigned long long row = b / gx;
        const unsigned long long run = std::min<unsigned long long>(end_block - b, gx - first_x);
        blockIdx.y = static_cast<unsigned int>(row % gy);
        blockIdx.z = static_cast<unsigned int>(row / gy);
        for (unsigned int tz = 0; tz < bz; ++tz) {
            threadIdx.z = tz;
            for (unsigned int ty = 0; ty < by; ++ty) {
                threadIdx.y = ty;
                for (unsigned long long k = 0; k < run; ++k) {
                    blockIdx.x = first_x + static_cast<unsigned int>(k);
                    for (unsigned int tx = 0; tx < bx; ++tx) {
                        threadIdx.x = tx;
                        F(param_at<std::decay_t<A>>(params, Layout::offsets.at[I])...);
                    }
                }
            }
        }
        b += run;
    }
}

template <auto F, class Signature>
struct KernelShape;

template <auto F, class... A>
struct KernelShape<F, void (*)(A...)> {
    using Layout = ParamLayout<std::decay_t<A>...>;
    static_assert((std::is_trivially_copyable_v<std::decay_t<A>> && ...),
                  "kernel parameters are copied byte for byte and must be trivially copyable");
    static_assert(((alignof(std::decay_t<A>) <= 16) && ...), "kernel parameters may be aligned to at most 16 bytes");
    static void run(const unsigned char* params, const vrln_standin_launch* launch, unsigned long long first_block,
                    unsigned long long end_block) {
        run_blocks_with<F, A...>(params, launch, first_block, end_block, std::index_sequence_for<A...>{});
    }
};

}  // namespace vorlance_standin::detail

#if defined(VRLN_STANDIN_MODULE)

/* Defined once per module by the module's entry source (hidden, so every
 * module keeps its own list). */
extern "C" __attribute__((visibility("hidden"))) void vrln_standin_module_add(vrln_standin_kernel_entry* entry);

namespace vorlance_standin::detail {

template <auto F>
struct KernelRegistrar {
    using Shape = KernelShape<F, decltype(F)>;
    vrln_standin_kernel_entry entry;
    explicit KernelRegistrar(const char* name)
        : entry{name,
                Shape::Layout::count,
                Shape::Layout::sizes,
                Shape::Layout::offsets.at,
                Shape::Layout::offsets.total,
                &Shape::run,
                nullptr} {
        vrln_standin_module_add(&entry);
    }
};

}  // namespace vorlance_standin::detail

#if defined(VRLN_STANDIN_PART)

#include VRLN_STANDIN_PARTS_HEADER

namespace vorlance_standin::detail {

// True when path ends in tail at a folder boundary: "/src/shared/FilmGrain"
// ends in "shared/FilmGrain" and in "FilmGrain", not in "Grain".
constexpr bool path_ends_with(const char* path, const char* tail) {
    std::size_t n = 0, k = 0;
    while (path[n] != '\0') ++n;
    while (tail[k] != '\0') ++k;
    if (k == 0 || k > n) return false;
    for (std::size_t i = 0; i < k; ++i) {
        if (path[n - k + i] != tail[i]) return false;
    }
    return k == n || path[n - k - 1] == '/';
}

constexpr bool same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// The part that registers the kernel `name` written in the file at path.
constexpr int part_of(const char* path, const char* name) {
    for (std::size_t i = 0; parts::kernels[i] != nullptr; ++i) {
        if (same_text(name, parts::kernels[i])) return parts::kernel_part[i];
    }
    for (std::size_t i = 0; parts::files[i] != nullptr; ++i) {
        if (path_ends_with(path, parts::files[i])) return parts::file_part[i];
    }
    return parts::count - 1;
}

template <bool Registers, auto F>
struct PartRegistrar : KernelRegistrar<F> {
    using KernelRegistrar<F>::KernelRegistrar;
};
// The kernel is another part's: nothing refers to it, so no code is made.
template <auto F>
struct PartRegistrar<false, F> {
    constexpr explicit PartRegistrar(const char*) {}
};

}  // namespace vorlance_standin::detail

#define VRLN_STANDIN_REGISTER(name)                                                         \
    [[maybe_unused]] static ::vorlance_standin::detail::PartRegistrar<                      \
        (::vorlance_standin::detail::part_of(__FILE__, #name) == VRLN_STANDIN_PART), &name> \
        vrln_standin_registrar_##name{#name};

#else

#define VRLN_STANDIN_REGISTER(name) \
    static ::vorlance_standin::detail::KernelRegistrar<&name> vrln_standin_registrar_##name{#name};

#endif

#else

/* Outside a module build the kernel is an ordinary host function. */
#define VRLN_STANDIN_REGISTER(name) static_assert(true, "")

#endif

#endif
