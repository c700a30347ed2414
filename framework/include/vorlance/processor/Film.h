#pragma once
// The whole look processor. processor::Film is the one object the plug-in
// (every frame) and the LUT generator (every LUT) build from a State, point at
// a source and a destination texture and run:
//
//   processor::Film film(queue, state, nullptr, nullptr, nullptr, false, library_path);
//   film.set_source(frame);
//   film.set_destination(output);
//   film.update(state);
//   film.process();
//
// It is a Filter of two nested passes, both run in place over one
// intermediate: processor::Base, the film chain (the film kernels in their
// fixed order), then processor::Post (the output blend with the unprocessed
// frame, the gate weave and the viewer overlays). Which kernels exist is
// decided once, from the `include` flags of the state's parts, when a chain is
// built; whether each pass runs is decided by `update` from the `enabled`
// flags and a few other fields. A tool whose `include` flag was clear at
// construction cannot be switched on later.
//
// Every state a chain sees first goes through sanitized_state(): a state read
// from a file cannot bring a NaN, a slider outside its bounds or a size that
// would allocate without limit into a kernel. A kernel whose construction
// fails (a device, module or allocation failure) fails the processor's
// construction: no frame or LUT is made without one of its stages. A stage
// whose data cannot be read (a profile, a LUT) is made and passes the image
// through.

#include <memory>
#include <string>

#include "vorlance/processor/Filter.h"
#include "vorlance/state/SanitizeState.h"
#include "vorlance/state/State.h"
#include "vorlance/state/StreamSpace.h"

namespace vorlance {
class TextureHolder;
class OverscanKernel;
class FalseColorsKernel;
class ClippingColorsKernel;
}  // namespace vorlance

namespace vorlance::processor {

class StreamTransform;
class SourceBoost;
class FilmCompression;
class CameraProfileKernel;
class CAReductionKernel;
class WBKernel;
class FilmGrainKernel;
class ScanGrainKernel;
class HalationKernel;
class FilmBloomKernel;
class HalationBloomMixer;
class FilmNormalizeKernel;
class FilmProfileKernel;
class FilmPrintProfileKernel;
class FilmExpandKernel;
class FilmPrintKernel;
class FilmSaturationKernel;
class ColorHeadKernel;
class VignetteKernel;
class FilmDamageKernel;
class OutputBlendKernel;
class GateWeaveKernel;

// The print-log stream space the base chain converts the print stock's output
// with: the identity function and the Cineon film log table pair, made on
// first use and kept until the process exits.
const states::StreamSpace& print_log_stream_space();

class Base : public Filter {
public:
    Base(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed, const std::string& library_path);
    ~Base() override;

    // Hands the state to every kernel that exists and sets every pass's
    // enabled flag.
    void update(const State& state);
    // Stored; it reaches the kernels at the next update.
    void set_mask(const std::shared_ptr<TextureHolder>& mask);

    using Filter::process;
    // With the overscan pass in the chain, the frame's gate and its mask are
    // made first, so every gate-masked pass, also the glows that run before
    // the overscan pass, is limited by this frame's gate; then the passes run.
    Filter& process(bool emplace) override;

    std::shared_ptr<StreamTransform> stream_in;
    std::shared_ptr<StreamTransform> stream_out;
    std::shared_ptr<StreamTransform> print_log_transform;
    std::shared_ptr<SourceBoost> source_boost;
    std::shared_ptr<FilmCompression> film_compression;
    std::shared_ptr<CameraProfileKernel> camera_profile;
    std::shared_ptr<CAReductionKernel> ca_reduction;
    std::shared_ptr<WBKernel> white_balance;
    std::shared_ptr<FilmGrainKernel> film_grain;
    std::shared_ptr<ScanGrainKernel> scan_grain;
    std::shared_ptr<HalationKernel> halation;
    std::shared_ptr<FilmBloomKernel> bloom;
    std::shared_ptr<HalationBloomMixer> halation_bloom;
    std::shared_ptr<FilmNormalizeKernel> normalize;
    std::shared_ptr<FilmProfileKernel> film_profile;
    std::shared_ptr<FilmPrintProfileKernel> print_profile;
    std::shared_ptr<FilmExpandKernel> expand;
    std::shared_ptr<FilmPrintKernel> print;
    std::shared_ptr<FilmSaturationKernel> saturation;
    std::shared_ptr<ColorHeadKernel> color_head;
    std::shared_ptr<VignetteKernel> vignette;
    std::shared_ptr<FilmDamageKernel> damage;
    std::shared_ptr<OverscanKernel> overscan;
    std::shared_ptr<TextureHolder> mask;

private:
    void register_gate_observers();
};

class Post : public Filter {
public:
    Post(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& blend_source, const std::shared_ptr<TextureHolder>& destination,
         bool wait_until_completed, const std::string& library_path);
    ~Post() override;

    void update(const State& state);
    // The texture the output blend mixes with (not the pass's source);
    // nothing without an output blend.
    void set_blend_source(const std::shared_ptr<TextureHolder>& blend_source);

    std::shared_ptr<StreamTransform> stream_forward;
    std::shared_ptr<StreamTransform> stream_back;
    std::shared_ptr<FalseColorsKernel> false_colors;
    std::shared_ptr<ClippingColorsKernel> clipping_colors;
    std::shared_ptr<OutputBlendKernel> output_blend;
    std::shared_ptr<GateWeaveKernel> gate_weave;
};

class Film : public Filter {
public:
    // Any texture may be empty; the callers set source and destination
    // afterwards.
    Film(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination, const std::shared_ptr<TextureHolder>& mask,
         bool wait_until_completed, const std::string& library_path);
    ~Film() override;

    // Base::update, then Post::update, with the same (sanitized) state.
    void update(const State& state);
    // The source of the whole processor, which is also what the output blend
    // mixes with.
    void set_source(const std::shared_ptr<TextureHolder>& source) override;

    const std::shared_ptr<Base>& get_base() const { return base_; }
    const std::shared_ptr<Post>& get_post() const { return post_; }

    // Whether a processor made for `state` would be made as this one was:
    // the same `include` flags (for_each_include_flag), the same input
    // colour space (which the stream transforms keep from their
    // construction) and the same grain canvas (which the grain passes keep
    // from theirs). Then update(state) makes this processor give the frame a
    // fresh one gives; otherwise the state needs a processor of its own.
    bool is_built_for(const State& state) const;

private:
    struct Shape;
    std::shared_ptr<Base> base_;
    std::shared_ptr<Post> post_;
    std::shared_ptr<const Shape> shape_;
};

}  // namespace vorlance::processor
