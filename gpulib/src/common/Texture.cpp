/*
 * Creates textures and buffers through the driver and derives cropped, flipped and rotated
 * textures on the GPU. Each derived operation follows one path: check that the source is
 * two-dimensional, pick the float or unsigned kernel, work out the result's description, make the
 * result, and run the kernel over the result's size on the source's queue. Bad arguments throw
 * std::invalid_argument, while failures to make a texture come out as texture::memory_exception.
 * Whether a derived result is ready on return depends on default_wait_until_completed.
 */
#include "vorlance/gpu/Texture.h"

#include <cmath>
#include <stdexcept>

#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/common/Driver.h"

namespace vorlance {

namespace {

// Descriptions no backend can hold faithfully. A mismatch between the
// description and what is stored would make get_length, and with it the
// buffer checks of every download, count other bytes than a copy moves.
std::string refusal(const TextureDesc& desc) {
    // An empty string means the description is accepted. Format and type are checked first, since
    // the later tests and messages rely on a known type.
    if (!TextureDesc::is_valid(desc.pixel_format)) {
        return "unknown pixel format " + std::to_string(static_cast<int>(desc.pixel_format));
    }
    if (!TextureDesc::is_valid(desc.type)) return "unknown type " + std::to_string(static_cast<int>(desc.type));
    if (desc.channels != 4) return "textures hold 4 channels, not " + std::to_string(desc.channels);
    if (desc.width == 0 || desc.height == 0 || desc.depth == 0) {
        return "empty size " + std::to_string(desc.width) + "x" + std::to_string(desc.height) + "x" +
               std::to_string(desc.depth);
    }
    // A depth or height of 1 is fine for any type, so a three-dimensional texture of depth 1
    // passes; only surplus dimensions are refused.
    if (desc.type == TextureDesc::i1d && (desc.height != 1 || desc.depth != 1)) {
        return "a one-dimensional texture of height " + std::to_string(desc.height) + " and depth " +
               std::to_string(desc.depth);
    }
    if (desc.type == TextureDesc::i2d && desc.depth != 1) {
        return "a two-dimensional texture of depth " + std::to_string(desc.depth);
    }
    return std::string();
}

}  // namespace

// The final false marks from_memory as something other than a device buffer.
std::shared_ptr<TextureHolder> TextureDesc::make(const void* command_queue, const void* from_memory) const {
    return TextureHolder::Make(command_queue, *this, from_memory, false);
}

Error TextureHolder::get_bytes(std::vector<float>& buffer) const {
    const size_t length = get_length();
    // The vector is sized in floats, whatever the texel format. A 16 x 16 texture with 2-byte
    // channels is 2048 bytes and gives 512 floats, each holding two raw channels rather than one
    // converted value. The division loses nothing, because Make accepts only 4-channel textures.
    buffer.resize(length / sizeof(float), 0.f);
    return get_bytes(static_cast<void*>(buffer.data()), length);
}

// Whatever goes wrong, callers see one exception type, texture::memory_exception, and the reason
// is logged first. The message survives for memory and runtime errors; anything else, such as
// std::bad_alloc, ends in the last branch with a general text.
std::shared_ptr<TextureHolder> TextureHolder::Make(const void* command_queue, const TextureDesc& desc,
                                                   const void* from_memory, bool is_device_buffer) {
    try {
        if (const std::string reason = refusal(desc); !reason.empty()) {
            throw texture::memory_exception("Texture description is not supported: " + reason);
        }
        auto texture = driver::make_texture(command_queue, desc, from_memory, is_device_buffer);
        // Thrown as a runtime_error on purpose of the handlers below, which log it and turn it
        // into a memory_exception, so a null texture is not returned.
        if (!texture) throw std::runtime_error("Texture GPU memory allocation error");
        return texture;
    } catch (const texture::memory_exception& e) {
        log_message(true, "TextureHolder::Make: memory error: %s", e.what());
        throw texture::memory_exception(e.what());
    } catch (const std::runtime_error& e) {
        log_message(true, "TextureHolder::Make: %s", e.what());
        throw texture::memory_exception(e.what());
    } catch (...) {
        log_message(true, "TextureHolder::Make: unknown error");
        throw texture::memory_exception("Texture GPU memory allocation error");
    }
}

namespace {

// kernel_for treats each valid format not named here as unsigned integer, so a new float format
// must be added to this list.
bool is_float_format(TextureDesc::PixelFormat format) {
    return format == TextureDesc::rgba16float || format == TextureDesc::rgba32float;
}

// The three derived-texture operations read a two-dimensional texture: a 1D or
// 3D one has another device layout, which the 2D kernels would misread.
void require_2d_source(const std::shared_ptr<TextureHolder>& source, const char* operation) {
    if (!source) throw std::invalid_argument(std::string("TextureHolder::") + operation + ": no source texture");
    if (source->get_type() != TextureDesc::i2d) {
        throw std::invalid_argument(std::string("TextureHolder::") + operation +
                                    ": the source texture is not two-dimensional");
    }
}

// The kernel of an operation for a source and a result format: the float
// kernel or its unsigned integer twin. Float reads and writes are undefined on
// integer channels and the other way round, so both ends must be of one kind.
std::string kernel_for(const char* kernel, const std::shared_ptr<TextureHolder>& source,
                       TextureDesc::PixelFormat result_format, const char* operation) {
    if (!TextureDesc::is_valid(result_format)) {
        throw std::invalid_argument(std::string("TextureHolder::") + operation + ": unknown pixel format " +
                                    std::to_string(static_cast<int>(result_format)));
    }
    // With both ends of one kind, one flag is enough to choose the kernel: rgba16float to
    // rgba32float uses the plain name, and an integer pair gets the name with _uint added.
    const bool floats = is_float_format(source->get_pixel_format());
    if (floats != is_float_format(result_format)) {
        throw std::invalid_argument(std::string("TextureHolder::") + operation + ": a source of " +
                                    (floats ? "floats" : "unsigned integers") + " cannot make a result of " +
                                    (floats ? "unsigned integers" : "floats") + " (pixel format " +
                                    std::to_string(static_cast<int>(result_format)) + ")");
    }
    return floats ? std::string(kernel) : std::string(kernel) + "_uint";
}

// Runs one kernel with the source at 0 and the result at 1 over the result's
// size, on the source's queue, with the library's default wait flag and the
// program's own module.
void run_texture_kernel(const std::string& kernel_name, const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& result,
                        const std::function<void(CommandEncoder&)>& bind_arguments) {
    auto function = std::make_shared<Function>(source->get_command_queue(), kernel_name,
                                               default_wait_until_completed.load(), std::string());
    function->execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
        encoder.set(source, 0);
        encoder.set(result, 1);
        bind_arguments(encoder);
        return {result->get_width(), result->get_height(), result->get_depth()};
    });
}

