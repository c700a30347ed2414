/*
 * Checks the conversion of a film profile record from JSON to ProfileInfo and back, and its
 * MessagePack form. The reading tests start from the smallest accepted record and drop, add or
 * replace one key at a time. Refusals are compared by the full exception text, so a change of
 * wording counts as a failure. The writing tests expect every key to be present, even those left
 * at their defaults.
 */
#include "vorlance/user/film/ProfileInfo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vorlance::common::profile {
namespace {

using nlohmann::json;

// Holds just the keys without which reading fails. The list of keys in RequiredKeysAndDefaults has
// to name the same eight.
json required() {
    return {{"id", "kodak-vision3-250d"},
            {"author", "a"},
            {"caption", "Vision3 250D"},
            {"maintainer", "m"},
            {"revision", 4},
            {"url", "https://x"},
            {"file_size", 10},
            {"datetime", 1700000000}};
}

// Catches JSON exceptions only; another type would escape and fail the test. When nothing is
// thrown, the returned text makes the comparison fail with a readable reason.
std::string message_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const json::exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST(FilmProfileInfo, RequiredKeysAndDefaults) {
    const ProfileInfo info = film_profile_from_json(required());
    EXPECT_EQ(info.id, "kodak-vision3-250d");
    EXPECT_EQ(info.revision, 4);
    EXPECT_EQ(info.datetime, 1700000000);
    EXPECT_TRUE(info.is_photo_enabled);
    EXPECT_TRUE(info.is_video_enabled);
    EXPECT_FALSE(info.is_published);
    // -1 means that the mode is not known, as opposed to 0, which is a mode of its own.
    EXPECT_EQ(info.expand_mode, -1);
    EXPECT_TRUE(info.local_path.empty());

    for (const char* key : {"id", "author", "caption", "maintainer", "revision", "url", "file_size", "datetime"}) {
        // A new copy each time, so that exactly one key is missing and the message must name that
        // one.
        json record = required();
        record.erase(key);
        EXPECT_EQ(message_of([&] { film_profile_from_json(record); }),
                  std::string("[json.exception.out_of_range.403] key '") + key + "' not found");
    }
    // A value that isn't an object fails with a type error on the first lookup, not with a missing
    // key.
    EXPECT_EQ(message_of([] { film_profile_from_json(json::array()); }),
              "[json.exception.type_error.304] cannot use at() with array");
}

TEST(FilmProfileInfo, KindConversions) {
    // Adds the key or, for one that required() already has, replaces its value.
    auto with = [](const char* key, json value) {
        json record = required();
        record[key] = std::move(value);
        return record;
    };
    // These fields take a boolean as 0 or 1 and cut fractions off, so 2.9 becomes 2 and 400.7
    // becomes 400. The fields checked further down refuse booleans.
    EXPECT_EQ(film_profile_from_json(with("revision", true)).revision, 1);
    EXPECT_EQ(film_profile_from_json(with("expand_mode", 2.9)).expand_mode, 2);
    EXPECT_EQ(film_profile_from_json(with("download_count", true)).download_count, 1u);
    EXPECT_EQ(film_profile_from_json(with("expand_impact", true)).expand_impact, 1.f);
    EXPECT_EQ(film_profile_from_json(with("ISO_index", 400.7)).ISO_index, 400u);
    EXPECT_EQ(film_profile_from_json(with("color_type", 2.2)).color_type, 2);
    // The inner braces form a key and value pair, so the argument is the object {"files": 3} and
    // not an array.
    const ProfileInfo exports = film_profile_from_json(with("exports", {{"files", 3}}));
    EXPECT_EQ(exports.exports.files, 3u);
    EXPECT_EQ(exports.exports.count, 0u);  // a missing member gives 0

    const char* number = "[json.exception.type_error.302] type must be number, but is boolean";
    const char* boolean = "[json.exception.type_error.302] type must be boolean, but is number";
    EXPECT_EQ(message_of([&] { film_profile_from_json(with("color_type", true)); }), number);
    EXPECT_EQ(message_of([&] { film_profile_from_json(with("film_type", false)); }), number);
    EXPECT_EQ(message_of([&] { film_profile_from_json(with("file_size", true)); }), number);
    EXPECT_EQ(message_of([&] { film_profile_from_json(with("datetime", true)); }), number);
    EXPECT_EQ(message_of([&] { film_profile_from_json(with("updated_at", true)); }), number);
    EXPECT_EQ(message_of([&] { film_profile_from_json(with("is_published", 1)); }), boolean);
    // tags may be absent, but a null that is present is still checked and refused.
    EXPECT_EQ(message_of([&] { film_profile_from_json(with("tags", nullptr)); }),
              "[json.exception.type_error.302] type must be string, but is null");
    // A number passes the check of its kind, but one out of range is refused instead of being cut
    // to fit.
    EXPECT_EQ(message_of([&] { film_profile_from_json(with("revision", -1e12)); }),
              "[json.exception.out_of_range.406] number -1000000000000.0 does not fit the field");
}

// Reading into a filled record leaves absent optional fields alone, with local_path as the
// exception. A caller that wants to keep the old path has to save it first.
TEST(FilmProfileInfo, ReadingIntoARecordKeepsWhatIsAbsent) {
    ProfileInfo info;
    info.local_path = "/LUTs/film/old.mlut";
    info.description = "old text";
    read_film_profile(required(), info);
    EXPECT_TRUE(info.local_path.empty());     // absent: emptied
    EXPECT_EQ(info.description, "old text");  // absent: kept
}

TEST(FilmProfileInfo, WritesEveryKeyAndReadsItBack) {
    ProfileInfo info = film_profile_from_json(required());
    info.local_path = "/LUTs/film/1.mlut";
    // 0.3 has no exact binary form, but a float widened to double and narrowed again is unchanged,
    // so the comparison for equality below can hold.
    info.expand_impact = 0.3f;
    info.expand_mode = 2;
    info.exports = {5, 6};
    info.is_published = true;
    info.updated_at = -7;
    // Too large for a signed 64-bit integer and not exact as a double, so it survives only if it
    // is written as unsigned.
    info.file_size = UINT64_MAX;
    const json j = film_profile_to_json(info);
    // A new field changes this count, and with it the map header and the entries in
    // MessagePackBytes.
    EXPECT_EQ(j.size(), 22u);
    // Keys are sorted by byte value, which puts capitals before small letters.
    EXPECT_EQ(j.begin().key(), "ISO_index");
    EXPECT_TRUE(j.at("file_size").is_number_unsigned());
    EXPECT_TRUE(j.at("expand_impact").is_number_float());
    EXPECT_EQ(j.at("exports"), json({{"count", 5}, {"files", 6}}));
    EXPECT_EQ(film_profile_from_json(j), info);
    EXPECT_EQ(film_profile_from_json(json::from_msgpack(json::to_msgpack(j))), info);
}

// The MessagePack bytes of a small record, worked out by hand: one map of 22
// entries, keys in byte order, each integer in its shortest form, the float
// as 32 bits.
TEST(FilmProfileInfo, MessagePackBytes) {
    ProfileInfo info;
    info.id = "a";
    info.revision = 1;
    info.expand_impact = 0.5f;
    // 0xde opens a map with a 16-bit length, high byte first: 0x0016 is 22. The one-byte form ends
    // at 15 entries.
    std::vector<uint8_t> expected = {0xde, 0x00, 0x16};
    auto key = [&](const std::string& name) {
        // One byte holds both type and length, for up to 31 characters: "id" gives 0xa2, and the
        // 16 characters of "is_photo_enabled" give 0xb0.
        expected.push_back(uint8_t(0xa0 + name.size()));  // fixstr
        expected.insert(expected.end(), name.begin(), name.end());
    };
    auto value = [&](std::initializer_list<uint8_t> bytes) { expected.insert(expected.end(), bytes); };
    key("ISO_index"), value({0x00});
    key("author"), value({0xa0});
    key("caption"), value({0xa0});
    key("color_type"), value({0x00});
    key("datetime"), value({0x00});
    key("description"), value({0xa0});
    key("download_count"), value({0x00});
    key("expand_impact"), value({0xca, 0x3f, 0x00, 0x00, 0x00});  // float 32, 0.5
    key("expand_mode"), value({0xff});                            // negative fixint -1
    // 0x82 opens a map of two entries, and 0xa5 precedes each of the five-letter names.
    key("exports"), value({0x82, 0xa5, 'c', 'o', 'u', 'n', 't', 0x00, 0xa5, 'f', 'i', 'l', 'e', 's', 0x00});
    key("file_size"), value({0x00});
    key("film_type"), value({0x00});
    key("id"), value({0xa1, 'a'});
    // 0xc3 is true and 0xc2 false, matching the defaults: both enabled flags on, is_published off.
    key("is_photo_enabled"), value({0xc3});
    key("is_published"), value({0xc2});
    key("is_video_enabled"), value({0xc3});
    key("local_path"), value({0xa0});
    key("maintainer"), value({0xa0});
    key("revision"), value({0x01});
    key("tags"), value({0xa0});
    key("updated_at"), value({0x00});
    key("url"), value({0xa0});
    EXPECT_EQ(json::to_msgpack(film_profile_to_json(info)), expected);
}

}  // namespace
}  // namespace vorlance::common::profile
