/*
 * Holds what the profile caches share: the sum over a cache key, the stamp check before a lookup,
 * and the record that keeps one failure from being logged repeatedly.
 */
#include "vorlance/user/caches/ProfileCache.h"

#include "vorlance/foundation/Hash.h"
#include "vorlance/foundation/Log.h"

namespace vorlance {

// Unsigned arithmetic wraps, and different keys can share a sum. Negative kinds are sign-extended
// first, so -1 lowers the sum by 1; kind 2 with space type 3 adds 300002.
uint64_t profile_cache_key_t::sum() const {
    return fnv1a64(path) + fnv1a64(space_id) + 10 * static_cast<uint64_t>(reinterpret_cast<uintptr_t>(command_queue)) +
           static_cast<uint64_t>(static_cast<int64_t>(lut_kind)) +
           100000 * static_cast<uint64_t>(static_cast<int64_t>(space_type));
}

namespace profile_cache {

bool LookupFailures::first(const std::string& path, const std::optional<profile_file_stamp_t>& stamp,
                           const std::string& reason) {
    std::lock_guard<std::mutex> guard(lock_);
    Logged& logged = logged_[path];
    // A changed stamp means a changed file, so its old reasons are forgotten and can be logged
    // again.
    if (logged.stamp != stamp) {
        logged.stamp = stamp;
        logged.reasons.clear();
    }
    return logged.reasons.insert(reason).second;
}

void LookupFailures::loaded(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    logged_.erase(path);
}

std::optional<profile_file_stamp_t> present_file(const char* cache_name, const std::string& path,
                                                 LookupFailures& failures) {
    // No path means no profile was asked for, which is not logged.
    if (path.empty()) return std::nullopt;
    const std::optional<profile_file_stamp_t> stamp = file_stamp(path);
    if (!stamp && failures.first(path, std::nullopt, "not found"))
        log_message(true, " **********  %s error: file %s not found", cache_name, path.c_str());
    return stamp;
}

}  // namespace profile_cache
}  // namespace vorlance
