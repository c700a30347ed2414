#pragma once
// The light a picture emits for the bloom: FilmBloomEmitterKernel keeps what
// lies at or above a luma threshold (the rest scaled by 1 - falloff), spreads
// it with a Gaussian fast blur, raises it by 2^(2.5 brightness) and
// multiplies it by the luma of an inverse edge mask, which
// FilmBloomInverseMask makes: the thresholded light inverted, then blurred.
//
//   FilmBloomEmitterKernel emitter(queue, {0.6f, 8.4f, 0.55f, 268.8f, 0.3f}, nullptr, nullptr, false, "");
//   emitter.process(working, emission);  // same size
//
// Only the first pass reads the source (texel by texel); the later ones work
// on the destination in place, so source and destination may be one texture.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"

namespace vorlance::processor {

class FilmBloomInverseMask : public Kernel {
public:
    // Runs with the process-wide default wait flag and the program's own module.
    FilmBloomInverseMask(const void* command_queue, float radius, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination);
    ~FilmBloomInverseMask() override;

    float get_radius() const { return radius_; }

    using Kernel::process;
    // "kernel_glowReveresedEdges" inverts the source into the destination, a
    // fast blur of the radius blurs it in place. Without a source or a
    // destination it throws std::runtime_error.
    void process() override;
    void setup(CommandEncoder& encoder) override;

private:
    float radius_;
};

class FilmBloomEmitterKernel : public Kernel {
public:
    struct Options {
        float upper = 0.5f;                // luma threshold, 0.5 .. 1
        float diffusion_radius = 0.0f;     // of the spreading blur, texels
        float brightness = 0.0f;           // the light is multiplied by 2^(2.5 brightness)
        float inverse_mask_radius = 0.0f;  // of the inverse mask's blur, texels
        float falloff = 0.0f;              // share of the light below the threshold that is removed
    };

    FilmBloomEmitterKernel(const void* command_queue, Options options, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                           const std::string& library_path);
    ~FilmBloomEmitterKernel() override;

    const Options& get_options() const { return options_; }
    // The inverse edge mask of the last run, kept while the source keeps its
    // description.
    const std::shared_ptr<TextureHolder>& get_inverse_mask() const { return inverse_mask_; }

    using Kernel::process;
    // The five passes from the source into the destination (of the source's
    // size). Without either it throws std::runtime_error.
    void process() override;
    void setup(CommandEncoder& encoder) override;

private:
    Options options_;
    std::shared_ptr<TextureHolder> inverse_mask_;
    std::shared_ptr<FilmBloomInverseMask> inverse_mask_kernel_;
    std::shared_ptr<Kernel> brightness_;
    std::shared_ptr<Kernel> mask_blend_;
};

}  // namespace vorlance::processor
