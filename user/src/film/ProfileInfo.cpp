/*
 * Converts film profile records between JSON and ProfileInfo. Reading treats some keys as required
 * and throws when one is missing, while absent optional keys mostly leave the field as it was.
 * Writing puts the shared catalogue fields in first and then the film fields, and it includes each
 * key that reading requires, so a written record can be read back.
 */
#include "vorlance/user/film/ProfileInfo.h"

#include <nlohmann/json.hpp>

#include "vorlance/user/profile/JsonNumbers.h"

namespace vorlance::common::profile {
namespace {

using profile_json::Booleans;
using profile_json::number;

template <class T>
void read_number(const nlohmann::json& j, T& field, Booleans booleans) {
    // T comes from the field, so the type declared in ProfileInfo decides the conversion.
    field = number<T>(j, booleans);
}

}  // namespace

// Fields are assigned as they are read, so an exception part way leaves info half filled. Callers
// that need all or nothing should use film_profile_from_json.
void read_film_profile(const nlohmann::json& j, ProfileInfo& info) {
    // Gives null only for an absent key. A key holding JSON null still counts as present, and a
    // string field then throws a type error.
    auto optional = [&](const char* key) -> const nlohmann::json* {
        const auto it = j.find(key);
        return it == j.end() ? nullptr : &*it;
    };
    j.at("id").get_to(info.id);
    j.at("author").get_to(info.author);
    j.at("caption").get_to(info.caption);
    j.at("maintainer").get_to(info.maintainer);
    read_number(j.at("revision"), info.revision, Booleans::accepted);
    j.at("url").get_to(info.url);
    read_number(j.at("file_size"), info.file_size, Booleans::refused);

    if (const auto* value = optional("download_count")) read_number(*value, info.download_count, Booleans::accepted);
    if (const auto* exports = optional("exports")) {
        // Both counters travel together; a member the object lacks gives 0.
        const auto* count = exports->is_object() && exports->contains("count") ? &exports->at("count") : nullptr;
        const auto* files = exports->is_object() && exports->contains("files") ? &exports->at("files") : nullptr;
        // Without "exports" both counters keep their values; an "exports" that is not an object
        // sets both to 0.
        info.exports.count = count ? number<uint32_t>(*count, Booleans::accepted) : 0;
        info.exports.files = files ? number<uint32_t>(*files, Booleans::accepted) : 0;
    }
    if (const auto* value = optional("updated_at")) read_number(*value, info.updated_at, Booleans::refused);

    read_number(j.at("datetime"), info.datetime, Booleans::refused);

    if (const auto* value = optional("description")) value->get_to(info.description);
    if (const auto* value = optional("tags")) value->get_to(info.tags);
    if (const auto* value = optional("local_path")) {
        value->get_to(info.local_path);
    } else {
        // Unlike the other optional fields, an absent local_path is cleared, so a reused info
        // cannot keep the path of an earlier record.
        info.local_path.clear();
    }

    if (const auto* value = optional("is_published")) value->get_to(info.is_published);
    if (const auto* value = optional("is_photo_enabled")) value->get_to(info.is_photo_enabled);
    if (const auto* value = optional("is_video_enabled")) value->get_to(info.is_video_enabled);
    if (const auto* value = optional("ISO_index")) read_number(*value, info.ISO_index, Booleans::accepted);
    if (const auto* value = optional("expand_mode")) read_number(*value, info.expand_mode, Booleans::accepted);
    if (const auto* value = optional("expand_impact")) read_number(*value, info.expand_impact, Booleans::accepted);
    if (const auto* value = optional("color_type")) read_number(*value, info.color_type, Booleans::refused);
    if (const auto* value = optional("film_type")) read_number(*value, info.film_type, Booleans::refused);
}

ProfileInfo film_profile_from_json(const nlohmann::json& j) {
    // Starting from a fresh record makes absent optional keys fall back to the defaults of
    // ProfileInfo.
    ProfileInfo info;
    read_film_profile(j, info);
    return info;
}

nlohmann::json film_profile_to_json(const ProfileInfo& info) {
    nlohmann::json j = nlohmann::json::object();
    write_catalogue_fields(j, info);
    j["download_count"] = info.download_count;
    j["datetime"] = info.datetime;
    j["ISO_index"] = info.ISO_index;
    j["expand_mode"] = info.expand_mode;
    j["expand_impact"] = info.expand_impact;
    j["color_type"] = info.color_type;
    j["film_type"] = info.film_type;
    // Each inner pair starts with a string, so the JSON library builds an object here and not an
    // array of arrays.
    j["exports"] = {{"count", info.exports.count}, {"files", info.exports.files}};
    return j;
}

void from_json(const nlohmann::json& j, ProfileInfo& info) {
    // The assignment happens after the whole read has succeeded, so info is unchanged when the
    // JSON is refused.
    info = film_profile_from_json(j);
}

void to_json(nlohmann::json& j, const ProfileInfo& info) {
    j = film_profile_to_json(info);
}

}  // namespace vorlance::common::profile
