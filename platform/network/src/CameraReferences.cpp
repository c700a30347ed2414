/*
 * Reads the camera reference tables from a service result. The JSON library calls these from_json
 * functions by type, so reading References reads each table, and each table element in turn goes
 * through the reader of its record. An absent member keeps its default, and a value that is not an
 * object gives a default record instead of an error.
 */
#include "vorlance/network/CameraReferences.h"

#include "vorlance/network/JsonValues.h"

namespace vorlance::camera {

using network::read_member;

namespace {

// The texts a vendor and a model both begin with.
template <class Record>
void read_names(const nlohmann::json& j, Record& record) {
    read_member(j, "id", record.id);
    read_member(j, "name", record.name);
    read_member(j, "caption", record.caption);
    read_member(j, "description", record.description);
}

}  // namespace

void from_json(const nlohmann::json& j, VendorInfo& record) {
    record = VendorInfo();
    if (j.is_object()) read_names(j, record);
}

void from_json(const nlohmann::json& j, ModelInfo& record) {
    record = ModelInfo();
    if (!j.is_object()) return;
    read_names(j, record);
    read_member(j, "formats", record.formats);
    read_member(j, "vendor_id", record.vendor_id);
}

void from_json(const nlohmann::json& j, FormatInfo& record) {
    record = FormatInfo();
    if (!j.is_object()) return;
    read_member(j, "id", record.id);
    // A fraction is cut (2.9 gives 2), while a revision that is null or a text throws.
    if (const auto it = j.find("revision"); it != j.end()) record.revision = network::to_int32(*it);
    read_member(j, "vendor_id", record.vendor_id);
    read_member(j, "types", record.types);
    read_member(j, "name", record.name);
    read_member(j, "description", record.description);
}

namespace {

template <class Record>
void read_table(const nlohmann::json& j, const char* key, std::vector<Record>& table) {
    const auto it = j.find(key);
    if (it == j.end()) return;
    // A table may be an array or an object of records; null adds nothing. A null element inside an
    // array is not skipped: it adds a default record.
    network::for_each_element(*it, [&](const nlohmann::json& element) { table.push_back(element.get<Record>()); });
}

}  // namespace

void from_json(const nlohmann::json& j, References& record) {
    // Filled apart from the output, so a type error in a later table leaves the caller's
    // References unchanged.
    References read;
    if (j.is_object()) {
        read_table(j, "camera_formats", read.formats);
        read_table(j, "camera_models", read.models);
        read_table(j, "camera_vendors", read.vendors);
    }
    record = std::move(read);
}

}  // namespace vorlance::camera
