/*
 * Checks that a camera profile's attributes and LUT payload come back intact, whether they are
 * parsed from the XMP file or served from the cache set beside it. A CameraFixture writes a real
 * profile under a generated key, and the tests load it through read_clut_xmp. The first load with
 * a cache folder parses and writes a ".meta" and ".clut" pair; a later one may answer from that
 * pair. The tests tell the two routes apart by the type of "nstags": a bag after parsing, plain
 * text after a cache hit.
 */
#include "vorlance/user/camera/ClutXmpFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "ProfileTestSupport.h"
#include "TestDir.h"
#include "vorlance/fixtures/ProfileFixtures.h"
#include "vorlance/foundation/Encodings.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/user/profile/BlowfishCipher.h"

namespace vorlance {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using fixtures::attribute_t;
using fixtures::profile_fixture_t;
using fixtures::ProfileKind;

using vorlance::testing::xmp_bag_type;
using vorlance::testing::xmp_text_type;

// Attributes are stored under their full prefixed name, so a lookup with the bare "nsid" would
// miss.
std::string attribute_key(const char* name) {
    return std::string(clut_attributes_prefix) + name;
}

// The members are initialised in the order of their declaration: dir has to come first, because
// the key and both paths are made from it.
struct CameraFixture {
    fs::path dir = vorlance::testing::fresh_test_dir();
    Bytes key = vorlance::testing::generated_profile_key(dir);
    Bytes image = fixtures::square_lut_png(2, {0.9f, 1.f, 1.1f});
    fs::path profile = dir / "LUTs" / "camera" / "cam.clut";
    fs::path cache = dir / "LUTs" / "camera" / "cache";

    CameraFixture() {
        // The cache folder lies inside the profile's own folder, so this one call makes both, and
        // it has to run before the profile is written.
        fs::create_directories(cache);
        write({{"nsid", "arri-alexa-logc", {}},
               {"nscaption", "ALEXA LogC & \"friends\"", {}},
               {"nstags", "", {"log", "cine"}}},
              {image});
    }
    // Replaces the profile on disk, sealed with the fixture's key. It leaves the cache set and the
    // image member alone, so a caller that writes another LUT must also set image if it compares
    // against it later. An empty luts list gives a profile without a LUT item.
    void write(std::vector<attribute_t> attributes, std::vector<Bytes> luts) {
        profile_fixture_t fixture{ProfileKind::camera, std::move(attributes), {}};
        for (auto& lut : luts) fixture.luts.push_back({std::move(lut), {}});
        vorlance::testing::write_text(profile, fixtures::make_profile_xmp(fixture, key));
    }
    Result<ClutXmpFile> load(bool skip_cache = false) const {
        return read_clut_xmp(profile.string(), key, cache.string(), skip_cache);
    }
    // The set is named after a hash of the profile's path, not of its content. A changed profile
    // at the same path therefore meets the old set, which is why staleness has to be detected by
    // other means.
    std::string base() const { return cache.string() + "/clut_" + std::to_string(fnv1a64(profile.string())); }
    // Writes the constructor's profile again with only the two tags swapped. "log", "cine" and
    // "cine", "log" take the same number of bytes, and the LUT and key are unchanged, so neither
    // size nor payload gives the change away.
    void replace_keeping_time(vorlance::testing::KeptTimeTool tool) {
        profile_fixture_t fixture{ProfileKind::camera,
                                  {{"nsid", "arri-alexa-logc", {}},
                                   {"nscaption", "ALEXA LogC & \"friends\"", {}},
                                   {"nstags", "", {"cine", "log"}}},
                                  {{image, {}}}};
        vorlance::testing::replace_keeping_time(profile, fixtures::make_profile_xmp(fixture, key), tool);
    }
};

TEST(ClutXmpFile, ReadsAttributesAndThePayload) {
    CameraFixture f;
    const auto file = read_clut_xmp(f.profile.string(), f.key, std::string(), false);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->lut, f.image);
    EXPECT_EQ(file->path, f.profile.string());
    EXPECT_TRUE(file->cache_dir.empty());
    EXPECT_EQ(file->attributes.at(attribute_key("nsid")).text(), "arri-alexa-logc");
    EXPECT_EQ(file->attributes.at(attribute_key("nscaption")).text(), "ALEXA LogC & \"friends\"");
    EXPECT_EQ(file->attributes.at(attribute_key("nstags")).type_id(), xmp_bag_type);
    // The text of a bag is its entries in file order, joined by a comma and a space.
    EXPECT_EQ(file->attributes.at(attribute_key("nstags")).text(), "log, cine");
    // The LUT item is not an attribute; its qualifier is.
    const std::string item = std::string(clut_list_prefix) + "clutList[1]";
    EXPECT_EQ(file->attributes.count(item), 0u);
    EXPECT_EQ(file->attributes.count(item + "/?Vorlance:exposure"), 1u);
    // Without a cache folder nothing is written.
    EXPECT_TRUE(fs::is_empty(f.cache));

