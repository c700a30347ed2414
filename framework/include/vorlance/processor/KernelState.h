#pragma once
// The copy of the look state that a film kernel keeps between updates. Film
// kernels that read several parts of the state (source boost, white balance,
// saturation, colour head, expand, output blend, gate weave, vignette) carry
// it beside their Kernel base; the film stage chains hand every new state to
// update, which replaces the whole copy.

#include "vorlance/state/State.h"

namespace vorlance::processor {

class KernelState {
public:
    explicit KernelState(const State& state) : state_(state) {}
    virtual ~KernelState() = default;

    // Replaces the whole copy; the next launch binds from it.
    void update(const State& state) { state_ = state; }
    const State& get_state() const { return state_; }

protected:
    State state_;
};

}  // namespace vorlance::processor
