// The film profile passes on the backend this test program is linked with:
// a profile file of under, normal and over LUTs applied against the host
// model of those LUTs, the properties of the exposure blend, the print
// media's pass, a pass without a usable profile and the sharing of profiles;
// and the plain LUT kernel beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FilmReference.h"
#include "GpuTest.h"
#include "HostReference.h"
#include "ImageTestSupport.h"
#include "LogCapture.h"
#include "ProfileFixture.h"
#include "ProfileStageTest.h"
#include "ProfileTestSupport.h"
#include "TestDir.h"
#include "vorlance/framework/shaders/shared/FilmProfileParams"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/processor/FilmProfileKernel.h"

namespace vorlance::processor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::LogCapture;

using profile_test::expect_image_near;
using profile_test::floats_of;
using profile_test::texture;

// Values below, inside and above 0 .. 1, with or without specials.
reference::HostImage source_image(bool with_specials) {
    return profile_test::source_image(5, -0.5f, 2.5f, with_specials);
}

// A film profile file in a folder of the test and a state that names it.
struct FilmProfileStage {
    const Bytes& key = profile_test::process_key();
    fs::path dir = vorlance::testing::fresh_test_dir();
    fs::path cache_dir = dir / "cache";
    State state;

    explicit FilmProfileStage(const std::vector<Bytes>& images = luts(), const std::string& name = "film.xmp") {
        fs::create_directories(cache_dir);
        write(images, name);
        refer_to(name);
        state.film.compression_enabled = false;
    }
    static std::vector<Bytes> luts() {
        return {fixtures::square_lut_png(profile_test::under_lut()),
                fixtures::square_lut_png(profile_test::normal_lut()),
                fixtures::square_lut_png(profile_test::over_lut())};
    }
    void write(const std::vector<Bytes>& images, const std::string& name = "film.xmp") {
        profile_test::write_film_profile(dir / name, key, images);
    }
    void refer_to(const std::string& name) {
        for (states::FilmProfile* part : {&state.film, &state.print_options.print_media}) {
            part->profile.id = "test-film";
            part->profile.storage_dir_path = dir.string() + "/";
            part->profile.local_path = name;
            part->profile.cache_dir_path = cache_dir.string();
        }
    }
    std::string path(const std::string& name = "film.xmp") const { return (dir / name).string(); }
};

film_reference::film_profile_settings_t settings_of(const states::FilmProfile& p) {
    return {p.opacity.mapped(), p.iso_index, p.compression_enabled, p.compression_impact.mapped(), p.compensate_paper};
}

// What the pass makes of the source at the destination's size.
template <class PassKernel>
std::vector<float> run(const State& state, const reference::HostImage& source, int width, int height) {
    auto destination = texture(width, height);
    PassKernel kernel(test::queue(), state, texture(source.width, source.height, &source.rgba), destination, true, "");
    kernel.process();
    return floats_of(destination);
}

std::vector<float> reference_of(const states::FilmProfile& part, const reference::HostImage& source, int width,
                                int height) {
    static const auto under = profile_test::host_lut(profile_test::under_lut());
    static const auto normal = profile_test::host_lut(profile_test::normal_lut());
    static const auto over = profile_test::host_lut(profile_test::over_lut());
    return film_reference::film_profile(source, width, height, under, normal, over, settings_of(part));
}

