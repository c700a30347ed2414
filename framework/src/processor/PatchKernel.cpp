/*
 * Stamps random damage patches onto a frame, up to six per kernel launch. PatchKernel turns the
 * layer's amount into a patch count, splits it into stages and runs one PatchNxKernel for each,
 * where each stage after a successful one reads the destination it wrote. The stages share one
 * PatchKernelImpl: its images are picked when a stage is constructed, its inverse countdown is
 * used up patch by patch. Random draws come from process-wide engines behind locks. With freeze
 * set, images and places come from patch_choices() instead. set_patch_state() has to precede the
 * runs it is meant for.
 */
#include "vorlance/processor/PatchKernel.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <random>
#include <stdexcept>

#include "vorlance/damage/PatchCache.h"
#include "vorlance/damage/PatchWarp.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/framework/shaders/shared/PatchParams"

namespace vorlance::processor {

namespace {

// The process-wide random state of the damage patches. The patch engine
// serves the image choice, the per-size count jitter and every per-patch
// parameter (the two normal distributions draw from it and keep their spare
// values); the count engine serves the per-frame count jitter. Each engine
// has its own lock, held for one draw or for the draws of one patch.
struct PatchEngines {
    PatchEngines() {
        std::random_device device;
        patch_engine.seed(device());
        count_engine.seed(device());
    }

    std::mutex patch_mutex;
    std::mt19937_64 patch_engine;
    // Mean and standard deviation, not a range: about two thirds of the draws fall between -0.4
    // and 0.
    std::normal_distribution<float> warp_distribution{-0.2f, 0.2f};
    std::normal_distribution<float> angle_distribution{0.0f, 1.0f};

