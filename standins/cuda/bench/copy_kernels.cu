// Kernels of the stand-in benchmark: a frame copy between device buffers, the
// same copy through a texture and a surface (as the system's pass kernel
// reads and writes), and an empty kernel for the launch cost.
__global__ void kernel_copy_buffer(const float4* src, float4* dst, int width, int height) {
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= width || y >= height) return;
    dst[y * width + x] = src[y * width + x];
}
VRLN_STANDIN_REGISTER(kernel_copy_buffer)

__global__ void kernel_copy_texture(cudaTextureObject_t src, cudaSurfaceObject_t dst, int width, int height) {
    const int x = blockIdx.x * blockDim.x + threadIdx.x;
    const int y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= width || y >= height) return;
    surf2Dwrite(tex2D<float4>(src, x + 0.5f, y + 0.5f), dst, x * 16, y);
}
VRLN_STANDIN_REGISTER(kernel_copy_texture)

__global__ void kernel_empty() {}
VRLN_STANDIN_REGISTER(kernel_empty)