    // With an empty key the item stays an attribute holding its base64 text.
    const auto keyless = read_clut_xmp(f.profile.string(), {}, std::string(), false);
    ASSERT_TRUE(keyless);
    EXPECT_TRUE(keyless->lut.empty());
    Bytes sealed;
    const std::string text = keyless->attributes.at(item).text();
    // Undoes the two layers by hand, base64 first and Blowfish second, to show that the untouched
    // attribute really carries the sealed payload.
    base64_decode(Bytes(text.begin(), text.end()), sealed);
    BlowfishCipher cipher(f.key);
    Bytes opened;
    cipher.decrypt(sealed, opened);
    EXPECT_EQ(opened, f.image);
}

TEST(ClutXmpFile, CacheSetNames) {
    ClutXmpFile file;
    file.path = "/u/LUTs/camera/1.clut";
    file.cache_dir = "/u/cache";
    const std::string base = "/u/cache/clut_" + std::to_string(fnv1a64(file.path));
    EXPECT_EQ(clut_cache_path(file), base);
    EXPECT_EQ(clut_meta_path(file), base + ".meta");
    EXPECT_EQ(clut_lut_path(file), base + ".clut");
    file.cache_dir = "/u/cache/";
    EXPECT_EQ(clut_cache_path(file), base);  // no second separator
}

TEST(ClutXmpFile, WritesTheCacheSetAndLoadsFromIt) {
    CameraFixture f;
    const auto parsed = f.load();
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(clut_cache_path(*parsed), f.base());

    // The ".meta": compact JSON, attributes in key order with their members
    // in the order key, type_id, value.
    const std::string meta_text = vorlance::testing::read_text(f.base() + ".meta");
    const auto meta = nlohmann::ordered_json::parse(meta_text);
    // Dumping the parsed document must give the same bytes, which rules out extra white space. The
    // ordered JSON type keeps members as they stood in the file, so the check on the first member
    // below means something.
    EXPECT_EQ(meta.dump(), meta_text);
    ASSERT_EQ(meta.at("meta").size(), parsed->attributes.size());
    std::string previous;
    for (const auto& item : meta.at("meta")) {
        EXPECT_EQ(item.begin().key(), "key");
        // The strict comparison proves ascending order and also that no key occurs twice. Starting
        // from an empty string, it demands a non-empty first key too.
        EXPECT_LT(previous, item.at("key").get<std::string>());
        previous = item.at("key").get<std::string>();
        if (previous == attribute_key("nstags")) {
            EXPECT_EQ(item.at("type_id"), xmp_bag_type);
        }
    }
    // The ".clut" is the payload enciphered afresh: for a camera item that is
    // the item's own ciphertext again.
    const Bytes clut = vorlance::testing::read_bytes(f.base() + ".clut");
    // Blowfish works on blocks of 8 bytes, so a complete ciphertext is always a multiple of 8
    // long.
    EXPECT_EQ(clut.size() % 8, 0u);
    BlowfishCipher fresh(f.key);
    Bytes again;
    fresh.encrypt(f.image, again);
    EXPECT_EQ(clut, again);

    // The next load is served by the set: attributes come back as text.
    const auto cached = f.load();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->lut, f.image);
    // This is the sign of a cache hit: the bag was flattened to its joined text when the set was
    // written, and its former type is not restored.
    EXPECT_EQ(cached->attributes.at(attribute_key("nstags")).type_id(), xmp_text_type);
    EXPECT_EQ(cached->attributes.at(attribute_key("nstags")).text(), "log, cine");
    EXPECT_EQ(cached->attributes.size(), parsed->attributes.size());

    // skip_cache parses the file and writes the set again.
    fs::remove(f.base() + ".clut");
    const auto skipped = f.load(true);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->attributes.at(attribute_key("nstags")).type_id(), xmp_bag_type);
    // The file was removed just before the load, so its presence shows that skip_cache bypasses
    // only the reading of the set, not the writing.
    EXPECT_TRUE(fs::exists(f.base() + ".clut"));
}

