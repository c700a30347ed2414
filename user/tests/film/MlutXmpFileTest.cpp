/*
 * Builds film profiles from known PNG images and attributes, reads them back and compares the
 * images, the attributes and the cache left on disk. FilmFixture keeps both the inputs and the
 * expected answer, so a test that changes its images or attributes must call write() before it
 * loads again. A first load decodes the profile and leaves one .meta and one .clutN file per
 * image; a later load answers from that set while it still matches. The tests tell the two routes
 * apart by the type of the nstags attribute.
 */
#include "vorlance/user/film/MlutXmpFile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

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

std::string attribute_key(const char* name) {
    return std::string(mlut_attributes_prefix) + name;
}
// Items count from 1 but cache files from 0, so item_key(2) and ".clut1" belong to the same image.
std::string item_key(int n) {
    return std::string(mlut_list_prefix) + "clutList[" + std::to_string(n) + "]";
}

// The members initialise in the order they are declared: key, profile and cache all use dir, so
// dir has to stay first.
struct FilmFixture {
    fs::path dir = vorlance::testing::fresh_test_dir();
    Bytes key = vorlance::testing::generated_profile_key(dir);
    std::vector<Bytes> images{fixtures::square_lut_png(2, {0.8f, 0.8f, 0.8f}), fixtures::square_lut_png(2),
                              fixtures::square_lut_png(2, {1.2f, 1.2f, 1.2f})};
    fs::path profile = dir / "LUTs" / "film" / "negative.film.xmp";
    fs::path cache = dir / "LUTs" / "film" / "cache";
    // nstags is the one array among these. loaded_from_cache() depends on it, so a test that
    // replaces the attributes cannot call that helper unless it keeps nstags.
    std::vector<attribute_t> attributes{{"nsid", "kodak-vision3-250d", {}},
                                        {"nscaption", "Vision3 250D", {}},
                                        {"nsexpandImpact", "0.5", {}},
                                        {"nstags", "", {"neg", "colour"}}};

    // Cuts the default images from the end: 2 keeps the first two. A value above 3 would append
    // empty images.
    explicit FilmFixture(std::size_t luts = 3) {
        images.resize(luts);
        // Creating the cache folder also creates its parent, the folder the profile is then
        // written to.
        fs::create_directories(cache);
        write();
    }
    void write() {
        profile_fixture_t fixture{ProfileKind::film, attributes, {}};
        for (const Bytes& image : images) fixture.luts.push_back({image, {}});
        vorlance::testing::write_text(profile, fixtures::make_profile_xmp(fixture, key));
    }
    Result<MlutXmpFile> load(bool skip_cache = false) const {
        return read_mlut_xmp(profile.string(), key, cache.string(), skip_cache);
    }
    // The name comes from the profile's path and not from its content, so a changed profile at the
    // same path meets the cache set of its predecessor. DamagedOrStaleCacheIsRebuilt relies on
    // this.
    std::string base() const { return cache.string() + "/mlut_" + std::to_string(fnv1a64(profile.string())); }
    // The images in reverse order, put in the file's place by a tool that
    // keeps its size and time.
    void replace_keeping_time(vorlance::testing::KeptTimeTool tool) {
        // With three images the first and last change places. The member itself is reversed, so
        // images stays the expected result for the new file.
        std::reverse(images.begin(), images.end());
        profile_fixture_t fixture{ProfileKind::film, attributes, {}};
        for (const Bytes& image : images) fixture.luts.push_back({image, {}});
        vorlance::testing::replace_keeping_time(profile, fixtures::make_profile_xmp(fixture, key), tool);
    }
    // A decoded profile gives nstags its array type, while the cache gives back the joined text as
    // plain text. at() throws when the attribute is absent.
    bool loaded_from_cache(const MlutXmpFile& file) const {
        return file.attributes.at(attribute_key("nstags")).type_id() == xmp_text_type;
    }
};

