/*
 * Converts benchmark records between JSON and their structs. Each reader first checks that the
 * required members are there and answers 604 when one is missing, then fills a local record and
 * hands it over as its last step. So a reader that returns an Error or throws leaves the caller's
 * record as it was. A member that is present but of the wrong type is not a 604: the JSON
 * library's type error leaves the reader.
 */
#include "vorlance/network/Benchmark.h"

#include <initializer_list>

#include "vorlance/network/JsonValues.h"

namespace vorlance::benchmark {

namespace {

bool has_keys(const nlohmann::json& j, std::initializer_list<const char*> keys) {
    if (!j.is_object()) return false;
    for (const char* key : keys) {
        if (!j.contains(key)) return false;
    }
    return true;
}

}  // namespace

Error read_json(const nlohmann::json& j, Resolution& record) {
    if (!has_keys(j, {"id", "name", "width", "height"})) return Error(604, "Resolution json format error");
    Resolution read;
    j.at("id").get_to(read.id);
    j.at("name").get_to(read.name);
    // A fraction is cut, so 1920.7 gives 1920; a boolean or a text throws.
    read.width = network::to_uint64(j.at("width"));
    read.height = network::to_uint64(j.at("height"));
    record = std::move(read);
    return Error();
}

Error read_json(const nlohmann::json& j, Measurement& record) {
    if (!has_keys(j, {"count", "duration"})) return Error(604, "Measurement json format error");
    Measurement read;
    read.count = network::to_int32(j.at("count"));
    read.duration = network::to_uint64(j.at("duration"));
    record = read;
    return Error();
}

Error read_json(const nlohmann::json& j, Hardware& record) {
    if (!has_keys(j, {"id", "name", "measurement"})) return Error(604, "Hardware json format error");
    Hardware read;
    j.at("id").get_to(read.id);
    j.at("name").get_to(read.name);
    network::read_member(j, "is_published", read.is_published);
    const auto& measurements = j.at("measurement");
    if (!measurements.is_object()) network::throw_type_error(measurements, "object");
    // The Error for a missing count or duration is dropped here, but a count given as text still
    // throws and ends the whole record.
    for (const auto& [key, value] : measurements.items()) {
        Measurement measurement;
        read_json(value, measurement);  // a malformed one stays at its defaults
        read.measurement[key] = measurement;
    }
    record = std::move(read);
    return Error();
}

nlohmann::json write_json(const Hardware& record) {
    // Starts as an object, not null, so that a record without measurements is written as {} and
    // passes the object check when it is read back.
    nlohmann::json measurements = nlohmann::json::object();
    for (const auto& [key, value] : record.measurement) {
        measurements[key] = {{"count", value.count}, {"duration", value.duration}};
    }
    return {
        {"id", record.id}, {"name", record.name}, {"is_published", record.is_published}, {"measurement", measurements}};
}

}  // namespace vorlance::benchmark