// One margin in whole texels: the fraction of the extent, floored. A fraction
// outside [0, 1] (or NaN) would underflow the new size or overflow the int the
// kernel receives, so it is refused.
int margin_in_texels(float fraction, size_t extent, const char* name) {
    // Written as a negated range test because NaN fails both comparisons and so lands in the
    // throw; testing for below 0 or above 1 would let it through.
    if (!(fraction >= 0.f && fraction <= 1.f)) {
        throw std::invalid_argument(std::string("TextureHolder::Crop: the ") + name +
                                    " margin must lie between 0 and 1, got " + std::to_string(fraction));
    }
    // A quarter of 1001 texels is 250.25, which becomes 250.
    return static_cast<int>(std::floor(fraction * static_cast<float>(extent)));
}

}  // namespace

// Margins are fractions of the source's size. For a 100 x 80 source, left 0.25, right 0.5, top
// 0.125 and bottom 0 give margins of 25, 50, 10 and 0 texels and a result of 25 x 70. Returns null
// when the margins leave nothing, so callers must test the result.
std::shared_ptr<TextureHolder> TextureHolder::Crop(const std::shared_ptr<TextureHolder>& source, float left,
                                                   float right, float top, float bottom,
                                                   TextureDesc::PixelFormat pixel_format) {
    require_2d_source(source, "Crop");
    const std::string kernel = kernel_for("kernel_crop", source, pixel_format, "Crop");
    TextureDesc desc = source->get_desc();
    desc.pixel_format = pixel_format;

    const int l = margin_in_texels(left, desc.width, "left");
    const int r = margin_in_texels(right, desc.width, "right");
    const int t = margin_in_texels(top, desc.height, "top");
    const int b = margin_in_texels(bottom, desc.height, "bottom");

    // Each margin alone fits its side, but two together may not: 0.75 and 0.5 of 100 texels add up
    // to 125. The sizes are unsigned, so subtracting without the checks below would wrap around to
    // a huge value.
    const size_t horizontal = static_cast<size_t>(l) + static_cast<size_t>(r);
    const size_t vertical = static_cast<size_t>(t) + static_cast<size_t>(b);
    if (horizontal > desc.width) {
        throw std::invalid_argument("TextureHolder::Crop: the left and right margins (" + std::to_string(l) + " + " +
                                    std::to_string(r) + " texels) exceed the width " + std::to_string(desc.width));
    }
    if (vertical > desc.height) {
        throw std::invalid_argument("TextureHolder::Crop: the top and bottom margins (" + std::to_string(t) + " + " +
                                    std::to_string(b) + " texels) exceed the height " + std::to_string(desc.height));
    }
    desc.width -= horizontal;
    desc.height -= vertical;
    // Margins that meet exactly, such as 0.5 and 0.5 of 100, are not an error. Make would throw on
    // the empty size, so return before calling it.
    if (desc.width == 0 || desc.height == 0) return nullptr;

    auto result = TextureHolder::Make(source->get_command_queue(), desc);
    // Only the left and top offsets go to the kernel; right and bottom are already expressed in
    // the result's size, which is the launch extent.
    run_texture_kernel(kernel, source, result, [&](CommandEncoder& encoder) {
        encoder.set(l, 2);
        encoder.set(t, 3);
    });
    return result;
}

