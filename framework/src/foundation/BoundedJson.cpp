#include "vorlance/foundation/BoundedJson.h"

#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace vorlance {
namespace {

using json = nlohmann::json;

// The library's own tree builder, stopped at the first array or object that
// would go deeper than the limit: the parser descends only after the builder
// has taken the start of a container, so nothing deeper is ever built.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    BoundedBuilder(json& root, std::size_t max_nesting, bool unique_keys)
        : nlohmann::detail::json_sax_dom_parser<json>(root, true),
          max_nesting_(max_nesting),
          unique_keys_(unique_keys) {}

    bool start_object(std::size_t elements) {
        if (!enter()) return false;
        if (unique_keys_) keys_.emplace_back();
        return nlohmann::detail::json_sax_dom_parser<json>::start_object(elements);
    }
    bool key(json::string_t& name) {
        if (unique_keys_ && !keys_.back().insert(name).second) throw json_duplicate_key_error(name);
        return nlohmann::detail::json_sax_dom_parser<json>::key(name);
    }
    bool end_object() {
        --depth_;
        if (unique_keys_) keys_.pop_back();
        return nlohmann::detail::json_sax_dom_parser<json>::end_object();
    }
    bool start_array(std::size_t elements) {
        return enter() && nlohmann::detail::json_sax_dom_parser<json>::start_array(elements);
    }
    bool end_array() {
        --depth_;
        return nlohmann::detail::json_sax_dom_parser<json>::end_array();
    }

    // The library reports a number beyond a double's range as out_of_range,
    // not as a parse error: to the callers it is text that is not JSON all
    // the same, and it reaches them as one kind of error.
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        if constexpr (std::is_same_v<Exception, json::parse_error>) {
            return nlohmann::detail::json_sax_dom_parser<json>::parse_error(position, token, error);
        } else {
            throw json::parse_error::create(error.id, position, error.what(), nullptr);
        }
    }

    bool too_deep() const { return too_deep_; }

private:
    bool enter() {
        if (++depth_ <= max_nesting_) return true;
        too_deep_ = true;
        return false;
    }

    std::size_t max_nesting_;
    bool unique_keys_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
    // The member names met so far in each object being read.
    std::vector<std::set<json::string_t>> keys_;
};

// Malformed input throws from the builder (it was made to throw); only the
// depth stop comes back as false.
template <class Input>
json parse_with(Input&& input, json::input_format_t format, std::size_t max_nesting, bool whole,
                bool unique_keys = false) {
    json value;
    BoundedBuilder builder(value, max_nesting, unique_keys);
    const bool done = json::sax_parse(std::forward<Input>(input), &builder, format, whole);
    if (!done || builder.too_deep()) throw json_nesting_error(max_nesting);
    return value;
}

}  // namespace

json_nesting_error::json_nesting_error(std::size_t limit)
    : std::runtime_error("document nested deeper than " + std::to_string(limit) + " levels") {}

json_duplicate_key_error::json_duplicate_key_error(const std::string& key)
    : std::runtime_error("member " + key + " appears twice in one object") {}

json parse_json_bounded(std::string_view text, std::size_t max_nesting, bool whole) {
    return parse_with(text, json::input_format_t::json, max_nesting, whole);
}

json parse_json_bounded_unique(std::string_view text, std::size_t max_nesting) {
    return parse_with(text, json::input_format_t::json, max_nesting, true, true);
}

json parse_msgpack_bounded(const std::vector<uint8_t>& bytes, std::size_t max_nesting) {
    return parse_with(bytes, json::input_format_t::msgpack, max_nesting, true);
}

}  // namespace vorlance
