/*
 * Advances the look state's film breath, gate weave and film damage by one step, using random
 * curves kept between calls. update_time_curves refits the held curves to the state's current
 * settings, takes their next values, scales them by the effect's strength and writes the results
 * back into the state. The random numbers come from one engine shared by the process. Breath
 * offsets are added in place to an enabled print, so a state passed in twice collects two offsets.
 */
#include "vorlance/plugin/TimeCurves.h"

#include <cmath>

namespace vorlance::plugin {

namespace {

// The shared engine. Curves step under their own locks, and several curves
// may step at once (the effect's holder serialises its own updates, but a
// curve is usable on its own), so the engine has a lock of its own; it is
// always taken last.
struct Engine {
    Engine() { engine.seed(std::random_device{}()); }
    std::mutex mutex;
    std::mt19937 engine;
};

Engine& engine() {
    static Engine instance;
    return instance;
}

// Seeded when the library is loaded.
[[maybe_unused]] const bool seeded_at_load = (engine(), true);

float mapped(const states::Range& range) {
    return range.mapped();
}

// An existing curve is refitted in place rather than replaced; only a missing one is made,
// anchored at 0 and without jitter.
void fit(std::optional<RandomTimeCurve>& curve, float impact, int period, int length) {
    if (curve)
        curve->set_range_period(-impact, impact, period, length);
    else
        curve.emplace(-impact, impact, 0.f, period, length, false);
}

// A damage layer's flicker factor from a curve value: within 0.01 to 1, and
// 1 when the value is not a number (a range that maps to NaN).
float damage_factor(float value) {
    // NaN has to be caught first, because std::clamp compares with less-than and would hand it
    // back unchanged.
    if (std::isnan(value)) return 1.f;
    return std::clamp(value, 0.01f, 1.f);
}

}  // namespace

float draw_time_curve_unit() {
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    // The top 24 of the 32 random bits fit a float exactly, so the result lies in [0, 1). The
    // largest, 16777215 / 2^24, stays below 1, where converting all 32 bits could round up to it.
    return float(e.engine() >> 8) * 0x1p-24f;
}

void seed_time_curve_engine() {
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    e.engine.seed(std::random_device{}());
}

void seed_time_curve_engine(uint32_t seed) {
    Engine& e = engine();
    std::lock_guard lock(e.mutex);
    e.engine.seed(seed);
}

RandomTimeCurve::RandomTimeCurve(float min, float max, float anchor, int period, int length, bool jitter)
    : impl_(std::make_shared<Impl>(min, max, anchor, period, length, jitter)) {}

// Empty until the first update_time_curves has fitted the slot.
std::optional<RandomTimeCurve> TimeCurves::curve(Slot slot) const {
    std::lock_guard lock(mutex_);
    return curves_[slot];
}

size_t TimeCurves::damage_curve_count() const {
    std::lock_guard lock(mutex_);
    return damage_curves_.size();
}

TimeCurves& time_curves() {
    static TimeCurves curves;
    return curves;
}

void update_time_curves(TimeCurves& holder, State& state) {
    std::lock_guard lock(holder.mutex_);
    auto& c = holder.curves_;
    states::FilmBreath& breath = state.film_breath;
    states::GateWeave& weave = state.gate_weave;
    states::FilmDamage& damage = state.film_damage;

    const float exposure_impact = mapped(breath.exposure.impact);
    const float contrast_impact = mapped(breath.contrast.impact);
    const float color_impact = mapped(breath.color.impact);
    const float x_impact = mapped(weave.translate_curve_x.impact);
    const float y_impact = mapped(weave.translate_curve_y.impact);
    const float rotation_impact = mapped(weave.rotate.impact);

    // Fitted in this order, so that under one seed the knots come out the same.
    fit(c[TimeCurves::breath_exposure], exposure_impact, breath.period, breath.length);
    // The number of damage curves is settled by the first update and kept after that, even if the
    // layer count changes. At least one is made, so the modulo in the layer loop never divides by
    // zero.
    if (holder.damage_curves_.empty()) {
        const size_t count = std::max<size_t>(1, damage.damage_types().size());
        for (size_t k = 0; k < count; ++k)
            holder.damage_curves_.emplace_back(-0.5f, 1.3f, 1.0f, damage.period, damage.length, damage.period_jitter);
    } else {
        for (RandomTimeCurve& curve : holder.damage_curves_)
            curve.configure(-0.5f, 1.3f, damage.period, damage.length, damage.period_jitter);
    }
    fit(c[TimeCurves::breath_contrast], contrast_impact, breath.period, breath.length);
    fit(c[TimeCurves::breath_yellow], color_impact, breath.period, breath.length);
    fit(c[TimeCurves::breath_magenta], color_impact, breath.period, breath.length);
    fit(c[TimeCurves::breath_cyan], color_impact, breath.period, breath.length);
    fit(c[TimeCurves::weave_x], x_impact, weave.period, weave.length);
    fit(c[TimeCurves::weave_y], y_impact, weave.period, weave.length);
    fit(c[TimeCurves::weave_rotation], rotation_impact, weave.period, weave.length);

    // A disabled effect gets strength 0, so its curves can still step while adding nothing.
    const float B = breath.enabled ? mapped(breath.impact) : 0.f;
    const float W = weave.enabled ? mapped(weave.impact) * mapped(state.output.opacity) : 0.f;
    const float D = damage.enabled ? mapped(state.output.opacity) : 0.f;

    states::Print& print = state.print_options;
    // An enabled print keeps its own values and breath shifts them. A disabled one takes the
    // breath offset alone, so its unused settings stay out; with breath off too, it falls back to
    // the defaults and these two curves do not step.
    if (print.enabled) {
        print.exposure += c[TimeCurves::breath_exposure]->next() * B;
        print.tonal_contrast.value += c[TimeCurves::breath_contrast]->next() * B;
    } else if (breath.enabled) {
        print.exposure = c[TimeCurves::breath_exposure]->next() * B;
        print.tonal_contrast.value = c[TimeCurves::breath_contrast]->next() * B;
    } else {
        print.exposure = holder.defaults_.print_options.exposure;
        print.tonal_contrast = holder.defaults_.print_options.tonal_contrast;
    }

    states::ColorHead& head = print.color_head;
    if (head.enabled) {
        head.yellow.value += c[TimeCurves::breath_yellow]->next() * B;
        head.magenta.value += c[TimeCurves::breath_magenta]->next() * B;
        head.cyan.value += c[TimeCurves::breath_cyan]->next() * B;
    } else if (breath.enabled) {
        head.yellow.value = c[TimeCurves::breath_yellow]->next() * B;
        head.magenta.value = c[TimeCurves::breath_magenta]->next() * B;
        head.cyan.value = c[TimeCurves::breath_cyan]->next() * B;
    } else {
        head = holder.defaults_.print_options.color_head;
    }

    weave.translate_x = c[TimeCurves::weave_x]->next() * W;
    weave.translate_y = c[TimeCurves::weave_y]->next() * W;
    weave.angle = c[TimeCurves::weave_rotation]->next() * W;
    // Zooms by the curves' max() instead of this step's values. With W = 1, no rotation and shift
    // maxima of 0.04 and 0.01, shift is sqrt(0.04) = 0.2 and the scale 1 / 1.2, about 0.83.
    if (weave.auto_zoom && weave.enabled) {
        const float turn = std::abs(std::tan(std::abs(c[TimeCurves::weave_rotation]->max())));
        const float shift =
            std::sqrt(std::max(std::abs(c[TimeCurves::weave_y]->max()), std::abs(c[TimeCurves::weave_x]->max())));
        weave.scale = 1.f / (1.f + W * std::max(turn, shift));
    } else {
        weave.scale = 1.f;
    }
    // Plain zeros are written because 0 times an infinite or NaN curve value would be NaN.
    if (!weave.enabled) {
        weave.translate_x = 0.f;
        weave.translate_y = 0.f;
        weave.angle = 0.f;
    }

    // Frozen damage keeps the factors its layers already have, and its curves stand still.
    if (damage.enabled && !damage.freeze) {
        // The whole list goes back at once, so that every layer keeps its own
        // factor even when two layers share an id.
        std::vector<states::PatchState> layers = damage.damage_types();
        size_t k = 0;
        for (states::PatchState& layer : layers) {
            float factor = 1.f;
            if (damage.amount_jitter && damage.period >= 2) factor = damage_factor(holder.damage_curves_[k].next() * D);
            layer.amount_factor = factor;
            // Layers beyond the curve count wrap round: with 3 curves, 5 layers use curves 0, 1,
            // 2, 0, 1, and a shared curve steps once per layer.
            k = (k + 1) % holder.damage_curves_.size();
        }
        damage.set_damage_types(std::move(layers));
    }
}

}  // namespace vorlance::plugin