std::shared_ptr<TextureHolder> TextureHolder::Crop(const std::shared_ptr<TextureHolder>& source, float left,
                                                   float right, float top, float bottom) {
    // Checked here as well, because the next line reads the source's format before the other
    // overload could refuse a null source.
    require_2d_source(source, "Crop");
    return Crop(source, left, right, top, bottom, source->get_pixel_format());
}

std::shared_ptr<TextureHolder> TextureHolder::Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode,
                                                   TextureDesc::PixelFormat pixel_format) {
    require_2d_source(source, "Flip");
    const std::string kernel = kernel_for("kernel_flip", source, pixel_format, "Flip");
    TextureDesc desc = source->get_desc();
    desc.pixel_format = pixel_format;
    auto result = TextureHolder::Make(source->get_command_queue(), desc);
    // The mode is read as two independent bits: bit 0 goes to argument 2 and bit 1 to argument 3.
    // A value of 3 sets both, and 0 gives an unflipped copy.
    const auto bits = static_cast<uint32_t>(mode);
    run_texture_kernel(kernel, source, result, [&](CommandEncoder& encoder) {
        encoder.set((bits & 1u) != 0, 2);
        encoder.set((bits & 2u) != 0, 3);
    });
    return result;
}

std::shared_ptr<TextureHolder> TextureHolder::Flip(const std::shared_ptr<TextureHolder>& source, FlipMode mode) {
    require_2d_source(source, "Flip");
    return Flip(source, mode, source->get_pixel_format());
}

std::shared_ptr<TextureHolder> TextureHolder::Rotate90(const std::shared_ptr<TextureHolder>& source, Rotate90Mode mode,
                                                       TextureDesc::PixelFormat pixel_format) {
    require_2d_source(source, "Rotate90");
    const std::string kernel = kernel_for("kernel_rotate90", source, pixel_format, "Rotate90");
    const auto up = static_cast<int32_t>(mode);
    // Any other value would swap the size while the kernel copies unturned,
    // reading past the source's shorter side.
    if (up < 0 || up > 2) {
        throw std::invalid_argument("TextureHolder::Rotate90: unknown mode " + std::to_string(up));
    }
    TextureDesc desc = source->get_desc();
    desc.pixel_format = pixel_format;
    // A quarter turn exchanges the sides, so a 640 x 480 source needs a 480 x 640 result. Mode
    // none keeps the size and the kernel still runs, which makes a copy.
    if (mode != Rotate90Mode::none) std::swap(desc.width, desc.height);
    auto result = TextureHolder::Make(source->get_command_queue(), desc);
    run_texture_kernel(kernel, source, result, [&](CommandEncoder& encoder) { encoder.set(up, 2); });
    return result;
}

std::shared_ptr<TextureHolder> TextureHolder::Rotate90(const std::shared_ptr<TextureHolder>& source,
                                                       Rotate90Mode mode) {
    require_2d_source(source, "Rotate90");
    return Rotate90(source, mode, source->get_pixel_format());
}

// Null data is allowed and is what the overload below passes when there is no initial content.
// Unlike TextureHolder::Make, errors from the driver pass through unchanged.
std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, const void* data, size_t length,
                                                 int flags) {
    if (length == 0) throw std::runtime_error("Device memory could not be allocated with size: 0");
    return driver::make_buffer(command_queue, data, length, flags);
}

std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, size_t length) {
    return Make(command_queue, nullptr, length, memory_read_write);
}

// The type of the second argument picks the overload: a size allocates new memory, while a pointer
// wraps an existing device buffer. No length is given here, so the zero-size check does not apply.
std::shared_ptr<MemoryHolder> MemoryHolder::Make(const void* command_queue, const void* device_buffer) {
    return driver::wrap_buffer(command_queue, device_buffer);
}

}  // namespace vorlance