// Every kind of damage makes the load parse the profile again and rewrite the
// set; the load never fails and never serves a stale or broken payload.
TEST(ClutXmpFile, DamagedOrStaleCacheIsRebuilt) {
    // One way to spoil a finished set or the profile behind it; what labels the failure messages.
    struct Damage {
        const char* what;
        std::function<void(CameraFixture&)> apply;
    };
    // The truncation lengths matter: 7 leaves less than one cipher block, while -8 takes exactly
    // one block off the end and so still looks well formed.
    const Damage damages[] = {
        {"empty .meta", [](CameraFixture& f) { vorlance::testing::write_text(f.base() + ".meta", ""); }},
        {"truncated .meta", [](CameraFixture& f) { vorlance::testing::truncate_file(f.base() + ".meta", -20); }},
        {"missing .clut", [](CameraFixture& f) { fs::remove(f.base() + ".clut"); }},
        {"short .clut", [](CameraFixture& f) { vorlance::testing::truncate_file(f.base() + ".clut", 7); }},
        // A whole number of blocks, so only the recorded length and hash notice.
        {"cut .clut", [](CameraFixture& f) { vorlance::testing::truncate_file(f.base() + ".clut", -8); }},
        {"profile replaced in place",
         [](CameraFixture& f) {
             // The expected image changes along with the profile, so the common check after the
             // load demands the new payload and would catch the old one.
             f.image = fixtures::square_lut_png(2, {0.5f, 0.5f, 0.5f});
             f.write({{"nsid", "arri-alexa-logc", {}}, {"nstags", "", {"v2"}}}, {f.image});
             vorlance::testing::touch_later(f.profile);
         }},
        // Its tags in another order: as long, and given the old file's
        // modification time by the tool.
        {"profile copied over by cp -p, of the same size and time",
         [](CameraFixture& f) { f.replace_keeping_time(vorlance::testing::KeptTimeTool::cp_p); }},
        {"profile extracted over from an archive, of the same size and time",
         [](CameraFixture& f) { f.replace_keeping_time(vorlance::testing::KeptTimeTool::tar); }},
    };
    for (const Damage& damage : damages) {
        // A new fixture for each case keeps one kind of damage from affecting the next. The first
        // load has to succeed, since it writes the set that is then damaged.
        CameraFixture f;
        ASSERT_TRUE(f.load());
        // A fatal assertion inside a helper only leaves that helper; this wrapper also ends the
        // test, so no load is judged on damage that was never done.
        ASSERT_NO_FATAL_FAILURE(damage.apply(f)) << damage.what;
        const auto loaded = f.load();
        ASSERT_TRUE(loaded) << damage.what << ": " << loaded.error().message();
        EXPECT_EQ(loaded->lut, f.image) << damage.what;
        EXPECT_EQ(loaded->attributes.at(attribute_key("nstags")).type_id(), xmp_bag_type) << damage.what << ": parsed";
        const auto again = f.load();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->lut, f.image) << damage.what;
        // A second load with the text type proves that the rebuilt set was accepted, and not
        // merely that parsing worked twice.
        EXPECT_EQ(again->attributes.at(attribute_key("nstags")).type_id(), xmp_text_type)
            << damage.what << ": rewritten";
    }
}

TEST(ClutXmpFile, ProfileWithoutItemAndFailures) {
    CameraFixture f;
    f.write({{"nsid", "no-lut", {}}}, {});
    const auto empty = f.load();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->lut.empty());
    EXPECT_EQ(fs::file_size(f.base() + ".clut"), 8u);  // the padding block of an empty payload
    // This load finds the set just written, and the lone padding block must come back as an empty
    // payload, not as 8 bytes or an error.
    EXPECT_TRUE(f.load()->lut.empty());

    // A file that cannot be opened gives code 602, unlike the 604 below for one that opens but
    // does not parse.
    const auto missing = read_clut_xmp((f.dir / "absent.clut").string(), f.key, f.cache.string(), false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), 602);
    EXPECT_EQ(missing.error().message(),
              "Vorlance error: clut xmp file " + (f.dir / "absent.clut").string() + " could not be opened or found");

    // The packet breaks off inside a tag. Loading it with skip_cache makes sure the parser sees it
    // and no stored set can answer.
    vorlance::testing::write_text(f.profile, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF");
    const auto broken = f.load(true);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().code(), 604);
    EXPECT_EQ(broken.error().message(), "Vorlance error: clut xmp file " + f.profile.string() + " could not be parsed");

    // An empty packet holds no properties and is no error.
    const auto nothing = parse_clut_xmp(std::string(), f.key, f.profile.string(), std::string());
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->attributes.empty());
}

}  // namespace
}  // namespace vorlance
