/*
 * Checks the target of a download before any bytes move, then hands the copy to the backend's own
 * routine.
 */
#include "vorlance/gpu/common/Holders.h"

namespace vorlance::impl {

// Bytes of tightly packed texels: 16 x 8 x 1 with 4 channels of 2 bytes each is 1024.
size_t Texture::get_length() const {
    return desc_.width * desc_.height * desc_.depth * desc_.channels * get_channel_bytes();
}

// A longer buffer is accepted. Length is tested first, so a null buffer with too small a length
// reports the length error.
Error Texture::get_bytes(void* buffer, size_t length) const {
    if (length < get_length())
        return Error(error_codes::size_precondition, "Texture length greater then buffer length");
    if (buffer == nullptr) return Error(error_codes::size_precondition, no_target_text());
    return download_to_host(buffer);
}

// A short target would be written past its end by the device.
Error Texture::get_bytes(DeviceBuffer target) const {
    if (target.memory == nullptr) return Error(error_codes::size_precondition, no_target_text());
    if (target.length < get_length())
        return Error(error_codes::size_precondition, "Texture length greater then buffer length");
    return download_to_device(target.memory);
}

// A holder without memory is reported first, before the target is looked at.
Error Buffer::get_bytes(void* buffer, size_t length) const {
    if (get_memory() == nullptr) return Error(error_codes::size_precondition, "Memory object is null");
    if (length < get_length() || buffer == nullptr)
        return Error(error_codes::size_precondition, "Buffer length not enough to copy memory object");
    return read(buffer);
}

}  // namespace vorlance::impl
