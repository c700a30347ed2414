/*
 * Accepts only paths that start with a separator and whose parts cannot step outside the folder
 * they are appended to.
 */
#include "vorlance/user/profile/LocalPath.h"

#include "vorlance/foundation/Files.h"

namespace vorlance {

bool is_container_relative_path(const std::string& path) {
    if (path.size() < 2 || path.front() != path_separator) return false;
    // The explicit length 3 keeps the NUL in the set.
    if (path.find_first_of(std::string(":\\\0", 3)) != std::string::npos) return false;
    std::size_t start = 1;
    // With <= a trailing separator yields an empty part, so "/a/" is refused.
    while (start <= path.size()) {
        std::size_t end = path.find(path_separator, start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace vorlance
