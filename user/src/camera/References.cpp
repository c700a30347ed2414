/*
 * Turns vendor, model and format records into JSON objects keyed by field name. The overloads are
 * free functions in a namespace, the form nlohmann::json looks up by argument type when a record
 * is converted.
 */
#include "vorlance/user/camera/References.h"

#include <nlohmann/json.hpp>

namespace vorlance::camera {

void to_json(nlohmann::json& j, const VendorInfo& record) {
    j = nlohmann::json{
        {"id", record.id}, {"name", record.name}, {"caption", record.caption}, {"description", record.description}};
}

void to_json(nlohmann::json& j, const ModelInfo& record) {
    // Assigning a whole new object drops whatever j held before.
    j = nlohmann::json{{"id", record.id},           {"name", record.name},
                       {"caption", record.caption}, {"description", record.description},
                       {"formats", record.formats}, {"vendor_id", record.vendor_id}};
}

void to_json(nlohmann::json& j, const FormatInfo& record) {
    j = nlohmann::json{{"id", record.id},       {"revision", record.revision}, {"vendor_id", record.vendor_id},
                       {"types", record.types}, {"name", record.name},         {"description", record.description}};
}

}  // namespace vorlance::camera
