/*
 * Keeps textures in CUDA arrays behind nvcc::texture wrappers, chosen by pixel format, type and
 * the device's half float support. The constructor creates the wrapper and fills it from host or
 * device memory if any is given, and download copies the texels back. Caller memory is packed,
 * with no padding between rows or slices. The constructor, destructor and download make the
 * context current themselves, while upload relies on the constructor for that. Runtime errors
 * during construction become a texture::memory_exception; download returns its errors.
 */
#include "vorlance/gpu/cuda/Texture.h"

#include <cuda_runtime.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "vorlance/foundation/Error.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/gpu/cuda/Context.h"
#include "vorlance/gpu/cuda/ErrorText.h"

namespace vorlance {

namespace cuda {

namespace {

constexpr const char* source_file = "src/platforms/cuda/Texture";

// The half flag matters only for float4 in two or three dimensions, where it picks the variants
// with second argument 1. A one-dimensional texture ignores it, in step with stored_texel_bytes in
// Driver.cpp.
template <class T>
std::unique_ptr<nvcc::texture> make_family(const TextureDesc& desc, bool half) {
    // Every texture of the system is addressed by normalised coordinates.
    constexpr bool normalized = true;
    switch (desc.type) {
        case TextureDesc::i1d:
            return std::make_unique<nvcc::texture1d<T>>(desc.width, normalized, desc.label);
        case TextureDesc::i3d:
            // With if constexpr the half variant is instantiated for float4 alone, not for the
            // integer texel types.
            if constexpr (std::is_same_v<T, float4>) {
                if (half) {
                    return std::make_unique<nvcc::texture3d<float4, 1>>(desc.width, desc.height, desc.depth, normalized,
                                                                        desc.label);
                }
            }
            return std::make_unique<nvcc::texture3d<T, 0>>(desc.width, desc.height, desc.depth, normalized, desc.label);
        // Two-dimensional textures come here, as would any type not listed above.
        default:
            if constexpr (std::is_same_v<T, float4>) {
                if (half)
                    return std::make_unique<nvcc::texture2d<float4, 1>>(desc.width, desc.height, normalized,
                                                                        desc.label);
            }
            return std::make_unique<nvcc::texture2d<T, 0>>(desc.width, desc.height, normalized, desc.label);
    }
}

std::unique_ptr<nvcc::texture> make_wrapper(const TextureDesc& desc, bool has_half_texture) {
    switch (desc.pixel_format) {
        case TextureDesc::rgba8uint:
            return make_family<uchar4>(desc, false);
        case TextureDesc::rgba16uint:
            return make_family<ushort4>(desc, false);
        case TextureDesc::rgba32uint:
            return make_family<uint4>(desc, false);
        case TextureDesc::rgba16float:
            // Without half support the texels are stored as full floats, 16 bytes instead of 8,
            // and the data passed to upload must have that size.
            return make_family<float4>(desc, has_half_texture);
        default:
            return make_family<float4>(desc, false);
    }
}

}  // namespace

TextureHolder::TextureHolder(const void* command_queue, const TextureDesc& desc, const void* from_memory,
                             bool is_device_buffer)
    : impl::Texture(desc), context_(command_queue) {
    CurrentContext scope(context_);
    // The scope is declared outside the try, so the context is still current in the handler, which
    // needs it for the release and the queries.
    try {
        mem_ = make_wrapper(desc_, context_.has_half_texture());
        if (from_memory != nullptr) upload(from_memory, is_device_buffer);
    } catch (const std::runtime_error& e) {
        // Released before the memory query, so that a partly built texture does not count as used
        // in the message.
        mem_.reset();
        log_message(true, "CUDA make_texture error: %s", e.what());
        size_t total = 0;
        size_t free = 0;
        cudaDeviceProp properties;
        // If the device query fails, the name stays an empty string and is still printable; the
        // two sizes likewise stay 0.
        std::memset(&properties, 0, sizeof properties);
        try {
            context_.get_mem_info(&total, &free);
            context_.get_device_info(properties);
        } catch (...) {
            // The message still goes out, with what could be learnt.
        }
        // Shifting by 20 turns bytes into whole megabytes: 8589934592 becomes 8192. The result
        // then fits the int that %i expects.
        const std::string message = format_string(
            "GPU runtime error: %s. \r\n%s has total dedicated memory %i MB and %i MB is free. \r\n"
            "Please lower Project resolution, turn on Proxy Mode or upgrade your hardware",
            e.what(), properties.name, static_cast<int>(total >> 20), static_cast<int>(free >> 20));
        log_message(true, "CUDA make_texture error desc: %s", message.c_str());
        throw texture::memory_exception(message);
    }
    scope.pop();
}

TextureHolder::~TextureHolder() {
    try {
        CurrentContext scope(context_);
        // Reset by hand while the context is current; the member's own destruction would come only
        // after the scope has ended.
        mem_.reset();
    } catch (...) {
        // Without the context the release cannot be done better; the process
        // goes on.
    }
}

// The copy is queued on the stream, so a device buffer given as the source must stay alive until
// the stream has run it.
void TextureHolder::upload(const void* from_memory, bool is_device_buffer) {
    // Bytes in one row, used both as the pitch and as the width to copy: 1920 texels of 8 bytes
    // give 15360.
    const size_t row = mem_->get_width() * mem_->texel_bytes();
    const cudaMemcpyKind kind = is_device_buffer ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice;
    cudaStream_t stream = context_.get_cu_command_queue();
    if (desc_.type == TextureDesc::i3d) {
        cudaMemcpy3DParms copy;
        std::memset(&copy, 0, sizeof copy);
        copy.srcPtr = make_cudaPitchedPtr(const_cast<void*>(from_memory), row, row, mem_->get_height());
        copy.dstArray = mem_->get_contents();
        // The extent counts texels because an array takes part, while the pitched pointer above is
        // measured in bytes.
        copy.extent = make_cudaExtent(mem_->get_width(), mem_->get_height(), mem_->get_depth());
        copy.kind = kind;
        check_cuda(cudaMemcpy3DAsync(&copy, stream), source_file, __LINE__, "",
                   "cudaMemcpy3DAsync(&copy, get_cu_command_queue())");
    } else {
        check_cuda(cudaMemcpy2DToArrayAsync(mem_->get_contents(), 0, 0, from_memory, row, row, mem_->get_height(), kind,
                                            stream),
                   source_file, __LINE__, "",
                   "cudaMemcpy2DToArrayAsync(mem_->get_contents(), 0, 0, from_memory, row, row, "
                   "mem_->get_height(), kind, get_cu_command_queue())");
    }
}

// The target must have room for the whole texture. A volume of 33 x 33 x 33 texels of 16 bytes has
// rows of 528 bytes, slices of 17424 and 574992 bytes in all.
Error TextureHolder::download(void* target, cudaMemcpyKind kind) const {
    try {
        CurrentContext scope(context_);
        const size_t row = mem_->get_width() * mem_->texel_bytes();
        cudaStream_t stream = context_.get_cu_command_queue();
        // Every slice of a volume: the whole texture is what get_length counts.
        if (desc_.type == TextureDesc::i3d) {
            cudaMemcpy3DParms copy;
            std::memset(&copy, 0, sizeof copy);
            copy.srcArray = const_cast<cudaArray_t>(mem_->get_contents());
            copy.dstPtr = make_cudaPitchedPtr(target, row, row, mem_->get_height());
            copy.extent = make_cudaExtent(mem_->get_width(), mem_->get_height(), mem_->get_depth());
            copy.kind = kind;
            check_cuda(cudaMemcpy3DAsync(&copy, stream), source_file, __LINE__, "",
                       "cudaMemcpy3DAsync(&copy, get_cu_command_queue())");
        } else {
            check_cuda(cudaMemcpy2DFromArrayAsync(target, row, mem_->get_contents(), 0, 0, row, mem_->get_height(),
                                                  kind, stream),
                       source_file, __LINE__, "",
                       "cudaMemcpy2DFromArrayAsync(buffer, row, mem_->get_contents(), 0, 0, row, "
                       "mem_->get_height(), kind, get_cu_command_queue())");
        }
        // A host copy has arrived when the call returns, whatever memory the
        // caller handed in (pinned memory would otherwise be copied later).
        if (kind == cudaMemcpyDeviceToHost) {
            // A copy to device memory skips this wait and is only queued, so later work that reads
            // the target has to be ordered after it.
            check_cuda(cudaStreamSynchronize(stream), source_file, __LINE__, "",
                       "cudaStreamSynchronize(get_cu_command_queue())");
        }
        scope.pop();
    } catch (const std::exception& e) {
        // Failures, including that of making the context current, reach the caller as a returned
        // Error with the exception's text.
        return Error(error_codes::operation_failed, e.what());
    }
    return Error();
}

}  // namespace cuda

}  // namespace vorlance
