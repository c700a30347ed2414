/*
 * Adds film grain to a frame in three steps that FilmGrainKernel::process runs in order: the frame
 * is softened or copied into the destination, a generator draws grain into a separate canvas, and
 * a resampler blends that canvas over the destination. Generator and resampler both take their
 * texel mapping from film_grain_cell_steps, which lets the generator skip canvas texels that are
 * not read. The canvas is kept between frames, while the generator and resampler objects are built
 * for each one.
 */
#include "vorlance/processor/FilmGrainKernel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "GrainSoftening.h"
#include "vorlance/framework/shaders/shared/FilmGrainParams"
#include "vorlance/gpu/Settings.h"
#include "vorlance/processor/RandomEngine.h"

namespace vorlance::processor {

FilmGrainGenerator::Options grain_generator_options(const states::Grain& grain) {
    FilmGrainGenerator::Options options;
    options.is_clustered = 1;
    options.cluster_size = grain.cluster_size;
    // This clamp bounds only the scale handed to the generator shader; the resampler maps the
    // canvas with scale.mapped(), so the two are not interchangeable.
    options.scale = std::clamp(grain.scale.value, 0.5f, 1.4f);
    options.colored = 1;
    options.color = grain.is_colored ? relative_level(grain.color) : 1.0f;
    options.rotation = grain.rotation;
    // The texture format is not known here; FilmGrainKernel::process overwrites this once it holds
    // the canvas.
    options.is_8bit = false;
    return options;
}

float relative_level(float value, float min, float max) {
    return (value - min) / (max - min) + min;
}

// A quadratic with a floor: a level of 0 gives 0.2, 0.5 gives 0.03 + 0.34 + 0.2 = 0.57, and 1
// gives 1. A level of zero therefore still sends a fifth of the full response.
float grain_response(const states::Span& span) {
    const float x = relative_level(span);
    return 0.12f * x * x + 0.68f * x + 0.2f;
}

RandomEngine32& grain_random_engine() {
    static RandomEngine32 engine;
    return engine;
}

RandomEngine32& scan_grain_random_engine() {
    static RandomEngine32 engine;
    return engine;
}

// ---- FilmGrainGenerator

const std::string FilmGrainGenerator::kernel_name = "kernel_film_grain_generator";
const std::string FilmGrainGenerator::kernel_name_8bit = "kernel_film_grain_generator_8bit";

// The shader is picked here from options.is_8bit, so the flag has to match the destination's
// format before construction.
FilmGrainGenerator::FilmGrainGenerator(const void* command_queue, const Options& options,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, options.is_8bit ? kernel_name_8bit : kernel_name, source, destination, wait_until_completed,
             library_path),
      options_(options) {}

FilmGrainGenerator::~FilmGrainGenerator() = default;

// Tells the generator which output size and scale will read its canvas. It has to come before
// process to take effect; with a width or height of zero the whole canvas is drawn.
void FilmGrainGenerator::set_reader(size_t width, size_t height, float scale) {
    reader_width_ = width;
    reader_height_ = height;
    reader_scale_ = scale;
}

// Returns the canvas cells per output texel as 32.32 fixed point, low then high word for x and
// then for y. An output of 5 texels over a canvas of 9 at scale 1 gives 9 / 4 = 2.25, stored as
// high 2 and low 1073741824. Integer steps avoid differences in float rounding between host and
// device.
math::uint4 film_grain_cell_steps(size_t width, size_t height, size_t canvas_width, size_t canvas_height, float scale) {
    auto step = [scale](size_t output, size_t canvas) -> uint64_t {
        // One texel or none has no spacing to divide by, and output - 1 would be zero or wrap
        // around; a step of 0 sends every texel to cell 0.
        if (output <= 1 || !(scale > 0.0f)) return 0;  // a NaN scale too
        const double ratio =
            static_cast<double>(canvas) / (static_cast<double>(scale) * static_cast<double>(output - 1));
        // At most 2^30 cells across the axis: the last texel's product stays
        // inside the device's signed 64 bits and its cell inside an int.
        const double most = std::ldexp(1.0, 30) / static_cast<double>(output - 1);
        // Rounding up keeps the last texel from falling one cell short. At scale 1, a canvas of 1
        // and 4 output texels give a step of 1431655766, and three of them pass 2^32, so texel 3
        // reads cell 1; rounded down they would total 2^32 - 1 and give cell 0.
        return static_cast<uint64_t>(std::ceil(std::ldexp(std::min(ratio, most), 32)));
    };
    const uint64_t x = step(width, canvas_width);
    const uint64_t y = step(height, canvas_height);
    return {static_cast<uint32_t>(x), static_cast<uint32_t>(x >> 32), static_cast<uint32_t>(y),
            static_cast<uint32_t>(y >> 32)};
}

// Joins the two words and drops the 32 fraction bits, which floors the cell: with a step of 2.25,
// texel 3 lies at 6.75 and reads cell 6.
int film_grain_cell(int at, uint32_t step_low, uint32_t step_high) {
    const uint64_t step = (static_cast<uint64_t>(step_high) << 32) | step_low;
    return static_cast<int>((static_cast<uint64_t>(at) * step) >> 32);
}

// The step words must come from film_grain_cell_steps for the same canvas and reader. At scale 1 a
// canvas of 1000 read by 100 texels launches 3 x 100 = 300 sparse items, while a canvas of 200
// launches 200 dense ones.
FilmGrainGenerator::Axis FilmGrainGenerator::axis(size_t canvas, size_t reader, uint32_t step_low,
                                                  uint32_t step_high) const {
    // A reader size of zero on either axis makes both axes draw the whole canvas. The limit of a
    // third of the largest int keeps three items per reader texel within an int.
    if (reader == 0 || reader_width_ == 0 || reader_height_ == 0 ||
        reader > static_cast<size_t>(std::numeric_limits<int>::max() / 3)) {
        return {canvas, 0, 0};
    }
    const int extent = static_cast<int>(reader);
    // The resampler reads the cells of its texels 0 .. reader - 1 and one
    // texel either side; the cells grow with the texel. A launch over 0 up to
    // one texel past the last cell covers them, and a launch of three work
    // items per output texel covers only the texels read, and is the smaller
    // one where the canvas has more than three texels per output texel along
    // the axis.
    const size_t last = static_cast<size_t>(film_grain_cell(extent - 1, step_low, step_high)) + 1;
    const size_t dense = std::min(canvas, last + 1);
    const size_t sparse = 3 * static_cast<size_t>(extent);
    if (sparse < dense) return {sparse, extent, 1};
    return {dense, extent, 0};
}

void FilmGrainGenerator::setup(CommandEncoder& encoder) {
    encoder.set(options_.is_clustered, VRLN_FilmGrainGenerator_is_clustered);
    encoder.set(options_.cluster_size, VRLN_FilmGrainGenerator_cluster_size);
    encoder.set(options_.scale, VRLN_FilmGrainGenerator_scale);
    encoder.set(options_.colored, VRLN_FilmGrainGenerator_colored);
    encoder.set(options_.color, VRLN_FilmGrainGenerator_color);
    encoder.set(options_.rotation, VRLN_FilmGrainGenerator_rotation);
    encoder.set(grain_random_engine().timer(), VRLN_FilmGrainGenerator_timer);
    encoder.set(x_.reader, VRLN_FilmGrainGenerator_reader_width);
    encoder.set(y_.reader, VRLN_FilmGrainGenerator_reader_height);
    encoder.set(reader_cells_, VRLN_FilmGrainGenerator_reader_cells);
    encoder.set(x_.sparse, VRLN_FilmGrainGenerator_sparse_x);
    encoder.set(y_.sparse, VRLN_FilmGrainGenerator_sparse_y);
}

// The cells and both axes are computed before setup runs, because setup encodes those members and
// the returned launch size has to match what the shader was told.
void FilmGrainGenerator::process() {
    execute([this](CommandEncoder& encoder) -> CommandEncoder::Size {
        bind_textures(encoder);
        const auto& destination = get_destination();
        if (!destination) {
            x_ = {};
            y_ = {};
            reader_cells_ = {0, 0, 0, 0};
            setup(encoder);
            return get_encoder_size();
        }
        reader_cells_ = film_grain_cell_steps(reader_width_, reader_height_, destination->get_width(),
                                              destination->get_height(), reader_scale_);
        x_ = axis(destination->get_width(), reader_width_, reader_cells_[0], reader_cells_[1]);
        y_ = axis(destination->get_height(), reader_height_, reader_cells_[2], reader_cells_[3]);
        setup(encoder);
        return {x_.launch, y_.launch, 1};
    });
}

// ---- impl::FilmGrainKernelImpl

namespace impl {

GrainSettings::GrainSettings(const State& state)
    : state(state),
      canvas_width(state.grain_options.canvas_size.width),
      canvas_height(state.grain_options.canvas_size.height) {
    update(state);
}

void GrainSettings::update(const State& new_state) {
    state = new_state;
    options = grain_generator_options(state.grain_options);
}

// Takes the larger axis ratio, so the scaled destination covers the canvas along both axes. A
// canvas of 36 x 24 over a destination of 72 x 36 gives the larger of 0.5 and 0.667, which scales
// the destination to 48 x 24.
float GrainSettings::canvas_ratio(const TextureHolder& destination) const {
    return larger_ratio(canvas_width / static_cast<float>(destination.get_width()),
                        canvas_height / static_cast<float>(destination.get_height()));
}

// A NaN on either side yields the other value, since y > x is false for a NaN y. With std::max the
// result would depend on the order of the arguments.
float larger_ratio(float x, float y) {
    return std::isnan(x) || y > x ? y : x;
}

const std::string FilmGrainKernelImpl::kernel_name = "kernel_film_grain_resampler";
const std::string FilmGrainKernelImpl::kernel_name_8bit = "kernel_film_grain_resampler_8bit";

FilmGrainKernelImpl::FilmGrainKernelImpl(const void* command_queue, const State& state, bool is_8bit,
                                         const std::shared_ptr<TextureHolder>& source,
                                         const std::shared_ptr<TextureHolder>& destination,
                                         const std::shared_ptr<TextureHolder>& grain,
                                         const std::shared_ptr<TextureHolder>& overscan_mask, bool wait_until_completed,
                                         const std::string& library_path)
    : Kernel(command_queue, is_8bit ? kernel_name_8bit : kernel_name, source, destination, wait_until_completed,
             library_path),
      state_(state),
      grain_(grain),
      overscan_mask_(overscan_mask) {}

FilmGrainKernelImpl::~FilmGrainKernelImpl() = default;

void FilmGrainKernelImpl::setup(CommandEncoder& encoder) {
    const auto& destination = get_destination();
    // The shader argument takes a texture even when no mask was set, so one texel stands in. The
    // source or the destination must exist at this point, since its description is copied.
    if (!overscan_mask_) {
        TextureDesc desc = (get_source() ? get_source() : destination)->get_desc();
        desc.width = 1;
        desc.height = 1;
        desc.depth = 1;
        desc.type = TextureDesc::i2d;
        desc.mem_flags = TextureDesc::mem_read_write;
        overscan_mask_ = TextureHolder::Make(get_command_queue(), desc);
    }
    const states::Grain& grain = state_.grain_options;
    // The blend reads the destination, which holds the softened frame.
    encoder.set(destination, VRLN_FilmGrainResampler_input);
    encoder.set(destination, VRLN_FilmGrainResampler_output);
    encoder.set(grain_, VRLN_FilmGrainResampler_grain);
    // Where each texel of the destination reads the grain; the generator
    // drew exactly the texels around these cells.
    encoder.set(destination && grain_
                    ? film_grain_cell_steps(destination->get_width(), destination->get_height(), grain_->get_width(),
                                            grain_->get_height(), grain.scale.mapped())
                    : math::uint4{0, 0, 0, 0},
                VRLN_FilmGrainResampler_cells);
    encoder.set(grain_response(grain.amount), VRLN_FilmGrainResampler_amount);
    encoder.set(grain_response(grain.shadows), VRLN_FilmGrainResampler_shadows);
    encoder.set(grain_response(grain.midtones), VRLN_FilmGrainResampler_midtones);
    encoder.set(grain_response(grain.highlights), VRLN_FilmGrainResampler_highlights);
    encoder.set(overscan_mask_, VRLN_FilmGrainResampler_overscan_mask);
}

}  // namespace impl

// ---- FilmGrainKernel

const std::string FilmGrainKernel::kernel_name = "kernel_vorlance_pass";

FilmGrainKernel::FilmGrainKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path), settings_(state) {}

