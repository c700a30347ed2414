// The film damage pass and the stamping of one layer, on the backend this
// program is linked with, over the compiled-in damage catalogue and small
// bundles of the test's own.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "GpuTest.h"
#include "HostReference.h"
#include "TextureSupport.h"
#include "vorlance/damage/PatchRepository.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/processor/FilmDamageKernel.h"
#include "vorlance/processor/PatchKernel.h"

namespace vorlance::processor {
namespace {

using test::floats_of;
using test::texture;

// The tests below render frames of this size unless a test makes its own smaller texture. The
// width is tied to an expected number further down: the drawn records must carry a viewport scale
// of 320 / 3840 = 1 / 12, so changing it here means changing that value too.
constexpr int width = 320;
constexpr int height = 180;

// The pixels are built once, on the first call, and the same vector is both uploaded as the source
// and used as the expected result, which is what lets the tests ask for exact equality. The factor
// 0.6 is applied to every float, alpha included.
const std::vector<float>& input() {
    static const std::vector<float> pixels = [] {
        auto image = reference::HostImage::make(width, height, 17).rgba;
        for (float& v : image) v *= 0.6f;
        return image;
    }();
    return pixels;
}

// The default state with film damage on, its jitter off, every layer's
// amount at `amount`.
State damage_state(float amount = 12.0f) {
    // The layers are edited in a local list and handed back with set_damage_types, so a change to
    // the list counts for nothing until that call.
    State state;
    state.film_damage.enabled = true;
    state.film_damage.amount_jitter = false;
    auto layers = state.film_damage.damage_types();
    for (auto& layer : layers) layer.amount.value = amount;
    state.film_damage.set_damage_types(layers);
    return state;
}

// Runs one whole pass over input() and returns the destination's floats. The kernel is built
// without textures and gets them in process, and a new kernel is made for each call, so whatever
// carries over between two calls lives outside the kernel.
std::vector<float> run_pass(const State& state, uint64_t seed,
                            const std::shared_ptr<TextureHolder>& gate_mask = nullptr) {
    // The patch draws come from engines shared across the process. Seeding them before the pass is
    // built makes the result depend on the seed and the state, not on which tests ran earlier.
    seed_patch_engines(seed);
    auto destination = texture(width, height);
    FilmDamageKernel pass(test::queue(), state.film_damage, nullptr, nullptr, true, "");
    pass.set_overscan_mask(gate_mask);
    pass.process(texture(width, height, &input()), destination);
    EXPECT_FALSE(pass.get_damage_mask());
    return floats_of(destination);
}

// ADD_FAILURE does not stop the test: with an unknown id the caller goes on with a default layer,
// and the recorded message tells why the later checks fail.
states::PatchState only(const State& state, const char* id) {
    for (const auto& layer : state.film_damage.damage_types())
        if (layer.id == id) return layer;
    ADD_FAILURE() << "no layer " << id;
    return {};
}

// The catalogue is keyed by the FNV-1a hash of the layer's id, not by the string itself.
states::PatchBundle bundle_of(const std::string& id) {
    return patch_repo()->find(fnv1a64(id));
}

// Each case starts from damage_state(), which does stamp damage, and changes one thing that must
// stop it. The comparison is exact, so the pass has to hand the pixels through without any
// rounding.
TEST(FilmDamage, AnExactCopyWhenNoLayerRuns) {
    struct Case {
        const char* name;
        State state;
    };
    std::vector<Case> cases;
    State off = damage_state();
    off.film_damage.enabled = false;
    cases.push_back({"pass off", off});
    State empty = damage_state();
    empty.film_damage.set_damage_types({});
    cases.push_back({"no layers", empty});
    State disabled = damage_state();
    auto layers = disabled.film_damage.damage_types();
    for (auto& layer : layers) layer.enabled = false;
    disabled.film_damage.set_damage_types(layers);
    cases.push_back({"every layer disabled", disabled});
    State unknown = damage_state();
    layers = unknown.film_damage.damage_types();
    for (auto& layer : layers) layer.id = "no such damage";
    unknown.film_damage.set_damage_types(layers);
    cases.push_back({"no bundle for any id", unknown});
    // Half a patch must not round up to one.
    State nothing = damage_state(0.5f);
    cases.push_back({"amounts below one patch", nothing});
    // A NaN amount has to end as no patches at all; converting it straight to an integer count
    // would be undefined behaviour.
    State nan = damage_state(std::numeric_limits<float>::quiet_NaN());
    cases.push_back({"amounts not a number", nan});
    State faint = damage_state();
    faint.film_damage.opacity.value = 0.0f;
    cases.push_back({"global opacity 0 (the stages still run)", faint});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_pass(c.state, 1), input());
    }
}

