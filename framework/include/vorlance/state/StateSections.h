#pragma once
// The readers of the look state's tool sections, for documents other than the
// state file that carry the same section records: the tool profile index files
// shipped beside the plug-in hold one grain, halation, bloom, film damage, film
// breath or gate weave record per profile, in exactly the JSON form of the
// state document's "grain_options", "halation_options" and so on.
//
// Each reader takes a cereal JSON input archive positioned on the section's
// object and the class version cereal found for the record type in that
// document, reads the members by name under the same version gates as the
// state reader, and throws when a required member is missing or has another
// JSON type. The grain reader starts from the part's defaults and fixes its
// two range bounds; the film damage reader sizes the damage layers by the
// array and reads "period_jitter" as optional (StateReader.cpp).

#include <cereal/archives/json.hpp>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include "vorlance/state/State.h"

namespace vorlance::states {

void load(cereal::JSONInputArchive& ar, Grain& grain, std::uint32_t version);
void load(cereal::JSONInputArchive& ar, Halation& halation, std::uint32_t version);
void load(cereal::JSONInputArchive& ar, Bloom& bloom, std::uint32_t version);
void load(cereal::JSONInputArchive& ar, FilmDamage& damage, std::uint32_t version);
void load(cereal::JSONInputArchive& ar, FilmBreath& breath, std::uint32_t version);
void load(cereal::JSONInputArchive& ar, GateWeave& weave, std::uint32_t version);

}  // namespace vorlance::states

namespace vorlance {

// Reads the whole stream as the text of one JSON document for a cereal
// archive. The parser descends recursively, so a document nested deeper than
// `max_nesting` brackets (outside strings) is refused before it is parsed, as
// is one longer than `max_bytes`. Throws std::runtime_error naming `what`
// ("State document is larger than ..."). A well-formed number whose digits
// are all zeros and that has an exponent ("0e39") is given back as a plain 0:
// the parser's precise conversion is undefined for a zero significand.
std::string read_json_document(std::istream& in, const char* what, std::size_t max_bytes, std::size_t max_nesting);

}  // namespace vorlance
