#pragma once
// Helpers of the OpenCL backend tests over the GPU tests' support (GpuTest.h):
// a fresh, empty folder per test and a fixture with the test queue.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GpuTest.h"

namespace vorlance::opencl::testing {

using test::error_of;

// The folder of this test binary's files.
inline std::filesystem::path test_root() {
    return std::filesystem::path(test::scratch_folder()).parent_path();
}

inline std::filesystem::path fresh_folder(const std::string& name) {
    const auto dir = test_root() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The test queue of PoCL's device.
class QueueTest : public ::testing::Test {
protected:
    const void* queue_ = test::queue();
};

}  // namespace vorlance::opencl::testing
