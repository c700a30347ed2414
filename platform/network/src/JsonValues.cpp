/*
 * Turns JSON values into fixed-width integers more leniently than a strict type check would.
 * Floats lose their fraction and are bounded before the cast, NaN becomes 0, and a value of an
 * unsuitable kind goes to throw_type_error, which raises the JSON library's error 302 with the
 * expected and the actual type. Only the 32-bit conversion takes booleans.
 */
#include "vorlance/network/JsonValues.h"

#include <cmath>
#include <limits>
#include <string>

namespace vorlance::network {

void throw_type_error(const nlohmann::json& value, const char* expected) {
    throw nlohmann::json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

int32_t to_int32(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_unsigned()) return static_cast<int32_t>(value.get<uint64_t>());
    if (value.is_number_integer()) return static_cast<int32_t>(value.get<int64_t>());
    if (value.is_number_float()) {
        const double cut = std::trunc(value.get<double>());
        if (std::isnan(cut)) return 0;
        // Casting a double outside the target's range is undefined, so the bounds are tested
        // first: 3e9 gives 2147483647.
        if (cut >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
            return std::numeric_limits<int32_t>::max();
        }
        if (cut <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
            return std::numeric_limits<int32_t>::min();
        }
        return static_cast<int32_t>(cut);
    }
    throw_type_error(value, "number");
}

uint64_t to_uint64(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_number_float()) {
        const double cut = std::trunc(value.get<double>());
        if (std::isnan(cut)) return 0;
        // 2^64 and -2^63 are exact doubles; everything between converts exactly
        // once the fraction is gone.
        if (cut >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
        if (cut >= 0) return static_cast<uint64_t>(cut);
        if (cut < -9223372036854775808.0) return static_cast<uint64_t>(std::numeric_limits<int64_t>::min());
        // Negatives go through int64_t to keep their two's complement bits: -1.5 is cut to -1 and
        // gives 18446744073709551615.
        return static_cast<uint64_t>(static_cast<int64_t>(cut));
    }
    throw_type_error(value, "number");
}

}  // namespace vorlance::network
