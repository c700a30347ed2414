#pragma once
// The table of the cross-backend test: every kernel of the library runs the
// same case on the CUDA stand-in and on PoCL, and the two images must agree
// with each other and with the host reference of the case
// (CrossBackendReferences.cpp) within the case's tolerances (absolute, per
// float; NaN must meet NaN and an infinity the same infinity). Later kernels
// of the library add their rows here, their case bodies in LibraryCases.cpp
// and their references in CrossBackendReferences.cpp.
//
// Where the tolerance is not 0 it states why:
// - filtered reads: the CUDA stand-in, as the hardware, holds the linear
//   filtering weight with 8 fractional bits, so a filtered value may differ
//   from PoCL's exact mix by 1/512 of the step between neighbouring texels
//   (per filtered axis; the identities here change along one axis per
//   channel). A table of 16 or 17 entries per axis has a step of 1/16. The
//   host filters exactly, so the same bound holds against it. One-dimensional
//   tables are filtered by the kernels themselves at full precision.

#include <cstddef>

#include "CrossBackend.h"

namespace vorlance::cross_backend {

// 1/512 of a step of 1/16, and a little for the float arithmetic around it.
inline constexpr float filtered_16 = 1.0f / (16.0f * 512.0f) + 1e-5f;

inline constexpr CaseInfo cases[] = {
    {"pass_copy_with_specials", 0.0f, 0.0f},
    {"pass_copy_rgba8", 0.0f, 0.0f},
    {"pass_bilinear_resize", 1e-5f, 1e-5f},
    {"texture_crop", 0.0f, 0.0f},
    {"texture_flip_both", 0.0f, 0.0f},
    {"texture_rotate_left", 0.0f, 0.0f},
    {"texture_rotate_right", 0.0f, 0.0f},
    // Channel buffers: split with a log transform on two channels and with
    // halved buffers (bilinear reads at integer positions), then joined back.
    // The program is built with -cl-unsafe-math-optimizations, so PoCL's log2
    // and exp2 may differ from the host's by a few units in the 16th bit of
    // the mantissa (1.4e-5 seen on values near 1).
    {"channels_split_and_join", 1e-4f, 1e-4f},
    {"lut_identity_1d_64", 1e-6f, 1e-6f},
    {"lut_identity_2d_16", 1e-6f, 1e-6f},
    {"lut_identity_3d_17", 1e-6f, 1e-6f},
    {"lut_identity_hald_16", 0.0f, 0.0f},
    {"lut_hald_16_to_3d_9", filtered_16, filtered_16},
    {"lut_3d_17_to_3d_33", filtered_16, filtered_16},
    {"lut_3d_17_to_2d_16", filtered_16, filtered_16},
    {"lut_2d_16_to_3d_17", filtered_16, filtered_16},
    {"lut_2d_16_to_1d_32", filtered_16, filtered_16},
    {"lut_3d_17_to_1d_32", filtered_16, filtered_16},
    {"lut_1d_64_to_3d_9", 1e-6f, 1e-6f},
    {"lut_copy_3d_17", 1e-6f, 1e-6f},
};

}  // namespace vorlance::cross_backend
