#pragma once
// The small numeric records the look state is built from.
//
// A Range is a slider setting: `value` between the slider bounds `min` and
// `max`, plus the output range `out_min`..`out_max` into which the kernels
// want it. Only value, min and max travel in a state file; the output range is
// fixed by the record's defaults. A Cut and a Span carry the slider part alone.

namespace vorlance::states {

struct Range {
    float value = 0.f;
    float min = 0.f;
    float max = 0.f;
    float out_min = 0.f;
    float out_max = 0.f;

    // out_min + (out_max - out_min) * (value - min) / (max - min), or with
    // (max - value) when inverted. Nothing is clamped, so a value outside the
    // slider bounds extrapolates, and a range whose min equals its max gives an
    // infinity or NaN: callers that turn the result into a size must check it.
    // The white-balance temperature 50 in -100..100 -> -0.8..0.8 maps to 0.4.
    float mapped(bool inverted = false) const {
        const float t = inverted ? (max - value) / (max - min) : (value - min) / (max - min);
        return (out_max - out_min) * t + out_min;
    }

    bool operator==(const Range&) const = default;
};

// The black and white points of Expand and the white point of FilmCompression.
struct Cut {
    float value = 0.f;
    float min = 0.f;
    float max = 0.f;

    bool operator==(const Cut&) const = default;
};

// The grain levels.
struct Span {
    float value = 0.f;
    float min = 0.f;
    float max = 0.f;

    bool operator==(const Span&) const = default;
};

}  // namespace vorlance::states
