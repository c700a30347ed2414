#include "ProfileKey.h"

#include "vorlance/foundation/Log.h"

namespace vorlance::processor::detail {

const std::vector<uint8_t>* profile_key_for(const char* cache_name, const std::string& path,
                                            const Result<std::vector<uint8_t>>& key) {
    if (path.empty()) return nullptr;
    if (!key) {
        log_message(true, " **********  %s error: %s", cache_name, key.error().message().c_str());
        return nullptr;
    }
    if (key->empty()) {
        log_message(true, " **********  %s error: no profile LUT key is set; %s is not read", cache_name, path.c_str());
        return nullptr;
    }
    return &*key;
}

}  // namespace vorlance::processor::detail
