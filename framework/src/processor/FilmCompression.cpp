/*
 * Hands the film compression settings to a single GPU kernel. update only stores the options, and
 * setup converts them when the kernel is next encoded, so a change shows from the following run.
 */
#include "vorlance/processor/FilmCompression.h"

#include "vorlance/framework/shaders/shared/FilmCompressionParams"

namespace vorlance::processor {

const std::string FilmCompression::kernel_name = "kernel_vorlance_film_compression";

FilmCompression::FilmCompression(const void* command_queue, const states::FilmCompression& options,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path), options_(options) {}

FilmCompression::~FilmCompression() = default;

void FilmCompression::update(const states::FilmCompression& options) {
    options_ = options;
}

void FilmCompression::setup(CommandEncoder& encoder) {
    encoder.set(options_.impact.mapped(), VRLN_FilmCompression_highlights_tone);
    encoder.set(options_.range.mapped(), VRLN_FilmCompression_highlights_threshold);
    // The white point is sent as its raw value divided by 100, so 80 becomes 0.8, whereas the
    // other three settings go through their own mapping.
    encoder.set(options_.white_point.value / 100.0f, VRLN_FilmCompression_white_point);
    encoder.set(options_.color_density.mapped(), VRLN_FilmCompression_preserve_saturation);
}

}  // namespace vorlance::processor
