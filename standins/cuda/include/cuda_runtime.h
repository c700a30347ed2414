/* Umbrella header of the CUDA stand-in's runtime, as the toolkit's
 * cuda_runtime.h: the C interface, the vector types and their make_*
 * functions, the copy-record constructors and the channel descriptors of
 * element types. When kernel source is compiled as host C++ for the stand-in
 * (VRLN_CUDA_STANDIN), it also brings in the device dialect, as nvcc makes the
 * device functions visible to every .cu file. */
#ifndef VRLN_STANDIN_CUDA_RUNTIME_H
#define VRLN_STANDIN_CUDA_RUNTIME_H

#include "channel_descriptor.h"
#include "cuda_runtime_api.h"
#include "driver_functions.h"
#include "vector_functions.h"

#if defined(VRLN_CUDA_STANDIN) && defined(__cplusplus)
#include "vorlance_standin/device.h"
#endif

#endif
