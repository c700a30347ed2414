#pragma once
// Reading the look state's records from a cereal JSON input archive: the
// state reader (StateReader.h) and every other document that carries the same
// records (the tool profile index files beside the plug-in hold one grain,
// halation, bloom, film damage, film breath or gate weave record per profile,
// in exactly the JSON form of the state document's "grain_options",
// "halation_options" and so on).
//
// Every described record (StateDescription.h) is read by the load functions
// below, which cereal finds by argument-dependent lookup: a versioned record
// takes the class version cereal found for its type in the document (the
// "cereal_class_version" of the first object of the type), and only the keys
// whose rows that version carries are read; their fields keep what they held
// before, which for a default State are its defaults. Members are found by
// name wherever they stand, and a required member that is missing or has
// another JSON type throws. A record with a lock (film damage, overscan) is
// read under it.

#include <cereal/archives/json.hpp>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <mutex>
#include <string>
#include <type_traits>

#include "vorlance/state/StateDescription.h"

namespace vorlance::states {

using JsonReader = cereal::JSONInputArchive;

namespace reading {

// A float member may hold any JSON number; it is read in double precision and
// narrowed explicitly, so a value beyond the float range becomes an infinity
// instead of an undefined conversion.
float narrow(double value);

inline void read(JsonReader& ar, const char* name, float& field) {
    double value = 0.0;
    ar(cereal::make_nvp(name, value));
    field = narrow(value);
}

// Enters the named member (an object or an array), runs `body` inside it and
// leaves it again.
template <class Body>
void node(JsonReader& ar, const char* name, Body&& body) {
    ar.setNextName(name);
    ar.startNode();
    body();
    ar.finishNode();
}

// An array member is a JSON array (or an object of unnamed members) read by
// position.
template <class T>
void read(JsonReader& ar, const char* name, T& field) {
    if constexpr (is_std_array<T>::value) {
        node(ar, name, [&] {
            for (auto& element : field) read(ar, nullptr, element);
        });
    } else {
        ar(cereal::make_nvp(name, field));
    }
}

// A member that may be missing or of another type. Only the reader's own
// failures are taken as "not readable"; anything else (memory exhausted)
// still ends the load.
template <class T>
bool try_read(JsonReader& ar, const char* name, T& field) {
    try {
        read(ar, name, field);
        return true;
    } catch (const cereal::RapidJSONException&) {
    } catch (const cereal::Exception&) {
    }
    return false;
}

// A slider whose bounds its record fixes: only the value is taken from the
// file, the slider bounds and the output range keep what `range` held before.
void read_value(JsonReader& ar, const char* name, Range& range);

// The film damage layers: at most max_damage_types (StateReader.h), element i
// read into layer i of the part, so a layer keeps the members no document
// carries (from the damage catalogue's layer at its position); layers beyond
// the part's list start from the PatchState defaults.
void read_layers(JsonReader& ar, const char* name, FilmDamage& damage);

template <class Record, class F>
void read_field(JsonReader& ar, Record& record, const F& field) {
    if constexpr (std::is_same_v<typename F::access, DamageLayers>) {
        read_layers(ar, field.key, record);
    } else if (field.rules.read == Read::optional) {
        auto& member = F::of(record);
        if (!try_read(ar, field.key, member)) member = {};
    } else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(F::of(record))>, Range>) {
        if (field.rules.read == Read::value_only)
            read_value(ar, field.key, F::of(record));
        else
            read(ar, field.key, F::of(record));
    } else {
        read(ar, field.key, F::of(record));
    }
}

template <class Record>
void read_fields(JsonReader& ar, Record& record, std::uint32_t version) {
    if constexpr (Description<Record>::read_from_defaults) record = Record{};
    for_each_field<Record>([&](const auto& field) {
        if (field.in(version) && field.rules.read != Read::optional) read_field(ar, record, field);
    });
    for_each_field<Record>([&](const auto& field) {
        if (field.in(version) && field.rules.read == Read::optional) read_field(ar, record, field);
    });
}

template <class Record>
void read_record(JsonReader& ar, Record& record, std::uint32_t version) {
    if constexpr (requires { record.mutex(); }) {
        std::scoped_lock lock(record.mutex());
        read_fields(ar, record, version);
    } else {
        read_fields(ar, record, version);
    }
}

}  // namespace reading

template <DescribedUnversioned Record>
void load(JsonReader& ar, Record& record) {
    reading::read_record(ar, record, 0);
}

template <DescribedVersioned Record>
void load(JsonReader& ar, Record& record, std::uint32_t version) {
    reading::read_record(ar, record, version);
}

// A profile reference: its id (and hash, normalize flag and existence claim)
// is read, but none of its paths; StateReader.cpp says why.
void load(JsonReader& ar, CLutFile& reference);

}  // namespace vorlance::states

namespace vorlance {

// The State itself, which lies outside vorlance::states.
template <states::DescribedVersioned Record>
void load(states::JsonReader& ar, Record& record, std::uint32_t version) {
    states::reading::read_record(ar, record, version);
}

// Reads the whole stream as the text of one JSON document for a cereal
// archive. The parser descends recursively, so a document nested deeper than
// `max_nesting` brackets (outside strings) is refused before it is parsed, as
// is one longer than `max_bytes`. Throws std::runtime_error naming `what`
// ("State document is larger than ..."). A well-formed number whose digits
// are all zeros and that has an exponent ("0e39") is given back as a plain 0:
// the parser's precise conversion is undefined for a zero significand.
std::string read_json_document(std::istream& in, const char* what, std::size_t max_bytes, std::size_t max_nesting);

}  // namespace vorlance
