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
inline const char* probe_module_path() {
    return VRLN_PROBE_MODULE;
}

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

// Puts the stand-in and the calling thread into the state of a new process:
// the default device, no context current on this thread and the driver not
// yet initialised. Earlier tests of the same process may have left contexts on
// this thread's stack (the runtime pushes a primary context and never pops it)
// or another device list behind.
inline void start_as_new_process() {
    vorlance_standin::reset_devices();
    if (cuInit(0) == CUDA_SUCCESS) {
        CUcontext popped = nullptr;
        while (cuCtxPopCurrent(&popped) == CUDA_SUCCESS) {
        }
    }
    // A machine without devices has an uninitialised driver; the default device
    // then comes back with the driver still waiting for cuInit.
    vorlance_standin::configure_devices({});
    vorlance_standin::reset_devices();
}

// Calls start_as_new_process when a test that configures other devices or
// leaves contexts current ends, however it ends, so that the tests after it
// in the same process find what a new process has.
class NewProcessStateAfterwards {
public:
    NewProcessStateAfterwards() = default;
    ~NewProcessStateAfterwards() { start_as_new_process(); }
    NewProcessStateAfterwards(const NewProcessStateAfterwards&) = delete;
    NewProcessStateAfterwards& operator=(const NewProcessStateAfterwards&) = delete;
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
