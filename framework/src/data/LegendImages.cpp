/*
 * Hands out two embedded PNG files as a start pointer and a byte count, without decoding them.
 */
#include "vorlance/data/LegendImages.h"

// The PNG files, embedded by LegendImagesData.cpp (generated).
extern "C" {
#define VORLANCE_EMBEDDED(name)                                                                     \
    __attribute__((visibility("hidden"))) extern const std::uint8_t vorlance_data_##name##_begin[]; \
    __attribute__((visibility("hidden"))) extern const std::uint8_t vorlance_data_##name##_end[];
VORLANCE_EMBEDDED(falsecolor_gradient)
VORLANCE_EMBEDDED(falsecolor_scale)
#undef VORLANCE_EMBEDDED
}

namespace vorlance::data {

EmbeddedBytes falsecolor_gradient_png() {
    // The size comes from subtracting the two symbols, which counts bytes because both are uint8_t
    // arrays. It depends on the end symbol directly following the last byte.
    return {vorlance_data_falsecolor_gradient_begin,
            static_cast<std::size_t>(vorlance_data_falsecolor_gradient_end - vorlance_data_falsecolor_gradient_begin)};
}

EmbeddedBytes falsecolor_scale_png() {
    return {vorlance_data_falsecolor_scale_begin,
            static_cast<std::size_t>(vorlance_data_falsecolor_scale_end - vorlance_data_falsecolor_scale_begin)};
}

}  // namespace vorlance::data
