#include "MainJob.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorlance/foundation/Hash.h"
#include "vorlance/plugin/Buttons.h"
#include "vorlance/plugin/Effect.h"
#include "vorlance/plugin/Params.h"
#include "vorlance/plugin/PluginPaths.h"
#include "vorlance/testhost/Host.h"
#include "vorlance/tools/SampleLooks.h"
#include "vorlance/tools/TestChart.h"
#include "vorlance/user/User.h"

extern char** environ;

namespace vorlance::testhost {

namespace {

namespace fs = std::filesystem;
using tools::Image;

// The largest difference of two backends' frames of a look without grain:
// the tolerance of the film looks' cross-backend table (float rounding of
// the two backends' kernels, the blur passes summing in other orders).
constexpr double backend_max_difference = 2e-3;
// With grain each backend draws its own noise: the frames agree by their
// statistics, the mean and standard deviation of each channel over tiles of
// 32 x 32 pixels, as the cross-backend table compares its grain look.
constexpr int statistics_tile = 32;
constexpr double backend_statistics_difference = 0.02;

// The LUT (33 points a channel) applied to the chart against the plug-in's
// frame of the same look, in display-encoded 0..1 values. Pellara renders the
// LUT's nodes through the same film processor, so it is exact there; between
// them the interpolation of the readers misses the look, and most where its
// slope bends sharply (the clip to 0..1, the print curve's shoulder): there
// the miss is first order in the node spacing h = 1/32, about h / 4 times the
// change of slope, some 0.015 for a bend from slope 2 to 0. Measured on the
// chart: 0.015 at the most and 0.0002 on average (a 17-point LUT gives 0.030
// and 0.0005, which the first bound turns away).
constexpr double lut_max_difference = 0.02;
constexpr double lut_mean_difference = 0.001;

// The film profile record the main job's container gets, as the profile
// fetcher would install one: the look names a film, and Pellara refuses a
// look whose film the container does not hold. Its file is a placeholder that
// the film profile stage cannot read, so that stage passes the picture
// through, in the plug-in and in Pellara alike.
constexpr const char* job_film_id = "main-job-film";
constexpr const char* job_film_caption = "Main Job Film";

struct Difference {
    double max = 0;
    double mean = 0;
};

// Over the colour channels of the common size.
Difference difference(const Image& a, const Image& b) {
    Difference d;
    const int width = std::min(a.width, b.width), height = std::min(a.height, b.height);
    double sum = 0;
    size_t count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double e = std::fabs(double(a.rgba[(size_t(y) * a.width + x) * 4 + c]) -
                                           double(b.rgba[(size_t(y) * b.width + x) * 4 + c]));
                d.max = std::max(d.max, e);
                sum += e;
                ++count;
            }
    d.mean = count ? sum / double(count) : 0;
    return d;
}

// The largest difference of the tiles' channel means and standard deviations.
double statistics_difference(const Image& a, const Image& b) {
    double worst = 0;
    for (int ty = 0; ty + statistics_tile <= a.height; ty += statistics_tile)
        for (int tx = 0; tx + statistics_tile <= a.width; tx += statistics_tile)
            for (int c = 0; c < 3; ++c) {
                double stats[2][2] = {};
                const Image* images[2] = {&a, &b};
                for (int k = 0; k < 2; ++k) {
                    double sum = 0, squares = 0;
                    for (int y = ty; y < ty + statistics_tile; ++y)
                        for (int x = tx; x < tx + statistics_tile; ++x) {
                            const double v = images[k]->rgba[(size_t(y) * images[k]->width + x) * 4 + c];
                            sum += v;
                            squares += v * v;
                        }
                    const double n = double(statistics_tile) * statistics_tile;
                    stats[k][0] = sum / n;
                    stats[k][1] = std::sqrt(std::max(0.0, squares / n - stats[k][0] * stats[k][0]));
                }
                worst = std::max({worst, std::fabs(stats[0][0] - stats[1][0]), std::fabs(stats[0][1] - stats[1][1])});
            }
    return worst;
}

// How far the chart moves from one frame to the next: 1/48 of the frame's width.
int chart_step(int width) {
    return std::max(1, width / 48);
}

// The chart the run's frames are cut from: as high as the frames, and wider
// by as far as the run moves it, so that no frame shows its edge.
Image run_chart(const main_job_options_t& options) {
    return tools::make_test_chart(options.width + (options.frames - 1) * chart_step(options.width), options.height);
}

// Frame `index` of the run: the frame's width of the run's chart, moved to the
// left by one step a frame.
Image moving_chart(const Image& chart, int width, int index) {
    Image frame;
    frame.width = width;
    frame.height = chart.height;
    frame.rgba.resize(size_t(width) * chart.height * 4);
    const int shift = std::min(index * chart_step(width), chart.width - width);
    for (int y = 0; y < chart.height; ++y)
        std::copy_n(chart.rgba.begin() + std::ptrdiff_t((size_t(y) * chart.width + shift) * 4), size_t(width) * 4,
                    frame.rgba.begin() + std::ptrdiff_t(size_t(y) * width * 4));
    return frame;
}

// A program found along PATH, run to its end; its exit code, 127 when it
// could not be started, 128 + the signal when one ended it.
int run_program(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 127;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 127;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string joined(const std::vector<std::string>& command) {
    std::string text;
    for (const std::string& argument : command) text += (text.empty() ? "" : " ") + argument;
    return text;
}

// Ends the children of this process that run `name` (the program the plug-in
// started and still waits for).
void end_children_named(const std::string& name) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, command, state;
        pid_t parent = 0;
        if (stat >> pid >> command >> state >> parent && parent == ::getpid() && command == "(" + name + ")")
            ::kill(pid_t(std::stol(pid)), SIGKILL);
    }
}

