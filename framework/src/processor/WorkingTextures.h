#pragma once
// What the multi-pass film kernels (chromatic-aberration reduction, halation,
// bloom) share: the description of their downscaled working copy, the
// remaking of working textures, the 1 x 1 stand-in for a missing gate mask
// and the launch of their own resample into the working copy.

#include <memory>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance::processor::working {

// The description without a source: 0 x 0, 4 channels of 32-bit floats.
inline TextureDesc empty_desc() {
    TextureDesc desc;
    desc.width = 0;
    desc.height = 0;
    desc.depth = 1;
    desc.channels = 4;
    desc.pixel_format = TextureDesc::rgba32float;
    desc.type = TextureDesc::i2d;
    desc.mem_flags = TextureDesc::mem_read_write;
    return desc;
}

// The source's description at basic_size lines at most: width and height
// times min(basic_size / height, 1), truncated. A basic size that is not
// above 0 (or not a number) would leave nothing to work on: the copy keeps
// at least one texel per axis.
inline TextureDesc scaled_desc(const TextureDesc& source, float basic_size) {
    TextureDesc desc = source;
    const float a = basic_size / static_cast<float>(source.height);
    const float s = a < 1.0f ? a : 1.0f;
    const auto scaled = [s](size_t size) {
        const float v = static_cast<float>(size) * s;
        return v >= 1.0f ? static_cast<size_t>(v) : size_t{1};
    };
    desc.width = scaled(source.width);
    desc.height = scaled(source.height);
    return desc;
}

// Makes the texture anew unless it exists with the description's width and
// height.
inline void ensure(std::shared_ptr<TextureHolder>& texture, const void* command_queue, const TextureDesc& desc) {
    if (texture && texture->get_width() == desc.width && texture->get_height() == desc.height) return;
    texture = TextureHolder::Make(command_queue, desc);
}

// A 1 x 1 texture of the source's description, which the composite kernels
// read as "no gate mask".
inline std::shared_ptr<TextureHolder> no_gate_mask(const void* command_queue, const TextureDesc& source) {
    TextureDesc desc = source;
    desc.width = 1;
    desc.height = 1;
    desc.depth = 1;
    return TextureHolder::Make(command_queue, desc);
}

// One launch of the function from the source into the destination, with no
// arguments beyond the two: the resample a kernel derives from, aimed at its
// working copy rather than at the kernel's own destination.
inline void launch(Function& function, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination) {
    function.execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
        encoder.set(source, 0);
        encoder.set(destination, 1);
        return {destination->get_width(), destination->get_height(), destination->get_depth()};
    });
}

}  // namespace vorlance::processor::working
