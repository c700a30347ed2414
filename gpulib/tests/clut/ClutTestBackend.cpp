#include "ClutTestBackend.h"

#include <cstdlib>
#include <filesystem>

#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/Settings.h"

namespace vorlance::clut_testing {

namespace {
// Before any GPU call: PoCL keeps its compiled kernels in the test's folder,
// and the library path is the backend's own (the CUDA module file; empty for
// OpenCL, where it would name the binary cache folder).
const bool backend_set = [] {
    const char* root = std::getenv("VORLANCE_TEST_TMP");
    const std::filesystem::path dir = std::filesystem::path(root && *root ? root : "/tmp/vorlance_clut_tests") / "pocl";
    std::filesystem::create_directories(dir);
    setenv("POCL_CACHE_DIR", dir.c_str(), 1);
    set_gpu_library_path(VORLANCE_TEST_GPU_LIBRARY_PATH);
    return true;
}();
}  // namespace

// A queue of the program's own cache, which is destroyed at exit as in any
// program of the library.
const void* test_queue() {
    static const void* queue = gpu_device_cache::instance().get_default_command_queue();
    return queue;
}

}  // namespace vorlance::clut_testing
