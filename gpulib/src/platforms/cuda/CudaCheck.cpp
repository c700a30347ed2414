#include "CudaCheck.h"

#include <cuda_runtime.h>

namespace vorlance::cuda::detail {

std::string call_error_text(int code, const char* file, int line, const char* call) {
    // The runtime names the driver's results too: both share their numbers
    // for every code these calls return.
    const char* name = cudaGetErrorName(static_cast<cudaError_t>(code));
    return std::string("CUDA error at ") + file + ":" + std::to_string(line) + " " + std::to_string(code) + "(" +
           (name ? name : "unrecognized error code") + "), kernel: " + "; " + ": " + call;
}

}  // namespace vorlance::cuda::detail
