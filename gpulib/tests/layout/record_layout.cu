// The record layouts of the list VRLN_RECORD_LAYOUT_LIST as nvcc's device
// compiler sees them: compiled to PTX, where the initialiser of
// vrln_record_layout spells the table out byte by byte for the layout test to
// read.
#include "vorlance/gpu/kernels/common"

#include VRLN_RECORD_LAYOUT_LIST
#include "record_layout_value"

extern "C" __device__ const unsigned int vrln_record_layout[] = {
    VRLN_RECORD_LAYOUT_SHARED(VRLN_RECORD_LAYOUT_VALUE) VRLN_RECORD_LAYOUT_CUDA(VRLN_RECORD_LAYOUT_VALUE) 0u};

// Keeps the table in the module.
extern "C" __global__ void vrln_record_layout_copy(unsigned int* out, int count) {
    const int i = (int)(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < count) out[i] = vrln_record_layout[i];
}
