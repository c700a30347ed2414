#pragma once
// How the look state's records are described: a record's description is the
// table of its fields, and every program that walks a State member by member
// (the state reader, the plug-in's writer, the sanitiser of the film chains)
// walks those tables instead of listing the members again.
//
// A field names the member (a path of member pointers from the record, for
// example Path<&Input::space, &StreamSpace::id> for the key "space.id"), its
// JSON key (none for a member no document carries), the class versions of
// the record that carry the key, and the bounds the sanitiser keeps it in.
// The tables themselves are in StateDescription.h; adding a knob to a section
// is one row there.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>

namespace vorlance::states {

// ---------------------------------------------------------------------------
// Member paths.

namespace detail {

template <class Object, class Member, class Class>
constexpr auto& step(Object& object, Member Class::*member) {
    return object.*member;
}

// A number in a path is the index of an element of an array member.
template <class Object>
constexpr auto& step(Object& array, std::size_t index) {
    return array[index];
}

}  // namespace detail

// A member reached from an object through member pointers and array indices:
// Path<&Vignette::position, &Vignette::Position::coord, std::size_t{0}>::of(v)
// is v.position.coord[0]. A const object gives a const member.
template <auto... Steps>
struct Path;

template <auto Step, auto... Rest>
struct Path<Step, Rest...> {
    template <class Object>
    static constexpr auto& of(Object& object) {
        if constexpr (sizeof...(Rest) == 0)
            return detail::step(object, Step);
        else
            return Path<Rest...>::of(detail::step(object, Step));
    }
};

// ---------------------------------------------------------------------------
// Fields.

// How the sanitiser keeps a number: a value that is not finite becomes the
// default's, then it is clamped to low..high (an integer is only clamped);
// `above`: a value that is not finite or not above `low` becomes the
// default's. A slider record (Range, Span, Cut) needs no bounds: it always
// gets the default's bounds and output range, its value clamped inside them.
struct Bounds {
    enum class Rule : std::uint8_t { none, clamp, above };
    Rule rule = Rule::none;
    float low = 0.f;
    float high = 0.f;
};

constexpr Bounds clamped(float low, float high) {
    return {Bounds::Rule::clamp, low, high};
}
// Any finite number stays.
inline constexpr Bounds finite =
    clamped(-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
constexpr Bounds above(float low) {
    return {Bounds::Rule::above, low, 0.f};
}

// How the reader takes a key.
enum class Read : std::uint8_t {
    whole,
    // A slider whose bounds the record fixes: only its value is taken from
    // the document, the bounds and output range stay what they were.
    value_only,
    // A key a document may leave out or give another JSON type: the member is
    // then false (or zero). Optional keys are read after the record's other
    // keys.
    optional,
};

inline constexpr std::uint32_t no_version = std::numeric_limits<std::uint32_t>::max();

struct FieldRules {
    std::uint32_t since = 0;           // the first class version of the record that carries the key
    std::uint32_t until = no_version;  // the first class version that no longer carries it
    Bounds bounds{};
    Read read = Read::whole;
};

// A key no document carries: the member is only bounded.
inline constexpr const char* not_stored = nullptr;

template <class Access>
struct Field {
    const char* key;
    FieldRules rules;

    using access = Access;

    template <class Record>
    static constexpr auto& of(Record& record) {
        return Access::of(record);
    }
    constexpr bool stored() const { return key != nullptr; }
    // Whether a document of the record's class version `version` carries the key.
    constexpr bool in(std::uint32_t version) const {
        return stored() && version >= rules.since && version < rules.until;
    }
};

template <auto... Steps>
constexpr Field<Path<Steps...>> field(const char* key, FieldRules rules = {}) {
    return {key, rules};
}

// A field whose member is reached through the record's own functions: Access
// has `get(record)` and `set(record, value)`.
template <class Access>
constexpr Field<Access> accessed(const char* key, FieldRules rules = {}) {
    return {key, rules};
}

// ---------------------------------------------------------------------------
// Records.

// The description of a record: specialised for every described record type,
// with `fields`, a tuple of Field values in the order a document holds them,
// and the record's traits below.
template <class Record>
struct Description;

// The traits of a description; a description derives from one of these.
struct Unversioned {
    // The record's objects carry "cereal_class_version" and its keys are
    // gated on it.
    static constexpr bool versioned = false;
    // A Range, Span or Cut.
    static constexpr bool slider = false;
    // The reader starts the record from its defaults, so the keys an older
    // version does not carry end with the defaults whatever it held.
    static constexpr bool read_from_defaults = false;
};
struct Versioned : Unversioned {
    static constexpr bool versioned = true;
};

template <class Record>
concept Described = requires {
    Description<std::remove_const_t<Record>>::fields;
};

template <class Record>
concept DescribedVersioned = Described<Record> && Description<std::remove_const_t<Record>>::versioned;

template <class Record>
concept DescribedUnversioned = Described<Record> && !Description<std::remove_const_t<Record>>::versioned;

// Calls `visit(field)` for every field of the record's description, in order.
template <class Record, class Visit>
constexpr void for_each_field(Visit&& visit) {
    std::apply([&](const auto&... fields) { (visit(fields), ...); }, Description<std::remove_const_t<Record>>::fields);
}

template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};

// ---------------------------------------------------------------------------
// The sanitiser's walk.

// A non-finite value becomes the fallback, then it is clamped.
inline float bounded(float value, float fallback, float low, float high) {
    return std::clamp(std::isfinite(value) ? value : fallback, low, high);
}

// A slider: the default's bounds and output range, its value inside them (a
// reversed slider, min above max, keeps its direction).
template <class Slider>
void sanitise_slider(Slider& value, const Slider& fallback) {
    const float v = std::isfinite(value.value) ? value.value : fallback.value;
    value = fallback;
    value.value = std::clamp(v, std::min(fallback.min, fallback.max), std::max(fallback.min, fallback.max));
}

template <Described Record>
void sanitise_record(Record& record, const Record& defaults);

template <class Member>
void sanitise_member(Member& member, const Member& fallback, const Bounds& bounds) {
    if constexpr (Described<Member>) {
        sanitise_record(member, fallback);
    } else if constexpr (is_std_array<Member>::value) {
        for (std::size_t i = 0; i < member.size(); ++i) sanitise_member(member[i], fallback[i], bounds);
    } else if constexpr (std::is_same_v<Member, float>) {
        if (bounds.rule == Bounds::Rule::clamp) {
            member = bounded(member, fallback, bounds.low, bounds.high);
        } else if (bounds.rule == Bounds::Rule::above) {
            if (!std::isfinite(member) || !(member > bounds.low)) member = fallback;
        }
    } else if constexpr (std::is_same_v<Member, int>) {
        if (bounds.rule == Bounds::Rule::clamp) member = std::clamp(member, int(bounds.low), int(bounds.high));
    }
}

// Puts every field of `record` back inside its bounds, with the member of
// `defaults` as the fallback; fields whose access is not a member path (the
// film damage layers) are left to the caller.
template <Described Record>
void sanitise_record(Record& record, const Record& defaults) {
    if constexpr (Description<Record>::slider) {
        sanitise_slider(record, defaults);
    } else {
        for_each_field<Record>([&](const auto& field) {
            using F = std::remove_cvref_t<decltype(field)>;
            if constexpr (requires { F::access::of(record); })
                sanitise_member(F::of(record), F::of(defaults), field.rules.bounds);
        });
    }
}

}  // namespace vorlance::states
