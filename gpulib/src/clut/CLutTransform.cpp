/*
 * Converts a LUT from one layout to another, optionally at a new size. CLutTransform picks a
 * kernel by source and target type, validates its input, creates an identity LUT of the target
 * type and lets the kernel overwrite that identity's texture with the converted table. A Hald
 * source is first repacked into a 3D texture by CLutHaldTo3DTransform, so the kernels see only 1D,
 * 2D and 3D sources. Everything happens in the constructors, and get_texture afterwards returns
 * the finished table.
 */
#include "vorlance/gpu/clut/CLutTransform.h"

#include <stdexcept>
#include <string>

#include "vorlance/gpu/Settings.h"

namespace vorlance {

namespace {

// A null texture becomes an empty grid here instead of being dereferenced.
CommandEncoder::Size size_of(const std::shared_ptr<TextureHolder>& texture) {
    if (!texture) return CommandEncoder::Size{0, 0, 0};
    return CommandEncoder::Size{texture->get_width(), texture->get_height(), texture->get_depth()};
}

[[noreturn]] void read_back_failed(const char* who, const Error& error) {
    throw std::runtime_error(std::string(who) + ": the LUT could not be read back: " + error.message());
}

}  // namespace

// Turns a Hald image into a cube through host memory, without a kernel or resampling: the texels
// keep their order and only the texture shape changes. For size 16 the image must hold 16^3 = 4096
// texels, for example 64 x 64.
CLutHaldTo3DTransform::CLutHaldTo3DTransform(const void* command_queue, const CLut& hald)
    : lut_size_(hald.get_lut_size()) {
    check_texture(hald, "CLutHaldTo3DTransform");
    const auto& source = hald.get_texture();
    const size_t n = lut_size_;
    // The Hald image holds N^3 float entries; any other texture is no Hald table of this size.
    if (source->get_pixel_format() != TextureDesc::rgba32float || source->get_channels() != 4 ||
        source->get_width() * source->get_height() * source->get_depth() != n * n * n) {
        throw std::invalid_argument("CLutHaldTo3DTransform: the texture is not a float Hald LUT of size " +
                                    std::to_string(n));
    }
    std::vector<float> data;
    // A read that fails would otherwise leave zeros behind: a black table that
    // later exports as a good one.
    if (Error error = source->get_bytes(data)) read_back_failed("CLutHaldTo3DTransform", error);
    TextureDesc desc;
    desc.width = n;
    desc.height = n;
    desc.depth = n;
    desc.channels = 4;
    desc.pixel_format = TextureDesc::rgba32float;
    desc.type = TextureDesc::i3d;
    desc.mem_flags = TextureDesc::mem_read_write;
    // The floats just read become the initial contents of the cube, so the element count checked
    // above must match n^3 exactly.
    texture_ = TextureHolder::Make(command_queue, desc, data.data());
}

// Construction is the whole job: the kernel is launched here and the object has no further use.
// The target is bound at both index 0 and index 1, followed by the source, and the grid has the
// size of the target, so the output size alone decides how many points are computed.
CLutTransformFunction::CLutTransformFunction(const void* command_queue, const std::string& kernel_name,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& target, bool wait_until_completed,
                                             const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path) {
    execute([&](CommandEncoder& encoder) {
        if (!target) return CommandEncoder::Size{0, 0, 0};
        encoder.set(target, 0);
        encoder.set(target, 1);
        encoder.set(source, 2);
        return size_of(target);
    });
}

// Rows are source types and columns are target types, which relies on lut_1d, lut_2d and lut_3d
// having the values 0, 1 and 2. A Hald source uses the 3D row because the constructor repacks it
// first: Hald to 2D reads table[2][1], kernel_convert3DLut_to_2DLut. An empty result means there
// is no such conversion.
std::string CLutTransform::kernel_for(Type source, Type target) {
    static const char* const table[3][3] = {
        {"kernel_resample1DLut_to_1DLut", "kernel_convert1DLut_to_2DLut", "kernel_convert1DLut_to_3DLut"},
        {"kernel_convert2DLut_to_1DLut", "kernel_resample2DLut_to_2DLut", "kernel_convert2DLut_to_3DLut"},
        {"kernel_convert3DLut_to_1DLut", "kernel_convert3DLut_to_2DLut", "kernel_resample3DLut_to_3DLut"},
    };
    if (source == lut_hald) source = lut_3d;
    if (source < lut_1d || source > lut_3d || target < lut_1d || target > lut_3d) return {};
    return table[source][target];
}

// A lut_size of 0 keeps the size of the source. The kernel name is looked up among the
// initializers, so an unsupported pair of types throws before the texture is examined.
CLutTransform::CLutTransform(const void* command_queue, const CLut& source, Type target_type, size_t lut_size,
                             const StreamSpace& space, int tag, bool /*wait_until_completed*/,
                             const std::string& library_path)
    : space_(space),
      tag_(tag),
      lut_size_(lut_size != 0 ? lut_size : source.get_lut_size()),
      type_(target_type),
      kernel_name_(kernel_for(source.get_lut_type(), target_type)) {
    if (kernel_name_.empty()) {
        throw std::invalid_argument("CLutTransform: no conversion from LUT type " +
                                    std::to_string(int(source.get_lut_type())) + " to type " +
                                    std::to_string(int(target_type)));
    }
    // Check the source and the size before any device work: the identity
    // refuses the size the same way.
    check_texture(source, "CLutTransform");
    check_lut_size(target_type, lut_size_, "CLutTransform");

    // Declared outside the condition because source_texture may refer to the texture this object
    // owns, which has to live until the kernel has run.
    std::shared_ptr<CLutHaldTo3DTransform> hald;
    if (source.get_lut_type() == lut_hald) hald = std::make_shared<CLutHaldTo3DTransform>(command_queue, source);
    const std::shared_ptr<TextureHolder>& source_texture = hald ? hald->get_texture() : source.get_texture();

    const bool wait = default_wait_until_completed.load();
    switch (target_type) {
        case lut_1d:
            identity_ = std::make_shared<CLut1DIdentity>(command_queue, lut_size_, wait, "");
            break;
        case lut_2d:
            identity_ = std::make_shared<CLut2DIdentity>(command_queue, lut_size_, wait, "");
            break;
        default:
            identity_ = std::make_shared<CLut3DIdentity>(command_queue, lut_size_, wait, "");
            break;
    }
    if (identity_->get_texture()) {
        // This launch asks to wait whatever the default setting is, since a repacked Hald texture
        // is released when the constructor ends and callers may use the result at once.
        CLutTransformFunction(command_queue, kernel_name_, source_texture, identity_->get_texture(), true,
                              library_path);
    }
}

// The identity's texture no longer holds the identity after construction; the kernel has written
// the converted LUT into it.
const std::shared_ptr<TextureHolder>& CLutTransform::get_texture() const {
    return identity_->get_texture();
}
std::shared_ptr<TextureHolder>& CLutTransform::get_texture() {
    return identity_->get_texture();
}

}  // namespace vorlance
