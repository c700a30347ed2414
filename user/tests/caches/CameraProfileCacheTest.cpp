// The camera profile cache on the backend this test program is linked with:
// the LUT it builds from a profile file, one object per key, what it logs and
// what it does not cache.
#include "vorlance/user/caches/CameraProfileCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GpuTest.h"
#include "LogCapture.h"
#include "ProfileFixture.h"
#include "ProfileTestSupport.h"
#include "TestDir.h"

namespace vorlance::camera {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::LogCapture;

struct CameraCacheFixture {
    fs::path dir = vorlance::testing::fresh_test_dir();
    Bytes key = vorlance::testing::generated_profile_key(dir);
    fs::path profile = dir / "LUTs" / "camera" / "alexa.xmp";
    fs::path cache_dir = dir / "LUTs" / "camera" / "cache";
    StreamSpace space;
    CameraProfileCache cache;

    CameraCacheFixture() {
        fs::create_directories(cache_dir);
        space.id = "arri_logc";
        space.type = 30;
    }
    void write(const Bytes& image) { profile_test::write_camera_profile(profile, key, image); }
    void write() { write(fixtures::square_lut_png(profile_test::camera_lut())); }
    std::shared_ptr<CameraProfile> get(const void* queue = test::queue(), int32_t kind = CLut::lut_3d) {
        return cache.get(queue, profile.string(), cache_dir.string(), key, space, kind);
    }
};

// Two camera profile texts of one length with these LUT images: the shorter
// one's caption is longer by the difference.
std::pair<std::string, std::string> same_size_profiles(const Bytes& key, const Bytes& first, const Bytes& second) {
    const auto text = [&](const Bytes& image, size_t padding) {
        fixtures::profile_fixture_t fixture{
            fixtures::ProfileKind::camera,
            {{"nsid", "test-camera", {}}, {"nscaption", "Camera" + std::string(padding, 'x'), {}}},
            {{image, {}}}};
        return fixtures::make_profile_xmp(fixture, key);
    };
    std::string a = text(first, 0), b = text(second, 0);
    if (a.size() < b.size()) a = text(first, b.size() - a.size());
    if (b.size() < a.size()) b = text(second, a.size() - b.size());
    return {a, b};
}

TEST(CameraProfileCache, BuildsTheFilesLutAsA3DLut) {
    CameraCacheFixture f;
    f.write();
    const auto profile = f.get();
    ASSERT_TRUE(profile);
    const auto& lut = profile->transform_slot();
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->get_lut_type(), CLut::lut_3d);
    ASSERT_EQ(lut->get_lut_size(), 16u);
    EXPECT_EQ(lut->get_tag(), CLut::lut_3d);
    EXPECT_EQ(lut->get_space().id, "arri_logc");
    std::vector<float> texels;
    ASSERT_FALSE(lut->get_texture()->get_bytes(texels));
    const auto lattice = profile_test::host_lut(profile_test::camera_lut());
    ASSERT_EQ(texels.size(), lattice.entries.size() * 4);
    for (size_t i = 0; i < lattice.entries.size(); ++i) {
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(texels[i * 4 + c], lattice.entries[i][c], 2e-6) << "entry " << i;
    }
}

TEST(CameraProfileCache, OneProfilePerFileSpaceQueueAndKind) {
    CameraCacheFixture f;
    f.write();
    const auto first = f.get();
    ASSERT_TRUE(first);
    EXPECT_EQ(f.get(), first);
    const auto on_other_queue = f.get(test::fresh_queue());
    ASSERT_TRUE(on_other_queue);
    EXPECT_NE(on_other_queue, first);
    EXPECT_NE(on_other_queue->transform_slot()->get_texture(), first->transform_slot()->get_texture());
    f.space.id = "sony_slog3";
    EXPECT_NE(f.get(), first);
    EXPECT_EQ(f.cache.size(), 3u);
}

