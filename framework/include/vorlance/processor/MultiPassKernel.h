#pragma once
// What the multi-pass film kernels (chromatic-aberration reduction, halation,
// bloom) share. Each is a ResampleKernel whose own launch makes the
// downscaled working copy; the destination of the whole chain is kept aside
// (the Kernel's own destination is the working copy only while that launch
// runs). Halation and bloom also carry a gate mask, which the film stage
// chain hands them when the overscan makes one.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/image/OverscanMask.h"
#include "vorlance/image/ResampleKernel.h"

namespace vorlance::processor {

class MultiPassKernel : public ResampleKernel {
public:
    ~MultiPassKernel() override;

    using Kernel::process;
    // The destination of the whole chain, not the working copy the resample
    // launch writes.
    const std::shared_ptr<TextureHolder>& get_destination() const override;
    void set_source(const std::shared_ptr<TextureHolder>& source) override;
    void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

protected:
    // mode: the interpolation of the working copy (VRLN_InterpolationMode).
    // The textures may be empty and set before the first process().
    MultiPassKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, int mode, bool wait_until_completed,
                    const std::string& library_path);

    // The opening of every run: the textures and settings the passes use.
    struct Run {
        std::shared_ptr<TextureHolder> source;
        std::shared_ptr<TextureHolder> destination;
        const void* queue;
        bool wait;
        const std::string& library;
    };
    // Throws std::runtime_error without a source or a destination.
    Run begin_run() const;

    std::shared_ptr<TextureHolder> output_;
};

class GatedMultiPassKernel : public MultiPassKernel, public OverscanMask {
public:
    ~GatedMultiPassKernel() override;

    // The gate mask the composite multiplies the glow by; empty (or 1 x 1): none.
    void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask);
    const std::shared_ptr<TextureHolder>& get_overscan_mask() const { return gate_mask_; }

protected:
    using MultiPassKernel::MultiPassKernel;

    // The gate mask to bind: the one given, else a 1 x 1 stand-in of the
    // source's description, made on the first run without one.
    const std::shared_ptr<TextureHolder>& gate_mask_or_none() const { return gate_mask_ ? gate_mask_ : no_gate_mask_; }
    void ensure_gate_stand_in(const void* command_queue, const TextureDesc& source);

    std::shared_ptr<TextureHolder> gate_mask_;
    std::shared_ptr<TextureHolder> no_gate_mask_;
};

}  // namespace vorlance::processor
