#pragma once
// The one place that includes the OpenCL API for the backend. The backend
// speaks OpenCL 1.2 calls (clCreateCommandQueue, clCreateImage), which the
// 3.0 headers still declare when the 1.2 names are asked for.

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 300
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#endif
#include <CL/cl.h>
