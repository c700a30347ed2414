/*
 * Keeps one mask texture in a shared implementation object and calls the registered observers when
 * a new one is published; publish_mask stores the mask before it calls them, so an observer that
 * reads get_mask gets the new one.
 */
#include "vorlance/image/OverscanMask.h"

namespace vorlance {

OverscanMask::OverscanMask() : impl_(std::make_shared<impl::OverscanMaskImpl>()) {}

OverscanMask::~OverscanMask() = default;

// Stores the mask silently: observers are called by publish_mask, not here.
void OverscanMask::set_mask(const std::shared_ptr<TextureHolder>& mask) {
    impl_->mask = mask;
}

const std::shared_ptr<TextureHolder>& OverscanMask::get_mask() const {
    return impl_->mask;
}

void OverscanMask::add_observer(const std::function<void()>& observer) {
    impl_->observers.push_back(observer);
}

std::vector<std::function<void()>>& OverscanMask::get_observers() {
    return impl_->observers;
}

void OverscanMask::publish_mask(const std::shared_ptr<TextureHolder>& mask) {
    OverscanMask::set_mask(mask);
    // By index: an observer may add observers while the list is walked.
    auto& observers = OverscanMask::get_observers();
    for (size_t i = 0; i < observers.size(); ++i) observers[i]();
}

}  // namespace vorlance