// The main job's container with its film profile record.
void install_job_film() {
    auto made = platform::User::Make(plugin::plugin_container_id, 0);
    if (!made) throw std::runtime_error("the plug-in's container: " + made.error().message());
    const std::shared_ptr<platform::User> user = *made;
    common::profile::ProfileInfo info;
    info.id = job_film_id;
    info.caption = job_film_caption;
    info.author = "Vorlance";
    info.maintainer = "Vorlance";
    info.url = "https://profiles.invalid/" + std::string(job_film_id);
    info.revision = 1;
    info.is_published = true;
    info.expand_mode = 0;
    info.local_path = "/LUTs/film/" + std::to_string(fnv1a64(std::string(job_film_id))) + ".mlut";
    if (const Error error = user->film_storage()->update_locked(info, false))
        throw std::runtime_error("the film profile record: " + error.message());
    const fs::path file = user->container_dir() + info.local_path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "placeholder of the main job's film profile";
}

// A plug-in the job cannot run: it does not load, or it is a build for
// another framework than the one it is given for.
struct PluginRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

GpuFramework other_framework(GpuFramework framework) {
    return framework == GpuFramework::opencl ? GpuFramework::cuda : GpuFramework::opencl;
}

// Where a framework's frames are rendered here.
std::string device_name(GpuFramework framework) {
    return framework == GpuFramework::opencl ? "OpenCL (PoCL)" : "the CUDA stand-in";
}