FilmGrainKernel::~FilmGrainKernel() = default;

void FilmGrainKernel::update(const State& state) {
    settings_.update(state);
}

void FilmGrainKernel::set_overscan_mask(const std::shared_ptr<TextureHolder>& mask) {
    overscan_mask_ = mask;
}

void FilmGrainKernel::setup(CommandEncoder& encoder) {
    (void)encoder;
}

float FilmGrainKernel::canvas_factor() const {
    const auto& destination = get_destination();
    if (!destination) return 1.0f;
    // The mask of this library is a texture and carries no region, so the
    // canvas is spanned by the whole frame: the region's size is (1, 1).
    return settings_.canvas_ratio(*destination);
}

// A larger canvas factor shrinks the radius and a higher grain amount enlarges it: k runs from
// 0.05 at a = 0 to 1.05 at a = 1. A base radius of 2 at a = 1 becomes 2 x 1.2 x 1.05 = 2.52 for
// resolution type 1 and 3.36 for the others, before the cap.
float FilmGrainKernel::blur_radius() const {
    const states::Grain& grain = settings_.state.grain_options;
    const float a = relative_level(grain.amount);
    const float k = 0.3f * a * a + 0.7f * a + 0.05f;
    const float radius =
        std::max(0.0f, relative_level(grain.scale) * grain.resolution_factor.mapped() / canvas_factor());
    return std::min(radius * (grain.resolution_type == 1 ? 1.2f : 1.6f) * k, max_grain_softening_radius);
}

