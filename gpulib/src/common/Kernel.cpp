/*
 * Adds source and destination textures to a Function and runs it over their size. process binds
 * the textures, lets setup add further arguments, and returns the extent to the launch. Subclasses
 * adapt it by overriding setup, process or get_encoder_size. PassKernel first tries a plain driver
 * copy and falls back to the kernel when the textures differ or the driver declines.
 */
#include <stdexcept>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/common/Driver.h"
#include "vorlance/gpu/common/Function.h"

namespace vorlance {

std::shared_ptr<TextureHolder> Command::make_texture(size_t width, size_t height, size_t depth) const {
    TextureDesc desc;
    desc.width = width;
    // A height or depth of 0 means one row or one slice: make_texture(8, 1, 0)
    // is a 1D texture of 8 texels, and its description then counts the bytes
    // it really holds.
    desc.height = height == 0 ? 1 : height;
    desc.depth = depth == 0 ? 1 : depth;
    // TextureHolder::Make refuses any other channel count.
    desc.channels = 4;
    // The type is chosen from the sizes as passed, before a 0 became 1, and then picks the default
    // format from the table in the settings.
    desc.type = TextureDesc::type_for_size(width, height, depth);
    desc.pixel_format = texture_pixel_format_defaults[static_cast<size_t>(desc.type)].load();
    desc.mem_flags = TextureDesc::mem_read_write;
    return TextureHolder::Make(get_command_queue(), desc);
}

CommandEncoder::ComputeSize Function::ask_compute_size(const std::shared_ptr<TextureHolder>& texture) const {
    return ask_compute_size(texture->get_width(), texture->get_height(), texture->get_depth());
}

CommandEncoder::ComputeSize Function::ask_compute_size(CommandEncoder::Size size) const {
    return ask_compute_size(size.width, size.height, size.depth);
}

// The mask starts out null; set_mask supplies one later.
Kernel::Kernel(const void* command_queue, const std::string& kernel_name, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path),
      kernel_impl_(std::make_shared<impl::Kernel>(impl::Kernel{source, destination, nullptr})) {}

// Builds a std::string from the name, so kernel_name must not be null.
Kernel::Kernel(const void* command_queue, const char* kernel_name, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : Kernel(command_queue, std::string(kernel_name), source, destination, wait_until_completed, library_path) {}

// The textures are stored, not just used once, so a later process() without arguments runs on them
// again.
void Kernel::process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination) {
    set_source(source);
    set_destination(destination);
    process();
}

// Indices are handed out without gaps: with both textures the source is 0 and the destination 1,
// but without a source the destination moves to 0. A kernel must expect the layout that its set of
// textures gives.
void Kernel::bind_textures(CommandEncoder& encoder) const {
    const auto& source = get_source();
    const auto& destination = get_destination();
    int index = 0;
    if (source) encoder.set(source, index++);
    if (destination) encoder.set(destination, index);
}

void Kernel::process() {
    execute([this](CommandEncoder& encoder) -> CommandEncoder::Size {
        bind_textures(encoder);
        const auto& source = get_source();
        const auto& destination = get_destination();
        // Comes after the textures are bound, so arguments set here take the indices that follow
        // them.
        setup(encoder);
        // The destination decides the extent, so a kernel that scales covers each output texel;
        // the source counts only without a destination. With neither, the subclass has to give the
        // size.
        if (destination) return {destination->get_width(), destination->get_height(), destination->get_depth()};
        if (source) return {source->get_width(), source->get_height(), source->get_depth()};
        return get_encoder_size();
    });
}

// Without a handler nothing beyond the textures is bound. An override that does not call this one
// leaves setup_handler unused.
void Kernel::setup(CommandEncoder& encoder) {
    if (setup_handler) setup_handler(encoder);
}

const std::shared_ptr<TextureHolder>& Kernel::get_source() const {
    return kernel_impl_->source;
}

const std::shared_ptr<TextureHolder>& Kernel::get_destination() const {
    return kernel_impl_->destination;
}

void Kernel::set_source(const std::shared_ptr<TextureHolder>& source) {
    kernel_impl_->source = source;
}

void Kernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    kernel_impl_->destination = destination;
}

const std::shared_ptr<TextureHolder>& Kernel::get_mask() const {
    return kernel_impl_->mask;
}

void Kernel::set_mask(const std::shared_ptr<TextureHolder>& mask) {
    kernel_impl_->mask = mask;
}

// Reached from process only when both textures are null, so a kernel with a texture need not
// override it.
CommandEncoder::Size Kernel::get_encoder_size() const {
    throw std::runtime_error("get_encoder_size must be defined for kernel: " + get_name());
}

PassKernel::PassKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path)
    : Kernel(command_queue, "kernel_vorlance_pass", source, destination, wait_until_completed, library_path) {}

void PassKernel::process() {
    // Copies of the pointers, not references, so both textures stay alive through the copy even if
    // the kernel is given others meanwhile.
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (source && destination && source != destination) {
        const TextureDesc from = source->get_desc();
        const TextureDesc to = destination->get_desc();
        // A plain copy converts nothing, so size, channels, format and type must all match. From
        // rgba16float to rgba32float, for example, the kernel has to run.
        const bool same_texels = from.width == to.width && from.height == to.height && from.depth == to.depth &&
                                 from.channels == to.channels && from.pixel_format == to.pixel_format &&
                                 from.type == to.type;
        if (same_texels && driver::copy_texture(*impl_->queue, *source, *destination, get_wait_completed())) {
            // The copy bypasses execute, which would count it, so it is counted here with the
            // extent the kernel would have had.
            impl::count_launch({to.width, to.height, to.depth});
            return;
        }
    }
    Kernel::process();
}

}  // namespace vorlance
