/*
 * Turns patch parameters into the raw bytes of the record a kernel receives. One template fills
 * either device's record by field name, so the two layouts may differ while the values stay the
 * same.
 */
#include "vorlance/damage/PatchParams.h"

#include <cstring>

#include "vorlance/framework/shaders/shared/PatchParams"

namespace vorlance {

namespace {

template <class Record>
std::vector<uint8_t> record_bytes(const patch_params_t& params) {
    Record record;
    // Clears the padding too, so that no leftover stack bytes reach the output. The copies below
    // take their size from the record's fields, so the source arrays must be at least that large.
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.position, params.position.data(), sizeof record.position);
    std::memcpy(record.scale, params.scale.data(), sizeof record.scale);
    record.viewport_scale = params.viewport_scale;
    record.angle = params.angle;
    std::memcpy(record.warp, params.warp.data(), sizeof record.warp);
    record.opacity = params.opacity;
    record.chromaticity = params.chromaticity;
    record.flip_vertical = params.flip_vertical ? 1 : 0;
    record.flip_horizontal = params.flip_horizontal ? 1 : 0;
    record.inverse = params.inverse ? 1 : 0;
    record.overlay = params.overlay ? 1 : 0;
    record.mask_mode = params.mask_mode ? 1 : 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return {bytes, bytes + sizeof record};
}

}  // namespace

std::vector<uint8_t> patch_params_bytes(const patch_params_t& params, DeviceDialect dialect) {
    // Every dialect other than CUDA gets the OpenCL layout.
    return dialect == DeviceDialect::cuda ? record_bytes<VRLN_PatchParamsCuda>(params)
                                          : record_bytes<VRLN_PatchParamsOpenCL>(params);
}

std::vector<uint8_t> patch_params_bytes(const patch_params_t& params) {
    return patch_params_bytes(params, device_dialect());
}

}  // namespace vorlance