// One plug-in loaded, set up and given the look, rendering on its own
// framework's device through the GPU smart render. `wrong_build` says what to
// pass instead when the plug-in turns out to be a build for the other
// framework (its GPU device set-up announces no GPU rendering on this one).
class Rig {
public:
    Rig(const std::string& path, GpuFramework framework, const std::string& wrong_build) {
        auto library = PluginLibrary::Make(path);
        if (!library) throw PluginRefused(library.error().message());
        auto device = GpuDevice::Make(framework);
        if (!device) throw std::runtime_error(device.error().message());
        device_ = *device;
        host_ = std::make_unique<Host>(*library);
        host_->add_gpu_device(device_);
        if (host_->global_setup().error != PF_Err_NONE) throw std::runtime_error("global set-up failed");
        if (host_->params_setup().error != PF_Err_NONE) throw std::runtime_error("parameter set-up failed");
        const CommandResult device_setup = host_->gpu_device_setup(device_->effect_framework_code(), 0);
        if (device_setup.error != PF_Err_NONE || !(device_setup.out.out_flags2 & PF_OutFlag2_SUPPORTS_GPU_RENDER_F32))
            throw PluginRefused(path + " does not render on " + framework_name(framework) +
                                " (its GPU device set-up announces no GPU rendering there): " + wrong_build);
        params_ = host_->default_params();
    }
    ~Rig() {
        if (host_) host_->global_setdown();
    }

    // The look's values, and the job's film chosen in the film pop-up.
    void set_look(const State& look) {
        plugin::set_params_from_state(params_.pointers(), look);
        select_job_film();
    }

    void select_job_film() {
        const std::vector<ParamRecord> definitions = host_->added_params();
        const ParamRecord& film = definitions.at(size_t(plugin::param::film_profile) - 1);
        const std::string items = film.text();
        int32_t item = 1;
        for (size_t start = 0; start <= items.size(); ++item) {
            const size_t bar = std::min(items.find('|', start), items.size());
            if (items.substr(start, bar - start).find(job_film_caption) != std::string::npos) {
                params_.set_popup(plugin::param::film_profile, item);
                return;
            }
            start = bar + 1;
        }
        throw std::runtime_error("the film pop-up does not list the main job's film: " + items);
    }

    Image render(const Image& frame, int index) {
        host_->set_time(index, 1, 24);
        const WorldShape shape{frame.width, frame.height, 0, false};
        auto input = World::Make(PixelLayout::gpu_bgra32f, shape, device_);
        auto output = World::Make(PixelLayout::gpu_bgra32f, shape, device_);
        std::vector<std::array<double, 4>> pixels(size_t(frame.width) * frame.height);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = {frame.rgba[i * 4 + 2], frame.rgba[i * 4 + 1], frame.rgba[i * 4 + 0], frame.rgba[i * 4 + 3]};
        input->set_pixels(pixels);
        SmartRenderCall call;
        call.input = input.get();
        call.output = output.get();
        call.gpu = true;
        call.bit_depth = 32;
        call.what_gpu = device_->effect_framework_code();
        const PF_Err error = host_->smart_render(params_, call).error;
        if (error != PF_Err_NONE) throw std::runtime_error("the GPU smart render answered " + std::to_string(error));
        Image rendered = frame;
        const auto out = output->pixels();
        for (size_t i = 0; i < out.size(); ++i) {
            rendered.rgba[i * 4 + 0] = float(out[i][2]);
            rendered.rgba[i * 4 + 1] = float(out[i][1]);
            rendered.rgba[i * 4 + 2] = float(out[i][0]);
            rendered.rgba[i * 4 + 3] = float(out[i][3]);
        }
        return rendered;
    }

    // Presses "Export LUT" and answers the save dialog of the LUT generator
    // the button starts as a user would: the target path typed over the
    // proposed name, then Return. True once the generator has ended after
    // the answer; a dialog that does not show within `dialog_seconds`, or a
    // generator still running `seconds` after the answer, ends it and gives
    // false.
    bool press_export_lut(const fs::path& target, int dialog_seconds, int seconds) {
        auto pressed = std::async(
            std::launch::async, [this] { return host_->user_changed_param(params_, plugin::param::export_lut).error; });
        const std::vector<std::string> answer = {"timeout",      std::to_string(dialog_seconds),
                                                 "xdotool",      "search",
                                                 "--sync",       "--onlyvisible",
                                                 "--name",       std::string("^") + plugin::lut_generator_title + "$",
                                                 "windowfocus",  "--sync",
                                                 "sleep",        "1",
                                                 "key",          "--clearmodifiers",
                                                 "ctrl+a",       "type",
                                                 "--delay",      "5",
                                                 target.string()};
        const int answered = run_program(answer) || run_program({"xdotool", "key", "Return"});
        std::printf("  save dialog answered: %d\n", answered);
        const int wait = answered == 0 ? seconds : 1;
        if (pressed.wait_for(std::chrono::seconds(wait)) != std::future_status::ready) {
            std::printf("  the LUT generator still runs: ended\n");
            end_children_named(plugin::lut_generator_file_name);
            pressed.wait();
            return false;
        }
        return pressed.get() == PF_Err_NONE && answered == 0;
    }

private:
    std::shared_ptr<GpuDevice> device_;
    std::unique_ptr<Host> host_;
    ParamArray params_;
};

