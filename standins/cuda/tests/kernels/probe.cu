// Probe kernels of the stand-in's tests: each one makes one behaviour of the
// stand-in visible in a buffer the test reads back.
#include "probe_records.h"

// Copies every parameter into out, in order, byte for byte.
__global__ void kernel_echo(unsigned char* out, char c, int i, float3 v3, ProbeBlob blob, unsigned short s, float4 v4,
                            ProbeWrapper wrapper, double d) {
    if (blockIdx.x != 0 || threadIdx.x != 0) return;
    unsigned char* p = out;
    memcpy(p, &c, sizeof c), p += sizeof c;
    memcpy(p, &i, sizeof i), p += sizeof i;
    memcpy(p, &v3, sizeof v3), p += sizeof v3;
    memcpy(p, &blob, sizeof blob), p += sizeof blob;
    memcpy(p, &s, sizeof s), p += sizeof s;
    memcpy(p, &v4, sizeof v4), p += sizeof v4;
    memcpy(p, &wrapper, sizeof wrapper), p += sizeof wrapper;
    memcpy(p, &d, sizeof d);
}
VRLN_STANDIN_REGISTER(kernel_echo)

// Every thread of the grid records where it ran, in the cell of its global
// position; the test checks that each cell was visited exactly once.
__global__ void kernel_coverage(ProbeThread* cells, int width, int height, int depth) {
    const unsigned int x = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned int y = blockIdx.y * blockDim.y + threadIdx.y;
    const unsigned int z = blockIdx.z * blockDim.z + threadIdx.z;
    if (x >= static_cast<unsigned int>(width) || y >= static_cast<unsigned int>(height) ||
        z >= static_cast<unsigned int>(depth))
        return;
    ProbeThread& cell = cells[(static_cast<size_t>(z) * height + y) * width + x];
    cell.block[0] = blockIdx.x, cell.block[1] = blockIdx.y, cell.block[2] = blockIdx.z;
    cell.thread[0] = threadIdx.x, cell.thread[1] = threadIdx.y, cell.thread[2] = threadIdx.z;
    cell.block_dim[0] = blockDim.x, cell.block_dim[1] = blockDim.y, cell.block_dim[2] = blockDim.z;
    cell.grid_dim[0] = gridDim.x, cell.grid_dim[1] = gridDim.y, cell.grid_dim[2] = gridDim.z;
    cell.visits += 1;
}
VRLN_STANDIN_REGISTER(kernel_coverage)

// Filtered reads of a texture at the given coordinates, one per thread.
__global__ void kernel_sample(float4* out, cudaTextureObject_t tex, const ProbeLookup* at, int count, int dimensions) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= count) return;
    const ProbeLookup p = at[i];
    if (dimensions == 1) out[i] = tex1D<float4>(tex, p.x);
    if (dimensions == 2) out[i] = tex2D<float4>(tex, p.x, p.y);
    if (dimensions == 3) out[i] = tex3D<float4>(tex, p.x, p.y, p.z);
}
VRLN_STANDIN_REGISTER(kernel_sample)

// Element-type reads of an unsigned texture, one per thread.
__global__ void kernel_sample_uint(uint4* out, cudaTextureObject_t tex, const ProbeLookup* at, int count) {
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= count) return;
    out[i] = tex2D<uint4>(tex, at[i].x, at[i].y);
}
VRLN_STANDIN_REGISTER(kernel_sample_uint)

// Writes texel (x, y, z) of a surface with a pattern that names its position:
// channel c of every texel holds x + 10 y + 100 z + 1000 c (modulo the
// channel's range). elements selects the texel type: 4 uchar4, 8 ushort4, 16 float4.
__global__ void kernel_surface_fill(cudaSurfaceObject_t surf, int width, int height, int depth, int dimensions,
                                    int element_size) {
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    const int z = blockIdx.z * blockDim.z + threadIdx.z;
    if (x >= width || y >= height || z >= depth) return;
    const unsigned int base = x + 10 * y + 100 * z;
    const int bx = x * element_size;
    if (element_size == 16) {
        const float4 v = make_float4(base, base + 1000.0f, base + 2000.0f, base + 3000.0f);
        if (dimensions == 1) surf1Dwrite(v, surf, bx);
        if (dimensions == 2) surf2Dwrite(v, surf, bx, y);
        if (dimensions == 3) surf3Dwrite(v, surf, bx, y, z);
    } else if (element_size == 8) {
        const ushort4 v = make_ushort4(base, base + 1000, base + 2000, base + 3000);
        if (dimensions == 1) surf1Dwrite(v, surf, bx);
        if (dimensions == 2) surf2Dwrite(v, surf, bx, y);
        if (dimensions == 3) surf3Dwrite(v, surf, bx, y, z);
    } else {
        const uchar4 v = make_uchar4(base, base + 1000, base + 2000, base + 3000);
        if (dimensions == 1) surf1Dwrite(v, surf, bx);
        if (dimensions == 2) surf2Dwrite(v, surf, bx, y);
        if (dimensions == 3) surf3Dwrite(v, surf, bx, y, z);
    }
}
VRLN_STANDIN_REGISTER(kernel_surface_fill)

// One write at byte offset x of row y with the given boundary mode, and the
// read back of the same place into out.
__global__ void kernel_surface_edge(cudaSurfaceObject_t surf, int x, int y, int mode, float4* out) {
    const auto m = static_cast<cudaSurfaceBoundaryMode>(mode);
    surf2Dwrite(make_float4(7.0f, 8.0f, 9.0f, 10.0f), surf, x, y, m);
    *out = surf2Dread<float4>(surf, x, y, m);
}
VRLN_STANDIN_REGISTER(kernel_surface_edge)

__global__ void kernel_empty() {}
VRLN_STANDIN_REGISTER(kernel_empty)
