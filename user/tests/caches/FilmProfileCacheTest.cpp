// The film profile cache on the backend this test program is linked with:
// the LUTs it builds from a profile file, one object per key, what it logs
// and what it does not cache.
#include "vorlance/user/caches/FilmProfileCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <thread>
#include <vector>

#include "GpuTest.h"
#include "LogCapture.h"
#include "ProfileFixture.h"
#include "ProfileTestSupport.h"
#include "TestDir.h"
#include "vorlance/foundation/Hash.h"

namespace vorlance::film {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::LogCapture;

// The floats of a 3D LUT texture against the lattice of the square image it
// was made from.
void expect_lut_holds(const std::shared_ptr<CLutTransform>& lut, const fixtures::square_lut_t& image) {
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->get_lut_type(), CLut::lut_3d);
    ASSERT_EQ(lut->get_lut_size(), image.entries());
    std::vector<float> texels;
    ASSERT_FALSE(lut->get_texture()->get_bytes(texels));
    const auto lattice = profile_test::host_lut(image);
    ASSERT_EQ(texels.size(), lattice.entries.size() * 4);
    for (size_t i = 0; i < lattice.entries.size(); ++i) {
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(texels[i * 4 + c], lattice.entries[i][c], 2e-6) << "entry " << i;
    }
}

// A PNG that decodes but is no square LUT (10 x 10 texels).
Bytes plain_png() {
    std::vector<uchar> bytes;
    cv::imencode(".png", cv::Mat(10, 10, CV_8UC3, cv::Scalar(10, 20, 30)), bytes);
    return Bytes(bytes.begin(), bytes.end());
}

struct FilmCacheFixture {
    fs::path dir = vorlance::testing::fresh_test_dir();
    Bytes key = vorlance::testing::generated_profile_key(dir);
    fs::path profile = dir / "LUTs" / "film" / "negative.xmp";
    fs::path cache_dir = dir / "LUTs" / "film" / "cache";
    StreamSpace space;
    FilmProfileCache cache;

    FilmCacheFixture() { fs::create_directories(cache_dir); }

    static std::vector<Bytes> images(size_t count) {
        const fixtures::square_lut_t* luts[] = {&profile_test::under_lut(), &profile_test::normal_lut(),
                                                &profile_test::over_lut()};
        std::vector<Bytes> out;
        for (size_t i = 0; i < count; ++i) out.push_back(fixtures::square_lut_png(*luts[i % 3]));
        return out;
    }
    void write(const std::vector<Bytes>& luts) { profile_test::write_film_profile(profile, key, luts); }
    // The same stock with its under and over LUTs swapped, which is as long,
    // put in the file's place by a tool that keeps its time.
    void replace_keeping_time(vorlance::testing::KeptTimeTool tool) {
        const fs::path fresh = dir / "swapped.xmp";
        profile_test::write_film_profile(
            fresh, key,
            {fixtures::square_lut_png(profile_test::over_lut()), fixtures::square_lut_png(profile_test::normal_lut()),
             fixtures::square_lut_png(profile_test::under_lut())});
        vorlance::testing::replace_keeping_time(profile, vorlance::testing::read_text(fresh), tool);
    }
    std::shared_ptr<FilmProfile> get(const StreamSpace& s, int32_t lut_type = CLut::lut_3d,
                                     const void* queue = test::queue()) {
        return cache.get(queue, profile.string(), cache_dir.string(), key, s, lut_type);
    }
    std::shared_ptr<FilmProfile> get() { return get(space); }
};

TEST(FilmProfileCache, BuildsTheUnderNormalAndOverLutsOfTheFile) {
    FilmCacheFixture f;
    f.write(FilmCacheFixture::images(3));
    LogCapture log;
    const auto profile = f.get();
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->has_exposure_luts());
    expect_lut_holds(profile->transform_slot(0), profile_test::under_lut());
    expect_lut_holds(profile->transform_slot(1), profile_test::normal_lut());
    expect_lut_holds(profile->transform_slot(2), profile_test::over_lut());
    EXPECT_FALSE(profile->transform_slot(3));
    EXPECT_THROW(profile->transform_slot(4), std::out_of_range);
    EXPECT_EQ(profile->get_command_queue(), test::queue());
    EXPECT_EQ(profile->get_target_type(), CLut::lut_3d);
    EXPECT_EQ(profile->transform_slot(1)->get_space().id, f.space.id);

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].is_error);
    EXPECT_EQ(lines[0].text, " **********  Film Profile Cache load: test-film: " + f.profile.string() +
                                 " from cache dir: " + f.cache_dir.string());
    // The profile's cache set was written on the way.
    EXPECT_TRUE(fs::exists(f.cache_dir / ("mlut_" + std::to_string(fnv1a64(f.profile.string())) + ".meta")));
}

