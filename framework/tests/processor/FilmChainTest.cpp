// The film processor on the backend this test program is linked with: which
// kernels its base and post chains make for the include flags of a state, in
// which order, which of them run for the enabled flags `update` reads, and
// what a whole look does to an image (identity, update against a fresh
// processor, the gate under the glows, a hostile state, a kernel that cannot
// be made).
#include "vorlance/processor/Film.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GpuTest.h"
#include "LogCapture.h"
#include "TextureSupport.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Launches.h"
#include "vorlance/image/GateCache.h"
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
#include "vorlance/processor/PatchKernel.h"
#include "vorlance/processor/RandomEngine.h"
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
    for_each_include_flag(s, [](const char*, bool& flag) { flag = false; });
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
        {"mixer with both glows off: no mixer", nullptr, "halation_bloom", true, false},
        {"mixer with the halation on", [](State& s) { s.halation_options.enabled = true; }, "halation_bloom", true,
         true},
        {"mixer with the bloom on", [](State& s) { s.bloom_options.enabled = true; }, "halation_bloom", true, true},
        {"film without a profile: no film profile pass", nullptr, "film_profile", true, false},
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

// Every random engine of the film stages restarted: the grain, the gate's
// frame pick and the damage patches then draw the same for any processor.
void restart_random_engines() {
    grain_random_engine().seed(5489);
    scan_grain_random_engine().seed(5490);
    GateRandomEngine::instance().seed(17);
    seed_patch_engines(23);
}

// The largest difference of two frames of one size, or infinity when their
// sizes differ.
float largest_difference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return std::numeric_limits<float>::infinity();
    float worst = 0.f;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) != std::isnan(b[i])) return std::numeric_limits<float>::infinity();
        if (!std::isnan(a[i])) worst = std::max(worst, std::fabs(a[i] - b[i]));
    }
    return worst;
}

struct LookFrame {
    Mutation look;
    int width;
    int height;
};

