#pragma once
// The checks of the CUDA calls of the device cache, the contexts and the
// device memory. A failing call throws std::runtime_error with the text
//   "CUDA error at <file>:<line> <code>(<runtime name>), kernel: ; : <call>"
// where the file is the backend source without extension
// ("src/platforms/cuda/Context") and the call is the text of the failing call.

#include <stdexcept>
#include <string>

namespace vorlance::cuda::detail {

std::string call_error_text(int code, const char* file, int line, const char* call);

inline void check_call(int code, const char* file, int line, const char* call) {
    if (code != 0) throw std::runtime_error(call_error_text(code, file, line, call));
}

}  // namespace vorlance::cuda::detail