TEST(FilmProfileCache, OneProfilePerFileSpaceQueueAndLutType) {
    FilmCacheFixture f;
    f.write(FilmCacheFixture::images(3));
    const auto first = f.get();
    ASSERT_TRUE(first);

    // A hit reads nothing: with the file as it was and its cache set gone,
    // the same object still comes back.
    fs::remove_all(f.cache_dir);
    EXPECT_EQ(f.get(), first);
    EXPECT_EQ(f.cache.size(), 1u);
    fs::create_directories(f.cache_dir);
    StreamSpace other_id = f.space;
    other_id.id = "arri_logc";
    StreamSpace other_type = f.space;
    other_type.type = 30;
    StreamSpace other_name = f.space;
    other_name.name = "only the id and the type count";
    // Type 1 with LUT type 2 and type 0 with LUT type 100002 have one sum.
    StreamSpace type_one = f.space;
    type_one.type = 1;
    const void* other_queue = test::fresh_queue();
    const std::shared_ptr<FilmProfile> others[] = {f.get(other_id), f.get(other_type), f.get(f.space, 100002),
                                                   f.get(type_one, CLut::lut_3d),
                                                   f.get(f.space, CLut::lut_3d, other_queue)};
    for (const auto& other : others) {
        ASSERT_TRUE(other);
        EXPECT_NE(other, first);
        EXPECT_NE(other->transform_slot(1)->get_texture(), first->transform_slot(1)->get_texture());
    }
    EXPECT_EQ(f.cache.size(), 6u);
    EXPECT_EQ(f.get(other_name), first);
    EXPECT_EQ(others[4]->get_command_queue(), other_queue);
}

// A queue's release notice drops its profiles: the queue made again, perhaps
// at the same address, builds its own from the file.
TEST(FilmProfileCache, AReleasedQueuesProfilesGoAndTheNextQueueBuildsItsOwn) {
    FilmCacheFixture f;
    f.write(FilmCacheFixture::images(3));
    test::OwnQueue own;
    const auto kept = f.get();  // another queue's profile stays
    ASSERT_TRUE(f.get(f.space, CLut::lut_3d, own.get()));
    EXPECT_EQ(f.cache.size(), 2u);

    own.remake();
    EXPECT_EQ(f.cache.size(), 1u);
    EXPECT_EQ(f.get(), kept);
    const auto second = f.get(f.space, CLut::lut_3d, own.get());
    ASSERT_TRUE(second);
    expect_lut_holds(second->transform_slot(1), profile_test::normal_lut());
    EXPECT_EQ(f.cache.size(), 2u);
}

// A profile file updated in place (a new release of the stock under the same
// path) is what a running host shows from its next frame on: the entry is
// built again from the new file, also when the new file has the old one's
// size and modification time (copied over it by `cp -p`, extracted from an
// archive), and a file rewritten into something that cannot be read is not
// served from the old entry either.
TEST(FilmProfileCache, AProfileFileReplacedUnderItsPathIsReadAgain) {
    FilmCacheFixture f;
    f.write(FilmCacheFixture::images(3));
    const auto first = f.get();
    ASSERT_TRUE(first);
    expect_lut_holds(first->transform_slot(0), profile_test::under_lut());

    struct Case {
        const char* name;
        std::function<void(FilmCacheFixture&)> replace;
    };
    // The same stock with its under and over LUTs swapped.
    const Case cases[] = {
        {"rewritten in place",
         [](FilmCacheFixture& c) {
             c.write({fixtures::square_lut_png(profile_test::over_lut()),
                      fixtures::square_lut_png(profile_test::normal_lut()),
                      fixtures::square_lut_png(profile_test::under_lut())});
         }},
        {"replaced by a renamed file",
         [](FilmCacheFixture& c) {
             const fs::path fresh = c.dir / "fresh.xmp";
             profile_test::write_film_profile(fresh, c.key,
                                              {fixtures::square_lut_png(profile_test::over_lut()),
                                               fixtures::square_lut_png(profile_test::normal_lut()),
                                               fixtures::square_lut_png(profile_test::under_lut())});
             fs::rename(fresh, c.profile);
         }},
        {"copied over it by cp -p, of the same size and time",
         [](FilmCacheFixture& c) {
             ASSERT_NO_FATAL_FAILURE(c.replace_keeping_time(vorlance::testing::KeptTimeTool::cp_p));
         }},
        {"extracted over it from an archive, of the same size and time",
         [](FilmCacheFixture& c) {
             ASSERT_NO_FATAL_FAILURE(c.replace_keeping_time(vorlance::testing::KeptTimeTool::tar));
         }},
    };
    std::shared_ptr<FilmProfile> previous = first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.write(FilmCacheFixture::images(3));
        vorlance::testing::touch_later(f.profile);
        previous = f.get();
        ASSERT_TRUE(previous);
        c.replace(f);
        ASSERT_FALSE(HasFatalFailure());
        const auto updated = f.get();
        ASSERT_TRUE(updated);
        EXPECT_NE(updated, previous);
        expect_lut_holds(updated->transform_slot(0), profile_test::over_lut());
        expect_lut_holds(updated->transform_slot(2), profile_test::under_lut());
        EXPECT_EQ(f.get(), updated);
        EXPECT_EQ(f.cache.size(), 1u);
    }

    LogCapture log;
    vorlance::testing::write_text(f.profile, "not a profile");
    EXPECT_FALSE(f.get());
    EXPECT_EQ(f.cache.size(), 0u);
    EXPECT_EQ(log.containing(" **********  Film Profile Cache error: ").size(), 1u);
}