// Sizes the canvas as the destination times canvas_factor, held between 1 and the device's limit
// on each axis: at a factor of 0.5, 1920 x 1080 gives 960 x 540. Without both textures the size is
// 0 x 0.
TextureDesc FilmGrainKernel::grain_texture_desc() const {
    const auto& source = get_source();
    const auto& destination = get_destination();
    if (!source || !destination) {
        TextureDesc empty;
        empty.width = 0;
        empty.height = 0;
        return empty;
    }
    const float factor = canvas_factor();
    const TextureSize largest = get_max_texture_size(TextureDesc::i2d);
    // The products in float, as the factor is: 36 x (30 / 36.0f) is 30.
    const float width = static_cast<float>(destination->get_width()) * factor;
    const float height = static_cast<float>(destination->get_height()) * factor;
    auto held = [](float wanted, size_t limit) {
        // Tested before the cast, because converting a float beyond the range of size_t is
        // undefined.
        if (!(wanted < static_cast<float>(limit))) return limit;  // NaN and infinity too
        return static_cast<size_t>(wanted);
    };
    TextureDesc desc = destination->get_desc();
    desc.width = std::max<size_t>(1, held(width, largest.width));
    desc.height = std::max<size_t>(1, held(height, largest.height));
    desc.depth = 1;
    desc.type = TextureDesc::i2d;
    desc.pixel_format = working_pixel_format.load();
    desc.mem_flags = TextureDesc::mem_intermediate;
    return desc;
}

