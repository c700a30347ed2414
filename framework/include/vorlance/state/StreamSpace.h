#pragma once
// The input colour space of a look state, and the entry type of the input
// colour-space catalogue: the GPU library's StreamSpace (its parameter groups
// are the records kernels receive), under the look state's names.

#include "vorlance/gpu/StreamSpace.h"

namespace vorlance::states {

using vorlance::ColorSpaceParams;
using vorlance::GammaParams;
using vorlance::identity_matrix4;
using vorlance::LogParams;
using vorlance::lut_placeholder_data;
using vorlance::LutParams;
using vorlance::Matrix4;
using vorlance::StreamSpace;
using vorlance::TransformFunc;
using vorlance::TransformLut;

// Values of StreamSpace::type.
inline constexpr int32_t VRLN_Pass = ::VRLN_Pass;
inline constexpr int32_t VRLN_ColorSpace = ::VRLN_ColorSpace;
inline constexpr int32_t VRLN_Camera = ::VRLN_Camera;

}  // namespace vorlance::states
