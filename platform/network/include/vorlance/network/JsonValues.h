#pragma once
// How the service's JSON values are read: the walk over a result's elements and
// the number conversions of its records.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace vorlance::network {

// Visits the direct elements of a result: the elements of an array in order,
// the member values of an object in the order of their names, the value itself
// when it is a string, number or boolean, nothing for null. Nested values are
// not visited. Works on const and non-const values alike.
template <class Json, class Visit>
void for_each_element(Json& value, Visit&& visit) {
    if (value.is_null()) return;
    if (value.is_array() || value.is_object()) {
        for (auto& element : value) visit(element);
        return;
    }
    visit(value);
}

// Throws the JSON library's type error "type must be <expected>, but is <type>".
[[noreturn]] void throw_type_error(const nlohmann::json& value, const char* expected);

// A number or a boolean (true 1, false 0) as a signed 32-bit value: integers
// keep their low 32 bits, a fraction is cut, a fractional value beyond the
// 32-bit range saturates (NaN gives 0). Anything else throws the type error
// "type must be number".
int32_t to_int32(const nlohmann::json& value);

// A number (not a boolean) as an unsigned 64-bit value: a negative integer is
// taken as its two's-complement pattern, a fraction is cut, a fractional value
// beyond the range saturates (NaN gives 0). Anything else throws the type
// error "type must be number".
uint64_t to_uint64(const nlohmann::json& value);

// Reads the member `key` into `out` with the JSON library's conversion when it
// is present; leaves `out` alone when it is absent. A member of the wrong type
// throws the library's type error.
template <class T>
void read_member(const nlohmann::json& object, const char* key, T& out) {
    const auto it = object.find(key);
    if (it != object.end()) it->get_to(out);
}

}  // namespace vorlance::network