// Both textures are needed: the first run has neither, the second has a source but still no
// destination. Each must throw before a damage mask exists.
TEST(FilmDamage, RefusesARunWithoutItsTextures) {
    FilmDamageKernel pass(test::queue(), damage_state().film_damage, nullptr, nullptr, true, "");
    EXPECT_THROW(pass.process(), std::runtime_error);
    pass.set_source(texture(8, 8));
    EXPECT_THROW(pass.process(), std::runtime_error);
    EXPECT_FALSE(pass.get_damage_mask());
}

TEST(FilmDamage, StampsDamageAndTheGlobalFactorsScaleEveryLayer) {
    EXPECT_NE(run_pass(damage_state(), 1), input());

    // The default dust layer has amount 4 and opacity and chromaticity 100, as the neutral first
    // case shows. The total amount is a signed percentage added to 1, so +50 gives 4 x 1.5 = 6 and
    // -50 gives 4 x 0.5 = 2. Opacity and chromaticity are plain percentages: 100 x 50 / 100 = 50.
    const State state;
    const auto dust = only(state, "dust");
    struct Case {
        float total_amount, opacity, chromaticity;
        float amount, layer_opacity, layer_chromaticity;
    };
    const Case cases[] = {
        {0.0f, 100.0f, 100.0f, 4.0f, 100.0f, 100.0f},
        {50.0f, 100.0f, 100.0f, 6.0f, 100.0f, 100.0f},
        {-50.0f, 100.0f, 100.0f, 2.0f, 100.0f, 100.0f},
        {0.0f, 50.0f, 25.0f, 4.0f, 50.0f, 25.0f},
    };
    for (const auto& c : cases) {
        // A new copy for each case keeps one case's factors from leaking into the next.
        states::FilmDamage damage = state.film_damage;
        damage.total_amount.value = c.total_amount;
        damage.opacity.value = c.opacity;
        damage.chromaticity.value = c.chromaticity;
        const auto scaled = FilmDamageKernel::scaled_layer(damage, dust);
        EXPECT_FLOAT_EQ(scaled.amount.value, c.amount) << c.total_amount;
        EXPECT_FLOAT_EQ(scaled.opacity.value, c.layer_opacity);
        EXPECT_FLOAT_EQ(scaled.chromaticity.value, c.layer_chromaticity);
        // Only the values change.
        EXPECT_EQ(scaled.amount.max, dust.amount.max);
        EXPECT_EQ(scaled.opacity.out_max, dust.opacity.out_max);
    }
}

TEST(FilmDamage, TwoLayersChainThroughTheDestination) {
    State state = damage_state();
    auto layers = state.film_damage.damage_types();
    // The replay below relies on the list's order: index 0 is dust, index 1 is hairs.
    layers[2].enabled = false;  // dust and hairs
    state.film_damage.set_damage_types(layers);
    const auto both = run_pass(state, 5);

    // The same draws by hand: dust from the source into the destination, then
    // hairs over the destination in place.
    seed_patch_engines(5);
    const patch_options_t options{false, false, nullptr};
    auto source = texture(width, height, &input());
    auto destination = texture(width, height);
    const auto dust = FilmDamageKernel::scaled_layer(state.film_damage, layers[0]);
    const auto hairs = FilmDamageKernel::scaled_layer(state.film_damage, layers[1]);
    auto dust_options = options;
    dust_options.damage_mask = texture(1, 1);
    // Each kernel is built and run in one statement, dust first. Both layers draw from the same
    // engines, so building or running hairs earlier would shift the draws and the frames would no
    // longer match the pass.
    PatchKernel(test::queue(), dust, bundle_of("dust"), dust_options, source, destination, true, "").process();
    // Read back now, because hairs writes over this same texture.
    const auto dust_only = floats_of(destination);
    PatchKernel(test::queue(), hairs, bundle_of("hairs"), dust_options, destination, destination, true, "").process();
    EXPECT_EQ(floats_of(destination), both);
    // These two checks show that each layer left a mark. Without them the equality above would
    // also hold if one of the layers stamped nothing.
    EXPECT_NE(both, dust_only);
    EXPECT_NE(dust_only, input());
}