TEST(FilmProfile, MatchesTheHostModelOfItsLuts) {
    FilmProfileStage stage;
    struct Row {
        float iso_index;
        float opacity;  // slider value, 0 .. 100
        bool compression;
        float impact;  // slider value, 0 .. 100
        bool paper;
    };
    const Row rows[] = {
        {0.0f, 100, false, 100, false}, {-1.0f, 100, false, 100, false}, {1.0f, 100, false, 100, false},
        {-0.5f, 70, true, 100, false},  {0.5f, 100, true, 60, true},     {-2.0f, 40, false, 100, true},
        {2.0f, 100, true, 30, true},    {0.25f, 0, true, 100, false},
    };
    const auto specials = source_image(true);
    const auto plain = source_image(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "iso " << row.iso_index << " opacity " << row.opacity << " compression "
                                          << row.compression << " impact " << row.impact << " paper " << row.paper);
        states::FilmProfile& film = stage.state.film;
        film.iso_index = row.iso_index;
        film.opacity.value = row.opacity;
        film.compression_enabled = row.compression;
        film.compression_impact.value = row.impact;
        film.compensate_paper = row.paper;
        // The filtered-read bound of the backend (ProfileFixture.h); a
        // resampled read may move by 1e-5 first (the pass kernel's bound),
        // which the LUTs and the curves steepen by up to about 3.
        const float tolerance = profile_test::film_tolerance(test::is_cuda());
        expect_image_near(run<FilmProfileKernel>(stage.state, specials, 37, 23), reference_of(film, specials, 37, 23),
                          tolerance);
        expect_image_near(run<FilmProfileKernel>(stage.state, plain, 80, 50), reference_of(film, plain, 80, 50),
                          tolerance + 3e-5f);
    }
}

TEST(FilmProfile, TheExposureBlendTakesOnlyTheLutOnItsSide) {
    // Two profiles that differ in one LUT only: the other side of the
    // exposure never sees the difference.
    const auto luts = FilmProfileStage::luts();
    const Bytes other = fixtures::square_lut_png(profile_test::camera_lut());
    FilmProfileStage stage;
    stage.write({other, luts[1], luts[2]}, "other_under.xmp");
    stage.write({luts[0], luts[1], other}, "other_over.xmp");
    const auto source = source_image(false);
    auto image = [&](const std::string& name, float iso) {
        stage.refer_to(name);
        stage.state.film.iso_index = iso;
        return run<FilmProfileKernel>(stage.state, source, 37, 23);
    };
    for (const float iso : {0.5f, 1.0f, 3.0f}) EXPECT_EQ(image("other_under.xmp", iso), image("film.xmp", iso)) << iso;
    for (const float iso : {0.0f, -0.5f, -1.0f}) EXPECT_EQ(image("other_over.xmp", iso), image("film.xmp", iso)) << iso;
    EXPECT_NE(image("other_under.xmp", -1.0f), image("film.xmp", -1.0f));
    EXPECT_NE(image("other_over.xmp", 1.0f), image("film.xmp", 1.0f));

    // At 0 stops the normal LUT alone; the weights at half and one stop.
    EXPECT_FLOAT_EQ(FilmBaseProfileKernel::mixing_opacity(0.0f), 1.0f);
    EXPECT_NEAR(1.0f - FilmBaseProfileKernel::mixing_opacity(-0.5f), 0.3935f, 1e-4f);
    EXPECT_NEAR(1.0f - FilmBaseProfileKernel::mixing_opacity(1.0f), 0.8647f, 1e-4f);
}

TEST(FilmProfile, OpacityZeroReturnsTheInputAndPaperCompensationStaysInRange) {
    FilmProfileStage stage;
    const auto source = source_image(false);
    stage.state.film.opacity.value = 0;
    const auto image = run<FilmProfileKernel>(stage.state, source, 37, 23);
    EXPECT_EQ(image, source.rgba);

    stage.state.film.opacity.value = 100;
    stage.state.film.compensate_paper = true;
    const auto compensated = run<FilmProfileKernel>(stage.state, source, 37, 23);
    for (size_t i = 0; i < compensated.size(); ++i) {
        if (i % 4 == 3) {
            EXPECT_EQ(compensated[i], source.rgba[i]);
        } else {
            ASSERT_GE(compensated[i], 0.0f) << i;
            ASSERT_LE(compensated[i], 1.0f) << i;
        }
    }
}

