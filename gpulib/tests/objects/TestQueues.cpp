#include "TestQueues.h"

#include <cuda.h>
#include <vorlance_standin/config.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace vorlance::test {

namespace {

void check(CUresult result, const char* what) {
    if (result != CUDA_SUCCESS) throw std::runtime_error(std::string("test set-up failed: ") + what);
}

struct Devices {
    CUcontext contexts[2] = {nullptr, nullptr};

    Devices() {
        vorlance_standin::DeviceConfig modern;
        vorlance_standin::DeviceConfig old;
        old.name = "Vorlance CPU stand-in without half textures";
        old.major = 4;
        old.minor = 0;
        vorlance_standin::configure_devices({modern, old});
        check(cuInit(0), "cuInit");
        for (int d = 0; d < 2; ++d) {
            // `cuCtxCreate` also makes the new context current on this thread, so it is popped
            // again to leave none behind.
            check(cuCtxCreate(&contexts[d], nullptr, 0, d), "cuCtxCreate");
            CUcontext popped = nullptr;
            check(cuCtxPopCurrent(&popped), "cuCtxPopCurrent");
        }
    }
};

Devices& devices() {
    // Never deleted, so the contexts stay valid for streams used until the process ends.
    static Devices* instance = new Devices();
    return *instance;
}

const void* make_stream(int device, unsigned int flags) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    CUcontext context = devices().contexts[device];
    // A stream belongs to the context current at its creation; the pop afterwards gives the caller
    // back its earlier one.
    check(cuCtxPushCurrent(context), "cuCtxPushCurrent");
    CUstream stream = nullptr;
    check(cuStreamCreate(&stream, flags), "cuStreamCreate");
    CUcontext popped = nullptr;
    check(cuCtxPopCurrent(&popped), "cuCtxPopCurrent");
    return stream;
}

}  // namespace

const void* make_queue(int device) {
    return make_stream(device, CU_STREAM_DEFAULT);
}

const void* make_non_blocking_queue(int device) {
    return make_stream(device, CU_STREAM_NON_BLOCKING);
}

std::string probe_module_path() {
    return VORLANCE_TEST_PROBE_MODULE;
}

std::string kernel_module_path() {
    return VORLANCE_TEST_KERNEL_MODULE;
}

std::string scratch_folder() {
    const char* root = std::getenv("VORLANCE_TEST_TMP");
    // An empty variable counts as unset, which falls back to `gpu_objects` under the system's
    // temporary directory.
    std::filesystem::path folder = root && *root ? root : std::filesystem::temp_directory_path() / "gpu_objects";
    std::filesystem::create_directories(folder);
    return folder.string();
}

}  // namespace vorlance::test
