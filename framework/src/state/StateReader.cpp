#include "vorlance/state/StateReader.h"
#include "vorlance/state/StateSections.h"

#include <cereal/archives/json.hpp>
#include <cereal/cereal.hpp>

#include <cfloat>
#include <cmath>
#include <exception>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "vorlance/foundation/Hash.h"

namespace vorlance::states {

float reading::narrow(double value) {
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

void reading::read_value(JsonReader& ar, const char* name, Range& range) {
    const Range fixed = range;
    read(ar, name, range);
    range = Range{range.value, fixed.min, fixed.max, fixed.out_min, fixed.out_max};
}

void reading::read_layers(JsonReader& ar, const char* name, FilmDamage& damage) {
    node(ar, name, [&] {
        cereal::size_type count = 0;
        ar.loadSize(count);
        if (count > max_damage_types)
            throw std::runtime_error(
                format_error("damage_types holds %llu entries, more than the %zu a state may carry",
                             static_cast<unsigned long long>(count), max_damage_types));
        // The list grows one layer per element read, never ahead of the
        // document.
        auto layers = DamageLayers::get(damage);
        if (layers.size() > count) layers.resize(count);
        for (cereal::size_type i = 0; i < count; ++i) {
            if (i == layers.size()) layers.emplace_back();
            ar(layers[i]);
        }
        DamageLayers::set(damage, std::move(layers));
    });
}

void load(JsonReader& ar, CLutFile& reference) {
    using reading::read;
    read(ar, "id", reference.id);
    read(ar, "is_exist", reference.is_exist);
    read(ar, "normalize", reference.normalize);
    read(ar, "id_hash", reference.id_hash);
    // A state file is written by another program and handed over through a
    // temporary file; the paths it names and whether it claims the profile was
    // found are not taken from it. Only the resolution against the user's own
    // storages fills them, and the hash always follows the id.
    reference.is_exist = false;
    reference.local_path.clear();
    reference.cache_dir_path.clear();
    reference.storage_dir_path.clear();
    reference.id_hash = fnv1a64(reference.id);
}

}  // namespace vorlance::states

namespace vorlance {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The number starting at `at`: where it ends, and whether it is a well-formed
// JSON number whose digits are all zeros and that has an exponent ("0e39",
// "-0.00E-30") or a fraction ("0.000"). The parser's precise conversion of a
// long such number hands a zero significand to a bit scan that is undefined
// for zero; the number is zero whatever its digits, so it is written as a
// plain "0" when it has an exponent, as "0.0" when it has only a fraction (a
// fraction keeps it a floating-point value), its sign kept and padded with
// spaces to its length. Anything else is left for the parser to read or
// refuse.
std::size_t plain_zero_number(std::string& text, std::size_t at) {
    std::size_t i = at;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        return i - from;
    };
    bool zero = true;
    auto zeros_in = [&](std::size_t from) {
        for (std::size_t k = from; k < i; ++k) zero = zero && text[k] == '0';
    };
    if (i < text.size() && text[i] == '-') ++i;
    std::size_t from = i;
    const std::size_t whole = digits();
    const bool well_formed_whole = whole == 1 || (whole > 1 && text[from] != '0');
    zeros_in(from);
    bool well_formed = well_formed_whole;
    const bool fraction = i < text.size() && text[i] == '.';
    if (fraction) {
        ++i;
        from = i;
        well_formed = well_formed && digits() > 0;
        zeros_in(from);
    }
    bool exponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        exponent = true;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        well_formed = well_formed && digits() > 0;
    }
    if (i == at) return at + 1;
    if (well_formed && zero && (exponent || fraction)) {
        std::size_t k = at;
        if (text[k] == '-') ++k;
        text[k++] = '0';
        if (!exponent) {
            text[k++] = '.';
            text[k++] = '0';
        }
        for (; k < i; ++k) text[k] = ' ';
    }
    return i;
}

}  // namespace

std::string read_json_document(std::istream& in, const char* what, std::size_t max_bytes, std::size_t max_nesting) {
    std::string text;
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        if (text.size() + got > max_bytes)
            throw std::runtime_error(format_error("%s is larger than %zu bytes", what, max_bytes));
        text.append(buffer, got);
    }
    // The JSON parser descends recursively; a document of a few thousand
    // nested brackets would exhaust the stack of a render thread.
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '{':
            case '[':
                if (++depth > max_nesting)
                    throw std::runtime_error(format_error("%s is nested deeper than %zu levels", what, max_nesting));
                break;
            case '}':
            case ']':
                if (depth > 0) --depth;
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) i = plain_zero_number(text, i) - 1;
                break;
        }
    }
    return text;
}

Error load_state(State& state, std::istream& in, const std::shared_ptr<const processor::StreamInput>& spaces) {
    try {
        if (!spaces)
            return Error(to_error_code(error_codes::operation_failed), format_error("No input colour-space catalogue"));
        // A state is nested six levels deep.
        const std::string text = read_json_document(in, "State document", max_state_document_bytes, max_state_nesting);
        {
            std::istringstream document(text);
            cereal::JSONInputArchive archive(document);
            // The first member of the root, whatever its name, is the state.
            archive(state);
        }
        // Only the id read from the file decides the input space: every other
        // value read into it is replaced by the catalogue's entry.
        const int64_t index = spaces->get_index_by_id(state.input.space.id);
        state.input.space = spaces->get_space(static_cast<std::size_t>(index));
        return Error(to_error_code(0), std::string());
    } catch (const std::exception& e) {
        return Error(to_error_code(error_codes::operation_failed), e.what());
    }
}

}  // namespace vorlance
