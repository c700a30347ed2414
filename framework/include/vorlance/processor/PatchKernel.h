#pragma once
// The stamping of one film damage layer (dust, hairs or scratches) over a
// frame. PatchKernel works out how many patches the layer gets this frame and
// runs them in stages of at most six patches, each stage one launch of
// "kernel_vorlance_patch0N_overlay" (impl::PatchNxKernel). The stages choose
// the patch images, draw each patch's placement and look, fit them to the
// frame and bind them.
//
// The random draws come from two process-wide engines, each guarded by a lock
// of its own, so damage passes may run on several render threads at once;
// seed_patch_engines makes the draws reproducible.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorlance/damage/PatchParams.h"
#include "vorlance/damage/PatchRepository.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/MemoryHolder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/state/PatchState.h"

namespace vorlance::processor {

// What the film damage pass hands to every layer's PatchKernel.
struct patch_options_t {
    bool amount_jitter = true;
    bool freeze = false;
    // Multiplied into every patch sample when wider and taller than one texel.
    std::shared_ptr<TextureHolder> damage_mask;
};

// Reseeds both engines and forgets the spare values of the two normal
// distributions, so the draws that follow repeat exactly.
void seed_patch_engines(uint64_t seed);

// The largest number of patches one layer stamps in a frame, whatever its
// amount says.
inline constexpr uint64_t max_patch_count = 1024;

// One stage of a layer: its device kernel and the number of patches it stamps.
struct PatchStage {
    std::string kernel_name;
    int patch_count = 0;
};
// The stages of `count` patches: full stages of six, then one of the rest.
std::vector<PatchStage> patch_stages(uint64_t count);

// A stage as it ran.
struct PatchStageRun {
    std::string kernel_name;
    int first_index = 0;
    int patch_count = 0;
    bool succeeded = false;
};

namespace impl {

struct PatchKernelImpl {
    states::PatchState state;
    states::PatchBundle bundle;
    bool amount_jitter = true;
    bool freeze = false;
    std::shared_ptr<TextureHolder> damage_mask;
    // The images chosen for this frame; a position in the list is a slot.
    std::vector<std::shared_ptr<TextureHolder>> patch_textures;
    // The device copies of the records bound so far.
    std::vector<std::shared_ptr<MemoryHolder>> params_buffers;
    // The zeroed 1 x 1 image of a patch for which no image was chosen.
    std::shared_ptr<TextureHolder> empty_patch;
    int32_t inverse_countdown = 0;

    // floor(amount value x amount_factor), the factor 1 while frozen; 0 for
    // a negative or NaN product, at most max_patch_count.
    uint64_t nominal_count() const;
};

class PatchNxKernel : public Kernel {
public:
    // Chooses the images the frame still lacks (fill_patch_textures).
    PatchNxKernel(const void* command_queue, const std::string& kernel_name, int first_index, int patch_count,
                  std::shared_ptr<PatchKernelImpl> impl, const std::shared_ptr<TextureHolder>& source,
                  const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                  const std::string& library_path);
    ~PatchNxKernel() override;

    using Kernel::process;
    // One launch over the destination. A stage whose arguments could not all
    // be bound throws std::runtime_error and launches nothing.
    void process() override;

    void fill_patch_textures();
    // Binds every argument; false (after logging) when binding stopped part way.
    bool setup_arguments(CommandEncoder& encoder);
    patch_params_t make_patch_params();
    void fit_patch_params(patch_params_t& params) const;

private:
    std::shared_ptr<PatchKernelImpl> impl_;
    int first_index_;
    int patch_count_;
};

}  // namespace impl

class PatchKernel : public PassKernel {
public:
    PatchKernel(const void* command_queue, const states::PatchState& layer, const states::PatchBundle& bundle,
                const patch_options_t& options, const std::shared_ptr<TextureHolder>& source,
                const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                const std::string& library_path);
    ~PatchKernel() override;

    // Copies the layer, empties the chosen images and restarts the count of
    // inverse patches at N x mapped negative balance, rounded to the nearest
    // whole patch (halves up): the first that many patches are inverse.
    void set_patch_state(const states::PatchState& layer);

    using Kernel::process;
    // Stamps the layer from the source into the destination. When there is
    // nothing to stamp, or no stage succeeded, the source is copied.
    void process() override;

    // The stages of the last process(), in order.
    const std::vector<PatchStageRun>& get_stages() const { return stages_; }
    const std::shared_ptr<impl::PatchKernelImpl>& get_impl() const { return impl_; }

private:
    std::shared_ptr<impl::PatchKernelImpl> impl_;
    std::vector<PatchStageRun> stages_;
};

}  // namespace vorlance::processor
