// Probe kernels of the shared colour functions (shared/ColorUtils and the GPU
// library's colour, blend and matrix functions it brings), built for PoCL, as
// a CUDA stand-in module and by nvcc where it exists. Each work item evaluates
// the functions on one row of an input table and writes one row of results.
#include "vorlance/gpu/kernels/common"

#include "shared/ColorUtils"

#define VRLN_PROBE_COLOR_SLOTS 18

// in: rows of (r, g, b, w). out: 18 slots of three floats per row, in order:
// (lum, min_component, max_component), clipcolor, setlum(c, w), IMPrgb2hsv,
// IMPhsv2rgb, IMPrgb_2_XYZ, IMPXYZ_2_Lab, IMPLab_2_XYZ, IMPXYZ_2_rgb,
// IMPrgb2lab, IMPlab2rgb, IMPrgb2yuv_n, IMPyuv_n2rgb, IMPrgb2srgb,
// IMPsrgb2rgb, the Rec.709 encode and decode, and (get_split_compression(r,
// g, b), lum of the float4 (c, w), min_component of (r, g, b, w)).
VRLN_KERNEL void probe_color(__global const float* in, __global float* out, int rows) {
    const int i = (int)get_global_id(0);
    if (i >= rows) return;
    const float3 c = make_float3(in[4 * i], in[4 * i + 1], in[4 * i + 2]);
    const float w = in[4 * i + 3];
    float3 r[VRLN_PROBE_COLOR_SLOTS];
    r[0] = make_float3(lum(c), min_component(c), max_component(c));
    r[1] = clipcolor(c);
    r[2] = setlum(c, w);
    r[3] = IMPrgb2hsv(c);
    r[4] = IMPhsv2rgb(c);
    r[5] = IMPrgb_2_XYZ(c);
    r[6] = IMPXYZ_2_Lab(c);
    r[7] = IMPLab_2_XYZ(c);
    r[8] = IMPXYZ_2_rgb(c);
    r[9] = IMPrgb2lab(c);
    r[10] = IMPlab2rgb(c);
    r[11] = IMPrgb2yuv_n(c);
    r[12] = IMPyuv_n2rgb(c);
    r[13] = IMPrgb2srgb(c);
    r[14] = IMPsrgb2rgb(c);
    r[15] = rec709_linear_to_rec709_gamma22(c);
    r[16] = rec709_gamma22_to_rec709_linear(c);
    r[17] = make_float3(get_split_compression(c.x, c.y, c.z), lum(to_float4(c, w)), min_component(to_float4(c, w)));
    __global float* o = out + 3 * VRLN_PROBE_COLOR_SLOTS * i;
    for (int k = 0; k < VRLN_PROBE_COLOR_SLOTS; ++k) {
        o[3 * k] = r[k].x;
        o[3 * k + 1] = r[k].y;
        o[3 * k + 2] = r[k].z;
    }
}
VRLN_REGISTER_KERNEL(probe_color)

#define VRLN_PROBE_BLEND_OUTPUTS 20

// in: rows of 13 floats: base (4), overlay (4), opacity (4), mode. out per row:
// blend with the four-component opacity (4), with the single opacity
// opacity.x (4), the float3 form with the four-component opacity (3, then 0),
// blend_normal and blend_luminosity of base and overlay (4 each).
VRLN_KERNEL void probe_blend(__global const float* in, __global float* out, int rows) {
    const int i = (int)get_global_id(0);
    if (i >= rows) return;
    __global const float* p = in + 13 * i;
    const float4 base = make_float4(p[0], p[1], p[2], p[3]);
    const float4 over = make_float4(p[4], p[5], p[6], p[7]);
    const float4 opacity = make_float4(p[8], p[9], p[10], p[11]);
    const VRLN_BlendingMode mode = (VRLN_BlendingMode)(int)p[12];
    float4 r[5];
    r[0] = blend(base, over, mode, opacity);
    r[1] = blend(base, over, mode, opacity.x);
    r[2] = to_float4(blend(to_float3(base), to_float3(over), mode, opacity), 0.0f);
    r[3] = blend_normal(base, over);
    r[4] = blend_luminosity(base, over);
    __global float* o = out + VRLN_PROBE_BLEND_OUTPUTS * i;
    for (int k = 0; k < 5; ++k) {
        o[4 * k] = r[k].x;
        o[4 * k + 1] = r[k].y;
        o[4 * k + 2] = r[k].z;
        o[4 * k + 3] = r[k].w;
    }
}
VRLN_REGISTER_KERNEL(probe_blend)

// in: rows of 12 floats: a matrix's rows 0, 1 and 2, then a vector. out per
// row: mat3x3_mul_vec3 of (matrix, vector) and of (vector, matrix).
VRLN_KERNEL void probe_matrix(__global const float* in, __global float* out, int rows) {
    const int i = (int)get_global_id(0);
    if (i >= rows) return;
    __global const float* p = in + 12 * i;
    const float3x3 m =
        make_float3x3(make_float3(p[0], p[1], p[2]), make_float3(p[3], p[4], p[5]), make_float3(p[6], p[7], p[8]));
    const float3 v = make_float3(p[9], p[10], p[11]);
    const float3 a = mat3x3_mul_vec3(m, v);
    const float3 b = mat3x3_mul_vec3(v, m);
    __global float* o = out + 6 * i;
    o[0] = a.x;
    o[1] = a.y;
    o[2] = a.z;
    o[3] = b.x;
    o[4] = b.y;
    o[5] = b.z;
}
VRLN_REGISTER_KERNEL(probe_matrix)
