// The stream transform on the backend this test program is linked with: its
// function stages and LUT step against their host reference, the ACEScct
// shadow rule over the compiled-in tables, and the stream LUT cache.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FilmReference.h"
#include "FilmStageTest.h"
#include "vorlance/colorspace/StreamInput.h"
#include "vorlance/processor/StreamTransform.h"

namespace vorlance::processor {
namespace {

using film_reference::StreamArgs;
using film_test::texture;

// A Rec.709-like gamma stage and a Cineon-like log stage.
states::GammaParams gamma_stage() {
    states::GammaParams g;
    g.enabled = 1;
    g.base = 0.45f;
    g.lin_side_break = 0.018f;
    g.lin_side_coeff = 4.5f;
    g.lin_side_offset = 0.099f;
    g.lin_side_slope = 1.099f;
    g.gamma_side_break = 0.081f;
    return g;
}
states::LogParams log_stage() {
    states::LogParams l;
    l.enabled = 1;
    l.base = 10.0f;
    l.log_side_slope = 0.6f;
    l.log_side_offset = 0.68f;
    l.lin_side_slope = 1.0f;
    l.lin_side_offset = 0.0108f;
    l.lin_side_break = 0.01f;
    l.log_side_break = 0.15f;
    l.linear_slope = 4.0f;
    l.linear_offset = 0.1f;
    l.log2_base = std::log2(10.0f);
    return l;
}

film_reference::GammaStage gamma_of(const states::GammaParams& g) {
    return {g.enabled != 0,    g.base,           g.lin_side_break,  g.lin_side_coeff,
            g.lin_side_offset, g.lin_side_slope, g.gamma_side_break};
}
film_reference::LogStage log_of(const states::LogParams& l) {
    return {l.enabled != 0,    l.base,           l.log_side_slope, l.log_side_offset, l.lin_side_slope,
            l.lin_side_offset, l.lin_side_break, l.log_side_break, l.linear_slope,    l.linear_offset,
            l.log2_base};
}

// A 5^3 table that is not its own identity: each channel bent and mixed a
// little with the next, red fastest.
std::vector<float> bent_table(uint32_t n) {
    std::vector<float> values;
    for (uint32_t b = 0; b < n; ++b)
        for (uint32_t g = 0; g < n; ++g)
            for (uint32_t r = 0; r < n; ++r) {
                const float x = float(r) / (n - 1), y = float(g) / (n - 1), z = float(b) / (n - 1);
                values.insert(values.end(), {x * x * 0.9f + 0.1f * y, std::sqrt(y) * 0.8f + 0.2f * z,
                                             0.5f * z + 0.5f * z * z - 0.05f * x, 0.25f});
            }
    return values;
}

states::StreamSpace space_with(bool function, bool lut, const std::string& id) {
    static const std::vector<float> forward = bent_table(5);
    static const std::vector<float> inverse = bent_table(4);
    states::StreamSpace space;
    space.id = id;
    space.name = "Test space " + id;
    if (function) {
        space.transform_func.is_identity = false;
        space.transform_func.cs_params.gamma = gamma_stage();
        space.transform_func.cs_params.log = log_stage();
    }
    if (lut) {
        space.transform_lut.is_identity = false;
        space.transform_lut.forward = {1, 5, 4, forward.data()};
        space.transform_lut.inverse = {1, 4, 4, inverse.data()};
    }
    return space;
}

reference::HostVolume volume_of(const states::LutParams& lut) {
    const int n = static_cast<int>(lut.size);
    return {n, n, n, std::vector<float>(lut.data, lut.data + lut.float_count())};
}

// What a LUT read may differ by between the host and a backend: on CUDA the
// filter weights have 8 fractional bits, so a coordinate one unit in the last
// place away from a rounding boundary may take the neighbouring weight: 1/256
// of the largest step between neighbouring entries. Elsewhere nothing.
float lut_read_tolerance(const reference::HostVolume& lut) {
    if (!test::is_cuda()) return 0.0f;
    float step = 0.0f;
    for (int z = 0; z < lut.depth; ++z)
        for (int y = 0; y < lut.height; ++y)
            for (int x = 0; x < lut.width; ++x) {
                const auto t = lut.texel(x, y, z);
                const int next[3][3] = {{std::min(x + 1, lut.width - 1), y, z},
                                        {x, std::min(y + 1, lut.height - 1), z},
                                        {x, y, std::min(z + 1, lut.depth - 1)}};
                for (const auto& n : next) {
                    const auto u = lut.texel(n[0], n[1], n[2]);
                    for (int c = 0; c < 3; ++c) step = std::max(step, std::fabs(u[c] - t[c]));
                }
            }
    return step / 256.0f;
}

StreamArgs args_of(const states::StreamSpace& space, VRLN_TransformDirection direction, float impact,
                   const reference::HostVolume* lut) {
    const bool forward = direction == VRLN_Forward;
    const states::LutParams& table = forward ? space.transform_lut.forward : space.transform_lut.inverse;
    const bool lut_on = table.enabled != 0 && direction != VRLN_None && (!forward || !space.transform_lut.is_identity);
    return {gamma_of(space.transform_func.cs_params.gamma),
            log_of(space.transform_func.cs_params.log),
            forward,
            lut_on,
            !space.transform_func.is_identity,
            space.id == "aces_cct_ap1",
            impact,
            lut,
            test::is_cuda()};
}

std::vector<float> transformed(const reference::HostImage& image, int width, int height,
                               const states::StreamSpace& space, VRLN_TransformDirection direction, float impact,
                               const void* queue = test::queue()) {
    auto destination = texture(width, height);
    StreamTransform kernel(queue, texture(image.width, image.height, &image.rgba), destination, space, direction,
                           impact, true, "");
    kernel.process();
    return film_test::floats_of(destination);
}

// Positive values of a test image, for the gamma and log stages (whose powers
// of negative values are NaN, as the device's pow gives them).
reference::HostImage positive_image(int width, int height, uint32_t seed) {
    reference::HostImage image = reference::HostImage::make(width, height, seed);
    for (float& v : image.rgba) v = v * 1.1f + 0.001f;
    return image;
}

TEST(StreamTransform, MatchesItsHostReference) {
    const auto image = positive_image(37, 23, 31);
    struct Case {
        bool function, lut;
        VRLN_TransformDirection direction;
        float impact;
    };
    const Case cases[] = {
        {true, false, VRLN_Forward, 1.0f}, {true, false, VRLN_Inverse, 1.0f}, {false, true, VRLN_Forward, 1.0f},
        {false, true, VRLN_Inverse, 0.7f}, {true, true, VRLN_Forward, 0.5f},  {true, true, VRLN_Inverse, 1.0f},
        {true, true, VRLN_None, 1.0f},
    };
    for (const Case& c : cases) {
        const auto space = space_with(c.function, c.lut, "test_reference");
        const auto forward = volume_of(space.transform_lut.forward);
        const auto inverse = volume_of(space.transform_lut.inverse);
        const StreamArgs args =
            args_of(space, c.direction, c.impact, c.direction == VRLN_Forward ? &forward : &inverse);
        for (const auto& [width, height] : {std::pair{37, 23}, std::pair{48, 30}}) {
            const auto expected = film_reference::apply(
                image, width, height, [&](const auto& t) { return film_reference::stream_transform(t, args); });
            // Single precision through a power or an exponential and a
            // trilinear read; a resampled read may differ by 1e-5.
            const float lut_tolerance = args.lut_enabled ? lut_read_tolerance(*args.lut) : 0.0f;
            film_test::expect_image_near(transformed(image, width, height, space, c.direction, c.impact), expected,
                                         (width == 37 ? 2e-5f : 5e-5f) + lut_tolerance,
                                         std::string(c.function ? "function " : "") + (c.lut ? "lut " : "") +
                                             "direction " + std::to_string(c.direction));
        }
    }
}

TEST(StreamTransform, IdentitySpaceAndImpact) {
    // Identity function, LUTs off: impact 1 passes the input, outside 0 .. 1
    // too; impact 0 gives it clamped. Alpha is always the input's.
    const auto image = film_test::wide_image(13, 7, 37);
    const states::StreamSpace identity;
    for (const auto direction : {VRLN_Forward, VRLN_Inverse}) {
        film_test::expect_image_near(transformed(image, 13, 7, identity, direction, 1.0f), image.rgba, 0.0f);
        const auto clamped = transformed(image, 13, 7, identity, direction, 0.0f);
        for (size_t i = 0; i < clamped.size(); ++i)
            ASSERT_EQ(clamped[i], i % 4 == 3 ? image.rgba[i] : std::clamp(image.rgba[i], 0.0f, 1.0f)) << i;
    }
    // A space with a function and a LUT at impact 0 is the clamped input too.
    const auto clamped = transformed(image, 13, 7, space_with(true, true, "test_impact_0"), VRLN_Inverse, 0.0f);
    for (size_t i = 0; i < clamped.size(); ++i)
        ASSERT_EQ(clamped[i], i % 4 == 3 ? image.rgba[i] : std::clamp(image.rgba[i], 0.0f, 1.0f)) << i;
}

TEST(StreamTransform, ForwardLutDomain) {
    // -0.01 reads the table at coordinate 0 and 1.009 at 1; values beyond
    // read the ends.
    const auto space = space_with(false, true, "test_domain");
    const auto lut = volume_of(space.transform_lut.forward);
    const auto image =
        film_test::row({-0.01f, -0.01f, -0.01f, 1.0f, 1.009f, 1.009f, 1.009f, 1.0f, -0.5f, 3.0f, 0.5f, 1.0f});
    const auto out = transformed(image, 3, 1, space, VRLN_Forward, 1.0f);
    auto read = [&lut](float u, float v, float w) { return film_reference::lut_read(lut, u, v, w, test::is_cuda()); };
    const auto first = read(0, 0, 0), last = read(1, 1, 1), ends = read(0, 1, (0.5f + 0.01f) / 1.019f);
    for (int c = 0; c < 3; ++c) {
        const float tolerance = 1e-5f + lut_read_tolerance(lut);
        EXPECT_NEAR(out[c], first[c], tolerance);
        EXPECT_NEAR(out[4 + c], last[c], tolerance);
        EXPECT_NEAR(out[8 + c], ends[c], tolerance);
    }
    EXPECT_EQ(out[3], 1.0f);  // the table's alpha (0.25) is not taken
}

TEST(StreamTransform, AcesCctShadowsOverTheCompiledInTables) {
    const video::StreamInputPlugin catalogue(video::StreamInputSettings{3, false, true});
    const auto index = catalogue.get_index_by_id("aces_cct_ap1");
    ASSERT_GE(index, 0);
    states::StreamSpace aces = catalogue.get_space(static_cast<size_t>(index));
    states::StreamSpace plain = aces;
    plain.id = "aces_cct";  // the same tables under another id: no shadow rule

    // Values around the break of the ACEScct curve, its black included.
    const std::vector<float> values = {0.0f, 0.0729055341958355f, 0.093874f, 0.12f, 0.155f, 0.16f, 0.4f, 0.9f};
    std::vector<float> rgba;
    for (float v : values) rgba.insert(rgba.end(), {v, v * 0.8f + 0.02f, 0.155251141552511f - v * 0.1f, 1.0f});
    const auto image = film_test::row(rgba);
    const int n = static_cast<int>(values.size());
    for (const auto direction : {VRLN_Inverse, VRLN_Forward}) {
        const auto& table = direction == VRLN_Forward ? aces.transform_lut.forward : aces.transform_lut.inverse;
        const auto lut = volume_of(table);
        for (const auto* space : {&aces, &plain}) {
            const auto expected = film_reference::apply(image, n, 1, [&](const auto& t) {
                return film_reference::stream_transform(t, args_of(*space, direction, 1.0f, &lut));
            });
            film_test::expect_image_near(transformed(image, n, 1, *space, direction, 1.0f), expected,
                                         2e-5f + lut_read_tolerance(lut),
                                         space->id + (direction == VRLN_Forward ? " forward" : " inverse"));
        }
        // The rule changes what an ACEScct value below the break reads
        // (0.12, inverse) and what a forward read gives below it (black).
        const auto with_rule = transformed(image, n, 1, aces, direction, 1.0f);
        const auto without = transformed(image, n, 1, plain, direction, 1.0f);
        const size_t probe = direction == VRLN_Inverse ? 3 * 4 : 0;
        EXPECT_NE(with_rule[probe], without[probe]) << direction;
        EXPECT_EQ(with_rule[n * 4 - 4], without[n * 4 - 4]) << "0.9 is above the break";
    }
    // The inverse lift moves the curve's black onto the table's black: read
    // at 0.093874 without the rule, the same as 0.0729055 with it.
    const auto lifted =
        transformed(film_test::row({0.0729055341958355f, 0.5f, 0.5f, 1.0f}), 1, 1, aces, VRLN_Inverse, 1.0f);
    const auto direct = transformed(film_test::row({0.093874f, 0.5f, 0.5f, 1.0f}), 1, 1, plain, VRLN_Inverse, 1.0f);
    EXPECT_NEAR(lifted[0], direct[0], 1e-5f + lut_read_tolerance(volume_of(aces.transform_lut.inverse)));
}

// A queue's release notice drops its LUTs: the queue made again, perhaps at
// the same address, uploads its own, and the transform on it gives the same
// picture.
TEST(StreamTransform, AReleasedQueuesLutsGoAndTheNextQueueUploadsItsOwn) {
    test::OwnQueue own;
    const auto image = film_test::wide_image(4, 3, 43);
    const auto space = space_with(true, true, "test_release");
    const auto before = stream_lut_cache_count();
    const auto first = transformed(image, 4, 3, space, VRLN_Inverse, 1.0f, own.get());
    transformed(image, 4, 3, space, VRLN_Inverse, 1.0f, test::queue());  // another queue's LUT stays
    EXPECT_EQ(stream_lut_cache_count(), before + 2);

    own.remake();
    EXPECT_EQ(stream_lut_cache_count(), before + 1);
    EXPECT_EQ(transformed(image, 4, 3, space, VRLN_Inverse, 1.0f, own.get()), first);
    EXPECT_EQ(stream_lut_cache_count(), before + 2);
}

TEST(StreamTransform, OneUploadPerQueueSpaceAndDirection) {
    const void* queue = test::fresh_queue();
    const auto before = stream_lut_cache_count();
    const auto image = film_test::wide_image(4, 3, 41);
    auto space = space_with(true, true, "test_cache");
    const auto first = transformed(image, 4, 3, space, VRLN_Inverse, 1.0f, queue);
    EXPECT_EQ(stream_lut_cache_count(), before + 1);
    // Other matrices, the same key: the same table, no new upload.
    space.transform_func.cs_forward_matrix[1] = 0.5f;
    space.transform_func.cs_inverse_matrix[4] = 0.25f;
    EXPECT_EQ(transformed(image, 4, 3, space, VRLN_Inverse, 1.0f, queue), first);
    EXPECT_EQ(stream_lut_cache_count(), before + 1);
    EXPECT_EQ(stream_lut_cache_get(queue, space, VRLN_Inverse), stream_lut_cache_get(queue, space, VRLN_Inverse));
    EXPECT_EQ(stream_lut_cache_count(), before + 1);
    // The other direction, another id and another queue each upload their own.
    transformed(image, 4, 3, space, VRLN_Forward, 1.0f, queue);
    EXPECT_EQ(stream_lut_cache_count(), before + 2);
    transformed(image, 4, 3, space_with(true, true, "test_cache_2"), VRLN_Inverse, 1.0f, queue);
    EXPECT_EQ(stream_lut_cache_count(), before + 3);
    transformed(image, 4, 3, space, VRLN_Inverse, 1.0f, test::queue());
    EXPECT_EQ(stream_lut_cache_count(), before + 4);

    // The key is the whole tuple, compared field by field.
    const auto key = stream_lut_key(queue, space, VRLN_Inverse);
    EXPECT_EQ(key, stream_lut_key(queue, space, VRLN_Inverse));
    EXPECT_FALSE(key == stream_lut_key(queue, space, VRLN_Forward));
    EXPECT_FALSE(key == stream_lut_key(test::queue(), space, VRLN_Inverse));
    EXPECT_FALSE(key == stream_lut_key(queue, space_with(true, true, "test_cache_2"), VRLN_Inverse));
}

// Render threads asking at once for the table of one queue, space and
// direction share one upload.
TEST(StreamTransform, ThreadsAskingAtOnceShareOneUpload) {
    const void* queue = test::fresh_queue();
    const auto before = stream_lut_cache_count();
    const auto space = space_with(true, true, "test_cache_threads");
    std::vector<std::shared_ptr<CLutCubeInput>> got(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t) {
        threads.emplace_back([&, t] { got[t] = stream_lut_cache_get(queue, space, VRLN_Inverse); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(stream_lut_cache_count(), before + 1);
    ASSERT_TRUE(got[0]);
    for (const auto& lut : got) EXPECT_EQ(lut, got[0]);
}

TEST(StreamTransform, ATableThatCannotBeLoadedIsNotCachedAndTheFunctionStillRuns) {
    const void* queue = test::fresh_queue();
    for (const auto& broken : {states::LutParams{1, 5, 4, nullptr}, states::LutParams{1, 5, 3, bent_table(5).data()},
                               states::LutParams{1, 0, 4, states::lut_placeholder_data}}) {
        auto space = space_with(true, false, "test_broken");
        space.transform_lut.is_identity = false;
        space.transform_lut.inverse = broken;
        const auto before = stream_lut_cache_count();
        EXPECT_EQ(stream_lut_cache_get(queue, space, VRLN_Inverse), nullptr);
        EXPECT_EQ(stream_lut_cache_count(), before);

        // The launch binds the placeholder with the LUT off: the function
        // stages alone.
        const auto image = positive_image(6, 4, 43);
        const auto out = transformed(image, 6, 4, space, VRLN_Inverse, 1.0f, queue);
        StreamArgs args = args_of(space, VRLN_Inverse, 1.0f, nullptr);
        args.lut_enabled = false;
        const auto expected = film_reference::apply(
            image, 6, 4, [&](const auto& t) { return film_reference::stream_transform(t, args); });
        film_test::expect_image_near(out, expected, 2e-5f);
        // Nothing of the broken table was cached; the next request tries again.
        EXPECT_EQ(stream_lut_cache_get(queue, space, VRLN_Inverse), nullptr);
    }
}

TEST(StreamTransform, AForwardLutMarkedIdentityIsNotApplied) {
    // A space whose LUT is marked the identity converts forward through its
    // function stages only, whatever the flag of its inverse table says; the
    // inverse direction still reads its table.
    auto space = space_with(true, true, "test_identity_lut");
    space.transform_lut.is_identity = true;
    const auto image = positive_image(9, 6, 109);
    StreamArgs function_only = args_of(space, VRLN_Forward, 1.0f, nullptr);
    ASSERT_FALSE(function_only.lut_enabled);
    film_test::expect_image_near(
        transformed(image, 9, 6, space, VRLN_Forward, 1.0f),
        film_reference::apply(image, 9, 6,
                              [&](const auto& t) { return film_reference::stream_transform(t, function_only); }),
        2e-5f);
    const auto inverse = volume_of(space.transform_lut.inverse);
    const StreamArgs with_table = args_of(space, VRLN_Inverse, 1.0f, &inverse);
    ASSERT_TRUE(with_table.lut_enabled);
    film_test::expect_image_near(
        transformed(image, 9, 6, space, VRLN_Inverse, 1.0f),
        film_reference::apply(image, 9, 6,
                              [&](const auto& t) { return film_reference::stream_transform(t, with_table); }),
        2e-5f + lut_read_tolerance(inverse));
}

TEST(StreamTransform, KeepsItsSpaceDirectionAndImpact) {
    const auto space = space_with(true, true, "test_kept");
    StreamTransform kernel(test::queue(), nullptr, nullptr, space, VRLN_Forward, 0.25f, true, "");
    EXPECT_EQ(kernel.get_name(), "kernel_stream_transform_ext");
    EXPECT_EQ(kernel.get_space(), space);
    EXPECT_EQ(kernel.get_direction(), VRLN_Forward);
    EXPECT_EQ(kernel.get_impact(), 0.25f);
}

}  // namespace
}  // namespace vorlance::processor
