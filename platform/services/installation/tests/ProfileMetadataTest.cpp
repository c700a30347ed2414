/*
 * Writes small film and camera profiles to a fresh directory, reads them back with the XMP
 * readers, and compares what the metadata accessors return with literal values. A profile that
 * carries an attribute shows how its text is converted, and one without it shows the default. The
 * date tests depend on the process time zone, which the fixture sets before each test body runs,
 * while the expected instants are computed in UTC. ISO date parsing and the opening of UTF-8 paths
 * are also tested directly, without a profile.
 */
#include "vorlance/platform/services/ProfileMetadata.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "ProfileTestSupport.h"
#include "TestDir.h"
#include "TestEnv.h"
#include "vorlance/fixtures/ProfileFixtures.h"

namespace vorlance {
namespace {

namespace fs = std::filesystem;
using fixtures::attribute_t;
using fixtures::ProfileKind;

// Central European time with its summer time, spelled out so that no zone
// database is needed: summer dates show whether the reader lets the zone's
// rules decide.
constexpr const char* test_zone = "CET-1CEST,M3.5.0,M10.5.0/3";

class MetadataTest : public ::testing::Test {
protected:
    fs::path dir = testing::fresh_test_dir();
    testing::ScopedEnv zone{"TZ", test_zone};

    // The C library takes its zone from TZ when tzset is called. The zone member is constructed
    // before SetUp runs, so this call picks up the test zone; without it a zone loaded earlier in
    // the process could still decide the local times.
    void SetUp() override { ::tzset(); }
    void TearDown() override { ::tzset(); }

