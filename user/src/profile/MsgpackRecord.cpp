#include "vorlance/user/profile/MsgpackRecord.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace vorlance::profile_json {
namespace {

using json = nlohmann::json;

// The library's own tree builder, stopped at the first array or map that
// would go deeper than the limit: the reader descends only after the builder
// has taken the start of a container, so the stack never grows past it.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    explicit BoundedBuilder(json& root) : nlohmann::detail::json_sax_dom_parser<json>(root, true) {}

    bool start_object(std::size_t elements) {
        return enter() && nlohmann::detail::json_sax_dom_parser<json>::start_object(elements);
    }
    bool end_object() {
        --depth_;
        return nlohmann::detail::json_sax_dom_parser<json>::end_object();
    }
    bool start_array(std::size_t elements) {
        return enter() && nlohmann::detail::json_sax_dom_parser<json>::start_array(elements);
    }
    bool end_array() {
        --depth_;
        return nlohmann::detail::json_sax_dom_parser<json>::end_array();
    }

    bool too_deep() const { return too_deep_; }

private:
    bool enter() {
        if (++depth_ <= max_record_nesting) return true;
        too_deep_ = true;
        return false;
    }

    std::size_t depth_ = 0;
    bool too_deep_ = false;
};

}  // namespace

json record_from_msgpack(const std::vector<uint8_t>& blob) {
    json value;
    BoundedBuilder builder(value);
    // Strict: the blob must end with the value. Malformed bytes throw from
    // the builder; only the depth stop comes back as false.
    if (!json::sax_parse(blob, &builder, json::input_format_t::msgpack, true) || builder.too_deep()) {
        throw std::runtime_error("record nested deeper than " + std::to_string(max_record_nesting) + " levels");
    }
    return value;
}

}  // namespace vorlance::profile_json
