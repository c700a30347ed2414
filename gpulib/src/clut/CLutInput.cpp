/*
 * Loads LUTs into float RGBA textures, either as a square image or as a cube, and keeps the LUT
 * edge length next to the texture. The square loaders all pass through load_checked, which runs
 * the base class load, derives the LUT size from the image dimensions and puts the earlier texture
 * back if the shape does not fit. The cube loaders are given the edge length by the caller and
 * build a volume from it.
 */
#include "vorlance/gpu/clut/CLutInput.h"

#include <cmath>

namespace vorlance {

size_t CLutSquareInput::lut_size_of_image(size_t width, size_t height) {
    // The root is rounded because cbrt may land just beside a whole number; the exact integer test
    // below then rejects widths that are no cube. Width 64 gives level 4 and LUT size 16, while 65
    // also rounds to 4 but fails since 4^3 is 64. A result of 0 means no valid square LUT.
    const auto level = static_cast<size_t>(std::lround(std::cbrt(static_cast<double>(width))));
    if (level < 2 || width != level * level * level || height != width) return 0;
    return level * level;
}

CLutSquareInput::CLutSquareInput(const void* command_queue) : TextureInput(command_queue, TextureDesc::rgba32float) {}

template <class Load>
Error CLutSquareInput::load_checked(Load&& load) {
    // A copy of the pointer, not a reference: the load may replace the member, and this copy keeps
    // the old texture alive for a rollback.
    std::shared_ptr<TextureHolder> previous = TextureInput::get_texture();
    Error error = load();
    if (error) return error;
    const auto& texture = TextureInput::get_texture();
    if (!texture) {
        lut_size_ = 0;
        return error;
    }
    const size_t size = lut_size_of_image(texture->get_width(), texture->get_height());
    if (size == 0 || texture->get_depth() != 1) {
        const std::string found = std::to_string(texture->get_width()) + " x " + std::to_string(texture->get_height());
        // lut_size_ has not been touched yet, so restoring the texture is enough to keep the two
        // in agreement.
        TextureInput::get_texture() = previous;
        return Error(error_codes::unsupported_format,
                     "A square LUT image must be L^3 x L^3 texels with a level L of at least 2, not " + found);
    }
    lut_size_ = size;
    return error;
}

Error CLutSquareInput::load_from_image(const uint8_t* data, size_t length) {
    return load_checked([&] { return TextureInput::load_from_image(data, length); });
}
Error CLutSquareInput::load_from_image(const std::vector<uint8_t>& image) {
    return load_checked([&] { return TextureInput::load_from_image(image); });
}
Error CLutSquareInput::load_from_data(const void* data, size_t width, size_t height) {
    return load_checked([&] { return TextureInput::load_from_data(data, width, height); });
}
Error CLutSquareInput::load_from_data(const void* data, size_t width, size_t height, size_t depth) {
    return load_checked([&] { return TextureInput::load_from_data(data, width, height, depth); });
}
Error CLutSquareInput::load_from_data(const std::vector<uint8_t>& data, size_t width, size_t height) {
    return load_checked([&] { return TextureInput::load_from_data(data, width, height); });
}
Error CLutSquareInput::load_from_data(const std::vector<float>& data, size_t width, size_t height) {
    return load_checked([&] { return TextureInput::load_from_data(data, width, height); });
}
Error CLutSquareInput::load_from_data(const std::vector<float>& data, size_t width, size_t height, size_t depth) {
    return load_checked([&] { return TextureInput::load_from_data(data, width, height, depth); });
}

CLutCubeInput::CLutCubeInput(const void* command_queue) : TextureInput(command_queue, TextureDesc::rgba32float) {}

Error CLutCubeInput::load_from_data(const void* data, size_t size) {
    // The one edge length serves all three axes. No element count travels with the raw pointer, so
    // the caller must supply size^3 texels.
    lut_size_ = size;
    return load_texels(data, size, size, size, TextureDesc::i3d);
}

Error CLutCubeInput::load_from_data(const std::vector<float>& data, size_t size) {
    lut_size_ = size;
    return load_texels(data, size, size, size, TextureDesc::i3d);
}

}  // namespace vorlance
