/*
 * Flattens a 3D LUT texture into host memory and hands its points to a callback. The constructor
 * does all the device work: it checks that the texture is a float RGBA cube, runs a kernel that
 * writes the texels into a linear buffer, and reads that buffer into data_. for_each_point then
 * walks data_ on the host, so it can be called repeatedly without touching the device again.
 */
#include <stdexcept>
#include <string>

#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/clut/CLutTransform.h"

namespace vorlance {

namespace {

CommandEncoder::Size size_of(const std::shared_ptr<TextureHolder>& texture) {
    return CommandEncoder::Size{texture->get_width(), texture->get_height(), texture->get_depth()};
}

}  // namespace

CLut3DCopyFunction::CLut3DCopyFunction(const void* command_queue, const std::shared_ptr<TextureHolder>& texture,
                                       size_t lut_size, bool wait_until_completed, const std::string& library_path)
    : Function(command_queue, "kernel_copy_3DLut", wait_until_completed, library_path),
      lut_size_(lut_size),
      length_(texture ? texture->get_length() : 0),
      channels_(texture ? texture->get_channels() : 0) {
    // The initializers above run before this check, which is why they test the pointer themselves
    // before reading length and channels.
    if (!texture) throw std::invalid_argument("CLut3DCopyFunction: no texture to copy");
    // The kernel writes four floats per texel at (x + W y + W^2 z) x channels;
    // anything but a float RGBA cube of edge lut_size would be written out of
    // place or past the buffer.
    if (texture->get_pixel_format() != TextureDesc::rgba32float || channels_ != 4 ||
        texture->get_type() != TextureDesc::i3d || texture->get_width() != lut_size ||
        texture->get_height() != lut_size || texture->get_depth() != lut_size) {
        throw std::invalid_argument("CLut3DCopyFunction: the texture is not a float 3D LUT of size " +
                                    std::to_string(lut_size));
    }
    if (length_ == 0) return;
    auto buffer = MemoryHolder::Make(get_command_queue(), length_);
    execute([&](CommandEncoder& encoder) {
        encoder.set(texture, 0);
        encoder.set(buffer, 1);
        encoder.set(static_cast<uint32_t>(channels_), 2);
        return size_of(texture);
    });
    // length_ counts bytes while data_ holds floats: a cube of edge 2 has 8 texels, 32 floats and
    // 128 bytes.
    data_.resize(length_ / sizeof(float));
    if (Error error = buffer->get_bytes(data_.data(), length_)) {
        data_.clear();
        throw std::runtime_error(std::string("CLut3DCopyFunction: the LUT could not be read back: ") + error.message());
    }
}

void CLut3DCopyFunction::for_each_point(const PointCallback& callback) const {
    const size_t n = lut_size_;
    if (data_.empty()) return;
    for (size_t b = 0; b < n; ++b) {
        for (size_t g = 0; g < n; ++g) {
            for (size_t r = 0; r < n; ++r) {
                // Red varies fastest and blue slowest, the same layout the kernel writes. The
                // callback receives the offset of the red float, not the point number: with n = 2,
                // r = 1, g = 0, b = 1 is point 5 and index 20. The fourth float is stepped over.
                const size_t index = (r + n * (g + n * b)) * channels_;
                callback(static_cast<uint32_t>(index), data_[index], data_[index + 1], data_[index + 2]);
            }
        }
    }
}

}  // namespace vorlance
