// Probe kernels of the object-model tests, in the stand-in's CUDA dialect.
// They report what a launch received: its extent, the bytes of its arguments
// and the wrapper fields of the textures bound to it. Only the first thread of
// the first block writes, so no two threads touch the same word.

#include <cstring>

// A texture parameter as the device receives it: a byte copy of the host
// wrapper (texture2d: 96 bytes, width at 24, height at 32).
struct probe_texture2d {
    unsigned char bytes[96];
};

static inline bool first_thread() {
    return threadIdx.x == 0 && threadIdx.y == 0 && threadIdx.z == 0 && blockIdx.x == 0 && blockIdx.y == 0 &&
           blockIdx.z == 0;
}

static inline unsigned int field(const probe_texture2d& texture, unsigned int offset) {
    unsigned long long value = 0;
    std::memcpy(&value, texture.bytes + offset, sizeof value);
    return static_cast<unsigned int>(value);
}

// out: threads launched along x, y and z, then the width and height of the texture.
extern "C" __global__ void probe_extent(probe_texture2d texture, unsigned int* out) {
    if (!first_thread()) return;
    out[0] = gridDim.x * blockDim.x;
    out[1] = gridDim.y * blockDim.y;
    out[2] = gridDim.z * blockDim.z;
    out[3] = field(texture, 24);
    out[4] = field(texture, 32);
}
VRLN_STANDIN_REGISTER(probe_extent)

// out: widths and heights of the two textures, then the launch extent.
extern "C" __global__ void probe_pair(probe_texture2d first, probe_texture2d second, unsigned int* out) {
    if (!first_thread()) return;
    out[0] = field(first, 24);
    out[1] = field(first, 32);
    out[2] = field(second, 24);
    out[3] = field(second, 32);
    out[4] = gridDim.x * blockDim.x;
    out[5] = gridDim.y * blockDim.y;
}
VRLN_STANDIN_REGISTER(probe_pair)

// out: the flag and the three lanes as the kernel sees them.
extern "C" __global__ void probe_flags(unsigned int* out, unsigned int flag, uint3 lanes) {
    if (!first_thread()) return;
    out[0] = flag;
    out[1] = lanes.x;
    out[2] = lanes.y;
    out[3] = lanes.z;
}
VRLN_STANDIN_REGISTER(probe_flags)

// Writes value at every index below count; the threads of the launch cover count.
extern "C" __global__ void probe_fill(float* out, unsigned int count, float value) {
    const unsigned int i =
        (blockIdx.y * gridDim.x + blockIdx.x) * blockDim.x * blockDim.y + threadIdx.y * blockDim.x + threadIdx.x;
    if (i < count) out[i] = value;
}
VRLN_STANDIN_REGISTER(probe_fill)
