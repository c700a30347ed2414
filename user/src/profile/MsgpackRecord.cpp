/*
 * Unpacks a MessagePack record under a nesting limit, turning the nesting error into a
 * runtime_error that names the limit; other parse errors pass through unchanged.
 */
#include "vorlance/user/profile/MsgpackRecord.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "vorlance/foundation/BoundedJson.h"

namespace vorlance::profile_json {

nlohmann::json record_from_msgpack(const std::vector<uint8_t>& blob) {
    try {
        return parse_msgpack_bounded(blob, max_record_nesting);
    } catch (const json_nesting_error&) {
        throw std::runtime_error("record nested deeper than " + std::to_string(max_record_nesting) + " levels");
    }
}

}  // namespace vorlance::profile_json
