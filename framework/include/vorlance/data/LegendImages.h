#pragma once
// The two compiled-in legend pictures of the false-colour view, each one
// complete PNG file (3840 x 2160, 8-bit RGBA) drawn at build time by
// tools/gen_legend_images: the grey ramp that the false-colour pass turns into
// the colour bar, and the scale panel with its labels drawn over it.

#include <cstddef>
#include <cstdint>

namespace vorlance::data {

// The bytes of one compiled-in file; they live as long as the program.
struct EmbeddedBytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

EmbeddedBytes falsecolor_gradient_png();
EmbeddedBytes falsecolor_scale_png();

}  // namespace vorlance::data
