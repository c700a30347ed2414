#pragma once
// The shared part of the backends' texture and buffer holders: the
// description and its getters, and the checks every download makes before a
// backend copies anything.

#include <cstddef>
#include <memory>

#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Texture.h"

namespace vorlance::impl {

class Texture : public TextureHolder {
public:
    // What a kernel argument of this texture receives.
    struct Argument {
        const void* bytes = nullptr;
        size_t size = 0;
    };

    explicit Texture(const TextureDesc& desc) : desc_(desc) {}

    using TextureHolder::get_bytes;
    // 603 "Texture length greater then buffer length" when length is short,
    // 603 with no_target_text() for a null buffer, else the backend's copy.
    Error get_bytes(void* buffer, size_t length) const final;
    // 603 with no_target_text() for a null target, 603 for a short one.
    Error get_bytes(DeviceBuffer target) const final;
    size_t get_width() const final { return desc_.width; }
    size_t get_height() const final { return desc_.height; }
    size_t get_depth() const final { return desc_.depth; }
    size_t get_channels() const final { return desc_.channels; }
    // width x height x depth x channels x get_channel_bytes().
    size_t get_length() const final;
    TextureDesc::PixelFormat get_pixel_format() const final { return desc_.pixel_format; }
    TextureDesc::Type get_type() const final { return desc_.type; }
    TextureDesc get_desc() const final { return desc_; }

    virtual Argument get_argument() const = 0;

protected:
    // Bytes of one channel as the device stores it.
    virtual size_t get_channel_bytes() const = 0;
    // The message of a download without a target (each backend words it).
    virtual const char* no_target_text() const = 0;
    // Copies the whole texture into get_length() bytes of host (or device)
    // memory; the checks have passed.
    virtual Error download_to_host(void* buffer) const = 0;
    virtual Error download_to_device(void* buffer) const = 0;

    TextureDesc desc_;
};

class Buffer : public MemoryHolder {
public:
    using MemoryHolder::get_bytes;
    // 603 "Memory object is null" without memory, 603 "Buffer length not
    // enough to copy memory object" for a short or missing target, else the
    // backend's copy.
    Error get_bytes(void* buffer, size_t length) const final;

protected:
    virtual Error read(void* buffer) const = 0;
};

}  // namespace vorlance::impl
