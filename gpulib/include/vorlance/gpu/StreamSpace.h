#pragma once
// The colour space of a stream (the input of a look state, a camera, a LUT
// conversion), and how it reaches a kernel.
//
// The gamma and log parameter groups are the device's own records
// (vorlance/gpu/kernels/shared/stream_space), kept here as they are bound. A
// LUT group also carries the host address of its table (`data`: size^3
// entries of `channels` floats, red index fastest, then green, then blue); the
// device record ends before it. make_stream_space_record fills either form of
// the device's stream-space record from a StreamSpace; each backend binds the
// form of its own dialect.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "vorlance/gpu/kernels/shared/stream_space"

// Two parameter groups are equal when the device would receive the same bytes
// (the records have no padding), so a cache keyed by a stream space tells
// apart exactly what kernels tell apart.
inline bool operator==(const VRLN_GammaParameters& a, const VRLN_GammaParameters& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool operator==(const VRLN_LogParameters& a, const VRLN_LogParameters& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

namespace vorlance {

using GammaParams = VRLN_GammaParameters;
using LogParams = VRLN_LogParameters;

// A 4 x 4 float matrix in column-major storage order (element (row, column)
// at index row + 4 * column).
using Matrix4 = std::array<float, 16>;

inline constexpr Matrix4 identity_matrix4 = {1.f, 0.f, 0.f, 0.f,  //
                                             0.f, 1.f, 0.f, 0.f,  //
                                             0.f, 0.f, 1.f, 0.f,  //
                                             0.f, 0.f, 0.f, 1.f};

struct ColorSpaceParams {
    GammaParams gamma{};
    LogParams log{};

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

// The device record of a stream space in either form (VRLN_StreamSpaceCuda or
// VRLN_StreamSpaceOpenCL): flags as 0 or 1, the matrices in storage order,
// padding zero.
template <class Record>
Record make_stream_space_record(const StreamSpace& space) {
    Record record;
    std::memset(&record, 0, sizeof record);
    record.type = space.type;
    record.expandable = space.expandable ? 1 : 0;
    const TransformFunc& function = space.transform_func;
    record.transform_func.is_identity = function.is_identity ? 1 : 0;
    std::memcpy(record.transform_func.cs_forward_matrix, function.cs_forward_matrix.data(),
                sizeof record.transform_func.cs_forward_matrix);
    std::memcpy(record.transform_func.cs_inverse_matrix, function.cs_inverse_matrix.data(),
                sizeof record.transform_func.cs_inverse_matrix);
    record.transform_func.cs_params.gamma = function.cs_params.gamma;
    record.transform_func.cs_params.log = function.cs_params.log;
    const TransformLut& lut = space.transform_lut;
    record.transform_lut.is_identity = lut.is_identity ? 1u : 0u;
    record.transform_lut.forward = VRLN_LutParameters{lut.forward.enabled, lut.forward.size, lut.forward.channels};
    record.transform_lut.inverse = VRLN_LutParameters{lut.inverse.enabled, lut.inverse.size, lut.inverse.channels};
    return record;
}

}  // namespace vorlance