// run_pass builds a new kernel and reseeds each time, so the equal frames for seeds 100 and 200
// mean that the frozen choices are kept process-wide and win over new draws.
TEST(FilmDamage, FrozenChoicesStayFromFrameToFrame) {
    State state = damage_state(8.0f);
    state.film_damage.freeze = true;
    state.film_damage.amount_jitter = true;  // ignored while frozen
    // A size balance of this test's own keeps its pinned choices apart from
    // those of other tests in this process.
    auto layers = state.film_damage.damage_types();
    for (auto& layer : layers) layer.size_balance.value = 77.0f;
    state.film_damage.set_damage_types(layers);
    const auto first = run_pass(state, 100);
    EXPECT_NE(first, input());
    EXPECT_EQ(run_pass(state, 200), first);

    // Unfrozen, other draws give other damage.
    state.film_damage.freeze = false;
    // Amount jitter is still set and takes effect now that freeze is off. The two operands may be
    // evaluated in either order, which is harmless because each call seeds the engines itself.
    EXPECT_NE(run_pass(state, 100), run_pass(state, 200));
    // The same seed gives the same damage.
    EXPECT_EQ(run_pass(state, 300), run_pass(state, 300));
}

// A mask of zeros must hide all damage and a mask of ones must change nothing. Both are uniform,
// so the result does not depend on how 16 x 8 texels are mapped onto the larger frame.
TEST(FilmDamage, TheGateMaskMasksEveryPatch) {
    const State state = damage_state();
    const std::vector<float> zeros(16 * 8 * 4, 0.0f);
    EXPECT_EQ(run_pass(state, 9, texture(16, 8, &zeros)), input());
    const std::vector<float> ones(16 * 8 * 4, 1.0f);
    EXPECT_EQ(run_pass(state, 9, texture(16, 8, &ones)), run_pass(state, 9));
}

// A count is cut into stages of six and one smaller stage for the remainder, whose kernel name
// carries its patch count: 7 gives 6 + 1. An exact multiple such as 12 must not leave an empty
// stage at the end.
TEST(PatchStages, FullStagesOfSixThenTheRest) {
    const auto names = [](uint64_t count) {
        std::vector<std::string> out;
        for (const auto& stage : patch_stages(count))
            out.push_back(stage.kernel_name + "/" + std::to_string(stage.patch_count));
        return out;
    };
    EXPECT_TRUE(names(0).empty());
    EXPECT_EQ(names(4), (std::vector<std::string>{"kernel_vorlance_patch04_overlay/4"}));
    EXPECT_EQ(names(6), (std::vector<std::string>{"kernel_vorlance_patch06_overlay/6"}));
    EXPECT_EQ(names(7),
              (std::vector<std::string>{"kernel_vorlance_patch06_overlay/6", "kernel_vorlance_patch01_overlay/1"}));
    EXPECT_EQ(names(12),
              (std::vector<std::string>{"kernel_vorlance_patch06_overlay/6", "kernel_vorlance_patch06_overlay/6"}));
}

TEST(PatchKernel, RunsItsStagesAndCountsInversePatches) {
    const State state;
    auto dust = only(state, "dust");
    const patch_options_t options{false, false, nullptr};
    for (const auto& [amount, stages] : {std::pair{6.0f, 1}, std::pair{7.0f, 2}}) {
        dust.amount.value = amount;
        auto destination = texture(width, height);
        PatchKernel kernel(test::queue(), dust, bundle_of("dust"), options, texture(width, height, &input()),
                           destination, true, "");
        kernel.process();
        const auto& runs = kernel.get_stages();
        // This has to be an ASSERT, since the entries are indexed right after it.
        ASSERT_EQ(runs.size(), size_t(stages));
        EXPECT_EQ(runs[0].kernel_name, "kernel_vorlance_patch06_overlay");
        EXPECT_EQ(runs[0].first_index, 0);
        if (stages == 2) {
            EXPECT_EQ(runs[1].kernel_name, "kernel_vorlance_patch01_overlay");
            // The second stage goes on with the layer's patch numbering instead of restarting at
            // 0.
            EXPECT_EQ(runs[1].first_index, 6);
        }
        for (const auto& run : runs) EXPECT_TRUE(run.succeeded) << run.kernel_name;
        // One record is bound per patch, counted over all stages: 7 patches leave 7 buffers, not
        // 12.
        EXPECT_EQ(kernel.get_impl()->params_buffers.size(), size_t(amount));
    }
}

