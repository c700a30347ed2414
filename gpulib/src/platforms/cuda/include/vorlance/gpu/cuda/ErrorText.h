#pragma once
// The text of a failed CUDA call, as every check of the CUDA backend throws it:
//   "CUDA error at <file>:<line> <code>(<runtime name>), kernel: <kernel>; : <call>"
// The file is the backend source without extension ("src/platforms/cuda/Function"),
// the call the text of the failing call as written in that source.

#include <stdexcept>
#include <string>

namespace vorlance::cuda {

std::string cuda_error_text(int code, const char* file, int line, const std::string& kernel_name,
                            const std::string& call);

// Throws std::runtime_error with cuda_error_text when code is not 0.
inline void check_cuda(int code, const char* file, int line, const std::string& kernel_name, const std::string& call) {
    if (code != 0) throw std::runtime_error(cuda_error_text(code, file, line, kernel_name, call));
}

}  // namespace vorlance::cuda
