#pragma once
// Random time curves: the frame-to-frame drift of film breath (print
// exposure, tonal contrast, colour head), gate weave (translation and
// rotation) and the flicker of each film damage layer.
//
// A curve is a row of random knots joined by straight lines. Every call of
// next() takes one step and returns the current value: with period P the
// curve meets a knot every P steps, and after P * length steps it starts a
// new cycle from its anchor with new knots. The curves advance once per
// render call, not by the frame's time, so a frame rendered twice gets two
// different values.
//
// All curves draw from one process-wide engine (std::mt19937), seeded once
// from the system's random device when the plug-in is loaded; a draw is the
// engine's next output shifted right by 8 bits, times 2^-24 (0 <= u < 1).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <shared_mutex>
#include <vector>

#include "vorlance/state/State.h"

namespace vorlance::plugin {

class RandomTimeCurveProtocol {
public:
    virtual float min() const = 0;
    virtual float max() const = 0;
    // set_range_period(min, max, 1, 24).
    virtual void set_range(float min, float max) = 0;
    // configure(min, max, period, length, false).
    virtual void set_range_period(float min, float max, int period, int length) = 0;
    // New settings. A change of the range, the jitter flag, the period or the
    // length makes the next step start a new cycle from the anchor.
    virtual void configure(float min, float max, int period, int length, bool jitter) = 0;
    // One step: the value at the current position, then the position moves on.
    virtual float next() = 0;
    virtual ~RandomTimeCurveProtocol() = default;
};

// At most this many knots per cycle, whatever period and length a tool
// profile asks for (256 KB of floats). The largest settings the effect's
// sliders allow (period 120, length 120) take 14,520.
inline constexpr int64_t max_time_curve_knots = int64_t{1} << 16;

// One uniform draw of the shared engine in [0, 1).
float draw_time_curve_unit();

// The curve itself, over the distribution whose value type it uses; the
// effect's only instance is over std::uniform_real_distribution<float>.
// next() and configure() take the curve's lock exclusively, the readers take
// it shared.
template <class Distribution>
class RandomTimeCurveImpl : public RandomTimeCurveProtocol {
public:
    using value_type = typename Distribution::result_type;

    // A period below 1 is taken as 1; see configure for the length.
    RandomTimeCurveImpl(value_type min, value_type max, value_type anchor, int period, int length, bool jitter)
        : min_(min), max_(max), anchor_(anchor), jitter_(jitter) {
        normalise(period, length, period_, length_);
    }

    float min() const override {
        std::shared_lock lock(mutex_);
        return min_;
    }
    float max() const override {
        std::shared_lock lock(mutex_);
        return max_;
    }
    void set_range(float min, float max) override { set_range_period(min, max, 1, 24); }
    void set_range_period(float min, float max, int period, int length) override {
        configure(min, max, period, length, false);
    }

    // The period is taken as at least 1 and at most half the knot bound; a
    // length of 0 or less makes a flat curve that returns its anchor; a
    // longer cycle than the knot bound allows is shortened to fit it.
    void configure(float min, float max, int period, int length, bool jitter) override {
        std::unique_lock lock(mutex_);
        int new_period = 1;
        int new_length = 0;
        normalise(period, length, new_period, new_length);
        const bool changed = min != min_ || max != max_ || jitter != jitter_;
        if (changed) {
            min_ = min;
            max_ = max;
        }
        jitter_ = jitter;
        const bool same_period = new_period == period_;
        period_ = new_period;
        if (new_length != length_) {
            length_ = new_length;
            knots_.clear();
        } else if (changed || !same_period) {
            knots_.clear();
        }
    }

    float next() override {
        std::unique_lock lock(mutex_);
        if (length_ <= 0) return anchor_;
        const int64_t period = period_;
        const int64_t steps = period * length_;
        if (count_ == 0 || count_ >= steps || knots_.empty()) make_knots(steps + period);
        value_type f1 = 1;
        value_type f2 = 1;
        if (jitter_) {
            f1 = draw_time_curve_unit();
            f2 = draw_time_curve_unit();
        }
        const int64_t step = int64_t(f1 * value_type(period));
        if (count_ != 0 && count_ % period == 0) position_ += step;
        const value_type a = knots_[size_t(position_)];
        const value_type b = knots_[size_t(position_ + step)];
        const value_type d = value_type(step != 0 ? step : period);
        const value_type value = a + (b - a) * (f2 * value_type(count_ - position_) / d);
        ++count_;
        return value;
    }

