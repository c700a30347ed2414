// The grain stages' and the print's case bodies and benchmark workloads in
// the backend probe modules (GrainPrintCases.h).
#include "GrainPrintCases.h"

#include <memory>

#include "ProbeCases.h"
#include "vorlance/processor/FilmGrainKernel.h"
#include "vorlance/processor/FilmPrintKernel.h"
#include "vorlance/processor/RandomEngine.h"
#include "vorlance/processor/ScanGrainKernel.h"

namespace vorlance::cross_backend::grain_print_cases {

namespace {

// Runs the grain and print cases by name on the probe's queue and builds the benchmark workloads
// for the same kernels. A case takes its inputs from the functions the host reference also uses,
// runs its kernel once and reads the texture back as floats, which the noise cases then reduce to
// statistics. The noise cases seed their random engine just before they build the kernel, so their
// result does not depend on what ran earlier. A workload does all its setup up front and returns a
// closure holding only the work to repeat. Both entry points throw on a name they do not know.
State print_state(const film_reference::PrintSettings& s) {
    State state;
    state.print_options.exposure = s.exposure;
    state.print_options.print_film_emulation = s.emulation;
    // The settings carry mapped fractions and the option wants them times 100: the apply case's
    // contrast of -0.2 becomes -20 here, and its color_density of 0.3 becomes 30 below.
    state.print_options.tonal_contrast.value = s.contrast * 100.0f;
    state.print_options.print_density = s.density;
    state.print_options.color_density.value = s.color_density * 100.0f;
    state.print_options.print_model = s.model;
    return state;
}

// Uploaded in 32-bit floats, so the kernel starts from the very values the host reference computes
// with and no rounding enters before the first pass.
std::shared_ptr<TextureHolder> texture_of(const reference::HostImage& image) {
    return make_test_texture(image.width, image.height, 1, TextureDesc::rgba32float, image.rgba.data());
}

std::vector<float> constant(int width, int height, float v) {
    return film_reference::constant_image(width, height, {v, v, v, 1.0f});
}

// A half-float frame (1920 x 1080 unless given) and an output of its kind.
struct Frame {
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
};
// The pixels are handed over as floats although the texture holds halves, so the narrowing is left
// to make_test_texture. The destination gets no initial content.
Frame half_frame(int width = 1920, int height = 1080) {
    auto data = test_image(width, height, 3);
    return {make_test_texture(width, height, 1, TextureDesc::rgba16float, data.data()),
            make_test_texture(width, height, 1, TextureDesc::rgba16float, nullptr)};
}

}  // namespace

std::vector<float> run(const std::string& name) {
    // With position 0 as the limit, rfind is a prefix test, so this takes the three LUT cases
    // together. The full name then picks the settings; a LUT name that print_settings does not
    // list gets the settings of the apply case.
    if (name.rfind("film_print_lut", 0) == 0) {
        const State state = print_state(print_settings(name));
        // The LUT depends on the state and not on a picture, so both textures stay null. It is
        // update that fills it, hence the read comes after.
        processor::FilmPrintKernel kernel(probe_queue(), state, nullptr, nullptr, true, "");
        kernel.update(state);
        return floats_of(kernel.get_print_lut());
    }
    if (name == "film_print_apply") {
        const State state = print_state(print_settings(name));
        auto destination = make_test_texture(frame_width, frame_height, 1, TextureDesc::rgba32float, nullptr);
        processor::FilmPrintKernel(probe_queue(), state, nullptr, nullptr, true, "")
            .process(texture_of(frame()), destination);
        return floats_of(destination);
    }
    if (name == "film_grain_resampler" || name == "film_grain_resampler_masked") {
        const bool masked = name == "film_grain_resampler_masked";
        State state;
        // These must agree with grain_weights(true), which has 80 and 100 where the unmasked case
        // has 20 and 50. The other two levels, 50 and 75, are the same in both and stay at the
        // state's defaults.
        if (masked) {
            state.grain_options.amount.value = 80.0f;
            state.grain_options.highlights.value = 100.0f;
        }
        // The frame is uploaded into the destination itself, because no other texture given to
        // this pass holds it. An empty destination would not match the reference, which resamples
        // the grain over frame().
        auto destination = texture_of(frame());
        processor::impl::FilmGrainKernelImpl(probe_queue(), state, false, nullptr, destination,
                                             texture_of(grain_texture()), masked ? texture_of(mask_texture()) : nullptr,
                                             true, "")
            .process();
        return floats_of(destination);
    }
    if (name == "film_grain_generator_statistics") {
        processor::FilmGrainGenerator::Options options;
        // Cluster size times scale gives the cell: 3.2 * 1.25 = 4 texels, the x / 4.0 and y / 4.0
        // of the reference. Changing either one, or the rotation, moves the correlations away from
        // the ideal noise.
        options.cluster_size = 3.2f;
        options.scale = 1.25f;
        options.rotation = 0.0f;
        options.color = 0.5f;
        // The picture is the same everywhere, so 8 x 8 texels are enough; the size of the grain
        // comes from its own texture. That one must be noise_size square, since grain_statistics
        // indexes it so.
        const auto black = constant(8, 8, 0.0f);
        auto grain = make_test_texture(noise_size, noise_size, 1, TextureDesc::rgba32float, nullptr);
        // Seeded before the generator is constructed, so that draws made in the constructor and in
        // process are both covered.
        processor::grain_random_engine().seed(11u);
        processor::FilmGrainGenerator(
            probe_queue(), options, make_test_texture(8, 8, 1, TextureDesc::rgba32float, black.data()), grain, true, "")
            .process();
        return grain_statistics(floats_of(grain));
    }
    if (name == "scan_grain_statistics") {
        State state;
        // The reference builds its weights from an amount of 100 and its frame from scan_grey, so
        // both have to change on the two sides together.
        state.grain_options.amount.value = 100.0f;
        const auto grey = constant(noise_size, noise_size, scan_grey);
        auto destination = make_test_texture(noise_size, noise_size, 1, TextureDesc::rgba32float, nullptr);
        processor::scan_grain_random_engine().seed(5u);
        processor::ScanGrainKernel(probe_queue(), state,
                                   make_test_texture(noise_size, noise_size, 1, TextureDesc::rgba32float, grey.data()),
                                   destination, true, "")
            .process();
        return scan_statistics(floats_of(destination));
    }
    throw std::runtime_error("no case " + name);
}

// The closures capture their kernel or generator by shared pointer, which keeps it alive after
// this function and its local textures are gone.
std::function<void()> workload(const std::string& name) {
    if (name == "film_grain_960x540") {
        // A quarter of the pixels over the same canvas, which the resampler
        // reads a quarter as densely.
        const Frame quarter = half_frame(960, 540);
        auto kernel = std::make_shared<processor::FilmGrainKernel>(probe_queue(), State{}, quarter.source,
                                                                   quarter.destination, true, "");
        return [kernel] { kernel->process(); };
    }
    // Made for every name that gets this far; the smaller workload is handled above it and so does
    // not allocate a full frame as well.
    const Frame frame = half_frame();
    if (name == "film_grain_1920x1080") {
        auto kernel = std::make_shared<processor::FilmGrainKernel>(probe_queue(), State{}, frame.source,
                                                                   frame.destination, true, "");
        return [kernel] { kernel->process(); };
    }
    if (name == "film_grain_generator_1920x1080") {
        // The generator alone, over the canvas of the default state.
        auto kernel = std::make_shared<processor::FilmGrainKernel>(probe_queue(), State{}, frame.source,
                                                                   frame.destination, true, "");
        // This kernel serves only to supply the canvas and the options a full grain run would use.
        // It is dropped on return, and the closure repeats the generator by itself.
        auto grain = kernel->make_grain_texture();
        auto generator = std::make_shared<processor::FilmGrainGenerator>(probe_queue(), kernel->get_options(),
                                                                         frame.source, grain, true, "");
        return [generator] { generator->process(); };
    }
    if (name == "scan_grain_1920x1080") {
        auto kernel = std::make_shared<processor::ScanGrainKernel>(probe_queue(), State{}, frame.source,
                                                                   frame.destination, true, "");
        return [kernel] { kernel->process(); };
    }
    if (name == "film_print_1920x1080") {
        // The LUT is baked once per state, before the frames.
        const State state = print_state(print_settings("film_print_apply"));
        auto kernel = std::make_shared<processor::FilmPrintKernel>(probe_queue(), state, frame.source,
                                                                   frame.destination, true, "");
        kernel->update(state);
        return [kernel] { kernel->process(); };
    }
    if (name == "film_print_lut_bake") {
        const State state = print_state(print_settings("film_print_apply"));
        auto kernel = std::make_shared<processor::FilmPrintKernel>(probe_queue(), state, frame.source,
                                                                   frame.destination, true, "");
        // Here update is the measured work, so it sits inside the closure. The state is captured
        // by value because the local one ends with this function.
        return [kernel, state] { kernel->update(state); };
    }
    throw std::runtime_error("no workload " + name);
}

}  // namespace vorlance::cross_backend::grain_print_cases
