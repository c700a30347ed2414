/*
 * Builds a halation glow at a reduced working size and lays it over the full-size source.
 * process() resamples the source, derives a mask and a contrast image, blurs both in an exposure
 * domain, and hands them with a softened copy to the layer kernel. The inherited resampling needs
 * the base class's destination for its working texture, so the caller's destination lives in
 * output_. The helper kernels are built once; their setup handlers read state_ and the working
 * textures when they run, so those must be filled before each launch.
 */
#include "vorlance/processor/HalationKernel.h"

#include <array>
#include <cmath>

#include "../image/ImageKernelSupport.h"
#include "WorkingTextures.h"
#include "vorlance/framework/shaders/shared/HalationParams"
#include "vorlance/gpu/Channels.h"
#include "vorlance/gpu/Settings.h"
#include "vorlance/gpu/kernels/shared/image_kernels"
#include "vorlance/image/MorphKernel.h"
#include "vorlance/image/UnaryKernel.h"

namespace vorlance::processor {

namespace {

// The exposure domain of the blurs: red and green as 2^(v slope - 1) while
// they are blurred, blue and alpha untouched.
ChannelsTransform exposure_domain(const math::float4& slope) {
    // With slope 6.35, a value of 1 is blurred as 2^5.35, about 40.8, and a value of 0 as 0.5, so
    // bright texels dominate the average and spread into dark ones.
    ChannelsTransform transform;
    transform.type = VRLN_log_linear;
    transform.direction = VRLN_Forward;
    transform.slope = slope;
    transform.offset = {1.0f, 1.0f, 1.0f, 0.0f};
    transform.enabled = {true, true, false, false};
    return transform;
}

}  // namespace

HalationKernel::HalationKernel(const void* command_queue, const State& state,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : ResampleKernel(command_queue, source, nullptr, VRLN_Bilinear, wait_until_completed, library_path),
      state_(state),
      output_(destination) {
    layer_ = std::make_shared<Kernel>(command_queue, "kernel_halation_layer", nullptr, nullptr, wait_until_completed,
                                      library_path);
    mask_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_halation_mask", nullptr, nullptr,
                                            wait_until_completed, library_path);
    contrast_ = std::make_shared<Kernel>(command_queue, "kernel_halation_contrast", nullptr, nullptr,
                                         wait_until_completed, library_path);
    blend_ = std::make_shared<BlendKernel>(command_queue, nullptr, nullptr, nullptr, nullptr, 0.0f, VRLN_Normal,
                                           VRLN_Bicubic, default_wait_until_completed.load(), std::string());

    // One handler serves the mask and the contrast kernel. It captures this and reads the state at
    // launch, so update() takes effect without rebuilding a kernel.
    const auto exposure = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
        const auto& e = state_.halation_options.exposure;
        encoder.set(e.low.mapped(), VRLN_HalationMask_low);
        encoder.set(e.high.mapped(), VRLN_HalationMask_high);
        return {};
    };
    mask_kernel_->setup_handler = exposure;
    contrast_->setup_handler = exposure;
    layer_->setup_handler = [this](CommandEncoder& encoder) -> CommandEncoder::Size {
        const auto& h = state_.halation_options;
        const float power = h.power.mapped();
        encoder.set(resampled_, VRLN_HalationLayer_resampled);
        encoder.set(halation_, VRLN_HalationLayer_halation);
        encoder.set(mask_, VRLN_HalationLayer_halation_mask);
        encoder.set(h.mask_view.mode, VRLN_HalationLayer_mask_mode);
        encoder.set(h.opacity.mapped(), VRLN_HalationLayer_impact);
        encoder.set(h.exposure.threshold.mapped(), VRLN_HalationLayer_threshold);
        encoder.set(h.exposure.low.mapped(), VRLN_HalationLayer_low);
        encoder.set(h.exposure.high.mapped(), VRLN_HalationLayer_high);
        encoder.set(h.global_diffusion.mapped(), VRLN_HalationLayer_scattering);
        // Falls as power rises: 1 when power equals out_min, 0.5 when it is one above it.
        encoder.set(1.0f / (power - h.power.out_min + 1.0f), VRLN_HalationLayer_scattering_amp);
        encoder.set(h.blue_compensation.mapped(), VRLN_HalationLayer_defringe);
        encoder.set(power, VRLN_HalationLayer_power);
        encoder.set(gate_mask_ ? gate_mask_ : no_gate_mask_, VRLN_HalationLayer_overscan_mask);
        return {};
    };
}

HalationKernel::~HalationKernel() = default;

void HalationKernel::update(const State& state) {
    state_ = state;
}

void HalationKernel::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) {
    gate_mask_ = mask;
}

TextureDesc HalationKernel::working_texture_desc(const std::shared_ptr<TextureHolder>& source, float basic_size) {
    if (!source) return working::empty_desc();
    TextureDesc desc = working::scaled_desc(source->get_desc(), basic_size);
    desc.mem_flags = TextureDesc::mem_intermediate;
    desc.pixel_format = working_pixel_format.load();
    return desc;
}

