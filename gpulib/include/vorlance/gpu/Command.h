#pragma once
// The GPU object model: Command, Function, Kernel and PassKernel.
//
// A Command is bound to one command queue (an opaque handle: a CUstream in the
// CUDA backend, a cl_command_queue in the OpenCL one). A Function is a command
// that runs one named device kernel; a Kernel is a function with a source, a
// destination and an optional mask texture. Every film stage, image filter,
// LUT conversion and texture utility derives from Kernel. Objects of these
// classes are always made with std::make_shared, so shared_from_this works.
//
// Launch binding order of Kernel::process: source texture at 0 when set, the
// destination at 1 (at 0 when there is no source) when set, then setup(encoder)
// binds the kernel's own arguments (from 2 on, from 1 without a source). The
// launch size is the destination's, else the source's, else get_encoder_size().
//
// What is shared and what each backend defines:
//   shared code (gpulib/src/common): Command::make_texture, Command::reserved,
//     Function::ask_compute_size(texture) and (Size), everything of Kernel and
//     PassKernel, TextureDesc::make, TextureHolder::Make/Crop/Flip/Rotate90 and
//     get_bytes(vector), the shared CommandEncoder forms, the settings.
//   each backend: impl::Command, impl::Function, Command's constructor,
//     get/set_wait_completed, get_max_texture_size and get_command_queue;
//     Function's constructor, get_block_max_size, ask_compute_size(w, h, d),
//     execute, get_name and get_library_path; impl::make_backend_texture.
// Only one backend is linked into a program.
//
// Derived classes that override one overload of process() or ask_compute_size()
// add `using Kernel::process;` (or `using Function::ask_compute_size;`) so the
// other overloads stay visible.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/gpu/TextureDesc.h"

namespace vorlance {

namespace impl {
class Command;   // the backend's state of a command: context of the queue, wait flag
class Function;  // the backend's kernel handle and launch
// The textures of a kernel; any of them may be empty.
struct Kernel {
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
    std::shared_ptr<TextureHolder> mask;
};
}  // namespace impl

class Command : public std::enable_shared_from_this<Command> {
public:
    // Builds the backend state of the queue's context; throws std::runtime_error
    // when the backend cannot.
    Command(const void* command_queue, bool wait_until_completed);

    // When set, every launch of this command returns only after the device has
    // finished it. Read at each launch.
    virtual void set_wait_completed(bool wait_until_completed);
    virtual bool get_wait_completed() const;
    // Reserved: nothing overrides it.
    virtual void reserved() {}
    // The largest texture of that type on the command's device.
    virtual TextureSize get_max_texture_size(TextureDesc::Type type) const;
    virtual ~Command() = default;

    const void* get_command_queue() const;

    // An empty texture on this command's queue: 4 channels, the type from the
    // sizes (TextureDesc::type_for_size), the process-wide default pixel format
    // for that type, memory flags 1, no label.
    std::shared_ptr<TextureHolder> make_texture(size_t width, size_t height, size_t depth) const;

protected:
    std::shared_ptr<impl::Command> impl_;
};

class Function : public Command {
public:
    // The binder of one launch: binds the arguments and returns the launch size.
    using Binder = std::function<CommandEncoder::Size(CommandEncoder&)>;

    // Finds the kernel (loading its module or building its program when the
    // queue has not seen it yet), so a Function that exists can be launched.
    // An empty library_path selects the program's own module (gpu_library_path
    // in the CUDA builds, the embedded program in the OpenCL ones).
    Function(const void* command_queue, const std::string& kernel_name, bool wait_until_completed,
             const std::string& library_path);

    virtual size_t get_block_max_size() const;
    virtual CommandEncoder::ComputeSize ask_compute_size(const std::shared_ptr<TextureHolder>& texture) const;
    virtual CommandEncoder::ComputeSize ask_compute_size(CommandEncoder::Size size) const;
    virtual CommandEncoder::ComputeSize ask_compute_size(size_t width, size_t height, size_t depth) const;

    // One launch: the binder gets a fresh encoder (CUDA) or the function's
    // encoder (OpenCL), binds the arguments and returns the launch size.
    void execute(const Binder& binder);
    const std::string& get_name() const;
    const std::string& get_library_path() const;

protected:
    std::shared_ptr<impl::Function> function_impl_;
};

class Kernel : public Function {
public:
    Kernel(const void* command_queue, const std::string& kernel_name, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path);
    Kernel(const void* command_queue, const char* kernel_name, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path);

    // The binder of a plain kernel made by name; setup() calls it when set and
    // ignores the size it returns.
    std::function<CommandEncoder::Size(CommandEncoder&)> setup_handler;

    // set_source, set_destination, then process(), all three through the
    // virtual table.
    virtual void process(const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination);
    virtual void process();
    virtual void setup(CommandEncoder& encoder);
    virtual const std::shared_ptr<TextureHolder>& get_source() const;
    virtual const std::shared_ptr<TextureHolder>& get_destination() const;
    virtual void set_source(const std::shared_ptr<TextureHolder>& source);
    virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);
    virtual const std::shared_ptr<TextureHolder>& get_mask() const;
    // The launch size of a kernel without textures. The base throws
    // std::runtime_error "get_encoder_size must be defined for kernel: <name>".
    virtual CommandEncoder::Size get_encoder_size() const;

    // The mask is never bound automatically; a kernel that reads it binds it in setup.
    void set_mask(const std::shared_ptr<TextureHolder>& mask);

protected:
    // Binds the source and destination textures in the order process()
    // documents: the source at 0 when set, the destination after it when set.
    void bind_textures(CommandEncoder& encoder) const;

    std::shared_ptr<impl::Kernel> kernel_impl_;
};

// Runs "kernel_vorlance_pass": an exact copy between textures of equal size, a
// bilinear resize otherwise. Between two textures of one description (size,
// dimensionality and pixel format) the copy is the backend's copy command,
// byte for byte, where it has one for them.
class PassKernel : public Kernel {
public:
    PassKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path);

    using Kernel::process;
    void process() override;
};

}  // namespace vorlance
