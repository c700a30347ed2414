#include "vorlance/gpu/DeviceCache.h"
#include "vorlance/gpu/Settings.h"

namespace vorlance::cross_backend {

// A queue of the default device of the backend this module is linked with;
// the library path is that backend's (the CUDA module file, or empty for
// OpenCL: no binary cache).
const void* probe_queue() {
    static const void* queue = [] {
        set_gpu_library_path(VORLANCE_PROBE_GPU_LIBRARY_PATH);
        return gpu_device_cache::instance().get_default_command_queue();
    }();
    return queue;
}

}  // namespace vorlance::cross_backend
