#pragma once
// Shared helpers of the OpenCL backend tests: a PoCL kernel cache inside the
// test's own folder and a fresh, empty scratch folder per test.

#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace vorlance::opencl::testing
