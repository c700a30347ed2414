#pragma once
// The copy of its part of the look state that a film kernel keeps between
// updates. Film kernels that read one part of the state (source boost and
// white balance the input, saturation and colour head the print, expand,
// output blend, gate weave, vignette) carry it beside their Kernel base; the
// film stage chains hand every new state's part to update, which replaces the
// copy.

#include "vorlance/state/State.h"

namespace vorlance::processor {

template <class Section>
class KernelState {
public:
    explicit KernelState(const Section& state) : state_(state) {}
    virtual ~KernelState() = default;

    // Replaces the copy; the next launch binds from it.
    void update(const Section& state) { state_ = state; }
    const Section& get_state() const { return state_; }

protected:
    Section state_;
};

}  // namespace vorlance::processor
