/*
 * Keeps one default OpenCL queue for repeated calls, with its device cache constructed first and
 * destroyed last.
 */
#include <cstdlib>
#include <filesystem>

#include "vorlance/gpu/opencl/DeviceCache.h"

namespace vorlance::cross_backend {

const void* probe_queue() {
    static opencl::gpu_device_cache cache;
    static const void* queue = cache.get_default_command_queue();
    return queue;
}

}  // namespace vorlance::cross_backend
