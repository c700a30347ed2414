#pragma once
// The two images of the film frame around the placed picture: the gate and
// perforation layer (transparent where the picture shows through) and its
// perforation mask, composed from the gate cache's pieces, and the kernel that
// lays such an image over a picture, repeating the film strip above and below
// when the image is shorter than the picture.
//
//   OverscanAssembler assembler(working, bundle, overscan);
//   if (auto layer = assembler.assemble()) { ... layer->image, layer->mask ... }

#include <memory>
#include <string>

#include "vorlance/framework/shaders/shared/OverscanParams"
#include "vorlance/gates/GateCatalogue.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/state/Overscan.h"

namespace vorlance {

class MemoryHolder;

// The starting values of every assembly: all offsets (0, 0), both strips
// drawn at full opacity, no exposure, opacity 1.
overscan_params_t default_overscan_params();

// Runs "kernel_vorlance_overscan": the pieces and strips composed into the
// destination, and the perforation mask into damage_mask, which is made at the
// first run with the destination's description.
class OverscanAssembleKernel : public Kernel {
public:
    static const std::string kernel_name;

    OverscanAssembleKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination,
                           const std::shared_ptr<TextureHolder>& gate_left,
                           const std::shared_ptr<TextureHolder>& gate_right,
                           const std::shared_ptr<TextureHolder>& gate_top,
                           const std::shared_ptr<TextureHolder>& gate_bottom,
                           const std::shared_ptr<TextureHolder>& perforation_left,
                           const std::shared_ptr<TextureHolder>& perforation_right, const overscan_params_t& params,
                           bool wait_until_completed, const std::string& library_path);
    ~OverscanAssembleKernel() override;

    using Kernel::process;
    // Uploads the whole record, makes the mask when it is missing and runs
    // over the destination.
    void process() override;
    void setup(CommandEncoder& encoder) override;

    const std::shared_ptr<TextureHolder>& get_damage_mask() const { return damage_mask_; }
    const overscan_params_t& get_params() const { return params_; }

private:
    overscan_params_t params_;
    std::shared_ptr<TextureHolder> gate_left_, gate_right_, gate_top_, gate_bottom_;
    std::shared_ptr<TextureHolder> perforation_left_, perforation_right_;
    std::shared_ptr<TextureHolder> damage_mask_;
    std::shared_ptr<MemoryHolder> params_buffer_;
};

// Runs "kernel_vorlance_overscan_overlay": the overlay centred over the
// source, the result opaque. The offset follows the sizes of each run.
class OverscanOverlayKernel : public Kernel {
public:
    static const std::string kernel_name;

    OverscanOverlayKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                          const std::shared_ptr<TextureHolder>& destination,
                          const std::shared_ptr<TextureHolder>& overlay, float opacity, bool wait_until_completed,
                          const std::string& library_path);
    ~OverscanOverlayKernel() override;

    void set_overlay(const std::shared_ptr<TextureHolder>& overlay) { overlay_ = overlay; }
    // Half the difference of destination and overlay sizes, per axis: 0 where
    // they agree, negative (a central crop) where the overlay is larger.
    void update_offset();
    math::float2 get_offset() const { return offset_; }

    void setup(CommandEncoder& encoder) override;

private:
    std::shared_ptr<TextureHolder> overlay_;
    float opacity_;
    bool is_h_flipped_ = false;
    bool is_v_flipped_ = false;
    math::float2 offset_{0.0f, 0.0f};
};

// Sets every texel of a texture to one colour.
void fill_texture(const std::shared_ptr<TextureHolder>& texture, const math::float4& color);

class OverscanAssembler {
public:
    struct GateLayer {
        std::shared_ptr<TextureHolder> image;
        std::shared_ptr<TextureHolder> mask;
    };

    // target: the working texture, which gives the layer's queue and the size
    // the gate is fitted to.
    OverscanAssembler(const std::shared_ptr<TextureHolder>& target,
                      const std::shared_ptr<const OverscanBundleDefinition>& bundle, const states::Overscan& overscan);

    // The parameters of this assembly from the strips' sizes, the bundle's
    // perforation flags (swapped by flip, both off in perforation mode 2)
    // and the exposure.
    static overscan_params_t make_params(const OverscanBundleDefinition& bundle, const states::Overscan& overscan,
                                         size_t right_strip_width, size_t layer_width);

    // Hands the gate cache the bundle and the settings, takes one gate frame
    // and two strips and composes them. Empty when any of them is missing.
    std::shared_ptr<GateLayer> assemble();

private:
    std::shared_ptr<TextureHolder> target_;
    std::shared_ptr<const OverscanBundleDefinition> bundle_;
    states::Overscan overscan_;
};

}  // namespace vorlance
