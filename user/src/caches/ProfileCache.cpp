#include "vorlance/user/caches/ProfileCache.h"

#include "vorlance/foundation/Files.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/foundation/Log.h"

namespace vorlance {

uint64_t profile_cache_key_t::sum() const {
    return fnv1a64(path) + fnv1a64(space_id) + 10 * static_cast<uint64_t>(reinterpret_cast<uintptr_t>(command_queue)) +
           static_cast<uint64_t>(static_cast<int64_t>(lut_kind)) +
           100000 * static_cast<uint64_t>(static_cast<int64_t>(space_type));
}

namespace profile_cache {

bool file_present(const char* cache_name, const std::string& path) {
    if (path.empty()) return false;
    if (check_file_access(path, 0)) {
        log_message(true, " **********  %s error: file %s not found", cache_name, path.c_str());
        return false;
    }
    return true;
}

}  // namespace profile_cache
}  // namespace vorlance