std::string frame_name(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%02d.png", index + 1);
    return name;
}

bool check(bool passed, const std::string& what) {
    std::printf("%s: %s\n", passed ? "PASSED" : "FAILED", what.c_str());
    return passed;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", value);
    return text;
}

// A colour-only look, which a LUT can hold: the print stage with its colour
// head and toning, grain off (no tool that looks at neighbours or time).
State colour_only_look() {
    State look = tools::sample_look("print_colour_head");
    look.grain_options.enabled = false;
    return look;
}

// The rig of the job's plug-in, and of the plug-in it is checked against.
Rig main_rig(const main_job_options_t& options) {
    const std::string other = framework_name(other_framework(options.framework));
    return Rig(options.plugin, options.framework,
               "for a build of " + other + " pass --gpu " + other + " (and --cross-check the " +
                   framework_name(options.framework) + " build)");
}

Rig cross_check_rig(const main_job_options_t& options) {
    const GpuFramework other = other_framework(options.framework);
    return Rig(options.cross_check, other,
               "--cross-check takes the " + framework_name(other) + " build of the plug-in, as --plugin is the " +
                   framework_name(options.framework) + " one (--gpu " + framework_name(options.framework) + ")");
}

// "Export LUT" of the rig's plug-in, answered with `cube`.
bool export_lut(Rig& rig, const fs::path& cube, const main_job_options_t& options) {
    fs::remove(cube);
    std::printf("Export LUT: Pellara beside the plug-in, its save dialog answered with %s\n", cube.c_str());
    const bool exported = rig.press_export_lut(cube, 120, options.export_seconds);
    return check(exported && fs::exists(cube), "Pellara wrote " + cube.string());
}

// The table of a .cube file: the numbers of every line that starts with one.
std::vector<double> cube_values(const fs::path& cube) {
    std::ifstream in(cube);
    std::vector<double> values;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || !(std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-' || line[0] == '.'))
            continue;
        std::istringstream numbers(line);
        for (double value; numbers >> value;) values.push_back(value);
    }
    return values;
}

