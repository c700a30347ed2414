// The profile stages' cross-backend cases and benchmark workloads in the
// probe modules (ProfileCases.h): fixture profile files written once per
// process, read through the profile caches by the stages' kernels.
#include "ProfileCases.h"

#include <functional>
#include <memory>

#include "ProbeCases.h"
#include "vorlance/framework/shaders/shared/FilmProfileParams"
#include "vorlance/gpu/CommandEncoder.h"
#include "vorlance/processor/CameraProfileKernel.h"
#include "vorlance/processor/FilmProfileKernel.h"

namespace vorlance::cross_backend::profile_cases {

namespace {

// The state of a case: references to the fixture profiles of this process,
// written on first use with the process's key.
State state_of(const case_t& c) {
    // The static initialiser runs once, on the first call, so the files exist before any state
    // refers to them and later cases reuse them.
    static const std::filesystem::path dir = [] {
        const auto folder = profile_test::process_folder("profile_cases");
        const auto& key = profile_test::process_key();
        // The images go in the order under, normal, over, the same order in which reference_image
        // hands the LUTs to its host model.
        profile_test::write_film_profile(
            folder / "film.xmp", key,
            {fixtures::square_lut_png(profile_test::under_lut()), fixtures::square_lut_png(profile_test::normal_lut()),
             fixtures::square_lut_png(profile_test::over_lut())});
        profile_test::write_camera_profile(folder / "camera.xmp", key,
                                           fixtures::square_lut_png(profile_test::camera_lut()));
        std::filesystem::create_directories(folder / "cache");
        return folder;
    }();
    State state;
    states::CLutFile reference;
    reference.storage_dir_path = dir.string() + "/";
    reference.cache_dir_path = (dir / "cache").string();
    // The names must match the files written above. Nothing writes missing.xmp into this folder,
    // and that choice comes first, so a missing case finds no file whichever stage it names.
    reference.local_path = c.missing ? "missing.xmp" : (c.camera ? "camera.xmp" : "film.xmp");
    // Only the chosen stage's part of the state is filled in; a camera case ignores its film
    // settings.
    if (c.camera) {
        state.input.space.type = states::VRLN_Camera;
        state.input.camera.profile = reference;
    } else {
        states::FilmProfile& film = state.film;
        film.profile = reference;
        // The case holds kernel values from 0 to 1 while the state holds percent, so 0.8 becomes
        // 80. The compression impact is scaled likewise, but the ISO index is passed unchanged.
        film.opacity.value = c.film.opacity * 100.0f;
        film.iso_index = c.film.iso_index;
        film.compression_enabled = c.film.compression_enabled;
        film.compression_impact.value = c.film.compression_impact * 100.0f;
        film.compensate_paper = c.film.compensate_paper;
    }
    return state;
}

std::shared_ptr<Kernel> kernel_of(const case_t& c, const std::shared_ptr<TextureHolder>& source,
                                  const std::shared_ptr<TextureHolder>& destination) {
    const State state = state_of(c);
    // Both stages are returned as the base Kernel, so run and workload need only call process()
    // and never ask which one they hold.
    if (c.camera)
        return std::make_shared<processor::CameraProfileKernel>(probe_queue(), state, source, destination, true, "");
    return std::make_shared<processor::FilmProfileKernel>(probe_queue(), state, source, destination, true, "");
}

}  // namespace

std::vector<float> run(const std::string& name) {
    // An unknown name throws here, before any texture is made.
    const case_t& c = find(name);
    const auto input = source_of(c);
    auto source = make_test_texture(input.width, input.height, 1, TextureDesc::rgba32float, input.rgba.data());
    // The destination takes the case's size, not the input's: a resampled case reads 37 x 23
    // texels into 80 x 50.
    auto destination = make_test_texture(c.width, c.height, 1, TextureDesc::rgba32float, nullptr);
    kernel_of(c, source, destination)->process();
    return floats_of(destination);
}

std::vector<float> run_deep_transform(const std::string& name) {
    const deep_transform_case_t& c = find_deep_transform(name);
    // Of this temporary case source_of reads only the specials flag, which picks the input image;
    // the other fields are filler.
    const auto input = source_of({c.name, false, c.specials, false, c.width, c.height, {}});
    const auto lut = profile_test::host_lut(profile_test::normal_lut());
    const auto entries = deep_transform_lut_texels(lut);
    // The LUT has 16 entries per axis, so the volume holds 16 x 16 x 16 = 4096 texels. Red runs
    // fastest in the list and therefore lies along the texture's x axis.
    const auto lut_texture = make_test_texture(lut.n, lut.n, lut.n, TextureDesc::rgba32float, entries.data());
    auto source = make_test_texture(input.width, input.height, 1, TextureDesc::rgba32float, input.rgba.data());
    auto destination = make_test_texture(c.width, c.height, 1, TextureDesc::rgba32float, nullptr);
    auto kernel = std::make_shared<Kernel>(probe_queue(), "kernel_color_deep_transform", source, destination, true, "");
    // The handler captures locals by reference, so process() has to run before this function
    // returns.
    kernel->setup_handler = [&](CommandEncoder& encoder) {
        encoder.set(lut_texture, VRLN_ColorDeepTransform_lut);
        encoder.set(c.impact, VRLN_ColorDeepTransform_impact);
        return CommandEncoder::Size{};
    };
    kernel->process();
    return floats_of(destination);
}

std::function<void()> workload(bool camera) {
    const case_t c{"workload", camera, false, false, 1920, 1080, {1.0f, -0.5f, true, 1.0f, true}};
    // The frame is made here at full size, because source_of would give one of the small test
    // inputs.
    auto data = test_image(1920, 1080, 3);
    auto source = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, data.data());
    auto destination = make_test_texture(1920, 1080, 1, TextureDesc::rgba32float, nullptr);
    // Building the kernel also writes the fixture files if this is their first use, which keeps
    // that work out of the function being timed.
    auto kernel = kernel_of(c, source, destination);
    // The kernel is captured by value, so the shared pointer keeps it alive for repeated calls
    // after this function has returned.
    return [kernel] { kernel->process(); };
}

}  // namespace vorlance::cross_backend::profile_cases