// Loads each profile twice: first to decode it and inspect the files that leaves, then to prove
// that the cache gives the same images and id.
TEST(MlutXmpFile, ReadsTwoAndThreeExposuresChained) {
    for (std::size_t count : {2u, 3u}) {
        FilmFixture f(count);
        const auto file = f.load();
        ASSERT_TRUE(file) << file.error().message();
        EXPECT_EQ(file->luts, f.images) << count;
        EXPECT_FALSE(f.loaded_from_cache(*file));
        // Items that became LUTs are taken out of the attributes; read_mlut_attributes below still
        // has them.
        EXPECT_EQ(file->attributes.count(item_key(1)), 0u);
        EXPECT_EQ(mlut_profile_id(*file), "kodak-vision3-250d");
        EXPECT_EQ(mlut_profile_caption(*file), "Vision3 250D");

        const auto meta = nlohmann::json::parse(vorlance::testing::read_text(f.base() + ".meta"));
        EXPECT_EQ(meta.at("lut_count"), count);
        for (std::size_t i = 0; i < count; ++i) {
            const Bytes sealed = vorlance::testing::read_bytes(f.base() + ".clut" + std::to_string(i));
            // Blowfish works on blocks of 8 bytes, so a sealed file is a whole number of blocks.
            EXPECT_EQ(sealed.size() % 8, 0u);
            // A new cipher for each file, so that nothing carried over from the previous file can
            // help to open this one.
            BlowfishCipher fresh(f.key);
            Bytes opened;
            fresh.decrypt(sealed, opened);
            EXPECT_EQ(opened, f.images[i]) << "cache files start from the zero vector";
        }
        // Files are numbered 0 to count - 1, so with two images a .clut2 would be one too many.
        EXPECT_FALSE(fs::exists(f.base() + ".clut" + std::to_string(count)));

        // Item 2 of the profile continued the chain of item 1, so its text is
        // not the fresh encipherment the cache holds.
        const auto raw = read_mlut_attributes(f.profile.string());
        ASSERT_TRUE(raw);
        // The profile holds each image as base64 text, which has to be decoded before it can be
        // compared with the raw bytes of the cache file.
        const std::string text = raw->attributes.at(item_key(2)).text();
        Bytes item2;
        base64_decode(Bytes(text.begin(), text.end()), item2);
        EXPECT_NE(item2, vorlance::testing::read_bytes(f.base() + ".clut1"));

        const auto cached = f.load();
        ASSERT_TRUE(cached);
        EXPECT_TRUE(f.loaded_from_cache(*cached));
        EXPECT_EQ(cached->luts, f.images);
        EXPECT_EQ(mlut_profile_id(*cached), "kodak-vision3-250d");
    }
}

