#include <cstdlib>
#include <filesystem>

#include "ClutTestBackend.h"
#include "vorlance/gpu/opencl/DeviceCache.h"

namespace vorlance::clut_testing {

namespace {
// PoCL's own kernel cache goes into the test's folder, before any OpenCL call.
const bool pocl_cache_set = [] {
    const char* root = std::getenv("VORLANCE_TEST_TMP");
    const std::filesystem::path dir = std::filesystem::path(root && *root ? root : "/tmp/vorlance_clut_tests") / "pocl";
    std::filesystem::create_directories(dir);
    setenv("POCL_CACHE_DIR", dir.c_str(), 1);
    return true;
}();
}  // namespace

const void* test_queue() {
    static opencl::gpu_device_cache cache;
    static const void* queue = cache.get_default_command_queue();
    return queue;
}

}  // namespace vorlance::clut_testing
