#pragma once
// The gate mask between the overscan pass, which makes it, and the film
// kernels that must respect the perforation holes (halation, bloom, vignette,
// grain, damage, colour head), which the film stage chain builds and runs.
// The producer stores each new mask and then calls the observers in the order
// they were added; each observer hands the mask on to one consuming kernel.
//
// A class that derives from Kernel too inherits two get_mask and two set_mask:
// name the base (OverscanMask::get_mask) at the call.

#include <functional>
#include <memory>
#include <vector>

#include "vorlance/gpu/Texture.h"

namespace vorlance {

namespace impl {
struct OverscanMaskImpl {
    std::shared_ptr<TextureHolder> mask;
    std::vector<std::function<void()>> observers;
};
}  // namespace impl

class OverscanMask {
public:
    OverscanMask();
    // Stores the mask (an empty pointer too); calls no observer.
    virtual void set_mask(const std::shared_ptr<TextureHolder>& mask);
    // The mask last stored, empty until one is.
    virtual const std::shared_ptr<TextureHolder>& get_mask() const;
    // Appends a copy of the observer; observers are never removed.
    virtual void add_observer(const std::function<void()>& observer);
    virtual std::vector<std::function<void()>>& get_observers();
    virtual ~OverscanMask();

protected:
    // What a producer does with a new mask: store it, then call every
    // observer in order. An observer without a target throws
    // std::bad_function_call and the later ones are not called.
    void publish_mask(const std::shared_ptr<TextureHolder>& mask);

private:
    std::shared_ptr<impl::OverscanMaskImpl> impl_;
};

}  // namespace vorlance
