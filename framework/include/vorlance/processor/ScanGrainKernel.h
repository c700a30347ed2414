#pragma once
// The scan grain pass: the grain of a film scan, drawn at the frame's own
// resolution. Every run softens the source into the destination and then
// overlays noise on it in one launch of "kernel_scan_grain", with separate
// weights for the shadows, midtones and highlights. The noise follows the
// image colour as well as a timer drawn from scan_grain_random_engine(), so
// it changes on every run.

#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/processor/FilmGrainKernel.h"
#include "vorlance/state/State.h"

namespace vorlance::processor {

class ScanGrainKernel : public Kernel {
public:
    static const std::string kernel_name;

    // The canvas size is taken from the state here and kept.
    ScanGrainKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~ScanGrainKernel() override;

    // Replaces the state and recomputes the options (as the film grain does;
    // the scan grain reads cluster_size, colored, color and rotation).
    void update(const State& state);

    const FilmGrainGenerator::Options& get_options() const { return settings_.options; }

    // Without a source or a destination nothing happens. Otherwise the source
    // is softened into the destination (whatever the radius) and the grain
    // drawn over the destination in place.
    using Kernel::process;
    void process() override;

    // The softening radius in destination texels; 0 without a destination.
    float blur_radius() const;
    // The noise scale: relative_level(scale) x 2.4 x the larger of W / 1920
    // and H / 1080 of the destination (2.4 at 1920 x 1080, 4.8 at 3840 x 2160).
    float device_scale() const;

private:
    // The arguments from 2 on, with a new timer.
    void bind(CommandEncoder& encoder) const;

    impl::GrainSettings settings_;
};

}  // namespace vorlance::processor