// A processor made for one state and updated to another gives the frame of
// a processor made for the second: every state change reaches the image.
// The pairs share their include flags (a processor is only updated to a
// state it was built for) and go through the stages whose update hands over
// more than a flag: both glows and their mixer, the print and colour head,
// the grain, the gate with the glows under it, the vignette inside and
// outside the gate, the damage, the overlays and the weave, and frames of
// another size.
TEST(FilmChain, AnUpdatedProcessorGivesTheFrameOfAFreshOne) {
    auto look = [](const char* name, Mutation more = nullptr) -> Mutation {
        return [name, more](State& s) {
            s = tools::sample_look(name);
            s.grain_options.enabled = false;  // only where a case turns it on
            if (more) more(s);
        };
    };
    // A canvas of a few frames' size, so that the grain costs what the frame
    // does (the default one is made for the largest frames).
    const Mutation with_grain = [](State& s) {
        s.grain_options.enabled = true;
        s.grain_options.canvas_size.width = 512.f;
        s.grain_options.canvas_size.height = 288.f;
    };
    const Mutation glows_off = [](State& s) {
        s.halation_options.enabled = false;
        s.bloom_options.enabled = false;
    };
    const Mutation gate = [](State& s) { s.overscan.enabled = true; };
    const Mutation gate_and_vignette = [](State& s) {
        s.overscan.enabled = true;
        s.vignette_options.enabled = true;
    };
    const Mutation weave = [](State& s) {
        s.gate_weave.include = true;
        s.gate_weave.enabled = true;
        s.film_damage.enabled = true;
    };
    const Mutation no_weave = [](State& s) {
        s.gate_weave.include = true;
        s.gate_weave.enabled = false;
    };
    struct Case {
        const char* name;
        LookFrame from;
        LookFrame to;
    };
    const Case cases[] = {
        {"default -> halation and bloom", {look("default"), 64, 36}, {look("halation_bloom"), 64, 36}},
        {"default -> print and colour head", {look("default"), 64, 36}, {look("print_colour_head"), 64, 36}},
        {"halation and bloom -> both off",
         {look("halation_bloom"), 64, 36},
         {look("halation_bloom", glows_off), 64, 36}},
        {"halation and bloom -> halation alone",
         {look("halation_bloom"), 64, 36},
         {look("halation_bloom", [](State& s) { s.bloom_options.enabled = false; }), 64, 36}},
        {"halation and bloom -> bloom alone",
         {look("halation_bloom"), 64, 36},
         {look("halation_bloom", [](State& s) { s.halation_options.enabled = false; }), 64, 36}},
        {"both glows off -> halation and bloom",
         {look("halation_bloom", glows_off), 64, 36},
         {look("halation_bloom"), 64, 36}},
        {"halation and bloom -> identity", {look("halation_bloom"), 64, 36}, {look("identity"), 64, 36}},
        {"print and colour head -> default", {look("print_colour_head"), 64, 36}, {look("default"), 64, 36}},
        {"heavy grain -> default grain",
         {look("heavy_grain", with_grain), 64, 36},
         {look("default", with_grain), 64, 36}},
        {"halation and bloom in the gate -> the same",
         {look("halation_bloom", gate), 64, 36},
         {look("halation_bloom", gate), 64, 36}},
        {"halation and bloom in the gate -> gate off",
         {look("halation_bloom", gate), 64, 36},
         {look("halation_bloom"), 64, 36}},
        {"gate off -> halation and bloom in the gate",
         {look("halation_bloom"), 64, 36},
         {look("halation_bloom", gate), 64, 36}},
        {"vignette inside the gate -> outside",
         {look("default", gate_and_vignette), 64, 36},
         {look("default", [](State& s) { s.vignette_options.enabled = true; }), 64, 36}},
        {"weave and damage -> neither", {look("default", weave), 64, 36}, {look("default", no_weave), 64, 36}},
        {"false colours -> clipping colours",
         {look("default", [](State& s) { s.output.false_colors.enabled = true; }), 64, 36},
         {look("default", [](State& s) { s.output.clipping_colors.enabled = true; }), 64, 36}},
        {"a frame of another size", {look("halation_bloom"), 64, 36}, {look("halation_bloom"), 48, 27}},
        {"a gate frame of another size",
         {look("halation_bloom", gate), 64, 36},
         {look("halation_bloom", gate), 40, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const State from = state_with(c.from.look);
        const State to = state_with(c.to.look);
        const auto held = film_of(from);
        ASSERT_TRUE(held->is_built_for(to));
        restart_random_engines();
        run_look(from, chart_floats(c.from.width, c.from.height), c.from.width, c.from.height, held.get());
        const std::vector<float> image = chart_floats(c.to.width, c.to.height);
        restart_random_engines();
        const std::vector<float> updated = run_look(to, image, c.to.width, c.to.height, held.get());
        restart_random_engines();
        const std::vector<float> fresh = run_look(to, image, c.to.width, c.to.height);
        EXPECT_EQ(largest_difference(updated, fresh), 0.f);
    }
}

// The passes that would give their input back do not run: the mixer with
// both glows off and a profile pass without a profile. A frame, from a fresh
// processor or one updated from another look, equals texel for texel the
// frame of a fresh processor whose chain runs those passes all the same, and
// makes that many full-frame passes fewer (the mixer's private copy and its
// launch, the in-place copy of each profile pass).
TEST(FilmChain, PassesThatWouldGiveTheirInputBackDoNotRun) {
    const int width = 64, height = 36;
    auto look = [](const char* name, Mutation more = nullptr) -> Mutation {
        return [name, more](State& s) {
            s = tools::sample_look(name);
            s.grain_options.canvas_size.width = 512.f;
            s.grain_options.canvas_size.height = 288.f;
            if (more) more(s);
        };
    };
    const Mutation glows_off = [](State& s) {
        s.halation_options.enabled = false;
        s.bloom_options.enabled = false;
    };
    // Print media said to exist whose file is not there: its pass has no
    // profile either.
    const Mutation missing_print_media = [](State& s) {
        s.print_options.print_media.profile.is_exist = true;
        s.print_options.print_media.profile.storage_dir_path = "/nonexistent/vorlance/";
        s.print_options.print_media.profile.local_path = "print_media.vpf";
    };
    struct Case {
        const char* name;
        Mutation from;  // the look the processor rendered before, or none
        Mutation to;
        // Full-frame passes fewer. With nothing else on in the base chain the
        // mixer's launch was its copy of the input, which the chain now makes
        // itself: none fewer.
        size_t skipped;
    };
    const Case cases[] = {
        {"default", nullptr, look("default"), 3},
        {"identity", nullptr, look("identity"), 0},
        {"print and colour head", nullptr, look("print_colour_head"), 3},
        {"both glows off", nullptr, look("halation_bloom", glows_off), 3},
        {"halation and bloom: the mixer runs", nullptr, look("halation_bloom"), 1},
        {"print media without its file", nullptr, look("default", missing_print_media), 4},
        {"halation and bloom -> both off", look("halation_bloom"), look("halation_bloom", glows_off), 3},
        {"halation and bloom -> identity", look("halation_bloom"), look("identity"), 0},
        {"default -> identity", look("default"), look("identity"), 0},
        {"identity -> default", look("identity"), look("default"), 3},
    };
    testing::LogCapture log;  // the missing print media is logged
    const std::vector<float> image = chart_floats(width, height);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const State to = state_with(c.to);
        auto render = [&](Film& film, const State& state, bool run_every_pass, size_t* full_frame) {
            auto source = texture(width, height, &image);
            auto destination = texture(width, height);
            film.set_source(source);
            film.set_destination(destination);
            film.update(state);
            const Base& base = *film.get_base();
            if (run_every_pass) {
                // As the chain ran before: the mixer whenever it exists, each
                // profile pass whenever its state asks for it.
                film.get_base()->set_enabled(base.halation_bloom, true);
                film.get_base()->set_enabled(base.film_profile, to.film.enabled);
                film.get_base()->set_enabled(base.print_profile,
                                             to.print_options.print_media.profile.is_exist && to.print_options.enabled);
            }
            restart_random_engines();
            LaunchRecorder recorder;
            film.process();
            *full_frame = recorder.count_at_least(uint64_t{width} * height);
            return floats_of(destination);
        };
        size_t skipping = 0, every = 0, ignored = 0;
        const auto held = film_of(c.from ? state_with(c.from) : to);
        if (c.from) render(*held, state_with(c.from), false, &ignored);
        const std::vector<float> frame = render(*held, to, false, &skipping);
        const auto full = film_of(to);
        const std::vector<float> reference = render(*full, to, true, &every);
        EXPECT_EQ(frame, reference);
        EXPECT_EQ(every - skipping, c.skipped);
    }
}

// Which states a processor can be updated to: those that include what it
// was made with, and have its input colour space and its grain canvas.
TEST(FilmChain, AProcessorIsBuiltForTheStatesOfItsChain) {
    const auto film = film_of(State{});
    EXPECT_TRUE(film->is_built_for(State{}));
    EXPECT_TRUE(film->is_built_for(tools::sample_look("halation_bloom")));
    EXPECT_TRUE(film->is_built_for(tools::sample_look("identity")));
    State other;
    for_each_include_flag(other, [&](const char* name, bool& flag) {
        flag = !flag;
        EXPECT_FALSE(film->is_built_for(other)) << name;
        flag = !flag;
    });
    EXPECT_FALSE(film->is_built_for(state_with([](State& s) { s.input.space.id = "another_space"; })));
    EXPECT_FALSE(film->is_built_for(state_with([](State& s) { s.grain_options.canvas_size.width = 1920.f; })));
    EXPECT_FALSE(film->is_built_for(state_with([](State& s) { s.grain_options.canvas_size.height = 1080.f; })));
}

// The glows run before the gate places the picture, and are limited by the
// gate mask of the frame they render: the frame of a processor made for the
// state equals the glow run with that frame's gate mask, then framed by the
// same gate. (The picture is moved sideways in the gate, so that the part the
// mask holds back shows through the perforations.)
TEST(FilmChain, TheGlowsAreLimitedByTheGateOfTheirFrame) {
    struct Case {
        const char* name;
        Mutation look;
        std::function<std::shared_ptr<Kernel>(const State&, const std::shared_ptr<TextureHolder>& mask)> glow;
    };
    const Case cases[] = {
        {"halation",
         [](State& s) {
             s.halation_options.include = true;
             s.halation_options.enabled = true;
             s.halation_options.opacity.value = 100.f;
             s.halation_options.exposure.threshold.value = 30.f;
         },
         [](const State& state, const std::shared_ptr<TextureHolder>& mask) -> std::shared_ptr<Kernel> {
             auto kernel =
                 std::make_shared<HalationKernel>(test::queue(), state.halation_options, nullptr, nullptr, true, "");
             kernel->set_overscan_mask(mask);
             return kernel;
         }},
        {"bloom",
         [](State& s) {
             s.bloom_options.include = true;
             s.bloom_options.enabled = true;
             s.bloom_options.impact.value = 90.f;
         },
         [](const State& state, const std::shared_ptr<TextureHolder>& mask) -> std::shared_ptr<Kernel> {
             auto kernel =
                 std::make_shared<FilmBloomKernel>(test::queue(), state.bloom_options, nullptr, nullptr, true, "");
             kernel->set_overscan_mask(mask);
             return kernel;
         }},
    };
    const int width = 64, height = 36;
    const std::vector<float> image = chart_floats(width, height);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state;
        clear_every_include(state);
        state.overscan.include = true;
        state.overscan.enabled = true;
        state.overscan.offset_x.value = 60.f;
        c.look(state);
        const State clean = sanitized_state(state);

        // The gate of the frame and its mask. (The gate cache's first frame
        // of a gate draws its pick otherwise than the later ones: a first run
        // makes every run below a later one. Its pick is drawn from a seed of
        // its own: the cache never picks one frame twice in a row, so a first
        // pick equal to the later runs' would move theirs.)
        auto gate = std::make_shared<OverscanKernel>(test::queue(), clean, nullptr, nullptr, true, "");
        GateRandomEngine::instance().seed(99);
        gate->process(texture(width, height, &image), texture(width, height));
        restart_random_engines();
        gate->process(texture(width, height, &image), texture(width, height));
        const std::shared_ptr<TextureHolder> mask = gate->OverscanMask::get_mask();
        ASSERT_TRUE(mask);
        // The glow under that mask, framed by the same gate; and, to show
        // that the mask matters here, the glow without it.
        std::vector<float> framed[2];
        for (const bool masked : {true, false}) {
            auto glowed = texture(width, height);
            c.glow(clean, masked ? mask : nullptr)->process(texture(width, height, &image), glowed);
            restart_random_engines();
            auto placed = texture(width, height);
            std::make_shared<OverscanKernel>(test::queue(), clean, nullptr, nullptr, true, "")->process(glowed, placed);
            framed[masked ? 0 : 1] = floats_of(placed);
        }
        ASSERT_GT(largest_difference(framed[0], framed[1]), 1e-2f);

        restart_random_engines();
        EXPECT_EQ(largest_difference(run_look(state, image, width, height), framed[0]), 0.f);
    }
}

// A kernel that cannot be made (here: from a program the backend does not
// have) fails the processor's construction, with the stage named in the log;
// no processor is made without it.
TEST(FilmChain, AKernelThatCannotBeMadeFailsTheProcessor) {
    // A queue of its own: on a queue that has met the kernel before, its name
    // resolves to the kernel found first, whatever program is asked for.
    test::OwnQueue own;
    testing::LogCapture log;
    EXPECT_THROW(Film(own.get(), State{}, nullptr, nullptr, nullptr, true, "no_such_program"), std::runtime_error);
    const auto lines = log.containing("Film processor: input stream (in) could not be made: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].is_error);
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
