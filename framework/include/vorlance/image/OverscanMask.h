#pragma once
// The gate mask handed from the overscan pass to the film kernels that add
// light, grain or damage: a mix-in base that carries the current mask texture
// and the observers to call when a new one is ready. The producer stores the
// mask with set_mask and then calls every observer in registration order;
// each observer reads the mask back and hands it to one consuming kernel.
//
//   overscan->add_observer([&] { bloom->set_overscan_mask(overscan->get_mask()); });
//
// A class that also derives from Kernel inherits two set_mask and get_mask
// functions (the kernel's mask and the gate mask): calls name the base.

#include <functional>
#include <memory>
#include <vector>

namespace vorlance {

class TextureHolder;

namespace impl {
struct OverscanMaskImpl {
    std::shared_ptr<TextureHolder> mask;
    std::vector<std::function<void()>> observers;
};
}  // namespace impl

class OverscanMask {
public:
    // An empty mask and no observers.
    OverscanMask();

    // Stores the mask (an empty one too); calls no observer.
    virtual void set_mask(const std::shared_ptr<TextureHolder>& mask);
    // The stored mask, empty until one is set.
    virtual const std::shared_ptr<TextureHolder>& get_mask() const;
    // Appends a copy of the observer; observers are never removed. Calling one
    // that holds no target throws std::bad_function_call.
    virtual void add_observer(const std::function<void()>& observer);
    // The observers in registration order.
    virtual std::vector<std::function<void()>>& get_observers();
    virtual ~OverscanMask();

private:
    std::shared_ptr<impl::OverscanMaskImpl> impl_;
};

}  // namespace vorlance
