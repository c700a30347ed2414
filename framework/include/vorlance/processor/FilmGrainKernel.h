#pragma once
// The film grain pass: the grain of a photographic negative. Every run
// softens the source into the destination by the stock's resolution, draws a
// grain texture at the size of a virtual film canvas (5200 x 3100 by
// default, scaled to the frame's aspect) with animated noise, and overlays
// that grain on the softened frame with separate weights for the shadows,
// midtones and highlights.
//
//   FilmGrainKernel grain(queue, state, frame, output, false, "");
//   grain.process();                 // a new timer, so new grain, every run
//
// FilmGrainGenerator draws the grain texture ("kernel_film_grain_generator")
// and impl::FilmGrainKernelImpl lays it over the frame
// ("kernel_film_grain_resampler"); both have "_8bit" forms, chosen when the
// working pixel format (which the grain texture takes) has 8-bit channels.

#include <cstdint>
#include <memory>
#include <string>

#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/gpu/Texture.h"
#include "vorlance/state/State.h"

namespace vorlance::processor {

// (value - min) / (max - min) + min of a grain level: value / 100 for the
// defaults 0 .. 100, 1 .. 2 for the grain scale 1 .. 48.
float relative_level(float value, float min, float max);
inline float relative_level(const states::Span& span) {
    return relative_level(span.value, span.min, span.max);
}
inline float relative_level(const states::Range& range) {
    return relative_level(range.value, range.min, range.max);
}
// 0.12 x^2 + 0.68 x + 0.2 of x = relative_level: 0.2 at 0, 1.0 at 1.
float grain_response(const states::Span& span);

// The widest softening blur either grain pass runs, in texels. The controls
// reach about 84 with the shipped 5200 x 3100 canvas on an 8K frame; a canvas
// far smaller than the frame asks for much more (a 1 x 1 canvas over a
// 1920 x 1080 frame, 1,422 at the default sliders), which costs seconds a
// frame and leaves nothing of the picture but its mean.
inline constexpr float max_grain_softening_radius = 128.0f;

// Where the film grain's resampler reads the canvas, which the generator
// draws there and nowhere else: for each axis the canvas texels per output
// texel, canvas / scale / (output - 1), as a 32.32 fixed-point step rounded
// up (x low and high word, y low and high word). Output texel t reads the
// canvas texels around its cell film_grain_cell(t, step): the integer part
// of t x canvas / scale / (output - 1), also where that product is a whole
// number. The step is 0 along an axis of one texel and for a scale that is
// not positive, so every texel maps onto cell 0.
math::uint4 film_grain_cell_steps(size_t width, size_t height, size_t canvas_width, size_t canvas_height, float scale);
// The cell of texel `at` along an axis of the step (low, high): (at x step)
// >> 32, as the device computes it.
int film_grain_cell(int at, uint32_t step_low, uint32_t step_high);

class FilmGrainGenerator : public Kernel {
public:
    // The generator's parameters, as the state's grain part gives them.
    struct Options {
        uint32_t is_clustered = 1;  // 1: the noise turns by a hash of position and time
        float cluster_size = 0.0f;  // one noise cell, in canvas texels
        float scale = 1.0f;         // the canvas texels per noise texel
        uint32_t colored = 1;       // 1: green and blue draw fields of their own
        float color = 0.5f;         // how much of their own fields green and blue take, 0 .. 1
        float rotation = 0.0f;      // multiplier of the turn; 0 leaves the noise unturned
        bool is_8bit = false;       // the grain texture has 8-bit channels
    };

    static const std::string kernel_name;
    static const std::string kernel_name_8bit;

    // source: the frame (read for its luminance); destination: the grain texture.
    FilmGrainGenerator(const void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path);
    ~FilmGrainGenerator() override;

    const Options& get_options() const { return options_; }

    // The resampler that will read the grain texture: its output size and
    // scale. The generator then draws only the canvas texels that resampler
    // reads (the texels around each output texel's cell) and leaves the
    // others as they are. Without a reader (the default, or a width or height
    // of 0) every texel of the destination is drawn.
    void set_reader(size_t width, size_t height, float scale);

    // Binds the options, a new timer from grain_random_engine() and the reader.
    void setup(CommandEncoder& encoder) override;
    // One launch over the canvas texels to draw (see set_reader).
    using Kernel::process;
    void process() override;

private:
    // The launch along one axis of the canvas, the reader's extent along it
    // (0: no reader, the texels 0 .. launch - 1 themselves) and whether the
    // launch covers only the texels each reader texel reads.
    struct Axis {
        size_t launch = 0;
        int reader = 0;
        uint32_t sparse = 0;
    };
    Axis axis(size_t canvas, size_t reader, uint32_t step_low, uint32_t step_high) const;

