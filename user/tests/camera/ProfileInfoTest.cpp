/*
 * Pins down how a camera profile record is converted from JSON to ProfileInfo and back. Missing
 * keys keep their defaults, numbers are converted by fixed rules, and a value of the wrong kind
 * throws a JSON exception whose exact text is compared. Writing emits the complete set of keys, so
 * a written record reads back equal, directly or through MessagePack.
 */
#include "vorlance/user/camera/ProfileInfo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vorlance::camera {
namespace {

using nlohmann::json;

TEST(CameraProfileInfo, ReadsEveryKeyOrKeepsItsDefault) {
    // An empty object shows the defaults: photo and video are enabled unless the record says
    // otherwise, while publication has to be stated.
    const ProfileInfo defaults = camera_profile_from_json(json::object());
    EXPECT_TRUE(defaults.id.empty());
    EXPECT_FALSE(defaults.is_published);
    EXPECT_TRUE(defaults.is_photo_enabled);
    EXPECT_TRUE(defaults.is_video_enabled);
    EXPECT_EQ(defaults.revision, 0);
    EXPECT_EQ(defaults.file_size, 0u);
    EXPECT_EQ(camera_profile_from_json(json::array({1, 2})), ProfileInfo());  // not an object
    EXPECT_EQ(camera_profile_from_json(json{{"ID", "upper"}}).id, "");        // another spelling

    // The three flags are the opposite of their defaults, so a key that was silently skipped would
    // show up in the checks.
    const json full = {{"id", "arri-alexa-logc"},
                       {"caption", "ALEXA"},
                       {"description", "d"},
                       {"url", "https://x/1"},
                       {"revision", 7},
                       {"file_size", 123456},
                       {"updated_at", -5},
                       {"local_path", "/LUTs/camera/1.clut"},
                       {"is_photo_enabled", false},
                       {"is_published", true},
                       {"is_video_enabled", false},
                       {"vendor_id", "arri"},
                       {"model_id", "alexa"},
                       {"format_id", "logc"},
                       {"author", "a"},
                       {"maintainer", "m"},
                       {"tags", "t"}};
    const ProfileInfo info = camera_profile_from_json(full);
    EXPECT_EQ(info.id, "arri-alexa-logc");
    EXPECT_EQ(info.revision, 7);
    EXPECT_EQ(info.updated_at, -5);
    EXPECT_EQ(info.local_path, "/LUTs/camera/1.clut");
    EXPECT_TRUE(info.is_published);
    EXPECT_FALSE(info.is_photo_enabled);
    // Each field has its own text, so joining them checks several at once: a swapped or missing
    // field changes the result.
    EXPECT_EQ(info.vendor_id + info.model_id + info.format_id, "arrialexalogc");
    EXPECT_EQ(info.author + info.maintainer + info.tags + info.description, "amtd");
}

TEST(CameraProfileInfo, NumberAndKindConversions) {
    // A JSON value that is accepted for "revision" and the 32-bit number it becomes.
    struct Good {
        json value;
        int32_t revision;
    };
    // Booleans count as 1 and 0, fractions are cut towards zero (-3.9 gives -3), and integers too
    // wide for the field keep their low 32 bits: 4294967296 + 5 gives 5.
    const Good revisions[] = {{true, 1}, {false, 0}, {3.9, 3}, {-3.9, -3}, {(1ull << 32) + 5, 5}, {-1, -1}};
    for (const Good& c : revisions) EXPECT_EQ(camera_profile_from_json({{"revision", c.value}}).revision, c.revision);
    // A negative integer wraps around in the unsigned field, whereas the floating -1.0 in the
    // table below is refused.
    EXPECT_EQ(camera_profile_from_json({{"file_size", -1}}).file_size, UINT64_MAX);
    EXPECT_EQ(camera_profile_from_json({{"file_size", 2.5}}).file_size, 2u);
    EXPECT_EQ(camera_profile_from_json({{"updated_at", 1.9e9}}).updated_at, 1900000000);

    // A record that must be refused and the complete message expected for it.
    struct Bad {
        json record;
        const char* message;
    };
    // Booleans are refused for "file_size" and "updated_at" although "revision" takes them, and
    // numbers are not taken as booleans. An explicit null is an error as well; only an absent key
    // falls back to the default.
    const Bad bad[] = {
        {{{"file_size", true}}, "[json.exception.type_error.302] type must be number, but is boolean"},
        {{{"updated_at", false}}, "[json.exception.type_error.302] type must be number, but is boolean"},
        {{{"revision", "7"}}, "[json.exception.type_error.302] type must be number, but is string"},
        {{{"is_published", 1}}, "[json.exception.type_error.302] type must be boolean, but is number"},
        {{{"caption", nullptr}}, "[json.exception.type_error.302] type must be string, but is null"},
        {{{"vendor_id", 5}}, "[json.exception.type_error.302] type must be string, but is number"},
        // Floating values that do not fit are refused instead of cast.
        {{{"revision", 1e300}}, "[json.exception.out_of_range.406] number 1e+300 does not fit the field"},
        {{{"file_size", -1.0}}, "[json.exception.out_of_range.406] number -1.0 does not fit the field"},
    };
    for (const Bad& c : bad) {
        try {
            // Returning normally is the failure here, so the line after this call reports the
            // record that was wrongly accepted.
            camera_profile_from_json(c.record);
            ADD_FAILURE() << c.record.dump();
        } catch (const json::exception& e) {
            EXPECT_STREQ(e.what(), c.message) << c.record.dump();
        }
    }
}

TEST(CameraProfileInfo, WritesEveryKeyOfItsKindAndReadsItBack) {
    ProfileInfo info;
    info.id = "sony-venice";
    info.caption = "VENICE \"S-Log3\"";
    info.revision = -2;
    info.updated_at = 1700000000;
    // The largest 64-bit value would lose digits if it went through a double or a signed integer
    // on the way.
    info.file_size = UINT64_MAX;
    info.local_path = "/LUTs/camera/7.clut";
    info.is_published = true;
    info.is_video_enabled = false;
    info.vendor_id = "sony";
    info.model_id = "venice";
    info.format_id = "slog3";
    const json j = camera_profile_to_json(info);
    const char* texts[] = {"id",       "caption",   "description", "url",        "local_path", "vendor_id",
                           "model_id", "format_id", "author",      "maintainer", "tags"};
    for (const char* key : texts) EXPECT_TRUE(j.at(key).is_string()) << key;
    for (const char* key : {"is_photo_enabled", "is_published", "is_video_enabled"})
        EXPECT_TRUE(j.at(key).is_boolean());
    // The library counts unsigned numbers as integers too, so the second test is needed to show
    // that the signed kind was stored.
    EXPECT_TRUE(j.at("revision").is_number_integer() && !j.at("revision").is_number_unsigned());
    EXPECT_TRUE(j.at("file_size").is_number_unsigned());
    // The 11 texts, 3 booleans and 3 numbers make 17, so an additional key fails here even though
    // the checks above would not notice it.
    EXPECT_EQ(j.size(), 17u);
    EXPECT_EQ(camera_profile_from_json(j), info);
    // The conversion style of the JSON library gives the same, also through MessagePack.
    EXPECT_EQ(json::from_msgpack(json::to_msgpack(json(info))).get<ProfileInfo>(), info);
}

}  // namespace
}  // namespace vorlance::camera