// The records a run bound, as the device got them.
std::vector<std::vector<uint8_t>> bound_records(const PatchKernel& kernel) {
    std::vector<std::vector<uint8_t>> records;
    for (const auto& buffer : kernel.get_impl()->params_buffers) {
        std::vector<uint8_t> bytes;
        // A false result is the good case here: it means that the bytes were filled in.
        EXPECT_FALSE(buffer->get_bytes(bytes));
        records.push_back(bytes);
    }
    return records;
}

// Whether a bound record is that of an inverse patch: the one byte in which an
// inverse record differs from a plain one.
bool is_inverse(const std::vector<uint8_t>& record) {
    // Two records that differ in nothing but the flag are serialised to find where it sits, so no
    // byte offset is written down here and a changed record layout needs no edit.
    patch_params_t plain, inverse;
    inverse.inverse = true;
    const auto a = patch_params_bytes(plain);
    const auto b = patch_params_bytes(inverse);
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return record.at(i) != a[i];
    ADD_FAILURE() << "no inverse flag in the record";
    return false;
}

TEST(PatchKernel, TheInverseShareFollowsTheNegativeBalance) {
    struct Case {
        float amount, balance;
        size_t inverse;  // the first this many patches, the rest plain
    };
    // The count is amount x balance / 100, rounded to the nearest with halves going up: 4 at 12.4
    // % is 0.496 and gives 0, 4 at 12.5 % is 0.5 and gives 1, 7 at 50 % is 3.5 and gives 4.
    const Case cases[] = {
        {4, 100, 4}, {4, 0, 0},   {4, 25, 1}, {4, 50, 2},  {4, 12.4f, 0}, {4, 12.5f, 1},
        {3, 50, 2},  {7, 100, 7}, {7, 50, 4}, {10, 33, 3}, {13, 99, 13},
    };
    const State state;
    auto dust = only(state, "dust");
    const patch_options_t options{false, false, nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.amount << " patches at " << c.balance << " %");
        dust.amount.value = c.amount;
        dust.negative_balance.value = c.balance;
        PatchKernel kernel(test::queue(), dust, bundle_of("dust"), options, texture(width, height, &input()),
                           texture(width, height), true, "");
        kernel.process();
        const auto records = bound_records(kernel);
        ASSERT_EQ(records.size(), size_t(c.amount));
        // The share is taken over the whole layer, not per stage. For 10 patches at 33 %, 3.3
        // gives patches 0, 1 and 2; rounding within the stages of 6 and 4 would also give three,
        // but at 0, 1 and 6.
        for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(is_inverse(records[i]), i < c.inverse) << "patch " << i;
    }
}

TEST(PatchKernel, FrozenPatchesSharingAnImageKeepPlacesOfTheirOwn) {
    // Four dust patches over three images (the sizes' weights 1 and 0.5 pick
    // two small images and one larger): the fourth patch reuses the first
    // image, and must still get a place of its own. A scale of this test's
    // own keeps its pinned records apart from those of other tests.
    const State state;
    auto dust = only(state, "dust");
    dust.amount.value = 4.0f;
    dust.scale.value = 61.0f;
    const patch_options_t frozen{false, true, nullptr};
    std::vector<std::vector<uint8_t>> first;
    for (uint64_t frame = 0; frame < 2; ++frame) {
        // The two frames get different seeds, 40 and 41, so equal records can only come from the
        // pinned choices and not from repeated draws.
        seed_patch_engines(40 + frame);
        PatchKernel kernel(test::queue(), dust, bundle_of("dust"), frozen, texture(width, height, &input()),
                           texture(width, height), true, "");
        kernel.process();
        // Textures are held once per image while records are held per patch, hence 3 here against
        // 4 below.
        ASSERT_EQ(kernel.get_impl()->patch_textures.size(), 3u);
        const auto records = bound_records(kernel);
        ASSERT_EQ(records.size(), 4u);
        for (size_t i = 0; i < records.size(); ++i)
            for (size_t j = i + 1; j < records.size(); ++j) EXPECT_NE(records[i], records[j]) << i << " " << j;
        // Frozen, the next frame binds the same records.
        if (frame == 0)
            first = records;
        else
            EXPECT_EQ(records, first);
    }
}

