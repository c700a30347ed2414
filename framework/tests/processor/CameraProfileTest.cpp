// The camera profile pass on the backend this test program is linked with:
// a camera profile file applied against the host model of its LUT, the
// mirrored read beyond 0 .. 1, a pass without a usable profile and the
// sharing of profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FilmReference.h"
#include "GpuTest.h"
#include "HostReference.h"
#include "LogCapture.h"
#include "ProfileFixture.h"
#include "ProfileStageTest.h"
#include "ProfileTestSupport.h"
#include "TestDir.h"
#include "vorlance/processor/CameraProfileKernel.h"

namespace vorlance::processor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::LogCapture;

using profile_test::expect_image_near;
using profile_test::floats_of;
using profile_test::texture;

// A camera profile file in a folder of the test and a camera state that names it.
struct CameraProfileStage {
    const Bytes& key = profile_test::process_key();
    fs::path dir = vorlance::testing::fresh_test_dir();
    State state;

    CameraProfileStage() {
        profile_test::write_camera_profile(dir / "camera.xmp", key,
                                           fixtures::square_lut_png(profile_test::camera_lut()));
        state.input.space.id = "arri_logc";
        state.input.space.type = states::VRLN_Camera;
        states::CLutFile& profile = state.input.camera.profile;
        profile.id = "test-camera";
        profile.storage_dir_path = dir.string() + "/";
        profile.local_path = "camera.xmp";
        profile.cache_dir_path = (dir / "cache").string();
        fs::create_directories(dir / "cache");
    }
};

std::vector<float> run(const State& state, const std::vector<float>& source, int source_width, int source_height,
                       int width, int height) {
    auto destination = texture(width, height);
    CameraProfileKernel kernel(test::queue(), state, texture(source_width, source_height, &source), destination, true,
                               "");
    kernel.process();
    return floats_of(destination);
}

TEST(CameraProfile, MatchesTheHostModelOfItsLut) {
    CameraProfileStage stage;
    const auto lut = profile_test::host_lut(profile_test::camera_lut());
    const auto source = profile_test::source_image(9, -1.0f, 3.0f, true);
    // The filtered-read bound of the backend (ProfileFixture.h).
    const float tolerance = profile_test::camera_tolerance(test::is_cuda());
    expect_image_near(run(stage.state, source.rgba, 37, 23, 37, 23),
                      film_reference::camera_profile(source, 37, 23, lut), tolerance);

    // Resampled first (no specials: a bilinear read spreads them): a read
    // may move by 1e-5 (the pass kernel's bound), which the LUT steepens by
    // up to about 2.
    const auto plain = profile_test::source_image(10, -0.2f, 1.4f, false);
    expect_image_near(run(stage.state, plain.rgba, 37, 23, 80, 50), film_reference::camera_profile(plain, 80, 50, lut),
                      tolerance + 3e-5f);
}

TEST(CameraProfile, ReadsBeyondTheTableMirroredAndKeepsAlpha) {
    CameraProfileStage stage;
    // 1.2 reads the table at 0.8, -0.3 at 0.3, 2.6 at 0.6; alpha of any value stays.
    const std::vector<float> beyond = {1.2f, -0.3f, 2.6f, 7.0f, 0.8f, 0.3f, 0.6f, -2.0f};
    const auto image = run(stage.state, beyond, 2, 1, 2, 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(image[c], image[4 + c], profile_test::camera_tolerance(test::is_cuda())) << c;
    EXPECT_EQ(image[3], 7.0f);
    EXPECT_EQ(image[7], -2.0f);
}

TEST(CameraProfile, WithoutAUsableProfileThePassIsACopy) {
    CameraProfileStage stage;
    reference::HostImage source = reference::HostImage::make(16, 9, 3);
    source.rgba[3] = std::numeric_limits<float>::quiet_NaN();
    source.rgba[4] = 5.0f;
    LogCapture log;

    State none = stage.state;
    none.input.camera.profile = states::CLutFile();
    expect_image_near(run(none, source.rgba, 16, 9, 16, 9), source.rgba, 0.0f);
    EXPECT_TRUE(log.lines().empty());

    State missing = stage.state;
    missing.input.camera.profile.local_path = "gone.xmp";
    auto destination = texture(16, 9);
    CameraProfileKernel kernel(test::queue(), missing, texture(16, 9, &source.rgba), destination, true, "");
    EXPECT_FALSE(kernel.get_profile());
    kernel.process();
    kernel.process();
    expect_image_near(floats_of(destination), source.rgba, 0.0f);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text,
              " **********  Camera Profile Cache error: file " + (stage.dir / "gone.xmp").string() + " not found");

    // The same kernel with the profile's file named picks it up at its next update.
    kernel.update(stage.state);
    ASSERT_TRUE(kernel.get_profile());
    EXPECT_EQ(kernel.get_state().input.camera.profile.local_path, "camera.xmp");
    kernel.process();
    EXPECT_NE(floats_of(destination), source.rgba);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(CameraProfile, PassesOnOneQueueShareTheProfileOfTheirFileAndSpace) {
    CameraProfileStage stage;
    CameraProfileKernel first(test::queue(), stage.state, nullptr, nullptr, true, "");
    CameraProfileKernel second(test::queue(), stage.state, nullptr, nullptr, true, "");
    CameraProfileKernel elsewhere(test::fresh_queue(), stage.state, nullptr, nullptr, true, "");
    ASSERT_TRUE(first.get_profile());
    EXPECT_EQ(second.get_profile(), first.get_profile());
    ASSERT_TRUE(elsewhere.get_profile());
    EXPECT_NE(elsewhere.get_profile(), first.get_profile());
    EXPECT_EQ(first.get_name(), "kernel_vorlance_camera_profile");
}

}  // namespace
}  // namespace vorlance::processor
