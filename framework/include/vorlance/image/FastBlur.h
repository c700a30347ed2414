#pragma once
// The fast blur of all four channels: two one-dimensional passes
// ("kernel_convolve2_line", horizontal then vertical) whose every bilinear
// read stands for two neighbouring weights, so n weights cost about n / 2
// reads. A radius above about 24 texels is blurred at a lower resolution: the
// picture is scaled down by a power of two, blurred there with a radius of at
// most 17 texels and scaled back up.
//
//   FastBlur blur(queue, mask, mask, 8.0f, false, "");  // in place
//   blur.process();
//   blur.set_radius(2.0f);

#include <array>
#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"

namespace vorlance {

class MemoryHolder;

class FastBlur : public Kernel {
public:
    // What the passes read: samples weights and offsets in device buffers, and
    // the downscale factor (a power of two).
    struct Options {
        std::shared_ptr<MemoryHolder> weights;
        std::shared_ptr<MemoryHolder> offsets;
        int samples = 0;
        float step = 1.0f;
    };

    // mode 0: Gaussian weights; mode 1: quadratic weights, a wider Gaussian
    // for small radii. Another mode, a negative radius or one that is not a
    // number throw std::invalid_argument.
    FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
             const std::shared_ptr<TextureHolder>& destination, float radius, int mode, bool wait_until_completed,
             const std::string& library_path);
    // Mode 0.
    FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
             const std::shared_ptr<TextureHolder>& destination, float radius, bool wait_until_completed,
             const std::string& library_path);
    ~FastBlur() override;

    // Recomputes the step, the weights and the offsets and uploads them; the
    // blur can run again with the new radius.
    void set_radius(float radius);

    const Options& get_options() const { return options_; }

    using Kernel::process;
    // Blurs the source into the destination (the same size; they may be one
    // texture): a copy for radius 0. Without a source or a destination it
    // throws std::runtime_error.
    void process() override;

    // The blur's reach at full resolution is about radius / sqrt(2): the
    // radius is divided by sqrt(2) once, then halved (and the step doubled)
    // while it is above this.
    static constexpr int full_resolution_limit = 17;

private:
    void fast_process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                      const Options& options);

    std::array<float, 4> radius_{};
    Options options_;
    int mode_ = 0;
};

}  // namespace vorlance