    // Each call overwrites the same profile.mlut, so a test may call this repeatedly. The parsed
    // file is returned by value, and the path on disk then holds just the latest profile.
    MlutXmpFile film(std::vector<attribute_t> attributes) {
        const fs::path path = dir / "profile.mlut";
        testing::write_text(path, fixtures::make_profile_xmp({ProfileKind::film, std::move(attributes), {}}, {}));
        auto file = read_mlut_xmp(path.string(), {}, std::string(), false);
        EXPECT_TRUE(file) << file.error().message();
        return *file;
    }
    ClutXmpFile camera(std::vector<attribute_t> attributes) {
        const fs::path path = dir / "profile.clut";
        testing::write_text(path, fixtures::make_profile_xmp({ProfileKind::camera, std::move(attributes), {}}, {}));
        auto file = read_clut_xmp(path.string(), {}, std::string(), false);
        EXPECT_TRUE(file) << file.error().message();
        return *file;
    }
};

// Seconds since 1970 of a UTC calendar time.
int64_t utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    // tm_year counts from 1900 and tm_mon from 0, so March 2024 is stored as 124 and 2. timegm
    // reads the fields as UTC whatever TZ says, which keeps the expected values independent of the
    // zone under test.
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return static_cast<int64_t>(::timegm(&fields));
}

TEST_F(MetadataTest, FilmReadersTakeTheirAttributeOrTheRowDefault) {
    const MlutXmpFile full = film({{"nsauthor", "Lab A"},
                                   {"nsrevision", "7"},
                                   {"nscolorType", "2"},
                                   {"nsfilmType", "1"},
                                   {"nsISOIndex", "250"},
                                   {"datetime", "2024-03-09T14:30:00+0500"},
                                   {"nsisPhotoEnabled", "True"},
                                   {"nsisVideoEnabled", "true"},
                                   {"nsexpandImpact", "0.25"}});
    EXPECT_EQ(mlut_author(full), "Lab A");
    EXPECT_EQ(mlut_revision(full), 7);
    EXPECT_EQ(mlut_color_type(full), 2);
    EXPECT_EQ(mlut_film_type(full), 1);
    EXPECT_EQ(mlut_iso_index(full), 250);
    // Local winter time, the offset ignored: 14:30 CET is 13:30 UTC.
    EXPECT_EQ(mlut_datetime(full), utc(2024, 3, 9, 13, 30));
    EXPECT_TRUE(mlut_photo_enabled(full));
    EXPECT_FALSE(mlut_video_enabled(full)) << "only \"True\" is true";
    EXPECT_FLOAT_EQ(mlut_expand_impact(full), 0.25f);

    // A profile without a date reports the current time, so no fixed value can be expected. The
    // clock is read before and after, and the result has to lie between the two.
    const int64_t before = std::time(nullptr);
    const MlutXmpFile bare = film({{"nscaption", "Bare"}});
    EXPECT_EQ(mlut_author(bare), "");
    EXPECT_EQ(mlut_revision(bare), 0);
    EXPECT_EQ(mlut_color_type(bare), 0);
    EXPECT_EQ(mlut_film_type(bare), 0);
    // The ISO index and, below, the expand impact are the numeric defaults here that are not zero:
    // 100 and 1.0. A reader that returned a plain zero for a missing attribute would fail on them.
    EXPECT_EQ(mlut_iso_index(bare), 100);
    EXPECT_GE(mlut_datetime(bare), before);
    EXPECT_LE(mlut_datetime(bare), std::time(nullptr));
    EXPECT_FALSE(mlut_photo_enabled(bare));
    EXPECT_FALSE(mlut_video_enabled(bare));
    EXPECT_EQ(mlut_expand_blending_mode(bare), 0);
    EXPECT_FLOAT_EQ(mlut_expand_impact(bare), 1.0f);
    // With no nsid attribute, the film id falls back to the caption.
    EXPECT_EQ(mlut_profile_id(bare), "Bare");
}

TEST_F(MetadataTest, FlagsAndIntegersConvertAsExiv2Does) {
    struct Case {
        const char* flag;
        bool enabled;
        const char* integer;
        int32_t value;
    };
    // Flags are compared exactly, so case, a digit or a trailing space makes them false. Integers
    // are cut to 32 bits: 4294967297 is 2^32 + 1 and leaves 1. A fraction is dropped, so 7.9 gives
    // 7, and an empty text gives 0.
    const Case cases[] = {
        {"True", true, "42", 42}, {"true", false, "-3", -3}, {"TRUE", false, "4294967297", 1},
        {"1", false, "7.9", 7},   {"True ", false, "", 0},
    };
    for (const Case& c : cases) {
        const MlutXmpFile file = film({{"nsisVideoEnabled", c.flag}, {"nsrevision", c.integer}});
        EXPECT_EQ(mlut_video_enabled(file), c.enabled) << "flag '" << c.flag << "'";
        EXPECT_EQ(mlut_revision(file), c.value) << "integer '" << c.integer << "'";
    }
}

TEST_F(MetadataTest, CameraReadersAndTheJoinedId) {
    const ClutXmpFile full = camera({{"nsid", "cam-1"},
                                     {"nscaption", "Alpha Log"},
                                     {"nsauthor", "Lab B"},
                                     {"nsrevision", "3"},
                                     {"nsvendor", "alpha"},
                                     {"nsmodel", "a1"},
                                     {"nsformat", "log"},
                                     {"nsisPhotoEnabled", "false"},
                                     {"nsisVideoEnabled", "True"}});
    EXPECT_EQ(clut_profile_id(full), "cam-1");
    EXPECT_EQ(clut_caption(full), "Alpha Log");
    EXPECT_EQ(clut_author(full), "Lab B");
    EXPECT_EQ(clut_revision(full), 3);
    EXPECT_EQ(clut_vendor(full), "alpha");
    EXPECT_EQ(clut_model(full), "a1");
    EXPECT_EQ(clut_format(full), "log");
    EXPECT_FALSE(clut_photo_enabled(full));
    EXPECT_TRUE(clut_video_enabled(full));

    // Without an nsid the camera id is joined from vendor, model and format with hyphens, in that
    // order. The bare profile below has none of the three, and its id is the two separators alone.
    EXPECT_EQ(clut_profile_id(camera({{"nsvendor", "alpha"}, {"nsmodel", "a1"}, {"nsformat", "raw"}})), "alpha-a1-raw");
    const ClutXmpFile bare = camera({{"nstags", "x"}});
    EXPECT_EQ(clut_profile_id(bare), "--");
    EXPECT_EQ(clut_revision(bare), 0);
    EXPECT_FALSE(clut_video_enabled(bare));
    // A missing key gives a result that tests false, which tells it apart from a key that is
    // present, such as nstags below.
    EXPECT_FALSE(find_xmp_value(bare, "nscaption"));
    EXPECT_EQ(find_xmp_value(bare, "nstags").text(), "x");
}

TEST_F(MetadataTest, Iso8601TextsAsLocalTime) {
    struct Case {
        const char* text;
        int64_t seconds;
    };
    // The test zone is one hour ahead of UTC in winter and two in summer. So 08:00 on 15 January
    // is 07:00 UTC, and 12:00 on 1 July is 10:00 UTC whether the text ends in -0400 or Z.
    const Case cases[] = {
        // Winter and summer time; the offset is read and not applied.
        {"2024-01-15T08:00:00+0900", utc(2024, 1, 15, 7)},
        {"2024-07-01T12:00:00-0400", utc(2024, 7, 1, 10)},
        {"2024-07-01T12:00:00Z", utc(2024, 7, 1, 10)},
        // A date alone is local midnight; what stops the reading keeps what came before it.
        {"2024-03-09", utc(2024, 3, 8, 23)},
        {"2024-03-09T14", utc(2024, 3, 9, 13)},
        {"2024-03-09 14:30:00", utc(2024, 3, 8, 23)},
        // A year alone is its first day, not the last day of the year before.
        {"2024", utc(2023, 12, 31, 23)},
        // Without a year there is no time.
        {"", -1},
        {"T12:00:00", -1},
        {"yesterday", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iso8601_seconds(c.text), c.seconds) << c.text;
    }
    // The broken-down fields keep the clock time as written, 12:34:56, although the text says
    // +0000. The daylight flag comes from the zone's rules for that date, not from the text.
    const std::tm summer = parse_iso8601("2024-07-01T12:34:56+0000");
    EXPECT_EQ(summer.tm_year, 124);
    EXPECT_EQ(summer.tm_mon, 6);
    EXPECT_EQ(summer.tm_mday, 1);
    EXPECT_EQ(summer.tm_hour, 12);
    EXPECT_EQ(summer.tm_min, 34);
    EXPECT_EQ(summer.tm_sec, 56);
    EXPECT_EQ(summer.tm_isdst, 1);
}

TEST_F(MetadataTest, FopenUtf8OpensNonAsciiPaths) {
    const fs::path path = dir / "Négatif été 🎞.mlut";
    testing::write_text(path, "profile");
    std::FILE* file = fopen_utf8(path.string(), "rb");
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    // The read asks for 16 bytes and gets the 7 of "profile", so the handle belongs to the file
    // just written and not to a new, empty one.
    EXPECT_EQ(std::fread(buffer, 1, sizeof(buffer), file), 7u);
    std::fclose(file);
    // The parent folder does not exist here, and the next line passes a mode that fopen does not
    // know. Both have to come back as a null pointer, not as an exception.
    EXPECT_EQ(fopen_utf8((dir / "missing" / "x").string(), "rb"), nullptr);
    EXPECT_EQ(fopen_utf8(path.string(), "not a mode"), nullptr);
}

}  // namespace
}  // namespace vorlance
