// The "data" blobs of profile database rows over any bytes: the camera
// catalogue's makers and models, and the camera and film profile records. A
// blob is one record, or the reader throws (a row that is not one record is
// passed over by every query); a record that reads is written back as a row
// and read again, and that round trip must change nothing.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <vector>

#include "FuzzSupport.h"
#include "vorlance/user/camera/Catalogue.h"
#include "vorlance/user/camera/ProfileInfo.h"
#include "vorlance/user/film/ProfileInfo.h"
#include "vorlance/user/profile/MsgpackRecord.h"

namespace {

using namespace vorlance;
using nlohmann::json;

// Reads the blob as a record, writes the record back and reads that again:
// both written forms must be the same bytes (NaN and all).
template <class Read, class Write>
void check_round_trip(const std::vector<uint8_t>& blob, Read read, Write write) {
    std::vector<uint8_t> first;
    try {
        first = json::to_msgpack(write(read(profile_json::record_from_msgpack(blob))));
    } catch (const std::exception&) {
        return;  // the reader's refusal of a row
    }
    const std::vector<uint8_t> second = json::to_msgpack(write(read(profile_json::record_from_msgpack(first))));
    VORLANCE_FUZZ_CHECK(first == second, "a record changed when written and read again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> blob(data, data + size);
    check_round_trip(blob, camera::camera_vendor_from_json, camera::camera_vendor_to_json);
    check_round_trip(blob, camera::camera_model_from_json, camera::camera_model_to_json);
    check_round_trip(blob, camera::camera_profile_from_json, camera::camera_profile_to_json);
    check_round_trip(blob, common::profile::film_profile_from_json, common::profile::film_profile_to_json);

    // The rows the catalogue builds from a stored row.
    try {
        const camera::VendorRow vendor = camera::camera_vendor_row_from_data({"", "", false, 0, blob});
        const camera::VendorRow again = camera::camera_vendor_row_from_data(vendor);
        VORLANCE_FUZZ_CHECK(vendor.data == again.data && vendor.id == again.id && vendor.name == again.name,
                            "a maker's row changed when rebuilt from its data");
    } catch (const std::exception&) {
    }
    try {
        const camera::ModelRow model = camera::camera_model_row_from_data({"", "", "", false, 0, blob});
        const camera::ModelRow again = camera::camera_model_row_from_data(model);
        VORLANCE_FUZZ_CHECK(model.data == again.data && model.vendor_id == again.vendor_id,
                            "a model's row changed when rebuilt from its data");
    } catch (const std::exception&) {
    }
    return 0;
}