TEST(PatchKernel, RenderThreadsDrawPatchesAtOnce) {
    // Four threads draw the records of their own layers from the shared
    // engines at once; every record is a sound one.
    const State state;
    const auto dust = only(state, "dust");
    // The outer vector gets its full size before any thread starts, and each thread appends to its
    // own element, so the results need no lock. The engines are what the threads really share.
    std::vector<std::vector<patch_params_t>> drawn(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < drawn.size(); ++t) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs. The other captures are references, which stay valid since the threads are joined
        // before the test ends.
        threads.emplace_back([&, t] {
            auto impl = std::make_shared<impl::PatchKernelImpl>();
            impl->state = dust;
            impl->bundle = bundle_of("dust");
            impl->amount_jitter = true;
            auto source = texture(width, height);
            // The stage is used just to draw and fit records and is never processed, so one blank
            // texture can serve as both source and destination.
            impl::PatchNxKernel stage(test::queue(), "kernel_vorlance_patch06_overlay", 0, 6, impl, source, source,
                                      true, "");
            for (int i = 0; i < 300; ++i) {
                auto params = stage.make_patch_params();
                stage.fit_patch_params(params);
                drawn[t].push_back(params);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& records : drawn) {
        ASSERT_EQ(records.size(), 300u);
        for (const auto& r : records) {
            ASSERT_GE(r.position[0], 0.0f);
            ASSERT_LT(r.position[0], 1.0f);
            ASSERT_TRUE(std::isfinite(r.angle));
            ASSERT_NEAR(r.viewport_scale, 1.0f / 12.0f, 1e-7f);  // 320 / 3840
            for (float w : r.warp) ASSERT_TRUE(std::isfinite(w));
        }
    }
    // Threads that each drew from an identically seeded private copy of the engines would fail
    // here, as their first records would be equal.
    EXPECT_NE(drawn[0][0], drawn[1][0]);
}

TEST(PatchKernel, ImagesThatDoNotDecodeStampNothing) {
    // Images whose header promises 8 x 8 pixels the rest of the file lacks:
    // the bundle accepts them, every pick fails to decode, every patch is bound
    // to the blank placeholder and the frame keeps its pixels.
    cv::Mat pixels(8, 8, CV_8UC3, cv::Scalar(250, 250, 250));
    std::vector<uint8_t> bytes;
    // Must hold before the resize: on an empty buffer the subtraction would wrap around to a huge
    // size.
    ASSERT_TRUE(cv::imencode(".png", pixels, bytes));
    // The last 20 bytes hold the closing IEND chunk, 12 bytes long, and the 8 bytes before it. The
    // size header sits at the front of a PNG and survives.
    bytes.resize(bytes.size() - 20);
    const data::ImageTable table = {bytes, bytes};
    states::PatchState layer;
    layer.id = "broken test damage";
    layer.amount.value = 5.0f;
    const states::PatchBundle bundle(layer, table, 0, {}, 8, [] { return 1u; });
    // Both images are 8 x 8, so they fall into a single size group.
    ASSERT_EQ(bundle.get_sizes().size(), 1u);
    auto destination = texture(width, height);
    PatchKernel kernel(test::queue(), layer, bundle, {false, false, nullptr}, texture(width, height, &input()),
                       destination, true, "");
    kernel.process();
    ASSERT_EQ(kernel.get_stages().size(), 1u);
    // Failing to decode an image is not a failure of the stage: it still runs, with the
    // placeholder bound for its five patches.
    EXPECT_TRUE(kernel.get_stages()[0].succeeded);
    EXPECT_TRUE(kernel.get_impl()->patch_textures.empty());
    EXPECT_TRUE(kernel.get_impl()->empty_patch);
    EXPECT_EQ(floats_of(destination), input());
}

}  // namespace
}  // namespace vorlance::processor