bool lut_checks(const main_job_options_t& options, const Image& chart) {
    bool good = true;
    const fs::path folder = fs::path(options.out) / "lut";
    fs::create_directories(folder);
    const fs::path chart_png = folder / "chart.png";
    tools::write_png16(chart_png.string(), chart);
    // The input as ffmpeg and OpenColorIO read it: the 16-bit PNG.
    const Image input = tools::read_png(chart_png.string());

    const fs::path cube = fs::absolute(folder / "main-job.cube");
    Image rendered;
    {
        Rig rig = main_rig(options);
        rig.set_look(colour_only_look());
        rendered = rig.render(input, 0);
        const fs::path plugin_png = folder / "plugin.png";
        tools::write_png16(plugin_png.string(), rendered);
        std::printf("colour-only look through the plug-in: %s\n", plugin_png.c_str());
        good = export_lut(rig, cube, options) && good;
    }
    if (!fs::exists(cube)) return false;
    if (!options.cross_check.empty()) {
        // The other build's Pellara (the CUDA one loads its kernels from the
        // module file beside its plug-in) gives the same LUT.
        const std::string other = framework_name(other_framework(options.framework));
        const fs::path other_cube = fs::absolute(folder / ("main-job-" + other + ".cube"));
        Rig rig = cross_check_rig(options);
        rig.set_look(colour_only_look());
        if (export_lut(rig, other_cube, options)) {
            const std::vector<double> a = cube_values(cube), b = cube_values(other_cube);
            double worst = a.size() == b.size() && !a.empty() ? 0 : 1;
            for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
            good = check(worst <= backend_max_difference,
                         "the " + other + " build's LUT agrees with the " + framework_name(options.framework) +
                             " build's: " + std::to_string(b.size() / 3) + " entries, largest difference " +
                             number(worst) + " (at most " + number(backend_max_difference) + ")") &&
                   good;
        } else {
            good = false;
        }
    }

    struct Reader {
        const char* name;
        fs::path output;
        std::vector<std::string> command;
    };
    const fs::path ffmpeg_png = folder / "ffmpeg-lut3d.png", ocio_png = folder / "ocio.png";
    const Reader readers[] = {
        {"ffmpeg lut3d",
         ffmpeg_png,
         {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", chart_png.string(), "-vf",
          "lut3d=file='" + cube.string() + "'", "-pix_fmt", "rgb48be", ffmpeg_png.string()}},
        {"OpenColorIO", ocio_png, {"ocioconvert", "--lut", cube.string(), chart_png.string(), ocio_png.string()}},
    };
    for (const Reader& reader : readers) {
        fs::remove(reader.output);
        const int code = run_program(reader.command);
        if (!check(code == 0 && fs::exists(reader.output),
                   std::string(reader.name) + " reads the LUT and applies it (" + joined(reader.command) + ")")) {
            good = false;
            continue;
        }
        const Difference d = difference(tools::read_png(reader.output.string()), rendered);
        good = check(d.max <= lut_max_difference && d.mean <= lut_mean_difference,
                     std::string(reader.name) + "'s frame against the plug-in's: largest difference " + number(d.max) +
                         " (at most " + number(lut_max_difference) + "), mean " + number(d.mean) + " (at most " +
                         number(lut_mean_difference) + ")") &&
               good;
    }
    return good;
}

// Means over the colour channels of bands of a frame with the default gate
// (the catalogue's Academy Super 35mm): beside the gate's opening, left of
// its perforation strip (the left 1/32 of the width, the middle half of the
// height), the middle of the picture, and the band of the strip's holes
// (from 5/100 to 11/100 of the width, the whole height: a little inside the
// holes' columns, which the weave moves a few pixels).
struct GateBands {
    double outside = 0;
    double inside = 0;
    double holes = 0;
};

GateBands gate_bands(const Image& frame) {
    const auto mean = [&](int x0, int x1, int y0, int y1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c) sum += frame.rgba[(size_t(y) * frame.width + x) * 4 + c];
        return sum / (double(x1 - x0) * (y1 - y0) * 3);
    };
    const int w = frame.width, h = frame.height;
    return {mean(0, std::max(1, w / 32), h / 4, h * 3 / 4), mean(w * 2 / 5, w * 3 / 5, h / 4, h * 3 / 4),
            mean(w * 5 / 100, std::max(w * 5 / 100 + 1, w * 11 / 100), 0, h)};
}