    Options options_;
    size_t reader_width_ = 0;
    size_t reader_height_ = 0;
    float reader_scale_ = 1.0f;
    math::uint4 reader_cells_{0, 0, 0, 0};
    Axis x_;
    Axis y_;
};

// The generator's options of a state's grain part, which the film grain and
// the scan grain both keep: always clustered and coloured, the scale held to
// 0.5 .. 1.4, the colour mix relative_level(color) when is_colored, else 1.
FilmGrainGenerator::Options grain_generator_options(const states::Grain& grain);

namespace impl {

struct GrainSoftening;

// What both grain passes keep of their state: the state itself, the canvas
// size taken when the pass is made (update() leaves it) and the generator
// options that every update recomputes.
struct GrainSettings {
    explicit GrainSettings(const State& state);
    void update(const State& state);
    // The larger of canvas width / destination width and canvas height /
    // destination height (the height ratio when the width ratio is not a
    // number).
    float canvas_ratio(const TextureHolder& destination) const;

    State state;
    float canvas_width;
    float canvas_height;
    FilmGrainGenerator::Options options;
};

// The larger of two ratios, y when x is not a number.
float larger_ratio(float x, float y);

// Blends a grain texture into its destination in place: the destination
// holds the softened frame and is read and written texel by texel.
class FilmGrainKernelImpl : public Kernel {
public:
    static const std::string kernel_name;
    static const std::string kernel_name_8bit;

    // An empty overscan mask is replaced, at the first setup, by a 1 x 1
    // texture, which the device takes for no mask.
    FilmGrainKernelImpl(const void* command_queue, const State& state, bool is_8bit,
                        const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                        const std::shared_ptr<TextureHolder>& grain,
                        const std::shared_ptr<TextureHolder>& overscan_mask, bool wait_until_completed,
                        const std::string& library_path);
    ~FilmGrainKernelImpl() override;

    void setup(CommandEncoder& encoder) override;

private:
    State state_;
    std::shared_ptr<TextureHolder> grain_;
    std::shared_ptr<TextureHolder> overscan_mask_;
};

}  // namespace impl

class FilmGrainKernel : public Kernel {
public:
    // FilmGrainKernel runs no device kernel of its own; its base is built on
    // the pass kernel, which it never launches.
    static const std::string kernel_name;

    // The canvas size is taken from the state here and kept: update() does
    // not change it.
    FilmGrainKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                    const std::string& library_path);
    ~FilmGrainKernel() override;

    // Replaces the state and recomputes the generator's options. The state's
    // is_clustered is not read: the grain is always clustered.
    void update(const State& state);

    // The overscan gate mask the grain is weighed by (an empty pointer: none).
    void set_overscan_mask(const std::shared_ptr<TextureHolder>& mask);
    const std::shared_ptr<TextureHolder>& get_overscan_mask() const { return overscan_mask_; }

    const FilmGrainGenerator::Options& get_options() const { return settings_.options; }
    const State& get_state() const { return settings_.state; }

    // Without a source or a destination nothing happens. Otherwise: the
    // source softened into the destination (copied when the radius is not
    // positive), the grain drawn where the resampler reads it and laid over
    // the destination.
    using Kernel::process;
    void process() override;
    // Nothing to bind: process() launches the sub-kernels.
    void setup(CommandEncoder& encoder) override;

    // How many canvas texels one destination texel spans: the larger of
    // canvas width / destination width and canvas height / destination
    // height (2.870 for the default canvas and a 1920 x 1080 frame). 1
    // without a destination.
    float canvas_factor() const;
    // The softening radius in destination texels.
    float blur_radius() const;
    // The grain texture: the destination's size times canvas_factor(), each
    // side held to the device's largest 2D texture, in the working pixel
    // format. All zero sizes without a source or a destination.
    TextureDesc grain_texture_desc() const;
    // A new texture of grain_texture_desc(), or an empty pointer without a
    // source or a destination.
    std::shared_ptr<TextureHolder> make_grain_texture() const;
    // The grain texture of the last process(), kept for the next frame while
    // grain_texture_desc() gives the same size and format (empty before the
    // first).
    const std::shared_ptr<TextureHolder>& get_grain_texture() const { return grain_; }

private:
    impl::GrainSettings settings_;
    std::shared_ptr<TextureHolder> overscan_mask_;
    std::shared_ptr<TextureHolder> grain_;
    std::shared_ptr<impl::GrainSoftening> softening_;
};

}  // namespace vorlance::processor
