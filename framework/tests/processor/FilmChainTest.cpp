// The film processor on the backend this test program is linked with: which
// kernels its base and post chains make for the include flags of a state, in
// which order, which of them run for the enabled flags `update` reads, and
// what a whole look does to an image (identity, update against a fresh
// processor, a hostile state).
#include "vorlance/processor/Film.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GpuTest.h"
#include "TextureSupport.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/image/OverscanKernel.h"
#include "vorlance/image/ViewerOverlays.h"
#include "vorlance/processor/CAReductionKernel.h"
#include "vorlance/processor/CameraProfileKernel.h"
#include "vorlance/processor/ColorHeadKernel.h"
#include "vorlance/processor/FilmBloomKernel.h"
#include "vorlance/processor/FilmCompression.h"
#include "vorlance/processor/FilmDamageKernel.h"
#include "vorlance/processor/FilmExpandKernel.h"
#include "vorlance/processor/FilmGrainKernel.h"
#include "vorlance/processor/FilmNormalizeKernel.h"
#include "vorlance/processor/FilmPrintKernel.h"
#include "vorlance/processor/FilmProfileKernel.h"
#include "vorlance/processor/FilmSaturationKernel.h"
#include "vorlance/processor/GateWeaveKernel.h"
#include "vorlance/processor/HalationBloomMixer.h"
#include "vorlance/processor/HalationKernel.h"
#include "vorlance/processor/OutputBlendKernel.h"
#include "vorlance/processor/ScanGrainKernel.h"
#include "vorlance/processor/SourceBoost.h"
#include "vorlance/processor/StreamTransform.h"
#include "vorlance/processor/VignetteKernel.h"
#include "vorlance/processor/WBKernel.h"
#include "vorlance/tools/SampleLooks.h"
#include "vorlance/tools/TestChart.h"