// Callers see the real destination here, not the working texture that sits in the base class
// during a run.
const std::shared_ptr<TextureHolder>& HalationKernel::get_destination() const {
    return output_;
}

void HalationKernel::set_source(const std::shared_ptr<TextureHolder>& source) {
    Kernel::set_source(source);
}

void HalationKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
    output_ = destination;
}

void HalationKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = output_;
    image_support::require_textures(*this);
    const void* queue = get_command_queue();
    const bool wait = get_wait_completed();
    const std::string& library = get_library_path();
    const auto& h = state_.halation_options;

    const TextureDesc desc = working_texture_desc(source, h.basic_size);
    working::ensure(halation_, queue, desc);
    working::ensure(resampled_, queue, desc);
    working::ensure(mask_, queue, desc);
    // Made once, and only while no gate mask is set; unlike the other working textures it is kept
    // after the run.
    if (!gate_mask_ && !no_gate_mask_) no_gate_mask_ = working::no_gate_mask(queue, source->get_desc());
    // The inherited resampling writes to the base class's destination, so the working texture is
    // put there for the launch.
    Kernel::set_destination(resampled_);
    working::launch(*this, source, resampled_);

    // The radii are set for a frame of basic_size lines and shrink with
    // smaller ones; the global part does not.
    const float scale = static_cast<float>(resampled_->get_height()) / h.basic_size;
    const float smoothness = h.smoothness.mapped();
    const float p = h.power.mapped();
    // The reach of the red blur; green's is this times the hue. With local diffusion 9, smoothness
    // 0, scale 0.5 and global diffusion 2, it is 4.5 + 1.5468 = 6.0468.
    const float x =
        h.local_diffusion.mapped() * (smoothness / 3.0f + 1.0f) * scale + h.global_diffusion.mapped() * 0.7734f;
    const float y = x * h.hue.mapped();

    // At smoothness 0 (the default) the copy's softening towards its eroded
    // self is a blend at opacity 0, which gives the copy back: the erosion and
    // the blend are skipped, here and before the final blend.
    const bool soften = smoothness != 0.0f;
    if (soften) {
        // halation_ is only scratch space here; the contrast pass below overwrites it.
        ErodeKernel(queue, resampled_, halation_, 1, 1, wait, library).process();
        blend_->set_opacity(smoothness);
        blend_->set_overlay(halation_);
        blend_->process(resampled_, resampled_);
    }

    mask_kernel_->process(source, mask_);
    // A high of 1 gives 4, 0.5 gives floor(1.5) + 4 = 5, and 0 gives 7. The lower bound matters
    // for a high above 2, where the sum turns negative and could not be converted to size_t.
    const float dilation = std::fmax(std::floor((1.0f - h.exposure.high.mapped()) * 3.0f) + 4.0f, 0.0f);
    DilateKernel(queue, mask_, mask_, static_cast<size_t>(dilation), 1, wait, library).process();
    // Blue and alpha have radius 0, so only red and green spread. The object is used twice, which
    // gives the mask and the contrast image the same blur.
    GaussianBlur near(queue, mask_, mask_, {x, y, 0.0f, 0.0f},
                      exposure_domain({6.35f * (1.0f + p), 4.35f * (1.0f + p), 4.0f, 0.0f}), VRLN_ADDRESS_CLAMP, 1e-8f,
                      wait, library);
    near.process();

    // Reads resampled_, so it has to run before that texture is eroded and overwritten below.
    contrast_->process(resampled_, halation_);
    near.process(halation_, halation_);
    // A second blur on top of the first, wider by the factor 1 + p and with flatter slopes.
    GaussianBlur(queue, halation_, halation_, {x * (1.0f + p), y * (1.0f + p), 0.0f, 0.0f},
                 exposure_domain({3.35f, 2.35f, 1.0f, 0.0f}), VRLN_ADDRESS_CLAMP, 1e-8f, wait, library)
        .process();

    if (soften) ErodeKernel(queue, resampled_, resampled_, 1, 1, wait, library).process();
    // Runs at smoothness 0 too: resampled_ is then written anew from the source, and the layer
    // kernel reads that result.
    blend_->set_opacity(smoothness);
    blend_->set_overlay(resampled_);
    blend_->process(source, resampled_);

    // The layer's handler binds resampled_, halation_ and mask_, so all three must be finished by
    // now.
    layer_->process(source, destination);

    // The working textures live for one run: nothing keeps them past it.
    blend_->set_overlay(nullptr);
    // The helpers would otherwise hold on to the textures of this run after the members are reset.
    // output_ is not cleared and serves the next run.
    for (Kernel* kernel : {static_cast<Kernel*>(blend_.get()), layer_.get(), mask_kernel_.get(), contrast_.get()}) {
        kernel->set_source(nullptr);
        kernel->set_destination(nullptr);
    }
    Kernel::set_destination(nullptr);
    resampled_.reset();
    mask_.reset();
    halation_.reset();
}

}  // namespace vorlance::processor