    // The knots of the current cycle (0 before the first step after a change).
    size_t knot_count() const {
        std::shared_lock lock(mutex_);
        return knots_.size();
    }

private:
    static void normalise(int period, int length, int& out_period, int& out_length) {
        const int64_t p = std::clamp<int64_t>(period, 1, max_time_curve_knots / 2);
        out_period = int(p);
        out_length = length <= 0 ? 0 : int(std::min<int64_t>(length, max_time_curve_knots / p - 1));
    }

    // Knots every `period` entries (every entry with jitter), the first and
    // the last of the vector at the anchor; count and position start over.
    void make_knots(int64_t size) {
        knots_.assign(size_t(size), value_type(0));
        const int64_t stride = jitter_ ? 1 : period_;
        for (int64_t i = 0; i < size; i += stride)
            knots_[size_t(i)] = (i == 0 || i == size - 1) ? anchor_ : min_ + (max_ - min_) * draw_time_curve_unit();
        count_ = 0;
        position_ = 0;
    }

    value_type min_;
    value_type max_;
    value_type anchor_;
    int period_ = 1;
    int length_ = 0;
    int64_t count_ = 0;
    int64_t position_ = 0;
    std::vector<value_type> knots_;
    bool jitter_;
    mutable std::shared_mutex mutex_;
};

// The handle the effect keeps: forwards every operation to a shared
// implementation.
class RandomTimeCurve : public RandomTimeCurveProtocol {
public:
    using Impl = RandomTimeCurveImpl<std::uniform_real_distribution<float>>;

    RandomTimeCurve(float min, float max, float anchor, int period, int length, bool jitter);

    float min() const override { return impl_->min(); }
    float max() const override { return impl_->max(); }
    void set_range(float min, float max) override { impl_->set_range(min, max); }
    void set_range_period(float min, float max, int period, int length) override {
        impl_->set_range_period(min, max, period, length);
    }
    void configure(float min, float max, int period, int length, bool jitter) override {
        impl_->configure(min, max, period, length, jitter);
    }
    float next() override { return impl_->next(); }

    const Impl& impl() const { return *impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

// The curves of the three time-varying tools, fitted to each frame's State.
class TimeCurves {
public:
    // The curve slots: film breath exposure, tonal contrast, and colour head
    // yellow, magenta and cyan; gate weave translation x and y, rotation.
    enum Slot : size_t {
        breath_exposure = 0,
        breath_contrast = 1,
        breath_yellow = 2,
        breath_magenta = 3,
        breath_cyan = 4,
        weave_x = 5,
        weave_y = 6,
        weave_rotation = 7,
    };
    static constexpr size_t slot_count = 8;

    TimeCurves() = default;
    TimeCurves(const TimeCurves&) = delete;
    TimeCurves& operator=(const TimeCurves&) = delete;

    // A copy of a slot's curve handle (it shares the curve), or nothing
    // before the slot was first needed.
    std::optional<RandomTimeCurve> curve(Slot slot) const;
    size_t damage_curve_count() const;

private:
    friend void update_time_curves(TimeCurves& curves, State& state);

    std::optional<RandomTimeCurve> curves_[slot_count];
    std::vector<RandomTimeCurve> damage_curves_;
    // Where the print exposure, tonal contrast and colour head come from
    // when neither the print nor film breath is on.
    State defaults_;
    mutable std::mutex mutex_;
};

// The effect's holder.
TimeCurves& time_curves();

// Fits the curves to the State's film breath, gate weave and film damage
// settings and writes their next values into it: the print exposure, tonal
// contrast and colour head drift with film breath, the gate weave
// translation, angle and auto-zoom scale, and the flicker factor
// (PatchState::amount_factor) of each damage layer. Called once per render
// call when film breath or gate weave is enabled; render calls on several
// threads serialise on the holder's lock.
void update_time_curves(TimeCurves& curves, State& state);

// Seeds the shared engine from the system's random device. The engine is
// seeded this way when the library is loaded; calling it again is harmless.
void seed_time_curve_engine();
// Seeds the shared engine with a fixed value, so that tests can reproduce
// every draw.
void seed_time_curve_engine(uint32_t seed);

}  // namespace vorlance::plugin
