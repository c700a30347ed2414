/*
 * Reads a camera profile through the shared XMP loader, reduces its list of payloads to the single
 * LUT a camera file has, and names the files of its cache set.
 */
#include "vorlance/user/camera/ClutXmpFile.h"

namespace vorlance {
namespace {

// XMP array items count from 1, so this is the first item. The false selects a single ".clut" file
// without a number.
const profile_xmp::layout_t& clut_layout() {
    static const profile_xmp::layout_t layout{"clut", {std::string(clut_list_prefix) + "clutList[1]"}, false};
    return layout;
}

Result<ClutXmpFile> make_record(Result<profile_xmp::contents_t> contents, const std::string& path,
                                const std::string& cache_dir) {
    if (!contents) return fail(contents.error());
    ClutXmpFile file{path, cache_dir, std::move(contents->attributes), {}};
    // Without a payload, as after a load with an empty key, lut stays empty and the call still
    // succeeds.
    if (!contents->luts.empty()) file.lut = std::move(contents->luts.front());
    return file;
}

}  // namespace

Result<ClutXmpFile> read_clut_xmp(const std::string& path, const std::vector<uint8_t>& key,
                                  const std::string& cache_dir, bool skip_cache) {
    return make_record(profile_xmp::read_profile(clut_layout(), path, key, cache_dir, skip_cache), path, cache_dir);
}

Result<ClutXmpFile> parse_clut_xmp(const std::string& packet, const std::vector<uint8_t>& key, const std::string& path,
                                   const std::string& cache_dir) {
    return make_record(profile_xmp::parse_profile(clut_layout(), packet, key, path, cache_dir), path, cache_dir);
}

// The name hashes the path as it was passed, so another spelling of the same file gives another
// cache set.
std::string clut_cache_path(const ClutXmpFile& file) {
    return profile_xmp::cache_base_path(clut_layout(), file.cache_dir, file.path);
}
std::string clut_meta_path(const ClutXmpFile& file) {
    return clut_cache_path(file) + ".meta";
}
std::string clut_lut_path(const ClutXmpFile& file) {
    return clut_cache_path(file) + ".clut";
}

}  // namespace vorlance
