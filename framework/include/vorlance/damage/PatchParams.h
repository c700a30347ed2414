#pragma once
// The parameters of one stamped damage patch as the host keeps them
// (patch_params_t), and the bytes the device reads for it: the record of
// vorlance/framework/shaders/shared/PatchParams in the form of the linked
// backend's dialect.

#include <array>
#include <cstdint>
#include <vector>

#include "vorlance/gpu/DeviceDialect.h"

namespace vorlance {

struct patch_params_t {
    std::array<float, 2> position{0.f, 0.f};  // patch centre, fractions of the frame
    std::array<float, 2> scale{1.f, 1.f};     // size factor of the patch image per axis
    float viewport_scale = 0.f;               // size of the search square around the patch
    float angle = 0.f;                        // radians
    // The perspective matrix, column by column (make_warp_matrix).
    std::array<float, 9> warp{1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f};
    float opacity = 0.f;
    float chromaticity = 0.f;
    bool flip_vertical = false;
    bool flip_horizontal = false;
    bool inverse = false;
    bool overlay = false;
    bool mask_mode = false;

    bool operator==(const patch_params_t&) const = default;
};

// The device record of `params` in the form of `dialect`: 76 bytes for CUDA,
// 88 for OpenCL, padding zero.
std::vector<uint8_t> patch_params_bytes(const patch_params_t& params, DeviceDialect dialect);
// The same for the dialect of the linked backend.
std::vector<uint8_t> patch_params_bytes(const patch_params_t& params);

}  // namespace vorlance
