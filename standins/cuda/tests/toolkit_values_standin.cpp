/*
 * Turns each constant of the shared list into its spelled name and number.
 */
#include <cuda.h>
#include <cuda_fp16.h>
#include <cuda_runtime.h>

#include "toolkit_values.h"

ToolkitValues standin_values() {
    ToolkitValues v;
#define VRLN_VALUE(x) v.emplace_back(#x, static_cast<long long>(x));
    VRLN_TOOLKIT_VALUE_LIST(VRLN_VALUE)
#undef VRLN_VALUE
    return v;
}
