#pragma once
// The four compiled-in table pairs of the input colour-space catalogue. Each
// table is a 65 x 65 x 65 lattice of RGBA floats (alpha 1), red index fastest,
// then green, then blue: entry (r, g, b) starts at float offset
// 4 * (r + 65 * g + 65 * 65 * b), which is also the texel order of a 3D texture
// of width red, height green and depth blue, so a table uploads as it is.
//
// The forward table of a pair converts from the pipeline's working encoding to
// the input space and the inverse table from the input space to the working
// encoding:
//
//   pair 1  ACEScct (AP1)             entries "aces_cct_ap1", "aces_linear"
//   pair 2  DVR wide gamut / Rec.709  entry "dvr_wg_rec709"
//   pair 3  DVR wide gamut / interm.  entry "dvr_wg_intermediate"
//   pair 4  Cineon film log           entry "cineon_log" and the print log
//
// The tables are constant data of the program itself: the pointers are valid
// from load time until the process ends and the contents never change.

#include <cstddef>
#include <cstdint>

namespace vorlance::data {

inline constexpr std::uint32_t input_space_table_size = 65;
inline constexpr std::uint32_t input_space_table_channels = 4;
// 65^3 entries of 4 floats: 1,098,500 floats per table.
inline constexpr std::size_t input_space_table_floats =
    std::size_t{input_space_table_size} * input_space_table_size * input_space_table_size * input_space_table_channels;
inline constexpr std::size_t input_space_table_pair_count = 4;

struct InputSpaceTablePair {
    const float* forward;  // working encoding -> input space
    const float* inverse;  // input space -> working encoding
};

// Table pair k, k from 1 to 4; any other k throws std::out_of_range.
const InputSpaceTablePair& input_space_table_pair(std::size_t k);

}  // namespace vorlance::data
