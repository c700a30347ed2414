// Compiled against the CUDA toolkit's own headers (only their constants and
// types are used; nothing of the toolkit is linked or run).
#include "toolkit_values.h"

#if defined(VRLN_HAVE_TOOLKIT_HEADERS)
#include <cuda.h>
#include <cuda_fp16.h>
#include <cuda_runtime.h>

ToolkitValues toolkit_values() {
    ToolkitValues v;
#define VRLN_VALUE(x) v.emplace_back(#x, static_cast<long long>(x));
    VRLN_TOOLKIT_VALUE_LIST(VRLN_VALUE)
#undef VRLN_VALUE
    return v;
}
#else
ToolkitValues toolkit_values() {
    return {};
}
#endif
