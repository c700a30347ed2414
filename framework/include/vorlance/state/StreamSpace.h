#pragma once
// The input colour space of a look state, and the entry type of the input
// colour-space catalogue.
//
// The gamma, log and LUT parameter groups have the members, in the same order
// and with the same 4-byte fields, of the records the device code declares, so
// the command encoder can copy them into a kernel argument as they are. A LUT
// group also carries the host address of its table (`data`: size^3 entries of
// `channels` floats, red index fastest, then green, then blue); the device
// record ends before it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vorlance::states {

// Values of StreamSpace::type.
inline constexpr int32_t VRLN_Pass = -1;
inline constexpr int32_t VRLN_ColorSpace = 0;
inline constexpr int32_t VRLN_Camera = 30;

// A 4 x 4 float matrix in column-major storage order (element (row, column)
// at index row + 4 * column).
using Matrix4 = std::array<float, 16>;

inline constexpr Matrix4 identity_matrix4 = {1.f, 0.f, 0.f, 0.f,  //
                                             0.f, 1.f, 0.f, 0.f,  //
                                             0.f, 0.f, 1.f, 0.f,  //
                                             0.f, 0.f, 0.f, 1.f};

struct GammaParams {
    uint32_t enabled = 0;
    float base = 0.f;
    float lin_side_break = 0.f;
    float lin_side_coeff = 0.f;
    float lin_side_offset = 0.f;
    float lin_side_slope = 0.f;
    float gamma_side_break = 0.f;

    bool operator==(const GammaParams&) const = default;
};
static_assert(sizeof(GammaParams) == 28);

struct LogParams {
    uint32_t enabled = 0;
    float base = 0.f;
    float log_side_slope = 0.f;
    float log_side_offset = 0.f;
    float lin_side_slope = 0.f;
    float lin_side_offset = 0.f;
    float lin_side_break = 0.f;
    float log_side_break = 0.f;
    float linear_slope = 0.f;
    float linear_offset = 0.f;
    float log2_base = 0.f;

    bool operator==(const LogParams&) const = default;
};
static_assert(sizeof(LogParams) == 44);

struct ColorSpaceParams {
    GammaParams gamma;
    LogParams log;

    bool operator==(const ColorSpaceParams&) const = default;
};

struct TransformFunc {
    bool is_identity = true;
    Matrix4 cs_forward_matrix = identity_matrix4;
    Matrix4 cs_inverse_matrix = identity_matrix4;
    ColorSpaceParams cs_params;

    bool operator==(const TransformFunc&) const = default;
};

// The one-entry table that disabled LUT groups point at, so a reader of `data`
// never meets a null pointer for a group of size 1.
inline constexpr float lut_placeholder_data[4] = {0.f, 0.f, 0.f, 0.f};

struct LutParams {
    uint32_t enabled = 0;
    uint32_t size = 1;
    uint32_t channels = 4;
    const float* data = lut_placeholder_data;

    // The number of floats `data` holds: size^3 * channels.
    std::size_t float_count() const { return std::size_t{size} * size * size * channels; }

    bool operator==(const LutParams&) const = default;
};

struct TransformLut {
    bool is_identity = true;
    LutParams forward;
    LutParams inverse;

    bool operator==(const TransformLut&) const = default;
};

struct StreamSpace {
    int32_t type = VRLN_ColorSpace;
    bool expandable = false;
    TransformFunc transform_func;
    TransformLut transform_lut;
    std::string id = "rec_709_g22";
    std::string name = "Rec.709";

    bool operator==(const StreamSpace&) const = default;
};

}  // namespace vorlance::states
