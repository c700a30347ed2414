#pragma once
// Hardware benchmark records exchanged with the profile service.
//
// Each reader fills the record it is given and returns an Error: code 0 on
// success, 604 when the value is not an object or lacks a required key (the
// record then keeps its defaults). A key that is present with the wrong type
// throws the JSON library's type error instead.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "vorlance/foundation/Error.h"

namespace vorlance::benchmark {

struct Resolution {
    std::string id;
    std::string name;
    uint64_t width = 0;
    uint64_t height = 0;
};

struct Measurement {
    int32_t count = 0;
    uint64_t duration = 0;
};

struct Hardware {
    std::string id;
    std::string name;
    bool is_published = false;
    std::map<std::string, Measurement> measurement;
};

// Requires "id", "name" (strings), "width", "height" (numbers, not booleans):
// 604 "Resolution json format error".
Error read_json(const nlohmann::json& j, Resolution& record);
// Requires "count" (number or boolean, cut to 32 bits) and "duration" (number):
// 604 "Measurement json format error".
Error read_json(const nlohmann::json& j, Measurement& record);
// Requires "id", "name" and "measurement" (an object of measurement objects);
// "is_published" is optional. A malformed measurement is kept at count 0 and
// duration 0: 604 "Hardware json format error" is only for the outer record.
Error read_json(const nlohmann::json& j, Hardware& record);

// The form read_json reads; this is the text an upload sends as "data".
nlohmann::json write_json(const Hardware& record);

}  // namespace vorlance::benchmark
