/*
 * Holds the OpenCL C source of three small kernels and exports it as a pair of C symbols, text and
 * length. In probe_echo only the work item at 0, 0 writes. It gathers 24 words from the scalars
 * and short vectors and 16 from the matrix, 40 in all, which fill 10 texels of 4 words. A new
 * argument therefore means changing the array, the texel loop and the image width together.
 * probe_slow_sum takes longer the more rounds it is given.
 */
#include "ProbeKernels.h"

#include <cstdint>

// probe_echo writes the raw 32-bit words of its arguments, in order, into
// texels of a 1D rgba32uint image, so a test can compare what reached the
// device with what was bound. probe_fill writes each texel's own position.
#define VRLN_PROBE_TEXT                                                                                      \
    "__kernel void probe_echo(__write_only image1d_t out, uint a, int b, float c, uint flag,\n"              \
    "                         float2 f2, float3 f3, float4 f4, int3 i3, uint3 u3, uint3 b3, int2 i2,\n"      \
    "                         float16 m4) {\n"                                                               \
    "  if (get_global_id(0) != 0 || get_global_id(1) != 0) return;\n"                                        \
    "  uint w[40]; int n = 0;\n"                                                                             \
    "  w[n++] = a; w[n++] = as_uint(b); w[n++] = as_uint(c); w[n++] = flag;\n"                               \
    "  w[n++] = as_uint(f2.x); w[n++] = as_uint(f2.y);\n"                                                    \
    "  w[n++] = as_uint(f3.x); w[n++] = as_uint(f3.y); w[n++] = as_uint(f3.z);\n"                            \
    "  w[n++] = as_uint(f4.x); w[n++] = as_uint(f4.y); w[n++] = as_uint(f4.z); w[n++] = as_uint(f4.w);\n"    \
    "  w[n++] = as_uint(i3.x); w[n++] = as_uint(i3.y); w[n++] = as_uint(i3.z);\n"                            \
    "  w[n++] = u3.x; w[n++] = u3.y; w[n++] = u3.z; w[n++] = b3.x; w[n++] = b3.y; w[n++] = b3.z;\n"          \
    "  w[n++] = as_uint(i2.x); w[n++] = as_uint(i2.y);\n"                                                    \
    "  float a16[16]; vstore16(m4, 0, a16);\n"                                                               \
    "  for (int i = 0; i < 16; ++i) w[n++] = as_uint(a16[i]);\n"                                             \
    "  for (int t = 0; t < 10; ++t) write_imageui(out, t, (uint4)(w[4*t], w[4*t+1], w[4*t+2], w[4*t+3]));\n" \
    "}\n"                                                                                                    \
    "__kernel void probe_slow_sum(__global uint* out, uint rounds) {\n"                                      \
    "  uint i = get_global_id(0); uint v = i;\n"                                                             \
    "  for (uint r = 0; r < rounds; ++r) v = v * 1664525u + 1013904223u;\n"                                  \
    "  out[i] = v;\n"                                                                                        \
    "}\n"                                                                                                    \
    "__kernel void probe_fill(__write_only image2d_t out, float scale) {\n"                                  \
    "  int2 p = (int2)(get_global_id(0), get_global_id(1));\n"                                               \
    "  if (p.x >= get_image_width(out) || p.y >= get_image_height(out)) return;\n"                           \
    "  write_imagef(out, p, (float4)(p.x * scale, p.y * scale, get_global_size(0), get_local_size(0)));\n"   \
    "}\n"

extern "C" {
// In C++ a const object is local to its file unless declared extern, and extern "C" keeps the name
// unmangled so it can be looked up as text. The used attribute keeps the symbol although no code
// here refers to it, and default visibility exports it.
__attribute__((used, visibility("default"))) extern const char opencl_probe_cl[] = VRLN_PROBE_TEXT;
// sizeof counts the literal's closing zero byte, hence the minus one. Both symbols expand the same
// macro, so the length follows each edit of the text.
__attribute__((used, visibility("default"))) extern const uint32_t opencl_probe_cl_len = sizeof(VRLN_PROBE_TEXT) - 1;
}
