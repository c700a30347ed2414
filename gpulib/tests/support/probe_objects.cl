// Probe kernels of the GPU library's object tests, written once in the kernel
// dialect and built for both backends: into a stand-in module file and, as the
// named source "probe_objects.cl", into each OpenCL test program. They report
// what a launch received (its extent, the words of its arguments, the sizes of
// its textures); only the first work item writes, so no two touch one word.
#include "vorlance/gpu/kernels/common"

VRLN_INLINE bool first_item(void) {
    return get_global_id(0) == 0 && get_global_id(1) == 0 && get_global_id(2) == 0;
}

// out: work items launched along x, y and z, then the width and height of the texture.
VRLN_KERNEL void probe_extent(__read_only image2d_t texture, __global uint* out) {
    if (!first_item()) return;
    out[0] = (uint)get_global_size(0);
    out[1] = (uint)get_global_size(1);
    out[2] = (uint)get_global_size(2);
    out[3] = (uint)get_image_width(texture);
    out[4] = (uint)get_image_height(texture);
}
VRLN_REGISTER_KERNEL(probe_extent)

// out: widths and heights of the two textures, then the launch extent.
VRLN_KERNEL void probe_pair(__read_only image2d_t first, __read_only image2d_t second, __global uint* out) {
    if (!first_item()) return;
    out[0] = (uint)get_image_width(first);
    out[1] = (uint)get_image_height(first);
    out[2] = (uint)get_image_width(second);
    out[3] = (uint)get_image_height(second);
    out[4] = (uint)get_global_size(0);
    out[5] = (uint)get_global_size(1);
}
VRLN_REGISTER_KERNEL(probe_pair)

// out: the flag and the three lanes as the kernel sees them.
VRLN_KERNEL void probe_flags(__global uint* out, uint flag, uint3 lanes) {
    if (!first_item()) return;
    out[0] = flag;
    out[1] = lanes.x;
    out[2] = lanes.y;
    out[3] = lanes.z;
}
VRLN_REGISTER_KERNEL(probe_flags)

// Writes value at every index below count; a launch of (count, 1, 1) covers them.
VRLN_KERNEL void probe_fill(__global float* out, uint count, float value) {
    const uint i = (uint)(get_global_id(1) * get_global_size(0) + get_global_id(0));
    if (i < count) out[i] = value;
}
VRLN_REGISTER_KERNEL(probe_fill)

// Element i of a 4 x 4 matrix argument in the order the host bound them.
#if defined(VRLN_OPENCL)
VRLN_INLINE float matrix_entry(float4x4 m, int i) {
    float entries[16];
    vstore16(m, 0, entries);
    return entries[i];
}
#else
VRLN_INLINE float matrix_entry(float4x4 m, int i) {
    const float4 rows[4] = {m.s0, m.s1, m.s2, m.s3};
    const float4 r = rows[i / 4];
    const int lane = i % 4;
    return lane == 0 ? r.x : (lane == 1 ? r.y : (lane == 2 ? r.z : r.w));
}
#endif

// out: the 32-bit words of every argument, in order (40 words).
VRLN_KERNEL void probe_echo(__global uint* out, uint a, int b, float c, uint flag, float2 f2, float3 f3, float4 f4,
                            int3 i3, uint3 u3, uint3 b3, int2 i2, float4x4 m4) {
    if (!first_item()) return;
    int n = 0;
    out[n++] = a;
    out[n++] = (uint)b;
    out[n++] = float_as_uint(c);
    out[n++] = flag;
    out[n++] = float_as_uint(f2.x);
    out[n++] = float_as_uint(f2.y);
    out[n++] = float_as_uint(f3.x);
    out[n++] = float_as_uint(f3.y);
    out[n++] = float_as_uint(f3.z);
    out[n++] = float_as_uint(f4.x);
    out[n++] = float_as_uint(f4.y);
    out[n++] = float_as_uint(f4.z);
    out[n++] = float_as_uint(f4.w);
    out[n++] = (uint)i3.x;
    out[n++] = (uint)i3.y;
    out[n++] = (uint)i3.z;
    out[n++] = u3.x;
    out[n++] = u3.y;
    out[n++] = u3.z;
    out[n++] = b3.x;
    out[n++] = b3.y;
    out[n++] = b3.z;
    out[n++] = (uint)i2.x;
    out[n++] = (uint)i2.y;
    for (int i = 0; i < 16; ++i) out[n++] = float_as_uint(matrix_entry(m4, i));
}
VRLN_REGISTER_KERNEL(probe_echo)

// out[i] = i put `rounds` times through a linear congruential step: enough
// work that an unfinished launch would show.
VRLN_KERNEL void probe_slow_sum(__global uint* out, uint count, uint rounds) {
    const uint i = (uint)get_global_id(0);
    if (i >= count || get_global_id(1) != 0) return;
    uint v = i;
    for (uint r = 0; r < rounds; ++r) v = v * 1664525u + 1013904223u;
    out[i] = v;
}
VRLN_REGISTER_KERNEL(probe_slow_sum)

// out: the fields of a stream-space record as the kernel sees them: type,
// expandable, the function's identity flag, forward matrix entry 1, inverse
// entry 15, gamma base, log log2_base, the LUT's identity flag and the sizes
// and channel count of its groups.
VRLN_KERNEL void probe_stream_space(__global uint* out, VRLN_StreamSpace space) {
    if (!first_item()) return;
    out[0] = (uint)space.type;
    out[1] = (uint)space.expandable;
    out[2] = (uint)space.transform_func.is_identity;
    out[3] = float_as_uint(space.transform_func.cs_forward_matrix[1]);
    out[4] = float_as_uint(space.transform_func.cs_inverse_matrix[15]);
    out[5] = float_as_uint(space.transform_func.cs_params.gamma.base);
    out[6] = float_as_uint(space.transform_func.cs_params.log.log2_base);
    out[7] = space.transform_lut.is_identity;
    out[8] = space.transform_lut.forward.size;
    out[9] = space.transform_lut.inverse.size;
    out[10] = space.transform_lut.inverse.channels;
}
VRLN_REGISTER_KERNEL(probe_stream_space)
