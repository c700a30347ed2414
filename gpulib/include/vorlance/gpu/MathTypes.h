#pragma once
// The integer, boolean and matrix argument types of the command encoder.
//
// The float vectors (math::float2, float3, float4) live with the foundation;
// the other argument types a kernel can be given are plain fixed-size Armadillo
// columns and matrices whose elements lie inside the object:
//   math::int2..int4     32-bit signed lanes
//   math::uint2..uint4   32-bit unsigned lanes
//   math::bool2..bool4   32-bit lanes, non-zero meaning true
//   math::float2x2..4x4  column-major floats
// The boolean vectors are their own types (not aliases of the unsigned ones) so
// that the encoder can tell a flag vector from a count vector and send each
// lane of a flag vector as exactly 0 or 1.

#include <armadillo>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

#include "vorlance/foundation/Math.h"

namespace vorlance::math {

using int2 = arma::Col<int32_t>::fixed<2>;
using int3 = arma::Col<int32_t>::fixed<3>;
using int4 = arma::Col<int32_t>::fixed<4>;

using uint2 = arma::Col<uint32_t>::fixed<2>;
using uint3 = arma::Col<uint32_t>::fixed<3>;
using uint4 = arma::Col<uint32_t>::fixed<4>;

template <std::size_t N>
class bool_vector : public arma::Col<uint32_t>::fixed<N> {
public:
    using column_type = typename arma::Col<uint32_t>::template fixed<N>;

    bool_vector() { this->zeros(); }
    // bool3{true, false, true}: lanes not given are false; a list longer than
    // the vector is refused as the float vectors refuse it.
    bool_vector(std::initializer_list<bool> lanes) {
        if (lanes.size() > N) throw std::logic_error("Col::fixed: initialiser list is too long");
        this->zeros();
        std::size_t i = 0;
        for (bool lane : lanes) (*this)[i++] = lane ? 1u : 0u;
    }
};

using bool2 = bool_vector<2>;
using bool3 = bool_vector<3>;
using bool4 = bool_vector<4>;

using float2x2 = arma::Mat<float>::fixed<2, 2>;
using float3x3 = arma::Mat<float>::fixed<3, 3>;
using float4x4 = arma::Mat<float>::fixed<4, 4>;

}  // namespace vorlance::math