std::shared_ptr<TextureHolder> FilmGrainKernel::make_grain_texture() const {
    if (!get_source() || !get_destination()) return nullptr;
    return TextureHolder::Make(get_command_queue(), grain_texture_desc());
}

void FilmGrainKernel::process() {
    const std::shared_ptr<TextureHolder> source = get_source();
    const std::shared_ptr<TextureHolder> destination = get_destination();
    if (!source || !destination) return;

    const float radius = blur_radius();
    if (radius > 0.0f) {
        if (!softening_) softening_ = std::make_shared<impl::GrainSoftening>();
        impl::soften_for_grain(*this, settings_.state.grain_options.resolution_type, radius, source, destination,
                               softening_.get());
    } else if (source != destination) {
        // Nothing to soften: the blend starts from the frame itself.
        PassKernel(get_command_queue(), source, destination, get_wait_completed(), get_library_path()).process();
    }

    // The canvas of the last frame serves again while its size and format
    // stay; only the texels the resampler reads are drawn anew.
    const TextureDesc wanted = grain_texture_desc();
    if (!grain_ || grain_->get_width() != wanted.width || grain_->get_height() != wanted.height ||
        grain_->get_pixel_format() != wanted.pixel_format) {
        // Released before the new one is made, so that this kernel does not hold two canvases at
        // once.
        grain_.reset();
        grain_ = TextureHolder::Make(get_command_queue(), wanted);
    }
    const std::shared_ptr<TextureHolder> grain = grain_;
    FilmGrainGenerator::Options options = settings_.options;
    // The format of the real canvas decides, and the same flag picks both the generator and the
    // resampler variant, which must agree on how texels are stored.
    options.is_8bit = grain->get_pixel_format() == TextureDesc::rgba8uint;
    // The resampler maps its texels with this same value, so the generator has to get it too;
    // another scale could leave cells that are read but not drawn.
    const float resampler_scale = settings_.state.grain_options.scale.mapped();
    FilmGrainGenerator generator(get_command_queue(), options, source, grain, get_wait_completed(), get_library_path());
    generator.set_reader(destination->get_width(), destination->get_height(), resampler_scale);
    generator.process();
    impl::FilmGrainKernelImpl(get_command_queue(), settings_.state, options.is_8bit, source, destination, grain,
                              overscan_mask_, get_wait_completed(), get_library_path())
        .process();
}

}  // namespace vorlance::processor
