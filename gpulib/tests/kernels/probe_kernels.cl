// Probe kernels of the device-code library, written once in the kernel
// dialect and built three ways by the tests: as an OpenCL program for PoCL, as
// a CUDA stand-in module, and (where nvcc exists) by nvcc as a compile check.
// Each work item evaluates the library's functions on one row of an input
// table and writes one row of results.
#include "vorlance/gpu/kernels/common"

#define VRLN_PROBE_MATH_OUTPUTS 12

// in: rows of (value, slope, offset, direction).
// out: linear_log, linear_pow, both faded in at opacity 0.3, random of float,
// float2, float3 and float4, fracf, lum of (value, slope, offset), the float3
// form of linear_log and the float4 form of linear_pow (first lane).
VRLN_KERNEL void probe_math(__global const float* in, __global float* out, int rows) {
    const int i = (int)get_global_id(0);
    if (i >= rows) return;
    const float v = in[4 * i];
    const float slope = in[4 * i + 1];
    const float offset = in[4 * i + 2];
    const VRLN_TransformDirection direction = (VRLN_TransformDirection)(int)in[4 * i + 3];
    __global float* o = out + VRLN_PROBE_MATH_OUTPUTS * i;
    o[0] = linear_log(v, slope, offset, direction);
    o[1] = linear_pow(v, slope, offset, direction);
    o[2] = linear_log(v, slope, offset, direction, 0.3f);
    o[3] = linear_pow(v, slope, offset, direction, 0.3f);
    o[4] = random(v);
    o[5] = random(make_float2(v, slope));
    o[6] = random(make_float3(v, slope, offset));
    o[7] = random(make_float4(v, slope, offset, in[4 * i + 3]));
    o[8] = fracf(v);
    o[9] = lum(make_float3(v, slope, offset));
    o[10] = linear_log(make_float3(v, v, v), slope, offset, direction).y;
    o[11] = linear_pow(make_float4(v, v, v, v), slope, offset, direction).w;
}
VRLN_REGISTER_KERNEL(probe_math)

#define VRLN_PROBE_HASH_OUTPUTS 5

// out: hash of x, of (x, x + 1), (x, x + 1, x + 2) and (x, ..., x + 3), and
// the bits of float_construct(x).
VRLN_KERNEL void probe_hash(__global const uint* in, __global uint* out, int rows) {
    const int i = (int)get_global_id(0);
    if (i >= rows) return;
    const uint x = in[i];
    __global uint* o = out + VRLN_PROBE_HASH_OUTPUTS * i;
    o[0] = hash(x);
    o[1] = hash(make_uint2(x, x + 1u));
    o[2] = hash(make_uint3(x, x + 1u, x + 2u));
    o[3] = hash(make_uint4(x, x + 1u, x + 2u, x + 3u));
    o[4] = float_as_uint(float_construct(x));
}
VRLN_REGISTER_KERNEL(probe_hash)

#define VRLN_PROBE_TEXEL_OUTPUTS 4

// in: rows of (gid x, gid y, size x, size y).
// out: the 2D boundary test (1 or 0), the 2D coordinates, and the 1D
// boundary test of the x lane.
VRLN_KERNEL void probe_texel(__global const int* in, __global float* out, int rows) {
    const int i = (int)get_global_id(0);
    if (i >= rows) return;
    Texel2d tex;
    tex.gid = make_int2(in[4 * i], in[4 * i + 1]);
    tex.size = make_int2(in[4 * i + 2], in[4 * i + 3]);
    Texel1d line;
    line.gid = tex.gid.x;
    line.size = tex.size.x;
    const float2 coords = get_texel_coords(tex);
    __global float* o = out + VRLN_PROBE_TEXEL_OUTPUTS * i;
    o[0] = get_texel_boundary(tex) ? 1.0f : 0.0f;
    o[1] = coords.x;
    o[2] = coords.y;
    o[3] = get_texel_boundary(line) ? 1.0f : 0.0f;
}
VRLN_REGISTER_KERNEL(probe_texel)

#define VRLN_PROBE_SAMPLER_OUTPUTS 20

// in: rows of texel coordinates (x, y).
// out: the four channels of tex2D_bilinear, tex2D_bicubic,
// tex2D_smooth_bicubic and tex2D_box_average at (x, y), and of the filtered
// read_image at the normalised coordinates (x, y).
VRLN_KERNEL void probe_samplers(__read_only image2d_t source, __global const float* in, __global float* out, int rows) {
    const int i = (int)get_global_id(0);
    if (i >= rows) return;
    const float x = in[2 * i];
    const float y = in[2 * i + 1];
    float4 r[5];
    r[0] = tex2D_bilinear(source, x, y);
    r[1] = tex2D_bicubic(source, x, y);
    r[2] = tex2D_smooth_bicubic(source, x, y);
    r[3] = tex2D_box_average(source, x, y);
    r[4] = read_image(source, make_float2(x, y));
    __global float* o = out + VRLN_PROBE_SAMPLER_OUTPUTS * i;
    for (int k = 0; k < 5; ++k) {
        o[4 * k] = r[k].x;
        o[4 * k + 1] = r[k].y;
        o[4 * k + 2] = r[k].z;
        o[4 * k + 3] = r[k].w;
    }
}
VRLN_REGISTER_KERNEL(probe_samplers)

#define VRLN_PROBE_CHANNEL_OUTPUTS 2

// in: rows of (x, y) as floats; out: read_channel at (floor x, floor y) and
// channel_bicubic at (x, y) over a width x height buffer.
VRLN_KERNEL void probe_channel(__global const float* buffer, int width, int height, __global const float* in,
                               __global float* out, int rows) {
    const int i = (int)get_global_id(0);
    if (i >= rows) return;
    const float x = in[2 * i];
    const float y = in[2 * i + 1];
    const int2 size = make_int2(width, height);
    out[2 * i] = read_channel(buffer, size, make_int2(floor_index(x), floor_index(y)));
    out[2 * i + 1] = channel_bicubic(buffer, size, x, y);
}
VRLN_REGISTER_KERNEL(probe_channel)

// in: rows of float4 colours; out: the 1D LUT applied to each (read_image of
// a 1D texture at float4 coordinates), four floats per row.
VRLN_KERNEL void probe_lut1d(__read_only image1d_t lut, __global const float* in, __global float* out, int rows) {
    const int i = (int)get_global_id(0);
    if (i >= rows) return;
    const float4 c = read_image(lut, make_float4(in[4 * i], in[4 * i + 1], in[4 * i + 2], in[4 * i + 3]));
    out[4 * i] = c.x;
    out[4 * i + 1] = c.y;
    out[4 * i + 2] = c.z;
    out[4 * i + 3] = c.w;
}
VRLN_REGISTER_KERNEL(probe_lut1d)
