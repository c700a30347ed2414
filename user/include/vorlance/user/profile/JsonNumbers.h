#pragma once
// The number conversions of the profile records' JSON readers. The JSON
// library's own get<T>() takes a boolean as 0 or 1 and converts a floating
// value with a plain cast; the records need a switch for the first and must not
// meet the second's undefined behaviour (a service or a crafted database can
// write 1e300 where a 32-bit revision belongs).

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

namespace vorlance::profile_json {

enum class Booleans { accepted, refused };

// An integer keeps its bits (cut to T's width: -1 into uint64_t gives
// 2^64 - 1); a floating value is cut toward zero and must fit T; a boolean is
// 0 or 1 when accepted. Anything else throws the JSON library's type error 302
// "type must be number, but is <kind>"; a float that does not fit T throws its
// out-of-range error 406.
template <class T>
T number(const nlohmann::json& j, Booleans booleans) {
    using json = nlohmann::json;
    switch (j.type()) {
        case json::value_t::boolean:
            if (booleans == Booleans::accepted) return static_cast<T>(j.get<bool>() ? 1 : 0);
            break;
        case json::value_t::number_integer:
            return static_cast<T>(j.get<int64_t>());
        case json::value_t::number_unsigned:
            return static_cast<T>(j.get<uint64_t>());
        case json::value_t::number_float: {
            const double value = j.get<double>();
            if constexpr (std::is_floating_point_v<T>) {
                return static_cast<T>(value);
            } else {
                const double cut = std::trunc(value);
                // The bounds as doubles: max() of a 64-bit type rounds up to
                // 2^64 (or 2^63), so the upper test is "below", not "at most".
                const double low = static_cast<double>(std::numeric_limits<T>::min());
                const double high = static_cast<double>(std::numeric_limits<T>::max());
                if (std::isfinite(cut) && cut >= low && (cut < high || (cut == high && sizeof(T) < 8))) {
                    return static_cast<T>(cut);
                }
                throw json::out_of_range::create(406, "number " + j.dump() + " does not fit the field", &j);
            }
        }
        default:
            break;
    }
    throw json::type_error::create(302, std::string("type must be number, but is ") + j.type_name(), &j);
}

}  // namespace vorlance::profile_json
