#pragma once
// The stream-space record as the CUDA device code declares it: packed,
// 236 bytes, little-endian.
//
//   offset size field
//   0      4    type (int32: -1 pass, 0 colour space, 30 camera)
//   4      1    expandable
//   5      1    transform_func.is_identity
//   6      64   transform_func.cs_forward_matrix (16 floats, storage order)
//   70     64   transform_func.cs_inverse_matrix
//   134    28   transform_func.cs_params.gamma (7 fields of 4 bytes)
//   162    44   transform_func.cs_params.log (11 fields of 4 bytes)
//   206    2    padding, zero
//   208    4    transform_lut.is_identity (bool in the first byte, the rest zero)
//   212    12   transform_lut.forward (enabled, size, channels)
//   224    12   transform_lut.inverse

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorlance::states {
struct StreamSpace;
}

namespace vorlance::cuda {

inline constexpr size_t stream_space_record_size = 236;
inline constexpr size_t stream_space_gamma_offset = 134;
inline constexpr size_t stream_space_lut_identity_offset = 208;

std::array<uint8_t, stream_space_record_size> pack_stream_space(const states::StreamSpace& space);

}  // namespace vorlance::cuda