namespace vorlance::processor {
namespace {

using test::floats_of;
using test::texture;

using Mutation = std::function<void(State&)>;

State state_with(const Mutation& change) {
    State state;
    if (change) change(state);
    return state;
}

// The member names of the chain's passes in run order, each with its enabled
// flag.
using Passes = std::vector<std::pair<std::string, bool>>;

Passes passes_of(const Filter& chain, const std::vector<std::pair<std::shared_ptr<Kernel>, std::string>>& members) {
    Passes passes;
    for (const Filter::Pass& pass : chain.get_passes()) {
        std::string name = "?";
        for (const auto& [kernel, member] : members)
            if (kernel && kernel == pass.kernel) name = member;
        passes.emplace_back(name, pass.enabled);
    }
    return passes;
}

Passes passes_of(const Base& b) {
    return passes_of(b, {{b.stream_in, "stream_in"},
                         {b.source_boost, "source_boost"},
                         {b.camera_profile, "camera_profile"},
                         {b.ca_reduction, "ca_reduction"},
                         {b.white_balance, "white_balance"},
                         {b.film_compression, "film_compression"},
                         {b.halation, "halation"},
                         {b.halation_bloom, "halation_bloom"},
                         {b.bloom, "bloom"},
                         {b.vignette, "vignette"},
                         {b.overscan, "overscan"},
                         {b.film_grain, "film_grain"},
                         {b.scan_grain, "scan_grain"},
                         {b.print, "print"},
                         {b.normalize, "normalize"},
                         {b.film_profile, "film_profile"},
                         {b.print_profile, "print_profile"},
                         {b.print_log_transform, "print_log_transform"},
                         {b.expand, "expand"},
                         {b.color_head, "color_head"},
                         {b.damage, "damage"},
                         {b.saturation, "saturation"},
                         {b.stream_out, "stream_out"}});
}

Passes passes_of(const Post& p) {
    return passes_of(p, {{p.output_blend, "output_blend"},
                         {p.gate_weave, "gate_weave"},
                         {p.stream_forward, "stream_forward"},
                         {p.false_colors, "false_colors"},
                         {p.clipping_colors, "clipping_colors"},
                         {p.stream_back, "stream_back"}});
}

std::vector<std::string> names_of(const Passes& passes) {
    std::vector<std::string> names;
    for (const auto& pass : passes) names.push_back(pass.first);
    return names;
}

// The enabled flag of one named pass; fails when the chain has no such pass.
bool enabled_in(const Passes& passes, const std::string& name) {
    for (const auto& pass : passes)
        if (pass.first == name) return pass.second;
    ADD_FAILURE() << "no pass " << name;
    return false;
}

std::unique_ptr<Film> film_of(const State& state) {
    return std::make_unique<Film>(test::queue(), state, nullptr, nullptr, nullptr, true, "");
}

void clear_every_include(State& s) {
    s.input.include = false;
    s.input.camera.include = false;
    s.input.ca_reduction.include = false;
    s.film.include = false;
    s.film_compression.include = false;
    s.expand.include = false;
    s.print_options.include = false;
    s.print_options.print_media.include = false;
    s.print_options.color_head.include = false;
    s.grain_options.include = false;
    s.halation_options.include = false;
    s.bloom_options.include = false;
    s.vignette_options.include = false;
    s.film_damage.include = false;
    s.film_breath.include = false;
    s.overscan.include = false;
    s.gate_weave.include = false;
    s.output.include = false;
    s.output.false_colors.include = false;
    s.output.clipping_colors.include = false;
}

const std::vector<std::string> default_base = {
    "stream_in",      "source_boost", "camera_profile", "ca_reduction",        "white_balance", "film_compression",
    "halation_bloom", "vignette",     "overscan",       "film_grain",          "scan_grain",    "print",
    "normalize",      "film_profile", "print_profile",  "print_log_transform", "expand",        "color_head",
    "damage",         "saturation",   "stream_out"};
const std::vector<std::string> default_post = {"output_blend", "stream_forward", "false_colors", "clipping_colors",
                                               "stream_back"};

TEST(FilmChain, TheDefaultStateBuildsTwentyOneBasePassesInRunOrder) {
    const auto film = film_of(State{});
    EXPECT_EQ(names_of(passes_of(*film->get_base())), default_base);
    EXPECT_EQ(names_of(passes_of(*film->get_post())), default_post);
    EXPECT_EQ(film->get_name(), "Film Filter");
    EXPECT_EQ(film->get_base()->get_name(), "Base Filter");
    EXPECT_EQ(film->get_post()->get_name(), "Post Filter");
    // The two nested passes, both enabled and in place.
    const auto nested = film->get_passes();
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(nested[0].filter, film->get_base());
    EXPECT_EQ(nested[1].filter, film->get_post());
    for (const auto& pass : nested) EXPECT_TRUE(pass.enabled && pass.emplace);
}

struct ChainCase {
    const char* name;
    Mutation change;
    std::vector<std::string> base;
    std::vector<std::string> post;
};

TEST(FilmChain, IncludeFlagsDecideWhichKernelsExist) {
    const std::vector<ChainCase> cases = {
        {"nothing included", clear_every_include, {}, {}},
        {"halation alone",
         [](State& s) {
             clear_every_include(s);
             s.halation_options.include = true;
         },
         {"halation"},
         {}},
        {"bloom alone",
         [](State& s) {
             clear_every_include(s);
             s.bloom_options.include = true;
         },
         {"bloom"},
         {}},
        {"without the camera: no source boost or camera profile pass",
         [](State& s) {
             clear_every_include(s);
             s.input.include = true;
         },
         {"stream_in", "white_balance", "stream_out"},
         {}},
        {"the Cineon print space without print media: no print-log transform",
         [](State& s) {
             clear_every_include(s);
             s.print_options.include = true;
             s.print_options.cineon_print_space = true;
         },
         {"print", "saturation"},
         {}},
        {"the film breath alone brings the colour head and saturation",
         [](State& s) {
             clear_every_include(s);
             s.film_breath.include = true;
         },
         {"color_head", "saturation"},
         {}},
        {"the film without print media",
         [](State& s) {
             clear_every_include(s);
             s.film.include = true;
         },
         {"normalize", "film_profile"},
         {}},
        {"output blend alone",
         [](State& s) {
             clear_every_include(s);
             s.output.include = true;
         },
         {},
         {"output_blend"}},
        {"gate weave included, after the output blend",
         [](State& s) { s.gate_weave.include = true; },
         default_base,
         {"output_blend", "gate_weave", "stream_forward", "false_colors", "clipping_colors", "stream_back"}},
        {"an overlay without input or camera: no transforms",
         [](State& s) {
             clear_every_include(s);
             s.output.clipping_colors.include = true;
         },
         {},
         {"clipping_colors"}},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto film = film_of(state_with(c.change));
        EXPECT_EQ(names_of(passes_of(*film->get_base())), c.base);
        EXPECT_EQ(names_of(passes_of(*film->get_post())), c.post);
    }
}

struct EnabledCase {
    const char* name;
    Mutation change;
    const char* pass;
    bool base;  // a pass of the base chain, else of the post chain
    bool enabled;
};

TEST(FilmChain, UpdateSetsEveryPassFromTheState) {
    auto tools_off = [](State& s) {
        s.input.ca_reduction.enabled = false;
        s.expand.enabled = false;
        s.print_options.enabled = false;
        s.print_options.color_head.enabled = false;
        s.film.enabled = false;
        s.grain_options.enabled = false;
        s.bloom_options.enabled = false;
        s.halation_options.enabled = false;
        s.vignette_options.enabled = false;
        s.film_breath.enabled = false;
    };
    const std::vector<EnabledCase> cases = {
        {"default: grain type 0 runs the film grain", nullptr, "film_grain", true, true},
        {"default: no scan grain", nullptr, "scan_grain", true, false},
        {"grain type 1", [](State& s) { s.grain_options.type = 1; }, "scan_grain", true, true},
        {"grain type 2: no film grain", [](State& s) { s.grain_options.type = 2; }, "film_grain", true, false},
        {"grain type 2: no scan grain", [](State& s) { s.grain_options.type = 2; }, "scan_grain", true, false},
        {"mixer with both disabled stays enabled", nullptr, "halation_bloom", true, true},
        {"vignette on", [](State& s) { s.vignette_options.enabled = true; }, "vignette", true, true},
        {"vignette on inside the gate",
         [](State& s) {
             s.vignette_options.enabled = true;
             s.overscan.enabled = true;
         },
         "vignette", true, false},
        {"overscan on", [](State& s) { s.overscan.enabled = true; }, "overscan", true, true},
        {"linear print media: normalize follows the film",
         [](State& s) {
             s.print_options.print_media.profile.id = "linear";
             s.film.enabled = true;
             s.film.profile.normalize = false;
         },
         "normalize", true, true},
        {"linear print media, film off",
         [](State& s) {
             s.print_options.print_media.profile.id = "linear";
             s.film.enabled = false;
             s.film.profile.normalize = true;
         },
         "normalize", true, false},
        {"normalize needs the profile's flag",
         [](State& s) {
             s.film.profile.normalize = false;
             s.film.enabled = true;
         },
         "normalize", true, false},
        {"normalize with the print alone",
         [](State& s) {
             s.film.profile.normalize = true;
             s.film.enabled = false;
             s.print_options.enabled = true;
         },
         "normalize", true, true},
        {"tools off and equal space ids: no stream in",
         [&](State& s) {
             tools_off(s);
             s.input.space2 = s.input.space;
         },
         "stream_in", true, false},
        {"tools off and equal space ids: no stream out",
         [&](State& s) {
             tools_off(s);
             s.input.space2 = s.input.space;
         },
         "stream_out", true, false},
        {"tools off and different space ids: stream in",
         [&](State& s) {
             tools_off(s);
             s.input.space2.id = "another_space";
         },
         "stream_in", true, true},
        {"input space inactive", [](State& s) { s.input.space_active = false; }, "stream_in", true, false},
        {"output space inactive", [](State& s) { s.output.space_active = false; }, "stream_out", true, false},
        {"not the camera stream: camera profile off", [](State& s) { s.input.camera.enabled = true; }, "camera_profile",
         true, false},
        {"the Cineon print space", [](State& s) { s.print_options.cineon_print_space = true; }, "print_log_transform",
         true, true},
        {"the Cineon print space, print off",
         [](State& s) {
             s.print_options.cineon_print_space = true;
             s.print_options.enabled = false;
         },
         "print_log_transform", true, false},
        {"print media without a profile", nullptr, "print_profile", true, false},
        {"colour head on", [](State& s) { s.print_options.color_head.enabled = true; }, "color_head", true, true},
        {"film breath runs the colour head", [](State& s) { s.film_breath.enabled = true; }, "color_head", true, true},
        {"print off, breath off: no saturation", [](State& s) { s.print_options.enabled = false; }, "saturation", true,
         false},
        {"damage on", [](State& s) { s.film_damage.enabled = true; }, "damage", true, true},
        {"input on: white balance", [](State& s) { s.input.enabled = true; }, "white_balance", true, true},
        {"input off: no source boost", nullptr, "source_boost", true, false},
        // The post chain.
        {"output blend always runs", [](State& s) { s.output.opacity.value = 0.f; }, "output_blend", false, true},
        {"false colours on", [](State& s) { s.output.false_colors.enabled = true; }, "false_colors", false, true},
        {"false colours on: transforms run", [](State& s) { s.output.false_colors.enabled = true; }, "stream_forward",
         false, true},
        {"false colours on: clipping stays off", [](State& s) { s.output.false_colors.enabled = true; },
         "clipping_colors", false, false},
        {"clipping on: transforms run", [](State& s) { s.output.clipping_colors.enabled = true; }, "stream_back", false,
         true},
        {"both overlays off: no transforms", nullptr, "stream_forward", false, false},
        {"gate weave included, disabled",
         [](State& s) {
             s.gate_weave.include = true;
             s.gate_weave.enabled = false;
         },
         "gate_weave", false, false},
        {"gate weave on",
         [](State& s) {
             s.gate_weave.include = true;
             s.gate_weave.enabled = true;
         },
         "gate_weave", false, true},
    };
    for (const EnabledCase& c : cases) {
        SCOPED_TRACE(c.name);
        const State state = state_with(c.change);
        const auto film = film_of(state);
        const Passes passes = c.base ? passes_of(*film->get_base()) : passes_of(*film->get_post());
        EXPECT_EQ(enabled_in(passes, c.pass), c.enabled);
        // Every update overwrites the flags it handles: after another state,
        // the case's state puts the flag back.
        film->update(State{});
        film->update(state);
        const Passes again = c.base ? passes_of(*film->get_base()) : passes_of(*film->get_post());
        EXPECT_EQ(enabled_in(again, c.pass), c.enabled);
    }
}

std::vector<float> chart_floats(int width, int height) {
    return tools::make_test_chart(width, height).rgba;
}

std::vector<float> run_look(const State& state, const std::vector<float>& image, int width, int height,
                            Film* existing = nullptr) {
    auto source = texture(width, height, &image);
    auto destination = texture(width, height);
    std::unique_ptr<Film> made;
    Film* film = existing;
    if (!film) {
        made = film_of(state);
        film = made.get();
    }
    film->set_source(source);
    film->set_destination(destination);
    film->update(state);
    film->process();
    return floats_of(destination);
}

TEST(FilmChain, EveryStageOffGivesTheInputBack) {
    const int width = 64, height = 36;
    const std::vector<float> image = chart_floats(width, height);
    EXPECT_EQ(run_look(tools::sample_look("identity"), image, width, height), image);
    // Nothing included at all: the chains copy.
    EXPECT_EQ(run_look(state_with(clear_every_include), image, width, height), image);
}

TEST(FilmChain, UpdateGivesTheImageOfAFreshProcessor) {
    const int width = 64, height = 36;
    const std::vector<float> image = chart_floats(width, height);
    for (const char* look : {"halation_bloom", "print_colour_head"}) {
        SCOPED_TRACE(look);
        // Without grain: its noise differs from frame to frame.
        State target = tools::sample_look(look);
        target.grain_options.enabled = false;
        const auto reused = film_of(State{});
        run_look(State{}, image, width, height, reused.get());
        EXPECT_EQ(run_look(target, image, width, height, reused.get()), run_look(target, image, width, height));
    }
}

TEST(FilmChain, AHostileStateIsClampedBeforeAnyKernel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    State hostile;
    hostile.halation_options.enabled = true;
    hostile.halation_options.opacity.value = nan;
    hostile.halation_options.global_diffusion.min = 5.f;  // an empty range
    hostile.halation_options.global_diffusion.max = 5.f;
    hostile.halation_options.basic_size = 1e30f;
    hostile.bloom_options.enabled = true;
    hostile.bloom_options.impact.value = -inf;
    hostile.bloom_options.edges_mask.edge_radius = 1e9f;
    hostile.grain_options.enabled = false;  // its noise differs from run to run
    hostile.grain_options.canvas_size.width = 1e12f;
    hostile.grain_options.amount.value = 1e30f;
    hostile.print_options.print_density = 0.f;
    hostile.print_options.exposure = 40.f;
    hostile.vignette_options.enabled = true;
    hostile.vignette_options.position.coord = {nan, inf};

    const State clean = sanitized_state(hostile);
    const State defaults;
    EXPECT_EQ(clean.halation_options.opacity, defaults.halation_options.opacity);
    EXPECT_EQ(clean.halation_options.global_diffusion.min, defaults.halation_options.global_diffusion.min);
    EXPECT_EQ(clean.halation_options.global_diffusion.max, defaults.halation_options.global_diffusion.max);
    EXPECT_LE(clean.halation_options.basic_size, 8192.f);
    EXPECT_EQ(clean.bloom_options.impact.value, defaults.bloom_options.impact.value);
    EXPECT_LE(clean.bloom_options.edges_mask.edge_radius, 1024.f);
    EXPECT_LE(clean.grain_options.canvas_size.width, 16384.f);
    EXPECT_EQ(clean.grain_options.amount.value, defaults.grain_options.amount.max);
    EXPECT_GT(clean.print_options.print_density, 0.f);
    EXPECT_EQ(clean.print_options.exposure, 3.f);
    EXPECT_EQ(clean.vignette_options.position.coord[0], 0.f);
    EXPECT_EQ(clean.vignette_options.position.coord[1], 0.f);
    // A state that needs nothing comes back unchanged.
    EXPECT_EQ(sanitized_state(defaults).halation_options.opacity, defaults.halation_options.opacity);

    const int width = 48, height = 27;
    const std::vector<float> image = chart_floats(width, height);
    for (float value : run_look(hostile, image, width, height)) ASSERT_TRUE(std::isfinite(value));
    EXPECT_EQ(run_look(hostile, image, width, height), run_look(clean, image, width, height));
}

}  // namespace
}  // namespace vorlance::processor