TEST(MlutXmpFile, AttributesAloneAndAccessors) {
    FilmFixture f;
    const auto raw = read_mlut_attributes(f.profile.string());
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->luts.empty());
    // Without a key nothing is deciphered: the LUT items stay among the attributes as text, and
    // luts stays empty.
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(raw->attributes.at(item_key(n)).type_id(), xmp_text_type) << n;
    EXPECT_TRUE(fs::is_empty(f.cache));  // nothing written
    EXPECT_EQ(mlut_expand_impact(*raw), 0.5f);
    EXPECT_EQ(mlut_expand_blending_mode(*raw), 0);  // absent
    EXPECT_FALSE(get_mlut_attribute(*raw, "nsexpandBlendingMode"));
    EXPECT_EQ(get_mlut_attribute(*raw, "nscaption").text(), "Vision3 250D");

    // Each case replaces the whole attribute set of the fixture, so whatever it doesn't name is
    // absent from the file.
    struct IdCase {
        std::vector<attribute_t> attributes;
        std::string expected;
    };
    // The id is looked for in nsid, then nscaption, then the file name. Only the last extension is
    // dropped, so "negative.film.xmp" gives "negative.film".
    const IdCase ids[] = {
        {{{"nsid", "", {}}, {"nscaption", "Caption", {}}}, ""},  // present but empty: still the id
        {{{"nscaption", "Caption", {}}}, "Caption"},
        {{}, "negative.film"},  // the file stem
        {{{"nsexpandBlendingMode", "3", {}}, {"nsexpandImpact", "0.25", {}}}, "negative.film"},
    };
    for (const IdCase& c : ids) {
        f.attributes = c.attributes;
        f.write();
        const auto file = read_mlut_attributes(f.profile.string());
        ASSERT_TRUE(file);
        EXPECT_EQ(mlut_profile_id(*file), c.expected);
    }
    // The profile on disk is still the one from the last case, with mode 3 and impact 0.25.
    // Reordering the table would break these two checks.
    const auto last = read_mlut_attributes(f.profile.string());
    EXPECT_EQ(mlut_expand_blending_mode(*last), 3);
    EXPECT_EQ(mlut_expand_impact(*last), 0.25f);
    f.attributes.clear();
    f.write();
    // An absent impact reads as 1, whereas an absent blending mode reads as 0.
    EXPECT_EQ(mlut_expand_impact(*read_mlut_attributes(f.profile.string())), 1.0f);

    // Both names are computed from the two path members alone; no such file has to exist.
    MlutXmpFile names;
    names.path = "/u/LUTs/film/a.b.xmp";
    // The trailing slash must not be doubled in the result, which has a single slash before
    // "mlut_".
    names.cache_dir = "/u/cache/";
    EXPECT_EQ(mlut_lut_path(names, 2), "/u/cache/mlut_" + std::to_string(fnv1a64(names.path)) + ".clut2");
    EXPECT_EQ(profile_file_stem(names), "a.b");
}

// A profile yields at most three LUTs. A fourth item is kept as an ordinary attribute and has to
// survive the way through the cache.
TEST(MlutXmpFile, FourthItemIsAnAttributeAndArraysKeepTheirType) {
    FilmFixture f;
    f.images.push_back(fixtures::square_lut_png(2, {0.f, 0.f, 0.f}));
    f.write();
    const auto file = f.load();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->luts.size(), 3u);
    ASSERT_EQ(file->attributes.count(item_key(4)), 1u);
    const auto meta = nlohmann::json::parse(vorlance::testing::read_text(f.base() + ".meta"));
    bool listed = false;
    for (const auto& item : meta.at("meta")) {
        if (item.at("key") == item_key(4)) listed = true;
        if (item.at("key") == attribute_key("nstags")) {
            // The .meta records the original array type, yet the cached load further down reports
            // text: the type is stored but not restored.
            EXPECT_EQ(item.at("type_id"), xmp_bag_type);
            EXPECT_EQ(item.at("value"), "neg, colour");
        }
    }
    EXPECT_TRUE(listed);
    const auto cached = f.load();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->attributes.at(attribute_key("nstags")).text(), "neg, colour");
    EXPECT_EQ(cached->attributes.at(attribute_key("nstags")).type_id(), xmp_text_type);
}

