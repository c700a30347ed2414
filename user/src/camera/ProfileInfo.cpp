/*
 * Converts a camera profile record to and from its JSON form. Reading is lenient about what is
 * absent and strict about what is present, and the from_json and to_json hooks let the JSON
 * library convert records by itself, as the storage does when it encodes a row.
 */
#include "vorlance/user/camera/ProfileInfo.h"

#include <nlohmann/json.hpp>

#include "vorlance/user/profile/JsonNumbers.h"

namespace vorlance::camera {

ProfileInfo camera_profile_from_json(const nlohmann::json& j) {
    using profile_json::Booleans;
    using profile_json::number;
    ProfileInfo info;
    // JSON that is not an object gives the default record, and so does an object without any known
    // key.
    if (!j.is_object()) return info;
    auto text = [&](const char* key, std::string& field) {
        if (const auto it = j.find(key); it != j.end()) field = it->get<std::string>();
    };
    // Only a JSON true or false is taken; a number such as 1 throws.
    auto flag = [&](const char* key, bool& field) {
        if (const auto it = j.find(key); it != j.end()) field = it->get<bool>();
    };
    // The target type is deduced from the field, so number() converts to exactly that width. Only
    // revision accepts a boolean in place of a number.
    auto count = [&](const char* key, auto& field, Booleans booleans) {
        if (const auto it = j.find(key); it != j.end()) field = number<std::decay_t<decltype(field)>>(*it, booleans);
    };
    text("id", info.id);
    text("caption", info.caption);
    text("description", info.description);
    text("url", info.url);
    count("revision", info.revision, Booleans::accepted);
    count("file_size", info.file_size, Booleans::refused);
    count("updated_at", info.updated_at, Booleans::refused);
    text("local_path", info.local_path);
    flag("is_photo_enabled", info.is_photo_enabled);
    flag("is_published", info.is_published);
    flag("is_video_enabled", info.is_video_enabled);
    text("vendor_id", info.vendor_id);
    text("model_id", info.model_id);
    text("format_id", info.format_id);
    text("author", info.author);
    text("maintainer", info.maintainer);
    text("tags", info.tags);
    return info;
}

nlohmann::json camera_profile_to_json(const ProfileInfo& info) {
    nlohmann::json j = nlohmann::json::object();
    // The fields shared with other profile kinds are written first, then the three ids a camera
    // profile adds.
    common::profile::write_catalogue_fields(j, info);
    j["vendor_id"] = info.vendor_id;
    j["model_id"] = info.model_id;
    j["format_id"] = info.format_id;
    return j;
}

void from_json(const nlohmann::json& j, ProfileInfo& info) {
    info = camera_profile_from_json(j);
}

void to_json(nlohmann::json& j, const ProfileInfo& info) {
    j = camera_profile_to_json(info);
}

}  // namespace vorlance::camera
