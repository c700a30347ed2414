#pragma once
// Writing the look state's records into a cereal JSON output archive, by the
// same description the state reader walks (vorlance/state/StateDescription.h).
//
// Every described record is written by the save functions below, which cereal
// finds by argument-dependent lookup. A versioned record gets its version from
// cereal's table (StateVersions.h): cereal writes "cereal_class_version" into
// the first object of the class in the archive, and the save writes the keys
// whose rows that version carries, in the order of the record's table.
// Records without a version (Range, Span and the plain groups) are objects of
// their keys only; an array member is an object of unnamed members ("value0",
// "value1").

// cereal's JSON header configures rapidjson (NaN and the infinities written
// as tokens), so it must come before anything that includes rapidjson.
#include <cereal/archives/json.hpp>
#include <cereal/types/vector.hpp>

#include <cstdint>
#include <type_traits>

#include "vorlance/state/StateDescription.h"
#include "vorlance/state/StateVersions.h"

namespace vorlance::states {

using JsonWriter = cereal::JSONOutputArchive;

namespace writing {

template <class T>
void write(JsonWriter& ar, const char* name, const T& value) {
    if constexpr (is_std_array<T>::value) {
        ar.setNextName(name);
        ar.startNode();
        for (const auto& element : value) ar(element);
        ar.finishNode();
    } else {
        ar(cereal::make_nvp(name, value));
    }
}

template <class Record>
void write_record(JsonWriter& ar, const Record& record, std::uint32_t version) {
    for_each_field<Record>([&](const auto& field) {
        using F = std::remove_cvref_t<decltype(field)>;
        if (!field.in(version)) return;
        if constexpr (requires { F::access::get(record); })
            write(ar, field.key, F::access::get(record));
        else
            write(ar, field.key, F::of(record));
    });
}

}  // namespace writing

template <DescribedUnversioned Record>
void save(JsonWriter& ar, const Record& record) {
    writing::write_record(ar, record, 0);
}

template <DescribedVersioned Record>
void save(JsonWriter& ar, const Record& record, std::uint32_t version) {
    writing::write_record(ar, record, version);
}

// A profile reference: its id and flags, its three paths and their FNV-1a
// 64-bit hashes.
void save(JsonWriter& ar, const CLutFile& reference);

}  // namespace vorlance::states

namespace vorlance {

// The State itself, which lies outside vorlance::states.
template <states::DescribedVersioned Record>
void save(states::JsonWriter& ar, const Record& record, std::uint32_t version) {
    states::writing::write_record(ar, record, version);
}

}  // namespace vorlance
