#pragma once
// The public device cache forwards every call to the backend's
// impl::gpu_device_cache. Each backend defines that class and then includes
// this file in the one source that defines its facade, so the facade is
// written once for both backends. The definitions are not inline: a second
// source including this file would define them twice and fail to link.
#include <cstdint>
#include <memory>
#include <vector>

#include "vorlance/gpu/DeviceCache.h"

namespace vorlance {

gpu_device_cache::gpu_device_cache() : impl_(std::make_shared<impl::gpu_device_cache>()) {}
gpu_device_cache::~gpu_device_cache() = default;

std::vector<const void*> gpu_device_cache::get_device_list(int device_type_mask) const {
    return impl_->get_device_list(device_type_mask);
}
const void* gpu_device_cache::get_device(uint64_t device_id) const {
    return impl_->get_device(device_id);
}
const void* gpu_device_cache::get_default_device() const {
    return impl_->get_default_device();
}
const void* gpu_device_cache::get_command_queue(uint64_t device_id) {
    return impl_->get_command_queue(device_id);
}
const void* gpu_device_cache::get_default_command_queue() {
    return impl_->get_default_command_queue();
}
void gpu_device_cache::return_command_queue(const void* command_queue) {
    impl_->return_command_queue(command_queue);
}

}  // namespace vorlance
