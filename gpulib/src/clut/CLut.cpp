/*
 * Builds identity lookup tables in GPU textures and enforces which sizes and textures a table may
 * have. The Hald table is computed in host memory and uploaded, while the 1D, 2D and 3D tables are
 * made as textures without data and filled by a kernel. In these constructors the size check runs
 * while the base class is being initialised, so a bad size throws before a texture exists. The
 * texture has to be made before execute, because the encoder callback binds it and takes the
 * launch size from it.
 */
#include "vorlance/gpu/clut/CLut.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorlance/gpu/Settings.h"

namespace vorlance {

namespace {

// Identity makers run once over their own texture; with no texture there is nothing to fill.
CommandEncoder::Size size_of(const std::shared_ptr<TextureHolder>& texture) {
    if (!texture) return CommandEncoder::Size{0, 0, 0};
    return CommandEncoder::Size{texture->get_width(), texture->get_height(), texture->get_depth()};
}

const math::float2 no_compression{1.0f, 0.0f};

// The kernel name of an identity, once its size has been found valid, so that
// a bad size is refused before any device work.
std::string checked_kernel(const char* kernel, CLut::Type type, size_t size, const char* who) {
    CLut::check_lut_size(type, size, who);
    return kernel;
}

}  // namespace

size_t CLut::get_channels() const {
    const auto& texture = get_texture();
    return texture ? texture->get_channels() : 0;
}

size_t CLut::level_of_square_size(size_t size) {
    // The double square root is only a first guess: large sizes are rounded when converted to
    // double, so the two loops move the guess to the exact integer root.
    auto level = static_cast<size_t>(std::sqrt(static_cast<double>(size)));
    while (level * level > size) --level;
    while ((level + 1) * (level + 1) <= size) ++level;
    // 64 gives 8, 60 fails because 7 x 7 is 49, and 1 has the exact root 1 but is still refused as
    // below level 2. Since 0 is never a valid level, it serves as the failure value.
    return level >= 2 && level * level == size ? level : 0;
}

void CLut::check_lut_size(Type type, size_t size, const char* who) {
    const bool square_kind = type == lut_2d || type == lut_hald;
    // The square kinds reject 8, which the 1D and 3D kinds accept.
    if (square_kind ? level_of_square_size(size) == 0 : size < 2) {
        throw std::invalid_argument(
            std::string(who) + ": a LUT size of " + std::to_string(size) +
            (square_kind ? " is not the square of a level of at least 2" : " has fewer than 2 entries per axis"));
    }
}

TextureDesc::Type CLut::texture_type_of(Type type) {
    switch (type) {
        case lut_1d:
            return TextureDesc::i1d;
        case lut_3d:
            return TextureDesc::i3d;
        // Takes lut_2d and lut_hald, and also a value outside the enum, so the result is always a
        // valid texture type.
        default:
            return TextureDesc::i2d;
    }
}

void CLut::check_texture(const CLut& lut, const char* who) {
    const auto& texture = lut.get_texture();
    const Type kind = lut.get_lut_type();
    if (!texture) throw std::invalid_argument(std::string(who) + ": the LUT holds no texture");
    const auto format = texture->get_pixel_format();
    if (format != TextureDesc::rgba32float && format != TextureDesc::rgba16float) {
        throw std::invalid_argument(std::string(who) + ": the LUT's texture does not hold floats");
    }
    // Indexed by the TextureDesc::Type value, so the order must follow i1d, i2d, i3d. The
    // texture's own type is range-checked before it is used as an index; the expected one comes
    // from texture_type_of and needs no check.
    static const char* const type_names[] = {"a 1D", "a 2D", "a 3D"};
    const auto type = texture->get_type();
    const auto expected = texture_type_of(kind);
    if (type != expected) {
        throw std::invalid_argument(std::string(who) + ": a LUT of type " + std::to_string(int(kind)) + " holds " +
                                    (TextureDesc::is_valid(type) ? type_names[type] : "an unknown") +
                                    " texture instead of " + type_names[expected] + " one");
    }
}

// The comma expression runs the size check first and then yields wait_until_completed as the
// base's argument.
CLutHaldIdentity::CLutHaldIdentity(const void* command_queue, uint32_t size, bool wait_until_completed)
    : Command(command_queue, (check_lut_size(lut_hald, size, "CLutHaldIdentity"), wait_until_completed)) {
    size_ = size;
    level_ = static_cast<uint32_t>(level_of_square_size(size));
    const size_t n = size;
    // Counted in size_t: a 32-bit count would wrap from a size of 1024 on.
    std::vector<float> data(n * n * n * 4, 0.0f);
    // At least 3, since the smallest size that passes the check is 4; with size 4 the axis values
    // are 0, 1/3, 2/3 and 1.
    const float d = static_cast<float>(size - 1);
    size_t i = 0;
    // The loop order fixes the texel order, so blue must stay outermost. With N = 4, entry r = 1,
    // g = 2, b = 3 is texel 1 + 4 x (2 + 4 x 3) = 57, which lands at x = 1, y = 7 of the 8 x 8
    // image.
    for (size_t b = 0; b < n; ++b) {
        for (size_t g = 0; g < n; ++g) {
            for (size_t r = 0; r < n; ++r) {
                data[i++] = static_cast<float>(r) / d;
                data[i++] = static_cast<float>(g) / d;
                data[i++] = static_cast<float>(b) / d;
                data[i++] = 1.0f;
            }
        }
    }
    // The image holds exactly the entries filled above, as L^3 x L^3 equals N^3: size 64 has level
    // 8 and side 512, and 512 x 512 = 64^3 = 262144.
    const size_t side = size_t(level_) * level_ * level_;
    texture_ = TextureHolder::Make(get_command_queue(), TextureDesc::rgba32float_2d(side, side), data.data());
}

CLut1DIdentity::CLut1DIdentity(const void* command_queue, size_t size, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, checked_kernel("kernel_make1DLut", lut_1d, size, "CLut1DIdentity"), wait_until_completed,
               library_path),
      size_(size) {
    texture_ = make_texture(size, 1, 1);
    execute([this](CommandEncoder& encoder) {
        encoder.set(texture_, 0);
        encoder.set(no_compression, 1);
        return size_of(texture_);
    });
}

namespace {
// The defaults are indexed by texture type and read once here, so a later change of the default
// does not affect the table being built.
CLut::Options options_from_size(size_t size, TextureDesc::Type type) {
    CLut::Options options;
    options.lut_size = size;
    options.pixel_format = texture_pixel_format_defaults[size_t(type)].load();
    return options;
}
}  // namespace

CLut2DIdentity::CLut2DIdentity(const void* command_queue, const Options& options, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, checked_kernel("kernel_make2DLut", lut_2d, options.lut_size, "CLut2DIdentity"),
               wait_until_completed, library_path),
      impl_2d_(std::make_shared<impl::CLut2DIdentityImpl>()) {
    impl_2d_->lut_size = options.lut_size;
    impl_2d_->level = level_of_square_size(options.lut_size);
    // For size 16 the level is 4 and the side 64, room for 4 x 4 tiles of 16 x 16 texels.
    const size_t side = impl_2d_->level * impl_2d_->level * impl_2d_->level;
    TextureDesc desc;
    desc.width = side;
    desc.height = side;
    desc.depth = 1;
    desc.pixel_format = options.pixel_format;
    desc.type = TextureDesc::i2d;
    impl_2d_->texture = TextureHolder::Make(get_command_queue(), desc);
    execute([this](CommandEncoder& encoder) {
        encoder.set(impl_2d_->texture, 0);
        encoder.set(no_compression, 1);
        // The cast fixes the argument's width at 32 bits, whatever the width of size_t on the
        // host.
        encoder.set(static_cast<uint32_t>(impl_2d_->level), 2);
        return size_of(impl_2d_->texture);
    });
}

CLut2DIdentity::CLut2DIdentity(const void* command_queue, size_t size, bool wait_until_completed,
                               const std::string& library_path)
    : CLut2DIdentity(command_queue, options_from_size(size, TextureDesc::i2d), wait_until_completed, library_path) {}

CLut3DIdentity::CLut3DIdentity(const void* command_queue, const Options& options, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, checked_kernel("kernel_make3DLut", lut_3d, options.lut_size, "CLut3DIdentity"),
               wait_until_completed, library_path),
      impl_3d_(std::make_shared<impl::CLut3DIdentityImpl>()) {
    impl_3d_->lut_size = options.lut_size;
    TextureDesc desc;
    desc.width = options.lut_size;
    desc.height = options.lut_size;
    desc.depth = options.lut_size;
    desc.pixel_format = options.pixel_format;
    // Must be set explicitly, because a description defaults to i2d whatever its depth.
    desc.type = TextureDesc::i3d;
    impl_3d_->texture = TextureHolder::Make(get_command_queue(), desc);
    execute([this](CommandEncoder& encoder) {
        encoder.set(impl_3d_->texture, 0);
        encoder.set(no_compression, 1);
        return size_of(impl_3d_->texture);
    });
}

CLut3DIdentity::CLut3DIdentity(const void* command_queue, size_t size, bool wait_until_completed,
                               const std::string& library_path)
    : CLut3DIdentity(command_queue, options_from_size(size, TextureDesc::i3d), wait_until_completed, library_path) {}

}  // namespace vorlance