TEST(MlutXmpFile, DamagedOrStaleCacheIsRebuilt) {
    using Meta = nlohmann::ordered_json;
    // ordered_json keeps the members in their order through parse and dump, so an edit changes
    // just the value it names. The fixture must have been loaded before, or there is no .meta to
    // read.
    auto edit_meta = [](FilmFixture& f, const std::function<void(Meta&)>& edit) {
        Meta meta = Meta::parse(vorlance::testing::read_text(f.base() + ".meta"));
        edit(meta);
        vorlance::testing::write_text(f.base() + ".meta", meta.dump());
    };
    struct Damage {
        const char* what;
        std::function<void(FilmFixture&)> apply;
    };
    // Each entry spoils a complete three-image set or changes the profile behind it. A count of 2
    // is valid for a two-image profile, so it can't be refused by range alone and has to be caught
    // by comparison with the rest.
    const Damage damages[] = {
        {"empty .meta", [](FilmFixture& f) { vorlance::testing::write_text(f.base() + ".meta", ""); }},
        {"truncated .meta", [](FilmFixture& f) { vorlance::testing::truncate_file(f.base() + ".meta", -20); }},
        {"count 0", [&](FilmFixture& f) { edit_meta(f, [](Meta& m) { m["lut_count"] = 0; }); }},
        {"count 4", [&](FilmFixture& f) { edit_meta(f, [](Meta& m) { m["lut_count"] = 4; }); }},
        {"count huge", [&](FilmFixture& f) { edit_meta(f, [](Meta& m) { m["lut_count"] = UINT64_MAX; }); }},
        {"count text", [&](FilmFixture& f) { edit_meta(f, [](Meta& m) { m["lut_count"] = "3"; }); }},
        {"count 2 of 3", [&](FilmFixture& f) { edit_meta(f, [](Meta& m) { m["lut_count"] = 2; }); }},
        // Numbers no set writes: never converted, so never taken for the file's.
        {"size beyond 64 bits",
         [&](FilmFixture& f) { edit_meta(f, [](Meta& m) { m["payloads"][0]["size"] = 9.2e20; }); }},
        {"source size with a fraction",
         [&](FilmFixture& f) {
             // Converted to an integer, the size would lose its half and match again: 1000.5 would
             // become 1000. The comparison must therefore refuse the fraction.
             edit_meta(f, [](Meta& m) { m["source"]["size"] = m["source"]["size"].get<double>() + 0.5; });
         }},
        {"missing .clut1", [](FilmFixture& f) { fs::remove(f.base() + ".clut1"); }},
        {"swapped .clut0 and .clut2",
         [](FilmFixture& f) {
             // Goes through a third name because renaming onto .clut0 directly would destroy it.
             // Both files still decipher on their own, so it is their content that has to give
             // them away.
             fs::rename(f.base() + ".clut0", f.base() + ".tmp");
             fs::rename(f.base() + ".clut2", f.base() + ".clut0");
             fs::rename(f.base() + ".tmp", f.base() + ".clut2");
         }},
        {"profile replaced in place",
         [](FilmFixture& f) {
             // The expected images change with the profile, so an answer from the old set would
             // show three images in place of one.
             f.images = {fixtures::square_lut_png(2, {0.3f, 0.6f, 0.9f})};
             f.write();
             vorlance::testing::touch_later(f.profile);
         }},
        // The same payloads in another order: as long, and given the old
        // file's modification time by the tool.
        {"profile copied over by cp -p, of the same size and time",
         [](FilmFixture& f) { f.replace_keeping_time(vorlance::testing::KeptTimeTool::cp_p); }},
        {"profile extracted over from an archive, of the same size and time",
         [](FilmFixture& f) { f.replace_keeping_time(vorlance::testing::KeptTimeTool::tar); }},
        // A set that recorded less of its file, as an earlier release wrote it.
        {"source without its change time",
         [&](FilmFixture& f) { edit_meta(f, [](Meta& m) { m["source"].erase("ctime_ns"); }); }},
    };
    for (const Damage& damage : damages) {
        FilmFixture f;
        // Fills the cache; without this load the damage would have nothing to act on.
        ASSERT_TRUE(f.load());
        // A fatal failure inside a helper returns from that helper only. The macro passes it on
        // and ends the test here.
        ASSERT_NO_FATAL_FAILURE(damage.apply(f)) << damage.what;
        const auto loaded = f.load();
        ASSERT_TRUE(loaded) << damage.what << ": " << loaded.error().message();
        EXPECT_EQ(loaded->luts, f.images) << damage.what;
        EXPECT_FALSE(f.loaded_from_cache(*loaded)) << damage.what;
        // The rebuild must also have replaced the bad set on disk, or this load would decode once
        // more.
        const auto again = f.load();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->luts, f.images) << damage.what;
        EXPECT_TRUE(f.loaded_from_cache(*again)) << damage.what << ": the set was rewritten";
    }
}

