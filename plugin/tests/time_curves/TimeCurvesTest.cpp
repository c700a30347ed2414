/*
 * Checks the random curves that move print, gate weave and film damage settings from frame to
 * frame, first RandomTimeCurve alone and then update_time_curves on a whole State. All curves draw
 * from one shared engine, so tests that compare values seed it first and replay the draws with
 * Reference. The update tests keep one TimeCurves across frames but pass a fresh copy of the State
 * each time. Many checks rest on one fact: a curve that has just started, or started over, gives
 * its anchor. Extreme periods and lengths are run through both levels.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vorlance/plugin/TimeCurves.h"

namespace vorlance::plugin {
namespace {

// A fixed seed also makes the checks for values other than 0 repeatable, since those depend on
// which knots are drawn.
constexpr uint32_t test_seed = 20240311;

// The engine's draws as the curves make them, from the same seed.
struct Reference {
    explicit Reference(uint32_t seed) : engine(seed) {}
    // Dropping 8 of the 32 bits leaves 24, which a float holds exactly, so the result is at least
    // 0 and below 1. A draw of 0x80000000 becomes 8388608 / 2^24 = 0.5, and knot(-1, 1) then gives
    // 0. The arithmetic has to match the curve's own, because the test compares with EXPECT_EQ.
    float unit() { return float(engine() >> 8) * 0x1p-24f; }
    float knot(float min, float max) { return min + (max - min) * unit(); }
    std::mt19937 engine;
};

// Advances the caller's curve, so a second call goes on where the first one stopped.
std::vector<float> steps(RandomTimeCurveProtocol& curve, int count) {
    std::vector<float> values;
    for (int i = 0; i < count; ++i) values.push_back(curve.next());
    return values;
}

TEST(RandomTimeCurve, KnotsAndCyclesUnderATestSeed) {
    // Period 1, length 24: the anchor, then 23 random knots, then a new cycle
    // from the anchor with new knots.
    seed_time_curve_engine(test_seed);
    // Its engine runs beside the shared one and has to make the same number of draws in the same
    // order; one draw too few or too many shifts every later comparison.
    Reference reference(test_seed);
    RandomTimeCurve daily(-1.f, 1.f, 0.f, 1, 24, false);
    const std::vector<float> values = steps(daily, 26);
    EXPECT_EQ(values[0], 0.f);
    for (int i = 1; i <= 23; ++i) EXPECT_EQ(values[size_t(i)], reference.knot(-1.f, 1.f)) << i;
    EXPECT_EQ(values[24], 0.f);
    EXPECT_EQ(values[25], reference.knot(-1.f, 1.f));
    // The second cycle drew its 23 knots together, but only the first was read above. These 22
    // calls discard the others, so that the reference stands where the next curve begins to draw.
    for (int i = 2; i <= 23; ++i) reference.knot(-1.f, 1.f);
    // One period times length + 1: 1 * 25 here, and 1 * 5 for the jittered curve below.
    EXPECT_EQ(daily.impl().knot_count(), 25u);

    // Period 3, length 2: a third and two thirds of the way to each knot; the
    // last knot used is a random one, and the next cycle starts from the anchor.
    RandomTimeCurve slow(0.f, 2.f, 1.f, 3, 2, false);
    // Not seeded again, so its knots follow the 46 draws of the daily curve. Seven steps cover one
    // cycle of 3 * 2 steps and the anchor of the next. If k3 were 1.6, the first four values would
    // be 1, 1.2, 1.4 and 1.6.
    const std::vector<float> third = steps(slow, 7);
    const float k3 = reference.knot(0.f, 2.f);
    const float k6 = reference.knot(0.f, 2.f);
    const std::vector<float> expected{1.f, 1.f + (k3 - 1.f) / 3.f, 1.f + (k3 - 1.f) * 2.f / 3.f,
                                      k3,  k3 + (k6 - k3) / 3.f,   k3 + (k6 - k3) * 2.f / 3.f,
                                      1.f};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(third[i], expected[i]) << i;
    EXPECT_EQ(slow.min(), 0.f);
    EXPECT_EQ(slow.max(), 2.f);

    // With jitter every entry is a knot and every step draws two factors.
    seed_time_curve_engine(test_seed);
    RandomTimeCurve jittered(-0.5f, 1.3f, 1.f, 1, 4, true);
    EXPECT_EQ(steps(jittered, 3), (std::vector<float>{1.f, 1.f, 1.f})) << "period 1 never leaves the anchor";
    EXPECT_EQ(jittered.impl().knot_count(), 5u);
}

// Periods and lengths a tool profile can carry: no step reads outside the
// knots, no cycle allocates beyond the bound, a flat curve gives its anchor.
TEST(RandomTimeCurve, HostilePeriodsAndLengths) {
    const struct {
        int period;
        int length;
        bool jitter;
        bool flat;
    } cases[] = {
        {0, 24, false, false},
        {-5, 24, true, false},
        {1, 0, false, true},
        {3, -1, true, true},
        {INT_MAX, INT_MAX, false, false},
        {1, INT_MAX, true, false},
        {INT_MAX, 1, true, false},
        {INT_MIN, INT_MIN, false, true},
        {120, 120, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.period) + " x " + std::to_string(c.length));
        RandomTimeCurve curve(-1.f, 1.f, 0.25f, c.period, c.length, c.jitter);
        // 300 steps take the short rows through several cycles, 12 full ones for length 24, so
        // that the wrap back to the anchor is covered too.
        for (float value : steps(curve, 300)) {
            EXPECT_TRUE(std::isfinite(value));
            if (c.flat) {
                EXPECT_EQ(value, 0.25f);
            }
        }
        EXPECT_LE(curve.impl().knot_count(), size_t(max_time_curve_knots));
        // Period and length change places here, and jitter is flipped, so that a curve already in
        // use also has to cope with extreme values through configure.
        curve.configure(-1.f, 1.f, c.length, c.period, !c.jitter);
        for (float value : steps(curve, 10)) EXPECT_TRUE(std::isfinite(value));
        EXPECT_LE(curve.impl().knot_count(), size_t(max_time_curve_knots));
    }
    // The largest cycle the sliders allow keeps its size.
    RandomTimeCurve largest(-1.f, 1.f, 0.f, 120, 120, false);
    largest.next();
    // 120 * 121 is 14520, so lowering max_time_curve_knots below that number makes this check
    // fail.
    EXPECT_EQ(largest.impl().knot_count(), size_t(120 * 121));
}

// Which new settings make the curve start over from its anchor on its next
// step, and which let it go on.
TEST(RandomTimeCurve, ConfigureRestartsOnlyOnAChange) {
    const struct {
        const char* name;
        std::function<void(RandomTimeCurve&)> change;
        bool restarts;
    } cases[] = {
        {"the same settings", [](RandomTimeCurve& c) { c.configure(-1.f, 1.f, 2, 4, false); }, false},
        {"the same through set_range_period", [](RandomTimeCurve& c) { c.set_range_period(-1.f, 1.f, 2, 4); }, false},
        {"another period", [](RandomTimeCurve& c) { c.configure(-1.f, 1.f, 3, 4, false); }, true},
        {"another length", [](RandomTimeCurve& c) { c.configure(-1.f, 1.f, 2, 5, false); }, true},
        {"another minimum", [](RandomTimeCurve& c) { c.configure(-0.5f, 1.f, 2, 4, false); }, true},
        {"another maximum", [](RandomTimeCurve& c) { c.set_range(-1.f, 2.f); }, true},
        {"jitter switched on", [](RandomTimeCurve& c) { c.configure(-1.f, 1.f, 2, 4, true); }, true},
        {"a period below 1, taken as 1", [](RandomTimeCurve& c) { c.configure(-1.f, 1.f, 0, 4, false); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seed_time_curve_engine(test_seed);
        RandomTimeCurve curve(-1.f, 1.f, 0.f, 2, 4, false);
        // Given the same settings but not stepped until the engine has been seeded again, so it
        // can replay what the first curve would have done without the change.
        RandomTimeCurve untouched(-1.f, 1.f, 0.f, 2, 4, false);
        steps(curve, 3);
        c.change(curve);
        const float value = curve.next();
        if (c.restarts) {
            EXPECT_EQ(value, 0.f);
        } else {
            seed_time_curve_engine(test_seed);
            const std::vector<float> reference = steps(untouched, 4);
            // The fourth step lies halfway between the knots at 2 and 4. Being equal to the replay
            // shows that the curve went on, and differing from 0 shows that the check can tell
            // this from a restart.
            EXPECT_EQ(value, reference[3]);
            EXPECT_NE(value, 0.f);
        }
    }
    // Raised to 1 as stored: asking for period 0 again changes nothing.
    RandomTimeCurve curve(-1.f, 1.f, 0.f, 0, 4, false);
    steps(curve, 2);
    curve.configure(-1.f, 1.f, 1, 4, false);
    EXPECT_NE(curve.next(), 0.f);
}

// With print and colour head off, update_time_curves starts from the default exposure, contrast
// and colour head, so what the tests read afterwards is the breath movement alone.
State breathing_state() {
    State state;
    state.film_breath.enabled = true;
    state.print_options.enabled = false;
    state.print_options.color_head.enabled = false;
    return state;
}

// The rules of update_time_curves, one row each: the State as set up, the
// number of updates, and what the last one must have written.
TEST(UpdateTimeCurves, RulesPerTool) {
    // Captured by reference in some of the checks below, so it has to outlive the table.
    const State defaults;
    const struct {
        const char* name;
        std::function<void(State&)> setup;
        int updates;
        std::function<void(const State&)> check;
    } cases[] = {
        {"print on, breath off: the exposure and contrast only gain 0",
         [](State& s) {
             s.print_options.exposure = 0.3f;
             s.print_options.tonal_contrast.value = 7.f;
         },
         3,
         [](const State& s) {
             EXPECT_EQ(s.print_options.exposure, 0.3f);
             EXPECT_EQ(s.print_options.tonal_contrast.value, 7.f);
         }},
        {"print and breath off: exposure and contrast come from the defaults",
         [](State& s) {
             // The values set here differ from the defaults on purpose; otherwise the check would
             // pass even if nothing had been replaced.
             s.print_options.enabled = false;
             s.print_options.exposure = 0.7f;
             s.print_options.tonal_contrast = states::Range{9, -1, 1, 0, 0};
         },
         1,
         [&](const State& s) {
             EXPECT_EQ(s.print_options.exposure, defaults.print_options.exposure);
             EXPECT_EQ(s.print_options.tonal_contrast, defaults.print_options.tonal_contrast);
         }},
        {"colour head and breath off: the whole colour head comes from the defaults",
         [](State& s) {
             s.print_options.color_head.yellow.value = 5.f;
             s.print_options.color_head.preserve_density = true;
             s.print_options.color_head.blending.mode = 3;
         },
         1,
         [&](const State& s) {
             EXPECT_EQ(s.print_options.color_head.yellow, defaults.print_options.color_head.yellow);
             EXPECT_FALSE(s.print_options.color_head.preserve_density);
             EXPECT_EQ(s.print_options.color_head.blending.mode, 0);
         }},
        {"breath on, print off: a new curve starts at its anchor", [](State& s) { s = breathing_state(); }, 1,
         [](const State& s) {
             EXPECT_EQ(s.print_options.exposure, 0.f);
             EXPECT_EQ(s.print_options.tonal_contrast.value, 0.f);
             EXPECT_EQ(s.print_options.color_head.cyan.value, 0.f);
         }},
        {"breath on: later steps move off the anchor", [](State& s) { s = breathing_state(); }, 2,
         [](const State& s) {
             EXPECT_NE(s.print_options.exposure, 0.f);
             EXPECT_LE(std::abs(s.print_options.exposure), 0.02f) << "within the mapped impact";
             EXPECT_NE(s.print_options.color_head.magenta.value, 0.f);
         }},
        {"gate weave off: no translation, no turn, scale 1",
         [](State& s) {
             s.gate_weave.translate_x = 3.f;
             s.gate_weave.angle = 1.f;
             s.gate_weave.scale = 0.5f;
         },
         4,
         [](const State& s) {
             EXPECT_EQ(s.gate_weave.translate_x, 0.f);
             EXPECT_EQ(s.gate_weave.translate_y, 0.f);
             EXPECT_EQ(s.gate_weave.angle, 0.f);
             EXPECT_EQ(s.gate_weave.scale, 1.f);
         }},
        {"gate weave on with auto zoom: the frame is scaled to hide the largest weave",
         [](State& s) { s.gate_weave.enabled = true; }, 3,
         [](const State& s) {
             // The largest shift and turn expected at the default weave settings. tan(0.0005) is
             // about 0.0005 and sqrt(0.00025) about 0.0158, so the square root wins and the scale
             // is about 0.984.
             const float x = 0.00025f, rotation = 0.0005f;
             EXPECT_FLOAT_EQ(s.gate_weave.scale, 1.f / (1.f + std::max(std::abs(std::tan(rotation)), std::sqrt(x))));
             EXPECT_NE(s.gate_weave.translate_x, 0.f);
             EXPECT_LE(std::abs(s.gate_weave.translate_x), x);
         }},
        {"gate weave on without auto zoom: scale 1",
         [](State& s) {
             s.gate_weave.enabled = true;
             s.gate_weave.auto_zoom = false;
         },
         2, [](const State& s) { EXPECT_EQ(s.gate_weave.scale, 1.f); }},
        {"film damage frozen: the layers keep their factors",
         [](State& s) {
             s.film_damage.enabled = true;
             s.film_damage.freeze = true;
             s.film_damage.period = 4;
             // A local copy is edited and then stored with set_damage_types; changing the copy
             // alone would leave the State as it was.
             auto layers = s.film_damage.damage_types();
             for (auto& layer : layers) layer.amount_factor = 0.5f;
             s.film_damage.set_damage_types(layers);
         },
         3,
         [](const State& s) {
             for (const auto& layer : s.film_damage.damage_types()) EXPECT_EQ(layer.amount_factor, 0.5f);
         }},
        {"film damage without amount jitter: every factor is 1",
         [](State& s) {
             s.film_damage.enabled = true;
             s.film_damage.amount_jitter = false;
             // A period of 4 would let jittered factors move, so a factor of 1 here comes from the
             // switch and not from a short period.
             s.film_damage.period = 4;
         },
         3,
         [](const State& s) {
             for (const auto& layer : s.film_damage.damage_types()) EXPECT_EQ(layer.amount_factor, 1.f);
         }},
        {"film damage with a period below 2: every factor is 1", [](State& s) { s.film_damage.enabled = true; }, 3,
         [](const State& s) {
             for (const auto& layer : s.film_damage.damage_types()) EXPECT_EQ(layer.amount_factor, 1.f);
         }},
        {"film damage with an opacity that maps to NaN: factors stay 1",
         [](State& s) {
             s.film_damage.enabled = true;
             s.film_damage.period = 3;
             s.output.opacity = states::Range{100, 100, 100, 0, 1};
         },
         5,
         [](const State& s) {
             // Also rules out a NaN factor, because NaN does not compare equal to 1.
             for (const auto& layer : s.film_damage.damage_types()) EXPECT_EQ(layer.amount_factor, 1.f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seed_time_curve_engine(test_seed);
        // Made anew for each row, so that no curve carries its position over from the row before.
        TimeCurves curves;
        State state;
        c.setup(state);
        for (int i = 0; i < c.updates; ++i) {
            // The update adds curve values to the settings it finds, so feeding a frame back in
            // would pile up offsets. The copy gives every frame the same starting settings, while
            // curves carries the progress.
            State frame = state;
            update_time_curves(curves, frame);
            if (i + 1 == c.updates) c.check(frame);
        }
    }
}

TEST(UpdateTimeCurves, DamageFactorsStayInRangeAndCurvesAreNotAddedLater) {
    seed_time_curve_engine(test_seed);
    TimeCurves curves;
    State state;
    state.film_damage.enabled = true;
    state.film_damage.period = 3;
    state.film_damage.length = 8;
    const size_t layers = state.film_damage.damage_types().size();
    // Stops the test here if the number differs, because more[0] and more[1] and the count of 5
    // further down build on three layers.
    ASSERT_EQ(layers, 3u);
    bool varied = false;
    for (int i = 0; i < 200; ++i) {
        State frame = state;
        update_time_curves(curves, frame);
        for (const auto& layer : frame.film_damage.damage_types()) {
            EXPECT_GE(layer.amount_factor, 0.01f);
            EXPECT_LE(layer.amount_factor, 1.f);
            // The range checks alone would also pass if every factor stayed at 1; this records
            // that at least one of them moved.
            varied = varied || layer.amount_factor < 1.f;
        }
    }
    EXPECT_TRUE(varied);
    EXPECT_EQ(curves.damage_curve_count(), layers);

    // A State with more layers than curves: the curves are reused in turn,
    // every layer keeps a factor of its own, and none is added.
    auto more = state.film_damage.damage_types();
    more.push_back(more[0]);
    more.push_back(more[1]);
    state.film_damage.set_damage_types(more);
    State frame = state;
    update_time_curves(curves, frame);
    // Three layers plus the two copies; the update must not drop the layers that have no curve of
    // their own.
    EXPECT_EQ(frame.film_damage.damage_types().size(), 5u);
    EXPECT_EQ(curves.damage_curve_count(), layers);
}

// A change of the breath period restarts all five breath curves; a change of
// one impact restarts only the curves whose range changed.
TEST(UpdateTimeCurves, ChangedSettingsStartTheCurvesOver) {
    seed_time_curve_engine(test_seed);
    TimeCurves curves;
    State state = breathing_state();
    state.gate_weave.enabled = true;
    // Captures state and curves by reference: an edit to state between two calls takes effect at
    // the next frame, and the curves go on across calls. Only the last frame is returned.
    auto run = [&](int count) {
        State frame;
        for (int i = 0; i < count; ++i) {
            frame = state;
            update_time_curves(curves, frame);
        }
        return frame;
    };
    State moving = run(4);
    EXPECT_NE(moving.print_options.exposure, 0.f);
    EXPECT_NE(moving.print_options.color_head.yellow.value, 0.f);

    state.film_breath.period = 5;
    // A single frame, because the anchor shows only on the first step after a restart.
    State restarted = run(1);
    EXPECT_EQ(restarted.print_options.exposure, 0.f);
    EXPECT_EQ(restarted.print_options.tonal_contrast.value, 0.f);
    EXPECT_EQ(restarted.print_options.color_head.yellow.value, 0.f);
    EXPECT_EQ(restarted.print_options.color_head.magenta.value, 0.f);
    EXPECT_EQ(restarted.print_options.color_head.cyan.value, 0.f);
    EXPECT_NE(restarted.gate_weave.translate_x, 0.f) << "the weave curves go on";

    // Moves the breath curves off the anchor again, so that the 0 expected for exposure can only
    // come from a new restart.
    run(3);
    state.film_breath.exposure.impact.value = 40.f;
    State one = run(1);
    EXPECT_EQ(one.print_options.exposure, 0.f);
    // Contrast keeps its range and is now at its fifth step since the period change, so it must
    // not be back at the anchor.
    EXPECT_NE(one.print_options.tonal_contrast.value, 0.f);
    const std::optional<RandomTimeCurve> exposure = curves.curve(TimeCurves::breath_exposure);
    ASSERT_TRUE(exposure);
    // An impact of 40 maps to a range of 0.08 on either side of the anchor.
    EXPECT_FLOAT_EQ(exposure->max(), 0.08f);
    EXPECT_FLOAT_EQ(exposure->min(), -0.08f);
}

// Periods and lengths from a hostile State: nothing reads outside a curve,
// and every value written is finite.
TEST(UpdateTimeCurves, HostileStatePeriodsAndLengths) {
    // Every value serves as period and as length, which gives 36 pairs. No seed is set, since the
    // checks hold for whatever knots are drawn.
    const int values[] = {INT_MIN, -7, 0, 1, 2, INT_MAX};
    // Shared by all pairs, so each one also reconfigures curves that the previous pair left in the
    // middle of a cycle.
    TimeCurves curves;
    for (int period : values)
        for (int length : values) {
            State state = breathing_state();
            state.gate_weave.enabled = true;
            state.film_damage.enabled = true;
            state.film_breath.period = period;
            state.film_breath.length = length;
            // Swapped compared with breath and damage, so one State puts the same two numbers to
            // use in both roles.
            state.gate_weave.period = length;
            state.gate_weave.length = period;
            state.film_damage.period = period;
            state.film_damage.length = length;
            for (int i = 0; i < 3; ++i) {
                State frame = state;
                update_time_curves(curves, frame);
                EXPECT_TRUE(std::isfinite(frame.print_options.exposure));
                EXPECT_TRUE(std::isfinite(frame.gate_weave.translate_y));
                EXPECT_TRUE(std::isfinite(frame.gate_weave.scale));
                // Both comparisons are false for NaN, so a factor that is not a number fails here
                // without a separate isfinite check.
                for (const auto& layer : frame.film_damage.damage_types())
                    EXPECT_TRUE(layer.amount_factor >= 0.01f && layer.amount_factor <= 1.f);
            }
        }
}

}  // namespace
}  // namespace vorlance::plugin