TEST(FilmProfile, ThePrintMediaPassNeverCompresses) {
    FilmProfileStage stage;
    stage.state.print_options.print_media.compression_enabled = true;
    stage.state.print_options.print_media.iso_index = -0.5f;
    stage.state.film = stage.state.print_options.print_media;
    stage.state.film.compression_enabled = false;
    const auto source = source_image(false);
    const auto printed = run<FilmPrintProfileKernel>(stage.state, source, 37, 23);
    EXPECT_EQ(printed, run<FilmProfileKernel>(stage.state, source, 37, 23));

    FilmPrintProfileKernel kernel(test::queue(), stage.state, nullptr, nullptr, true, "");
    EXPECT_FALSE(kernel.get_profile().compression_enabled);
    kernel.update(stage.state);
    EXPECT_FALSE(kernel.get_profile().compression_enabled);
    EXPECT_EQ(kernel.get_name(), "kernel_vorlance_film_profile");
}

TEST(FilmProfile, WithoutAUsableProfileThePassIsACopy) {
    FilmProfileStage stage;
    const auto source = source_image(true);
    const std::string not_found =
        " **********  Film Profile Cache error: file " + stage.path("gone.xmp") + " not found";
    LogCapture log;

    // No reference at all: a copy, and nothing to report.
    State none = stage.state;
    none.film.profile = states::CLutFile();
    expect_image_near(run<FilmProfileKernel>(none, source, 37, 23), source.rgba, 0.0f);
    EXPECT_TRUE(log.lines().empty());

    // A missing file: a copy, and one line however often the pass is updated
    // (a host updates it at every frame) and runs.
    stage.refer_to("gone.xmp");
    auto destination = texture(37, 23);
    FilmProfileKernel kernel(test::queue(), stage.state, texture(37, 23, &source.rgba), destination, true, "");
    EXPECT_FALSE(kernel.get_film_profile());
    kernel.process();
    kernel.process();
    expect_image_near(floats_of(destination), source.rgba, 0.0f);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, not_found);
    kernel.update(stage.state);
    EXPECT_EQ(log.containing(not_found).size(), 1u);

    // A profile of two LUTs: cached, but the pass needs three.
    const auto luts = FilmProfileStage::luts();
    stage.write({luts[0], luts[1]}, "two.xmp");
    stage.refer_to("two.xmp");
    kernel.update(stage.state);
    ASSERT_TRUE(kernel.get_film_profile());
    EXPECT_FALSE(kernel.get_film_profile()->lut(2));
    kernel.process();
    expect_image_near(floats_of(destination), source.rgba, 0.0f);

    // An unreadable profile: a copy, logged, and tried again at the next
    // update, which finds it mended.
    stage.write({luts[0], Bytes{'b', 'a', 'd'}, luts[2]}, "mended.xmp");
    stage.refer_to("mended.xmp");
    log.clear();
    kernel.update(stage.state);
    EXPECT_FALSE(kernel.get_film_profile());
    EXPECT_EQ(log.containing(" **********  Film Profile Cache error: ").size(), 1u);
    kernel.process();
    expect_image_near(floats_of(destination), source.rgba, 0.0f);
    stage.write(luts, "mended.xmp");
    vorlance::testing::touch_later(stage.dir / "mended.xmp");
    kernel.update(stage.state);
    ASSERT_TRUE(kernel.get_film_profile());
    kernel.process();
    expect_image_near(floats_of(destination), reference_of(stage.state.film, source, 37, 23),
                      profile_test::film_tolerance(test::is_cuda()));
}

