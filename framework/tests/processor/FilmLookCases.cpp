// The whole film processor in the backend probe modules of the look table
// (FilmLookTable.cpp): the test chart, written as a PNG and decoded from it,
// through the sample looks; and the benchmark workloads of the default and
// the heaviest look on a 1920 x 1080 frame (the default also on 960 x 540),
// with the passes a frame of each makes.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ProbeCases.h"
#include "vorlance/gpu/Command.h"
#include "vorlance/gpu/Launches.h"
#include "vorlance/gpu/TextureInput.h"
#include "vorlance/processor/Film.h"
#include "vorlance/tools/SampleLooks.h"
#include "vorlance/tools/TestChart.h"

namespace vorlance::cross_backend {

namespace {

// The chart as a PNG file's bytes, decoded by the texture input as a frame
// from outside would be. The file is the process's own: the cases run in
// processes side by side, whose queues may well lie at one address (the
// address sanitizer's allocator hands out the same addresses in each).
std::shared_ptr<TextureHolder> chart_texture(int width, int height, TextureDesc::PixelFormat format) {
    const std::string path = "/tmp/vorlance_film_look_chart_" + std::to_string(width) + "x" + std::to_string(height) +
                             "_" + std::to_string(::getpid()) + "_" +
                             std::to_string(reinterpret_cast<uintptr_t>(probe_queue())) + ".png";
    tools::write_png16(path, tools::make_test_chart(width, height));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("no chart file");
    std::vector<uint8_t> png;
    unsigned char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) png.insert(png.end(), buffer, buffer + got);
    std::fclose(file);
    std::remove(path.c_str());
    TextureInput input(probe_queue(), format);
    if (const Error error = input.load_from_image(png)) throw std::runtime_error(error.message());
    return input.get_texture();
}

// The heaviest look: every tool of the film chain on at once.
State heaviest_look() {
    State state = tools::sample_look("halation_bloom");
    const State grain = tools::sample_look("heavy_grain");
    const State print = tools::sample_look("print_colour_head");
    state.grain_options = grain.grain_options;
    state.print_options = print.print_options;
    state.input.enabled = true;
    state.input.ca_reduction.enabled = true;
    state.film_compression.enabled = true;
    state.vignette_options.enabled = true;
    state.film_damage.enabled = true;
    return state;
}

State look(const std::string& name) {
    if (name == "heaviest") return heaviest_look();
    return tools::sample_look(name);
}

struct Run {
    std::shared_ptr<TextureHolder> source;
    std::shared_ptr<TextureHolder> destination;
    std::shared_ptr<processor::Film> film;
};

Run prepare(const std::string& name, int width, int height, TextureDesc::PixelFormat format) {
    Run run;
    run.source = chart_texture(width, height, format);
    run.destination = make_test_texture(width, height, 1, format, nullptr);
    const State state = look(name);
    run.film = std::make_shared<processor::Film>(probe_queue(), state, nullptr, nullptr, nullptr, true, "");
    run.film->set_source(run.source);
    run.film->set_destination(run.destination);
    run.film->update(state);
    return run;
}

// The passes one frame of a look makes on a 1920 x 1080 half-float frame:
// those over a whole frame or more (launches and copies of at least the
// frame's texels) and all of them.
std::vector<float> frame_passes(const std::string& name) {
    Run run = prepare(name, 1920, 1080, TextureDesc::rgba16float);
    run.film->process();  // the first frame also bakes what later frames keep
    LaunchRecorder recorder;
    run.film->process();
    return {static_cast<float>(recorder.count_at_least(uint64_t{1920} * 1080)),
            static_cast<float>(recorder.extents().size())};
}

// The look on the chart. The grain's noise is drawn differently on the two
// backends (it hashes float bits), so the image rows run without grain and the
// grain row compares the statistics of the grained chart instead: the mean
// and the standard deviation of each channel.
std::vector<float> look_case(const std::string& name, bool grain_statistics = false) {
    Run run = prepare(name, 192, 108, TextureDesc::rgba32float);
    if (!grain_statistics) {
        State state = look(name);
        state.grain_options.enabled = false;
        run.film->update(state);
    }
    run.film->process();
    const std::vector<float> image = floats_of(run.destination);
    if (!grain_statistics) return image;
    std::vector<float> statistics;
    const size_t texels = image.size() / 4;
    for (size_t c = 0; c < 3; ++c) {
        double sum = 0, squares = 0;
        for (size_t i = 0; i < texels; ++i) sum += image[i * 4 + c];
        const double mean = sum / static_cast<double>(texels);
        for (size_t i = 0; i < texels; ++i) squares += (image[i * 4 + c] - mean) * (image[i * 4 + c] - mean);
        statistics.push_back(static_cast<float>(mean));
        statistics.push_back(static_cast<float>(std::sqrt(squares / static_cast<double>(texels))));
    }
    return statistics;
}

Workload look_workload(const std::string& name, int width = 1920, int height = 1080) {
    return [name, width, height] {
        auto run = std::make_shared<Run>(prepare(name, width, height, TextureDesc::rgba16float));
        return std::function<void()>([run] { run->film->process(); });
    };
}

}  // namespace

const std::map<std::string, CaseBody>& case_bodies() {
    static const std::map<std::string, CaseBody> bodies = {
        {"film_look_default", [] { return look_case("default"); }},
        {"film_look_halation_bloom", [] { return look_case("halation_bloom"); }},
        {"film_look_heavy_grain_statistics", [] { return look_case("heavy_grain", true); }},
        {"film_look_print_colour_head", [] { return look_case("print_colour_head"); }},
        {"film_look_identity", [] { return look_case("identity"); }},
        // Not a row of the table: the passes of a frame of the benchmark's
        // looks, the full-frame ones and all, of the default then the
        // heaviest look.
        {"film_look_pass_counts",
         [] {
             std::vector<float> counts = frame_passes("default");
             const std::vector<float> heaviest = frame_passes("heaviest");
             counts.insert(counts.end(), heaviest.begin(), heaviest.end());
             return counts;
         }},
    };
    return bodies;
}

const std::map<std::string, Workload>& workloads() {
    static const std::map<std::string, Workload> all = {
        // The baseline of the looks: the pass copy of the same half-float frame.
        {"film_pass_copy_half_1920x1080",
         [] {
             auto source = chart_texture(1920, 1080, TextureDesc::rgba16float);
             auto destination = make_test_texture(1920, 1080, 1, TextureDesc::rgba16float, nullptr);
             auto copy = std::make_shared<PassKernel>(probe_queue(), source, destination, true, "");
             return std::function<void()>([source, copy] { copy->process(); });
         }},
        {"film_look_default_1920x1080", look_workload("default")},
        {"film_look_default_960x540", look_workload("default", 960, 540)},
        {"film_look_heaviest_1920x1080", look_workload("heaviest")},
    };
    return all;
}

}  // namespace vorlance::cross_backend
