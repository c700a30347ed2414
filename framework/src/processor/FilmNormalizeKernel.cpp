/*
 * Re-encodes a frame between the Rec. 709 and sRGB transfer curves in one GPU pass. The direction
 * comes in at construction, and setup sends it to the shader when the base class runs the pass.
 */
#include "vorlance/processor/FilmNormalizeKernel.h"

#include <cstdint>

#include "vorlance/framework/shaders/shared/FilmNormalizeParams"

namespace vorlance::processor {

const std::string FilmNormalizeKernel::kernel_name = "kernel_vorlance_clut_normalize";

FilmNormalizeKernel::FilmNormalizeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination, bool direction,
                                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      direction_(direction) {}

FilmNormalizeKernel::~FilmNormalizeKernel() = default;

void FilmNormalizeKernel::setup(CommandEncoder& encoder) {
    // True selects Rec. 709 encoding with sRGB decoding and false the reverse pair, so going there
    // and back takes one run of each.
    const auto direction = static_cast<uint32_t>(direction_ ? VRLN_FilmNormalize_Rec709EncodeSrgbDecode
                                                            : VRLN_FilmNormalize_Rec709DecodeSrgbEncode);
    encoder.set(direction, VRLN_FilmNormalize_direction);
}

}  // namespace vorlance::processor