TEST(FilmProfile, PassesOnOneQueueShareTheProfileOfTheirFileAndSpace) {
    FilmProfileStage stage;
    FilmProfileKernel first(test::queue(), stage.state, nullptr, nullptr, true, "");
    FilmProfileKernel second(test::queue(), stage.state, nullptr, nullptr, true, "");
    FilmPrintProfileKernel print(test::queue(), stage.state, nullptr, nullptr, true, "");
    ASSERT_TRUE(first.get_film_profile());
    EXPECT_EQ(second.get_film_profile(), first.get_film_profile());
    EXPECT_EQ(print.get_film_profile(), first.get_film_profile());

    FilmProfileKernel other_queue(test::fresh_queue(), stage.state, nullptr, nullptr, true, "");
    State other_space_state = stage.state;
    other_space_state.input.space.id = "arri_logc";
    FilmProfileKernel other_space(test::queue(), other_space_state, nullptr, nullptr, true, "");
    ASSERT_TRUE(other_queue.get_film_profile());
    ASSERT_TRUE(other_space.get_film_profile());
    EXPECT_NE(other_queue.get_film_profile(), first.get_film_profile());
    EXPECT_NE(other_space.get_film_profile(), first.get_film_profile());

    // An update to another space lets go of the first profile's object.
    second.update(other_space_state);
    EXPECT_EQ(second.get_film_profile(), other_space.get_film_profile());
}

// The plain LUT kernel of the film profile's device code: one 3D LUT (the
// normal LUT of the fixture, as a 3D texture of floats) read as the profile
// stages read theirs and mixed with the input by an impact, through a Kernel
// made by name as nothing in the film chain runs it.
TEST(ColorDeepTransform, IsThePlainLookupOfItsLutMixedByItsImpact) {
    const film_reference::HostLut lut = profile_test::host_lut(profile_test::normal_lut());
    std::vector<float> entries;
    for (const auto& e : lut.entries) entries.insert(entries.end(), {float(e[0]), float(e[1]), float(e[2]), 1.0f});
    TextureDesc desc = test::texture_desc(lut.n, lut.n, lut.n, TextureDesc::rgba32float);
    desc.type = TextureDesc::i3d;
    const auto lut_texture = TextureHolder::Make(test::queue(), desc, entries.data());

    // An impact of 0 keeps the input, 1 is the LUT's colour, and the mix
    // goes on beyond it. The specials (NaN, infinities, 1e30) at the
    // source's size, a resampled source without them.
    for (const float impact : {0.0f, 0.4f, 1.0f, 1.5f}) {
        for (const auto& [width, height] : {std::pair{37, 23}, std::pair{50, 30}}) {
            SCOPED_TRACE(::testing::Message() << "impact " << impact << " to " << width << " x " << height);
            const auto source = source_image(width == 37);
            auto destination = texture(width, height);
            auto kernel =
                std::make_shared<Kernel>(test::queue(), "kernel_color_deep_transform",
                                         texture(source.width, source.height, &source.rgba), destination, true, "");
            kernel->setup_handler = [&](CommandEncoder& encoder) {
                encoder.set(lut_texture, VRLN_ColorDeepTransform_lut);
                encoder.set(impact, VRLN_ColorDeepTransform_impact);
                return CommandEncoder::Size{};
            };
            kernel->process();
            const auto expected =
                film_reference::profile_stage_image(source, width, height, [&](const std::array<float, 4>& in) {
                    const auto read = lut.read({in[0], in[1], in[2]});
                    std::array<float, 4> out{0.0f, 0.0f, 0.0f, in[3]};
                    for (int c = 0; c < 3; ++c) out[c] = float(film_reference::mix(in[c], read[c], impact));
                    return out;
                });
            // The filtered read's bound, scaled by the impact; relative to
            // values above 1 (the mix of 1e30 in single precision). A
            // resampled read may move by 1e-5 first (the pass kernel's
            // bound), which the LUT steepens by up to about 3.
            const float tolerance = std::max(1.0f, impact) * profile_test::camera_tolerance(test::is_cuda()) +
                                    (width == 37 ? 0.0f : 1e-5f * (1.0f + 3.0f * impact));
            test::expect_image(floats_of(destination), std::vector<double>(expected.begin(), expected.end()),
                               tolerance);
        }
    }
}

}  // namespace
}  // namespace vorlance::processor
