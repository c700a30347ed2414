#include "CubeTestQueue.h"

#include <cstdlib>
#include <filesystem>

#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/Settings.h"

namespace vorlance::cube_testing {

namespace {
// Before any GPU call: PoCL compiles into the test's own folder, and the
// library path names the backend's module (the CUDA stand-in's module file;
// empty for OpenCL). The LUT generator waits for every internal launch.
const bool backend_set = [] {
    const char* root = std::getenv("VORLANCE_TEST_TMP");
    const std::filesystem::path dir = std::filesystem::path(root && *root ? root : "/tmp/vorlance_cube_tests") / "pocl";
    std::filesystem::create_directories(dir);
    setenv("POCL_CACHE_DIR", dir.c_str(), 1);
    set_gpu_library_path(VORLANCE_TEST_GPU_LIBRARY_PATH);
    default_wait_until_completed = true;
    return true;
}();
}  // namespace

const void* test_queue() {
    static const void* queue = gpu_device_cache::instance().get_default_command_queue();
    return queue;
}

}  // namespace vorlance::cube_testing
