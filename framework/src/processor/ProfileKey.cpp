/*
 * Decides whether a profile lookup can go ahead by testing the path, then the key result, then the
 * key's length, and keeps a process-wide record of the failures already logged.
 */
#include "ProfileKey.h"

#include <mutex>
#include <set>
#include <tuple>

#include "vorlance/foundation/Log.h"

namespace vorlance::processor::detail {

namespace {

// A kernel asks at every update, so every frame: each cache, path and reason
// is logged the first time only.
bool first_time(const char* cache_name, const std::string& path, const std::string& reason) {
    static std::mutex mutex;
    static std::set<std::tuple<std::string, std::string, std::string>> logged;
    std::lock_guard<std::mutex> lock(mutex);
    // The insertion succeeds only for a new triple, so the same path failing for a different
    // reason is logged again.
    return logged.emplace(cache_name, path, reason).second;
}

}  // namespace

const std::vector<uint8_t>* profile_key_for(const char* cache_name, const std::string& path,
                                            const Result<std::vector<uint8_t>>& key) {
    if (path.empty()) return nullptr;
    if (!key) {
        const std::string reason = key.error().message();
        if (first_time(cache_name, path, reason))
            log_message(true, " **********  %s error: %s", cache_name, reason.c_str());
        return nullptr;
    }
    if (key->empty()) {
        if (first_time(cache_name, path, "no key"))
            log_message(true, " **********  %s error: no profile LUT key is set; %s is not read", cache_name,
                        path.c_str());
        return nullptr;
    }
    // Points into the caller's Result, so it is valid only while that object lives and its key is
    // not changed.
    return &*key;
}

}  // namespace vorlance::processor::detail
