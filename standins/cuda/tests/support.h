// Helpers shared by the stand-in's tests.
#pragma once

#include <cuda.h>
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorlance_standin/config.h"

#define ASSERT_CU(call) ASSERT_EQ(CUDA_SUCCESS, (call))
#define EXPECT_CU(call) EXPECT_EQ(CUDA_SUCCESS, (call))
#define ASSERT_RT(call) ASSERT_EQ(cudaSuccess, (call))
#define EXPECT_RT(call) EXPECT_EQ(cudaSuccess, (call))

namespace standin_test {

// The probe module built next to the tests.
inline const char* probe_module_path() { return VRLN_PROBE_MODULE; }

// A driver context, current on the calling thread while the object lives.
class ScopedContext {
 public:
  explicit ScopedContext(CUdevice device = 0) {
    EXPECT_CU(cuInit(0));
    EXPECT_CU(cuCtxCreate(&ctx_, nullptr, 0, device));
  }
  ~ScopedContext() { cuCtxDestroy(ctx_); }
  CUcontext get() const { return ctx_; }

 private:
  CUcontext ctx_ = nullptr;
};

// The probe module loaded into the current context.
inline CUmodule load_probe() {
  CUmodule m = nullptr;
  EXPECT_CU(cuModuleLoad(&m, probe_module_path()));
  return m;
}

inline CUfunction probe_function(CUmodule m, const char* name) {
  CUfunction f = nullptr;
  EXPECT_CU(cuModuleGetFunction(&f, m, name));
  return f;
}

}  // namespace standin_test