    std::mutex count_mutex;
    std::mt19937_64 count_engine;
};

PatchEngines& engines() {
    // Built on the first call, which C++ makes safe for threads that arrive together.
    static PatchEngines instance;
    return instance;
}

// The top 24 bits of one draw, in [0, 1).
float uniform_float(std::mt19937_64& engine) {
    // 24 bits fit a float exactly, so the largest result is 1 - 2^-24 and rounding cannot reach 1.
    return static_cast<float>(engine() >> 40) * 0x1p-24f;
}

// Both bounds are included, and lo must not exceed hi.
uint64_t uniform_integer(std::mt19937_64& engine, uint64_t lo, uint64_t hi) {
    return std::uniform_int_distribution<uint64_t>(lo, hi)(engine);
}

uint64_t draw_patch_integer(uint64_t lo, uint64_t hi) {
    auto& e = engines();
    // The mutex is not recursive, so a caller must not hold it already.
    std::lock_guard lock(e.patch_mutex);
    return uniform_integer(e.patch_engine, lo, hi);
}

// The frame size at which a patch image drawn with size factor 1 shows at its
// own pixel size; a layer without a usable one gets the catalogue's 3840.
float reference_width(const states::PatchState& state) {
    return state.reference_size > 0 ? static_cast<float>(state.reference_size) : 3840.0f;
}

}  // namespace

void seed_patch_engines(uint64_t seed) {
    auto& e = engines();
    {
        std::lock_guard lock(e.patch_mutex);
        e.patch_engine.seed(seed);
        // A normal distribution can hold a spare value from earlier draws; without the reset the
        // first value after seeding could depend on what ran before.
        e.warp_distribution.reset();
        e.angle_distribution.reset();
    }
    std::lock_guard lock(e.count_mutex);
    // The seed is altered so that the two engines do not run through the same sequence.
    e.count_engine.seed(seed ^ 0x9e3779b97f4a7c15ULL);
}

std::vector<PatchStage> patch_stages(uint64_t count) {
    // A count of 14 gives two stages of six and one of two, "kernel_vorlance_patch02_overlay"; a
    // count of 12 gives two stages and no rest.
    std::vector<PatchStage> stages(count / 6, PatchStage{"kernel_vorlance_patch06_overlay", 6});
    if (const int rest = static_cast<int>(count % 6); rest > 0) {
        stages.push_back({"kernel_vorlance_patch0" + std::to_string(rest) + "_overlay", rest});
    }
    return stages;
}

namespace impl {

uint64_t PatchKernelImpl::nominal_count() const {
    // Freezing ignores the amount factor: an amount of 5 at factor 0.5 gives 2 patches, frozen it
    // gives 5.
    const float factor = freeze ? 1.0f : state.amount_factor;
    const float n = std::floor(state.amount.value * factor);
    // Written as a negation so that a NaN also ends as 0 and does not reach the integer
    // conversion.
    if (!(n >= 1.0f)) return 0;
    if (n >= static_cast<float>(max_patch_count)) return max_patch_count;
    return static_cast<uint64_t>(n);
}

PatchNxKernel::PatchNxKernel(const void* command_queue, const std::string& kernel_name, int first_index,
                             int patch_count, std::shared_ptr<PatchKernelImpl> impl,
                             const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                             const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      impl_(std::move(impl)),
      first_index_(first_index),
      patch_count_(patch_count) {
    // The image list is shared, so the first stage normally fills it for the whole frame. A later
    // stage adds to it only if it is still short of the nominal count.
    fill_patch_textures();
}

PatchNxKernel::~PatchNxKernel() = default;

void PatchNxKernel::process() {
    execute([this](CommandEncoder& encoder) -> CommandEncoder::Size {
        if (!setup_arguments(encoder)) {
            // setup_arguments() has already logged the cause. Throwing stops this launch and lets
            // PatchKernel::process() mark the stage as failed.
            throw std::runtime_error("the arguments of " + get_name() + " could not all be bound");
        }
        const auto& destination = get_destination();
        if (!destination) return {0, 0, 0};
        return {destination->get_width(), destination->get_height(), destination->get_depth()};
    });
}

void PatchNxKernel::fill_patch_textures() {
    auto& impl = *impl_;
    const uint64_t n = impl.nominal_count();
    if (impl.patch_textures.size() >= n) return;
    try {
        const auto sizes = impl.bundle.get_sizes();
        const float h = 1.0f - impl.state.size_balance.mapped();
        // The size at position k loses k times h: a balance of 0.5 weighs the sizes 1, 0.5, 0,
        // while a balance of 1 weighs them equally.
        const auto weight = [h](size_t k) { return std::max(0.0f, 1.0f - static_cast<float>(k) * h); };
        int64_t g = 0;
        for (size_t k = 0; k < sizes.size(); ++k) {
            // g is the sum the shares are divided by. For 10 patches and weights 1, 0.5, 0 it is
            // 15, so without jitter the sizes get floor(100 / 15) = 6, floor(50 / 15) = 3 and 0
            // images.
            g += static_cast<int32_t>(std::floor(weight(k) * static_cast<float>(n)));
        }
        if (g <= 0) return;
        const bool jitter = impl.amount_jitter && !impl.freeze;
        const auto& cache = patch_textures();
        for (size_t k = 0; k < sizes.size(); ++k) {
            // Jitter draws between half and all of the nominal count, separately for each size.
            const uint64_t m = jitter ? draw_patch_integer(n / 2, n) : n;
            const uint64_t available = impl.bundle.get_count(sizes[k]);
            const float want = std::floor(weight(k) * static_cast<float>(m * n) / static_cast<float>(g));
            // Capping by the available images also covers an empty size: take is then 0, and
            // available - 1 below is never computed from 0.
            const uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(std::max(0.0f, want)), available);
            for (uint64_t i = 0; i < take && impl.patch_textures.size() < n; ++i) {
                // Draws are independent, so an image can be picked more than once. An index that
                // yields no image or texture is skipped without a second try, which leaves the
                // list shorter.
                auto index = static_cast<int64_t>(draw_patch_integer(0, available - 1));
                // The position in the list is the key under which a frozen choice is looked up.
                if (impl.freeze) index = patch_choices()->get_count(index, impl.state, impl.patch_textures.size());
                const auto image = impl.bundle.get_image(sizes[k], static_cast<uint64_t>(index));
                if (!image) {
                    log_message(true, "PatchNxKernel error: patch size: %i with index: %i is null",
                                static_cast<int>(sizes[k]), static_cast<int>(index));
                    continue;
                }
                auto texture = cache->get_texture(get_command_queue(), image, static_cast<uint64_t>(index));
                if (!texture) {
                    log_message(true, "PatchNxKernel error: patch texture size: %i with index: %i is null",
                                static_cast<int>(sizes[k]), static_cast<int>(index));
                    continue;
                }
                impl.patch_textures.push_back(std::move(texture));
            }
        }
    } catch (const std::exception& error) {
        // Images listed before the failure stay; setup_arguments() repeats them, or binds a blank
        // texel if there are none.
        log_message(true, " **** PATCH cache error: %s", error.what());
    } catch (...) {
        log_message(true, " **** PATCH cache unknown error...");
    }
}

bool PatchNxKernel::setup_arguments(CommandEncoder& encoder) {
    auto& impl = *impl_;
    try {
        const auto& source = get_source();
        encoder.set(source, VRLN_Patch_inTexture);
        encoder.set(get_destination(), VRLN_Patch_outTexture);
        for (int i = 0; i < patch_count_; ++i) {
            // The patch's own number in the frame; its image is the slot it
            // wraps to when the frame has fewer images than patches.
            const size_t patch = static_cast<size_t>(first_index_ + i);
            const size_t listed = impl.patch_textures.size();
            // With 3 images, patch 4 takes slot 1. An empty list is handled apart because a
            // remainder by 0 is undefined.
            const size_t slot = listed == 0 ? 0 : patch % listed;
            if (listed == 0 && !impl.empty_patch) {
                // One blank texel of four 32-bit floats (the description's defaults).
                TextureDesc desc;
                desc.width = 1;
                desc.type = TextureDesc::i2d;
                const float zero[4] = {0.f, 0.f, 0.f, 0.f};
                impl.empty_patch = TextureHolder::Make(get_command_queue(), desc, zero);
            }
            // Images and parameters take every second index, counted from their own first one.
            encoder.set(listed == 0 ? impl.empty_patch : impl.patch_textures[slot], VRLN_Patch_first_image + 2 * i);

            // Called for frozen patches too: it supplies the values handed to patch_choices() and
            // counts down the inverse patches.
            patch_params_t params = make_patch_params();
            if (impl.freeze) {
                // Pinned by the patch's number, not by its image's slot: two
                // patches sharing an image still keep places of their own
                // (keyed by slot, 4 patches over 3 images would stamp the
                // fourth onto the first).
                params = patch_choices()->get_params(params, impl.state, patch);
                // Taken from the layer again, so a frozen patch follows changes of these two
                // settings; the random opacity factor does not apply to it.
                params.opacity = impl.state.opacity.mapped();
                params.chromaticity = impl.state.chromaticity.mapped();
            }
            // Comes after the frozen lookup, so the scales passed to patch_choices() do not yet
            // contain the size of this frame.
            fit_patch_params(params);
            const auto bytes = patch_params_bytes(params);
            auto buffer = MemoryHolder::Make(get_command_queue(), bytes.data(), bytes.size());
            impl.params_buffers.push_back(buffer);
            encoder.set(buffer, VRLN_Patch_first_params + 2 * i);

            if (!impl.damage_mask) {
                TextureDesc desc = source->get_desc();
                desc.width = 1;
                desc.height = 1;
                impl.damage_mask = desc.make(get_command_queue());
            }
            // The next patch's image takes this index; after the last patch it
            // is the kernel's damage mask argument.
            encoder.set(impl.damage_mask, VRLN_Patch_first_image + 2 * i + 2);
        }
        return true;
    } catch (const std::runtime_error& error) {
        log_message(true, "PatchNxKernel error: %s", error.what());
    } catch (...) {
        log_message(true, "PatchNxKernel unknown error");
    }
    return false;
}

patch_params_t PatchNxKernel::make_patch_params() {
    auto& impl = *impl_;
    const auto& state = impl.state;
    patch_params_t params;
    // The first inverse_countdown patches of the frame are inverse.
    params.inverse = impl.inverse_countdown > 0;
    if (params.inverse) --impl.inverse_countdown;

    float ux, uy, uo, usx, usy, angle = 0.0f;
    std::array<float, 8> corners{};
    uint64_t flips;
    {
        auto& e = engines();
        // One lock for all draws keeps a patch's values together in the sequence. Their order
        // matters as well: with a given seed, reordering them changes every patch.
        std::lock_guard lock(e.patch_mutex);
        ux = uniform_float(e.patch_engine);
        uy = uniform_float(e.patch_engine);
        uo = uniform_float(e.patch_engine);
        usx = uniform_float(e.patch_engine);
        usy = uniform_float(e.patch_engine);
        for (float& c : corners) c = e.warp_distribution(e.patch_engine);
        // Drawn only on demand, so switching rotation on or off shifts the values that follow. The
        // scale draws above are made in either case.
        if (state.options.random_rotation) angle = e.angle_distribution(e.patch_engine);
        flips = e.patch_engine();
    }

    params.position = {ux, uy};
    const float scale = state.scale.mapped();
    // A draw of 0.5 gives 0.7 times the layer's scale. With the option off the factor is 1 and the
    // layer's scale is not used.
    params.scale = {state.options.random_scale_x ? (0.4f + 0.6f * usx) * scale : 1.0f,
                    state.options.random_scale_y ? (0.4f + 0.6f * usy) * scale : 1.0f};
    // Only a starting value; fit_patch_params() sets the real one from the source's size.
    params.viewport_scale = 0.0f;
    params.angle = angle;
    make_warp_matrix(corners, params.warp, state.options.random_warp);
    params.opacity = (0.7f + 0.3f * uo) * state.opacity.mapped();
    params.chromaticity = state.chromaticity.mapped();
    // The top two bits of the draw decide the two flips, independently and with even odds.
    const uint64_t flip = flips >> 62;
    params.flip_horizontal = (flip & 1u) != 0;
    params.flip_vertical = (flip & 2u) != 0;
    params.overlay = false;
    params.mask_mode = false;
    return params;
}

void PatchNxKernel::fit_patch_params(patch_params_t& params) const {
    // The mask of this library is a texture, not a region of the frame: the
    // region is always the whole frame.
    const float origin[2] = {0.0f, 0.0f};
    const float size[2] = {1.0f, 1.0f};
    params.position[0] = (params.position[0] - origin[0]) / size[0];
    params.position[1] = (params.position[1] - origin[1]) / size[1];
    const float ref = reference_width(impl_->state);
    const auto& source = get_source();
    const float w = static_cast<float>(source->get_width());
    const float h = static_cast<float>(source->get_height());
    // The larger side ratio counts: a 1920 by 1080 source against a reference of 3840 gives 0.5,
    // and the patch scales below are halved as well.
    params.viewport_scale = std::max(h / ref, w / ref) / std::min(size[0], size[1]);
    const float c = std::max(h / size[1] / ref, w / size[0] / ref);
    params.scale[0] *= c;
    params.scale[1] *= c;
}

}  // namespace impl

PatchKernel::PatchKernel(const void* command_queue, const states::PatchState& layer, const states::PatchBundle& bundle,
                         const patch_options_t& options, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      impl_(std::make_shared<impl::PatchKernelImpl>()) {
    impl_->bundle = bundle;
    impl_->amount_jitter = options.amount_jitter;
    impl_->freeze = options.freeze;
    impl_->damage_mask = options.damage_mask;
    // Has to come last, because it calls nominal_count(), which reads the freeze flag set above.
    set_patch_state(layer);
}

PatchKernel::~PatchKernel() = default;

void PatchKernel::set_patch_state(const states::PatchState& layer) {
    impl_->state = layer;
    // Makes the next run pick new images. Without a call in between, a further process() keeps the
    // images and goes on with whatever is left of the inverse countdown.
    impl_->patch_textures.clear();
    // The balance's share of the nominal count, to the nearest patch (halves
    // up): 100 % makes every patch inverse, 0 % none, 25 % of 4 one.
    const float n = static_cast<float>(impl_->nominal_count());
    const float inverse = std::floor(n * layer.negative_balance.mapped() + 0.5f);
    impl_->inverse_countdown = inverse >= 1.0f ? static_cast<int32_t>(std::min(inverse, n)) : 0;
}

void PatchKernel::process() {
    stages_.clear();
    const uint64_t n = impl_->nominal_count();
    uint64_t count = n;
    if (impl_->amount_jitter && !impl_->freeze && n > 0) {
        auto& e = engines();
        std::lock_guard lock(e.count_mutex);
        // Up to ten patches fewer than nominal: 30 gives 20 to 30. With 10 or fewer the range
        // starts at 0, and a draw of 0 lets the frame pass without patches.
        count = uniform_integer(e.count_engine, n >= 11 ? n - 10 : 0, n);
    }
    bool stamped = false;
    if (count > 0 && n > 0 && impl_->bundle && !impl_->bundle.get_sizes().empty() && get_source() &&
        get_destination()) {
        auto input = get_source();
        int first_index = 0;
        const auto stages = patch_stages(count);
        for (const auto& stage : stages) {
            PatchStageRun run{stage.kernel_name, first_index, stage.patch_count, false};
            try {
                auto kernel = std::make_shared<impl::PatchNxKernel>(get_command_queue(), stage.kernel_name, first_index,
                                                                    stage.patch_count, impl_, input, get_destination(),
                                                                    get_wait_completed(), get_library_path());
                kernel->set_mask(get_mask());
                kernel->process();
                // Reached only if neither the constructor nor the launch threw.
                run.succeeded = true;
                stamped = true;
                // Later stages add to what is already stamped. A failed stage leaves both input
                // and first_index alone, so the next one takes over its patch numbers: if the
                // second stage of 14 patches fails, the third starts at 6, not 12.
                input = get_destination();
                first_index += stage.patch_count;
            } catch (const std::runtime_error& error) {
                if (stage.patch_count == 6) {
                    log_message(true, "PatchKernel one_stage_kernel_name: %s, error: %s", stage.kernel_name.c_str(),
                                error.what());
                } else {
                    log_message(true, "PatchKernel kernel_name: %s kernel_number = %i error: %s",
                                stage.kernel_name.c_str(), stage.patch_count, error.what());
                }
            } catch (...) {
                log_message(true, "PatchNxKernel unknown error on: %s", stage.kernel_name.c_str());
            }
            // Failed stages are recorded as well, with succeeded left false.
            stages_.push_back(run);
        }
    }
    // Nothing stamped (nothing to stamp, or every stage failed): the
    // destination must still show the frame.
    if (!stamped) Kernel::process();
}

}  // namespace vorlance::processor
