#pragma once
// Shared helpers of the OpenCL backend tests: a PoCL kernel cache inside the
// test's own folder, a fresh, empty scratch folder per test, the text of the
// error a call throws and a fixture that borrows the default command queue.

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "vorlance/gpu/opencl/DeviceCache.h"

namespace vorlance::opencl::testing {

// The folder CTest gives this test binary (VORLANCE_TEST_TMP), else one under /tmp.
inline std::filesystem::path test_root() {
    const char* root = std::getenv("VORLANCE_TEST_TMP");
    std::filesystem::path path = root && *root ? root : "/tmp/vorlance_opencl_tests";
    std::filesystem::create_directories(path);
    return path;
}

// PoCL keeps its own compiled kernels in POCL_CACHE_DIR; point it into the
// test folder before the first OpenCL call so runs never share a user cache.
inline void use_test_pocl_cache() {
    static const bool once = [] {
        const auto dir = test_root() / "pocl_cache";
        std::filesystem::create_directories(dir);
        setenv("POCL_CACHE_DIR", dir.c_str(), 1);
        return true;
    }();
    (void)once;
}

inline std::filesystem::path fresh_folder(const std::string& name) {
    const auto dir = test_root() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The message of the exception `f` throws, or "no error" when it returns.
inline std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// A device cache of the test's own and the default device's command queue,
// borrowed before each test (null when there is no device).
class QueueTest : public ::testing::Test {
protected:
    void SetUp() override { queue_ = cache_.get_default_command_queue(); }
    gpu_device_cache cache_;
    const void* queue_ = nullptr;
};

}  // namespace vorlance::opencl::testing