// Code 602 stands for a profile that can't be opened, 604 for one that opens but doesn't parse.
// The messages carry the path as it was given.
TEST(MlutXmpFile, FailuresAreErrors) {
    FilmFixture f;
    const auto missing = read_mlut_xmp((f.dir / "absent.xmp").string(), f.key, f.cache.string(), false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), 602);
    EXPECT_EQ(missing.error().message(),
              "Vorlance error: mlut xmp file " + (f.dir / "absent.xmp").string() + " could not be opened or found");
    // The text breaks off inside a tag, so the file can be read but is not well-formed XML.
    vorlance::testing::write_text(f.profile, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description");
    const auto broken = f.load();
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().code(), 604);
    EXPECT_EQ(broken.error().message(), "Vorlance error: mlut xmp file " + f.profile.string() + " could not be parsed");
    // A folder where the profile should be.
    const auto folder = read_mlut_xmp(f.cache.string(), f.key, std::string(), false);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code(), 602);
}

// The XMP toolkit is process-wide; decodes from two threads must not meet.
TEST(MlutXmpFile, DecodesFromTwoThreads) {
    FilmFixture f(3);
    const fs::path other = f.dir / "other.xmp";
    // Differs from the first profile in both number and order of images, so results mixed up
    // between the threads would show.
    const std::vector<Bytes> other_images{f.images[2], f.images[0]};
    profile_fixture_t fixture{ProfileKind::film, f.attributes, {{other_images[0], {}}, {other_images[1], {}}}};
    vorlance::testing::write_text(other, fixtures::make_profile_xmp(fixture, f.key));

    std::atomic<int> failures{0};
    auto work = [&](const fs::path& path, const std::vector<Bytes>& images) {
        // Of the 60 rounds, the 20 with i divisible by 3 decode in full and the other 40 read
        // attributes alone, so both readers overlap. Skipping the cache makes each full round
        // decode again.
        for (int i = 0; i < 60; ++i) {
            const auto file = i % 3 ? read_mlut_attributes(path.string())
                                    : read_mlut_xmp(path.string(), f.key, f.cache.string(), true);
            // The test of file comes first because the later terms dereference it. Attribute
            // rounds have no LUTs, so images are compared in the full rounds only.
            if (!file || (i % 3 == 0 && file->luts != images) || mlut_profile_id(*file) != "kodak-vision3-250d") {
                ++failures;
            }
        }
    };
    // The threads get their own copies of the path and images, but work refers to f and failures
    // by reference. Both must outlive the joins.
    std::thread first(work, f.profile, f.images), second(work, other, other_images);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
}

// The command-line writer makes the same bytes as the library, with the key
// taken from a settings file.
TEST(MlutXmpFile, FixtureWriterProgramIsDeterministic) {
    FilmFixture f;
    // Built from an iterator pair, the string keeps the zero bytes that a PNG contains.
    vorlance::testing::write_text(f.dir / "l0.png", std::string(f.images[0].begin(), f.images[0].end()));
    vorlance::testing::write_text(f.dir / "l1.png", std::string(f.images[1].begin(), f.images[1].end()));
    const fs::path out = f.dir / "cli.xmp";
    // settings.json has to yield the same key as f.key, otherwise the enciphered images and so the
    // whole output would differ.
    const std::string command = std::string(VORLANCE_MAKE_PROFILE_XMP) + " --kind film --settings " +
                                (f.dir / "settings.json").string() + " --out " + out.string() +
                                " --attribute nsid=cli-film --lut " + (f.dir / "l0.png").string() + " --lut " +
                                (f.dir / "l1.png").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Mirrors the command line: the same single attribute and the same LUT order. A change to one
    // needs the same change to the other.
    profile_fixture_t fixture{ProfileKind::film, {{"nsid", "cli-film", {}}}, {{f.images[0], {}}, {f.images[1], {}}}};
    EXPECT_EQ(vorlance::testing::read_text(out), fixtures::make_profile_xmp(fixture, f.key));
    const auto file = read_mlut_xmp(out.string(), f.key, std::string(), false);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->luts, std::vector<Bytes>({f.images[0], f.images[1]}));
}

}  // namespace
}  // namespace vorlance
