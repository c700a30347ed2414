/*
 * Reads an mlut profile from XMP through the shared profile_xmp code and answers questions about
 * the record. Reading and parsing both go through make_record, which keeps the path and cache
 * folder beside the attributes and payloads. The path helpers later rebuild the cache file names
 * from those two fields, and the getters look attributes up by prefixed name.
 */
#include "vorlance/user/film/MlutXmpFile.h"

#include "vorlance/foundation/Files.h"

namespace vorlance {
namespace {

const profile_xmp::layout_t& mlut_layout() {
    static const profile_xmp::layout_t layout{
        "mlut",
        {std::string(mlut_list_prefix) + "clutList[1]", std::string(mlut_list_prefix) + "clutList[2]",
         std::string(mlut_list_prefix) + "clutList[3]"},
        true};
    return layout;
}

// Passes an error on unchanged; otherwise the maps are moved, not copied, out of the contents.
Result<MlutXmpFile> make_record(Result<profile_xmp::contents_t> contents, const std::string& path,
                                const std::string& cache_dir) {
    if (!contents) return fail(contents.error());
    return MlutXmpFile{path, cache_dir, std::move(contents->attributes), std::move(contents->luts)};
}

// The pointer leads into file.attributes, so it is valid only while that map is alive and the
// entry stays.
const XmpValue* find_attribute(const MlutXmpFile& file, const std::string& name) {
    const auto it = file.attributes.find(mlut_attributes_prefix + name);
    return it == file.attributes.end() ? nullptr : &it->second;
}

}  // namespace

Result<MlutXmpFile> read_mlut_xmp(const std::string& path, const std::vector<uint8_t>& key,
                                  const std::string& cache_dir, bool skip_cache) {
    return make_record(profile_xmp::read_profile(mlut_layout(), path, key, cache_dir, skip_cache), path, cache_dir);
}

Result<MlutXmpFile> parse_mlut_xmp(const std::string& packet, const std::vector<uint8_t>& key, const std::string& path,
                                   const std::string& cache_dir) {
    return make_record(profile_xmp::parse_profile(mlut_layout(), packet, key, path, cache_dir), path, cache_dir);
}

Result<MlutXmpFile> read_mlut_attributes(const std::string& path) {
    // With an empty key the LUT items are kept as plain attributes instead of being deciphered,
    // and an empty cache folder means no cache set is read or written.
    return read_mlut_xmp(path, {}, std::string(), false);
}

std::string mlut_cache_path(const MlutXmpFile& file) {
    return profile_xmp::cache_base_path(mlut_layout(), file.cache_dir, file.path);
}
std::string mlut_meta_path(const MlutXmpFile& file) {
    return mlut_cache_path(file) + ".meta";
}
// The index counts from 0 while the XMP list counts from 1, so the first payload is in ".clut0".
std::string mlut_lut_path(const MlutXmpFile& file, int index) {
    return mlut_cache_path(file) + ".clut" + std::to_string(index);
}

XmpValue get_mlut_attribute(const MlutXmpFile& file, const std::string& name) {
    const XmpValue* value = find_attribute(file, name);
    return value ? *value : XmpValue();
}

int32_t mlut_expand_blending_mode(const MlutXmpFile& file) {
    const XmpValue* value = find_attribute(file, "nsexpandBlendingMode");
    // A missing attribute gives 0, which is not negative, so ProfileStorage::sync_row does not
    // take the stored mode as still unread.
    return value ? static_cast<int32_t>(value->to_int64()) : 0;
}

float mlut_expand_impact(const MlutXmpFile& file) {
    const XmpValue* value = find_attribute(file, "nsexpandImpact");
    return value ? value->to_float() : 1.0f;
}

std::string mlut_profile_caption(const MlutXmpFile& file) {
    const XmpValue* value = find_attribute(file, "nscaption");
    return value ? value->text() : std::string();
}

std::string mlut_profile_id(const MlutXmpFile& file) {
    // An id that is present wins even when its text is empty; an empty caption is passed over in
    // favour of the file name.
    if (const XmpValue* id = find_attribute(file, "nsid")) return id->text();
    if (std::string caption = mlut_profile_caption(file); !caption.empty()) return caption;
    return profile_file_stem(file);
}

std::string profile_file_stem(const MlutXmpFile& file) {
    return path_without_extension(path_file_name(file.path));
}

}  // namespace vorlance
