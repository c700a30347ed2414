#pragma once
// Copies between host memory by every core at once: the OpenCL backend's copy
// of images on a device that is the host's own processor, whose images live
// in host memory. The runtime copies an image from one thread, at a fraction
// of what the memory moves; mapped, the same bytes go at the memory's speed.

#include <cstddef>

namespace vorlance::opencl {

// Copies `rows` rows of `row_bytes` bytes, row i from source + i x
// source_pitch to target + i x target_pitch, on the process's copy threads and
// the calling one; returns when every row is copied. The ranges must not
// overlap. One copy runs at a time; callers from other threads wait.
void copy_rows(unsigned char* target, size_t target_pitch, const unsigned char* source, size_t source_pitch,
               size_t row_bytes, size_t rows);

}  // namespace vorlance::opencl
