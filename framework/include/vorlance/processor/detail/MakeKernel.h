#pragma once
// How the film and post chains make their kernels: on the chain's queue, with
// empty source and destination, the chain's wait flag and library path.
//
// A kernel's constructor throws only for what the chain cannot do without: a
// device, module or allocation failure (a kernel function missing from the
// module, a texture that cannot be made). That leaves the chain's
// constructor, so a frame or a LUT is never made without one of its stages
// and reported as done. Data a stage reads (a camera, film or print profile,
// a colour-space LUT) that cannot be read is no such failure: the stage is
// made, logs the failure once for its file and reason, and passes the image
// through until the data can be read.

#include <exception>
#include <memory>
#include <string>

#include "vorlance/processor/StreamTransform.h"
#include "vorlance/state/State.h"

namespace vorlance::processor {

class FilmNormalizeKernel;

namespace detail {

// Logs "Film processor: <what> could not be made: <reason>" with the error
// flag, the first time this pair is seen in the process (a chain made for
// every frame would otherwise log it every frame).
void log_kernel_failure(const std::string& what, const std::string& reason);

struct KernelMaker {
    const void* command_queue;
    bool wait_until_completed;
    const std::string& library_path;

    // The state is the whole look state or the part of it the kernel takes.
    template <class T, class S>
    std::shared_ptr<T> with_state(const S& state, const char* what) const {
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

    // The kernel `make` returns. A failure is logged with the stage's name
    // (so that the log says which stage could not be made) and passed on as
    // it was thrown.
    template <class T, class F>
    static std::shared_ptr<T> guarded(const char* what, F&& make) {
        try {
            return make();
        } catch (const std::exception& error) {
            log_kernel_failure(what, error.what());
            throw;
        }
    }
};

}  // namespace detail

}  // namespace vorlance::processor
