// Records shared by the probe kernels and the tests that launch them.
#pragma once

#include <cuda_runtime.h>

// Kernel parameters of odd sizes and alignments, as the system passes them: a
// 236-byte packed record and a 96-byte wrapper with a leading table pointer.
struct ProbeBlob {
    unsigned char bytes[236];
};

struct ProbeWrapper {
    unsigned long long table;
    cudaTextureObject_t texture;
    cudaSurfaceObject_t surface;
    unsigned long long width;
    unsigned long long height;
    bool normalized;
    bool half;
    unsigned long long element_size;
    void* array;
    unsigned char label[32];
};
static_assert(sizeof(ProbeWrapper) == 96);

// What one kernel thread saw of its position in the grid.
struct ProbeThread {
    unsigned int block[3];
    unsigned int thread[3];
    unsigned int block_dim[3];
    unsigned int grid_dim[3];
    unsigned int visits;
};

// One texture lookup: coordinates in, filtered value out.
struct ProbeLookup {
    float x, y, z;
};
