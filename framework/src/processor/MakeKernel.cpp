/*
 * Reports kernels that could not be made, and makes the normalize kernel through guarded(),
 * without textures.
 */
#include "vorlance/processor/detail/MakeKernel.h"

#include <mutex>
#include <set>
#include <utility>

#include "vorlance/foundation/Log.h"
#include "vorlance/processor/FilmNormalizeKernel.h"

namespace vorlance::processor::detail {

void log_kernel_failure(const std::string& what, const std::string& reason) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> logged;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // emplace() reports false for a pair already in the set, so a failure repeated on every
        // frame is logged once per process. The lock ends before the logging call.
        if (!logged.emplace(what, reason).second) return;
    }
    log_message(true, "Film processor: %s could not be made: %s", what.c_str(), reason.c_str());
}

std::shared_ptr<FilmNormalizeKernel> KernelMaker::normalize(bool direction, const char* what) const {
    return guarded<FilmNormalizeKernel>(what, [&] {
        return std::make_shared<FilmNormalizeKernel>(command_queue, nullptr, nullptr, direction, wait_until_completed,
                                                     library_path);
    });
}

}  // namespace vorlance::processor::detail