// A queue's release notice drops its profiles: the queue made again, perhaps
// at the same address, builds its own, whose LUT holds the file's values.
TEST(CameraProfileCache, AReleasedQueuesProfilesGoAndTheNextQueueBuildsItsOwn) {
    CameraCacheFixture f;
    f.write();
    test::OwnQueue own;
    const auto kept = f.get();  // another queue's profile stays
    auto first = f.get(own.get());
    ASSERT_TRUE(first);
    std::vector<float> texels;
    ASSERT_FALSE(first->transform_slot()->get_texture()->get_bytes(texels));
    first.reset();
    EXPECT_EQ(f.cache.size(), 2u);

    own.remake();
    EXPECT_EQ(f.cache.size(), 1u);
    EXPECT_EQ(f.get(), kept);
    const auto second = f.get(own.get());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->transform_slot()->get_texture()->get_command_queue(), own.get());
    std::vector<float> again;
    ASSERT_FALSE(second->transform_slot()->get_texture()->get_bytes(again));
    EXPECT_EQ(again, texels);
    EXPECT_EQ(f.cache.size(), 2u);
}

TEST(CameraProfileCache, EmptyPathMissingFileAndUnusableProfiles) {
    CameraCacheFixture f;
    LogCapture log;
    EXPECT_FALSE(f.cache.get(test::queue(), "", f.cache_dir.string(), f.key, f.space, CLut::lut_3d));
    EXPECT_TRUE(log.lines().empty());

    // A host asks at every frame: each failure is logged the first time.
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(f.get());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].is_error);
    EXPECT_EQ(log.lines()[0].text,
              " **********  Camera Profile Cache error: file " + f.profile.string() + " not found");

    // A payload that is no image, and a profile without a LUT item: logged
    // once, nothing cached, and a mended file loads at the next call.
    for (const bool with_item : {true, false}) {
        SCOPED_TRACE(with_item ? "no image" : "no LUT item");
        if (with_item) {
            f.write(Bytes{'n', 'o', 'p', 'e'});
        } else {
            fixtures::profile_fixture_t empty{fixtures::ProfileKind::camera, {{"nsid", "empty", {}}}, {}};
            vorlance::testing::write_text(f.profile, fixtures::make_profile_xmp(empty, f.key));
        }
        log.clear();
        EXPECT_FALSE(f.get());
        EXPECT_FALSE(f.get());
        EXPECT_EQ(log.containing(" **********  Camera Profile Cache error: ").size(), 1u);
        EXPECT_EQ(f.cache.size(), 0u);
    }
    f.write();
    vorlance::testing::touch_later(f.profile);
    const auto mended = f.get();
    ASSERT_TRUE(mended);
    EXPECT_TRUE(mended->transform_slot());
}

// An update of the profile under its path is read again, also one that has
// the old file's size and modification time (copied over it by cp -p,
// extracted over it from an archive); the entry it replaces is not served any
// more.
TEST(CameraProfileCache, AProfileFileReplacedUnderItsPathIsReadAgain) {
    CameraCacheFixture f;
    f.write();
    const auto original = f.get();
    ASSERT_TRUE(original);

    f.write(fixtures::square_lut_png(2));
    const auto updated = f.get();
    ASSERT_TRUE(updated);
    EXPECT_NE(updated, original);
    EXPECT_EQ(updated->transform_slot()->get_lut_size(), 4u);
    EXPECT_EQ(f.get(), updated);
    EXPECT_EQ(f.cache.size(), 1u);

    for (const auto tool : {vorlance::testing::KeptTimeTool::cp_p, vorlance::testing::KeptTimeTool::tar}) {
        SCOPED_TRACE(vorlance::testing::tool_name(tool));
        const auto [before, after] = same_size_profiles(f.key, fixtures::square_lut_png(profile_test::camera_lut()),
                                                        fixtures::square_lut_png(2));
        vorlance::testing::write_text(f.profile, before);
        const auto first = f.get();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->transform_slot()->get_lut_size(), 16u);
        ASSERT_NO_FATAL_FAILURE(vorlance::testing::replace_keeping_time(f.profile, after, tool));
        const auto replaced = f.get();
        ASSERT_TRUE(replaced);
        EXPECT_NE(replaced, first);
        EXPECT_EQ(replaced->transform_slot()->get_lut_size(), 4u);
        EXPECT_EQ(f.get(), replaced);
    }
}

}  // namespace
}  // namespace vorlance::camera
