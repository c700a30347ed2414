#pragma once
// How the film and post chains make their kernels: on the chain's queue, with
// empty source and destination, the chain's wait flag and library path. A
// kernel whose constructor throws (a device or module failure, a LUT that
// cannot be loaded) is logged once per process and message, and the chain is
// built without it, so that a frame is never run through a half-made pass:
// where the kernel would have run, the image passes through unchanged.

#include <exception>
#include <memory>
#include <string>

#include "vorlance/processor/StreamTransform.h"
#include "vorlance/state/State.h"

namespace vorlance::processor {

class FilmNormalizeKernel;

namespace detail {

// Logs "Film processor: <what> left out: <reason>" the first time this pair
// is seen in the process.
void log_kernel_failure_once(const std::string& what, const std::string& reason);

struct KernelMaker {
    const void* command_queue;
    bool wait_until_completed;
    const std::string& library_path;

    template <class T>
    std::shared_ptr<T> with_state(const State& state, const char* what) const {
        return guarded<T>(what, [&] {
            return std::make_shared<T>(command_queue, state, nullptr, nullptr, wait_until_completed, library_path);
        });
    }

    std::shared_ptr<StreamTransform> stream_transform(const states::StreamSpace& space,
                                                      VRLN_TransformDirection direction, float impact,
                                                      const char* what) const {
        return guarded<StreamTransform>(what, [&] {
            return std::make_shared<StreamTransform>(command_queue, nullptr, nullptr, space, direction, impact,
                                                     wait_until_completed, library_path);
        });
    }

    std::shared_ptr<FilmNormalizeKernel> normalize(bool direction, const char* what) const;

    template <class T, class F>
    static std::shared_ptr<T> guarded(const char* what, F&& make) {
        try {
            return make();
        } catch (const std::exception& error) {
            log_kernel_failure_once(what, error.what());
        } catch (...) {
            log_kernel_failure_once(what, "unknown error");
        }
        return nullptr;
    }
};

}  // namespace detail

}  // namespace vorlance::processor