TEST(FilmProfileCache, EmptyPathIsSilentAndAMissingFileIsLoggedOnce) {
    FilmCacheFixture f;
    LogCapture log;
    EXPECT_FALSE(f.cache.get(test::queue(), "", f.cache_dir.string(), f.key, f.space, CLut::lut_3d));
    EXPECT_TRUE(log.lines().empty());

    // A host asks at every frame: the missing file is logged the first time.
    const std::string line = " **********  Film Profile Cache error: file " + f.profile.string() + " not found";
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(f.get());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].is_error);
    EXPECT_EQ(log.lines()[0].text, line);

    // A file deleted after its profile was cached is not served any more,
    // and, since it was had in between, its loss is news and logged.
    f.write(FilmCacheFixture::images(3));
    ASSERT_TRUE(f.get());
    fs::remove(f.profile);
    log.clear();
    EXPECT_FALSE(f.get());
    EXPECT_FALSE(f.get());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, line);
    EXPECT_EQ(f.cache.size(), 1u);
}

TEST(FilmProfileCache, AFailedLoadIsLoggedOnceNotCachedAndRetried) {
    struct Case {
        const char* name;
        std::function<void(FilmCacheFixture&)> spoil;
        const char* message;  // a part of the logged error
    };
    const Case cases[] = {
        {"a payload that is no image",
         [](FilmCacheFixture& f) {
             f.write({FilmCacheFixture::images(1)[0], Bytes{'n', 'o', 'p', 'e'}});
         },
         ""},
        {"a LUT image that is no square LUT",
         [](FilmCacheFixture& f) {
             f.write({fixtures::square_lut_png(2), plain_png()});
         },
         "A square LUT image must be"},
        {"a packet that does not parse",
         [](FilmCacheFixture& f) { vorlance::testing::write_text(f.profile, "<x:xmpmeta><rdf:RDF"); },
         "could not be parsed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilmCacheFixture f;
        c.spoil(f);
        LogCapture log;
        EXPECT_FALSE(f.get());
        EXPECT_FALSE(f.get());
        // Tried at every call, logged at the first.
        const auto errors = log.containing(" **********  Film Profile Cache error: ");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].text.find(c.message), std::string::npos) << errors[0].text;
        EXPECT_EQ(f.cache.size(), 0u);

        // Mended in place, the profile loads at the next call.
        f.write(FilmCacheFixture::images(3));
        vorlance::testing::touch_later(f.profile);
        const auto profile = f.get();
        ASSERT_TRUE(profile);
        EXPECT_TRUE(profile->has_exposure_luts());
        EXPECT_EQ(f.cache.size(), 1u);
    }
}

TEST(FilmProfileCache, ProfilesWithFewerLutsAreCachedWithEmptySlots) {
    for (const size_t count : {0u, 1u, 2u}) {
        SCOPED_TRACE(count);
        FilmCacheFixture f;
        f.write(FilmCacheFixture::images(count));
        const auto profile = f.get();
        ASSERT_TRUE(profile);
        EXPECT_FALSE(profile->has_exposure_luts());
        for (size_t i = 0; i < FilmProfile::slot_count; ++i) EXPECT_EQ(bool(profile->transform_slot(i)), i < count);
        EXPECT_EQ(f.get(), profile);
    }
}

TEST(FilmProfileCache, LoadLutsFillsFourSlotsAtMostAndStopsAtABadImage) {
    const auto images = FilmCacheFixture::images(5);
    MlutXmpFile five{"", "", {}, images};
    auto profile = make_film_profile(test::queue(), CLut::lut_3d, StreamSpace{}, CLut::lut_3d);
    EXPECT_FALSE(profile->load_luts(five));
    for (size_t i = 0; i < FilmProfile::slot_count; ++i) EXPECT_TRUE(profile->transform_slot(i)) << i;
    expect_lut_holds(profile->transform_slot(3), profile_test::under_lut());

    // A second payload that is empty (its cache file lost, say) fails after
    // the first slot was filled.
    MlutXmpFile broken{"", "", {}, {images[0], {}, images[2]}};
    auto partial = make_film_profile(test::queue(), CLut::lut_3d, StreamSpace{}, CLut::lut_3d);
    EXPECT_TRUE(partial->load_luts(broken));
    EXPECT_TRUE(partial->transform_slot(0));
    EXPECT_FALSE(partial->transform_slot(1));
    EXPECT_FALSE(partial->transform_slot(2));
}

TEST(FilmProfileCache, CallersOnManyThreadsShareOneLoad) {
    FilmCacheFixture f;
    f.write(FilmCacheFixture::images(3));
    LogCapture log;
    std::vector<std::shared_ptr<FilmProfile>> got(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = f.get(); });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(got[0]);
    for (const auto& g : got) EXPECT_EQ(g, got[0]);
    EXPECT_EQ(log.containing("Film Profile Cache load").size(), 1u);
}

}  // namespace
}  // namespace vorlance::film
