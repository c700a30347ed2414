#pragma once
// What the host pixel conversion kernels (vorlance/gpu/kernels/shared/
// host_pixels) ask of a frame, and their launch. Both the plug-in's host
// buffers and the pipeline's RGBA streams go through these kernels, so both
// check a frame's rows and bind its buffer here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance::host_pixels {

// The rows of a frame as its kernel addresses them: the row bytes reach the
// device as a 32-bit value, every row holds the width's pixels of
// `pixel_bytes`, and a row starts on a whole `row_unit` (a channel, or for
// half floats a pixel), since the kernels count the row's start in those
// units. A bottom-up frame's negative row bytes, handed on without turning
// the frame around, arrive as a value far above 32 bits and are refused too.
// Throws std::invalid_argument, naming `kernel`.
void check_rows(const std::string& kernel, uint64_t width, uint64_t row_bytes, uint32_t pixel_bytes, uint32_t row_unit);

// height x row_bytes, the bytes the frame spans in its buffer; a product
// beyond the address space throws std::invalid_argument, naming `kernel`.
size_t frame_bytes(const std::string& kernel, uint64_t height, uint64_t row_bytes);

// One launch of `function` (a kernel of host_pixels) over the whole texture:
// the buffer and the texture at their indices, the row bytes as a 32-bit
// value (check_rows has seen that they fit).
void launch_to_texture(Function& function, const std::shared_ptr<MemoryHolder>& memory,
                       const std::shared_ptr<TextureHolder>& texture, uint64_t row_bytes);
void launch_from_texture(Function& function, const std::shared_ptr<TextureHolder>& texture,
                         const std::shared_ptr<MemoryHolder>& memory, uint64_t row_bytes);

}  // namespace vorlance::host_pixels
