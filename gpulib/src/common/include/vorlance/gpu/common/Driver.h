#pragma once
// What a backend supplies to the shared code of the GPU library. The shared
// code (this folder) holds everything that names no CUDA or OpenCL
// identifier: the object model, the kernel and program caches, the argument
// list of a launch with its checks, the launch sequence, the texture and
// buffer holders' common part, the device cache's queue pools. A backend
// (gpulib/src/platforms/<backend>/) defines the functions and implements the
// interfaces declared here, and nothing of the public headers: this header is
// the one place where the program's backend is chosen, by linking exactly one
// backend library.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/TextureDesc.h"

namespace vorlance {

class TextureHolder;
class MemoryHolder;
struct StreamSpace;

namespace impl {
class Arguments;
}

namespace driver {

// ---- Queues.

// The backend's record of one command queue: the queue, its context and the
// limits of its device.
class Queue {
public:
    virtual ~Queue() = default;
    virtual const void* get_command_queue() const = 0;
    // The queue's context: together with the queue handle it keys the kernel
    // and program caches, so a queue address that the runtime hands out again
    // for another context never meets the old context's kernels.
    virtual const void* get_context_handle() const = 0;
    virtual TextureSize get_max_texture_size(TextureDesc::Type type) const = 0;
};

// Throws std::runtime_error when the handle is no queue of the backend.
std::shared_ptr<const Queue> open_queue(const void* command_queue);

// What tells the queue at this address from a queue the runtime made at the
// same address before: the CUDA stream's id, which the driver never hands out
// twice; the OpenCL queue's context, which lives on while anything made in it
// is held (so a queue of a context at a reused address can find nothing of
// the old context in the caches). Asks the runtime each time; throws
// std::runtime_error when the handle is no queue of the backend.
uint64_t queue_identity(const void* command_queue);

// ---- Kernels and launches.

// What the kernel cache keeps of one kernel of one queue. Launches of the same
// kernel on the same queue share it.
struct Kernel {
    void* handle = nullptr;  // CUfunction, cl_kernel
    // The bytes of each declared parameter, or 0 where the runtime does not
    // say (a struct parameter in OpenCL, whose runtime checks the size when the
    // argument is set).
    std::vector<size_t> parameter_sizes;
    // The largest block (work-group) the kernel can be launched with.
    size_t block_max_size = 0;
    // Held around whatever of a launch must not interleave with another launch
    // of this kernel: OpenCL sets arguments on the shared kernel object.
    std::mutex launch_mutex;
};

// The key of the program (module) that serves `kernel_name` for a function
// made with `library_path`. Throws std::runtime_error when there is none
// (no module path, no embedded text).
uint64_t program_key(const std::string& library_path, const std::string& kernel_name);
// Loads or builds that program for the queue; throws std::runtime_error.
// The shared cache keeps it for the rest of the process.
void* load_program(const Queue& queue, uint64_t key, const std::string& library_path, const std::string& kernel_name);
// Finds the kernel in the program and fills the record; throws
// std::runtime_error. Failures are never cached.
void find_kernel(const Queue& queue, void* program, const std::string& kernel_name, Kernel& kernel);

// The launch geometry of an extent for that kernel.
CommandEncoder::ComputeSize compute_size(const Queue& queue, const Kernel& kernel, size_t width, size_t height,
                                         size_t depth);
// Launches the kernel with the checked arguments over a non-empty geometry
// and, with `wait`, returns once the device has finished it.
void launch(const Queue& queue, Kernel& kernel, const std::string& kernel_name, const impl::Arguments& arguments,
            const CommandEncoder::ComputeSize& size, bool wait);

// ---- How arguments reach the device.

// The bytes of a three-lane vector argument (int3, uint3, float3): 12 in
// CUDA, 16 in OpenCL (the device's three-lane types have four lanes).
size_t three_lane_bytes();
// Binds the stream-space record in the backend's form.
void set_stream_space(impl::Arguments& arguments, const StreamSpace& space, int index);

// What an argument of a launch holds.
enum class ArgumentKind : uint8_t { unset, value, buffer, texture };

// The argument errors whose texts each backend words its own way.
enum class Refusal {
    no_bytes,    // a null pointer or no length
    no_texture,  // an empty texture holder, or one without its object
    undeclared,  // an index at or beyond the kernel's parameters (known: the declared count)
    wrong_size,  // a value of another size than the parameter (known: declared and given bytes)
};
[[noreturn]] void refuse_argument(Refusal refusal, ArgumentKind kind, const std::string& kernel_name, int index,
                                  size_t declared, size_t given);

// ---- Textures and buffers.

// The backend's holder for the description, filled from host memory or, with
// is_device_buffer, device memory; TextureHolder::Make turns its failures
// into texture::memory_exception.
std::shared_ptr<TextureHolder> make_texture(const void* command_queue, const TextureDesc& desc, const void* from_memory,
                                            bool is_device_buffer);
// The bytes one texel of the description takes as the device of the queue
// stores it: for half floats 8 where the device keeps 16-bit channels, else 16.
size_t stored_texel_bytes(const void* command_queue, const TextureDesc& desc);
std::shared_ptr<MemoryHolder> make_buffer(const void* command_queue, const void* data, size_t length, int flags);
// Copies every texel of `source` into `destination`, a texture of the same
// description (size, dimensionality and pixel format), byte for byte, as a
// copy command on the queue rather than a kernel launch; with `wait` it
// returns once the copy is done. False, having copied nothing, where the
// backend has no copy for the pair (the textures are of another context than
// the queue, or of a kind it does not copy): the caller launches the pass
// kernel instead. Throws std::runtime_error when the runtime refuses the copy.
bool copy_texture(const Queue& queue, const TextureHolder& source, TextureHolder& destination, bool wait);
std::shared_ptr<MemoryHolder> wrap_buffer(const void* command_queue, const void* device_buffer);

// ---- Devices.

// One device as the backend enumerated it.
class Device {
public:
    virtual ~Device() = default;
    // The id callers ask for it by (the CUDA ordinal, the cl_device_id value).
    virtual uint64_t get_id() const = 0;
    // The name get_gpu_device_name shows.
    virtual std::string get_name() const = 0;
    // device_type_gpu, device_type_cpu or device_type_other.
    virtual int get_type_bit() const = 0;
    virtual uint64_t get_multiprocessors() const = 0;
};

// One context of a device with its command queues (16).
class Pool {
public:
    virtual ~Pool() = default;
    virtual size_t size() const = 0;
    virtual const void* get_queue(size_t index) const = 0;
};

std::vector<std::shared_ptr<const Device>> enumerate_devices();
// Makes a new context on the device with its queues; throws std::runtime_error.
std::unique_ptr<Pool> make_pool(const Device& device);

// How the device cache lists and chooses devices.
struct DevicePolicy {
    // The device list holds every pool (a device whose pool has grown is
    // listed once per pool), instead of every device once.
    bool list_every_pool = false;
    // The default device is the one with the most multiprocessors (the first
    // of equals), instead of the device of the last pool.
    bool default_has_most_multiprocessors = false;
    // What get_gpu_device_name answers for a null handle.
    const char* unknown_device_name = "";
};
DevicePolicy device_policy();

}  // namespace driver
}  // namespace vorlance
