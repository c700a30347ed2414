#include "vorlance/gpu/cuda/ErrorText.h"

#include <cuda_runtime.h>

namespace vorlance::cuda {

std::string cuda_error_text(int code, const char* file, int line, const std::string& kernel_name,
                            const std::string& call) {
    // Driver and runtime results share their numbers for every code the
    // backend can meet, so the runtime names both.
    const char* name = cudaGetErrorName(static_cast<cudaError_t>(code));
    return std::string("CUDA error at ") + file + ":" + std::to_string(line) + " " + std::to_string(code) + "(" +
           (name ? name : "unrecognized error code") + "), kernel: " + kernel_name + "; " + ": " + call;
}

}  // namespace vorlance::cuda