// A further look through the job's plug-in into <out>/frames-<look>. A look
// with the gate on must show it: beside its opening the frame is dark, while
// the picture in the middle is not; where its perforations are drawn light
// ("Positive"), they must show too.
bool render_further_look(const main_job_options_t& options, const std::string& name, const Image& moving) {
    const State look = tools::sample_look(name);
    const fs::path folder = fs::path(options.out) / ("frames-" + name);
    fs::create_directories(folder);
    Rig rig = main_rig(options);
    rig.set_look(look);
    std::printf("%d frames of %d x %d through %s, look \"%s\", GPU smart render on %s\n", options.frames, options.width,
                options.height, options.plugin.c_str(), name.c_str(), device_name(options.framework).c_str());
    double outside = 0, inside = 1, holes = 1;
    for (int i = 0; i < options.frames; ++i) {
        const Image frame = rig.render(moving_chart(moving, options.width, i), i);
        const fs::path file = folder / frame_name(i);
        tools::write_png16(file.string(), frame);
        std::printf("  %s\n", file.c_str());
        const GateBands bands = gate_bands(frame);
        outside = std::max(outside, bands.outside);
        inside = std::min(inside, bands.inside);
        holes = std::min(holes, bands.holes);
    }
    if (!look.overscan.enabled) return true;
    constexpr double dark = 0.1, lit = 0.1, light_holes = 0.2;
    bool good = check(outside <= dark && inside > lit,
                      "the frames of \"" + name + "\" show the gate: beside its opening at most " + number(outside) +
                          " (at most " + number(dark) + "), the middle at least " + number(inside) + " (above " +
                          number(lit) + ")");
    if (look.overscan.perforation_mode == 1) {
        good = check(holes > light_holes, "the frames of \"" + name +
                                              "\" show the light perforations beside the opening: their band at "
                                              "least " +
                                              number(holes) + " (above " + number(light_holes) + ")") &&
               good;
    }
    return good;
}

}  // namespace

int run_main_job(const main_job_options_t& options) {
    // Each step shows as it ends, also in a log.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        bool good = true;
        const fs::path frames_folder = fs::path(options.out) / "frames";
        fs::create_directories(frames_folder);
        install_job_film();

        const std::string& first_look = options.looks.front();
        const State look = tools::sample_look(first_look);
        const bool grain = look.grain_options.enabled;
        const Image chart = tools::make_test_chart(options.width, options.height);
        const Image moving = run_chart(options);
        std::vector<Image> frames;
        {
            Rig rig = main_rig(options);
            rig.set_look(look);
            std::printf("%d frames of %d x %d through %s, look \"%s\", GPU smart render on %s\n", options.frames,
                        options.width, options.height, options.plugin.c_str(), first_look.c_str(),
                        device_name(options.framework).c_str());
            for (int i = 0; i < options.frames; ++i) {
                frames.push_back(rig.render(moving_chart(moving, options.width, i), i));
                const fs::path file = frames_folder / frame_name(i);
                tools::write_png16(file.string(), frames.back());
                std::printf("  %s\n", file.c_str());
            }
        }
        if (!options.cross_check.empty()) {
            Rig rig = cross_check_rig(options);
            rig.set_look(look);
            std::printf("the same frames through %s on %s\n", options.cross_check.c_str(),
                        device_name(other_framework(options.framework)).c_str());
            double worst = 0, worst_statistics = 0;
            for (int i = 0; i < options.frames; ++i) {
                const Image other = rig.render(moving_chart(moving, options.width, i), i);
                worst = std::max(worst, difference(frames[size_t(i)], other).max);
                worst_statistics = std::max(worst_statistics, statistics_difference(frames[size_t(i)], other));
            }
            if (grain) {
                good = check(worst_statistics <= backend_statistics_difference,
                             "the backends agree by their tiles' means and deviations: largest difference " +
                                 number(worst_statistics) + " (at most " + number(backend_statistics_difference) +
                                 "; largest pixel difference " + number(worst) + ", the grain's own noise)") &&
                       good;
            } else {
                good =
                    check(worst <= backend_max_difference, "the backends agree: largest difference " + number(worst) +
                                                               " (at most " + number(backend_max_difference) + ")") &&
                    good;
            }
        }
        for (size_t i = 1; i < options.looks.size(); ++i)
            good = render_further_look(options, options.looks[i], moving) && good;
        if (options.export_lut) good = lut_checks(options, chart) && good;
        std::printf("main job %s\n", good ? "passed" : "FAILED");
        return good ? 0 : 1;
    } catch (const PluginRefused& refused) {
        std::fprintf(stderr, "main job: %s\n", refused.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "main job: %s\n", error.what());
        return 1;
    }
}

}  // namespace vorlance::testhost
